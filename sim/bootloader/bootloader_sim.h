// The unit in upgrade mode: its boot loader, answering the firmware-upgrade
// tool on a pseudo-terminal. velcor-unitsim runs it for "--bootloader".
#pragma once

namespace velcor::sim {

// argv[0] is "--bootloader"; the boot-loader options follow from argv[1].
// Returns the process exit code.
int RunBootloaderSim(int argc, char** argv);

}  // namespace velcor::sim
