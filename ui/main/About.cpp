/*
 * Builds a fixed-size modal About box from absolutely positioned labels inside a sunken panel,
 * with the logo and banner pixmaps and an OK button centred below. The Text helper places each
 * label at explicit coordinates with a pixel font size. The title font is shrunk until the title
 * fits, and showEvent centres the box on the screen's available area each time it is shown.
 */
#include "ui/main/About.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "ui/main/glyphs.h"

namespace velcor::ui {

namespace {

// No layouts are used, so x and y are relative to the parent panel and the label is never resized
// later.
QLabel* Text(QWidget* parent, const QString& name, const QString& text, int x, int y, int w, int h, int px,
             bool bold = false) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(x, y, w, h);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setBold(bold);
    l->setFont(f);
    return l;
}

}  // namespace

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
    setObjectName("AboutForm");
    setWindowTitle("About");
    setModal(true);
    setFixedSize(kWidth, kHeight);
    // Dialog border: no minimise or maximise, no resizing.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* panel = new QFrame(this);
    panel->setObjectName("Panel1");
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // A width of kWidth - 16 = 367 px leaves an 8 px margin on each side.
    panel->setGeometry(8, 8, kWidth - 16, 196);

    auto* logo = new QLabel(panel);
    logo->setObjectName("ProgramIcon");
    logo->setPixmap(LogoPixmap(64));
    logo->setGeometry(12, 12, 64, 64);

    // The title takes the width beside the logo and shows whole: its font
    // gives way a pixel at a time where the system font runs wide.
    QLabel* title = Text(panel, "ProductName", "Velcor200EFM Flash MCU Programmer", 88, 14, panel->width() - 88 - 6,
                         20, 14, true);
    // Starts at 14 px and steps down one pixel at a time, stopping at the first size whose text
    // fits the 273 px label less 2 px. If no size fits, the last size tried, 10 px, stays.
    for (QFont f = title->font(); f.pixelSize() > 9; f.setPixelSize(f.pixelSize() - 1)) {
        title->setFont(f);
        if (title->fontMetrics().horizontalAdvance(title->text()) <= title->contentsRect().width() - 2) break;
    }
    Text(panel, "Version", "Version V5.53", 88, 38, 270, 18, 12);
    Text(panel, "ReleaseDate", "Release date: 2025-06-30", 88, 58, 270, 18, 12);

    auto* banner = new QLabel(panel);
    banner->setObjectName("Banner");
    banner->setPixmap(BannerPixmap(343, 26));
    banner->setGeometry(12, 86, 343, 26);

    Text(panel, "Copyright", "Velcor Programmer Tools Group", 12, 120, 343, 18, 12, true);
    Text(panel, "Comments", "Home page: https://velcor.example/efm-programmer", 12, 142, 343, 18, 12);
    Text(panel, "Comments2", "Support: https://support.velcor.example/", 12, 164, 343, 18, 12);

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("BitBtn1");
    ok->setDefault(true);
    // (383 - 88) / 2 = 147 centres the 88 px button in the box.
    ok->setGeometry((kWidth - 88) / 2, 214, 88, 28);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutForm::showEvent(QShowEvent* event) {
    // The base handler runs first and the box is moved afterwards, so it is centred on every show,
    // not only the first.
    QDialog::showEvent(event);
    // Centred on the desktop.
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

}  // namespace velcor::ui
