// The form of the main window: every control with its designed name, caption,
// place and default. Captions are the designed (Chinese edition) ones; the
// English edition replaces some of them when the window is first shown.
#include <algorithm>
#include "app/models.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QListView>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "catalogue/catalogue.h"
#include "ui/main/MainEFM_X4.h"
#include "ui/main/log_view.h"
#include "app/host.h"
#include "ui/main/captions.h"
#include "ui/main/form_widgets.h"
#include "ui/main/gauge_words.h"
#include "ui/main/glyphs.h"

namespace velcor::ui {

namespace {

// Geometry of the form, in pixels.
constexpr int kToolBarHeight = 41;
// The central widget is the client height less this, 629 - 20 = 609 px, so the central widget and
// the status bar together fill the fixed client area.
constexpr int kStatusBarHeight = 20;
// The left column (option groups) spans x 4 to 543; the right column (info panel, memo, gauges)
// starts at 552 and ends at 969, inside the 983 px client width, leaving an 8 px gap between them.
constexpr int kLeftX = 4;
constexpr int kLeftWidth = 540;
constexpr int kRightX = 552;
constexpr int kRightWidth = 418;
// The info panel covers y 3 to 24 and the memo starts at 28, so a 3 px gap separates them.
constexpr int kInfoPanelTop = 3;
constexpr int kInfoPanelHeight = 22;
constexpr int kMemoTop = 28;
constexpr int kRowHeight = 20;
constexpr int kEditHeight = 22;
// The file edit is right-aligned under the tool bar: x = 983 - 4 - 460 = 519.
constexpr int kFileEditWidth = 460;

// Widths of the status-bar panels: the two checksums, the file path, the
// counter, then the chips OK and NG since start-up and the state of the
// production records. The path gives up room to the two added panels (the
// path is shown in full under the tool bar too), so that nothing overlaps.
constexpr int kStatusWidths[4] = {170, 170, 290, 120};
// All six panels add up to 170 + 170 + 290 + 120 + 140 + 80 = 970 px, which fits the 983 px client
// width.
constexpr int kChipTotalsWidth = 140;
constexpr int kRecordsStateWidth = 80;

// Each helper below makes a child of `parent`, so Qt's parent deletes it. Rows share kRowHeight
// and edit-like controls kEditHeight, so controls on one row line up.
QLabel* Label(QWidget* parent, const QString& text, int x, int y, int w) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(x, y, w, kRowHeight);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

// Starts unchecked unless `on` is given.
QCheckBox* Check(QWidget* parent, const QString& text, int x, int y, int w, bool on = false) {
    auto* c = new QCheckBox(text, parent);
    c->setGeometry(x, y, w, kRowHeight);
    c->setChecked(on);
    return c;
}

// The range is set before the value on purpose: QSpinBox starts with the range 0 to 99, so setting
// 510 first would clamp it to 99.
QSpinBox* Spin(QWidget* parent, int x, int y, int w, int min, int max, int step, int value) {
    auto* s = new QSpinBox(parent);
    s->setGeometry(x, y, w, kEditHeight);
    s->setRange(min, max);
    s->setSingleStep(step);
    s->setValue(value);
    return s;
}

// A maxLength of 0 or less keeps Qt's default limit. A positive one caps what the user can type
// and also cuts off longer text.
QLineEdit* Edit(QWidget* parent, const QString& text, int x, int y, int w, int maxLength = 0) {
    auto* e = new QLineEdit(parent);
    if (maxLength > 0) e->setMaxLength(maxLength);
    e->setText(text);
    e->setGeometry(x, y, w, kEditHeight);
    return e;
}

// A 2 px sunken horizontal rule between the sections of a group box.
QFrame* Separator(QWidget* parent, int x, int y, int w) {
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    f->setGeometry(x, y, w, 2);
    return f;
}

// The width MCUNameEdit needs to show every part name of the catalogue whole.
int PartNameEditWidth(const QLineEdit& edit) {
    // Scans every part name of the three families and keeps the widest text advance in the edit's
    // own font.
    int widest = 0;
    for (Family family : {Family::Efm32, Family::Efm8, Family::Efr})
        for (const SeriesEntry& series : FamilySeries(family))
            for (const char* part : series.parts)
                widest = std::max(widest, edit.fontMetrics().horizontalAdvance(QString::fromLatin1(part)));
    // Asks the style how much of a line edit's width its frame and padding take. It lays out a
    // 1000 px wide frame and reads back the contents rectangle. For example, contents 992 px wide
    // means 8 px of chrome, which is added to the widest name.
    QStyleOptionFrame frame;
    frame.initFrom(&edit);
    frame.lineWidth = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, &edit);
    frame.rect = QRect(0, 0, 1000, kEditHeight);
    const QRect contents = edit.style()->subElementRect(QStyle::SE_LineEditContents, &frame, &edit);
    // Any text margins set on the edit take room from the text too, so they are added as well.
    const QMargins margins = edit.textMargins();
    // The line edit keeps 2 px on either side of its text, plus a cursor's room.
    return widest + (1000 - contents.width()) + margins.left() + margins.right() + 2 * 2 + 2;
}

}  // namespace

