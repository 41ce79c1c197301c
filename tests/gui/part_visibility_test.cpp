// The family-specific controls after a sequence of part changes: every row of
// the visibility table, read from the widgets, menu items and tabs the
// operator sees. A menu item that was hidden for one part and is shown for
// the next must also be enabled and answer its short-cut.
#include <QAction>
#include <QCheckBox>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <map>
#include <string>

#include "app/part_by_name.h"
#include "catalogue/chip_record.h"
#include "gui_test_support.h"
#include "ui/main/form_widgets.h"

namespace velcor::guitest {
namespace {

using ui::TEFMProgrammer;

void Confirm(HostRun& run, const std::string& part) {
    std::string error;
    ASSERT_TRUE(ConfirmPartByName(run.host(), part, "", error)) << part << ": " << error;
    ASSERT_EQ(Core(run.host()).chip.partName, part);
    Settle(10);
}

// What the operator sees of a control: shown (a widget not hidden, a menu
// item visible, a tab shown) and usable (enabled).
struct Seen {
    bool shown = false;
    bool enabled = false;
};

Seen SeenOf(TEFMProgrammer& w, const std::string& name) {
    QObject* c = w.control(QString::fromStdString(name));
    if (c == nullptr) return {};
    if (auto* a = qobject_cast<QAction*>(c)) return {a->isVisible(), a->isEnabled()};
    if (name.rfind("TabSheet", 0) == 0) {
        auto* tabs = w.controlAs<QTabWidget>("ViewPageCtrl");
        const int i = tabs->indexOf(qobject_cast<QWidget*>(c));
        return {tabs->isTabVisible(i), tabs->isTabEnabled(i)};
    }
    auto* wdg = qobject_cast<QWidget*>(c);
    return {!wdg->isHidden(), !wdg->testAttribute(Qt::WA_ForceDisabled)};
}

// The visibility table, written out from the part's record. `shown` holds
// the expectation of every row; rows marked "unchanged" keep their entry.
void ExpectedFor(const ChipRecord& chip, std::map<std::string, bool>& shown) {
    const bool efm8 = chip.isEfm8 != 0;
    const bool se = chip.isSeries2 != 0;
    const bool bsl = chip.bslSize != 0;
    const bool c2 = chip.chipCode == 0xC2;
    shown["PanelEFM8x"] = efm8;
    shown["CheckBoxDrv"] = !efm8;
    for (const char* n : {"ChkBoxLkDB", "LabelPage", "LabelTo", "SpinEditPS", "SpinEditPE", "ChkBoxErasUSD",
                          "ChkBoxErERS", "ReadUserData1"})
        shown[n] = !efm8;
    shown["ChkBoxLkMain"] = !efm8 && !se;
    shown["ChkBoxLkUser"] = !efm8 && !se;
    shown["ReadLockBits1"] = efm8 ? chip.hasSecurityPage != 0 : !se;
    shown["SpdBtnPrgLock"] = true;
    shown["CheckBoxAAP"] = false;
    shown["CheckBoxRST"] = !efm8 && c2;
    shown["CheckBoxBSL"] = !efm8 && bsl;
    for (const char* n : {"ReadBSLMemory1", "WriteBSLMemory1", "LoadBSLDataFile1", "SaveBSLDatatoFile1"})
        shown[n] = !efm8 && c2 && bsl;
    if (!efm8) shown["TabSheetBSL"] = c2 && bsl;
    shown["TabSheetUser"] = !efm8;
    shown["ChkBoxScuDbg"] = !efm8 && se;
    if (!efm8) shown["ChkBoxPgErs"] = se;
    for (const char* n : {"ChkBoxBarPrg", "SpedBtnLdHSE", "DoSEFirmwareUpgrade1", "ReadXG2xxKeys1", "LoadSignPubKey1",
                          "LoadEncryptKey1", "LoadMcuFlagsJSON1", "LoadHSEFirmware1", "LoadSignComandkeyFile1"})
        shown[n] = se;
}

// Controls whose enabling follows other rules (the page range follows
// ChkBoxLkMain); every other shown control must be usable.
bool EnablingIsItsOwn(const std::string& name) { return name == "SpinEditPS" || name == "SpinEditPE"; }

// Parts that walk through every column of the table: Series 2 (two chip
// codes), EFM8 with and without a security page, plain EFM32, EFM32 with a
// boot-loader area, chip code 0xC2 with and without a boot-loader area.
const char* const kPartSequence[] = {
    "EFR32MG24B010F1024IM48", "EFM8BB21F16Gxxx",   "EFM32TG110F32",     "EFM8BB10F8Gxxx",
    "EFR32BG1B232F256",       "EFM8UB10F16Gxxx",   "EFR32MG21A020F1024IM32", "EFM32GG11B820F2048",
    "EZR32HG320F64R55G",      "EFR32BG1B232F256",  "EFM8BB10F8Gxxx",    "EFR32MG24B010F1024IM48",
    "EFM32TG110F32",
};

TEST(PartVisibility, EveryRowAfterEachPartChange) {
    HostRun run(Edition::English);
    WriteEmptyConnectionFile(run.appDir());
    run.start();
    TEFMProgrammer& w = run.window();
    std::map<std::string, bool> shown;
    // Before any part: the designed start.
    for (const char* n : {"TabSheetBSL", "ChkBoxPgErs"}) shown[n] = false;
    for (const char* part : kPartSequence) {
        SCOPED_TRACE(part);
        Confirm(run, part);
        const ChipRecord& chip = Core(run.host()).chip;
        ExpectedFor(chip, shown);
        for (const auto& [name, visible] : shown) {
            const Seen seen = SeenOf(w, name);
            EXPECT_EQ(seen.shown, visible) << name;
            if (visible && !EnablingIsItsOwn(name)) {
                EXPECT_TRUE(seen.enabled) << name << " is shown but disabled";
            }
        }
        const bool efm8 = chip.isEfm8 != 0;
        // CheckBoxDrv is checked exactly for parts other than EFM8.
        EXPECT_EQ(w.controlAs<QCheckBox>("CheckBoxDrv")->isChecked(), !efm8);
        // The lock-bits item's caption follows the family.
        EXPECT_EQ(w.controlAs<QAction>("ReadLockBits1")->text(), efm8 ? "Read &Security Page" : "Read &Lock Bits");
        // ChkBoxErERS moves with the family.
        auto* erers = w.controlAs<ui::WrapCheckBox>("ChkBoxErERS");
        ASSERT_NE(erers, nullptr);
        if (efm8) {
            EXPECT_EQ(erers->geometry().topLeft(), QPoint(75, 64));
            EXPECT_EQ(erers->width(), 200);
            EXPECT_FALSE(erers->wordWrap());
        } else {
            EXPECT_EQ(erers->geometry().topLeft(), QPoint(274, 40));
            EXPECT_EQ(erers->width(), 73);
            EXPECT_TRUE(erers->wordWrap());
            // The page range stops at the part's last page.
            for (const char* n : {"SpinEditPS", "SpinEditPE"})
                EXPECT_EQ(w.controlAs<QSpinBox>(n)->maximum(), chip.pageRangeLimit - 1) << n;
        }
    }
}

TEST(PartVisibility, PageRangeValuesAreCutToTheNewPartsLastPage) {
    HostRun run(Edition::English);
    WriteEmptyConnectionFile(run.appDir());
    run.start();
    TEFMProgrammer& w = run.window();
    Confirm(run, "EFM32GG11B820F2048");  // 512 pages of 4 KiB
    const int bigLast = Core(run.host()).chip.pageRangeLimit - 1;
    w.controlAs<QCheckBox>("ChkBoxLkMain")->click();
    auto* last = w.controlAs<QSpinBox>("SpinEditPE");
    EXPECT_EQ(last->value(), bigLast);
    Confirm(run, "EFM32TG110F32");  // 64 pages of 512 bytes
    const int smallLast = Core(run.host()).chip.pageRangeLimit - 1;
    ASSERT_LT(smallLast, bigLast);
    EXPECT_EQ(last->maximum(), smallLast);
    EXPECT_EQ(last->value(), smallLast);
    EXPECT_EQ(run.host().options.get("SpinEditPE").value, smallLast);
    // The operator cannot type past the last page either.
    last->setValue(smallLast + 10);
    EXPECT_EQ(run.host().options.get("SpinEditPE").value, smallLast);
}

// The short-cuts of items hidden for the part before reach their handlers.
TEST(PartVisibility, ShortcutsOfItemsShownAgainWork) {
    HostRun run(Edition::English);
    WriteEmptyConnectionFile(run.appDir());
    run.start();
    TEFMProgrammer& w = run.window();
    Confirm(run, "EFM8BB10F8Gxxx");  // no security page: both items hidden
    ASSERT_FALSE(w.controlAs<QAction>("ReadLockBits1")->isVisible());
    ASSERT_FALSE(w.controlAs<QAction>("ReadUserData1")->isVisible());
    Confirm(run, "EFM32TG110F32");
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    const std::pair<QKeySequence, const char*> keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_L), "BitBtnRdLockBitClick"},
        {QKeySequence(Qt::CTRL | Qt::Key_D), "ReadUserData1Click"},
    };
    for (const auto& [key, handler] : keys) {
        int calls = 0;
        w.setHandler(handler, [&calls] { ++calls; });
        QTest::keySequence(&w, key);
        EXPECT_EQ(calls, 1) << handler;
    }
    // The Series-2 items, hidden at start, work once a Series-2 part is chosen.
    Confirm(run, "EFR32MG24B010F1024IM48");
    for (const char* item : {"LoadHSEFirmware1", "LoadEncryptKey1", "LoadSignPubKey1", "LoadSignComandkeyFile1",
                             "LoadMcuFlagsJSON1", "ReadXG2xxKeys1", "DoSEFirmwareUpgrade1"}) {
        auto* action = w.controlAs<QAction>(item);
        ASSERT_TRUE(action->isVisible()) << item;
        const QString handler = w.handlerOf(item);
        int calls = 0;
        w.setHandler(handler, [&calls] { ++calls; });
        action->trigger();
        EXPECT_EQ(calls, 1) << item;
    }
}

}  // namespace
}  // namespace velcor::guitest
