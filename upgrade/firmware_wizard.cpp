/*
 * Holds the upgrade window's logic. FormShow and BitBtnFindClick open a device and start timer1_,
 * whose ticks alternate identify requests with reply reads until a unit is named, a mismatch is
 * seen, or tick_ passes kDetectTickLimit. SetFound keeps deviceFound_ and the Program and Verify
 * buttons in step. RunOperation runs a ProgressOperation only on an open device with an identified
 * unit and reports the result through ShowStatus. The host calls RunDue once the time given by
 * NextDue has passed.
 */
#include "upgrade/firmware_wizard.h"

#include <cstdio>
#include <cstring>

#include "upgrade/firmware_image.h"
#include "upgrade/fwup_status.h"

namespace velcor::fwup {

namespace {

// Without a loaded image the value is shown as dashes, so the banner keeps its layout. snprintf
// truncates anything past 128 bytes.
std::string CheckSumLine(int which, bool loaded, std::uint16_t value) {
    char buf[128];
    if (loaded) {
        std::snprintf(buf, sizeof buf, " *            更新区 CheckSum %d = 0x%04X               *", which, value);
    } else {
        std::snprintf(buf, sizeof buf, " *            更新区 CheckSum %d = ------               *", which);
    }
    return buf;
}

}  // namespace

FirmwareWizard::FirmwareWizard(UpgradeLink& link, Clock& clock, WizardView& view, const FirmwareImage& image,
                               std::string firmwareError)
    : link_(link), clock_(clock), view_(view), image_(image), firmwareError_(std::move(firmwareError)) {}

void FirmwareWizard::FormShow(const std::string& preferredDevice) {
    SetFound(false);
    // Any device left open is closed before the list is refreshed, so the refresh can open
    // preferredDevice or the first entry afresh.
    link_.CloseDevice();
    deviceName_.clear();
    openStatus_ = link_.RefreshDeviceList(devices_, preferredDevice);
    deviceName_ = link_.DeviceName();
    view_.ShowDeviceList(devices_);
    // Detection starts only when the open succeeded; otherwise the device list is shown with no
    // timer running.
    if (openStatus_ == kStatusOk) {
        tick_ = 0;
        detection_ = DetectionResult::kRunning;
        timer1_.Enable(clock_.NowMs());
    }
    const char* dashes = " *-----------------------------------------------------*";
    view_.AddInfoLine(dashes);
    view_.AddInfoLine(" *      Velcor200EFM Firmware Upgrade, 2025-04-29      *");
    view_.AddInfoLine(CheckSumLine(1, image_.Loaded(), image_.CheckSum1()));
    view_.AddInfoLine(CheckSumLine(2, image_.Loaded(), image_.CheckSum2()));
    view_.AddInfoLine(dashes);
    view_.SetCaption(kWindowCaption);
    view_.AddInfoLine("");
    if (!image_.Loaded()) view_.AddInfoLine(std::string(kFirmwareErrorPrefix) + firmwareError_);
}

void FirmwareWizard::BitBtnFindClick(const std::string& name) {
    deviceName_ = name;
    openStatus_ = link_.OpenDevice(name);
    // A failed open only reports the port error; no detection is started.
    if (openStatus_ != kStatusOk) {
        view_.AddInfoLine(kPortErrorText);
        return;
    }
    tick_ = 0;
    detection_ = DetectionResult::kRunning;
    timer1_.Enable(clock_.NowMs());
}

void FirmwareWizard::BitBtnFreshClick() {
    // A detection still running would go on against the newly opened device
    // and could enable Program and Verify behind the refresh: stop it.
    timer1_.Disable();
    if (detection_ == DetectionResult::kRunning) detection_ = DetectionResult::kNone;
    // The unit shown was found on the device that is closed now: until Find
    // detects again, no unit is identified.
    SetFound(false);
    ShowDeviceLabel(kDeviceLabelIdle);
    devices_.entries.clear();
    devices_.text.clear();
    openStatus_ = link_.RefreshDeviceList(devices_);
    deviceName_ = link_.DeviceName();
    view_.ShowDeviceList(devices_);
}

void FirmwareWizard::ComboBoxCOMChange(const std::string& entry) { deviceName_ = entry; }

void FirmwareWizard::SpdBtnDownLoadClick() { RunOperation(OperationMode::kProgram); }

void FirmwareWizard::SpdBtnVerifyClick() { RunOperation(OperationMode::kVerify); }

void FirmwareWizard::RunOperation(OperationMode mode) {
    if (!image_.Loaded()) {
        // Refused before anything goes to the unit.
        const std::string text = std::string(kFirmwareErrorPrefix) + firmwareError_;
        view_.AddInfoLine(text);
        view_.ShowFirmwareError(text);
        return;
    }
    operationFromUnit_ = false;
    if (link_.DeviceOpen() && deviceFound_) {
        // The status starts as a link error, so a progress dialog that ends without closing its
        // operation reports a failure.
        operationStatus_ = kStatusLinkError;
        ProgressOperation op(link_, clock_, image_, mode, operationStatus_);
        view_.RunProgress(op);
        // Only a closed operation's status is taken, and only a closed operation can mark the
        // status as reported by the unit.
        operationStatus_ = op.Closed() ? op.Status() : kStatusLinkError;
        operationFromUnit_ = op.Closed() && op.StatusFromUnit();
    } else {
        // Nothing goes to the unit without an open device and an identified unit.
        operationStatus_ = kStatusInitFailed;
    }
    ShowStatus(operationStatus_);
}

void FirmwareWizard::ShowStatus(std::uint8_t code) {
    const std::string text = StatusText(code);
    view_.AddInfoLine(text);
    view_.ShowStatusBox(code, text);
}

void FirmwareWizard::FormClose() {
    timer1_.Disable();
    link_.CloseDevice();
}

void FirmwareWizard::Timer1Timer() {
    if (tick_ % 2 == 0) {
        link_.SendIdentify();
    } else {
        // Odd ticks read the reply to the request sent on the tick before, waiting up to
        // kIdentifyDelayMs.
        const std::uint8_t status = link_.ReceiveIdentify(kIdentifyDelayMs);
        const std::uint8_t* p = link_.Packet();
        const std::size_t len = link_.PacketLength();
        if (status == kStatusOk && len >= 4 && p[0] == 0xA3 && p[1] == 0xA5 && p[2] == 0x35) {
            if (p[3] == 0) {
                // After the increment below tick_ is 21, which exceeds kDetectTickLimit, so this
                // same call ends the detection as not found.
                tick_ = 20;  // the unit reports no device: the check below ends the detection
            } else {
                timer1_.Disable();
                // Up to 38 bytes from offset 27, never past the reply, up to the first zero.
                unitName_.clear();
                for (std::size_t i = kIdentifyNameOffset; i < len && i < kIdentifyNameOffset + kNameFieldBytes; ++i) {
                    if (p[i] == 0) break;
                    unitName_.push_back(static_cast<char>(p[i]));
                }
                // The name must be at least kUnitNameLength characters long and must start with
                // kUnitName; any characters after that prefix are accepted.
                if (unitName_.compare(0, kUnitNameLength, kUnitName) != 0 || unitName_.size() < kUnitNameLength) {
                    ShowDeviceLabel(kMismatchText);
                    SetFound(false);
                    detection_ = DetectionResult::kMismatch;
                } else {
                    ShowDeviceLabel(unitName_);
                    SetFound(true);
                    detection_ = DetectionResult::kFound;
                }
            }
        }
    }
    ++tick_;
    // With a limit of 10, ticks 0 to 10 send six requests (even ticks) and make five reads (odd
    // ticks). After tick 10, tick_ becomes 11 and detection stops. A unit found on the last read,
    // at tick 9, leaves tick_ at 10, so this branch does not fire after a find.
    if (tick_ > kDetectTickLimit) {
        view_.AddInfoLine(kNotFoundText);
        timer1_.Disable();
        SetFound(false);
        // No unit answered: the name of one found earlier no longer stands.
        ShowDeviceLabel(kDeviceLabelIdle);
        detection_ = DetectionResult::kNotFound;
    }
}

void FirmwareWizard::ShowDeviceLabel(const std::string& text) {
    // The view is told only about changes, so repeated calls with the same text do not redraw
    // DevLabel.
    if (text == deviceLabel_) return;
    deviceLabel_ = text;
    view_.SetDeviceLabel(text);
}

void FirmwareWizard::SetFound(bool found) {
    deviceFound_ = found;
    view_.SetOperationsEnabled(found);
}

void FirmwareWizard::RunDue() {
    const std::uint64_t now = clock_.NowMs();
    if (timer1_.IsDue(now)) {
        // The next firing is set from now rather than from the old due time, so a late call moves
        // every later firing back too.
        timer1_.Rearm(now);
        Timer1Timer();
    }
}

std::optional<std::uint64_t> FirmwareWizard::NextDue() const {
    if (!timer1_.Enabled()) return std::nullopt;
    return timer1_.Due();
}

}  // namespace velcor::fwup
