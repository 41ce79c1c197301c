// The S/N constant dialog TConfigSNForm: writes a fixed byte string (ASCII
// text or hexadecimal bytes) into the main-flash or the user-data image at a
// chosen address. The rules live in serial/serial_number.h; this form only
// shows the controls and hands their state over.
#pragma once
#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace velcor {
class Host;
}

namespace velcor::ui {

class TEFMProgrammer;

class TConfigSNForm : public QDialog {
public:
    explicit TConfigSNForm(Host& host, QWidget* parent = nullptr);

    // Control handlers, callable directly (tests).
    void FormShow();
    void RadioGrpSNClick();
    // Writes the constant and closes with the OK result; an empty text or a
    // bad address keeps the dialog open after telling the operator.
    void BitBtnOKClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    Host& host_;
    QLabel* label6_ = nullptr;
    QLineEdit* addrEditSN_ = nullptr;
    QGroupBox* radioGrpSN_ = nullptr;
    QButtonGroup* snItems_ = nullptr;
    QRadioButton* snItem_[2] = {};
    QGroupBox* radioGrpDT_ = nullptr;
    QButtonGroup* dtItems_ = nullptr;
    QRadioButton* dtItem_[2] = {};
    QLabel* label1_ = nullptr;
    QLineEdit* editDataSN_ = nullptr;
    QPushButton* bitBtnOK_ = nullptr;
    QPushButton* bitBtnCancel_ = nullptr;
};

// Opens the dialog modally over the main window ("Data Fill", ButtonFill).
int ShowConfigSnDialog(Host& host, QWidget* parent);

// Sets the main window's handlers of the serial-number controls:
// ButtonFillClick (the dialog) and ChkBoxSNDPClick (decimal display).
void InstallSerialNumberHandlers(TEFMProgrammer& window);

}  // namespace velcor::ui