// Gives the widget its designed object name and registers it in controls_, which control() and
// controlAs() read. Using the same name again replaces the earlier entry in the hash.
template <class W>
W* TEFMProgrammer::named(W* w, const QString& name) {
    w->setObjectName(name);
    controls_.insert(name, w);
    return w;
}

// WindowShortcut lets F-key and Ctrl shortcuts fire whichever control in the window has focus. An
// empty key sets no shortcut.
QAction* TEFMProgrammer::menuItem(QMenu* menu, const QString& name, const QString& caption,
                                  const QKeySequence& key) {
    auto* a = named(menu->addAction(caption), name);
    if (!key.isEmpty()) a->setShortcut(key);
    a->setShortcutContext(Qt::WindowShortcut);
    return a;
}

// The 12 px font is set before any child exists, so every control inherits it. PartNameEditWidth
// relies on this, because it measures with the edit's inherited font.
void TEFMProgrammer::buildForm() {
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    setWindowTitle(kMainWindowCaption);
    setWindowIcon(ApplicationIcon());
    // Fixed single border: system menu, minimise and close, no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    // Menus come first, then the central widget at a fixed 983 x 609, then the tool bar and pages
    // drawn on it, then the status bar.
    buildMenus();
    auto* central = new QWidget(this);
    central->setObjectName("FormClient");
    central->setFixedSize(kClientWidth, kClientHeight - kStatusBarHeight);
    setCentralWidget(central);
    buildToolBar(central);
    buildPages(central);
    buildStatusBar();

    // Timer1 ticks every 10 ms and Timer2 every 100 ms. Neither is started here; both are only
    // created and named.
    for (const char* name : {"Timer1", "Timer2"}) {
        auto* t = named(new QTimer(this), name);
        t->setInterval(QString(name) == "Timer1" ? 10 : 100);
        t->setTimerType(Qt::PreciseTimer);  // time-outs count these ticks
    }

    // Runs last, once the menu bar, central widget and status bar all exist.
    fitToClientArea();
}

