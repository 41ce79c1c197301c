/*
 * Implements the main window as a view over FirmwareWizard. The constructor builds the toolbar,
 * device group, information memo and menus, and each button, menu action or combo choice is
 * forwarded to the wizard. The wizard answers through the WizardView methods: it appends lines,
 * sets caption, label and device list, enables operations, shows boxes or runs the modal progress
 * dialog. Timing also comes from the wizard: after each forwarded event, Reschedule reads its next
 * due time and arms the single-shot Timer1, whose timeout runs the due work and reschedules again.
 */
#include "upgrade/ui/MainFwUpEFM.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "upgrade/firmware_image.h"
#include "upgrade/ui/AboutFwUpEFM.h"
#include "upgrade/ui/ProgFwUpEFM.h"
#include "upgrade/upgrade_link.h"

using namespace velcor::fwup;

namespace {

// Converts a UTF-8 std::string for the Qt widgets.
QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The wizard receives *this as its view before BuildControls has created any control. Within this
// window it is first started from showEvent.
TFirmWareUG::TFirmWareUG(UpgradeLink& link, Clock& clock, const FirmwareImage& image, std::string firmwareError,
                         std::string preferredDevice, QWidget* parent)
    : QMainWindow(parent),
      clock_(clock),
      wizard_(std::make_unique<FirmwareWizard>(link, clock, *this, image, std::move(firmwareError))),
      preferredDevice_(std::move(preferredDevice)) {
    setObjectName("FirmWareUG");
    BuildControls();
    BuildMenus();
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    // Single shot: each expiry is armed again by Reschedule with the wizard's next due time, not
    // on a fixed period.
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &TFirmWareUG::Timer1Timer);
    setFixedSize(sizeHint().expandedTo(QSize(560, 440)));
}

TFirmWareUG::~TFirmWareUG() = default;

