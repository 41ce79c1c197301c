// The host's modules behind the window's controls: commands, file loads,
// timers, keyboard, lock-bit cells, chip selection dialog, hex views.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QSpinBox>
#include <fstream>
#include <QDialog>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <QWindow>

#include "app/object_files.h"
#include "app/part_by_name.h"
#include "gui_test_support.h"
#include "link/packets.h"
#include "ui/main/form_widgets.h"

namespace velcor::guitest {
namespace {

class WindowModules : public ::testing::Test {
protected:
    void SetUp() override {
        WriteEmptyConnectionFile(run.appDir());
        run.start();
        ASSERT_TRUE(WaitFor([&] { return Core(run.host()).portList.text() == "No Device"; }));
    }
    void activate(const char* name) {
        QObject* c = run.window().control(name);
        ASSERT_NE(c, nullptr) << name;
        if (auto* a = qobject_cast<QAction*>(c)) a->trigger();
        else if (auto* b = qobject_cast<QAbstractButton*>(c)) b->click();
    }
    HostRun run{Edition::English};
};

TEST_F(WindowModules, CommandsAndLoadsRefuseWithoutAPart) {
    const char* const controls[] = {
        "SpdBtnDownLoad", "AutoSpdBtn", "SpdBtnBlankChk", "SpdBtnErase", "SpdBtnProg", "SpdBtnVerify",
        "SpdBtnPrgLock", "Download1", "AutoProgram1", "BlankCheck1", "EraseChip1", "Programming1",
        "VeriufyDownload1", "ReadChipInfo1", "ReadLockBits1", "ReadChipCheckSum1", "ReadChipMemory1",
        "ReadUserData1", "WriteUserData1", "ReadSpecifiedAddressData1", "ProgrammingSEImage1", "SpdBtnOpen",
        "SpdBtnOpenMore", "Execute1",
    };
    for (const char* name : controls) {
        run.op.boxes.clear();
        activate(name);
        EXPECT_EQ(run.op.boxes, std::vector<std::string>{"info:请选择并确认芯片型号！"}) << name;
    }
    for (int ch = 0; ch < kChannelCount; ++ch) EXPECT_EQ(Core(run.host()).link.channel(ch).busy, 0) << ch;
}

TEST_F(WindowModules, SpaceAndEnterRunAutoWhileItsButtonIsEnabled) {
    QWindow* window = run.window().windowHandle();
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_A}) {
        run.op.boxes.clear();
        QTest::keyClick(window, key);
        const bool runsAuto = key != Qt::Key_A;
        EXPECT_EQ(run.op.boxes.size(), runsAuto ? 1u : 0u) << key;
    }
    run.host().options.setEnabled("AutoSpdBtn", false);
    run.op.boxes.clear();
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(run.op.boxes.empty());
}

