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

// One channel's progress gauge: "C3  45%" while it runs; "C3  time-out" (the
// reason in a word or two) when the operation failed. The text is drawn white
// over the blue or red part and dark over the rest, so it reads on both. A
// gauge whose unit never answered is drawn greyed and hatched, without a
// bar, unlike an idle gauge of a unit that answered.
class ChannelGauge : public QProgressBar {
    Q_OBJECT
public:
    static const QColor kBlue;
    static const QColor kRed;

    ChannelGauge(const QString& label, const QString& noUnitText, QWidget* parent = nullptr);
    const QString& label() const { return label_; }

    // The colour of the bar: blue, or red after a failure.
    void setFailed(bool failed);
    bool failed() const { return failed_; }
    QColor barColour() const { return failed_ ? kRed : kBlue; }
    // Why the last operation failed, shown instead of the percentage while
    // the bar is red; empty for none.
    void setReason(const QString& reason);
    const QString& reason() const { return reason_; }
    // Whether a unit answered on this channel.
    void setAnswered(bool answered);
    bool answered() const { return answered_; }

    QString text() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    QString noUnitText_;
    QString reason_;
    bool failed_ = false;
    bool answered_ = false;
};

}  // namespace velcor::ui
