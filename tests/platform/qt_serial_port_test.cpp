// The Qt serial port's latency handling over a real pseudo-terminal: a pty
// has no low-latency flag and no latency timer, so opening it must neither
// fail nor warn; with a fake sysfs tree that gives the pty a slow adapter,
// the warning reaches the listener once however often the port is opened.
#include "platform/qt_serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace velcor {
namespace {

struct Recorder : PortListener {
    struct Warning {
        int channel;
        std::string text;
    };
    std::vector<Warning> warnings;
    int hangups = 0;
    void onPortData(int, const std::uint8_t*, std::size_t) override {}
    void onPortHangup(int) override { ++hangups; }
    void onPortWarning(int channel, const std::string& text) override { warnings.push_back({channel, text}); }
};

class Pty {
public:
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) slave_ = ::ptsname(master_);
    }
    ~Pty() {
        if (master_ >= 0) ::close(master_);
    }
    int master() const { return master_; }
    const std::string& slave() const { return slave_; }

    // What arrived on the master within a short wait.
    std::string read() const {
        std::string out;
        pollfd p{master_, POLLIN, 0};
        while (::poll(&p, 1, 200) > 0) {
            char buf[64];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    int master_ = -1;
    std::string slave_;
};

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "velcor-qtport-XXXXXX").string();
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

int g_argc = 1;
char g_name[] = "velcor_platform_qt_tests";
char* g_argv[] = {g_name, nullptr};

TEST(QtSerialPortLatency, PseudoTerminalOpensQuietlyAndStillCarriesBytes) {
    QCoreApplication app(g_argc, g_argv);
    Pty pty;
    ASSERT_FALSE(pty.slave().empty());
    Recorder rec;
    QtSerialPort port(0, &rec);  // the real /sys and the program's shared check
    for (int i = 0; i < 3; ++i) {
        std::string error;
        ASSERT_TRUE(port.open(pty.slave(), error)) << error;
        const std::uint8_t bytes[] = {0xC0, 0xA3, 0xA5, 0x35, 0xC0};
        EXPECT_EQ(port.write(bytes, sizeof bytes), 5);
        EXPECT_TRUE(port.drain(1000));
        EXPECT_EQ(pty.read(), std::string("\xC0\xA3\xA5\x35\xC0", 5));
        port.close();
    }
    EXPECT_TRUE(rec.warnings.empty()) << rec.warnings.front().text;
    EXPECT_EQ(rec.hangups, 0);
}

TEST(QtSerialPortLatency, SlowAdapterIsReportedOnceAcrossReopensAndChannels) {
    QCoreApplication app(g_argc, g_argv);
    Pty pty;
    ASSERT_FALSE(pty.slave().empty());
    // The pty's kernel name (the "5" of /dev/pts/5) gets an adapter with the
    // default 16 ms latency timer in the fake tree.
    TempDir tmp;
    const std::string name = fs::path(pty.slave()).filename().string();
    const fs::path usbPort = tmp.path() / "devices/usb1/1-2/1-2:1.0" / name;
    fs::create_directories(usbPort);
    std::ofstream(usbPort / "latency_timer") << "16\n";
    fs::create_directories(tmp.path() / "bus/usb-serial/devices");
    fs::create_directory_symlink(usbPort, tmp.path() / "bus/usb-serial/devices" / name);

    LatencyCheck check(tmp.path().string());
    Recorder rec;
    QtSerialPort c1(0, &rec, check);
    QtSerialPort c4(3, &rec, check);
    std::string error;
    for (int search = 0; search < 3; ++search) {
        ASSERT_TRUE(c1.open(pty.slave(), error)) << error;
        c1.close();
        ASSERT_TRUE(c4.open(pty.slave(), error)) << error;
        c4.close();
    }
    ASSERT_EQ(rec.warnings.size(), 1u);
    EXPECT_EQ(rec.warnings[0].channel, 0);
    EXPECT_NE(rec.warnings[0].text.find("16 ms"), std::string::npos) << rec.warnings[0].text;
    EXPECT_NE(rec.warnings[0].text.find(kUdevRuleName), std::string::npos) << rec.warnings[0].text;

    // The port still works after the warning.
    ASSERT_TRUE(c1.open(pty.slave(), error)) << error;
    const std::uint8_t byte = 0x55;
    EXPECT_EQ(c1.write(&byte, 1), 1);
    EXPECT_TRUE(c1.drain(1000));
    EXPECT_EQ(pty.read(), "U");
    c1.close();
}

}  // namespace
}  // namespace velcor
