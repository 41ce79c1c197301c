// End to end: the headless upgrade tool against the simulated boot loader on
// a pseudo-terminal, with the firmware file generated here.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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
#include "upgrade/tool_options.h"

namespace {

namespace fs = std::filesystem;
using velcor::fwup::test::Bytes;

// exitCode stays -1 when the program could not be started or did not exit normally.
struct Result {
    int exitCode = -1;
    std::string output;
};

// Starts argv[0] by path with its stdout sent into a pipe, and returns the child pid and the
// pipe's read end. The parent closes the write end, so reading hits end-of-file once the child
// exits; if exec fails the child exits with 127.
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
    // 60 s bounds a hung tool; each poll waits at most 200 ms so the deadline is checked
    // regularly.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buf[1024];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) > 0) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            // End-of-file or a read error means the child closed its stdout.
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
    // A child killed by a signal, including by the deadline above, reports -1.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The boot-loader simulator, running for the life of the object.
class BootloaderSim {
public:
    // Starts the simulator in boot-loader mode and reads its first stdout line one byte at a time,
    // stopping at the newline, to get the pseudo-terminal's path. If nothing arrives within 10 s
    // the path stays empty, which the tests check.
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
    // Stops the simulator if a test did not, so no process is left behind.
    ~BootloaderSim() { Stop(); }

    const std::string& Path() const { return path_; }

