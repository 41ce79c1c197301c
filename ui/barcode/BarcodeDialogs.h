// The barcode dialogs: TFormPSNxPrg (dynamic code into the host's image, then
// Auto on C1), TBarSnPrgFrmX (single channel, C1, units stand-alone) and
// TBarCodPrgFrmX4 (four channels fed by a scanning station over TCP). Their
// rules are the core's (engine/station_programming.h, app/dynamic_code.h);
// these forms show the controls and run the timers and the TCP client.
#pragma once
#include <QDialog>
#include <memory>

#include "engine/station_programming.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTcpSocket;
class QTimer;

namespace velcor {
class Host;
}

namespace velcor::ui {

class TEFMProgrammer;

// The memo MemInfDP as a StationListener.
class MemoListener : public StationListener {
public:
    explicit MemoListener(QPlainTextEdit* memo) : memo_(memo) {}
    void memoCleared() override;
    void memoLine(const std::string& line) override;
    void memoAppend(const std::string& text) override;

private:
    QPlainTextEdit* memo_;
};

class TFormPSNxPrg : public QDialog {
public:
    explicit TFormPSNxPrg(Host& host, QWidget* parent = nullptr);
    void CheckBox1Click();
    void BitBtnStrClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Host& host_;
    QLabel* label1_ = nullptr;
    QLineEdit* editPSnAdrS_ = nullptr;
    QCheckBox* checkBox1_ = nullptr;
    QLabel* label2_ = nullptr;
    QLineEdit* editPSnCod_ = nullptr;
    QPushButton* bitBtnStr_ = nullptr;
    QPushButton* bitBtn2_ = nullptr;
};

class TBarSnPrgFrmX : public QDialog {
public:
    explicit TBarSnPrgFrmX(Host& host, QWidget* parent = nullptr);
    void EditDatBCSNChange();
    void StartBarcodeProgramming();
    void ButtonSTRPClick();
    void ButtonEXTClick();
    void Timer1Timer();
    // Escape and the close box: while a chip is in progress they ask the
    // exit question first.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void readSettings();
    Host& host_;
    QLabel* label3_ = nullptr;
    QLineEdit* adrEditBSN_ = nullptr;
    QLabel* label2_ = nullptr;
    QSpinBox* spinEditLEN_ = nullptr;
    QLabel* label1_ = nullptr;
    QLineEdit* editDatBCSN_ = nullptr;
    QPushButton* buttonSTRP_ = nullptr;
    QPlainTextEdit* memInfDP_ = nullptr;
    QPushButton* buttonEXT_ = nullptr;
    QTimer* timer1_ = nullptr;
    std::unique_ptr<MemoListener> memo_;
    std::unique_ptr<BarcodeProgramming> logic_;
};

class TBarCodPrgFrmX4 : public QDialog {
public:
    explicit TBarCodPrgFrmX4(Host& host, QWidget* parent = nullptr);
    ~TBarCodPrgFrmX4() override;
    void BtnCntTCPClick();
    void ButtonExtClick();
    void ClearInformation1Click();
    void Timer1Timer();
    void Timer2Timer();
    // One received chunk, as the client hands it over (tests feed it directly).
    void OnReceived(const QByteArray& chunk);
    StationProgramming& logic() { return *logic_; }
    // Escape and the close box: while a chip is in progress they ask the
    // exit question first, as Exit does.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void readSettings();
    void status(const QString& statusText, const QString& kind);
    Host& host_;
    QLabel* label3_ = nullptr;
    QLineEdit* adrEditBSN_ = nullptr;
    QLabel* label2_ = nullptr;
    QSpinBox* spinEditLEN_ = nullptr;
    QLabel* labelADR_ = nullptr;
    QLineEdit* editTCPIP_ = nullptr;
    QLabel* labelPort_ = nullptr;
    QLineEdit* editPort_ = nullptr;
    QLabel* panelCA_ = nullptr;
    QPlainTextEdit* memInfDP_ = nullptr;
    QPushButton* btnCntTCP_ = nullptr;
    QPushButton* buttonExt_ = nullptr;
    QTimer* timer1_ = nullptr;
    QTimer* timer2_ = nullptr;
    QTcpSocket* client_ = nullptr;
    bool connected_ = false;
    std::unique_ptr<MemoListener> memo_;
    std::unique_ptr<StationProgramming> logic_;
};

// The main window's entry points: OffLinMN8Click, BarCmdN9Click,
// MStrBarPrgClick, MStrBarPrgX4Click, SpdBtnBsrPrgXClick.
void InstallBarcodeHandlers(TEFMProgrammer& window);

}  // namespace velcor::ui