// Hidden items are still created and named, so control() finds them and their state can be changed
// later by name.
void TEFMProgrammer::buildMenus() {
    QMenuBar* bar = menuBar();
    named(bar, "MainMenu1");

    QMenu* file = named(bar->addMenu("&File"), "File1");
    menuItem(file, "Execute1", "&Load Main Data File", Qt::Key_F3);
    menuItem(file, "SaveFile1", "&Save Main Flash to File", Qt::Key_F2);
    file->addSeparator();
    menuItem(file, "LoadUserDataFile1", "Load User Data File");
    menuItem(file, "SaveUserDataFile1", "Save User Data to File");
    menuItem(file, "LoadBSLDataFile1", "Load BSL Data File")->setVisible(false);
    menuItem(file, "SaveBSLDatatoFile1", "Save BSL Data to File")->setVisible(false);
    file->addSeparator();
    menuItem(file, "LoadHSEFirmware1", "Load HSE Firmware")->setVisible(false);
    menuItem(file, "LoadEncryptKey1", "Load AES Key File")->setVisible(false);
    menuItem(file, "LoadSignPubKey1", "Load SignPub key File")->setVisible(false);
    menuItem(file, "LoadSignComandkeyFile1", "Load SignComand key File")->setVisible(false);
    menuItem(file, "LoadMcuFlagsJSON1", "Load McuFlags Json File")->setVisible(false);
    file->addSeparator();
    menuItem(file, "ViewLockBitsetting1", "&View Lock Bit setting");
    file->addSeparator();
    menuItem(file, "SaveasprojectFile1", "Save as project File");
    menuItem(file, "LoadFromProjectFile1", "Load From Project File");
    file->addSeparator();
    menuItem(file, "ProductionRecords1", "生产记录");
    menuItem(file, "RecordsSettings1", "记录库设置...");
    file->addSeparator();
    menuItem(file, "Exit1", "E&xit", QKeySequence(Qt::CTRL | Qt::Key_X));

    // The Command menu's designed name is "Execute2", while the File menu's load item is
    // "Execute1".
    QMenu* command = named(bar->addMenu("&Command"), "Execute2");
    menuItem(command, "Download1", "&Download", Qt::Key_F4);
    menuItem(command, "AutoProgram1", "&Auto Program", Qt::Key_F5);
    menuItem(command, "BlankCheck1", "&Blank Check", Qt::Key_F7);
    menuItem(command, "EraseChip1", "&Erase Chip", Qt::Key_F8);
    menuItem(command, "Programming1", "&Programming", Qt::Key_F9);
    menuItem(command, "VeriufyDownload1", "&Verification", Qt::Key_F10);
    command->addSeparator();
    menuItem(command, "ReadChipInfo1", "Read Chip Info", QKeySequence(Qt::CTRL | Qt::Key_I));
    menuItem(command, "ReadLockBits1", "Read &Lock Bits", QKeySequence(Qt::CTRL | Qt::Key_L));
    menuItem(command, "ReadChipCheckSum1", "Read Chip CheckSum");
    menuItem(command, "ReadXG2xxKeys1", "Read XG2xx Keys")->setVisible(false);
    command->addSeparator();
    menuItem(command, "ProgrammingSEImage1", "Programming SE Image");
    menuItem(command, "DoSEFirmwareUpgrade1", "Do SE Firmware Upgrade")->setVisible(false);
    command->addSeparator();
    menuItem(command, "ReadChipMemory1", "Read Chip Memory", QKeySequence(Qt::CTRL | Qt::Key_M));
    menuItem(command, "ReadUserData1", "Read User Data  Page", QKeySequence(Qt::CTRL | Qt::Key_D));
    menuItem(command, "WriteUserData1", "Write User Data");
    menuItem(command, "ReadBSLMemory1", "Read BSL Memory")->setVisible(false);
    menuItem(command, "WriteBSLMemory1", "Write BSL Memory")->setVisible(false);
    menuItem(command, "ReadSpecifiedAddressData1", "Read Specified Address Data");

    // The other-commands menu holds the offline-monitor and barcode-scan modes and the disconnect
    // item, whose handler DisConnectXClick is declared in this class.
    QMenu* other = named(bar->addMenu("其他命令"), "OtherCmdN7");
    menuItem(other, "OffLinMN8", "进入脱机监控烧写模式");
    menuItem(other, "BarCmdN9", "条码扫描烧写");
    menuItem(other, "MStrBarPrg", "启动扫码烧写模式-单通道");
    menuItem(other, "MStrBarPrgX4", "启动扫码烧写模式-4通道");
    other->addSeparator();
    menuItem(other, "DisConnectX", "断开连接");

    QMenu* help = named(bar->addMenu("&Help"), "Help1");
    menuItem(help, "About1", "About", Qt::Key_F1);
}

