#include "platform/port_latency.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <utility>

namespace velcor {

namespace {

// The largest latency timer an FTDI adapter takes.
constexpr int kMaxTimerMs = 255;

// A sysfs attribute holding one small decimal number and a newline. -1 when
// the file is missing, unreadable or holds anything else.
int ReadTimerFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) return -1;
    char text[16] = {};
    in.read(text, sizeof text - 1);
    const std::string_view s(text, static_cast<std::size_t>(in.gcount()));
    int value = 0;
    std::size_t i = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        value = value * 10 + (s[i] - '0');
        if (value > kMaxTimerMs) return -1;
    }
    if (i == 0) return -1;
    for (; i < s.size(); ++i) {
        if (s[i] != '\n' && s[i] != ' ') return -1;
    }
    return value;
}

bool ValidTtyName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

std::string TtyKernelName(const std::string& devicePath) {
    if (devicePath.find('/') == std::string::npos) return devicePath;
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(devicePath, ec);
    const std::filesystem::path& p = ec ? std::filesystem::path(devicePath) : real;
    return p.filename().string();
}

int ReadLatencyTimerMs(const std::string& sysfsRoot, const std::string& ttyName, std::string* path) {
    if (!ValidTtyName(ttyName)) return -1;
    // The tty's device link leads to the usb-serial port, which carries the
    // attribute (ftdi_sio); the usb-serial bus lists the same port by name.
    const std::string candidates[] = {
        sysfsRoot + "/class/tty/" + ttyName + "/device/latency_timer",
        sysfsRoot + "/bus/usb-serial/devices/" + ttyName + "/latency_timer",
    };
    for (const std::string& c : candidates) {
        const int ms = ReadTimerFile(c);
        if (ms < 0) continue;
        if (path != nullptr) *path = c;
        return ms;
    }
    return -1;
}

std::string LatencyTimerWarning(const std::string& ttyName, int timerMs, const std::string& timerPath) {
    if (timerMs <= 1) return {};
    const std::string ms = std::to_string(timerMs);
    return ttyName + ": the USB adapter's latency timer is " + ms + " ms, so every reply of the unit can wait " + ms +
           " ms before it reaches the host. Fix: install the udev rule " + kUdevRuleName +
           " (it sets 1 ms; see HARDWARE.md) and plug the adapter in again, or for now: echo 1 | sudo tee " +
           timerPath;
}

PortLatency RequestLowLatency(int fd, const std::string& devicePath, const std::string& sysfsRoot) {
    PortLatency result;
    serial_struct ss{};
    if (fd >= 0 && ::ioctl(fd, TIOCGSERIAL, &ss) == 0) {
        if ((ss.flags & ASYNC_LOW_LATENCY) == 0) {
            ss.flags |= ASYNC_LOW_LATENCY;
            // A refusal (EPERM, EINVAL) leaves the port as it was; the
            // latency timer read below tells whether that matters.
            if (::ioctl(fd, TIOCSSERIAL, &ss) == 0) {
                serial_struct check{};
                result.lowLatencySet = ::ioctl(fd, TIOCGSERIAL, &check) == 0 && (check.flags & ASYNC_LOW_LATENCY) != 0;
            }
        } else {
            result.lowLatencySet = true;
        }
    }
    const std::string name = TtyKernelName(devicePath);
    result.latencyTimerMs = ReadLatencyTimerMs(sysfsRoot, name, &result.timerPath);
    result.warning = LatencyTimerWarning(name, result.latencyTimerMs, result.timerPath);
    return result;
}

std::string LatencyCheck::onOpen(int fd, const std::string& devicePath) {
    PortLatency r = RequestLowLatency(fd, devicePath, sysfsRoot_);
    if (r.warning.empty()) return {};
    if (!warned_.insert(TtyKernelName(devicePath)).second) return {};
    return std::move(r.warning);
}

LatencyCheck& SharedLatencyCheck() {
    static LatencyCheck check;
    return check;
}

}  // namespace velcor
