// Captions of the main window that depend on the edition.
//
// The window is designed with the Chinese captions; the English edition
// replaces the ones listed in kEnglishCaptions when the window is first shown.
// Names are control names ("SpdBtnExit"); "ComboBoxCOM" means the combo box
// text and "StatusBarX.0" .. "StatusBarX.3" the status-bar panels.
#pragma once
#include <span>

namespace velcor::ui {

struct CaptionEntry {
    const char* control;
    const char* designed;  // the Chinese edition's caption
    const char* english;   // the English edition's caption
};

// Every caption the English edition replaces, with its designed counterpart.
std::span<const CaptionEntry> EditionCaptions();

// The product's fixed texts.
inline constexpr const char* kApplicationTitle = "Velcor200-EFM32x_X4  Flash MCU Programmer";
inline constexpr const char* kMainWindowCaption = "Velcor200EFM_X4 Programmer Wizard";

}  // namespace velcor::ui
