// Headless mode of the upgrade tool: the wizard's logic without a window,
// for production scripts and tests. The information lines (and the device
// label) are printed as they come; the exit code is the operation's status
// code, 0 on success.
#pragma once
#include <cstdio>

#include "upgrade/fwup_clock.h"
#include "upgrade/fwup_transport.h"
#include "upgrade/tool_options.h"

namespace velcor::fwup {

// Runs options.command (program, verify or detect) with the firmware file
// options.firmware. Exit codes: the status code of the operation; detect
// gives 0 for a unit found, 15 when none answers, 0x5F for a unit with
// another name; kExitFirmwareRefused when the firmware file cannot be used
// (checked before anything is sent); the open status (5, 7, 9, 11) when the
// device cannot be opened.
int RunHeadless(const ToolOptions& options, Transport& transport, Clock& clock, std::FILE* out);

}  // namespace velcor::fwup
