// Captions of the main window that depend on the edition.
//
// The window is designed with the Chinese captions; the English edition
// replaces the ones listed in kEnglishCaptions when the window is first shown.
// Names are control names ("SpdBtnExit"); "ComboBoxCOM" means the combo box
// text and "StatusBarX.0" .. "StatusBarX.3" the status-bar panels.
#pragma once
#include <QString>
#include <QStringList>

#include <cstdint>
#include <span>

#include "engine/app_state.h"

namespace velcor::ui {

struct CaptionEntry {
    const char* control;
    const char* designed;  // the Chinese edition's caption
    const char* english;   // the English edition's caption
};

// Every caption the English edition replaces, with its designed counterpart.
std::span<const CaptionEntry> EditionCaptions();

// Texts this program adds to the designed window (dialogs, boxes, panels
// that the design has none of), each in both editions: the Chinese edition
// shows the Chinese form. Kept as one table beside the designed captions so
// that both forms are reviewed together. "%1", "%2" are filled in with arg().
enum class AddedTextId : std::uint8_t {
    RecordsOpen,           // status panel tool tip: the store in use
    RecordsUnreachable,
    RecordsNotOpen,
    RecordsWord,           // status panel text
    RecordsOffWord,
    RecordsQueuedWord,
    RecordsUnreachableFor, // ... and where the queued records are bound
    RecordsForwarding,
    RecordsRefused,
    RecordsNotWritable,
    RecordsNotWritableWord,
    ChipTotals,            // status panel beside the counter
    RecordsCannotOpen,     // boxes
    RecordsBusy,
    RecordsTitle,          // "Production Records" dialog
    RecordsOutcomeLabel,
    RecordsOutcomeAll,
    RecordsOutcomeOk,
    RecordsOutcomeFail,
    RecordsCommandLabel,
    RecordsCommandAll,
    RecordsCommandChips,
    RecordsPartLabel,
    RecordsSerialLabel,
    RecordsAny,
    RecordsRefresh,
    RecordsExport,
    RecordsExportTitle,
    RecordsToday,
    RecordsTodayNone,
    RecordsCount,
    RecordsCountNewest,
    RecordsWritten,
    RecordsCannotWrite,
    RecordsSerialNotNumber,
    RecordsYieldChart,
    RecordsFailureChart,
    RecordsYieldAxis,
    RecordsSocketAxis,
    RecordsChipsAxis,
    RecordsNoFailures,
    RecordsChartsOver,
    RecordsWeakSockets,
    SettingsTitle,         // "Records Settings" dialog
    SettingsDatabase,
    SettingsStation,
    SettingsDatabaseHint,
    SettingsStationHint,
    SettingsHint,
};

struct AddedTextEntry {
    AddedTextId id;
    const char* english;
    const char* chinese;
};

// Every added text with both forms.
std::span<const AddedTextEntry> AddedTexts();
// One added text in the edition's language.
QString AddedText(AddedTextId id, Edition edition);
// Hints (tool tips) this program adds to controls, in both editions.
std::span<const CaptionEntry> AddedHints();
// A control's added hint in the edition's language; empty when none.
QString AddedHint(const char* control, Edition edition);

// The column heads of the production records' table, in the edition's language.
QStringList RecordColumnHeads(Edition edition);
// "Total OK 12  NG 3" / "总计 OK 12  NG 3".
QString ChipTotalsText(std::uint32_t ok, std::uint32_t ng, Edition edition);

// The product's fixed texts.
inline constexpr const char* kApplicationTitle = "Velcor200-EFM32x_X4  Flash MCU Programmer";
inline constexpr const char* kMainWindowCaption = "Velcor200EFM_X4 Programmer Wizard";

}  // namespace velcor::ui