    // SIGTERM and wait; returns the exit code.
    int Stop() {
        // A second call returns the exit code cached from the first.
        if (pid_ <= 0) return exit_;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::close(fd_);
        pid_ = -1;
        // The tests expect 0 here, so the simulator must end normally on SIGTERM.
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
        // The directory name carries the pid and the test name, so parallel runs and separate
        // tests do not share files.
        dir = fs::temp_directory_path() / ("fwup_e2e_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        image = velcor::fwup::test::PatternImage(0x3C);
        firmware = (dir / "firmware.bin").string();
        WriteFile(firmware, image);
        // The simulator writes its flash to this file (--image-out), which the tests read once it
        // has stopped.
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

    // Runs the tool in headless mode on the simulator's port with one command; an empty `fw` means
    // the fixture's firmware file.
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
    // The program run must also print CheckSum 1 in the tool's format, four uppercase hex digits.
    EXPECT_NE(program.output.find("操作成功！"), std::string::npos) << program.output;
    char cs1[64];
    std::snprintf(cs1, sizeof cs1, "CheckSum 1 = 0x%04X", velcor::CrcSum16(image.data(), 0, 28671));
    EXPECT_NE(program.output.find(cs1), std::string::npos) << program.output;

    const Result verify = Tool(sim, "verify");
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
    // The held image is read only after Stop, once the simulator has written it.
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
    // An erased unit has different sums from the firmware file, so verify reports a mismatch.
    EXPECT_EQ(r.exitCode, velcor::fwup::kExitSumMismatch) << r.output;
    EXPECT_NE(r.output.find("总数据校验和不一致！"), std::string::npos) << r.output;
}

std::string LastLine(const std::string& output) {
    // Trailing newlines are stripped first; "a\nb\n\n" gives "b".
    std::string text = output;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const auto nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

struct FaultCase {
    const char* what;
    std::vector<std::string> simOptions;
    const char* command;
    int exitCode;
    const char* text;        // a line the tool prints
    const char* lastLine;    // the status line that ends the output
    // Every block before this count holds image data; from there on flash must be 0xFF.
    int blocksWritten;       // blocks of the image the unit holds afterwards (-1: not checked)
};

TEST_F(UpgradeEndToEnd, InjectedFaultsGiveTheirStatusAndExitCode) {
    using namespace velcor::fwup;
    // Each case starts a simulator with one fault and gives the tool's exit code, a line it
    // prints, its final status line, and how many blocks the unit holds afterwards.
    const FaultCase cases[] = {
        {"silent unit, detect", {"--silent"}, "detect", kExitNoUnit, "未发现设备!，请检查连接！",
         "status 0x0F: 串口接收超时！", -1},
        {"silent unit, program", {"--silent"}, "program", kExitNoUnit, "初始化串口错误！",
         "status 0x07: 初始化串口错误！", 0},
        {"unit reports no device", {"--no-device"}, "detect", kExitNoUnit, "未发现设备!，请检查连接！",
         "status 0x0F: 串口接收超时！", -1},
        {"other name, detect", {"--name", "Velcor200STM8"}, "detect", kExitWrongUnit, "设备不匹配，请检查并确认",
         "status 0x5F: 操作失败！", -1},
        {"other name, program", {"--name", "Velcor200STM8"}, "program", kExitWrongUnit, "设备不匹配，请检查并确认",
         "status 0x07: 初始化串口错误！", 0},
        {"identity check unanswered", {"--identify-limit", "1"}, "program", kExitIdentityFailed, "串口同通讯错误！",
         "status 0x03: 串口同通讯错误！", 0},
        {"block never acknowledged", {"--silent-block", "3"}, "program", kExitNoAnswer, "串口接收超时！",
         "status 0x0F: 串口接收超时！", 3},
        {"block reply with a bad check value", {"--bad-check-block", "0"}, "program", kExitDamagedAnswer,
         "数据包校验和不正确！", "status 0x23: 数据包校验和不正确！", 1},
        {"block refused", {"--fail-block", "2"}, "program", kExitUnitStatus, "编程过程出错，数据无法写入！",
         "unit status 0x49: 编程过程出错，数据无法写入！", 2},
        {"block refused with 0x60", {"--fail-block", "13:0x60"}, "program", kExitUnitStatus, "Flash损坏或出错!",
         "unit status 0x60: Flash损坏或出错!", 13},
        {"unit status 1", {"--fail-block", "1:1"}, "program", kExitUnitStatus, "操作失败！",
         "unit status 0x01: 操作失败！", 1},
        {"unit status 2", {"--fail-block", "1:2"}, "program", kExitUnitStatus, "操作失败！",
         "unit status 0x02: 操作失败！", 1},
        {"wrong check values on verify", {"--image-in", "@firmware", "--wrong-sums"}, "verify", kExitSumMismatch,
         "总数据校验和不一致！", "status 0x4D: 总数据校验和不一致！", -1},
        {"one wrong check value copy", {"--image-in", "@firmware", "--wrong-sum-copy", "24"}, "verify",
         kExitSumMismatch, "总数据校验和不一致！", "status 0x4D: 总数据校验和不一致！", -1},
        {"verify refused", {"--verify-status", "0x40"}, "verify", kExitUnitStatus, "擦除芯片失败！",
         "unit status 0x40: 擦除芯片失败！", -1},
        {"verify unanswered", {"--silent-verify"}, "verify", kExitNoAnswer, "串口接收超时！",
         "status 0x0F: 串口接收超时！", -1},
        // Damaged replies.
        {"bad escape in a block reply", {"--bad-escape", "5"}, "program", kExitDamagedAnswer, "数据包格式不对！",
         "status 0x27: 数据包格式不对！", 6},
        {"bad escape in the verify reply", {"--bad-escape", "verify"}, "verify", kExitDamagedAnswer,
         "数据包格式不对！", "status 0x27: 数据包格式不对！", -1},
        {"bad escape in the identify reply", {"--bad-escape", "identify"}, "detect", kExitNoUnit,
         "未发现设备!，请检查连接！", "status 0x0F: 串口接收超时！", -1},
        {"short block reply", {"--short-reply", "0"}, "program", kExitDamagedAnswer, "数据包长度与其指示不一致！",
         "status 0x25: 数据包长度与其指示不一致！", 1},
        {"short verify reply", {"--short-reply", "verify:27"}, "verify", kExitDamagedAnswer,
         "数据包长度与其指示不一致！", "status 0x25: 数据包长度与其指示不一致！", -1},
        {"zero length field in a block reply", {"--zero-length", "9"}, "program", kExitDamagedAnswer,
         "数据包的数据与其长度值不一致！", "status 0x2B: 数据包的数据与其长度值不一致！", 10},
        {"zero length field in the verify reply", {"--image-in", "@firmware", "--zero-length", "verify"}, "verify",
         kExitDamagedAnswer, "数据包的数据与其长度值不一致！", "status 0x2B: 数据包的数据与其长度值不一致！", -1},
        // Replies that come late or in pieces.
        {"slow block reply within the polls", {"--slow-reply", "6:300"}, "program", kExitSuccess, "操作成功！",
         "status 0x00: 操作成功！", 14},
        {"block reply later than the polls", {"--slow-reply", "6:3000"}, "program", kExitNoAnswer, "串口接收超时！",
         "status 0x0F: 串口接收超时！", 7},
        {"every reply in pieces", {"--split-reply", "all:4:1"}, "program", kExitSuccess, "操作成功！",
         "status 0x00: 操作成功！", 14},
        {"every reply in pieces 25 ms apart", {"--split-reply", "all:3:25"}, "program", kExitSuccess, "操作成功！",
         "status 0x00: 操作成功！", 14},
        {"verify reply in pieces 25 ms apart", {"--image-in", "@firmware", "--split-reply", "verify:3:25"}, "verify",
         kExitSuccess, "操作成功！", "status 0x00: 操作成功！", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> options{"--image-out", held};
        // "@firmware" stands for the fixture's firmware file, whose path is known only at run
        // time.
        for (const auto& o : c.simOptions) options.push_back(o == "@firmware" ? firmware : o);
        BootloaderSim sim(options);
        ASSERT_FALSE(sim.Path().empty());
        const Result r = Tool(sim, c.command);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
        EXPECT_EQ(LastLine(r.output), c.lastLine) << r.output;
        EXPECT_EQ(sim.Stop(), 0);
        if (c.blocksWritten >= 0) {
            // The blocks before the failing one stay written; the rest stays erased.
            const Bytes heldBytes = ReadFile(held);
            ASSERT_EQ(heldBytes.size(), image.size());
            // blocksWritten counts whole blocks, so the boundary is blocksWritten × kBlockBytes;
            // for "--silent-block 3" the first three blocks must match.
            const std::size_t cut = static_cast<std::size_t>(c.blocksWritten) * velcor::bootloader::kBlockBytes;
            EXPECT_TRUE(std::equal(image.begin(), image.begin() + static_cast<long>(cut), heldBytes.begin()));
            EXPECT_TRUE(std::all_of(heldBytes.begin() + static_cast<long>(cut), heldBytes.end(),
                                    [](std::uint8_t b) { return b == 0xFF; }));
        }
    }
}

// A raw client on the simulator's pseudo-terminal: writes bytes exactly as
// given and collects what comes back.
class RawLine {
public:
    // Opened non-blocking and set to raw mode, so the terminal layer passes bytes such as 0xC0 and
    // 0xFF through unchanged.
    explicit RawLine(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        termios t{};
        if (fd_ >= 0 && ::tcgetattr(fd_, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~RawLine() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }

    // Writes `bytes` and returns the first reply packet decoded (empty when
    // none comes within `waitMs`).
    Bytes Exchange(const Bytes& bytes, int waitMs = 400) {
        // A partial write counts as a failed exchange and gives no reply.
        if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return {};
        Bytes got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            // Short 10 ms polls keep the waitMs deadline accurate.
            if (::poll(&p, 1, 10) <= 0) continue;
            std::uint8_t buf[512];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) got.insert(got.end(), buf, buf + n);
            // A whole frame: two delimiters and the trailer.
            if (std::count(got.begin(), got.end(), std::uint8_t{0xC0}) >= 2 && got.size() >= 4 &&
                std::all_of(got.end() - 4, got.end(), [](std::uint8_t b) { return b == 0xFF; })) {
                return velcor::fwup::test::UnitDecode(got);
            }
        }
        return {};
    }

private:
    int fd_;
};

// Fills in the last two bytes with the little-endian check value over every byte before them, up
// to size - 3.
Bytes Sealed(Bytes p) {
    const std::uint16_t c = velcor::CrcSum16(p.data(), 0, static_cast<std::uint32_t>(p.size() - 3));
    p[p.size() - 2] = static_cast<std::uint8_t>(c & 0xFF);
    p[p.size() - 1] = static_cast<std::uint8_t>(c >> 8);
    return p;
}

Bytes VerifyRequest(std::uint8_t byte5 = 0) {
    // Bytes 1 and 2 hold 0x57FF little-endian; byte5 lets a test make byte 5 non-zero.
    Bytes p{0xBA, 0xFF, 0x57, 0, 0, byte5, 0, 0, 0, 0};
    return Sealed(p);
}

// A program block of the erased image, scrambled as the tool scrambles it.
Bytes BlockRequest(std::uint8_t k) {
    using namespace velcor::bootloader;
    Bytes p(2058, 0);
    p[0] = 0xB7;
    // Same address rule as the tool's blocks: 0x2000 + 0x400 × k, so block 2 sits at 0x2800.
    const std::uint16_t a = static_cast<std::uint16_t>(0x2000 + 0x400 * k);
    p[1] = static_cast<std::uint8_t>(a & 0xFF);
    p[2] = static_cast<std::uint8_t>(a >> 8);
    p[3] = k;
    p[4] = 14;
    p[5] = 0x0F;
    // Length field 0x0800, that is 2048.
    p[6] = 0x00;
    p[7] = 0x08;
    const std::uint8_t even = static_cast<std::uint8_t>(((kBlockKeyTable[k] & 0xFE) ^ kScrambleConstant1) ^ kScrambleConstant2);
    // The two kScrambleConstant1 terms cancel, so the odd-byte mask is the bare table entry k + 1.
    const std::uint8_t odd = static_cast<std::uint8_t>((kBlockKeyTable[k + 1] ^ kScrambleConstant1) ^ kScrambleConstant1);
    // Scrambles a block of 0xFF bytes, so accepting it leaves the erased flash unchanged.
    for (std::size_t i = 0; i < 2048; ++i) p[8 + i] = static_cast<std::uint8_t>(0xFF ^ (i % 2 == 0 ? even : odd));
    return Sealed(p);
}

// Frames a packet with `trailer` 0xFF bytes after it (the tool sends four).
Bytes Framed(const Bytes& packet, std::size_t trailer) {
    // Drops the four 0xFF that UnitFrame appends and puts back `trailer` of them.
    Bytes f = velcor::fwup::test::UnitFrame(packet);
    f.resize(f.size() - 4);
    f.insert(f.end(), trailer, 0xFF);
    return f;
}

// The simulated boot loader is as strict about what it receives as the unit:
// each frame the tool must never send is refused on the line.
TEST_F(UpgradeEndToEnd, BootLoaderRefusesMalformedHostFrames) {
    BootloaderSim sim({});
    ASSERT_FALSE(sim.Path().empty());
    RawLine line(sim.Path());
    ASSERT_TRUE(line.Ok());
    struct Step {
        const char* what;
        Bytes wire;
        int status;  // byte 8 of the reply; -1: no reply expected
    };
    const Bytes identify{0xA3, 0xA5, 0x35};
    // All steps share one simulator and one line, so the order matters. Block 0 starts the run, 2
    // is refused after 0, then 1 and 2 follow in order. The refused block 2 without a trailer does
    // not break the run.
    const Step steps[] = {
        {"verify with four 0xFF", Framed(VerifyRequest(), 4), 0x00},
        {"verify with five 0xFF", Framed(VerifyRequest(), 5), 0x27},
        {"verify with three 0xFF", Framed(VerifyRequest(), 3), 0x27},
        {"verify with no 0xFF", Framed(VerifyRequest(), 0), 0x27},
        {"verify with a non-zero byte 5", Framed(VerifyRequest(0x01), 4), 0x29},
        {"identify with five 0xFF", Framed(identify, 5), -1},
        {"block 1 before block 0", Framed(BlockRequest(1), 4), 0x29},
        {"block 0", Framed(BlockRequest(0), 4), 0x00},
        {"block 2 after block 0", Framed(BlockRequest(2), 4), 0x29},
        {"block 1 after block 0", Framed(BlockRequest(1), 4), 0x00},
        {"block 2 with no 0xFF", Framed(BlockRequest(2), 0), 0x27},
        {"block 2 with four 0xFF", Framed(BlockRequest(2), 4), 0x00},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // Steps that expect no reply wait only 200 ms.
        const Bytes r = line.Exchange(s.wire, s.status < 0 ? 200 : 1000);
        if (s.status < 0) {
            EXPECT_TRUE(r.empty());
            continue;
        }
        ASSERT_GE(r.size(), 11u);
        const int length = r[6] | (r[7] << 8);
        if (r[0] == 0xBA && s.status == 0) {
            // A successful verify reply carries 20 bytes of check values instead of a one-byte
            // status.
            EXPECT_EQ(length, 20);  // the check values follow
        } else {
            EXPECT_EQ(length, 1);
            EXPECT_EQ(r[8], s.status);
        }
    }
    // The identify request framed as the tool frames it is answered.
    const Bytes r = line.Exchange(Framed(identify, 4));
    ASSERT_GE(r.size(), 27u);
    EXPECT_EQ(r[0], 0xA3);
}

TEST_F(UpgradeEndToEnd, UnusableFirmwareFileIsRefusedBeforeTheUnitIsTouched) {
    const std::string shortFile = (dir / "short.bin").string();
    // One byte short of the image, so it is 28671 bytes, the size the tool must name.
    WriteFile(shortFile, Bytes(image.begin(), image.end() - 1));
    const std::pair<std::string, std::string> cases[] = {
        {(dir / "missing.bin").string(), "missing.bin"},
        {shortFile, "28671 bytes"},
    };
    for (const auto& [file, mention] : cases) {
        // Each file gets a fresh simulator, and both commands are tried on it.
        BootloaderSim sim({"--image-out", held, "--verbose"});
        for (const char* command : {"program", "verify"}) {
            const Result r = Tool(sim, command, file);
            EXPECT_EQ(r.exitCode, velcor::fwup::kExitFirmwareRefused) << r.output;
            EXPECT_NE(r.output.find(mention), std::string::npos) << r.output;
        }
        sim.Stop();
        // Neither command may touch the unit, so the held flash stays erased.
        EXPECT_EQ(ReadFile(held), Bytes(image.size(), 0xFF));
    }
}

TEST_F(UpgradeEndToEnd, MissingPortCannotBeOpened) {
    // The port path does not exist, so opening it fails before any byte is sent.
    const Result r = RunProgram({VELCOR_FWUP_PATH, "--headless", "--port", (dir / "nosuchtty").string(), "--firmware",
                          firmware, "program"});
    EXPECT_EQ(r.exitCode, velcor::fwup::kExitOpenFailed) << r.output;
    EXPECT_EQ(LastLine(r.output), "status 0x05: 不能打开或使用串口！") << r.output;
}

}  // namespace
