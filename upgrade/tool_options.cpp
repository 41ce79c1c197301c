/*
 * Turns the tool's argument list into ToolOptions, builds the usage text and finds the default
 * firmware file. ParseToolOptions resets the options and walks the arguments once, letting each
 * value-taking flag consume the next argument. Only after that loop does it check combinations:
 * --device against --port, then help, then the headless flag against the command word. ToolUsage
 * builds its text around kDefaultFirmwareFileName. DefaultFirmwarePath locates the running
 * executable and chooses between its directory and kSystemFirmwareDir.
 */
#include "upgrade/tool_options.h"

#include <climits>
#include <unistd.h>

#include "upgrade/firmware_image.h"

namespace velcor::fwup {

// Options are reset first, so nothing from an earlier call survives. On a false return, error
// holds the message and options may be only partly filled.
bool ParseToolOptions(const std::vector<std::string>& args, ToolOptions& options, std::string& error) {
    options = ToolOptions{};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the flag's value and advances i past it, so the loop never
        // reads that value as a flag. A missing or empty next argument fails: {"--port", ""} gives
        // "--port needs a value".
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        if (a == "--headless") {
            options.headless = true;
        } else if (a == "-h" || a == "--help") {
            options.help = true;
        } else if (a == "--device") {
            if (!value(options.device)) return false;
        } else if (a == "--port") {
            if (!value(options.port)) return false;
        } else if (a == "--firmware") {
            if (!value(options.firmware)) return false;
        } else if (a == "program" || a == "verify" || a == "detect") {
            if (options.command != HeadlessCommand::kNone) {
                error = "only one of program, verify and detect may be given";
                return false;
            }
            options.command = a == "program"  ? HeadlessCommand::kProgram
                              : a == "verify" ? HeadlessCommand::kVerify
                                              : HeadlessCommand::kDetect;
        } else {
            error = "unknown argument \"" + a + "\"";
            return false;
        }
    }
    // This check comes before the help check, so -h given with both --device and --port still
    // fails.
    if (!options.device.empty() && !options.port.empty()) {
        error = "--device and --port cannot be used together";
        return false;
    }
    // Help skips the headless checks: "--headless -h" succeeds without a command word.
    if (options.help) return true;
    if (options.headless && options.command == HeadlessCommand::kNone) {
        error = "--headless needs one of program, verify or detect";
        return false;
    }
    // A command word without --headless fails rather than being ignored, for example "verify"
    // alone.
    if (!options.headless && options.command != HeadlessCommand::kNone) {
        error = "program, verify and detect are commands of the headless mode (add --headless)";
        return false;
    }
    return true;
}

std::string ToolUsage() {
    return "usage: Velcor200EFMV3_FwUp [--device SERIAL | --port PATH] [--firmware FILE]\n"
           "       Velcor200EFMV3_FwUp --headless [--device SERIAL | --port PATH] [--firmware FILE]"
           " program|verify|detect\n"
           "  --device SERIAL  open the FTDI device with this USB serial number (libftdi1)\n"
           "  --port PATH      open a tty instead (the simulator's pseudo-terminal, /dev/ttyUSB0, ...)\n"
           "  --firmware FILE  firmware image, 28672 bytes (default: " +
           std::string(kDefaultFirmwareFileName) +
           " beside the program)\n"
           "  --headless       no window: print the information lines, then the status code and its\n"
           "                   text as the last line, and exit with one of these codes:\n"
           "    0   success\n"
           "    1   bad command line\n"
           "    2   firmware file missing, unreadable or not 28672 bytes (nothing is sent)\n"
           "    3   the device cannot be opened or set up (status 0x05, 0x07, 0x09, 0x0B)\n"
           "    4   no unit answered the detection\n"
           "    5   the unit that answered reports another name\n"
           "    6   the identity check before program or verify failed (status 0x03)\n"
           "    7   a block or the verify command got no answer in time (status 0x0F)\n"
           "    8   the unit's answer was damaged (status 0x23, 0x25, 0x27, 0x2B)\n"
           "    9   verify: the unit's check values differ from the file's (status 0x4D)\n"
           "    10  the unit reported a failure status (\"unit status 0x..\" on the last line)\n"
           "  --version        print the program's version and exit\n";
}

// Prefers the path the kernel reports for the running executable and falls back to argv0 when
// readlink fails. If both give nothing, the directory is ".".
std::string DefaultFirmwarePath(const char* argv0) {
    std::string exe;
    char buf[PATH_MAX];
    // readlink writes no terminator, so exactly n bytes are taken as the path.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        exe.assign(buf, static_cast<std::size_t>(n));
    } else if (argv0 != nullptr) {
        exe = argv0;
    }
    // /opt/tool/bin/fwup gives dir /opt/tool/bin, while a bare name such as "fwup" has no slash
    // and gives ".".
    const auto slash = exe.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
    // An installed tool (under /usr) takes the site's image from
    // /etc/velcor200efm: nothing of the site's lives under /usr.
    if (dir == "/usr" || dir.rfind("/usr/", 0) == 0) return std::string(kSystemFirmwareDir) + kDefaultFirmwareFileName;
    return dir + "/" + kDefaultFirmwareFileName;
}

}  // namespace velcor::fwup
