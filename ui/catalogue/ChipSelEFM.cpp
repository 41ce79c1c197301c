/*
 * Runs the chip selection dialog, which offers family radio buttons, a series list, a part list
 * and an editable part name, all driven by the ChipSelector held in selector_. Each user action is
 * forwarded to the selector, and then refresh copies the selector's family, lists, current rows
 * and edit text back into the widgets. While refresh runs, refreshing_ is set, so the
 * currentRowChanged signals that its own list updates emit are not sent back to the selector.
 * DevButtonClick shows the dialog modally and applies the part only after OK.
 */
#include "ui/catalogue/ChipSelEFM.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/object_files.h"
#include "app/host.h"

namespace velcor {

namespace {

// Sets the Qt object name and returns the same pointer with its own type, so a widget can be
// created, named and stored in one expression.
template <class W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Builds a fixed 345 px high list of the given width with 13 px Arial and 16 px rows; uniform item
// sizes let the view skip measuring each row.
QListWidget* PartList(QWidget* parent, const char* name, int width) {
    auto* list = Named(new QListWidget(parent), name);
    list->setFixedSize(width, 345);
    QFont arial("Arial");
    arial.setPixelSize(13);
    list->setFont(arial);
    list->setUniformItemSizes(true);
    list->setStyleSheet("QListWidget::item { height: 16px; }");
    return list;
}

}  // namespace

TCHipSelectForm::TCHipSelectForm(Host& host, QWidget* parent) : QDialog(parent), selector_(host) {
    setObjectName("CHipSelectForm");
    setWindowTitle("EF32xx Chip Selection Dialog");
    setFixedSize(555, 421);

    LabelSeries = Named(new QLabel("Chip Series Select:   ", this), "LabelSeries");
    LabelChips = Named(new QLabel("Chip Type Select:   ", this), "LabelChips");
    ListBoxSeries = PartList(this, "ListBoxSeries", 169);
    ListBoxChips = PartList(this, "ListBoxChips", 217);
    LabelSelected = Named(new QLabel("Chip Selected: ", this), "LabelSelected");
    EditSelChip = Named(new QLineEdit(this), "EditSelChip");
    const QString blueBold = "color: blue; font-weight: bold;";
    LabelSelected->setStyleSheet(blueBold);
    EditSelChip->setStyleSheet(blueBold);
    BitBtnOK = Named(new QPushButton("OK", this), "BitBtnOK");
    BitBtnCancel = Named(new QPushButton("Cancel", this), "BitBtnCancel");
    BitBtnOK->setDefault(true);
    RadioBtnEFM32x = Named(new QRadioButton("EFM32xx", this), "RadioBtnEFM32x");
    RadioBtnEF8x = Named(new QRadioButton("EFM8xx", this), "RadioBtnEF8x");
    RadioBtnEFRx = Named(new QRadioButton("EFR/EZR32xx", this), "RadioBtnEFRx");
    // This is only the initial state; refresh sets all three buttons from the selector's family
    // each time the dialog opens.
    RadioBtnEFM32x->setChecked(true);

    auto* families = new QVBoxLayout;
    families->addWidget(RadioBtnEFM32x);
    families->addWidget(RadioBtnEF8x);
    families->addWidget(RadioBtnEFRx);
    families->addStretch();
    families->addWidget(BitBtnOK);
    families->addWidget(BitBtnCancel);
    auto* lists = new QGridLayout;
    lists->addWidget(LabelSeries, 0, 0);
    lists->addWidget(LabelChips, 0, 1);
    lists->addWidget(ListBoxSeries, 1, 0);
    lists->addWidget(ListBoxChips, 1, 1);
    auto* selected = new QHBoxLayout;
    selected->addWidget(LabelSelected);
    selected->addWidget(EditSelChip, 1);
    auto* left = new QVBoxLayout;
    left->addLayout(lists);
    left->addLayout(selected);
    auto* all = new QHBoxLayout(this);
    all->addLayout(left, 1);
    all->addLayout(families);

    // The radio buttons use clicked rather than toggled, because setChecked in refresh does not
    // emit clicked and so cannot re-enter the selector.
    connect(RadioBtnEFM32x, &QRadioButton::clicked, this, &TCHipSelectForm::RadioBtnEFM32xClick);
    connect(RadioBtnEF8x, &QRadioButton::clicked, this, &TCHipSelectForm::RadioBtnEF8xClick);
    connect(RadioBtnEFRx, &QRadioButton::clicked, this, &TCHipSelectForm::RadioBtnEFRxClick);
    // clear, addItems and setCurrentRow in refresh all emit currentRowChanged; the guard drops
    // those, so only the user's row changes reach the selector.
    connect(ListBoxSeries, &QListWidget::currentRowChanged, this, [this] {
        if (!refreshing_) ListBoxSeriesClick();
    });
    connect(ListBoxChips, &QListWidget::currentRowChanged, this, [this] {
        if (!refreshing_) ListBoxChipsClick();
    });
    // A double click confirms the part in the selector but does not accept the dialog; it stays
    // open until OK or Cancel.
    connect(ListBoxChips, &QListWidget::itemDoubleClicked, this, [this] { selector_.confirm(); });
    // textEdited fires only for typing, not for setText, so refresh writing the edit box does not
    // loop back here.
    connect(EditSelChip, &QLineEdit::textEdited, this,
            [this](const QString& text) { selector_.setEditText(text.toStdString()); });
    connect(BitBtnOK, &QPushButton::clicked, this, &TCHipSelectForm::BitBtnOKClick);
    // Cancel leaves the selector untouched, and DevButtonClick then returns false.
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// FormShow runs before the base handler, so the widgets already hold the selector's state when the
// dialog appears.
void TCHipSelectForm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TCHipSelectForm::FormShow() {
    selector_.show();
    refresh();
}

void TCHipSelectForm::RadioBtnEFM32xClick() {
    selector_.chooseFamily(Family::Efm32);
    refresh();
}

void TCHipSelectForm::RadioBtnEF8xClick() {
    selector_.chooseFamily(Family::Efm8);
    refresh();
}

void TCHipSelectForm::RadioBtnEFRxClick() {
    selector_.chooseFamily(Family::Efr);
    refresh();
}

void TCHipSelectForm::ListBoxSeriesClick() {
    selector_.clickSeries(ListBoxSeries->currentRow());
    refresh();
}

void TCHipSelectForm::ListBoxChipsClick() {
    selector_.clickPart(ListBoxChips->currentRow());
    refresh();
}

void TCHipSelectForm::BitBtnOKClick() {
    selector_.confirm();
    accept();
}

// Rebuilds the lists from the selector (they are rebuilt at every opening).
void TCHipSelectForm::refresh() {
    refreshing_ = true;
    RadioBtnEFM32x->setChecked(selector_.family() == Family::Efm32);
    RadioBtnEF8x->setChecked(selector_.family() == Family::Efm8);
    RadioBtnEFRx->setChecked(selector_.family() == Family::Efr);
    QStringList series;
    for (const SeriesEntry& s : selector_.seriesList()) series << QString::fromLatin1(s.name);
    // The list is rebuilt only if the names differ in count or text. For example, the same five
    // series keep their items, and with them the scroll position.
    bool sameSeries = ListBoxSeries->count() == series.size();
    for (int i = 0; sameSeries && i < series.size(); ++i) sameSeries = ListBoxSeries->item(i)->text() == series[i];
    if (!sameSeries) {
        ListBoxSeries->clear();
        ListBoxSeries->addItems(series);
    }
    ListBoxSeries->setCurrentRow(selector_.seriesIndex());
    QStringList parts;
    for (const char* p : selector_.partList()) parts << QString::fromLatin1(p);
    bool sameParts = ListBoxChips->count() == parts.size();
    for (int i = 0; sameParts && i < parts.size(); ++i) sameParts = ListBoxChips->item(i)->text() == parts[i];
    if (!sameParts) {
        ListBoxChips->clear();
        ListBoxChips->addItems(parts);
    }
    ListBoxChips->setCurrentRow(selector_.partIndex());
    // The text is compared first because setText moves the cursor to the end; rewriting an
    // unchanged text would disturb the operator while typing.
    if (EditSelChip->text().toStdString() != selector_.editText())
        EditSelChip->setText(QString::fromStdString(selector_.editText()));
    refreshing_ = false;
}

bool DevButtonClick(Host& host, TCHipSelectForm& form) {
    // While the host refuses new work, the dialog is not shown at all.
    if (RefusedWhileBusy(host)) return false;
    if (form.exec() != QDialog::Accepted) return false;
    DevButtonConfirmed(host);
    return true;
}

}  // namespace velcor
