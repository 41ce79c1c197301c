/*
 * Shows a modal dialog for entering a read address and a read length, prefilled from the host's
 * current values, and hands the entries back to the host when OK is pressed. The constructor lays
 * out two labelled inputs in a grid and wires OK to bitBtnOkClick. ShowReadAddressDialog builds
 * the form on the stack, centres it over the parent when there is one, and runs it.
 */
#include "ui/main/SetRdAddr.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "app/host.h"
#include "app/read_address.h"

namespace velcor::ui {

TSetAddressForm::TSetAddressForm(Host& host, QWidget* parent) : QDialog(parent), host_(host) {
    setObjectName("TSetAddressForm");
    const ReadAddressTexts t = ReadAddressDialogTexts(host);
    setWindowTitle(QString::fromStdString(t.caption));
    auto* grid = new QGridLayout(this);
    auto* label1 = new QLabel(QString::fromStdString(t.label1), this);
    label1->setObjectName("Label1");
    editAddr_ = new QLineEdit(QString::fromStdString(t.address), this);
    editAddr_->setObjectName("EditAddr");
    auto* label2 = new QLabel(QString::fromStdString(t.label2), this);
    label2->setObjectName("Label2");
    spinEditRd_ = new QSpinBox(this);
    spinEditRd_->setObjectName("SpinEditRD");
    // The range is set before the value because QSpinBox clamps setValue to the current range; the
    // other order would clamp the stored length to the default 0..99.
    spinEditRd_->setRange(kReadLengthMin, kReadLengthMax);
    spinEditRd_->setSingleStep(kReadLengthStep);
    spinEditRd_->setValue(t.length);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("BitBtnOK");
    // Being the default button, OK is also triggered by Enter.
    ok->setDefault(true);
    grid->addWidget(label1, 0, 0);
    grid->addWidget(editAddr_, 0, 1);
    grid->addWidget(label2, 1, 0);
    grid->addWidget(spinEditRd_, 1, 1);
    grid->addWidget(ok, 2, 1, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, this, &TSetAddressForm::bitBtnOkClick);
}

void TSetAddressForm::bitBtnOkClick() {
    // The address goes over as raw text; any parsing of it is left to ReadAddressDialogOk.
    ReadAddressDialogOk(host_, editAddr_->text().toStdString(), spinEditRd_->value());
    accept();
}

void ShowReadAddressDialog(Host& host, QWidget* parent) {
    TSetAddressForm form(host, parent);
    if (parent != nullptr) {
        // The dialog is sized first so that rect() gives its laid-out size for the centring below.
        form.adjustSize();
        // For example, with the parent centred at (500,400) and a 200x100 dialog, rect().center()
        // is (99,49) and the dialog moves to (401,351).
        form.move(parent->geometry().center() - form.rect().center());
    }
    // Blocks until the dialog closes; the form is destroyed on return.
    form.exec();
}

}  // namespace velcor::ui