// A raised 41 px frame across the full client width. Its horizontal layout places the buttons left
// to right, and the stretch at the end keeps them packed to the left.
QWidget* TEFMProgrammer::buildToolBar(QWidget* parent) {
    auto* panel = named(new QFrame(parent), "Panel1");
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setGeometry(0, 0, kClientWidth, kToolBarHeight);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(4, 1, 4, 1);
    row->setSpacing(2);

    struct ToolButton {
        const char* name;
        const char* caption;
        Glyph glyph;
        bool hidden;
    };
    // The table order is the left-to-right button order. Hidden entries are still created and
    // named but take no room in the row while hidden.
    static constexpr ToolButton kButtons[] = {
        {"SpdBtnExit", "退出", Glyph::Exit, false},
        {"SpdBtnOpen", "&加载", Glyph::Open, false},
        {"SpdBtnOpenMore", "&加载更多文件", Glyph::OpenMore, false},
        {"SpedBtnLdHSE", "&加载HSE固件", Glyph::LoadHse, true},
        {"SpdBtnDownLoad", "下载", Glyph::Download, false},
        {"AutoSpdBtn", "自动", Glyph::Auto, false},
        {"SpdBtnBlankChk", "查空", Glyph::Blank, false},
        {"SpdBtnErase", "擦除", Glyph::Erase, false},
        {"SpdBtnProg", "编程", Glyph::Program, false},
        {"SpdBtnVerify", "校验", Glyph::Verify, false},
        {"SpdBtnPrgLock", "写Lock Bits", Glyph::Lock, false},
        {"SpdBtnBsrPrgX", "启动二维码扫描烧写", Glyph::Barcode, true},
    };
    for (const auto& b : kButtons) {
        auto* button = named(new QToolButton(panel), b.name);
        button->setText(b.caption);
        button->setIcon(GlyphIcon(b.glyph));
        button->setIconSize(QSize(16, 16));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        // The tool tip text comes from AddedHint for this button's name and the host's edition.
        button->setToolTip(AddedHint(b.name, host_.edition()));
        button->setMinimumWidth(58);
        // NoFocus keeps keyboard focus where it was when a tool button is clicked.
        button->setFocusPolicy(Qt::NoFocus);
        row->addWidget(button);
        if (b.hidden) button->hide();
    }
    row->addStretch(1);
    return panel;
}

// The tab widget starts 2 px below the tool bar at y 43. Its height is 629 - 20 - 41 - 4 = 564 and
// its width is 983 - 4 = 979.
void TEFMProgrammer::buildPages(QWidget* parent) {
    pages_ = named(new QTabWidget(parent), "ViewPageCtrl");
    pages_->setGeometry(2, kToolBarHeight + 2, kClientWidth - 4, kClientHeight - kStatusBarHeight - kToolBarHeight - 4);

    auto* chipSet = named(new QWidget(pages_), "TabSheetChipSet");
    pages_->addTab(chipSet, "Chip Setting");
    buildChipSettingTab(chipSet);

    struct HexPage {
        const char* sheet;
        const char* caption;
        const char* view;
        bool hidden;
    };
    // Each entry becomes a tab holding one read-only table view registered under the view's name.
    // Hidden entries keep their tab but it is not shown.
    static constexpr HexPage kHexPages[] = {
        {"TabSheetFlash", "Main Flash", "HexViewer", false},
        {"TabSheetUser", "User Data", "UsrDataView", false},
        {"TabSheetBSL", "BSL Memory", "BSLDataView", true},
        {"TabSheetHSE", "HSE Data", "HSEDataView", true},
    };
    // The hex views use a fixed-pitch 12 px font so the byte columns stay aligned.
    QFont mono("Monospace");
    mono.setStyleHint(QFont::TypeWriter);
    mono.setPixelSize(12);
    // Each row is 20 px high and each column 25 px wide. The horizontal scroll bar is off and the
    // vertical one always on. Selection is contiguous, and editing is off.
    for (const auto& hp : kHexPages) {
        auto* page = named(new QWidget(pages_), hp.sheet);
        auto* box = new QVBoxLayout(page);
        box->setContentsMargins(2, 2, 2, 2);
        auto* view = named(new QTableView(page), hp.view);
        view->setFont(mono);
        view->verticalHeader()->setVisible(false);
        view->verticalHeader()->setDefaultSectionSize(20);
        view->horizontalHeader()->setDefaultSectionSize(25);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view->setSelectionMode(QAbstractItemView::ContiguousSelection);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        box->addWidget(view);
        const int index = pages_->addTab(page, hp.caption);
        if (hp.hidden) pages_->setTabVisible(index, false);
    }
    // Adding the hex tabs does not change the current page, but setting it here makes sure Chip
    // Setting is shown first.
    pages_->setCurrentWidget(chipSet);

    // The path of the loaded object file, under the tool bar beside the tabs.
    auto* fileEdit = named(new QLineEdit(parent), "EditFile");
    // Read-only with click focus: the path can be selected and copied, but Tab never lands on it.
    fileEdit->setReadOnly(true);
    fileEdit->setFocusPolicy(Qt::ClickFocus);
    // The edit is placed at x 519, y 44 on the client widget, not on a page. raise() draws it
    // above the tab widget, beside the tab bar.
    fileEdit->setGeometry(kClientWidth - 4 - kFileEditWidth, kToolBarHeight + 3, kFileEditWidth, 21);
    fileEdit->raise();
}

