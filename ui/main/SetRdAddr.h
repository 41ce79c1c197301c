// The read-address dialog `TSetAddressForm`: created, shown modally and
// destroyed by the read-specified-address command.
#pragma once
#include <QDialog>

class QLineEdit;
class QSpinBox;

namespace velcor {
class Host;
}

namespace velcor::ui {

class TSetAddressForm : public QDialog {
    Q_OBJECT
public:
    TSetAddressForm(Host& host, QWidget* parent);
    QLineEdit* editAddr() const { return editAddr_; }
    QSpinBox* spinEditRd() const { return spinEditRd_; }

private:
    void bitBtnOkClick();
    Host& host_;
    QLineEdit* editAddr_;
    QSpinBox* spinEditRd_;
};

// Shows the dialog modally; whichever way it closes, the read goes on with the
// address and length then in force.
void ShowReadAddressDialog(Host& host, QWidget* parent);

}  // namespace velcor::ui
