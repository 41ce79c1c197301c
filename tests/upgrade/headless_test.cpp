// Headless mode over the fake transport: printed lines and exit codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "fake_transport.h"
#include "upgrade/headless.h"

namespace velcor::fwup {
namespace {

namespace fs = std::filesystem;

// The fake transport and fake unit share a manual clock, and one device is listed.
class HeadlessTest : public ::testing::Test {
protected:
    HeadlessTest() : transport(clock), unit(transport) { transport.devices = {"FT2K9Q1B"}; }

    void SetUp() override {
        // Before each test, writes a valid image to a file named after the test; TearDown removes
        // it.
        firmware = (fs::temp_directory_path() /
                    ("fwup_headless_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                     ".bin"))
                       .string();
        const test::Bytes img = test::PatternImage(2);
        std::ofstream(firmware, std::ios::binary)
            .write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
    }
    void TearDown() override { fs::remove(firmware); }

    // Runs one command with a firmware path and an optional device, and returns the exit code.
    // Everything printed is captured through a temporary file, and `output` is replaced, not
    // appended to.
    int Run(HeadlessCommand command, const std::string& fw, std::string& output, const std::string& device = "") {
        ToolOptions o;
        o.headless = true;
        o.command = command;
        o.firmware = fw;
        o.device = device;
        std::FILE* out = std::tmpfile();
        const int code = RunHeadless(o, transport, clock, out);
        // The file must be rewound before reading back what RunHeadless wrote.
        std::rewind(out);
        output.clear();
        char buf[512];
        while (std::fgets(buf, sizeof buf, out) != nullptr) output += buf;
        std::fclose(out);
        return code;
    }

    ManualClock clock;
    test::FakeTransport transport;
    test::FakeBootloader unit;
    std::string firmware;
};

TEST_F(HeadlessTest, ProgramVerifyAndDetect) {
    std::string out;
    EXPECT_EQ(Run(HeadlessCommand::kDetect, firmware, out), 0);
    EXPECT_NE(out.find("Velcor200EFM V3\n"), std::string::npos) << out;
    EXPECT_EQ(Run(HeadlessCommand::kProgram, firmware, out), 0);
    EXPECT_NE(out.find("操作成功！"), std::string::npos) << out;
    EXPECT_EQ(unit.blocks.size(), 14u);
    // Verify passes only because the program run above left the same image in the fake's flash,
    // from which it computes its reply.
    EXPECT_EQ(Run(HeadlessCommand::kVerify, firmware, out), 0);
    EXPECT_FALSE(transport.IsOpen());  // closed at the end
}

std::string LastLine(const std::string& output) {
    std::string text = output;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const auto nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

// Every class of failure has an exit code of its own, and the last line names
// the status code and its text; a status the unit reports itself is marked
// as the unit's and never passes for one of the tool's own codes.
TEST_F(HeadlessTest, EachFailureClassHasItsOwnExitCodeAndStatusLine) {
    // One failure case: how to set up the fakes, which command to run on which device, and the
    // expected exit code and last line.
    struct Case {
        const char* what;
        std::function<void(test::FakeBootloader&, test::FakeTransport&)> setUp;
        HeadlessCommand command;
        std::string device;
        int exitCode;
        std::string lastLine;
    };
    using Unit = test::FakeBootloader;
    using Port = test::FakeTransport;
    // Two unit set-ups reach different classes. No identify answer at all gives kExitNoUnit, while
    // answering only the first request (identifyAnswers = 1) fails the later identity check with
    // kExitIdentityFailed. Status 0x23 reported by the unit gives kExitUnitStatus, while the same
    // value found by the tool for a damaged reply gives kExitDamagedAnswer.
    const Case cases[] = {
        {"no such device", [](Unit&, Port&) {}, HeadlessCommand::kProgram, "NOSUCH", kExitOpenFailed,
         "status 0x05: 不能打开或使用串口！"},
        {"device refuses its settings", [](Unit&, Port& t) { t.failAt = test::FailStep::kSetupBuffers; },
         HeadlessCommand::kDetect, "", kExitOpenFailed, "status 0x07: 初始化串口错误！"},
        {"no unit answers, detect", [](Unit& u, Port&) { u.identifyAnswers = 0; }, HeadlessCommand::kDetect, "",
         kExitNoUnit, "status 0x0F: 串口接收超时！"},
        {"no unit answers, program", [](Unit& u, Port&) { u.identifyAnswers = 0; }, HeadlessCommand::kProgram, "",
         kExitNoUnit, "status 0x07: 初始化串口错误！"},
        {"another name, detect", [](Unit& u, Port&) { u.name = "Velcor200STM8"; }, HeadlessCommand::kDetect, "",
         kExitWrongUnit, "status 0x5F: 操作失败！"},
        {"another name, verify", [](Unit& u, Port&) { u.name = "Velcor200STM8"; }, HeadlessCommand::kVerify, "",
         kExitWrongUnit, "status 0x07: 初始化串口错误！"},
        {"identity check unanswered", [](Unit& u, Port&) { u.identifyAnswers = 1; }, HeadlessCommand::kProgram, "",
         kExitIdentityFailed, "status 0x03: 串口同通讯错误！"},
        {"block never acknowledged", [](Unit& u, Port&) { u.silentBlock = 4; }, HeadlessCommand::kProgram, "",
         kExitNoAnswer, "status 0x0F: 串口接收超时！"},
        {"verify never answered", [](Unit& u, Port&) { u.silentVerify = true; }, HeadlessCommand::kVerify, "",
         kExitNoAnswer, "status 0x0F: 串口接收超时！"},
        {"damaged block reply", [](Unit& u, Port&) { u.badCheckBlock = 0; }, HeadlessCommand::kProgram, "",
         kExitDamagedAnswer, "status 0x23: 数据包校验和不正确！"},
        {"check values differ", [](Unit& u, Port&) { u.verifyWords = {1, 2, 3, 4}; }, HeadlessCommand::kVerify, "",
         kExitSumMismatch, "status 0x4D: 总数据校验和不一致！"},
        {"unit status 1", [](Unit& u, Port&) {
             u.failBlock = 0;
             u.failStatus = 1;
         }, HeadlessCommand::kProgram, "",
         kExitUnitStatus, "unit status 0x01: 操作失败！"},
        {"unit status 2", [](Unit& u, Port&) {
             u.failBlock = 0;
             u.failStatus = 2;
         }, HeadlessCommand::kProgram, "",
         kExitUnitStatus, "unit status 0x02: 操作失败！"},
        {"unit status 0x23", [](Unit& u, Port&) {
             u.failBlock = 5;
             u.failStatus = 0x23;
         }, HeadlessCommand::kProgram,
         "", kExitUnitStatus, "unit status 0x23: 数据包校验和不正确！"},
        {"unit status 0x0F", [](Unit& u, Port&) {
             u.failBlock = 13;
             u.failStatus = 0x0F;
         }, HeadlessCommand::kProgram,
         "", kExitUnitStatus, "unit status 0x0F: 串口接收超时！"},
        {"success", [](Unit&, Port&) {}, HeadlessCommand::kProgram, "", kExitSuccess, "status 0x00: 操作成功！"},
    };
    // Each case gets a fresh port and boot loader, so no setting carries over; only the fixture's
    // clock is shared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeTransport port(clock);
        port.devices = {"FT2K9Q1B"};
        test::FakeBootloader bootloader(port);
        // The set-up runs after the boot loader has hooked the port and before the run.
        c.setUp(bootloader, port);
        ToolOptions o;
        o.headless = true;
        o.command = c.command;
        o.firmware = firmware;
        o.device = c.device;
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        const int code = RunHeadless(o, port, clock, out);
        std::rewind(out);
        std::string output;
        char buf[512];
        while (std::fgets(buf, sizeof buf, out) != nullptr) output += buf;
        std::fclose(out);
        EXPECT_EQ(code, c.exitCode) << output;
        EXPECT_EQ(LastLine(output), c.lastLine) << output;
        // Every path, failed or not, must leave the port closed.
        EXPECT_FALSE(port.IsOpen());
    }
}

// The eleven tool exit codes must all differ. Any nonzero status the unit reports maps to
// kExitUnitStatus, and the tool's own findings map by class.
TEST(HeadlessExitCodes, ToolCodesAreDistinctAndNoUnitStatusMapsOntoThem) {
    const int tool[] = {kExitSuccess,      kExitUsage,         kExitFirmwareRefused, kExitOpenFailed,
                        kExitNoUnit,       kExitWrongUnit,     kExitIdentityFailed,  kExitNoAnswer,
                        kExitDamagedAnswer, kExitSumMismatch, kExitUnitStatus};
    std::set<int> seen(std::begin(tool), std::end(tool));
    // A duplicate would make the set smaller than the array.
    EXPECT_EQ(seen.size(), std::size(tool));
    // With the flag true, each status from 1 to 255 comes from the unit, so none of them may map
    // to one of the tool's other codes.
    for (int s = 1; s < 256; ++s) EXPECT_EQ(ExitCodeForStatus(static_cast<std::uint8_t>(s), true), kExitUnitStatus) << s;
    EXPECT_EQ(ExitCodeForStatus(0, true), kExitSuccess);
    // The tool's own findings.
    const std::pair<std::uint8_t, int> own[] = {
        {0x03, kExitIdentityFailed}, {0x05, kExitOpenFailed},    {0x07, kExitOpenFailed},
        {0x09, kExitOpenFailed},     {0x0B, kExitOpenFailed},    {0x0F, kExitNoAnswer},
        {0x23, kExitDamagedAnswer},  {0x25, kExitDamagedAnswer}, {0x27, kExitDamagedAnswer},
        {0x2B, kExitDamagedAnswer},  {0x4D, kExitSumMismatch},   {0x5F, kExitWrongUnit},
    };
    // With the flag false, each status is one the tool found itself and maps to the code of its
    // class; 0x05 to 0x0B all count as open failures.
    for (const auto& [status, code] : own) EXPECT_EQ(ExitCodeForStatus(status, false), code) << int(status);
}

TEST_F(HeadlessTest, UnusableFirmwareIsRefusedBeforeTheUnitIsTouched) {
    std::string out;
    for (auto command : {HeadlessCommand::kProgram, HeadlessCommand::kVerify}) {
        // The error must name the missing path.
        EXPECT_EQ(Run(command, firmware + ".missing", out), kExitFirmwareRefused);
        EXPECT_NE(out.find(".missing"), std::string::npos) << out;
    }
    // Nothing reached the transport, not even a device listing.
    EXPECT_TRUE(transport.writes.empty());
    EXPECT_TRUE(transport.calls.empty());
    // Detection does not need the firmware.
    EXPECT_EQ(Run(HeadlessCommand::kDetect, firmware + ".missing", out), 0);
}

}  // namespace
}  // namespace velcor::fwup
