/*
 * Asks for the offset of a binary file in a small modal dialog and makes that dialog the host's
 * offset callback. ask fills the label and the edit and returns the edit's text only when OK
 * closed the dialog. InstallOffsetDialog creates one dialog owned by parent and gives the host a
 * lambda that holds a QPointer, so once the dialog is destroyed the callback answers nullopt.
 */
#include "ui/images/ofs_addr_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>
#include <string>

#include "app/host.h"

namespace velcor {

TFormOfsAddr::TFormOfsAddr(QWidget* parent) : QDialog(parent) {
    setObjectName("FormOfsAddr");
    setWindowTitle("Set BIN Offset Address");
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    EditOfsAddr = new QLineEdit(this);
    EditOfsAddr->setObjectName("EditOfsAddr");
    BitBtn1 = new QPushButton("OK", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addWidget(Label1);
    row->addWidget(EditOfsAddr);
    auto* box = new QVBoxLayout(this);
    box->addLayout(row);
    box->addWidget(BitBtn1, 0, Qt::AlignHCenter);
    // Only OK accepts; the title bar's close button or Esc rejects, and ask then returns nullopt.
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

std::optional<std::string> TFormOfsAddr::ask(const std::string& label, const std::string& text) {
    Label1->setText(QString::fromStdString(label));
    EditOfsAddr->setText(QString::fromStdString(text));
    // The text is selected so that typing replaces the suggested value instead of appending to it.
    EditOfsAddr->selectAll();
    EditOfsAddr->setFocus();
    if (exec() != QDialog::Accepted) return std::nullopt;
    return EditOfsAddr->text().toStdString();
}

void InstallOffsetDialog(Host& host, QWidget* parent) {
    // The parent owns the dialog and Qt deletes it with the parent; the QPointer below notices
    // that deletion.
    auto* dialog = new TFormOfsAddr(parent);
    const QPointer<TFormOfsAddr> form(dialog);
    host.setOffsetDialog([form](const std::string& label, const std::string& text) -> std::optional<std::string> {
        if (!form) return std::nullopt;
        return form->ask(label, text);
    });
}

}  // namespace velcor
