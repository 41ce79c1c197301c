// The system's serial devices on Linux: USB serial adapters whose kernel
// driver is ftdi_sio or cp210x, found in sysfs.
#pragma once
#include <string>
#include <vector>

#include "engine/interfaces.h"

namespace velcor {

class SysfsPortSystem : public PortSystem {
public:
    explicit SysfsPortSystem(std::string sysClassTty = "/sys/class/tty", std::string devDir = "/dev");
    std::vector<std::string> listUnitDevices() override;
    // Opens the device without blocking; a device another program holds
    // exclusively, or whose lock file names a live process, fails.
    bool probe(const std::string& path) override;

private:
    std::string sysClassTty_;
    std::string devDir_;
};

}  // namespace velcor
