/*
 * Builds the three barcode programming dialogs in Qt and registers the main window handlers that
 * open them. TFormPSNxPrg passes an address and a typed code to WriteDynamicCode. TBarSnPrgFrmX
 * hands one scanned code to a BarcodeProgramming object, then polls it on a 50 ms timer until it
 * is no longer busy. TBarCodPrgFrmX4 feeds chunks read from a TCP connection to a
 * StationProgramming object, which it drives with 50 ms and 20 ms timers. Both send progress text
 * to a read-only memo through a MemoListener, and both copy the spin box length into the logic's
 * settings before handing it data.
 */
#include "ui/barcode/BarcodeDialogs.h"
#include "ui/main/window_modules.h"

#include <QAction>
#include <QCheckBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTcpSocket>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include "app/dynamic_code.h"
#include "app/host.h"
#include "app/host_commands.h"
#include "engine/operation.h"
#include "engine/serial_number.h"
#include "link/packets.h"
#include "ui/main/MainEFM_X4.h"

namespace velcor::ui {

namespace {

// Decodes the bytes as UTF-8 using the explicit size, so a string holding NUL bytes is not cut
// short; every memo line passes through here.
QString Latin1(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A pause that keeps the window's events running.
void Pause(int ms) {
    QEventLoop loop;
    // exec blocks here until this timeout quits the loop, and other slots, button clicks included,
    // can run in the meantime.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A channel with no port object counts as closed, so callers can skip channels that have nothing
// attached.
bool PortOpen(Host& h, int ch) {
    const ChannelLink& c = h.engine().link.channel(ch);
    return c.port != nullptr && c.port->isOpen();
}

// Returns the same pointer it was given, so creating, naming and storing a widget fit in one
// expression.
template <typename T>
T* Named(T* w, const char* name) {
    w->setObjectName(name);
    return w;
}

// An integer as the operator types it; the framework's invalid-integer error otherwise.
std::optional<std::uint32_t> OperatorInteger(Host& host, const QString& text) {
    // Surrounding blanks are trimmed before parsing as 32-bit; on failure the error quotes the
    // untrimmed text and callers simply return on nullopt.
    const auto v = ParseOperatorInteger(text.trimmed().toStdString(), IntegerWidth::Bits32);
    if (!v) {
        host.op().error(InvalidIntegerMessage(text.toStdString()));
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*v);
}

// Any nonzero flag selects the English texts; zero keeps the Chinese ones.
bool English(const Host& h) { return h.engine().state.languageFlag != 0; }

}  // namespace

// ------------------------------------------------------------------- memo

void MemoListener::memoCleared() { memo_->clear(); }
// Each call adds a new paragraph, whereas memoAppend continues the last one.
void MemoListener::memoLine(const std::string& line) { memo_->appendPlainText(Latin1(line)); }
void MemoListener::memoAppend(const std::string& text) {
    // textCursor returns a copy, so moving it to the end leaves the operator's caret and selection
    // where they were.
    QTextCursor c = memo_->textCursor();
    c.movePosition(QTextCursor::End);
    c.insertText(Latin1(text));
}

// ------------------------------------------------------- TFormPSNxPrg

TFormPSNxPrg::TFormPSNxPrg(Host& host, QWidget* parent) : QDialog(parent), host_(host) {
    setObjectName("FormPSNxPrg");
    const bool en = English(host);
    setWindowTitle(en ? "BarCode Programming." : "动态码烧写");
    auto* g = new QGridLayout(this);
    label1_ = Named(new QLabel(en ? "BarCode Address: " : "动态码起始地址： "), "Label1");
    editPSnAdrS_ = Named(new QLineEdit("0x000000"), "EditPSnAdrS");
    // Its text is still passed to every write; ticking CheckBox1 only lets the operator change it.
    editPSnAdrS_->setEnabled(false);
    checkBox1_ = Named(new QCheckBox(en ? "Change Address." : "更改地址"), "CheckBox1");
    label2_ = Named(new QLabel(en ? "BarCode Input: " : "动态码输入："), "Label2");
    editPSnCod_ = Named(new QLineEdit, "EditPSnCod");
    bitBtnStr_ = Named(new QPushButton(en ? "Start Burnning" : "启动烧写"), "BitBtnStr");
    bitBtn2_ = Named(new QPushButton(en ? "Close" : "关闭"), "BitBtn2");
    g->addWidget(label1_, 0, 0);
    g->addWidget(editPSnAdrS_, 0, 1);
    g->addWidget(checkBox1_, 0, 2);
    g->addWidget(label2_, 1, 0);
    g->addWidget(editPSnCod_, 1, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bitBtnStr_);
    buttons->addWidget(bitBtn2_);
    g->addLayout(buttons, 2, 0, 1, 3);
    connect(checkBox1_, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
    connect(bitBtnStr_, &QPushButton::clicked, this, [this] { BitBtnStrClick(); });
    connect(bitBtn2_, &QPushButton::clicked, this, &QDialog::reject);
    // The filter sees keys on the code edit before the edit does, which lets Space and Return
    // start a write.
    editPSnCod_->installEventFilter(this);
    // A scanner types into whatever has the focus: the code edit comes first.
    setTabOrder(editPSnCod_, bitBtnStr_);
    editPSnCod_->setFocus();
}

void TFormPSNxPrg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Focus is set again on every show, so a reopened dialog is ready for the scanner at once.
    editPSnCod_->setFocus(Qt::OtherFocusReason);
}

// Follows the checked state, so unticking locks the address again but keeps whatever text was
// typed.
void TFormPSNxPrg::CheckBox1Click() { editPSnAdrS_->setEnabled(checkBox1_->isChecked()); }

void TFormPSNxPrg::BitBtnStrClick() {
    // toLatin1 turns any character outside Latin-1 into '?'. Only a Started result clears the
    // edit; any other result leaves the code there to correct or retry.
    const DynamicCodeWrite r =
        WriteDynamicCode(host_, editPSnAdrS_->text().toStdString(), editPSnCod_->text().toLatin1().toStdString());
    if (r == DynamicCodeWrite::Started) editPSnCod_->clear();
}

bool TFormPSNxPrg::eventFilter(QObject* watched, QEvent* event) {
    // A blank or a carriage return starts the write; the key still reaches the
    // edit (a blank is entered into the emptied code).
    if (watched == editPSnCod_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // If the write did not start, the edit was not cleared and the blank is appended to the
        // code still in it.
        if (key == Qt::Key_Space) BitBtnStrClick();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            BitBtnStrClick();
            return true;  // the edit has no use for it, and the dialog must not see it twice
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Keys that reach the dialog itself, because the focused child did not use them, also start the
// write.
void TFormPSNxPrg::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
        BitBtnStrClick();
        return;  // Enter does not close the dialog
    }
    QDialog::keyPressEvent(event);
}

// ------------------------------------------------------ TBarSnPrgFrmX

TBarSnPrgFrmX::TBarSnPrgFrmX(Host& host, QWidget* parent) : QDialog(parent), host_(host) {
    setObjectName("BarSnPrgFrmX");
    setWindowTitle("Bar Code programing-X1");
    auto* g = new QGridLayout(this);
    label3_ = Named(new QLabel("数据存储首地址：   "), "Label3");
    adrEditBSN_ = Named(new QLineEdit("0x0FE0008C"), "AdrEditBSN");
    // Ten characters fit "0x" followed by eight hex digits.
    adrEditBSN_->setMaxLength(10);
    label2_ = Named(new QLabel("条码长度：   "), "Label2");
    spinEditLEN_ = Named(new QSpinBox, "SpinEditLEN");
    spinEditLEN_->setRange(1, 64);
    spinEditLEN_->setValue(16);
    label1_ = Named(new QLabel("输入条码数据：      "), "Label1");
    editDatBCSN_ = Named(new QLineEdit, "EditDatBCSN");
    // Far above the spin box maximum of 64, so an over-long scan still reaches the logic, which
    // reports it as TooLong.
    editDatBCSN_->setMaxLength(255);
    buttonSTRP_ = Named(new QPushButton("启动烧写"), "ButtonSTRP");
    memInfDP_ = Named(new QPlainTextEdit, "MemInfDP");
    memInfDP_->setReadOnly(true);
    buttonEXT_ = Named(new QPushButton("退出"), "ButtonEXT");
    timer1_ = Named(new QTimer(this), "Timer1");
    // Started only once a code has been accepted, and stopped by Timer1Timer when the logic is
    // idle again.
    timer1_->setInterval(50);
    g->addWidget(label3_, 0, 0);
    g->addWidget(adrEditBSN_, 0, 1);
    g->addWidget(label2_, 0, 2);
    g->addWidget(spinEditLEN_, 0, 3);
    g->addWidget(label1_, 1, 0);
    g->addWidget(editDatBCSN_, 1, 1, 1, 2);
    g->addWidget(buttonSTRP_, 1, 3);
    g->addWidget(memInfDP_, 2, 0, 1, 4);
    g->addWidget(buttonEXT_, 3, 3);
    setFixedSize(560, 320);
    memo_ = std::make_unique<MemoListener>(memInfDP_);
    // memo_ is declared before logic_, so it is destroyed after it and outlives the reference the
    // logic is handed here.
    logic_ = MakeBarcodeProgramming(host, *memo_);
    // textEdited fires only for the operator's edits, not for setText, so the upper-casing below
    // does not call this lambda again.
    connect(editDatBCSN_, &QLineEdit::textEdited, this, [this](const QString& t) {
        // Upper case only.
        if (t != t.toUpper()) {
            const int pos = editDatBCSN_->cursorPosition();
            editDatBCSN_->setText(t.toUpper());
            // setText moves the cursor to the end; putting it back keeps the operator's place
            // during a manual edit.
            editDatBCSN_->setCursorPosition(pos);
        }
        // Runs on every keystroke, so a scanner's code starts by itself when its last character
        // arrives, e.g. the 16th with the length set to 16.
        EditDatBCSNChange();
    });
    connect(buttonSTRP_, &QPushButton::clicked, this, [this] { ButtonSTRPClick(); });
    connect(buttonEXT_, &QPushButton::clicked, this, [this] { ButtonEXTClick(); });
    connect(timer1_, &QTimer::timeout, this, [this] { Timer1Timer(); });
    editDatBCSN_->installEventFilter(this);
    editDatBCSN_->setFocus();
}

void TBarSnPrgFrmX::reject() {
    // When busy, only a Yes to the exit question closes the dialog, and it then closes through
    // accept, not reject.
    if (logic_->busy()) {
        ButtonEXTClick();
        return;
    }
    QDialog::reject();
}

void TBarSnPrgFrmX::showEvent(QShowEvent* event) {
    // The logic's Show runs before the base showEvent. English labels replace the Chinese ones set
    // in the constructor on each show, so no else branch is needed.
    logic_->Show();
    if (English(host_)) {
        label3_->setText("BarCode Saved Address :   ");
        label2_->setText("BarCode Length:   ");
        label1_->setText("Please Input BarCode Data: ");
        buttonSTRP_->setText("Start Burning");
        buttonEXT_->setText("Exit");
    }
    QDialog::showEvent(event);
    editDatBCSN_->setFocus(Qt::OtherFocusReason);
}

void TBarSnPrgFrmX::readSettings() {
    // Called before each start, so a length changed between codes takes effect on the next one.
    logic_->settings.codeLength = static_cast<std::size_t>(spinEditLEN_->value());
}

void TBarSnPrgFrmX::EditDatBCSNChange() {
    // Only an exact match starts. A longer pasted text never starts from here or from the button,
    // since ButtonSTRPClick goes through this same check.
    if (editDatBCSN_->text().size() == spinEditLEN_->value()) StartBarcodeProgramming();
}

void TBarSnPrgFrmX::ButtonSTRPClick() { EditDatBCSNChange(); }

void TBarSnPrgFrmX::StartBarcodeProgramming() {
    readSettings();
    // The code's bytes as the scanner typed them (UTF-8 beyond ASCII).
    const std::string code = editDatBCSN_->text().toUtf8().toStdString();
    // Checked before the address is parsed; selectAll lets the next scan replace the rejected
    // text.
    if (code.size() < kBarcodeMinLength) {
        host_.op().information(logic_->InvalidDataMessage());
        editDatBCSN_->selectAll();
        return;
    }
    const auto address = OperatorInteger(host_, adrEditBSN_->text());
    // OperatorInteger has already shown the error; the code stays in the edit.
    if (!address) return;
    logic_->settings.address = *address;
    switch (logic_->StartBarcodeProgramming(code)) {
        case BarcodeProgramming::Start::Started: break;
        case BarcodeProgramming::Start::TooShort:
            host_.op().information(logic_->InvalidDataMessage());
            editDatBCSN_->selectAll();
            return;
        case BarcodeProgramming::Start::TooLong:
            // Never more than the set length goes to the unit.
            host_.op().information(logic_->TooLongMessage(logic_->settings.codeLength));
            editDatBCSN_->selectAll();
            return;
        case BarcodeProgramming::Start::NotRecording:
            host_.op().information("The production records cannot be written: no chip is started until they can.");
            return;
        // Another code is still running; the new code is kept in the edit and nothing is shown.
        case BarcodeProgramming::Start::Busy: return;
    }
    // The edit and button stay disabled until Timer1Timer finds the logic idle, so no second code
    // can start meanwhile.
    setCursor(Qt::WaitCursor);
    timer1_->start();
    editDatBCSN_->setEnabled(false);
    buttonSTRP_->setEnabled(false);
    editDatBCSN_->clear();
}

void TBarSnPrgFrmX::Timer1Timer() {
    // Each tick advances the logic. The controls are restored only on the first tick after it
    // stops being busy.
    logic_->Timer1();
    if (logic_->busy()) return;
    unsetCursor();
    timer1_->stop();
    buttonSTRP_->setEnabled(true);
    editDatBCSN_->setEnabled(true);
    editDatBCSN_->setFocus();
}

void TBarSnPrgFrmX::ButtonEXTClick() {
    const char* q = English(host_) ? "Confirm to exit BarCode Programming?" : "确定退出扫码烧写？";
    // No leaves the dialog open and any running chip continues.
    if (host_.op().question(q, Buttons::YesNo) == Answer::Yes) accept();
}

bool TBarSnPrgFrmX::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editDatBCSN_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Return skips the exact-length check in EditDatBCSNChange, so a scanner that ends
            // with a carriage return can submit a shorter code; the logic then reports TooShort.
            StartBarcodeProgramming();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ----------------------------------------------------- TBarCodPrgFrmX4

TBarCodPrgFrmX4::TBarCodPrgFrmX4(Host& host, QWidget* parent) : QDialog(parent), host_(host) {
    setObjectName("BarCodPrgFrmX4");
    setWindowTitle("Bar Code Control Programming-X4");
    auto* g = new QGridLayout(this);
    label3_ = Named(new QLabel("数据存储首地址：   "), "Label3");
    adrEditBSN_ = Named(new QLineEdit("0x0FE0008C"), "AdrEditBSN");
    adrEditBSN_->setMaxLength(10);
    label2_ = Named(new QLabel("条码长度：   "), "Label2");
    spinEditLEN_ = Named(new QSpinBox, "SpinEditLEN");
    spinEditLEN_->setRange(1, 64);
    spinEditLEN_->setValue(16);
    labelADR_ = Named(new QLabel("IP Address:   "), "LabelADR");
    editTCPIP_ = Named(new QLineEdit("192.168.2.178"), "EditTCPIP");
    labelPort_ = Named(new QLabel("Port:  "), "LabelPort");
    editPort_ = Named(new QLineEdit("6000"), "EditPort");
    panelCA_ = Named(new QLabel, "PanelCA");
    panelCA_->setFrameShape(QFrame::Panel);
    panelCA_->setFrameShadow(QFrame::Sunken);
    panelCA_->setAlignment(Qt::AlignCenter);
    panelCA_->setMinimumHeight(24);
    memInfDP_ = Named(new QPlainTextEdit, "MemInfDP");
    memInfDP_->setReadOnly(true);
    memInfDP_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memInfDP_->setContextMenuPolicy(Qt::CustomContextMenu);
    btnCntTCP_ = Named(new QPushButton("连接到扫描设备"), "BtnCntTCP");
    buttonExt_ = Named(new QPushButton("退出"), "ButtonExt");
    g->addWidget(label3_, 0, 0);
    g->addWidget(adrEditBSN_, 0, 1);
    g->addWidget(label2_, 0, 2);
    g->addWidget(spinEditLEN_, 0, 3);
    g->addWidget(labelADR_, 1, 0);
    g->addWidget(editTCPIP_, 1, 1);
    g->addWidget(labelPort_, 1, 2);
    g->addWidget(editPort_, 1, 3);
    g->addWidget(panelCA_, 2, 0, 1, 4);
    g->addWidget(memInfDP_, 3, 0, 1, 4);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnCntTCP_);
    buttons->addStretch();
    buttons->addWidget(buttonExt_);
    g->addLayout(buttons, 4, 0, 1, 4);
    setFixedSize(620, 440);

    auto* popup = new QMenu(this);
    QAction* clear = popup->addAction("Clear Information");
    clear->setObjectName("ClearInformation1");
    connect(clear, &QAction::triggered, this, [this] { ClearInformation1Click(); });
    connect(memInfDP_, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& p) { popup->popup(memInfDP_->mapToGlobal(p)); });

