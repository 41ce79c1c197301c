// Velcor200EFMV3_FwUp: rewrites the firmware of a Velcor200EFM programmer
// unit through its boot loader. Without --headless it shows the upgrade
// wizard; with --headless it runs one operation and exits with its status.
#include <QApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/version.h"
#include "upgrade/firmware_image.h"
#include "upgrade/ftdi_transport.h"
#include "upgrade/fwup_clock.h"
#include "upgrade/headless.h"
#include "upgrade/serial_transport.h"
#include "upgrade/tool_options.h"
#include "upgrade/ui/MainFwUpEFM.h"
#include "upgrade/upgrade_link.h"

using namespace velcor::fwup;

int main(int argc, char** argv) {
    if (velcor::AnswerVersion(argc, argv, "Velcor200EFMV3_FwUp")) return 0;
    std::vector<std::string> args(argv + 1, argv + argc);
    ToolOptions options;
    std::string error;
    if (!ParseToolOptions(args, options, error)) {
        std::fprintf(stderr, "Velcor200EFMV3_FwUp: %s\n%s", error.c_str(), ToolUsage().c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::printf("%s", ToolUsage().c_str());
        return 0;
    }
    if (options.firmware.empty()) options.firmware = DefaultFirmwarePath(argc > 0 ? argv[0] : nullptr);

    std::unique_ptr<Transport> transport;
    if (!options.port.empty()) {
        transport = std::make_unique<SerialTransport>(std::vector<std::string>{options.port});
    } else {
        transport = std::make_unique<FtdiTransport>();
    }
    SystemClock clock;

    if (options.headless) {
        // No QApplication here: the headless mode needs no display.
        return RunHeadless(options, *transport, clock, stdout);
    }

    QApplication app(argc, argv);
    FirmwareImage image;
    std::string firmwareError;
    image.Load(options.firmware, firmwareError);
    UpgradeLink link(*transport, clock);
    const std::string preferred = !options.port.empty() ? options.port : options.device;
    TFirmWareUG window(link, clock, image, firmwareError, preferred);
    window.show();
    return app.exec();
}
