// The main window as the operator sees it: form, editions, menus, handlers.
#include <QAbstractButton>
#include <QAction>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QListView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <optional>

#include "gui_test_support.h"
#include "ui/main/log_view.h"
#include "ui/main/About.h"
#include "ui/main/captions.h"
#include "ui/main/form_widgets.h"

namespace velcor::guitest {
namespace {

using ui::TEFMProgrammer;

// The caption a control shows: button and label text, group title, menu
// title, menu item text, edit and combo text, status panel text.
QString Caption(TEFMProgrammer& w, const QString& name) {
    // Looks the control up by object name and tries each class in turn, so the first cast that
    // succeeds decides which text is read. A group box is not a button, so the order among these
    // casts only matters for reading, not for correctness. A name the window does not know yields
    // a marker string. The caption check then fails with the name in its message instead of
    // dereferencing null.
    QObject* c = w.control(name);
    if (c == nullptr) return "<missing " + name + ">";
    if (auto* m = qobject_cast<QMenu*>(c)) return m->title();
    if (auto* a = qobject_cast<QAction*>(c)) return a->text();
    if (auto* g = qobject_cast<QGroupBox*>(c)) return g->title();
    if (auto* b = qobject_cast<QAbstractButton*>(c)) return b->text();
    // A combo gives its current text, not its item list, so ComboBoxCOM's caption is the prompt or
    // port it shows right now.
    if (auto* cb = qobject_cast<QComboBox*>(c)) return cb->currentText();
    if (auto* e = qobject_cast<QLineEdit*>(c)) return e->text();
    if (auto* l = qobject_cast<QLabel*>(c)) return l->text();
    // Controls of any other class, such as a spin box or a progress bar, end here; the marker can
    // never equal a real caption.
    return "<no caption " + name + ">";
}

// Fixture that runs each test once per edition. The HostRun member is built from the test
// parameter when the fixture is constructed, so it already exists when SetUp runs.
class WindowByEdition : public ::testing::TestWithParam<Edition> {
protected:
    // Writes an empty connection file into the application directory before any test body starts
    // the host. The start-up search then finds no port.
    void SetUp() override { WriteEmptyConnectionFile(run.appDir()); }
    HostRun run{GetParam()};
};

// Two instances, English and Chinese; the name generator turns each parameter into its edition
// name so failing tests show which edition broke.
INSTANTIATE_TEST_SUITE_P(Editions, WindowByEdition, ::testing::Values(Edition::English, Edition::Chinese),
                         [](const auto& info) { return std::string(EditionName(info.param)); });

// Checks the fixed geometry: the window is 983 wide and 629 high below the menu bar, and it cannot
// be resized or maximised.
TEST_P(WindowByEdition, ClientAreaIsFixedBelowTheMenuBar) {
    run.start();
    TEFMProgrammer& w = run.window();
    EXPECT_EQ(w.windowTitle(), "Velcor200EFM_X4 Programmer Wizard");
    EXPECT_EQ(w.width(), 983);
    // The client area is the window height minus the menu bar, so a taller menu bar must not steal
    // rows from the form.
    EXPECT_EQ(w.height() - w.menuBar()->height(), 629);
    // The central widget and the status bar together must fill exactly the same 629 rows, leaving
    // no gap and no overlap below the menu bar.
    EXPECT_EQ(w.centralWidget()->height() + w.statusBar()->height(), 629);
    EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "the window must not be resizable";
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    // Nothing of the page control may reach under the status bar.
    auto* pages = w.controlAs<QTabWidget>("ViewPageCtrl");
    // geometry() is in the parent's coordinates, and QRect::bottom() is the last pixel row (top +
    // height - 1). With a central height of 600, the page control's last row must be at most 599.
    EXPECT_LE(pages->geometry().bottom(), w.centralWidget()->height() - 1);
}

// Shows the window without starting the host, then compares every entry of the caption table with
// what the control shows in this edition.
TEST_P(WindowByEdition, ShowsTheCaptionsOfItsEdition) {
    TEFMProgrammer& w = run.window();
    w.show();  // the captions are set as the window is shown, before the search
    // English shows the table's english text; the Chinese edition shows the designed text
    // unchanged.
    const bool english = GetParam() == Edition::English;
    for (const auto& c : ui::EditionCaptions()) {
        const QString expected = QString::fromUtf8(english ? c.english : c.designed);
        QString shown = Caption(w, c.control);
        // Status panels are named "StatusBarX." followed by an index; mid(11) drops that
        // 11-character prefix, so "StatusBarX.2" reads panel 2 from the host's panel model rather
        // than from a widget.
        if (QString(c.control).startsWith("StatusBarX.")) shown = QString::fromStdString(
            run.host().panels.statusPanel(QString(c.control).mid(11).toInt()));
        EXPECT_EQ(shown, expected) << c.control;
    }
    // Showing the window also sets the core's language flag: 1 for English, 0 for Chinese.
    EXPECT_EQ(Core(run.host()).state.languageFlag, english ? 1 : 0);
}

// One hand-written expectation: the control's object name and the caption each edition must show.
struct KnownCaption {
    const char* control;
    const char* chinese;
    const char* english;
};
// Spot checks written out independently of the caption table.
constexpr KnownCaption kKnownCaptions[] = {
    {"MStrBarPrg", "启动扫码烧写模式-单通道", "Start BarCode Programming"},
    {"SpdBtnProg", "编程", "Prog."},
    {"OtherCmdN7", "其他命令", "Other Command"},
    {"GroupBox3", "烧写功能配置", "Programming Setting"},
    {"RadioGpVolt", " 接口电平 ", "Interface Voltage"},
    {"ChkBoxAutoDet", "自动检测芯片（Auto IC Detection） ", "Auto Chip In/Off Detection "},
    {"BitBtnFindDev", "查找并连接设备", "Search and Connect"},
    {"ComboBoxCOM", "请选择通讯口......", "Please Select Device......"},
    // Designed in English: the same in both editions.
    {"ChkBoxLkMain", "Lock Main Flash", "Lock Main Flash"},
    {"File1", "&File", "&File"},
    {"Execute2", "&Command", "&Command"},
    {"Help1", "&Help", "&Help"},
    {"ReadUserData1", "Read User Data  Page", "Read User Data  Page"},
    {"MCUNameEdit", "Please Select Chip.....", "Please Select Chip....."},
    {"InfoPanel", "Device = ??????", "Device = ??????"},
};

// Unlike the table-driven test, these literals do not come from the caption table, so a wrong
// entry in the table is still caught here.
TEST_P(WindowByEdition, SpotCaptions) {
    TEFMProgrammer& w = run.window();
    w.show();
    for (const auto& k : kKnownCaptions)
        EXPECT_EQ(Caption(w, k.control), QString::fromUtf8(GetParam() == Edition::English ? k.english : k.chinese))
            << k.control;
}

// The page control must open on Chip Setting, with only Chip Setting and Main Flash visible as
// tabs.
TEST_P(WindowByEdition, StartsWithTheChipSettingPageAndTwoTabs) {
    run.start();
    auto* pages = run.window().controlAs<QTabWidget>("ViewPageCtrl");
    struct Tab {
        const char* sheet;
        const char* caption;
        bool visible;
    };
    const Tab tabs[] = {
        {"TabSheetChipSet", "Chip Setting", true}, {"TabSheetFlash", "Main Flash", true},
        {"TabSheetUser", "User Data", false},      {"TabSheetBSL", "BSL Memory", false},
        {"TabSheetHSE", "HSE Data", false},
    };
    for (const auto& t : tabs) {
        // indexOf gives -1 when the sheet is not a page of this tab widget; the assertion below
        // stops the test before tabText is asked for index -1.
        const int i = pages->indexOf(run.window().controlAs<QWidget>(t.sheet));
        ASSERT_GE(i, 0) << t.sheet;
        EXPECT_EQ(pages->tabText(i), t.caption);
        EXPECT_EQ(pages->isTabVisible(i), t.visible) << t.sheet;
    }
    EXPECT_EQ(pages->currentWidget(), run.window().control("TabSheetChipSet"));
}

// Start-up must run exactly once, even when the window is hidden and shown again, and it must
// record the application directory.
TEST_P(WindowByEdition, StartUpRunsOnceAndSearches) {
    run.start();
    // With the empty connection file, the start-up search ends with "No Device" in the port list;
    // waiting for that text means the search has finished.
    ASSERT_TRUE(WaitFor([&] { return Core(run.host()).portList.text() == "No Device"; }));
    run.window().hide();
    run.window().show();
    Settle();
    // Exactly one greeting line shows that showing the window a second time did not run start-up
    // again.
    EXPECT_EQ(run.logLinesContaining("Hello Velcor200EFM User!------ Today is : "), 1);
    // The stored directory is the absolute application path with a trailing slash, ready to have
    // file names appended.
    EXPECT_EQ(Core(run.host()).state.appDir, QDir(run.appDir()).absolutePath().toStdString() + "/");
    EXPECT_EQ(Core(run.host()).state.unattendedMode, 0);
}

// Disconnecting from the Other Command menu empties the port combo and puts the edition's connect
// prompt in its edit text.
TEST_P(WindowByEdition, DisconnectEmptiesThePortList) {
    run.start();
    ASSERT_TRUE(WaitFor([&] { return Core(run.host()).portList.text() == "No Device"; }));
    run.window().controlAs<QAction>("DisConnectX")->trigger();
    auto* combo = run.window().controlAs<QComboBox>("ComboBoxCOM");
    EXPECT_EQ(combo->count(), 0);
    EXPECT_EQ(combo->currentText(),
              QString::fromUtf8(GetParam() == Edition::English ? "Please Connecting....." : "请连接设备......"));
}

// The combo mirrors the core's port list model: item order, current text, and later removals all
// follow the model.
TEST_P(WindowByEdition, ThePortListShowsInTheComboAndAChoiceBindsChannelOne) {
    run.start();
    ASSERT_TRUE(WaitFor([&] { return Core(run.host()).portList.text() == "No Device"; }));
    // A reference to the model inside the host core, so the changes below go to the same list the
    // combo is bound to.
    PortListModel& ports = Core(run.host()).portList;
    ports.add("/dev/ttyUSB3");
    ports.add("/dev/ttyUSB1");
    ports.setText("/dev/ttyUSB1");
    auto* combo = run.window().controlAs<QComboBox>("ComboBoxCOM");
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "/dev/ttyUSB3") << "the connection file's order is kept";
    EXPECT_EQ(combo->currentText(), "/dev/ttyUSB1");
    // The operator picks an item: channel 1 takes that port for the next open.
    emit combo->textActivated("/dev/ttyUSB3");
    // channel(0) is channel one; the choice only sets the port name used the next time that
    // channel opens.
    EXPECT_EQ(Core(run.host()).link.channel(0).portName, "/dev/ttyUSB3");
    // Removing from the model shrinks the combo at once, with no refresh step.
    ports.removeAt(0);
    EXPECT_EQ(combo->count(), 1);
}

// The Exit tool button must hide the window, close every opened port, and write no session log
// file when only the greeting was logged.
TEST_P(WindowByEdition, ExitClosesTheWindowAndLeavesNoLogForAShortSession) {
    run.start();
    ASSERT_TRUE(WaitFor([&] { return Core(run.host()).portList.text() == "No Device"; }));
    run.window().controlAs<QToolButton>("SpdBtnExit")->click();
    EXPECT_FALSE(run.window().isVisible());
    EXPECT_EQ(Core(run.host()).openedPortCount(), 0);
    // Greeting only: six lines or fewer leave no session log.
    EXPECT_TRUE(QDir(run.appDir() + "/Log").entryList(QDir::Files).isEmpty());
}

// --- the form ---------------------------------------------------------------

enum class Kind { ToolButton, Button, Check, Spin, Edit, Label, Group, Radio, Combo, Gauge, Memo, View, Page, Item,
                  // Widget classes the form test expects; several are project classes, and Page
                  // has no class of its own.
                  Menu, Cell, Frame };

// Maps a kind to a cast. A page is any widget whose object name starts with "TabSheet". Frame only
// asks for QFrame, which labels and scroll views also derive from.
bool IsKind(QObject* c, Kind k) {
    switch (k) {
    case Kind::ToolButton: return qobject_cast<QToolButton*>(c) != nullptr;
    case Kind::Button: return qobject_cast<QPushButton*>(c) != nullptr;
    case Kind::Check: return qobject_cast<QCheckBox*>(c) != nullptr;
    case Kind::Spin: return qobject_cast<QSpinBox*>(c) != nullptr;
    case Kind::Edit: return qobject_cast<QLineEdit*>(c) != nullptr;
    case Kind::Label: return qobject_cast<QLabel*>(c) != nullptr;
    case Kind::Group: return qobject_cast<QGroupBox*>(c) != nullptr;
    case Kind::Radio: return qobject_cast<ui::RadioGroup*>(c) != nullptr;
    case Kind::Combo: return qobject_cast<QComboBox*>(c) != nullptr;
    case Kind::Gauge: return qobject_cast<QProgressBar*>(c) != nullptr;
    case Kind::Memo: return qobject_cast<QListView*>(c) != nullptr;
    case Kind::View: return qobject_cast<QTableView*>(c) != nullptr;
    case Kind::Page: return c->isWidgetType() && c->objectName().startsWith("TabSheet");
    case Kind::Item: return qobject_cast<QAction*>(c) != nullptr;
    case Kind::Menu: return qobject_cast<QMenu*>(c) != nullptr;
    case Kind::Cell: return qobject_cast<ui::ClickPanel*>(c) != nullptr;
    case Kind::Frame: return qobject_cast<QFrame*>(c) != nullptr;
    }
    // Reached only for a value outside the enum.
    return false;
}

// One expected control: its object name, its kind, and whether it is explicitly hidden just after
// start-up.
struct ControlCase {
    const char* name;
    Kind kind;
    bool hiddenAtStart;
};

// The full form: every designed control with its kind and start-up visibility. Channel gauges
// other than the first, the EFM8x panel, and several lock and debug options start hidden.
constexpr ControlCase kControls[] = {
    {"Panel1", Kind::Frame, false},
    {"SpdBtnExit", Kind::ToolButton, false}, {"SpdBtnOpen", Kind::ToolButton, false},
    {"SpdBtnOpenMore", Kind::ToolButton, false}, {"SpedBtnLdHSE", Kind::ToolButton, true},
    {"SpdBtnDownLoad", Kind::ToolButton, false}, {"AutoSpdBtn", Kind::ToolButton, false},
    {"SpdBtnBlankChk", Kind::ToolButton, false}, {"SpdBtnErase", Kind::ToolButton, false},
    {"SpdBtnProg", Kind::ToolButton, false}, {"SpdBtnVerify", Kind::ToolButton, false},
    {"SpdBtnPrgLock", Kind::ToolButton, false}, {"SpdBtnBsrPrgX", Kind::ToolButton, true},
    {"EditFile", Kind::Edit, false},
    {"TabSheetChipSet", Kind::Page, false}, {"TabSheetFlash", Kind::Page, false},
    {"TabSheetUser", Kind::Page, false}, {"TabSheetBSL", Kind::Page, false}, {"TabSheetHSE", Kind::Page, false},
    {"HexViewer", Kind::View, false}, {"UsrDataView", Kind::View, false}, {"BSLDataView", Kind::View, false},
    {"HSEDataView", Kind::View, false},
    {"InfoPanel", Kind::Label, false}, {"InfoMemo", Kind::Memo, false},
    {"GroupBox2", Kind::Group, false}, {"Label5", Kind::Label, false}, {"MCUNameEdit", Kind::Edit, false},
    {"DevButton", Kind::Button, false}, {"RadioGpVolt", Kind::Radio, false}, {"Label8", Kind::Label, false},
    {"lbFlashSize", Kind::Label, false}, {"CheckBoxDrv", Kind::Check, true}, {"ChkBoxNtBlk", Kind::Check, false},
    {"GroupBox3", Kind::Group, false},
    {"ChkBoxLkMain", Kind::Check, false}, {"ChkBoxLkUser", Kind::Check, false}, {"ChkBoxLkDB", Kind::Check, false},
    {"ChkBoxErasUSD", Kind::Check, false}, {"CheckBoxAAP", Kind::Check, true}, {"CheckBoxBSL", Kind::Check, true},
    {"CheckBoxRST", Kind::Check, true}, {"ChkBoxScuDbg", Kind::Check, true}, {"ChkBoxPgErs", Kind::Check, true},
    {"ChkBoxErsLck", Kind::Check, true}, {"ChkBoxErERS", Kind::Check, false},
    {"LabelPage", Kind::Label, false}, {"SpinEditPS", Kind::Spin, false}, {"LabelTo", Kind::Label, false},
    {"SpinEditPE", Kind::Spin, false}, {"ChkBoxAutoDet", Kind::Check, false}, {"SpinEditIn", Kind::Spin, false},
    {"Label1", Kind::Label, false}, {"SpinEditOut", Kind::Spin, false}, {"Label13", Kind::Label, false},
    {"SpinEditPow", Kind::Spin, false}, {"Label11", Kind::Label, false}, {"ChkBoxPow", Kind::Check, false},
    {"ChkBoxRun", Kind::Check, false}, {"CheckBoxSpd", Kind::Check, false}, {"CheckBoxCtrl", Kind::Check, false},
    {"SpinEditNum", Kind::Spin, false}, {"Label6", Kind::Label, false}, {"ChkBoxBarPrg", Kind::Check, true},
    {"PanelEFM8x", Kind::Frame, true}, {"Label12", Kind::Label, false}, {"EditLock", Kind::Edit, false},
    {"Label16", Kind::Label, false}, {"RdLockB7", Kind::Cell, false}, {"RdLockB6", Kind::Cell, false},
    {"RdLockB5", Kind::Cell, false}, {"RdLockB4", Kind::Cell, false}, {"RdLockB3", Kind::Cell, false},
    {"RdLockB2", Kind::Cell, false}, {"RdLockB1", Kind::Cell, false}, {"RdLockB0", Kind::Cell, false},
    {"CheckBoxSN", Kind::Check, false}, {"ChkBoxPCSN", Kind::Check, false}, {"ChkBoxSNDP", Kind::Check, false},
    {"SNOrderChk", Kind::Check, false}, {"SNEdit", Kind::Edit, false}, {"Label2", Kind::Label, false},
    {"GainEdit", Kind::Edit, false}, {"Label3", Kind::Label, false}, {"AddrEdit", Kind::Edit, false},
    {"Label4", Kind::Label, false}, {"ButtonFill", Kind::Button, false},
    {"GroupBox4", Kind::Group, false}, {"Label9", Kind::Label, false}, {"ComboBoxCOM", Kind::Combo, false},
    {"BitBtnFresh", Kind::Button, true}, {"BitBtnFindDev", Kind::Button, false},
    {"Gauge1", Kind::Gauge, false}, {"Gauge2", Kind::Gauge, true}, {"Gauge9", Kind::Gauge, true},
    {"GaugeA", Kind::Gauge, true},
    {"File1", Kind::Menu, false}, {"Execute2", Kind::Menu, false}, {"OtherCmdN7", Kind::Menu, false},
    {"Help1", Kind::Menu, false}, {"PopupMenu2", Kind::Menu, false},
};

// Runs in the Chinese edition after start-up, so the visibility seen here already reflects what
// start-up changed.
TEST(MainWindowForm, EveryControlExistsWithItsKindAndStartVisibility) {
    HostRun run(Edition::Chinese);
    WriteEmptyConnectionFile(run.appDir());
    run.start();
    for (const auto& c : kControls) {
        QObject* o = run.window().control(c.name);
        ASSERT_NE(o, nullptr) << c.name;
        EXPECT_EQ(o->objectName(), c.name);
        // A failed kind check names the control, so the mismatched entry is easy to find.
        EXPECT_TRUE(IsKind(o, c.kind)) << c.name;
        // Pages and menus are skipped. The tab widget hides every page but the current one, and a
        // menu stays hidden until it pops up, so their hidden state says nothing about the design.
        if (auto* wdg = qobject_cast<QWidget*>(o); wdg != nullptr && c.kind != Kind::Page && c.kind != Kind::Menu) {
            EXPECT_EQ(wdg->isHidden(), c.hiddenAtStart) << c.name;
        }
    }
}

// One expected menu item. An empty caption skips the caption check, but the shortcut is always
// compared, so an empty shortcut means the item must have none.
struct MenuCase {
    const char* item;
    const char* menu;
    const char* caption;  // empty: not checked here
    const char* shortcut;
};

// Items of the three menu-bar menus and of the memo's popup menu, with their designed English
// captions and shortcuts.
constexpr MenuCase kMenuItems[] = {
    {"Execute1", "File1", "&Load Main Data File", "F3"},
    {"SaveFile1", "File1", "&Save Main Flash to File", "F2"},
    {"LoadUserDataFile1", "File1", "Load User Data File", ""},
    {"SaveUserDataFile1", "File1", "Save User Data to File", ""},
    {"LoadBSLDataFile1", "File1", "Load BSL Data File", ""},
    {"SaveBSLDatatoFile1", "File1", "Save BSL Data to File", ""},
    {"LoadHSEFirmware1", "File1", "Load HSE Firmware", ""},
    {"LoadEncryptKey1", "File1", "Load AES Key File", ""},
    {"LoadSignPubKey1", "File1", "Load SignPub key File", ""},
    {"LoadSignComandkeyFile1", "File1", "Load SignComand key File", ""},
    {"LoadMcuFlagsJSON1", "File1", "Load McuFlags Json File", ""},
    {"ViewLockBitsetting1", "File1", "&View Lock Bit setting", ""},
    {"SaveasprojectFile1", "File1", "Save as project File", ""},
    {"LoadFromProjectFile1", "File1", "Load From Project File", ""},
    {"Exit1", "File1", "E&xit", "Ctrl+X"},
    {"Download1", "Execute2", "&Download", "F4"},
    {"BlankCheck1", "Execute2", "&Blank Check", "F7"},
    {"EraseChip1", "Execute2", "&Erase Chip", "F8"},
    {"Programming1", "Execute2", "&Programming", "F9"},
    {"VeriufyDownload1", "Execute2", "&Verification", "F10"},
    {"AutoProgram1", "Execute2", "&Auto Program", "F5"},
    {"ReadChipInfo1", "Execute2", "Read Chip Info", "Ctrl+I"},
    {"ReadLockBits1", "Execute2", "Read &Lock Bits", "Ctrl+L"},
    {"ReadChipCheckSum1", "Execute2", "", ""},
    {"ReadXG2xxKeys1", "Execute2", "", ""},
    {"ProgrammingSEImage1", "Execute2", "", ""},
    {"DoSEFirmwareUpgrade1", "Execute2", "", ""},
    {"WriteUserData1", "Execute2", "", ""},
    {"ReadBSLMemory1", "Execute2", "", ""},
    {"WriteBSLMemory1", "Execute2", "", ""},
    {"ReadSpecifiedAddressData1", "Execute2", "", ""},
    {"ReadChipMemory1", "Execute2", "Read Chip Memory", "Ctrl+M"},
    {"ReadUserData1", "Execute2", "Read User Data  Page", "Ctrl+D"},
    {"OffLinMN8", "OtherCmdN7", "", ""},
    {"BarCmdN9", "OtherCmdN7", "", ""},
    {"MStrBarPrg", "OtherCmdN7", "", ""},
    {"MStrBarPrgX4", "OtherCmdN7", "", ""},
    {"DisConnectX", "OtherCmdN7", "", ""},
    {"About1", "Help1", "About", "F1"},
    {"ClearInformation1", "PopupMenu2", "Clear Information", ""},
    {"SelectAll1", "PopupMenu2", "Select All", ""},
    {"CopytoClic1", "PopupMenu2", "Copy to Clipboards", ""},
};

// The English edition is built but not started; menus, captions and shortcuts exist from
// construction.
TEST(MainWindowForm, MenuItemsSitInTheirMenusWithTheirShortcuts) {
    HostRun run(Edition::English);
    TEFMProgrammer& w = run.window();
    for (const auto& m : kMenuItems) {
        auto* item = w.controlAs<QAction>(m.item);
        ASSERT_NE(item, nullptr) << m.item;
        auto* menu = w.controlAs<QMenu>(m.menu);
        ASSERT_NE(menu, nullptr) << m.menu;
        // The item must be one of the named menu's own actions; an item placed in a submenu or a
        // different menu fails this check.
        EXPECT_TRUE(menu->actions().contains(item)) << m.item << " is not in " << m.menu;
        // Compares only when the caption's first character is not the terminator, which is the
        // table's way of saying "not checked".
        if (*m.caption != '\0') {
            EXPECT_EQ(item->text(), m.caption) << m.item;
        }
        // PortableText gives the platform-independent form, for example "Ctrl+X" or "F10", and an
        // empty string when no shortcut is set.
        EXPECT_EQ(item->shortcut().toString(QKeySequence::PortableText), m.shortcut) << m.item;
    }
    // The menu bar in its designed order.
    QStringList titles;
    // The menu bar's actions are the menus' own actions, so their object names list the menus in
    // bar order.
    for (QAction* a : w.menuBar()->actions()) titles << a->menu()->objectName();
    EXPECT_EQ(titles, QStringList({"File1", "Execute2", "OtherCmdN7", "Help1"}));
}

// The four designed panels, the path narrower to leave room for the chips'
// totals and the records' state beside the counter; none overlaps another,
// and the records' state never covers them (both editions, the first
// seconds after start included).
class StatusBarPanels : public ::testing::TestWithParam<Edition> {};
// Same two-edition instantiation as the window tests, named by edition.
INSTANTIATE_TEST_SUITE_P(Editions, StatusBarPanels, ::testing::Values(Edition::English, Edition::Chinese),
                         [](const auto& info) { return std::string(EditionName(info.param)); });

// Checks all six panels left to right: their widths, their parent, that each is visible, and that
// they neither overlap nor run past the status bar.
TEST_P(StatusBarPanels, SixPanelsSideBySideThatNothingCovers) {
    HostRun run(GetParam());
    WriteEmptyConnectionFile(run.appDir());
    run.start();
    // Lets the first updates after start-up run, so a panel covered early on would be caught.
    Settle(100);
    const char* names[] = {"StatusBarX.0", "StatusBarX.1", "StatusBarX.2", "StatusBarX.3", "StatusBarX.Totals",
                           "StatusBarX.Records"};
    // The widths add up to 970, which must fit within the status bar width checked after the loop.
    const int widths[] = {170, 170, 290, 120, 140, 80};
    // Starting at -1 lets the first panel sit at x = 0.
    int right = -1;
    for (int i = 0; i < 6; ++i) {
        auto* panel = run.window().controlAs<QLabel>(names[i]);
        ASSERT_NE(panel, nullptr) << names[i];
        EXPECT_EQ(panel->width(), widths[i]) << names[i];
        EXPECT_EQ(panel->parent(), run.window().control("StatusBarX"));
        EXPECT_TRUE(panel->isVisible()) << names[i] << " is covered";
        // Each panel must start after the last pixel column of the one before it. If panel 0 is at
        // 0 with width 170, its right column is 169 and panel 1 must start at 170 or later.
        EXPECT_GT(panel->x(), right) << names[i] << " overlaps the panel before it";
        // The rightmost pixel column is x + width - 1.
        right = panel->x() + panel->width() - 1;
    }
    EXPECT_LE(right, run.window().statusBar()->width());
    // An empty current message means no temporary status text is shown over the panels.
    EXPECT_TRUE(run.window().statusBar()->currentMessage().isEmpty());
}

// Checks the options model's start values, that each control mirrors them, and the spin ranges,
// radio buttons and edit lengths. The host is not started, so these are construction defaults.
TEST(MainWindowForm, OptionControlsStartAtTheirDefaults) {
    HostRun run(Edition::English);
    struct Default {
        const char* name;
        bool checked;
        // value is compared only when set; a default of 0 for the radio group means its first
        // button.
        std::optional<long long> value;  // nullopt: the control holds no value
        const char* text;                // nullptr: not compared
        bool enabled;
        bool visible;
    };
    const Default defaults[] = {
        {"RadioGpVolt", false, 0, nullptr, true, true},
        {"ChkBoxNtBlk", false, {}, nullptr, true, true},
        {"CheckBoxDrv", true, {}, nullptr, true, false},
        {"ChkBoxLkMain", false, {}, nullptr, true, true},
        {"ChkBoxErsLck", true, {}, nullptr, true, false},
        {"SpinEditPS", false, 0, nullptr, false, true},
        {"SpinEditPE", false, 0, nullptr, false, true},
        {"ChkBoxAutoDet", true, {}, nullptr, true, true},
        {"SpinEditIn", false, 510, nullptr, true, true},
        {"SpinEditOut", false, 510, nullptr, true, true},
        {"SpinEditPow", false, 50, nullptr, true, true},
        {"CheckBoxCtrl", false, {}, nullptr, true, true},
        {"SpinEditNum", false, 0, nullptr, false, true},
        {"ChkBoxBarPrg", false, {}, nullptr, true, false},
        {"ChkBoxPCSN", false, {}, nullptr, false, true},
        {"SNEdit", false, {}, "0x00000000", false, true},
        {"GainEdit", false, {}, "0x01", false, true},
        {"AddrEdit", false, {}, "0x0000FFF0", false, true},
        {"EditLock", false, {}, "0xFF", true, true},
        {"RdLockB7", false, {}, "1", true, true},
        {"RdLockB0", false, {}, "1", true, true},
        {"PanelEFM8x", false, {}, nullptr, true, false},
    };
    // The expected values are checked on the model first, then on the widget that shows it.
    const OptionsModel& model = run.host().options;
    for (const auto& d : defaults) {
        ASSERT_TRUE(model.has(d.name)) << d.name;
        const ControlState& s = model.get(d.name);
        EXPECT_EQ(s.checked, d.checked) << d.name;
        if (d.value) {
            EXPECT_EQ(s.value, *d.value) << d.name;
        }
        if (d.text != nullptr) {
            EXPECT_EQ(s.text, d.text) << d.name;
        }
        EXPECT_EQ(s.enabled, d.enabled) << d.name;
        EXPECT_EQ(s.visible, d.visible) << d.name;
        // The control shows what the model holds.
        auto* w = run.window().controlAs<QWidget>(d.name);
        ASSERT_NE(w, nullptr) << d.name;
        // isHidden reports an explicit hide, which does not depend on the window being shown.
        EXPECT_EQ(w->isHidden(), !d.visible) << d.name;
        // WA_ForceDisabled is set only when this control itself was disabled, whereas isEnabled
        // would also turn false because of a disabled parent.
        EXPECT_EQ(w->testAttribute(Qt::WA_ForceDisabled), !d.enabled) << d.name;
        if (auto* check = qobject_cast<QCheckBox*>(w)) {
            EXPECT_EQ(check->isChecked(), d.checked) << d.name;
        }
    }
    struct Range {
        const char* name;
        int min, max, step;
    };
    // Minimum, maximum and step of each spin edit; for example SpinEditIn goes from 300 to 1500 in
    // steps of 30, and its default of 510 lies on that grid.
    const Range ranges[] = {
        {"SpinEditIn", 300, 1500, 30},
        {"SpinEditOut", 300, 2000, 30},
        {"SpinEditPow", 10, 2500, 10},
        {"SpinEditNum", 0, 999999999, 100},
    };
    for (const auto& r : ranges) {
        auto* spin = run.window().controlAs<QSpinBox>(r.name);
        EXPECT_EQ(spin->minimum(), r.min) << r.name;
        EXPECT_EQ(spin->maximum(), r.max) << r.name;
        EXPECT_EQ(spin->singleStep(), r.step) << r.name;
    }
    auto* volt = run.window().controlAs<ui::RadioGroup>("RadioGpVolt");
    // Button order sets the model value: 0 is 3.3V, 1 is 5.0V, 2 is 1.8V.
    ASSERT_EQ(volt->count(), 3);
    EXPECT_EQ(volt->button(0)->text(), "3.3V");
    EXPECT_EQ(volt->button(1)->text(), "5.0V");
    EXPECT_EQ(volt->button(2)->text(), "1.8V");
    // Ten characters hold "0x" plus eight hex digits, as in the default "0x00000000". GainEdit's
    // four hold "0x01".
    EXPECT_EQ(run.window().controlAs<QLineEdit>("SNEdit")->maxLength(), 10);
    EXPECT_EQ(run.window().controlAs<QLineEdit>("GainEdit")->maxLength(), 4);
    EXPECT_EQ(run.window().controlAs<QLineEdit>("AddrEdit")->maxLength(), 10);
}

// Checks both directions of the binding: model changes show in the controls, and operator edits
// land in the model.
TEST(MainWindowForm, CoreStateShowsInTheControls) {
    HostRun run(Edition::English);
    TEFMProgrammer& w = run.window();
    OptionsModel& m = run.host().options;
    m.setChecked("ChkBoxLkMain", true);
    EXPECT_TRUE(w.controlAs<QCheckBox>("ChkBoxLkMain")->isChecked());
    m.setEnabled("SpinEditPS", true);
    EXPECT_TRUE(w.controlAs<QSpinBox>("SpinEditPS")->isEnabled());
    m.setVisible("PanelEFM8x", true);
    EXPECT_FALSE(w.controlAs<QWidget>("PanelEFM8x")->isHidden());
    m.setText("lbFlashSize", "256 KB.");
    EXPECT_EQ(w.controlAs<QLabel>("lbFlashSize")->text(), "256 KB.");
    m.setText("ReadLockBits1", "Read &Security Page");
    // Menu items are bound like widgets, so the model can rename an item at run time.
    EXPECT_EQ(w.controlAs<QAction>("ReadLockBits1")->text(), "Read &Security Page");
    m.setVisible("ReadBSLMemory1", true);
    EXPECT_TRUE(w.controlAs<QAction>("ReadBSLMemory1")->isVisible());
    m.setVisible("TabSheetBSL", true);
    auto* pages = w.controlAs<QTabWidget>("ViewPageCtrl");
    // A page's visibility in the model drives whether its tab is shown in the page control.
    EXPECT_TRUE(pages->isTabVisible(pages->indexOf(w.controlAs<QWidget>("TabSheetBSL"))));
    m.setValue("RadioGpVolt", 2);
    // Value 2 selects the third button, 1.8V.
    EXPECT_EQ(w.controlAs<ui::RadioGroup>("RadioGpVolt")->itemIndex(), 2);
    m.setText("EditFile", "/data/app.hex");
    EXPECT_EQ(w.controlAs<QLineEdit>("EditFile")->text(), "/data/app.hex");

    // The operator's edits land in the model.
    w.controlAs<QCheckBox>("ChkBoxNtBlk")->click();
    EXPECT_TRUE(m.get("ChkBoxNtBlk").checked);
    // A programmatic setValue still emits the change signal, so the model follows without any user
    // event.
    w.controlAs<QSpinBox>("SpinEditPow")->setValue(120);
    EXPECT_EQ(m.get("SpinEditPow").value, 120);
    w.controlAs<ui::RadioGroup>("RadioGpVolt")->button(1)->click();
    // The second button, 5.0V, gives value 1.
    EXPECT_EQ(m.get("RadioGpVolt").value, 1);
}

// --- handlers ---------------------------------------------------------------

struct HandlerCase {
    // A control and the handler name it runs. Buttons and their menu items share one handler, for
    // example SpdBtnProg and Programming1.
    const char* control;
    const char* handler;
};

// CheckBoxBSL deliberately runs ChkBoxLkMainClick, the same handler as the lock check box.
constexpr HandlerCase kHandlerCases[] = {
    {"SpdBtnProg", "SpdBtnProgClick"},       {"Programming1", "SpdBtnProgClick"},
    {"AutoSpdBtn", "AutoSpdBtnClick"},       {"AutoProgram1", "AutoSpdBtnClick"},
    {"SpdBtnDownLoad", "SpdBtnDownLoadClick"}, {"Download1", "SpdBtnDownLoadClick"},
    {"SpdBtnBlankChk", "SpdBtnBlankChkClick"}, {"BlankCheck1", "SpdBtnBlankChkClick"},
    {"SpdBtnErase", "SpdBtnEraseClick"},     {"EraseChip1", "SpdBtnEraseClick"},
    {"SpdBtnVerify", "SpdBtnVerifyClick"},   {"VeriufyDownload1", "SpdBtnVerifyClick"},
    {"SpdBtnOpen", "SpdBtnOpenClick"},       {"Execute1", "SpdBtnOpenClick"},
    {"ReadChipInfo1", "ReadEFM32xChipInfoClick"}, {"ReadLockBits1", "BitBtnRdLockBitClick"},
    {"CheckBoxBSL", "ChkBoxLkMainClick"},    {"ChkBoxLkMain", "ChkBoxLkMainClick"},
    {"DevButton", "DevButtonClick"},         {"ButtonFill", "ButtonFillClick"},
    {"RdLockB7", "RdLockB7Click"},           {"MStrBarPrgX4", "MStrBarPrgX4Click"},
    {"SaveFile1", "SaveFile1Click"},
};

// Fires a control the way the operator would. A control of any other kind is silently ignored,
// which leaves the handler uncalled and fails the count check.
void Activate(QObject* c) {
    if (auto* a = qobject_cast<QAction*>(c)) a->trigger();
    else if (auto* b = qobject_cast<QAbstractButton*>(c)) b->click();
    else if (auto* p = qobject_cast<ui::ClickPanel*>(c)) QTest::mouseClick(p, Qt::LeftButton);
}

// For each control: its handler name must match, a counting handler must run once per activation,
// and clearing the handler must make activation do nothing.
TEST(MainWindowHandlers, ControlsRunTheirNamedHandler) {
    HostRun run(Edition::English);
    TEFMProgrammer& w = run.window();
    w.show();
    for (const auto& c : kHandlerCases) {
        QObject* control = w.control(c.control);
        ASSERT_NE(control, nullptr) << c.control;
        // Controls hidden at start, such as CheckBoxBSL, are shown first so each can be activated
        // the same way.
        if (auto* wdg = qobject_cast<QWidget*>(control)) wdg->setVisible(true);
        EXPECT_EQ(w.handlerOf(c.control), c.handler);
        int calls = 0;
        // Replaces the named handler with a counter; every control that shares the handler now
        // calls this counter.
        w.setHandler(c.handler, [&calls] { ++calls; });
        Activate(control);
        EXPECT_EQ(calls, 1) << c.control;
        // An empty function removes the handler.
        w.setHandler(c.handler, {});
        Activate(control);  // no handler: nothing happens
        EXPECT_EQ(calls, 1) << c.control;
        // With no handler set, runHandler reports false, so it has nothing to run.
        EXPECT_FALSE(w.runHandler(c.handler));
    }
}

// The function keys must run the same handlers as their menu items.
TEST(MainWindowHandlers, FunctionKeysReachTheirMenuItems) {
    HostRun run(Edition::English);
    WriteEmptyConnectionFile(run.appDir());
    TEFMProgrammer& w = run.window();
    run.start();
    // Menu shortcuts only fire in the active window, so the test waits until the window is active
    // before sending keys.
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    const std::pair<int, const char*> keys[] = {
        {Qt::Key_F4, "SpdBtnDownLoadClick"}, {Qt::Key_F5, "AutoSpdBtnClick"}, {Qt::Key_F7, "SpdBtnBlankChkClick"},
        {Qt::Key_F8, "SpdBtnEraseClick"},    {Qt::Key_F9, "SpdBtnProgClick"}, {Qt::Key_F10, "SpdBtnVerifyClick"},
        {Qt::Key_F3, "SpdBtnOpenClick"},     {Qt::Key_F2, "SaveFile1Click"},
    };
    for (const auto& [key, handler] : keys) {
        int calls = 0;
        w.setHandler(handler, [&calls] { ++calls; });
        QTest::keyClick(&w, static_cast<Qt::Key>(key));
        EXPECT_EQ(calls, 1) << handler;
    }
}

// The key preview must see each key at most once and never consume it: the focused control still
// gets the key.
TEST(MainWindowHandlers, KeyPreviewSeesKeysOnceAndLeavesThemToTheControl) {
    HostRun run(Edition::English);
    WriteEmptyConnectionFile(run.appDir());
    TEFMProgrammer& w = run.window();
    run.start();
    std::vector<int> seen;
    // Records the key code the window reports before the focused control handles the key.
    w.setKeyPreview([&seen](int key) { seen.push_back(key); });
    auto* edit = w.controlAs<QLineEdit>("SNEdit");
    edit->setEnabled(true);
    edit->clear();
    edit->setFocus();
    // Keys come from the platform through the window to the focused control.
    QWindow* window = w.windowHandle();
    // Sending to the QWindow, not the widget, routes the key through Qt's normal delivery to the
    // focus widget.
    QTest::keyClick(window, Qt::Key_Space);
    QTest::keyClick(window, Qt::Key_A);
    QTest::keyClick(window, Qt::Key_Return);
    // A blank typed into an edit is the edit's (it does not start Auto).
    EXPECT_EQ(seen, (std::vector<int>{'a', 0x0D}));
    // The edit holds the blank and the letter, so the preview passed both keys on.
    EXPECT_EQ(edit->text(), " a") << "the preview must not swallow the keys";
    // A key the focused control ignores climbs to its parents: still seen once.
    w.controlAs<QWidget>("GroupBox3")->setFocus();
    seen.clear();
    QTest::keyClick(window, Qt::Key_Space);
    // The group box ignores the space, so the key travels up through its parents. It is still
    // recorded once, as 0x20.
    EXPECT_EQ(seen, std::vector<int>{0x20});
}

// --- message log --------------------------------------------------------------

TEST(MainWindowLog, MemoShowsTheLogAndItsPopupMenuWorks) {
    // Runs in the Chinese edition; the memo must show the log model's lines exactly and offer
    // select, copy and clear from its popup menu.
    HostRun run(Edition::Chinese);
    WriteEmptyConnectionFile(run.appDir());
    run.start();
    TEFMProgrammer& w = run.window();
    auto* memo = w.controlAs<QListView>("InfoMemo");
    // The memo is read-only.
    EXPECT_EQ(memo->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Channel index 2 is shown as "C3", after a "> " marker and an hh:mm:ss time, as the pattern
    // below expects.
    run.host().LogChannelLine("Chip is Blank!", 2);
    run.host().MemoLine("a memo line");
    QStringList expected;
    // The expected text is built from the host's log model, so the memo must match it line for
    // line.
    for (const auto& l : run.host().log.lines()) expected << QString::fromStdString(l);
    EXPECT_EQ(ui::MemoText(*memo), expected.join('\n'));
    EXPECT_TRUE(ui::MemoText(*memo).contains(QRegularExpression("> \\d\\d:\\d\\d:\\d\\d C3: Chip is Blank!")));

    w.controlAs<QAction>("SelectAll1")->trigger();
    w.controlAs<QAction>("CopytoClic1")->trigger();
    // Select All followed by Copy puts every line on the clipboard, joined with newlines.
    EXPECT_EQ(QApplication::clipboard()->text(), expected.join('\n'));

    w.controlAs<QAction>("ClearInformation1")->trigger();
    EXPECT_TRUE(ui::MemoText(*memo).isEmpty());
    // Clearing empties the log model as well as the view, so the two stay row for row.
    EXPECT_EQ(run.host().log.size(), 0u);
    run.host().LogLine("after the clear");
    // Logging keeps working after a clear.
    EXPECT_TRUE(ui::MemoText(*memo).endsWith("after the clear"));
}

// The memo holds at most LogModel::kMaxLines lines. It drops the oldest, scrolls to the newest
// unless the operator has scrolled, and copies selected lines in row order.
TEST(MainWindowLog, TheMemoKeepsTheLastLinesFollowsTheNewestAndStaysWhereScrolled) {
    HostRun run(Edition::English);
    WriteEmptyConnectionFile(run.appDir());
    run.start();
    auto* memo = run.window().controlAs<QListView>("InfoMemo");
    const std::size_t max = LogModel::kMaxLines;
    for (std::size_t i = 0; i < max + 25; ++i) run.host().MemoLine("line " + std::to_string(i));
    ASSERT_EQ(memo->model()->rowCount(), static_cast<int>(max));
    // The oldest went, row for row with the log model.
    EXPECT_EQ(memo->model()->index(0, 0).data().toString().toStdString(), run.host().log.lines().front());
    EXPECT_EQ(memo->model()->index(static_cast<int>(max) - 1, 0).data().toString().toStdString(),
              "line " + std::to_string(max + 24));
    // Gives the view time to apply the queued scroll before the scroll bar is read.
    Settle(20);
    const QScrollBar* bar = memo->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum()) << "the memo does not follow the newest line";
    // Scrolled up by the operator, it stays there while lines come in.
    memo->verticalScrollBar()->setValue(10);
    run.host().MemoLine("one more");
    Settle(20);
    // A new line while scrolled up leaves the position unchanged.
    EXPECT_EQ(bar->value(), 10);
    // Copy takes the selected lines in their order.
    memo->selectionModel()->select(memo->model()->index(static_cast<int>(max) - 1, 0), QItemSelectionModel::Select);
    memo->selectionModel()->select(memo->model()->index(static_cast<int>(max) - 2, 0), QItemSelectionModel::Select);
    run.window().controlAs<QAction>("CopytoClic1")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "line " + std::to_string(max + 24) + "\none more");
}