void TEFMProgrammer::buildChipSettingTab(QWidget* page) {
    buildChipGroup(page);
    buildProgrammingGroup(page);
    buildCommunicationGroup(page);
    buildDeviceColumn(page);
}

// The chip group covers y 2 to 101 of the page. The programming group starts at 106.
void TEFMProgrammer::buildChipGroup(QWidget* page) {
    auto* g = named(new QGroupBox("芯片设置", page), "GroupBox2");
    g->setGeometry(kLeftX, 2, kLeftWidth, 100);

    named(Label(g, "MCU 型号：", 10, 24, 84), "Label5");
    auto* name = named(Edit(g, "Please Select Chip.....", 96, 23, 170), "MCUNameEdit");
    name->setReadOnly(true);
    name->setFocusPolicy(Qt::ClickFocus);
    // Wide enough for the longest part name of the catalogue in this font.
    name->setFixedWidth(std::max(170, PartNameEditWidth(*name)));
    // The "..." button follows the name edit's real right edge, because that width depends on the
    // font. At the minimum width of 170 from x 96, right() is 265, so devLeft is 268 and sizeLeft
    // is 308. The size label then gets 540 - 8 - 394 = 138 px.
    const int devLeft = name->geometry().right() + 3;
    auto* dev = named(new QPushButton("...", g), "DevButton");
    dev->setGeometry(devLeft, 23, 28, kEditHeight);
    dev->setToolTip(AddedHint("DevButton", host_.edition()));
    const int sizeLeft = devLeft + 28 + 12;
    named(Label(g, "Flash 容量：", sizeLeft, 24, 84), "Label8");
    named(Label(g, "xxxxKB", sizeLeft + 86, 24, kLeftWidth - 8 - (sizeLeft + 86)), "lbFlashSize");

    // Three interface voltages in three columns. Item 0 (3.3V) is selected at start.
    auto* volt = named(new RadioGroup(" 接口电平 ", {"3.3V", "5.0V", "1.8V"}, 3, g), "RadioGpVolt");
    volt->setGeometry(10, 50, 256, 44);
    volt->setItemIndex(0);

    named(Check(g, "启用非空报错功能", 280, 54, 250), "ChkBoxNtBlk");
    // Flash Loader mode starts checked but hidden.
    named(Check(g, "Flash Loader烧写方式", 280, 74, 250, true), "CheckBoxDrv")->hide();
}

