// Small widgets the main window's form uses: a titled radio group with columns
// and a clickable sunken cell.
#pragma once
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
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

}  // namespace velcor::ui