// Channel gauges mirror the core's gauge state: maximum, progress, enabled and colour.
TEST(MainWindowLog, GaugesFollowTheirModel) {
    HostRun run(Edition::English);
    TEFMProgrammer& w = run.window();
    // Model index 3 drives the control named Gauge4, so the indices are zero-based against
    // one-based names.
    Core(run.host()).gaugeState.update(3, [](Gauge& g) {
        g.maximum = 500;
        g.progress = 125;
        g.enabled = true;
        g.colour = GaugeColour::Red;
    });
    auto* bar = w.controlAs<QProgressBar>("Gauge4");
    EXPECT_EQ(bar->maximum(), 500);
    EXPECT_EQ(bar->value(), 125);
    EXPECT_TRUE(bar->isEnabled());
    auto* gauge = qobject_cast<ui::ChannelGauge*>(bar);
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->barColour(), ui::ChannelGauge::kRed) << "a failed operation shows a red gauge";
    Core(run.host()).gaugeState.update(3, [](Gauge& g) {
        g.colour = GaugeColour::Blue;
        g.progress = 900;  // beyond the maximum: shown full
        g.maximum = 0;     // no maximum: never a busy indicator
    });
    // A maximum of 0 would make a QProgressBar with minimum 0 a busy indicator, so the shown
    // maximum stays at least 1.
    EXPECT_GE(bar->maximum(), 1);
    // Progress of 900 past any maximum is clamped to a full bar.
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(gauge->barColour(), ui::ChannelGauge::kBlue);
}