// The group covers y 106 to 451, and the communication group starts at 456.
void TEFMProgrammer::buildProgrammingGroup(QWidget* page) {
    auto* g = named(new QGroupBox("烧写功能配置", page), "GroupBox3");
    g->setGeometry(kLeftX, 106, kLeftWidth, 346);

    // Lock options and the page range. Check boxes that never show together
    // share a place: the SE-only boxes take the places of the boxes SE parts hide.
    named(Check(g, "Lock Main Flash", 10, 18, 126), "ChkBoxLkMain");
    named(Label(g, "Page:", 140, 18, 38), "LabelPage");
    // The page range spans 0 to 65535. Both range spin boxes start disabled.
    named(Spin(g, 178, 17, 70, 0, 65535, 1, 0), "SpinEditPS")->setEnabled(false);
    named(Label(g, "To:", 254, 18, 24), "LabelTo");
    named(Spin(g, 278, 17, 70, 0, 65535, 1, 0), "SpinEditPE")->setEnabled(false);
    named(Check(g, "Lock Debug Access", 370, 18, 160), "ChkBoxLkDB");

    named(Check(g, "Lock User Data Page", 10, 42, 160), "ChkBoxLkUser");
    // Shares ChkBoxLkUser's place, as the comment above describes. It starts hidden.
    named(Check(g, "Enable Secu Debug", 10, 42, 160), "ChkBoxScuDbg")->hide();
    // A word-wrapping check box, so its caption can fold onto two lines inside 73 x 46 px.
    auto* errErase = named(new WrapCheckBox("Error to Erase Chip", g), "ChkBoxErERS");
    errErase->setGeometry(274, 40, 73, 46);
    errErase->setWordWrap(true);
    named(Check(g, "Erase User Data Page", 370, 42, 160), "ChkBoxErasUSD");

    // These five boxes start hidden. The AAP box shares the Pin Reset box's place.
    named(Check(g, "Boot From BSL", 10, 66, 128), "CheckBoxBSL")->hide();
    named(Check(g, "Pin Reset Soft", 142, 66, 128), "CheckBoxRST")->hide();
    named(Check(g, "Lock AAP Access.", 142, 66, 128), "CheckBoxAAP")->hide();
    named(Check(g, "ErsLock", 10, 66, 128, true), "ChkBoxErsLck")->hide();
    named(Check(g, "Page Erase Mode", 370, 66, 160), "ChkBoxPgErs")->hide();

    // The EFM8 security lock byte editor takes the place of the lock options.
    auto* efm8 = named(new QFrame(g), "PanelEFM8x");
    efm8->setGeometry(8, 14, kLeftWidth - 16, 48);
    named(Label(efm8, "Security Lock Byte : ", 4, 14, 124), "Label12");
    auto* lockEdit = named(Edit(efm8, "0xFF", 130, 13, 52), "EditLock");
    lockEdit->setReadOnly(true);
    named(Label(efm8, "b7", 196, 14, 18), "Label16");
    // The cells run from b7 on the left (x 216) to b0 at x 216 + 7 * 26 = 398. They are named
    // RdLockB7 down to RdLockB0, and each starts showing "1".
    for (int bit = 7; bit >= 0; --bit) {
        auto* cell = named(new ClickPanel("1", efm8), QString("RdLockB%1").arg(bit));
        cell->setGeometry(216 + (7 - bit) * 26, 13, 24, kEditHeight);
        cell->setToolTip("Double Click to change the setting.");
    }
    efm8->hide();

    Separator(g, 8, 94, kLeftWidth - 16);

    // Chip detection, delays, supply and count limit.
    named(Check(g, "自动检测芯片（Auto IC Detection） ", 10, 102, 300, true), "ChkBoxAutoDet");
    named(Check(g, "低速烧写", 380, 102, 150), "CheckBoxSpd");
    named(Label(g, "启动延时(ms)： ", 10, 128, 134), "Label1");
    // Start delay: 300 to 1500 ms in steps of 30. The default 510 is 300 + 7 * 30. The removal
    // delay below allows up to 2000.
    named(Spin(g, 146, 127, 84, 300, 1500, 30, 510), "SpinEditIn");
    named(Label(g, "拿开芯片延时(ms)：  ", 262, 128, 146), "Label13");
    named(Spin(g, 410, 127, 84, 300, 2000, 30, 510), "SpinEditOut");
    named(Label(g, "上电延时(ms)：  ", 10, 154, 134), "Label11");
    named(Spin(g, 146, 153, 84, 10, 2500, 10, 50), "SpinEditPow");
    named(Label(g, "最大数量：", 262, 154, 146), "Label6");
    // The count limit spans 0 to 999999999 in steps of 100. It starts disabled, like the
    // serial-number fields below.
    auto* limit = named(Spin(g, 410, 153, 110, 0, 999999999, 100, 0), "SpinEditNum");
    limit->setEnabled(false);
    named(Check(g, "编程完成后允许电源输出", 10, 182, 250), "ChkBoxPow");
    named(Check(g, "限制烧写总数", 262, 182, 250), "CheckBoxCtrl");
    named(Check(g, "编程完成后启动芯片  ", 10, 206, 250), "ChkBoxRun");
    named(Check(g, "使能条码烧写模式", 262, 206, 250), "ChkBoxBarPrg")->hide();

    Separator(g, 8, 234, kLeftWidth - 16);

    // Serial numbers.
    auto* sn = named(Check(g, "添加序列号功能", 10, 242, 250), "CheckBoxSN");
    sn->setToolTip("序列号只存储于Flash区域！");
    named(Check(g, "允许联机序列号", 262, 242, 250), "ChkBoxPCSN")->setEnabled(false);
    named(Check(g, "序列号十进制显示", 10, 266, 250), "ChkBoxSNDP");
    named(Check(g, "低字节存高地址", 262, 266, 250), "SNOrderChk");
    named(Label(g, "序列号初值：", 10, 292, 134), "Label2");
    // A maximum of 10 characters fits "0x" plus eight hex digits. The increment edit's limit of 4
    // fits "0x" plus two.
    named(Edit(g, "0x00000000", 146, 291, 100, 10), "SNEdit")->setEnabled(false);
    named(Label(g, "序列号增量：", 262, 292, 146), "Label3");
    named(Edit(g, "0x01", 410, 291, 60, 4), "GainEdit")->setEnabled(false);
    named(Label(g, "序列号地址：", 10, 318, 134), "Label4");
    named(Edit(g, "0x0000FFF0", 146, 317, 100, 10), "AddrEdit")->setEnabled(false);
    // Off the job: reserves the run's on-line numbers in the production records.
    auto* reserve = named(Check(g, "记录库预留序列号", 262, 318, 146), "ChkBoxSNRsv");
    // Starts disabled. Its tool tip comes from AddedHint for the current edition.
    reserve->setEnabled(false);
    reserve->setToolTip(AddedHint("ChkBoxSNRsv", host_.edition()));
    auto* fill = named(new QPushButton("数据填充", g), "ButtonFill");
    fill->setGeometry(410, 315, 110, 26);
}

