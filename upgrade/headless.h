// Headless mode of the upgrade tool: the wizard's logic without a window,
// for production scripts and tests. The information lines (and the device
// label) are printed as they come; the last line is the outcome's status
// code and its text, "status 0x0F: 串口接收超时！" for what the tool found
// itself or "unit status 0x49: 编程过程出错，数据无法写入！" for a failure
// the unit reported. The exit code is one of kExit... (tool_options.h).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "upgrade/fwup_clock.h"
#include "upgrade/fwup_transport.h"
#include "upgrade/tool_options.h"

namespace velcor::fwup {

// Runs options.command (program, verify or detect) with the firmware file
// options.firmware and returns the exit code: kExitFirmwareRefused when the
// firmware file cannot be used (checked before anything is sent, the last
// line names the file and the reason), kExitOpenFailed when the device
// cannot be opened, kExitNoUnit or kExitWrongUnit when the detection finds
// no matching unit, else ExitCodeForStatus of the operation's status.
int RunHeadless(const ToolOptions& options, Transport& transport, Clock& clock, std::FILE* out);

// Exit code of an operation that ended with `status`: 0 for success,
// kExitUnitStatus for any failure status the unit reported itself
// (fromUnit), otherwise the tool's own code for the status.
int ExitCodeForStatus(std::uint8_t status, bool fromUnit);
// The last line of the headless output for `status`.
std::string StatusLine(std::uint8_t status, bool fromUnit);

}  // namespace velcor::fwup
