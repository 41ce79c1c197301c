/*
 * Runs one program, verify or detect operation without a window. It loads the firmware, wires an
 * UpgradeLink, a printing view and a FirmwareWizard together, and lets the wizard open the device
 * and run its detection on the clock. It then starts the command and turns the outcome into a
 * final status line and an exit code. The wizard must be shown before DeviceOpen is checked, and
 * detection must have stopped before Detection() is read.
 */
#include "upgrade/headless.h"

#include <string>

#include "upgrade/firmware_image.h"
#include "upgrade/firmware_wizard.h"
#include "upgrade/fwup_status.h"
#include "upgrade/upgrade_link.h"

namespace velcor::fwup {

namespace {

class PrintingView final : public WizardView {
public:
    PrintingView(std::FILE* out, Clock& clock) : out_(out), clock_(clock) {}

    void AddInfoLine(const std::string& line) override { Print(line); }
    void SetCaption(const std::string&) override {}
    void SetDeviceLabel(const std::string& text) override { Print(text); }
    void SetOperationsEnabled(bool) override {}
    void ShowDeviceList(const DeviceList&) override {}
    void ShowStatusBox(std::uint8_t, const std::string&) override {}  // the text is already a memo line
    void ShowFirmwareError(const std::string&) override {}
    // Starts the operation, then hands it to RunOnClock with Closed() as the stop condition, so
    // the call returns only after the operation has ended.
    void RunProgress(ProgressOperation& op) override {
        op.FormShow();
        RunOnClock(op, clock_, [&] { return op.Closed(); });
    }

private:
    void Print(const std::string& line) {
        std::fprintf(out_, "%s\n", line.c_str());
        std::fflush(out_);
    }

    std::FILE* out_;
    Clock& clock_;
};

}  // namespace

int ExitCodeForStatus(std::uint8_t status, bool fromUnit) {
    if (status == kStatusOk) return kExitSuccess;
    // Any failure the unit reported maps to one code, whatever its value; only statuses the tool
    // found itself are told apart below. Example: 0x49 from the unit gives kExitUnitStatus, while
    // 0x0F found by the tool gives kExitNoAnswer.
    if (fromUnit) return kExitUnitStatus;
    switch (status) {
        // 0x03 is the starting status that a progress operation keeps when its identity check
        // fails.
        case kStatusLinkError: return kExitIdentityFailed;
        case kStatusCannotOpen:
        case kStatusInitFailed:
        case kStatusPurgeFailed:
        case kStatusStateFailed: return kExitOpenFailed;
        case kStatusReceiveError:
        case kStatusReceiveTimeout: return kExitNoAnswer;
        case kStatusSumMismatch: return kExitSumMismatch;
        case kStatusWrongIdentity: return kExitWrongUnit;
        default: return kExitDamagedAnswer;  // 0x23, 0x25, 0x27, 0x2B: what the link found wrong in an answer
    }
}

std::string StatusLine(std::uint8_t status, bool fromUnit) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%sstatus 0x%02X: %s", fromUnit && status != kStatusOk ? "unit " : "",
                  static_cast<unsigned>(status), StatusText(status));
    return buf;
}

int RunHeadless(const ToolOptions& options, Transport& transport, Clock& clock, std::FILE* out) {
    FirmwareImage image;
    std::string firmwareError;
    const bool firmwareOk = image.Load(options.firmware, firmwareError);
    // Detection needs no image, so an unusable firmware file refuses only program and verify.
    if (!firmwareOk && options.command != HeadlessCommand::kDetect) {
        std::fprintf(out, "%s%s\n", kFirmwareErrorPrefix, firmwareError.c_str());
        std::fflush(out);
        return kExitFirmwareRefused;
    }

    UpgradeLink link(transport, clock);
    PrintingView view(out, clock);
    FirmwareWizard wizard(link, clock, view, image, firmwareError);
    auto finish = [&](std::uint8_t status, bool fromUnit, int exitCode) {
        view.AddInfoLine(StatusLine(status, fromUnit));
        return exitCode;
    };
    const std::string& preferred = !options.port.empty() ? options.port : options.device;
    wizard.FormShow(preferred);
    if (!link.DeviceOpen()) {
        // A failed open with no recorded wizard status still reports kStatusCannotOpen, never 0.
        const std::uint8_t status = wizard.OpenStatus() != kStatusOk ? wizard.OpenStatus() : kStatusCannotOpen;
        if (wizard.Devices().entries.empty() && preferred.empty()) view.AddInfoLine(kNoUsbDevice);
        wizard.ShowStatus(status);
        return finish(status, false, kExitOpenFailed);
    }
    // Detection advances only while the clock runs; Detection() below is read once it has stopped.
    RunOnClock(wizard, clock, [&] { return !wizard.DetectionRunning(); });

    const DetectionResult detection = wizard.Detection();
    // What the detection found when it found no matching unit: no answer, or another name.
    const int noUnitExit = detection == DetectionResult::kMismatch ? kExitWrongUnit : kExitNoUnit;
    std::uint8_t status = kStatusOk;
    bool fromUnit = false;
    int code = kExitSuccess;
    switch (options.command) {
        case HeadlessCommand::kDetect:
            // The detection result becomes a status for the final line: kFound gives 0, kMismatch
            // gives 0x5F, and anything else gives 0x0F.
            status = detection == DetectionResult::kFound      ? kStatusOk
                     : detection == DetectionResult::kMismatch ? kStatusWrongIdentity
                                                               : kStatusReceiveTimeout;
            code = detection == DetectionResult::kFound ? kExitSuccess : noUnitExit;
            break;
        case HeadlessCommand::kProgram:
        case HeadlessCommand::kVerify:
            if (options.command == HeadlessCommand::kProgram) {
                wizard.SpdBtnDownLoadClick();
            } else {
                wizard.SpdBtnVerifyClick();
            }
            status = wizard.OperationStatus();
            fromUnit = wizard.OperationStatusFromUnit();
            // Without a matching unit the wizard refuses with 7 before anything is sent.
            code = detection != DetectionResult::kFound ? noUnitExit : ExitCodeForStatus(status, fromUnit);
            break;
        case HeadlessCommand::kNone:
            wizard.FormClose();
            // kNone returns before finish, so no status line is printed.
            return kExitUsage;
    }
    // The wizard is closed before finish, so the status line is the last line printed.
    wizard.FormClose();
    return finish(status, fromUnit, code);
}

}  // namespace velcor::fwup
