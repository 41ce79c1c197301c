#include "ui/main/form_widgets.h"

#include <algorithm>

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

const QColor ChannelGauge::kBlue(0x1E, 0x50, 0xC8);
const QColor ChannelGauge::kRed(0xD2, 0x20, 0x20);

ChannelGauge::ChannelGauge(const QString& label, const QString& noUnitText, QWidget* parent)
    : QProgressBar(parent), label_(label), noUnitText_(noUnitText) {
    setAlignment(Qt::AlignCenter);
    setFormat("%p%");
    setTextVisible(true);
}

void ChannelGauge::setFailed(bool failed) {
    if (failed_ == failed) return;
    failed_ = failed;
    update();
}

void ChannelGauge::setReason(const QString& reason) {
    if (reason_ == reason) return;
    reason_ = reason;
    update();
}

void ChannelGauge::setAnswered(bool answered) {
    if (answered_ == answered) return;
    answered_ = answered;
    update();
}

QString ChannelGauge::text() const {
    if (failed_ && !reason_.isEmpty()) return label_ + "  " + reason_;
    if (!answered_) return label_ + "  " + noUnitText_;
    return label_ + "  " + QProgressBar::text();
}

void ChannelGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    const bool showBar = answered_ || failed_;

    // Ground: light for a unit that answered, grey and hatched for none.
    if (showBar) {
        p.fillRect(inner, QColor(0xF4, 0xF4, 0xF4));
    } else {
        p.fillRect(inner, QColor(0xE2, 0xE2, 0xE2));
        p.fillRect(inner, QBrush(QColor(0xC4, 0xC4, 0xC4), Qt::BDiagPattern));
    }

    // The bar.
    QRect bar = inner;
    const long long span = static_cast<long long>(maximum()) - minimum();
    const long long done = static_cast<long long>(value()) - minimum();
    const int width = span > 0 ? static_cast<int>(inner.width() * std::clamp(done, 0LL, span) / span) : 0;
    bar.setWidth(showBar ? width : 0);
    if (bar.width() > 0) p.fillRect(bar, barColour());

    QPen border(showBar ? QColor(0x7A, 0x7A, 0x7A) : QColor(0xA0, 0xA0, 0xA0));
    if (!showBar) border.setStyle(Qt::DashLine);
    p.setPen(border);
    p.drawRect(frame);

    // The text: white over the bar, dark over the ground.
    const QString t = text();
    QFont f = font();
    if (failed_ && !reason_.isEmpty()) f.setBold(true);
    p.setFont(f);
    p.save();
    p.setClipRect(inner.adjusted(bar.width(), 0, 0, 0));
    p.setPen(showBar ? QColor(0x20, 0x20, 0x20) : QColor(0x70, 0x70, 0x70));
    p.drawText(inner, Qt::AlignCenter, t);
    p.restore();
    if (bar.width() > 0) {
        p.setClipRect(bar);
        p.setPen(Qt::white);
        p.drawText(inner, Qt::AlignCenter, t);
    }
}

}  // namespace velcor::ui
