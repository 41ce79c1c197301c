// Options of the boot-loader simulator (velcor-unitsim --bootloader ...).
#pragma once
#include <string>
#include <vector>

#include "bootloader/bootloader_unit.h"

namespace velcor::sim {

struct BootloaderOptions {
    BootloaderConfig config;
    std::string imageIn;   // flash contents at start (28,672 bytes); erased when empty
    std::string imageOut;  // written after every accepted block and at exit
    bool verbose = false;
    bool help = false;
};

// args: the arguments after "--bootloader". False with a message on a bad one.
bool ParseBootloaderOptions(const std::vector<std::string>& args, BootloaderOptions& options, std::string& error);
const char* BootloaderUsage();

}  // namespace velcor::sim
