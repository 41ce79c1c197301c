// Headless mode over the fake transport: printed lines and exit codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fake_transport.h"
#include "upgrade/headless.h"

namespace velcor::fwup {
namespace {

namespace fs = std::filesystem;

class HeadlessTest : public ::testing::Test {
protected:
    HeadlessTest() : transport(clock), unit(transport) { transport.devices = {"FT2K9Q1B"}; }

    void SetUp() override {
        firmware = (fs::temp_directory_path() /
                    ("fwup_headless_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                     ".bin"))
                       .string();
        const test::Bytes img = test::PatternImage(2);
        std::ofstream(firmware, std::ios::binary)
            .write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
    }
    void TearDown() override { fs::remove(firmware); }

    int Run(HeadlessCommand command, const std::string& fw, std::string& output, const std::string& device = "") {
        ToolOptions o;
        o.headless = true;
        o.command = command;
        o.firmware = fw;
        o.device = device;
        std::FILE* out = std::tmpfile();
        const int code = RunHeadless(o, transport, clock, out);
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
    EXPECT_EQ(Run(HeadlessCommand::kVerify, firmware, out), 0);
    EXPECT_FALSE(transport.IsOpen());  // closed at the end
}

TEST_F(HeadlessTest, ExitCodesOfFailures) {
    std::string out;
    unit.name = "Velcor200STM8";
    EXPECT_EQ(Run(HeadlessCommand::kDetect, firmware, out), 0x5F);
    EXPECT_NE(out.find("设备不匹配，请检查并确认"), std::string::npos) << out;
    EXPECT_EQ(Run(HeadlessCommand::kProgram, firmware, out), 7);
    unit.name = "Velcor200EFM";
    unit.identifyAnswers = 0;
    EXPECT_EQ(Run(HeadlessCommand::kDetect, firmware, out), 0x0F);
    EXPECT_NE(out.find("未发现设备!，请检查连接！"), std::string::npos) << out;
    EXPECT_EQ(Run(HeadlessCommand::kDetect, firmware, out, "NOSUCH"), 5);
    EXPECT_NE(out.find("不能打开或使用串口！"), std::string::npos) << out;
}

TEST_F(HeadlessTest, UnusableFirmwareIsRefusedBeforeTheUnitIsTouched) {
    std::string out;
    for (auto command : {HeadlessCommand::kProgram, HeadlessCommand::kVerify}) {
        EXPECT_EQ(Run(command, firmware + ".missing", out), kExitFirmwareRefused);
        EXPECT_NE(out.find(".missing"), std::string::npos) << out;
    }
    EXPECT_TRUE(transport.writes.empty());
    EXPECT_TRUE(transport.calls.empty());
    // Detection does not need the firmware.
    EXPECT_EQ(Run(HeadlessCommand::kDetect, firmware + ".missing", out), 0);
}

}  // namespace
}  // namespace velcor::fwup
