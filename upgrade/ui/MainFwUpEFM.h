// Main window of the firmware-upgrade tool (TFirmWareUG). The window only
// shows things and forwards its events; the logic is FirmwareWizard.
#pragma once
#include <QMainWindow>
#include <memory>
#include <string>

#include "upgrade/firmware_wizard.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;

namespace velcor::fwup {
class Clock;
class FirmwareImage;
class UpgradeLink;
}  // namespace velcor::fwup

class TFirmWareUG : public QMainWindow, public velcor::fwup::WizardView {
    Q_OBJECT

public:
    // preferredDevice: the device named on the command line, opened instead
    // of the first one listed.
    TFirmWareUG(velcor::fwup::UpgradeLink& link, velcor::fwup::Clock& clock, const velcor::fwup::FirmwareImage& image,
                std::string firmwareError, std::string preferredDevice, QWidget* parent = nullptr);
    ~TFirmWareUG() override;

    velcor::fwup::FirmwareWizard& Wizard() { return *wizard_; }
    // Message boxes are modal; tests switch them off (the memo still gets the text).
    void SetMessageBoxesShown(bool shown) { boxesShown_ = shown; }

    // WizardView
    void AddInfoLine(const std::string& line) override;
    void SetCaption(const std::string& caption) override;
    void SetDeviceLabel(const std::string& text) override;
    void SetOperationsEnabled(bool enabled) override;
    void ShowDeviceList(const velcor::fwup::DeviceList& list) override;
    void ShowStatusBox(std::uint8_t code, const std::string& text) override;
    void ShowFirmwareError(const std::string& text) override;
    void RunProgress(velcor::fwup::ProgressOperation& op) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void SpdBtnExitClick();
    void SpdBtnDownLoadClick();
    void SpdBtnVerifyClick();
    void BitBtnFindClick();
    void BitBtnFreshClick();
    void ComboBoxCOMChange(int index);
    void About1Click();
    void ClearInfo1Click();
    void Timer1Timer();

private:
    void BuildControls();
    void BuildMenus();
    // Starts Timer1 for the wizard's next due timer, if any.
    void Reschedule();

    velcor::fwup::Clock& clock_;
    std::unique_ptr<velcor::fwup::FirmwareWizard> wizard_;
    std::string preferredDevice_;
    bool shown_ = false;
    bool boxesShown_ = true;

    QToolButton* SpdBtnExit = nullptr;
    QToolButton* SpdBtnDownLoad = nullptr;
    QToolButton* SpdBtnVerify = nullptr;
    QLabel* DevLabel = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label9 = nullptr;
    QComboBox* ComboBoxCOM = nullptr;
    QPushButton* BitBtnFind = nullptr;
    QPushButton* BitBtnFresh = nullptr;
    QPlainTextEdit* InfoMemo = nullptr;
    QTimer* Timer1 = nullptr;
    QMenu* File1 = nullptr;
    QMenu* Execute1 = nullptr;
    QMenu* Help1 = nullptr;
    QMenu* PopupMemo = nullptr;
    QAction* Exit1 = nullptr;
    QAction* Upgrade1 = nullptr;
    QAction* Verification1 = nullptr;
    QAction* About1 = nullptr;
    QAction* ClearInfo1 = nullptr;
};
