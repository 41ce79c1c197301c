// Command line of Velcor200EFMV3_FwUp:
//   Velcor200EFMV3_FwUp [--device SERIAL | --port PATH] [--firmware FILE]
//   Velcor200EFMV3_FwUp --headless [--device SERIAL | --port PATH] [--firmware FILE] program|verify|detect
#pragma once
#include <string>
#include <vector>

namespace velcor::fwup {

enum class HeadlessCommand { kNone, kProgram, kVerify, kDetect };

struct ToolOptions {
    bool headless = false;
    bool help = false;
    std::string device;    // USB serial number (libftdi1)
    std::string port;      // tty path (serial driver or simulator)
    std::string firmware;  // empty: the default file beside the program
    HeadlessCommand command = HeadlessCommand::kNone;
};

// Parses the arguments after the program name. False with a message for
// anything it does not understand.
bool ParseToolOptions(const std::vector<std::string>& args, ToolOptions& options, std::string& error);
std::string ToolUsage();
// The default firmware file: kDefaultFirmwareFileName in the program's directory.
std::string DefaultFirmwarePath(const char* argv0);

// Exit codes of the headless mode besides the status codes of the link.
inline constexpr int kExitUsage = 1;
inline constexpr int kExitFirmwareRefused = 2;

}  // namespace velcor::fwup
