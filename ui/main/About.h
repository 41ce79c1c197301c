// The About box TAboutForm: product, version, release date, maker, logo.
#pragma once
#include <QDialog>

namespace velcor::ui {

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 383;
    static constexpr int kHeight = 252;

    explicit TAboutForm(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace velcor::ui
