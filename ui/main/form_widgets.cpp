/*
 * Provides small form widgets. RadioGroup lays radio buttons out row by row in a given number of
 * columns and reports the checked index. ClickPanel turns left presses and double clicks into
 * signals. WrapCheckBox paints its own indicator and wrapped caption while wrapping is on.
 * ChannelGauge paints a progress bar with a state colour, a mark, a text plate and a counts plate.
 * Its setters store a value and repaint only when it changes, and paintEvent reads all of that
 * stored state. plateRect measures with the same font choice as paintEvent, so its answer matches
 * the drawn plate.
 */
#include "ui/main/form_widgets.h"

#include <algorithm>

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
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
    // Columns below 1 become 1, which keeps the division and modulo defined. For example, 5 items
    // in 2 columns put item 4 at row 2, column 0.
    if (columns < 1) columns = 1;
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items.at(i), this);
        grid->addWidget(b, i / columns, i % columns);
        buttons_.push_back(b);
        // The lambda captures the item's index and emits only when a button turns on. Moving from
        // item 1 to item 2 therefore emits once, for 2.
        connect(b, &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) emit itemIndexChanged(i);
        });
    }
}

// A linear scan gives the first checked button, or -1 when none is checked, as right after
// construction.
int RadioGroup::itemIndex() const {
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]->isChecked()) return static_cast<int>(i);
    return -1;
}

void RadioGroup::setItemIndex(int index) {
    // Asking for the current index does nothing and emits no signal.
    if (index == itemIndex()) return;
    if (index >= 0 && index < count()) {
        // Checking one button unchecks the others through auto-exclusivity. itemIndexChanged comes
        // from the toggled lambda.
        button(index)->setChecked(true);
        return;
    }
    // No item: the buttons are exclusive, so clear them with exclusivity off.
    for (auto* b : buttons_) {
        b->setAutoExclusive(false);
        b->setChecked(false);
        b->setAutoExclusive(true);
    }
    // Unchecking never fires the lambda's signal, because it reacts only to a button turning on,
    // so -1 is emitted here. For example, index 7 with 3 buttons clears the group and emits -1.
    emit itemIndexChanged(-1);
}

ClickPanel::ClickPanel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
}

void ClickPanel::mousePressEvent(QMouseEvent* event) {
    // Only the left button emits. The base handler still runs for every press.
    if (event->button() == Qt::LeftButton) emit clicked();
    QLabel::mousePressEvent(event);
}

void ClickPanel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit doubleClicked();
    QLabel::mouseDoubleClickEvent(event);
}

WrapCheckBox::WrapCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

// Changing the setting updates geometry and repaints, since both the size hint and the painting
// depend on it.
void WrapCheckBox::setWordWrap(bool on) {
    if (wordWrap_ == on) return;
    wordWrap_ = on;
    updateGeometry();
    update();
}

// The hint keeps the current width and takes the height of the caption wrapped in that width, less
// the indicator and spacing, but never below the unwrapped hint's height. qMax(1, ...) keeps the
// layout width positive before the widget has a real width.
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
    // The caption is set aside and drawn by hand, so the option carries no text.
    opt.text.clear();
    // The box sits beside the first line; the caption wraps below it.
    const int line = fontMetrics().height();
    const QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, this);
    // Centres the indicator on the first text line, shifted by the same 2 px as the text's top.
    // For example, a 16 px line and a 13 px indicator give top = 1 + 2 = 3.
    const int top = qMax(0, (line - indicator.height()) / 2 + 2);
    opt.rect = QRect(indicator.left(), top, indicator.width(), indicator.height());
    p.drawPrimitive(QStyle::PE_IndicatorCheckBox, opt);
    const int left = indicator.right() + 1 + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &opt, this);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    // Ampersands are stripped because drawText without a mnemonic flag would print them.
    p.drawText(QRect(left, 2, width() - left, height() - 2), Qt::TextWordWrap | Qt::AlignTop | Qt::AlignLeft,
               QString(caption).remove('&'));
}

