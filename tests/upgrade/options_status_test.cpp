// Command line of the tool and the status texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "upgrade/fwup_status.h"
#include "upgrade/tool_options.h"

namespace velcor::fwup {
namespace {

// Each listed code maps to its own fixed text. Codes outside the table, such as 0x01, 0x5F and
// 0xFF, all share the generic failure text.
TEST(FwUpStatus, TextsOfTheStatusTable) {
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0x00, "操作成功！"},
        {0x03, "串口同通讯错误！"},
        {0x05, "不能打开或使用串口！"},
        {0x07, "初始化串口错误！"},
        {0x09, "清串口缓冲错误串口！"},
        {0x0B, "读取串口状态出错！"},
        {0x0D, "串口接收错误！"},
        {0x0F, "串口接收超时！"},
        {0x23, "数据包校验和不正确！"},
        {0x25, "数据包长度与其指示不一致！"},
        {0x27, "数据包格式不对！"},
        {0x29, "命令错误或不认识！"},
        {0x2B, "数据包的数据与其长度值不一致！"},
        {0x40, "擦除芯片失败！"},
        {0x43, "芯片不为空"},
        {0x45, "命令执行超时"},
        {0x47, "命令不正确或不认识"},
        {0x49, "编程过程出错，数据无法写入！"},
        {0x4B, "编程时内部校验不对！"},
        {0x4D, "总数据校验和不一致！"},
        {0x4F, "写Security Byte出错！"},
        {0x60, "Flash损坏或出错!"},
        {0x01, "操作失败！"},
        {0x5F, "操作失败！"},
        {0xFF, "操作失败！"},
    };
    // EXPECT_STREQ compares the text contents, not the pointers.
    for (const auto& [code, text] : cases) EXPECT_STREQ(StatusText(code), text) << int(code);
}

// The expected field values are checked only for cases that parse successfully.
struct ParseCase {
    std::vector<std::string> args;
    bool ok;
    bool headless;
    HeadlessCommand command;
    std::string device;
    std::string port;
    std::string firmware;
};

// Options and the command may come in any order, and no arguments gives the interactive defaults.
// Failures include a command without --headless, --headless without a command, two commands,
// --device together with --port, an option without its value, and an unknown command.
TEST(FwUpOptions, ParsesTheCommandLine) {
    using C = HeadlessCommand;
    const ParseCase cases[] = {
        {{}, true, false, C::kNone, "", "", ""},
        {{"--port", "/dev/pts/4"}, true, false, C::kNone, "", "/dev/pts/4", ""},
        {{"--headless", "program"}, true, true, C::kProgram, "", "", ""},
        {{"--headless", "--device", "FT1", "--firmware", "fw.bin", "verify"}, true, true, C::kVerify, "FT1", "", "fw.bin"},
        {{"detect", "--headless", "--port", "/dev/ttyUSB0"}, true, true, C::kDetect, "", "/dev/ttyUSB0", ""},
        {{"--headless"}, false, true, C::kNone, "", "", ""},
        {{"program"}, false, false, C::kProgram, "", "", ""},
        {{"--headless", "program", "verify"}, false, true, C::kProgram, "", "", ""},
        {{"--headless", "--device", "A", "--port", "B", "detect"}, false, true, C::kDetect, "A", "B", ""},
        {{"--headless", "detect", "--firmware"}, false, true, C::kDetect, "", "", ""},
        {{"--headless", "erase"}, false, true, C::kNone, "", "", ""},
    };
    for (const auto& c : cases) {
        ToolOptions o;
        std::string error;
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        const bool ok = ParseToolOptions(c.args, o, error);
        EXPECT_EQ(ok, c.ok) << joined << error;
        // For a failed parse only the presence of an error text is checked.
        if (!ok) {
            EXPECT_FALSE(error.empty()) << joined;
            continue;
        }
        EXPECT_EQ(o.headless, c.headless) << joined;
        EXPECT_EQ(o.command, c.command) << joined;
        EXPECT_EQ(o.device, c.device) << joined;
        EXPECT_EQ(o.port, c.port) << joined;
        EXPECT_EQ(o.firmware, c.firmware) << joined;
    }
}

// The default path must end in the fixed firmware file name directly after its last slash.
TEST(FwUpOptions, DefaultFirmwareLivesBesideTheProgram) {
    const std::string path = DefaultFirmwarePath(nullptr);
    EXPECT_NE(path.find("/Velcor200EFM_Firmware.bin"), std::string::npos);
    // The last slash sits exactly name-length + 1 characters before the end, so nothing follows
    // the file name.
    EXPECT_EQ(path.rfind('/'), path.size() - std::string("Velcor200EFM_Firmware.bin").size() - 1);
}

// Each exit code must start its own row in the usage text: a newline, four spaces, the number
// left-aligned in three columns, then a space. For example, code 2 must appear as "\n    2   ".
TEST(FwUpOptions, HelpListsEveryExitCode) {
    const std::string usage = ToolUsage();
    const int codes[] = {kExitSuccess,       kExitUsage,       kExitFirmwareRefused, kExitOpenFailed,
                         kExitNoUnit,        kExitWrongUnit,   kExitIdentityFailed,  kExitNoAnswer,
                         kExitDamagedAnswer, kExitSumMismatch, kExitUnitStatus};
    for (int code : codes) {
        char row[16];
        std::snprintf(row, sizeof row, "\n    %-3d ", code);
        EXPECT_NE(usage.find(row), std::string::npos) << code;
    }
}

}  // namespace
}  // namespace velcor::fwup