void TFirmWareUG::BuildControls() {
    auto* bar = addToolBar("Tools");
    bar->setObjectName("ToolBar1");
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    auto makeButton = [&](const char* name, const QString& caption, const QString& hint, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(bar);
        b->setObjectName(name);
        b->setText(caption);
        b->setToolTip(hint);
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setMinimumWidth(72);
        bar->addWidget(b);
        return b;
    };
    SpdBtnExit = makeButton("SpdBtnExit", "退出", "Exit Application", QStyle::SP_DialogCloseButton);
    bar->addSeparator();
    SpdBtnDownLoad = makeButton("SpdBtnDownLoad", "下载更新", "下载目标程序到编程器的FLASH中", QStyle::SP_ArrowDown);
    SpdBtnVerify = makeButton("SpdBtnVerify", "校验", "目标MCU编程结果校验", QStyle::SP_DialogApplyButton);
    // Program and verify start disabled; in this window only SetOperationsEnabled turns them on.
    SpdBtnDownLoad->setEnabled(false);
    SpdBtnVerify->setEnabled(false);
    connect(SpdBtnExit, &QToolButton::clicked, this, &TFirmWareUG::SpdBtnExitClick);
    connect(SpdBtnDownLoad, &QToolButton::clicked, this, &TFirmWareUG::SpdBtnDownLoadClick);
    connect(SpdBtnVerify, &QToolButton::clicked, this, &TFirmWareUG::SpdBtnVerifyClick);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);

    DevLabel = new QLabel(Q(kDeviceLabelIdle), central);
    DevLabel->setObjectName("DevLabel");
    DevLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    DevLabel->setAlignment(Qt::AlignCenter);
    DevLabel->setMinimumHeight(36);
    DevLabel->setStyleSheet("QLabel { color: red; font-weight: bold; font-size: 12pt; }");
    column->addWidget(DevLabel);

    GroupBox1 = new QGroupBox("选择通讯设备", central);
    GroupBox1->setObjectName("GroupBox1");
    auto* row = new QHBoxLayout(GroupBox1);
    Label9 = new QLabel("选择通讯设备：", GroupBox1);
    Label9->setObjectName("Label9");
    ComboBoxCOM = new QComboBox(GroupBox1);
    ComboBoxCOM->setObjectName("ComboBoxCOM");
    // The combo is editable, so a tty path that is not listed can be typed in and reaches
    // BitBtnFindClick as the current text.
    ComboBoxCOM->setEditable(true);
    ComboBoxCOM->setInsertPolicy(QComboBox::InsertAlphabetically);
    ComboBoxCOM->setMinimumWidth(200);
    ComboBoxCOM->setEditText("请选择通讯口......");
    BitBtnFind = new QPushButton("查找设备", GroupBox1);
    BitBtnFind->setObjectName("BitBtnFind");
    BitBtnFresh = new QPushButton("刷新列表", GroupBox1);
    BitBtnFresh->setObjectName("BitBtnFresh");
    row->addWidget(Label9);
    row->addWidget(ComboBoxCOM, 1);
    row->addWidget(BitBtnFind);
    row->addWidget(BitBtnFresh);
    column->addWidget(GroupBox1);
    connect(BitBtnFind, &QPushButton::clicked, this, &TFirmWareUG::BitBtnFindClick);
    connect(BitBtnFresh, &QPushButton::clicked, this, &TFirmWareUG::BitBtnFreshClick);
    // activated fires only on a user's choice, not on the clear and addItem calls in
    // ShowDeviceList. Refilling the list therefore never triggers a device change.
    connect(ComboBoxCOM, qOverload<int>(&QComboBox::activated), this, &TFirmWareUG::ComboBoxCOMChange);

    InfoMemo = new QPlainTextEdit(central);
    InfoMemo->setObjectName("InfoMemo");
    InfoMemo->setReadOnly(true);
    InfoMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));  // the banner lines are laid out in columns
    InfoMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    InfoMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    InfoMemo->setMinimumHeight(220);
    InfoMemo->setContextMenuPolicy(Qt::CustomContextMenu);
    column->addWidget(InfoMemo, 1);

    PopupMemo = new QMenu(this);
    PopupMemo->setObjectName("PopupMenu1");
    ClearInfo1 = PopupMemo->addAction("Clear Info");
    ClearInfo1->setObjectName("ClearInfo1");
    connect(ClearInfo1, &QAction::triggered, this, &TFirmWareUG::ClearInfo1Click);
    // The popup opens at the clicked point, mapped from memo coordinates to the screen.
    connect(InfoMemo, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMemo->exec(InfoMemo->mapToGlobal(pos)); });

    setCentralWidget(central);
}

void TFirmWareUG::BuildMenus() {
    File1 = menuBar()->addMenu("&File");
    File1->setObjectName("File1");
    Exit1 = File1->addAction("E&xit");
    Exit1->setObjectName("Exit1");
    connect(Exit1, &QAction::triggered, this, &TFirmWareUG::SpdBtnExitClick);

    Execute1 = menuBar()->addMenu("&Execute");
    Execute1->setObjectName("Execute1");
    Upgrade1 = Execute1->addAction("&Upgrade");
    Upgrade1->setObjectName("Upgrade1");
    Verification1 = Execute1->addAction("&Verification");
    Verification1->setObjectName("Verification1");
    connect(Upgrade1, &QAction::triggered, this, &TFirmWareUG::SpdBtnDownLoadClick);
    connect(Verification1, &QAction::triggered, this, &TFirmWareUG::SpdBtnVerifyClick);
    Execute1->setEnabled(false);  // designed disabled; never enabled
    // Disabling the menu's own action also greys its title in the menu bar, so Upgrade and
    // Verification cannot be reached from the menu.
    Execute1->menuAction()->setEnabled(false);

    Help1 = menuBar()->addMenu("&Help");
    Help1->setObjectName("Help1");
    About1 = Help1->addAction("About");
    About1->setObjectName("About1");
    connect(About1, &QAction::triggered, this, &TFirmWareUG::About1Click);
}

// The body runs only on the first show; later shows, such as after a restore, only pass the event
// on.
void TFirmWareUG::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // Centres the window on the screen's available area, which excludes panels.
        move(area.center() - rect().center());
    }
    // The wizard starts only once the controls exist and the window is shown, so its first device
    // lines and boxes land in a visible window.
    wizard_->FormShow(preferredDevice_);
    Reschedule();
}

