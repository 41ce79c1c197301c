// End to end: the headless upgrade tool against the simulated boot loader on
// a pseudo-terminal, with the firmware file generated here.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/bootloader_keys.h"
#include "common/crc_sum16.h"
#include "fake_transport.h"

namespace {

namespace fs = std::filesystem;
using velcor::fwup::test::Bytes;

struct Result {
    int exitCode = -1;
    std::string output;
};

pid_t Spawn(const std::vector<std::string>& argv, int& stdoutFd) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    stdoutFd = fds[0];
    return pid;
}

// Runs a program to its end (killed after 60 s) and collects its stdout.
Result RunProgram(const std::vector<std::string>& argv) {
    Result r;
    int fd = -1;
    const pid_t pid = Spawn(argv, fd);
    if (pid < 0) return r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buf[1024];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) > 0) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            r.output.append(buf, static_cast<std::size_t>(n));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            break;
        }
    }
    ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The boot-loader simulator, running for the life of the object.
class BootloaderSim {
public:
    explicit BootloaderSim(const std::vector<std::string>& options) {
        std::vector<std::string> argv{VELCOR_UNITSIM_PATH, "--bootloader"};
        argv.insert(argv.end(), options.begin(), options.end());
        pid_ = Spawn(argv, fd_);
        // The first line on stdout is the pseudo-terminal's path.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        char c = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            if (::read(fd_, &c, 1) != 1) break;
            if (c == '\n') break;
            path_.push_back(c);
        }
    }
    ~BootloaderSim() { Stop(); }

    const std::string& Path() const { return path_; }

    // SIGTERM and wait; returns the exit code.
    int Stop() {
        if (pid_ <= 0) return exit_;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::close(fd_);
        pid_ = -1;
        exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exit_;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    int exit_ = -1;
    std::string path_;
};

class UpgradeEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("fwup_e2e_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        image = velcor::fwup::test::PatternImage(0x3C);
        firmware = (dir / "firmware.bin").string();
        WriteFile(firmware, image);
        held = (dir / "held.bin").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    static void WriteFile(const std::string& path, const Bytes& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static Bytes ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    Result Tool(const BootloaderSim& sim, const std::string& command, const std::string& fw = "") {
        return RunProgram({VELCOR_FWUP_PATH, "--headless", "--port", sim.Path(), "--firmware", fw.empty() ? firmware : fw,
                    command});
    }

    fs::path dir;
    Bytes image;
    std::string firmware;
    std::string held;
};

TEST_F(UpgradeEndToEnd, ProgramAndVerifyLeaveTheImageInTheUnit) {
    BootloaderSim sim({"--image-out", held});
    ASSERT_FALSE(sim.Path().empty());
    const Result detect = Tool(sim, "detect");
    EXPECT_EQ(detect.exitCode, 0) << detect.output;
    EXPECT_NE(detect.output.find("Velcor200EFM V3"), std::string::npos) << detect.output;

    const Result program = Tool(sim, "program");
    EXPECT_EQ(program.exitCode, 0) << program.output;
    EXPECT_NE(program.output.find("操作成功！"), std::string::npos) << program.output;
    char cs1[64];
    std::snprintf(cs1, sizeof cs1, "CheckSum 1 = 0x%04X", velcor::CrcSum16(image.data(), 0, 28671));
    EXPECT_NE(program.output.find(cs1), std::string::npos) << program.output;

    const Result verify = Tool(sim, "verify");
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_EQ(ReadFile(held), image);
}

TEST_F(UpgradeEndToEnd, VerifyComparesWithWhatTheUnitHolds) {
    {
        BootloaderSim programmed({"--image-in", firmware});
        EXPECT_EQ(Tool(programmed, "verify").exitCode, 0);
    }
    BootloaderSim erased({});
    const Result r = Tool(erased, "verify");
    EXPECT_EQ(r.exitCode, 0x4D) << r.output;
    EXPECT_NE(r.output.find("总数据校验和不一致！"), std::string::npos) << r.output;
}

struct FaultCase {
    const char* what;
    std::vector<std::string> simOptions;
    const char* command;
    int exitCode;
    const char* text;        // a line the tool prints
    int blocksWritten;       // blocks of the image the unit holds afterwards (-1: not checked)
};

TEST_F(UpgradeEndToEnd, InjectedFaultsGiveTheirStatusAndExitCode) {
    const FaultCase cases[] = {
        {"silent unit, detect", {"--silent"}, "detect", 0x0F, "未发现设备!，请检查连接！", -1},
        {"silent unit, program", {"--silent"}, "program", 7, "初始化串口错误！", 0},
        {"unit reports no device", {"--no-device"}, "detect", 0x0F, "未发现设备!，请检查连接！", -1},
        {"other name, detect", {"--name", "Velcor200STM8"}, "detect", 0x5F, "设备不匹配，请检查并确认", -1},
        {"other name, program", {"--name", "Velcor200STM8"}, "program", 7, "设备不匹配，请检查并确认", 0},
        {"identity check unanswered", {"--identify-limit", "1"}, "program", 3, "串口同通讯错误！", 0},
        {"block never acknowledged", {"--silent-block", "3"}, "program", 0x0F, "串口接收超时！", 3},
        {"block reply with a bad check value", {"--bad-check-block", "0"}, "program", 0x23, "数据包校验和不正确！", 1},
        {"block refused", {"--fail-block", "2"}, "program", 0x49, "编程过程出错，数据无法写入！", 2},
        {"block refused with 0x60", {"--fail-block", "13:0x60"}, "program", 0x60, "Flash损坏或出错!", 13},
        {"wrong check values on verify", {"--image-in", "@firmware", "--wrong-sums"}, "verify", 0x4D, "总数据校验和不一致！", -1},
        {"verify refused", {"--verify-status", "0x40"}, "verify", 0x40, "擦除芯片失败！", -1},
        {"verify unanswered", {"--silent-verify"}, "verify", 0x0F, "串口接收超时！", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> options{"--image-out", held};
        for (const auto& o : c.simOptions) options.push_back(o == "@firmware" ? firmware : o);
        BootloaderSim sim(options);
        ASSERT_FALSE(sim.Path().empty());
        const Result r = Tool(sim, c.command);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
        EXPECT_EQ(sim.Stop(), 0);
        if (c.blocksWritten >= 0) {
            // The blocks before the failing one stay written; the rest stays erased.
            const Bytes heldBytes = ReadFile(held);
            ASSERT_EQ(heldBytes.size(), image.size());
            const std::size_t cut = static_cast<std::size_t>(c.blocksWritten) * velcor::bootloader::kBlockBytes;
            EXPECT_TRUE(std::equal(image.begin(), image.begin() + static_cast<long>(cut), heldBytes.begin()));
            EXPECT_TRUE(std::all_of(heldBytes.begin() + static_cast<long>(cut), heldBytes.end(),
                                    [](std::uint8_t b) { return b == 0xFF; }));
        }
    }
}

TEST_F(UpgradeEndToEnd, UnusableFirmwareFileIsRefusedBeforeTheUnitIsTouched) {
    const std::string shortFile = (dir / "short.bin").string();
    WriteFile(shortFile, Bytes(image.begin(), image.end() - 1));
    const std::pair<std::string, std::string> cases[] = {
        {(dir / "missing.bin").string(), "missing.bin"},
        {shortFile, "28671 bytes"},
    };
    for (const auto& [file, mention] : cases) {
        BootloaderSim sim({"--image-out", held, "--verbose"});
        for (const char* command : {"program", "verify"}) {
            const Result r = Tool(sim, command, file);
            EXPECT_EQ(r.exitCode, 2) << r.output;
            EXPECT_NE(r.output.find(mention), std::string::npos) << r.output;
        }
        sim.Stop();
        EXPECT_EQ(ReadFile(held), Bytes(image.size(), 0xFF));
    }
}

TEST_F(UpgradeEndToEnd, MissingPortGivesStatus5) {
    const Result r = RunProgram({VELCOR_FWUP_PATH, "--headless", "--port", (dir / "nosuchtty").string(), "--firmware",
                          firmware, "program"});
    EXPECT_EQ(r.exitCode, 5) << r.output;
    EXPECT_NE(r.output.find("不能打开或使用串口！"), std::string::npos) << r.output;
}

}  // namespace
