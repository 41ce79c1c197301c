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

int RunHeadless(const ToolOptions& options, Transport& transport, Clock& clock, std::FILE* out) {
    FirmwareImage image;
    std::string firmwareError;
    const bool firmwareOk = image.Load(options.firmware, firmwareError);
    if (!firmwareOk && options.command != HeadlessCommand::kDetect) {
        std::fprintf(out, "%s%s\n", kFirmwareErrorPrefix, firmwareError.c_str());
        std::fflush(out);
        return kExitFirmwareRefused;
    }

    UpgradeLink link(transport, clock);
    PrintingView view(out, clock);
    FirmwareWizard wizard(link, clock, view, image, firmwareError);
    const std::string& preferred = !options.port.empty() ? options.port : options.device;
    wizard.FormShow(preferred);
    if (!link.DeviceOpen()) {
        const std::uint8_t status = wizard.OpenStatus() != kStatusOk ? wizard.OpenStatus() : kStatusCannotOpen;
        if (wizard.Devices().entries.empty() && preferred.empty()) view.AddInfoLine(kNoUsbDevice);
        wizard.ShowStatus(status);
        return status;
    }
    RunOnClock(wizard, clock, [&] { return !wizard.DetectionRunning(); });

    int code = 0;
    switch (options.command) {
        case HeadlessCommand::kDetect:
            code = wizard.Detection() == DetectionResult::kFound      ? kStatusOk
                   : wizard.Detection() == DetectionResult::kMismatch ? kStatusWrongIdentity
                                                                      : kStatusReceiveTimeout;
            break;
        case HeadlessCommand::kProgram:
            wizard.SpdBtnDownLoadClick();
            code = wizard.OperationStatus();
            break;
        case HeadlessCommand::kVerify:
            wizard.SpdBtnVerifyClick();
            code = wizard.OperationStatus();
            break;
        case HeadlessCommand::kNone:
            code = kExitUsage;
            break;
    }
    wizard.FormClose();
    return code;
}

}  // namespace velcor::fwup
