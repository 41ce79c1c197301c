// Low-latency request and latency-timer check on open: a real pseudo-terminal
// (no low-latency support, no adapter) and fake sysfs trees laid out as the
// kernel lays out an FTDI adapter's port.
#include "platform/port_latency.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace velcor {
namespace {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "velcor-latency-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void WriteFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// Where the adapter's latency_timer can be found.
enum class Layout {
    kClassTtyLink,   // class/tty/<name> -> the tty device, whose device link leads to the usb-serial port
    kUsbSerialOnly,  // only bus/usb-serial/devices/<name>
    kNotThere,       // the tty is unknown to sysfs (a pty)
};

// Lays out a sysfs tree for ttyName the way the kernel does for ftdi_sio,
// with relative links; timer is the latency_timer content (none: no file, as
// on a CP210x).
fs::path FakeSysfs(const fs::path& root, const std::string& ttyName, Layout layout,
                   const std::optional<std::string>& timer) {
    const fs::path usbPort = root / "devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0" / ttyName;
    fs::create_directories(usbPort);
    if (timer) WriteFile(usbPort / "latency_timer", *timer);
    if (layout == Layout::kClassTtyLink) {
        const fs::path ttyDev = usbPort / "tty" / ttyName;
        fs::create_directories(ttyDev);
        fs::create_directory_symlink("../../../" + ttyName, ttyDev / "device");
        fs::create_directories(root / "class/tty");
        fs::create_directory_symlink(
            "../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/" + ttyName + "/tty/" + ttyName,
            root / "class/tty" / ttyName);
    } else if (layout == Layout::kUsbSerialOnly) {
        fs::create_directories(root / "bus/usb-serial/devices");
        fs::create_directory_symlink("../../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/" + ttyName,
                                     root / "bus/usb-serial/devices" / ttyName);
    }
    return root;
}

struct TimerCase {
    const char* label;
    Layout layout;
    std::optional<std::string> timer;
    int expectMs;
    bool expectWarning;
};

class LatencyTimerTest : public ::testing::TestWithParam<TimerCase> {};

TEST_P(LatencyTimerTest, ReadsTheTimerAndWarnsAboveOneMs) {
    const TimerCase& c = GetParam();
    TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    const fs::path root = FakeSysfs(tmp.path(), "ttyUSB0", c.layout, c.timer);

    // No port open (fd -1): only the sysfs side is looked at. The device path
    // is what a connection file holds.
    const PortLatency r = RequestLowLatency(-1, "/dev/ttyUSB0", root.string());
    EXPECT_FALSE(r.lowLatencySet);
    EXPECT_EQ(r.latencyTimerMs, c.expectMs);
    if (c.expectWarning) {
        EXPECT_NE(r.warning.find("ttyUSB0"), std::string::npos) << r.warning;
        EXPECT_NE(r.warning.find(std::to_string(c.expectMs) + " ms"), std::string::npos) << r.warning;
        EXPECT_NE(r.warning.find(kUdevRuleName), std::string::npos) << r.warning;
        // The one-off fix names the file that was read, so it can be written.
        EXPECT_NE(r.warning.find(r.timerPath), std::string::npos) << r.warning;
        EXPECT_TRUE(fs::exists(r.timerPath));
    } else {
        EXPECT_EQ(r.warning, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    FakeSysfs, LatencyTimerTest,
    ::testing::Values(TimerCase{"default16", Layout::kClassTtyLink, "16\n", 16, true},
                      TimerCase{"udevRule1", Layout::kClassTtyLink, "1\n", 1, false},
                      TimerCase{"two", Layout::kClassTtyLink, "2\n", 2, true},
                      TimerCase{"zero", Layout::kClassTtyLink, "0\n", 0, false},
                      TimerCase{"missingAttribute", Layout::kClassTtyLink, std::nullopt, -1, false},
                      TimerCase{"usbSerialBusOnly", Layout::kUsbSerialOnly, "16\n", 16, true},
                      TimerCase{"ttyNotInSysfs", Layout::kNotThere, "16\n", -1, false},
                      TimerCase{"garbage", Layout::kClassTtyLink, "sixteen\n", -1, false},
                      TimerCase{"outOfRange", Layout::kClassTtyLink, "99999\n", -1, false},
                      TimerCase{"empty", Layout::kClassTtyLink, "", -1, false}),
    [](const ::testing::TestParamInfo<TimerCase>& info) { return std::string(info.param.label); });

TEST(PortLatency, PseudoTerminalHasNoLowLatencyAndNoWarning) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slavePath = ::ptsname(master);
    const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);

    const PortLatency r = RequestLowLatency(slave, slavePath);  // the real /sys
    EXPECT_FALSE(r.lowLatencySet);
    EXPECT_EQ(r.latencyTimerMs, -1);
    EXPECT_EQ(r.warning, "");

    // The pty still works after the refused request.
    ASSERT_EQ(::write(slave, "ok", 2), 2);
    char buf[4] = {};
    EXPECT_EQ(::read(master, buf, sizeof buf), 2);
    ::close(slave);
    ::close(master);
}

TEST(PortLatency, ClosedDescriptorIsHarmless) {
    TempDir tmp;
    const fs::path root = FakeSysfs(tmp.path(), "ttyUSB3", Layout::kClassTtyLink, "1\n");
    const PortLatency r = RequestLowLatency(12345, "ttyUSB3", root.string());
    EXPECT_FALSE(r.lowLatencySet);
    EXPECT_EQ(r.latencyTimerMs, 1);
    EXPECT_EQ(r.warning, "");
}

TEST(PortLatency, ByIdLinkResolvesToTheKernelName) {
    TempDir tmp;
    WriteFile(tmp.path() / "dev/ttyUSB9", "");
    fs::create_directories(tmp.path() / "dev/serial/by-id");
    const fs::path link = tmp.path() / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0";
    fs::create_symlink("../../ttyUSB9", link);
    EXPECT_EQ(TtyKernelName(link.string()), "ttyUSB9");
    EXPECT_EQ(TtyKernelName("ttyUSB3"), "ttyUSB3");
    EXPECT_EQ(TtyKernelName("/dev/no-such-dir/ttyACM4"), "ttyACM4");

    // Through the link the adapter's timer is found under its kernel name.
    const fs::path root = FakeSysfs(tmp.path() / "sys", "ttyUSB9", Layout::kClassTtyLink, "16\n");
    const PortLatency r = RequestLowLatency(-1, link.string(), root.string());
    EXPECT_EQ(r.latencyTimerMs, 16);
    EXPECT_NE(r.warning.find("ttyUSB9"), std::string::npos) << r.warning;
}

TEST(LatencyCheck, WarnsOncePerTtyHoweverOftenItIsOpened) {
    TempDir tmp;
    const fs::path root = tmp.path() / "sys";
    FakeSysfs(root, "ttyUSB0", Layout::kClassTtyLink, "16\n");
    FakeSysfs(root, "ttyUSB1", Layout::kUsbSerialOnly, "16\n");
    FakeSysfs(root, "ttyUSB2", Layout::kUsbSerialOnly, "1\n");
    // A by-id link to ttyUSB0: the same adapter under another name.
    WriteFile(tmp.path() / "dev/ttyUSB0", "");
    fs::create_directories(tmp.path() / "dev/serial/by-id");
    const fs::path byId = tmp.path() / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0";
    fs::create_symlink("../../ttyUSB0", byId);

    LatencyCheck check(root.string());
    int warnings = 0;
    // Ten searches, each reopening every port.
    for (int search = 0; search < 10; ++search) {
        for (const std::string& path : {std::string("/dev/ttyUSB0"), std::string("/dev/ttyUSB1"),
                                        std::string("/dev/ttyUSB2"), byId.string()}) {
            const std::string w = check.onOpen(-1, path);
            if (!w.empty()) ++warnings;
        }
    }
    EXPECT_EQ(warnings, 2);  // ttyUSB0 and ttyUSB1, once each
}

TEST(LatencyCheck, SeparateChecksKeepSeparateMemories) {
    TempDir tmp;
    FakeSysfs(tmp.path(), "ttyUSB0", Layout::kClassTtyLink, "16\n");
    LatencyCheck a(tmp.path().string());
    LatencyCheck b(tmp.path().string());
    EXPECT_NE(a.onOpen(-1, "/dev/ttyUSB0"), "");
    EXPECT_EQ(a.onOpen(-1, "/dev/ttyUSB0"), "");
    EXPECT_NE(b.onOpen(-1, "/dev/ttyUSB0"), "");
}

TEST(PortLatency, NamesThatLeaveTheTtyClassAreRefused) {
    TempDir tmp;
    // Files that "..", "." or an empty name would reach.
    WriteFile(tmp.path() / "class/device/latency_timer", "16\n");
    WriteFile(tmp.path() / "class/tty/device/latency_timer", "16\n");
    WriteFile(tmp.path() / "bus/usb-serial/latency_timer", "16\n");
    for (const char* name : {"..", ".", "", "a/b"}) {
        EXPECT_EQ(ReadLatencyTimerMs(tmp.path().string(), name), -1) << name;
    }
}

}  // namespace
}  // namespace velcor
