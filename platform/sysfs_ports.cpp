/*
 * Finds unit devices by reading each tty's driver link under the sysfs tty directory and mapping
 * matches to device paths. probe then checks a candidate's lock files and tries a non-blocking
 * open.
 */
#include "platform/sysfs_ports.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

namespace velcor {

namespace fs = std::filesystem;

SysfsPortSystem::SysfsPortSystem(std::string sysClassTty, std::string devDir)
    : sysClassTty_(std::move(sysClassTty)), devDir_(std::move(devDir)) {}

std::vector<std::string> SysfsPortSystem::listUnitDevices() {
    std::vector<std::string> out;
    std::error_code ec;
    // A missing or unreadable directory leaves ec set and yields an empty list.
    for (const auto& entry : fs::directory_iterator(sysClassTty_, ec)) {
        std::error_code e2;
        const fs::path driver = fs::read_symlink(entry.path() / "device" / "driver", e2);
        if (e2) continue;
        const std::string name = driver.filename().string();
        if (name == "ftdi_sio" || name == "cp210x") out.push_back(devDir_ + "/" + entry.path().filename().string());
    }
    // Sorted so the same adapters come back in the same order.
    std::sort(out.begin(), out.end());
    return out;
}

namespace {
bool LockedByLiveProcess(const std::string& path) {
    const std::string base = fs::path(path).filename().string();
    for (const char* dir : {"/var/lock/", "/run/lock/"}) {
        std::ifstream f(std::string(dir) + "LCK.." + base);
        if (!f) continue;
        long pid = 0;
        f >> pid;
        // Signal 0 only tests whether the process exists; EPERM means it exists under another
        // user.
        if (pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) return true;
    }
    return false;
}
}  // namespace

bool SysfsPortSystem::probe(const std::string& path) {
    if (LockedByLiveProcess(path)) return false;
    // O_NONBLOCK keeps the open from waiting on the line; O_NOCTTY keeps the device from becoming
    // the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace velcor