// While wrapping, the whole widget is clickable, wrapped caption lines included.
bool WrapCheckBox::hitButton(const QPoint& pos) const { return wordWrap_ ? rect().contains(pos) : QCheckBox::hitButton(pos); }

const QColor ChannelGauge::kBlue(0x1E, 0x50, 0xC8);
const QColor ChannelGauge::kRed(0xD2, 0x20, 0x20);
const QColor ChannelGauge::kGreen(0x1E, 0x8C, 0x3C);
const QColor ChannelGauge::kAmber(0xE8, 0x9A, 0x00);
const QColor ChannelGauge::kPlate(0xFF, 0xFF, 0xFF);

namespace {

// Padding, in pixels, around the text and mark inside a plate.
constexpr int kPlatePad = 4;
// Side, in pixels, of the square a state mark is drawn in.
constexpr int kMarkSize = 10;

// The shape of a state, drawn in its colour inside `box`.
void DrawMark(QPainter& p, GaugeState state, const QRectF& box, const QColor& colour) {
    // save and restore keep the pen, brush, font and antialiasing set here from leaking into the
    // caller's painting. Idle draws nothing.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (state) {
        case GaugeState::Idle: break;
        case GaugeState::Running: {  // a play mark
            QPainterPath path;
            path.moveTo(box.left() + 1, box.top());
            path.lineTo(box.right(), box.center().y());
            path.lineTo(box.left() + 1, box.bottom());
            path.closeSubpath();
            p.fillPath(path, colour);
            break;
        }
        case GaugeState::Ok: {  // a tick
            p.setPen(pen);
            p.drawPolyline(QPolygonF{QPointF(box.left(), box.center().y()),
                                     QPointF(box.left() + box.width() * 0.4, box.bottom() - 1),
                                     QPointF(box.right(), box.top() + 1)});
            break;
        }
        case GaugeState::Failed: {  // a cross
            p.setPen(pen);
            p.drawLine(box.topLeft() + QPointF(1, 1), box.bottomRight() - QPointF(1, 1));
            p.drawLine(box.topRight() + QPointF(-1, 1), box.bottomLeft() + QPointF(1, -1));
            break;
        }
        case GaugeState::Asking: {  // a question mark in a disc
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(box);
            QFont f = p.font();
            f.setBold(true);
            // The pixel size is one below the box height so that the glyph fits inside the disc.
            f.setPixelSize(static_cast<int>(box.height()) - 1);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(box, Qt::AlignCenter, QStringLiteral("?"));
            break;
        }
    }
    p.restore();
}

}  // namespace

ChannelGauge::ChannelGauge(const QString& label, const QString& noUnitText, QWidget* parent)
    : QProgressBar(parent), label_(label), noUnitText_(noUnitText) {
    setAlignment(Qt::AlignCenter);
    // With this format the base text() is the percentage, which text() below uses when the words
    // are empty.
    setFormat("%p%");
    setTextVisible(true);
}

void ChannelGauge::setShown(GaugeState state, const QString& words) {
    if (state_ == state && words_ == words) return;
    state_ = state;
    words_ = words;
    update();
}

void ChannelGauge::setCounts(const QString& counts) {
    if (counts_ == counts) return;
    counts_ = counts;
    update();
}

void ChannelGauge::setAnswered(bool answered) {
    if (answered_ == answered) return;
    answered_ = answered;
    update();
}

QColor ChannelGauge::barColour() const {
    switch (state_) {
        case GaugeState::Ok: return kGreen;
        case GaugeState::Failed: return kRed;
        case GaugeState::Asking: return kAmber;
        case GaugeState::Idle:
        case GaugeState::Running: break;
    }
    return kBlue;
}