// --- About box -----------------------------------------------------------------

TEST(AboutBox, ShowsTheProductAndClosesWithOk) {
    // The About form alone: its title, fixed size, product and version labels, and an OK button
    // that accepts it.
    ui::TAboutForm about;
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.size(), QSize(383, 252));
    QStringList texts;
    for (auto* l : about.findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains("Velcor200EFM Flash MCU Programmer"));
    EXPECT_TRUE(texts.contains("Version V5.53"));
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.startsWith("Release date"); }));
    auto* ok = about.findChild<QPushButton*>("BitBtn1");
    ASSERT_NE(ok, nullptr);
    // The queued click runs inside exec's own event loop, so exec returns Accepted instead of
    // waiting for a person.
    QTimer::singleShot(0, ok, &QPushButton::click);
    EXPECT_EQ(about.exec(), QDialog::Accepted);
}

// Both Help > About and F1 must open the About form as the active modal widget; each pass closes
// it through its OK button.
TEST(AboutBox, HelpAboutAndF1OpenItModally) {
    HostRun run(Edition::English);
    WriteEmptyConnectionFile(run.appDir());
    TEFMProgrammer& w = run.window();
    run.start();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Pass 0 triggers the menu item; pass 1 presses F1.
    for (int via = 0; via < 2; ++via) {
        QString seenTitle;
        bool seenModal = false;
        // Looks for the box until it is up; the timer dies with this scope.
        QTimer probe;
        probe.setInterval(20);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            QWidget* box = QApplication::activeModalWidget();
            // Keeps polling every 20 ms until a modal widget exists.
            if (box == nullptr) return;
            probe.stop();
            seenTitle = box->windowTitle();
            // Records whether the modal widget is the About form, not just any dialog.
            seenModal = qobject_cast<ui::TAboutForm*>(box) != nullptr;
            if (auto* ok = box->findChild<QPushButton*>("BitBtn1")) ok->click();
        });
        probe.start();
        // Closing the box in the pass before can move activation, and the F1 shortcut needs the
        // main window active.
        QApplication::setActiveWindow(&w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        if (via == 0) w.controlAs<QAction>("About1")->trigger();
        else QTest::keyClick(&w, Qt::Key_F1);
        // These are checked after the trigger or key press returns, that is, after the probe has
        // already closed the box.
        EXPECT_TRUE(seenModal) << (via == 0 ? "menu" : "F1");
        EXPECT_EQ(seenTitle, "About");
    }
}

}  // namespace
}  // namespace velcor::guitest