    memo_ = std::make_unique<MemoListener>(memInfDP_);
    logic_ = MakeStationProgramming(host, *memo_);

    client_ = new QTcpSocket(this);
    client_->setObjectName("IdTCPClient1");
    // Together with the read loop below, this keeps each chunk at most kStationChunkMax bytes.
    client_->setReadBufferSize(static_cast<qint64>(kStationChunkMax));
    // Each state writes two memo lines through status; states not listed, such as bound or
    // listening, write nothing.
    connect(client_, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState s) {
        const QString where = editTCPIP_->text().trimmed();
        switch (s) {
            case QAbstractSocket::HostLookupState: status("Resolving hostname " + where + ".", "Statu = hsResolving"); break;
            case QAbstractSocket::ConnectingState: status("Connecting to " + where + ".", "Statu = hsConnecting"); break;
            case QAbstractSocket::ConnectedState: status("Connected.", "Statu  = hsConnected"); break;
            case QAbstractSocket::ClosingState: status("Disconnecting.", "Statu = hsDisconnecting"); break;
            case QAbstractSocket::UnconnectedState: status("Disconnected.", "Statu = hsDisconnected"); break;
            default: break;
        }
    });
    connect(client_, &QTcpSocket::connected, this, [this] {
        memo_->memoLine("> Idt: connected!");
        panelCA_->setText("主机已连接!");
        connected_ = true;
        btnCntTCP_->setText("断开连接");
    });
    connect(client_, &QTcpSocket::disconnected, this, [this] {
        panelCA_->setText("主机已断开!");
        // abort drops any bytes still buffered and puts the socket back into the unconnected
        // state, so the next connect starts fresh.
        client_->abort();
        connected_ = false;
        btnCntTCP_->setText("连接设备");
    });
    connect(client_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // Failures before a connection, such as a refused connection or a failed lookup, pop up as
        // errors; once connected, only the disconnected handler reports.
        if (connected_) return;  // a drop is shown by the disconnected event
        host_.op().error(client_->errorString().toStdString());
    });
    connect(client_, &QTcpSocket::readyRead, this, [this] {
        // Each read of at most the client's buffer is one chunk.
        while (client_->bytesAvailable() > 0) {
            const QByteArray chunk = client_->read(static_cast<qint64>(kStationChunkMax));
            if (chunk.isEmpty()) break;
            OnReceived(chunk);
        }
    });

    timer1_ = Named(new QTimer(this), "Timer1");
    timer2_ = Named(new QTimer(this), "Timer2");
    connect(timer1_, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(timer2_, &QTimer::timeout, this, [this] { Timer2Timer(); });
    // Both timers run for the dialog's whole life, whether or not the station is connected.
    timer1_->start(50);
    timer2_->start(20);
    connect(btnCntTCP_, &QPushButton::clicked, this, [this] { BtnCntTCPClick(); });
    connect(buttonExt_, &QPushButton::clicked, this, [this] { ButtonExtClick(); });
}