// The group covers y 456 to 529 on the left column.
void TEFMProgrammer::buildCommunicationGroup(QWidget* page) {
    auto* g = named(new QGroupBox("通讯设置", page), "GroupBox4");
    g->setGeometry(kLeftX, 456, kLeftWidth, 74);

    named(Label(g, "选择设备：", 10, 32, 100), "Label9");
    portCombo_ = named(new QComboBox(g), "ComboBoxCOM");
    portCombo_->setGeometry(112, 30, 230, 24);
    // Editable with a read-only line edit, so the prompt can stand as edit text while no port is
    // chosen. NoInsert means nothing the edit shows is added to the list.
    portCombo_->setEditable(true);
    portCombo_->lineEdit()->setReadOnly(true);
    portCombo_->setInsertPolicy(QComboBox::NoInsert);
    portCombo_->setEditText("请选择通讯口......");
    auto* fresh = named(new QPushButton("刷新列表", g), "BitBtnFresh");
    fresh->setGeometry(352, 28, 80, 28);
    // The refresh button sits in the find button's place and starts hidden.
    fresh->hide();
    auto* find = named(new QPushButton(GlyphIcon(Glyph::Search), "查找并连接设备", g), "BitBtnFindDev");
    find->setGeometry(352, 27, 178, 30);
}

