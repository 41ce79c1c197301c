// The status texts: every code, the generic text for the rest, the beep.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

#include "engine/operation.h"
#include "link/status_codes.h"
#include "support/engine_fixture.h"

namespace velcor {
namespace {

// The texts as the operator knows them.
const std::map<int, std::string> kExpected = {
    {0x00, "操作成功！"},
    {0x02, "芯片没有响应！"},
    {0x04, "芯片未擦除！"},
    {0x06, "操作成功！"},
    {0x07, "芯片没有响应！"},
    {0x10, "芯片已被写保护"},
    {0x13, "芯片已被读保护"},
    {0x1A, "Flash is locked!"},
    {0x23, "数据包校验错误！"},
    {0x25, "不认识的命令！"},
    {0x2A, "数据包错误！"},
    {0x2C, "Flash Memory错误！"},
    {0x2D, "写User Data 数据错误！"},
    {0x31, "数据校验错误！"},
    {0x34, "芯片校验和不正确！"},
    {0x36, "芯片类型不正确！"},
    {0x38, "芯片厂家型号不正确！"},
    {0x40, "命令执行超时"},
    {0x45, "命令执行错误"},
    {0x47, "写序列号数据错误"},
    {0x4F, "写保护数据位错误！"},
    {0x51, "Flash的大小与芯片不匹配"},
    {0x55, "地址空间超出芯片范围！"},
    {0x59, "SN 地址异常，请核对！"},
    {0x5F, "烧写器未下载数据或数据异常！"},
    {0x60, "初始化编程接口错误！"},
    {0xE0, "串口同通讯错误！"},
    {0xE6, "串口接收超时！"},
};

// Walks all 256 byte values, so a code missing from kExpected must give the generic text and make
// HasStatusText false. A code added to the status table therefore needs a matching kExpected
// entry, or this test fails.
TEST(StatusCodes, EveryCodeHasItsTextOrTheGenericOne) {
    for (int code = 0; code < 256; ++code) {
        const auto it = kExpected.find(code);
        std::string expected;
        if (it != kExpected.end()) {
            expected = it->second;
        } else {
            char buf[64];
            // The generic text shows the code in decimal and as two upper-case hex digits; for
            // example, 171 gives "171/0xAB" and 10 gives "10/0x0A".
            std::snprintf(buf, sizeof buf, "操作失败！错误代码: %d/0x%02X", code, code);
            expected = buf;
        }
        EXPECT_EQ(StatusText(static_cast<std::uint8_t>(code)), expected) << code;
        EXPECT_EQ(HasStatusText(static_cast<std::uint8_t>(code)), it != kExpected.end()) << code;
    }
    // These two spot checks pin the literal format without going through the snprintf used above.
    EXPECT_EQ(StatusText(0x20), "操作失败！错误代码: 32/0x20");
    EXPECT_EQ(StatusText(0xAB), "操作失败！错误代码: 171/0xAB");
}

// Each named status constant must have its own text, so codes the host sets itself never fall back
// to the generic failure text.
TEST(StatusCodes, CodesTheHostProducesItselfHaveTexts) {
    // Accepted results, the reply check, the decoder, the verify comparison
    // and the image-range guard of the read-back.
    for (std::uint8_t code : {kStatusSuccess, kStatusUnitOk, kStatusCheckMismatch, kStatusBadFrame,
                              kStatusVerifyError, kStatusOutOfRange, kStatusWriteProtected, kStatusReadProtected})
        EXPECT_TRUE(HasStatusText(code)) << int(code);
}

// The table must be strictly ascending, which rules out duplicates as well. Its size must equal
// the size of kExpected, which ties it to the first test's per-code check.
TEST(StatusCodes, TableHasEachCodeOnceInOrder) {
    std::set<int> seen;
    int last = -1;
    for (std::size_t i = 0; i < kStatusTableSize; ++i) {
        // set::insert returns false in .second when the code was already seen.
        EXPECT_TRUE(seen.insert(kStatusTable[i].code).second) << int(kStatusTable[i].code);
        // last starts at -1, so the first entry, 0x00, passes the strictly-greater check.
        EXPECT_GT(kStatusTable[i].code, last);
        last = kStatusTable[i].code;
    }
    EXPECT_EQ(seen.size(), kExpected.size());
}

class ReportStatusLine : public testing::EngineFixture {};

// For every code, ReportStatus on channel index 2 must append a line labelled C3 (index plus one)
// after a fixed timestamp. It must beep exactly once for the two success codes 0x00 and 0x06 and
// never for any other code.
TEST_F(ReportStatusLine, ChannelLineAndBeepOnlyForSuccess) {
    for (int code = 0; code < 256; ++code) {
        // op.beeps accumulates across the loop, so only the difference made by this one call is
        // checked.
        const int beepsBefore = op.beeps;
        ReportStatus(*engine, 2, static_cast<std::uint8_t>(code));
        ASSERT_FALSE(events.lines.empty());
        EXPECT_EQ(events.lines.back(), "> 14:03:22 C3: " + StatusText(static_cast<std::uint8_t>(code)));
        EXPECT_EQ(op.beeps - beepsBefore, (code == 0x00 || code == 0x06) ? 1 : 0) << code;
    }
}

}  // namespace
}  // namespace velcor
