/*
 * A dialog that writes a serial-number constant. The operator gives an address, picks main flash
 * or data flash and ASCII or hex, and types the data; OK hands all of it to WriteSerialConstant as
 * one request. Captions are set from the engine's language flag on each non-spontaneous show, so a
 * language change takes effect the next time the dialog opens. Choosing an area replaces the
 * address field with that area's address. ShowConfigSnDialog builds the modal dialog on the stack
 * for each use and is called by the main window's ButtonFillClick handler;
 * InstallSerialNumberHandlers also binds ChkBoxSNDPClick to its host command.
 */
#include "ui/serial/ConfigSN.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <string>

#include "engine/serial_number.h"
#include "app/control_settings.h"
#include "app/host.h"
#include "app/host_commands.h"
#include "ui/main/MainEFM_X4.h"

namespace velcor::ui {

namespace {

// A radio group of two items side by side (two columns).
QGroupBox* RadioGroup(QWidget* parent, const QString& name, QButtonGroup*& group, QRadioButton* (&items)[2]) {
    auto* box = new QGroupBox(parent);
    box->setObjectName(name);
    auto* grid = new QGridLayout(box);
    group = new QButtonGroup(box);
    for (int i = 0; i < 2; ++i) {
        items[i] = new QRadioButton(box);
        items[i]->setObjectName(name + QString::number(i));
        // Ids equal the column index, so checkedId() of 1 means the right-hand item; item 0 is
        // checked below, so checkedId() starts at 0 rather than -1.
        group->addButton(items[i], i);
        grid->addWidget(items[i], 0, i);
    }
    items[0]->setChecked(true);
    return box;
}

}  // namespace

TConfigSNForm::TConfigSNForm(Host& host, QWidget* parent) : QDialog(parent), host_(host) {
    setObjectName("ConfigSNForm");
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    label6_ = new QLabel(this);
    label6_->setObjectName("Label6");
    addrEditSN_ = new QLineEdit("0x00000000", this);
    addrEditSN_->setObjectName("AddrEditSN");
    // Ten characters fit the default's form: 0x plus eight hex digits.
    addrEditSN_->setMaxLength(10);

    // Fills the button-group pointer and both item pointers through its reference parameters;
    // their captions are set later, in FormShow.
    radioGrpSN_ = RadioGroup(this, "RadioGrpSN", snItems_, snItem_);
    radioGrpDT_ = RadioGroup(this, "RadioGrpDT", dtItems_, dtItem_);

    label1_ = new QLabel(this);
    label1_->setObjectName("Label1");
    editDataSN_ = new QLineEdit(this);
    editDataSN_->setObjectName("EditDataSN");
    editDataSN_->setMaxLength(static_cast<int>(kConstantMaxChars));

    bitBtnOK_ = new QPushButton("OK", this);
    bitBtnOK_->setObjectName("BitBtnOK");
    bitBtnOK_->setDefault(true);
    bitBtnCancel_ = new QPushButton("Cancel", this);
    bitBtnCancel_->setObjectName("BitBtnCancel");

    auto* address = new QHBoxLayout;
    address->addWidget(label6_);
    address->addWidget(addrEditSN_, 1);
    auto* content = new QHBoxLayout;
    content->addWidget(label1_);
    content->addWidget(editDataSN_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bitBtnOK_);
    buttons->addWidget(bitBtnCancel_);
    auto* column = new QVBoxLayout(this);
    column->addLayout(address);
    column->addWidget(radioGrpSN_);
    column->addWidget(radioGrpDT_);
    column->addLayout(content);
    column->addLayout(buttons);
    setMinimumWidth(460);

    // The edit takes upper case only.
    connect(editDataSN_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited fires only for the operator's edits, not for setText, so rewriting the text
        // here does not loop back into this handler.
        const QString upper = text.toUpper();
        if (upper == text) return;
        const int cursor = editDataSN_->cursorPosition();
        // Upper-casing can lengthen text, hence the cut to maxLength; setText moves the cursor to
        // the end, hence restoring it afterwards.
        editDataSN_->setText(upper.left(editDataSN_->maxLength()));
        editDataSN_->setCursorPosition(cursor);
    });
    connect(snItems_, &QButtonGroup::idClicked, this, [this](int) { RadioGrpSNClick(); });
    connect(bitBtnOK_, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
    connect(bitBtnCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void TConfigSNForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window;
    // only the program's own show refreshes the captions and recentres, so a position the operator
    // chose is kept.
    if (event->spontaneous()) return;
    FormShow();
    // At the centre of the main window.
    if (QWidget* owner = parentWidget()) {
        const QPoint centre = owner->mapToGlobal(owner->rect().center());
        move(centre.x() - width() / 2, centre.y() - height() / 2);
    }
}

void TConfigSNForm::FormShow() {
    // A nonzero languageFlag selects the other caption set; every text in it is UTF-8.
    const ConfigSnTexts& t = ConfigSnCaptions(host_.engine().state.languageFlag != 0);
    setWindowTitle(QString::fromUtf8(t.caption));
    label6_->setText(QString::fromUtf8(t.label6));
    radioGrpSN_->setTitle(QString::fromUtf8(t.radioSnCaption));
    radioGrpDT_->setTitle(QString::fromUtf8(t.radioDtCaption));
    for (int i = 0; i < 2; ++i) {
        snItem_[i]->setText(QString::fromUtf8(t.radioSnItems[i]));
        dtItem_[i]->setText(QString::fromUtf8(t.radioDtItems[i]));
    }
    label1_->setText(QString::fromUtf8(t.label1));
}

void TConfigSNForm::RadioGrpSNClick() {
    // Id 1 is data flash and anything else, including the initial id 0, is main flash; clicking
    // the second item fills in ConstantAreaAddress(DataFlash).
    const auto area = snItems_->checkedId() == 1 ? ConstantArea::DataFlash : ConstantArea::MainFlash;
    addrEditSN_->setText(QString::fromUtf8(ConstantAreaAddress(area)));
}

void TConfigSNForm::BitBtnOKClick() {
    ConstantRequest request;
    // The address stays as text; WriteSerialConstant parses it and reports InvalidAddress when it
    // cannot be used.
    request.addressText = addrEditSN_->text().toStdString();
    request.area = snItems_->checkedId() == 1 ? ConstantArea::DataFlash : ConstantArea::MainFlash;
    request.kind = dtItems_->checkedId() == 1 ? ConstantKind::Hex : ConstantKind::Ascii;
    request.data = editDataSN_->text().toStdString();
    std::string message;
    // Only Written closes the dialog; the other results show the message and focus the field at
    // fault, leaving the dialog open for another try.
    switch (WriteSerialConstant(host_, request, message)) {
        case ConstantResult::Written:
            accept();
            return;
        case ConstantResult::EmptyData:
            host_.op().information(message);
            editDataSN_->setFocus();
            return;
        case ConstantResult::InvalidAddress:
            host_.op().error(message);
            addrEditSN_->setFocus();
            return;
    }
}

// Returns exec()'s result, which is QDialog::Accepted only after a write has succeeded.
int ShowConfigSnDialog(Host& host, QWidget* parent) {
    TConfigSNForm form(host, parent);
    return form.exec();
}

void InstallSerialNumberHandlers(TEFMProgrammer& window) {
    Host& host = window.host();
    window.setHandler("ButtonFillClick", [&host, &window] { ShowConfigSnDialog(host, &window); });
    window.setHandler("ChkBoxSNDPClick", [&host] { ChkBoxSNDPClick(host); });
}

}  // namespace velcor::ui