TBarCodPrgFrmX4::~TBarCodPrgFrmX4() {
    // Runs before the child widgets are deleted, so anything the socket's handlers touch during
    // abort still exists.
    if (client_ != nullptr) client_->abort();
}

void TBarCodPrgFrmX4::showEvent(QShowEvent* event) {
    // Unlike the X1 dialog, the Chinese IP and port labels are set here, in the else branch,
    // replacing the constructor's English text.
    logic_->Show();
    if (English(host_)) {
        label3_->setText("BarCode Saved Address:   ");
        label2_->setText("BarCode Length:   ");
        labelADR_->setText("IP Address: ");
        labelPort_->setText("Port:  ");
        buttonExt_->setText("Exit");
    } else {
        labelADR_->setText("IP地址： ");
        labelPort_->setText("端口： ");
    }
    QDialog::showEvent(event);
}

void TBarCodPrgFrmX4::status(const QString& statusText, const QString& kind) {
    memo_->memoLine(("> Statu :" + statusText).toStdString());
    memo_->memoLine(("> " + kind).toStdString());
}

void TBarCodPrgFrmX4::readSettings() {
    logic_->settings.codeLength = static_cast<std::size_t>(spinEditLEN_->value());
}

void TBarCodPrgFrmX4::BtnCntTCPClick() {
    // Any state other than unconnected, including lookup or connecting, makes the button cancel
    // instead of connect.
    if (connected_ || client_->state() != QAbstractSocket::UnconnectedState) {
        client_->disconnectFromHost();
        return;
    }
    const auto port = OperatorInteger(host_, editPort_->text());
    // A non-number shows the invalid-integer error; a number above 65535 is ignored without a
    // message.
    if (!port || *port > 65535) return;
    // Read-only and IPv4 only: the dialog never writes to the station.
    client_->connectToHost(editTCPIP_->text().trimmed(), static_cast<quint16>(*port), QIODevice::ReadOnly,
                           QAbstractSocket::IPv4Protocol);
}

