// Small widgets the main window's form uses: a titled radio group with columns,
// a clickable sunken cell, a check box that wraps and the channel gauge.
#pragma once
#include <QCheckBox>
#include <QGroupBox>
#include <QColor>
#include <QLabel>
#include <QProgressBar>
#include <QStringList>
#include <vector>

#include "engine/events.h"

class QRadioButton;

namespace velcor::ui {

// A titled group of radio buttons laid out in columns, one selected item.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& title, const QStringList& items, int columns, QWidget* parent = nullptr);
    // Selected item, -1 for none.
    int itemIndex() const;
    void setItemIndex(int index);
    int count() const { return static_cast<int>(buttons_.size()); }
    QRadioButton* button(int i) const { return buttons_.at(static_cast<std::size_t>(i)); }

signals:
    void itemIndexChanged(int index);

private:
    std::vector<QRadioButton*> buttons_;
};

// A sunken panel with a centred text that reports clicks and double clicks.
class ClickPanel : public QLabel {
    Q_OBJECT
public:
    explicit ClickPanel(const QString& text, QWidget* parent = nullptr);

signals:
    void clicked();
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// A check box whose caption can wrap onto several lines within its width.
class WrapCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit WrapCheckBox(const QString& text, QWidget* parent = nullptr);
    bool wordWrap() const { return wordWrap_; }
    void setWordWrap(bool on);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    bool wordWrap_ = false;
};

// One channel's progress gauge. It says what happened in a word and a
// shape as well as a colour: "C3  erase 45%" with a play mark on blue while
// it runs, "C3  OK" with a tick on green, "C3  NG  no chip" with a cross on
// red, "C3  answer the box: verify @0x..." with a question mark on amber
// while a question about the channel is open. The text sits on a light plate
// of its own, so it reads the same over any part of the bar. The socket's
// chip counts ("OK 12  NG 1") sit on a plate at the right end. A gauge whose
// unit never answered is drawn greyed and hatched, without a bar, unlike an
// idle gauge of a unit that answered.
class ChannelGauge : public QProgressBar {
    Q_OBJECT
public:
    static const QColor kBlue;
    static const QColor kRed;
    static const QColor kGreen;
    static const QColor kAmber;
    static const QColor kPlate;

    ChannelGauge(const QString& label, const QString& noUnitText, QWidget* parent = nullptr);
    const QString& label() const { return label_; }

    // What the gauge shows: the state (colour and shape) and the words after
    // the label (empty: the percentage).
    void setShown(GaugeState state, const QString& words);
    GaugeState state() const { return state_; }
    bool failed() const { return state_ == GaugeState::Failed; }
    QColor barColour() const;
    const QString& words() const { return words_; }
    // The socket's chips since start-up.
    void setCounts(const QString& counts);
    const QString& counts() const { return counts_; }
    // Whether a unit answered on this channel.
    void setAnswered(bool answered);
    bool answered() const { return answered_; }

    QString text() const override;
    // Where the text plate lies (for tests: it reads the same over any fill).
    QRect plateRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    QString noUnitText_;
    QString words_;
    QString counts_;
    GaugeState state_ = GaugeState::Idle;
    bool answered_ = false;
};

}  // namespace velcor::ui
