// The chip selection dialog (`TCHipSelectForm`): family radio buttons, the
// series and part lists, the editable part name and OK/Cancel. Created once
// by the main window and reused; its logic is the core's ChipSelector.
#pragma once
#include <QDialog>

#include "app/chip_selection.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace velcor {

class Host;

class TCHipSelectForm : public QDialog {
    Q_OBJECT
public:
    TCHipSelectForm(Host& host, QWidget* parent = nullptr);

    ChipSelector& selector() { return selector_; }

    QLabel* LabelSeries;
    QLabel* LabelChips;
    QListWidget* ListBoxSeries;
    QListWidget* ListBoxChips;
    QLabel* LabelSelected;
    QLineEdit* EditSelChip;
    QPushButton* BitBtnOK;
    QPushButton* BitBtnCancel;
    QRadioButton* RadioBtnEFM32x;
    QRadioButton* RadioBtnEF8x;
    QRadioButton* RadioBtnEFRx;

    void FormShow();
    void RadioBtnEFM32xClick();
    void RadioBtnEF8xClick();
    void RadioBtnEFRxClick();
    void ListBoxSeriesClick();
    void ListBoxChipsClick();
    void BitBtnOKClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    ChipSelector selector_;
    bool refreshing_ = false;
};

// The main window's device button: shows the dialog modally and, after OK,
// applies the part (BarcodeModeByte, ChipSelected, geometry or EFM8 settings,
// MCUNameEdit). True when a part was confirmed.
bool DevButtonClick(Host& host, TCHipSelectForm& form);

}  // namespace velcor
