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
// The default firmware file: kDefaultFirmwareFileName in the program's directory,
// or in kSystemFirmwareDir for a tool installed under /usr.
std::string DefaultFirmwarePath(const char* argv0);

// Exit codes of the headless mode. The tool's own outcomes have codes 1 to
// 9; any failure status the unit reports in its answer gives 10, so a unit's
// status byte can never pass for one of the tool's codes. The status code
// and its text are the last line of the output (see headless.h).
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitUsage = 1;             // bad command line
inline constexpr int kExitFirmwareRefused = 2;   // firmware file missing, unreadable or of the wrong size
inline constexpr int kExitOpenFailed = 3;        // the device cannot be opened or set up (0x05, 0x07, 0x09, 0x0B)
inline constexpr int kExitNoUnit = 4;            // no unit answered the detection
inline constexpr int kExitWrongUnit = 5;         // the unit that answered reports another name
inline constexpr int kExitIdentityFailed = 6;    // the identity check before program or verify failed (0x03)
inline constexpr int kExitNoAnswer = 7;          // a block or the verify command got no answer in time (0x0F, 0x0D)
inline constexpr int kExitDamagedAnswer = 8;     // the unit's answer was damaged (0x23, 0x25, 0x27, 0x2B)
inline constexpr int kExitSumMismatch = 9;       // verify: the unit's check values differ from the file's (0x4D)
inline constexpr int kExitUnitStatus = 10;       // the unit reported a failure status

}  // namespace velcor::fwup
