// Puts the host's modules behind the main window's controls: the commands,
// file loads and saves, the timers and the keyboard, the lock-bit cells, the
// chip selection dialog, the BIN offset dialog, the hex views and the
// serial-number dialog. Called once, after the core's subsystems are
// installed on the Host.
#pragma once

namespace velcor {
class Host;
}

namespace velcor::ui {

class TEFMProgrammer;

void InstallWindowModules(Host& host, TEFMProgrammer& window);

// False (with a log line and, unless unattended, a box) while the production
// records store is not open: no chip is programmed without a record.
bool ProductionAllowed(Host& host, const TEFMProgrammer& window);

}  // namespace velcor::ui