QString ChannelGauge::text() const {
    // The no-unit text appears only for an idle gauge whose unit never answered. Any other state
    // shows its words even without an answer.
    if (!answered_ && state_ == GaugeState::Idle) return label_ + "  " + noUnitText_;
    return label_ + "  " + (words_.isEmpty() ? QProgressBar::text() : words_);
}

// Width is the text advance plus two paddings, plus a mark and one more padding when the state is
// not Idle. It is capped at the widget width less 6. For example, 100 px of running text gives 100
// + 8 + 14 = 122.
QRect ChannelGauge::plateRect() const {
    QFont f = font();
    if (state_ == GaugeState::Failed || state_ == GaugeState::Asking) f.setBold(true);
    const QFontMetrics m(f);
    const bool mark = state_ != GaugeState::Idle;
    const int w = m.horizontalAdvance(text()) + 2 * kPlatePad + (mark ? kMarkSize + kPlatePad : 0);
    return QRect(3, 2, std::min(w, width() - 6), height() - 4);
}

void ChannelGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    const bool showBar = answered_ || state_ != GaugeState::Idle;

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
    // long long keeps the range and the product from overflowing int. For example, range 0 to 200,
    // value 50 and inner width 300 give 300 * 50 / 200 = 75 px. An empty range draws no bar, and a
    // value outside the range is clamped.
    const int width = span > 0 ? static_cast<int>(inner.width() * std::clamp(done, 0LL, span) / span) : 0;
    bar.setWidth(showBar ? width : 0);
    const QColor colour = barColour();
    if (bar.width() > 0) p.fillRect(bar, colour);

    QPen border(showBar ? QColor(0x7A, 0x7A, 0x7A) : QColor(0xA0, 0xA0, 0xA0));
    if (!showBar) border.setStyle(Qt::DashLine);
    p.setPen(border);
    p.drawRect(frame);

    // The text on its plate: dark on light whatever lies beneath.
    QFont f = font();
    if (state_ == GaugeState::Failed || state_ == GaugeState::Asking) f.setBold(true);
    p.setFont(f);
    const QRect plate = plateRect();
    // The plate is boxed only when the bar shows. A hatched no-unit gauge has its text straight on
    // the ground.
    if (showBar) {
        p.setPen(QPen(colour, 1));
        p.setBrush(kPlate);
        p.drawRect(plate.adjusted(0, 0, -1, -1));
    }
    int x = plate.left() + kPlatePad;
    if (state_ != GaugeState::Idle) {
        // The mark's square is centred vertically on the plate.
        const QRectF box(x, plate.center().y() - kMarkSize / 2.0 + 0.5, kMarkSize, kMarkSize);
        DrawMark(p, state_, box, colour);
        x += kMarkSize + kPlatePad;
    }
    p.setPen(showBar ? QColor(0x20, 0x20, 0x20) : QColor(0x70, 0x70, 0x70));
    // The text rectangle ends at the plate's right edge, so a capped plate clips the text.
    p.drawText(QRect(x, plate.top(), plate.right() - x, plate.height()), Qt::AlignVCenter | Qt::AlignLeft, text());

    // The socket's chip counts at the right end, on a plate of their own.
    if (!counts_.isEmpty()) {
        // Counts use the plain font even when the state made the text bold.
        p.setFont(font());
        const int w = p.fontMetrics().horizontalAdvance(counts_) + 2 * kPlatePad;
        const QRect countPlate(inner.right() - 2 - w, plate.top(), w, plate.height());
        // Counts are drawn only when their plate clears the text plate by more than 2 px. A narrow
        // gauge simply leaves them out.
        if (countPlate.left() > plate.right() + 2) {
            p.setPen(QPen(QColor(0x7A, 0x7A, 0x7A), 1));
            p.setBrush(kPlate);
            p.drawRect(countPlate.adjusted(0, 0, -1, -1));
            p.setPen(QColor(0x20, 0x20, 0x20));
            p.drawText(countPlate, Qt::AlignCenter, counts_);
        }
    }
}

}  // namespace velcor::ui
