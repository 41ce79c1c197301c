/*
 * Builds the fixed About dialog: an information icon above five centred labels, the first in bold,
 * and an OK button wired to accept. The window flags keep a title bar without its usual buttons.
 */
#include "upgrade/ui/AboutFwUpEFM.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("AboutForm");
    setWindowTitle("About");
    auto* column = new QVBoxLayout(this);
    // Creates a centred label carrying an object name so it can be found by name, adds it to the
    // column and returns it. Bold changes a copy of that label's own font only.
    auto add = [&](const char* name, const QString& text, bool bold) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        l->setAlignment(Qt::AlignCenter);
        if (bold) {
            QFont f = l->font();
            f.setBold(true);
            l->setFont(f);
        }
        column->addWidget(l);
        return l;
    };
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    add("ProductName", "Velcor200EFM Device Firmware Upgrade Wizard.", true);
    add("Version", "Version V7.0", false);
    add("Copyright", "Velcor200EFM gang programmer project", false);
    add("Comments", "Rewrites the programmer unit's firmware through its boot loader.", false);
    add("Contact", "Support: see the documentation delivered with the programmer.", false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setObjectName("OKButton");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    column->addWidget(buttons);
    // Fixes the dialog at the layout's preferred size, but never smaller than 400 by 240.
    setFixedSize(sizeHint().expandedTo(QSize(400, 240)));
}
