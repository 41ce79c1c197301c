#include "ui/main/form_widgets.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace velcor::ui {

RadioGroup::RadioGroup(const QString& title, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(title, parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 2, 8, 2);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(2);
    if (columns < 1) columns = 1;
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items.at(i), this);
        grid->addWidget(b, i / columns, i % columns);
        buttons_.push_back(b);
        connect(b, &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) emit itemIndexChanged(i);
        });
    }
}

int RadioGroup::itemIndex() const {
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]->isChecked()) return static_cast<int>(i);
    return -1;
}

void RadioGroup::setItemIndex(int index) {
    if (index == itemIndex()) return;
    if (index >= 0 && index < count()) {
        button(index)->setChecked(true);
        return;
    }
    // No item: the buttons are exclusive, so clear them with exclusivity off.
    for (auto* b : buttons_) {
        b->setAutoExclusive(false);
        b->setChecked(false);
        b->setAutoExclusive(true);
    }
    emit itemIndexChanged(-1);
}

ClickPanel::ClickPanel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
}

void ClickPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked();
    QLabel::mousePressEvent(event);
}

void ClickPanel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit doubleClicked();
    QLabel::mouseDoubleClickEvent(event);
}

WrapCheckBox::WrapCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

void WrapCheckBox::setWordWrap(bool on) {
    if (wordWrap_ == on) return;
    wordWrap_ = on;
    updateGeometry();
    update();
}

QSize WrapCheckBox::sizeHint() const {
    if (!wordWrap_) return QCheckBox::sizeHint();
    QStyleOptionButton opt;
    initStyleOption(&opt);
    const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, &opt, this) +
                          style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &opt, this);
    const QRect text = fontMetrics().boundingRect(QRect(0, 0, qMax(1, width() - indicator), 1000),
                                                  Qt::TextWordWrap, QCheckBox::text());
    return {width(), qMax(text.height(), QCheckBox::sizeHint().height())};
}

void WrapCheckBox::paintEvent(QPaintEvent* event) {
    if (!wordWrap_) {
        QCheckBox::paintEvent(event);
        return;
    }
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    const QString caption = opt.text;
    opt.text.clear();
    // The box sits beside the first line; the caption wraps below it.
    const int line = fontMetrics().height();
    const QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, this);
    const int top = qMax(0, (line - indicator.height()) / 2 + 2);
    opt.rect = QRect(indicator.left(), top, indicator.width(), indicator.height());
    p.drawPrimitive(QStyle::PE_IndicatorCheckBox, opt);
    const int left = indicator.right() + 1 + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &opt, this);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(QRect(left, 2, width() - left, height() - 2), Qt::TextWordWrap | Qt::AlignTop | Qt::AlignLeft,
               QString(caption).remove('&'));
}

bool WrapCheckBox::hitButton(const QPoint& pos) const { return wordWrap_ ? rect().contains(pos) : QCheckBox::hitButton(pos); }

}  // namespace velcor::ui