void TEFMProgrammer::buildDeviceColumn(QWidget* page) {
    // Bold, centred and sunken, spanning the right column from y 3.
    infoPanel_ = named(new QLabel("Device = ??????", page), "InfoPanel");
    infoPanel_->setGeometry(kRightX, kInfoPanelTop, kRightWidth, kInfoPanelHeight);
    infoPanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    infoPanel_->setAlignment(Qt::AlignCenter);
    QFont bold = infoPanel_->font();
    bold.setBold(true);
    infoPanel_->setFont(bold);

    // The memo shows the log model's lines (the last 20,000; the session log
    // file keeps all) through a list model: nothing is copied per line.
    memo_ = named(new QListView(page), "InfoMemo");
    memo_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    memo_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Uniform item sizes let the view skip measuring each row, which matters with thousands of log
    // lines.
    memo_->setUniformItemSizes(true);
    memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Long lines are not elided; the horizontal scroll bar shows them instead.
    memo_->setTextElideMode(Qt::ElideNone);
    memo_->setModel(new LogListModel(host_.log, memo_));
    // One font for Latin and CJK text keeps the lines evenly spaced.
    QFont logFont("Noto Sans Mono CJK SC");
    logFont.setStyleHint(QFont::TypeWriter);
    logFont.setPixelSize(12);
    memo_->setFont(logFont);
    memo_->setContextMenuPolicy(Qt::CustomContextMenu);
    // memoTop_ records the designed top. The memo spans y 28 to 505, just above the gauges.
    memoTop_ = kMemoTop;
    memo_->setGeometry(kRightX, kMemoTop, kRightWidth, 478);

    // Ctrl+C copies the selected lines, as the popup menu's item does.
    auto* copy = new QAction(memo_);
    copy->setShortcut(QKeySequence::Copy);
    // WidgetShortcut limits Ctrl+C to when the memo has focus, so copying in other controls is not
    // taken over.
    copy->setShortcutContext(Qt::WidgetShortcut);
    memo_->addAction(copy);
    connect(copy, &QAction::triggered, this, [this] { CopytoClic1Click(); });

    // The popup's three actions are registered by name like other controls. The right-click lambda
    // opens the popup at the cursor's global position.
    auto* popup = named(new QMenu(memo_), "PopupMenu2");
    named(popup->addAction("Clear Information"), "ClearInformation1");
    named(popup->addAction("Select All"), "SelectAll1");
    named(popup->addAction("Copy to Clipboards"), "CopytoClic1");
    connect(memo_, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& at) { popup->exec(memo_->mapToGlobal(at)); });

    // There are ten gauge names. The loop reads kGaugeNames[ch], so kChannelCount must not exceed
    // ten.
    static const char* const kGaugeNames[] = {"Gauge1", "Gauge2", "Gauge3", "Gauge4", "Gauge5",
                                              "Gauge6", "Gauge7", "Gauge8", "Gauge9", "GaugeA"};
    for (int ch = 0; ch < kChannelCount; ++ch) {
        auto* g = named(new ChannelGauge(QString("C%1").arg(ch + 1), NoUnitWords(host_.edition()), page),
                        kGaugeNames[ch]);
        // Every gauge starts at the same place, y 512 just below the memo, the full column width
        // and kGaugeHeight tall.
        g->setGeometry(kRightX, 512, kRightWidth, kGaugeHeight);
        gauges_.push_back(g);
    }
}

void TEFMProgrammer::buildStatusBar() {
    auto* bar = named(new QStatusBar(this), "StatusBarX");
    bar->setSizeGripEnabled(false);
    bar->setFixedHeight(kStatusBarHeight);
    bar->setContentsMargins(0, 0, 0, 0);
    setStatusBar(bar);
    // Four fixed-width panels named StatusBarX.0 to StatusBarX.3, kept in statusPanels_ in that
    // order.
    for (int i = 0; i < 4; ++i) {
        auto* panel = named(new QLabel(bar), QString("StatusBarX.%1").arg(i));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setFixedWidth(kStatusWidths[i]);
        panel->setContentsMargins(2, 0, 2, 0);
        bar->addWidget(panel);
        statusPanels_.push_back(panel);
    }
    chipTotals_ = named(new QLabel(bar), "StatusBarX.Totals");
    recordsState_ = named(new QLabel(bar), "StatusBarX.Records");
    // The totals and records panels get the same frame but are not put in statusPanels_, which
    // holds only the first four.
    for (auto [panel, width] : {std::pair{chipTotals_, kChipTotalsWidth}, std::pair{recordsState_, kRecordsStateWidth}}) {
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setFixedWidth(width);
        panel->setContentsMargins(2, 0, 2, 0);
        bar->addWidget(panel);
    }
    // The totals start at zero chips OK and zero NG, worded for the host's edition.
    chipTotals_->setText(ChipTotalsText(0, 0, host_.edition()));
}

}  // namespace velcor::ui
