// The upgrade wizard's logic (main window TFirmWareUG), without widgets.
//
// The window forwards its events here (FormShow, BitBtnFindClick, ...) and
// shows what the wizard tells it through WizardView. Device detection runs on
// Timer1 (50 ms): even ticks send identify, odd ticks read the reply; after
// six requests and five reads without a unit it gives up with
// "未发现设备!，请检查连接！".
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "upgrade/fwup_clock.h"
#include "upgrade/progress_operation.h"
#include "upgrade/upgrade_link.h"

namespace velcor::fwup {

class FirmwareImage;

inline constexpr const char* kNotFoundText = "未发现设备!，请检查连接！";
inline constexpr const char* kMismatchText = "设备不匹配，请检查并确认";
inline constexpr const char* kPortErrorText = "串口错误!";
inline constexpr const char* kWindowCaption = "Velcor200EFM Firmware_V2 Upgrade Wizard - RV51";
inline constexpr const char* kFirmwareErrorPrefix = "固件文件错误：";
// DevLabel's text while no unit is identified.
inline constexpr const char* kDeviceLabelIdle = "设备......";

class WizardView {
public:
    virtual ~WizardView() = default;
    // A line for InfoMemo.
    virtual void AddInfoLine(const std::string& line) = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    // The text of DevLabel.
    virtual void SetDeviceLabel(const std::string& text) = 0;
    // SpdBtnDownLoad and SpdBtnVerify.
    virtual void SetOperationsEnabled(bool enabled) = 0;
    // ComboBoxCOM: its entries and its text.
    virtual void ShowDeviceList(const DeviceList& list) = 0;
    // Code 0: information box with a beep; any other code: error box.
    virtual void ShowStatusBox(std::uint8_t code, const std::string& text) = 0;
    // The firmware file cannot be used; text names the file and the reason.
    virtual void ShowFirmwareError(const std::string& text) = 0;
    // Shows the progress dialog modally: calls op.FormShow() and drives the
    // operation until op.Closed().
    virtual void RunProgress(ProgressOperation& op) = 0;
};

enum class DetectionResult { kNone, kRunning, kFound, kNotFound, kMismatch };

class FirmwareWizard {
public:
    static constexpr std::uint32_t kDetectIntervalMs = 50;
    static constexpr std::uint32_t kIdentifyDelayMs = 20;
    static constexpr int kDetectTickLimit = 10;
    static constexpr std::size_t kNameFieldBytes = 38;

    // `image` may be unloaded; firmwareError then says why, and Program and
    // Verify are refused with it.
    FirmwareWizard(UpgradeLink& link, Clock& clock, WizardView& view, const FirmwareImage& image,
                   std::string firmwareError);

    // The window is shown: lists the devices, opens `preferredDevice` or the
    // first one and, when that worked, starts the detection; writes the banner.
    void FormShow(const std::string& preferredDevice = std::string());
    // `name`: the selected combo entry, or the combo text when none is selected.
    void BitBtnFindClick(const std::string& name);
    void BitBtnFreshClick();
    void ComboBoxCOMChange(const std::string& entry);
    void SpdBtnDownLoadClick();
    void SpdBtnVerifyClick();
    void ShowStatus(std::uint8_t code);
    // Exit and window close: closes the device.
    void FormClose();
    void Timer1Timer();

    void RunDue();
    std::optional<std::uint64_t> NextDue() const;

    bool DeviceFound() const { return deviceFound_; }
    bool DetectionRunning() const { return timer1_.Enabled(); }
    DetectionResult Detection() const { return detection_; }
    std::uint8_t OperationStatus() const { return operationStatus_; }
    // True when OperationStatus() is a failure status the unit reported itself.
    bool OperationStatusFromUnit() const { return operationFromUnit_; }
    std::uint8_t OpenStatus() const { return openStatus_; }
    const std::string& DeviceName() const { return deviceName_; }
    const std::string& UnitName() const { return unitName_; }
    const std::string& DeviceLabel() const { return deviceLabel_; }
    const DeviceList& Devices() const { return devices_; }
    int TickCounter() const { return tick_; }

private:
    void RunOperation(OperationMode mode);
    void SetFound(bool found);
    // DevLabel shows the unit the last detection identified, the mismatch
    // text, or kDeviceLabelIdle; the view hears only of changes.
    void ShowDeviceLabel(const std::string& text);

    UpgradeLink& link_;
    Clock& clock_;
    WizardView& view_;
    const FirmwareImage& image_;
    std::string firmwareError_;
    SoftTimer timer1_{kDetectIntervalMs};
    DeviceList devices_;
    std::string deviceName_;
    std::string unitName_;
    std::string deviceLabel_ = kDeviceLabelIdle;
    bool deviceFound_ = false;
    DetectionResult detection_ = DetectionResult::kNone;
    std::uint8_t operationStatus_ = 0;
    bool operationFromUnit_ = false;
    std::uint8_t openStatus_ = 0;
    int tick_ = 0;
};

}  // namespace velcor::fwup