void TBarCodPrgFrmX4::OnReceived(const QByteArray& chunk) {
    // Settings are refreshed on every chunk, so the length used is the spin box's value when the
    // chunk arrives.
    readSettings();
    logic_->OnChunk(reinterpret_cast<const std::uint8_t*>(chunk.constData()), static_cast<std::size_t>(chunk.size()));
}

void TBarCodPrgFrmX4::ClearInformation1Click() { memInfDP_->clear(); }

void TBarCodPrgFrmX4::Timer1Timer() { logic_->Timer1(); }

void TBarCodPrgFrmX4::Timer2Timer() {
    readSettings();
    // An address that does not parse keeps the last good value without any message, unlike the X1
    // dialog, which reports it.
    if (const auto a = ParseOperatorInteger(adrEditBSN_->text().trimmed().toStdString(), IntegerWidth::Bits32))
        logic_->settings.address = static_cast<std::uint32_t>(*a);
    logic_->Timer2();
}

void TBarCodPrgFrmX4::reject() {
    bool inProgress = false;
    for (int ch = 0; ch < kChannelCount; ++ch)
        if (host_.engine().link.channel(ch).barcodeState == 2) inProgress = true;
    if (inProgress) {
        ButtonExtClick();
        return;
    }
    QDialog::reject();
}