// Timer1 stops before FormClose, so no pending timeout can run wizard work on a closed wizard.
void TFirmWareUG::closeEvent(QCloseEvent* event) {
    Timer1->stop();
    wizard_->FormClose();
    QMainWindow::closeEvent(event);
}

void TFirmWareUG::AddInfoLine(const std::string& line) { InfoMemo->appendPlainText(Q(line)); }

void TFirmWareUG::SetCaption(const std::string& caption) { setWindowTitle(Q(caption)); }

void TFirmWareUG::SetDeviceLabel(const std::string& text) { DevLabel->setText(Q(text)); }

void TFirmWareUG::SetOperationsEnabled(bool enabled) {
    SpdBtnDownLoad->setEnabled(enabled);
    SpdBtnVerify->setEnabled(enabled);
}

void TFirmWareUG::ShowDeviceList(const DeviceList& list) {
    ComboBoxCOM->clear();
    for (const auto& e : list.entries) ComboBoxCOM->addItem(Q(e));
    // Setting the edit text after the list is filled shows list.text, such as the no-device text,
    // even when it is not one of the entries.
    ComboBoxCOM->setEditText(Q(list.text));
}

// With boxes switched off nothing is shown. Code 0 is success and gets a beep and an information
// box; any other code gets a critical box.
void TFirmWareUG::ShowStatusBox(std::uint8_t code, const std::string& text) {
    if (!boxesShown_) return;
    if (code == 0) {
        QApplication::beep();
        QMessageBox::information(this, windowTitle(), Q(text));
    } else {
        QMessageBox::critical(this, windowTitle(), Q(text));
    }
}

void TFirmWareUG::ShowFirmwareError(const std::string& text) {
    if (boxesShown_) QMessageBox::critical(this, windowTitle(), Q(text));
}

void TFirmWareUG::RunProgress(ProgressOperation& op) {
    // The detection timer does not fire into a running operation.
    Timer1->stop();
    // exec blocks here in a nested event loop until the dialog accepts itself. The forwarding
    // slot's Reschedule then arms Timer1 again.
    TProgressForm dialog(op, clock_, this);
    dialog.exec();
}

void TFirmWareUG::SpdBtnExitClick() { close(); }

void TFirmWareUG::SpdBtnDownLoadClick() {
    wizard_->SpdBtnDownLoadClick();
    Reschedule();
}

void TFirmWareUG::SpdBtnVerifyClick() {
    wizard_->SpdBtnVerifyClick();
    Reschedule();
}

void TFirmWareUG::BitBtnFindClick() {
    wizard_->BitBtnFindClick(ComboBoxCOM->currentText().toStdString());
    Reschedule();
}

void TFirmWareUG::BitBtnFreshClick() {
    wizard_->BitBtnFreshClick();
    Reschedule();
}

void TFirmWareUG::ComboBoxCOMChange(int index) {
    // Passes the text of the chosen entry, not the possibly edited combo text.
    if (index >= 0) wizard_->ComboBoxCOMChange(ComboBoxCOM->itemText(index).toStdString());
}

void TFirmWareUG::About1Click() {
    TAboutForm about(this);
    about.exec();
}

void TFirmWareUG::ClearInfo1Click() { InfoMemo->clear(); }

void TFirmWareUG::Timer1Timer() {
    wizard_->RunDue();
    Reschedule();
}

// With due at 1500 ms and now at 1200, Timer1 fires in 300 ms; a due time already past gives 0, so
// the work runs on the next event-loop pass. Waits over 1000 ms are capped at 1000, which keeps
// the int cast in range and may call RunDue before anything is due.
void TFirmWareUG::Reschedule() {
    const auto due = wizard_->NextDue();
    if (!due) {
        Timer1->stop();
        return;
    }
    const std::uint64_t now = clock_.NowMs();
    const std::uint64_t wait = *due > now ? *due - now : 0;
    Timer1->start(static_cast<int>(std::min<std::uint64_t>(wait, 1000)));
}