// The window never sends what it does not show: Space on a ticked check box
// starts Auto with the box as it shows (the box is not toggled behind the
// run's back), and Enter in a spin box holding typed text runs with what the
// box shows once the text is taken in.
TEST_F(WindowModules, SpaceAndEnterRunAutoWithWhatTheControlsShow) {
    std::string error;
    ASSERT_TRUE(ConfirmPartByName(run.host(), "EFM32G210F128", "", error)) << error;
    const std::string hex = run.appDir().toStdString() + "/main.hex";
    std::ofstream(hex) << ":0400000001020304F2\n:00000001FF\n";
    MainLoad(run.host(), hex);
    ASSERT_EQ(Core(run.host()).state.imageLoaded, 1);
    QWindow* window = run.window().windowHandle();
    auto sentHeader = [&] {
        std::array<std::uint8_t, kSettingsHeaderSize> h{};
        BuildSettingsHeader(Core(run.host()), h.data());
        return h;
    };
    auto collections = [&] { return run.logLinesContaining("> Control Setting(Hex): "); };

    auto* box = run.window().controlAs<QCheckBox>("ChkBoxLkDB");
    ASSERT_TRUE(box->isVisible());
    QTest::mouseClick(box, Qt::LeftButton);
    box->setFocus();
    ASSERT_TRUE(box->isChecked());
    int before = collections();
    QTest::keyClick(window, Qt::Key_Space);
    Settle();
    EXPECT_EQ(collections(), before + 1) << "Space on a check box starts Auto";
    EXPECT_TRUE(box->isChecked()) << "the box still shows what was sent";
    EXPECT_TRUE(run.host().options.get("ChkBoxLkDB").checked);
    EXPECT_EQ(sentHeader()[32] & 0x01, 0x01) << "the settings carry the ticked box";

    // A spin box with text it cannot take (below its minimum): Enter runs
    // Auto, the box shows its value again, and that value is what is sent.
    auto* spin = run.window().controlAs<QSpinBox>("SpinEditPow");
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, "5");
    ASSERT_EQ(spin->value(), 50);
    before = collections();
    QTest::keyClick(window, Qt::Key_Return);
    Settle();
    EXPECT_EQ(collections(), before + 1);
    EXPECT_EQ(spin->text(), "50");
    EXPECT_EQ(sentHeader()[14], 5);
    // Text the box takes: typed and sent at once.
    spin->selectAll();
    QTest::keyClicks(spin, "250");
    QTest::keyClick(window, Qt::Key_Return);
    Settle();
    EXPECT_EQ(sentHeader()[14], 25);
    // A blank typed into an edit is the edit's: no Auto.
    before = collections();
    QTest::keyClick(window, Qt::Key_Space);
    Settle();
    EXPECT_EQ(collections(), before);
}

TEST_F(WindowModules, TimersRunAndTheStartTimerStopsOnceThePortsAnswered) {
    auto* timer1 = run.window().controlAs<QTimer>("Timer1");
    auto* timer2 = run.window().controlAs<QTimer>("Timer2");
    EXPECT_EQ(timer1->interval(), 10);
    EXPECT_EQ(timer2->interval(), 100);
    EXPECT_TRUE(timer1->isActive());
    // No listed port: nothing to wait for.
    ASSERT_TRUE(WaitFor([&] { return !timer2->isActive(); }, 2000));
    EXPECT_FALSE(Core(run.host()).ticks.unattendedStartPending);
    // The 10 ms timer shows the counter.
    ASSERT_TRUE(WaitFor([&] { return run.host().panels.statusPanel(3) == "Counter:  0"; }, 2000));
    EXPECT_EQ(run.window().controlAs<QLabel>("StatusBarX.3")->text(), "Counter:  0");
}

TEST_F(WindowModules, LockBitCellsToggleAndShowTheByte) {
    run.host().options.setVisible("PanelEFM8x", true);
    struct Click {
        const char* cell;
        const char* shows;
        const char* byte;
    };
    const Click clicks[] = {
        {"RdLockB7", "0", "0x7F"},
        {"RdLockB0", "0", "0x7E"},
        {"RdLockB7", "1", "0xFE"},
    };
    for (const auto& c : clicks) {
        QTest::mouseClick(run.window().controlAs<QWidget>(c.cell), Qt::LeftButton);
        EXPECT_EQ(run.window().controlAs<QLabel>(c.cell)->text(), c.shows) << c.cell;
        EXPECT_EQ(run.window().controlAs<QLineEdit>("EditLock")->text(), c.byte) << c.cell;
    }
}

TEST_F(WindowModules, DeviceButtonOpensTheChipSelectionModally) {
    QString title;
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        probe.stop();
        title = dialog->windowTitle();
        dialog->reject();
    });
    probe.start();
    activate("DevButton");
    EXPECT_EQ(title, "EF32xx Chip Selection Dialog");
    EXPECT_EQ(Core(run.host()).state.chipSelected, 0) << "a cancelled selection confirms nothing";
}

TEST_F(WindowModules, HexViewsHaveTheirModels) {
    for (const char* view : {"HexViewer", "UsrDataView", "BSLDataView", "HSEDataView"}) {
        auto* table = run.window().controlAs<QTableView>(view);
        ASSERT_NE(table, nullptr) << view;
        EXPECT_NE(table->model(), nullptr) << view;
    }
}

}  // namespace
}  // namespace velcor::guitest