void TBarCodPrgFrmX4::ButtonExtClick() {
    // The disconnect happens before the question, so answering No keeps the dialog open with the
    // station disconnected.
    if (connected_) client_->disconnectFromHost();
    const char* q = English(host_) ? "Confirm to exit BarCode Programming?" : "确定退出扫码烧写？";
    if (host_.op().question(q, Buttons::YesNo) == Answer::Yes) accept();
}

// ------------------------------------------------------- entry points

void InstallBarcodeHandlers(TEFMProgrammer& window) {
    Host& host = window.host();
    // Pauses 50 ms after every channel, open or not, so a full pass takes kChannelCount times 50
    // ms while window events keep running.
    auto runAll = [&host] {
        for (int ch = 0; ch < kChannelCount; ++ch) {
            if (PortOpen(host, ch)) SendRun(host, ch);
            Pause(50);
        }
    };
    // Barcode chips go on record like any other: none starts without a store.
    auto single = [&host, &window] {
        // Production must be allowed before channel 0 is told to run; only channel 0 is sent a run
        // here.
        if (!ProductionAllowed(host, window)) return;
        host.LogLine("启动脱机烧写监控模式！");
        if (PortOpen(host, 0)) SendRun(host, 0);
        host.LogLine("进如条码扫描控制烧写模式！");
        // The dialog lives on the stack: exec returns when it closes, and it is destroyed at the
        // end of this lambda.
        TBarSnPrgFrmX dialog(host, &window);
        dialog.exec();
    };
    // runAll is captured by copy, so this lambda stays valid after InstallBarcodeHandlers returns.
    auto four = [&host, &window, runAll] {
        if (!ProductionAllowed(host, window)) return;
        host.LogLine("启动脱机烧写监控模式！");
        runAll();
        host.LogLine("进如条码扫描控制烧写模式！");
        TBarCodPrgFrmX4 dialog(host, &window);
        dialog.exec();
    };
    // The units program stand-alone once told to run: not without a store,
    // like every other way chips are programmed.
    window.setHandler("OffLinMN8Click", [&host, &window, runAll] {
        if (!ProductionAllowed(host, window)) return;
        host.LogLine("启动脱机烧写监控模式！");
        // Monitoring starts before the run commands, so every chip the units report after that
        // goes on record.
        StartOfflineMonitoring(host);  // the chips the units report from now on go on record
        runAll();
    });
    // This handler does not check ProductionAllowed before opening the dialog.
    window.setHandler("BarCmdN9Click", [&host, &window] {
        TFormPSNxPrg dialog(host, &window);
        dialog.exec();
    });
    window.setHandler("MStrBarPrgClick", single);
    window.setHandler("MStrBarPrgX4Click", four);
    window.setHandler("SpdBtnBsrPrgXClick", [&host, single, four] {
        // Zero units gives a message, one opens the single-channel dialog, and any other count
        // opens the four-channel one; each dialog path does its own ProductionAllowed check.
        if (host.engine().state.unitCount == 0) host.op().information("Please connect to programmer first!");
        else if (host.engine().state.unitCount == 1) single();
        else four();
    });
}

}  // namespace velcor::ui
