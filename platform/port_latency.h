// Low latency on a unit's serial port. Every command waits for the unit's
// reply before the next one goes out, so whatever holds a reply back adds up
// over a job: a USB serial adapter keeps a short reply in its buffer until its
// latency timer runs out (16 ms by default on FTDI adapters, against a few
// hundred microseconds on the line). On open the host asks the tty driver for
// low latency and reads the adapter's latency timer back from sysfs.
//
// Plain C++ and POSIX; the sysfs root is a parameter so a test can hand in a
// fake tree.
#pragma once
#include <set>
#include <string>
#include <utility>

namespace velcor {

// The installed udev rule that sets the latency timer of the units' adapters.
inline constexpr const char* kUdevRuleName = "70-velcor200efm.rules";

struct PortLatency {
    bool lowLatencySet = false;  // the driver took ASYNC_LOW_LATENCY (ptys and some drivers do not)
    int latencyTimerMs = -1;     // the adapter's latency timer, -1 when it has none we can read
    std::string timerPath;       // where it was read (below the sysfs root)
    std::string warning;         // empty, or what holds replies back and how to fix it
};

// The kernel's name of the tty behind a device path: symbolic links such as
// /dev/serial/by-id/usb-FTDI_..._A1B2C3-if00-port0 are followed, so the answer
// is "ttyUSB0". A bare name without a slash ("ttyUSB0") is taken as it is.
std::string TtyKernelName(const std::string& devicePath);

// The latency timer (ms) of the USB adapter behind the tty called ttyName, or
// -1 when there is none: a pty, a built-in UART, a CP210x, an unreadable or
// malformed attribute. Looks at <sysfsRoot>/class/tty/<name>/device/latency_timer
// (the tty's device link leads to the usb-serial port) and then at
// <sysfsRoot>/bus/usb-serial/devices/<name>/latency_timer. path receives the
// file that was read.
int ReadLatencyTimerMs(const std::string& sysfsRoot, const std::string& ttyName, std::string* path = nullptr);

// The warning for a latency timer of timerMs on ttyName, or an empty string
// when the timer is 1 ms or less (or unknown, -1).
std::string LatencyTimerWarning(const std::string& ttyName, int timerMs, const std::string& timerPath);

// Asks the tty open on fd for low latency (ASYNC_LOW_LATENCY through
// TIOCGSERIAL/TIOCSSERIAL; a driver that does not know the request, a pty for
// one, is left as it is and nothing is reported), then reads the adapter's
// latency timer for devicePath below sysfsRoot and fills in the warning when
// it is above 1 ms. Never fails: the port works either way, only slower.
PortLatency RequestLowLatency(int fd, const std::string& devicePath, const std::string& sysfsRoot = "/sys");

// What the serial ports of one program do on every open: ask for low latency
// and warn about a slow adapter once per tty for the whole run, however often
// the search reopens the port or moves it to another channel.
class LatencyCheck {
public:
    explicit LatencyCheck(std::string sysfsRoot = "/sys") : sysfsRoot_(std::move(sysfsRoot)) {}
    // The warning for the port just opened on fd, or an empty string when its
    // adapter is fast or the warning for this tty was given before.
    std::string onOpen(int fd, const std::string& devicePath);

private:
    std::string sysfsRoot_;
    std::set<std::string> warned_;  // kernel tty names
};

// The check the Qt serial ports share (they all live on the GUI thread).
LatencyCheck& SharedLatencyCheck();

}  // namespace velcor
