// Status paths of every completion handler, undecodable and damaged replies,
// replies nobody waits for, and the read-only reports' hooks.
#include <gtest/gtest.h>

#include "dispatch_fixture.h"

namespace velcor {
namespace {

using testing::DispatchFixture;
using testing::StatusReply;

// Fixture for the completion handlers' status paths. Each case arms one channel, feeds it one
// reply, then reads back that channel's log, gauge, pending operation and sent packets.
class ReplyStatus : public DispatchFixture {
protected:
    // Arms channel `ch` for the operation as its command or sequence step would.
    void arm(int ch, std::uint8_t op) {
        begin(ch, op, 100, 0, 0);
        // Only the download operation also gets downloadStarted set to 1, as its command or step
        // would leave it. The other operations are armed by begin alone.
        if (op == kOpDownload) chan(ch).downloadStarted = 1;
    }
};

// How a handler reacts to a bare 0x06 status. Accepted keeps the gauge blue. Both Fails values end
// the operation red with the named last line. Ignored leaves the log, the pending operation and
// the busy flag untouched.
enum class Outcome { Accepted, FailsWithSuccessText, FailsWithPacketError, Ignored };

struct HandlerCase {
    const char* name;
    std::uint8_t op;
    Outcome onUnitOk;  // what a bare 0x06 status does
};

// One row per completion handler, with raw codes for ops that have no named constant. Both status
// tests walk this whole table, so a handler missing from it is checked by neither test.
const HandlerCase kHandlers[] = {
    {"download", kOpDownload, Outcome::Accepted},
    {"erase", kOpErase, Outcome::Accepted},
    {"blank check", kOpBlankCheck, Outcome::Accepted},
    {"program", kOpProgram, Outcome::Accepted},
    // Verify and read-memory want the data reply (0x00): 0x06 ends them failed.
    {"verify", kOpVerify, Outcome::FailsWithSuccessText},
    {"read memory", kOpReadFlash, Outcome::FailsWithSuccessText},
    // A bare status carries no data to copy into the images.
    {"read user data", kOpReadUserData, Outcome::FailsWithPacketError},
    {"read BSL", kOpReadBsl, Outcome::FailsWithPacketError},
    {"write lock bits", kOpWriteLock, Outcome::Accepted},
    {"read lock bits", 0x15, Outcome::Accepted},
    {"chip information", 0x16, Outcome::Accepted},
    {"data flash", kOpDataFlash, Outcome::Accepted},
    {"chip checksum", 0x1A, Outcome::Accepted},
    {"write user data", kOpWriteUserData, Outcome::Accepted},
    {"BSL download", kOpBslDownload, Outcome::Accepted},
    {"program BSL", kOpProgramBsl, Outcome::Accepted},
    {"keys", 0x29, Outcome::Accepted},
    {"address data", 0x2F, Outcome::Accepted},
    {"SE download", kOpSeDownload, Outcome::Accepted},
    {"SE application download", kOpSeAppDownload, Outcome::Accepted},
    {"SE upgrade", kOpSeUpgrade, Outcome::Accepted},
    {"program SE", kOpProgramSe, Outcome::Accepted},
    {"dynamic code", kOpDynamicCode, Outcome::Ignored},
};

// A bare 0x06 is fed to every handler in turn. SetUp and TearDown run once per row so that each
// handler starts from a fresh fixture.
TEST_F(ReplyStatus, UnitOkIsAcceptedExceptByVerifyAndReadMemory) {
    for (const auto& c : kHandlers) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The BSL size and the SE block counts are set the same way for every row, since one loop
        // arms all the handlers.
        engine->chip.bslSize = 8192;
        engine->images.seUpgradeBlocks = 32;
        engine->images.seAppBlocks = 32;
        arm(4, c.op);
        // The busy flag and the log length are captured before the reply, so the Ignored case can
        // show that the reply changed neither.
        const bool busyBefore = chan(4).busy;
        const std::size_t logBefore = events.lines.size();
        feed(4, StatusReply(0x06));
        switch (c.onUnitOk) {
            case Outcome::Accepted:
                EXPECT_EQ(gauge(4).colour, GaugeColour::Blue);
                EXPECT_FALSE(logged(4, "操作成功！"));
                EXPECT_EQ(op.beeps, 0);
                break;
            // Verify and read-memory log the success text as their last line, yet the gauge still
            // turns red and one beep sounds.
            case Outcome::FailsWithSuccessText:
                EXPECT_EQ(gauge(4).colour, GaugeColour::Red);
                EXPECT_EQ(channelLines(4).back(), "操作成功！");
                EXPECT_EQ(op.beeps, 1);
                EXPECT_EQ(chan(4).pendingOp, kOpIdle);
                break;
            case Outcome::FailsWithPacketError:
                EXPECT_EQ(gauge(4).colour, GaugeColour::Red);
                EXPECT_EQ(channelLines(4).back(), "数据包错误！");
                EXPECT_EQ(chan(4).pendingOp, kOpIdle);
                break;
            case Outcome::Ignored:
                EXPECT_EQ(events.lines.size(), logBefore);
                EXPECT_EQ(chan(4).pendingOp, c.op);
                EXPECT_EQ(chan(4).busy, busyBefore);
                break;
        }
        TearDown();
    }
}

// Every handler must treat each of these statuses the same way: log the status text, fill the
// gauge to its maximum in red, go idle, clear busy and send nothing further.
TEST_F(ReplyStatus, UnacceptedStatusEndsTheOperationWithItsText) {
    struct Status {
        std::uint8_t code;
        const char* text;
    };
    // 0x45 and 0x02 have texts of their own. 0x77 has none, so it gets the generic failure text,
    // which carries the code in decimal and hex (0x77 = 119).
    const Status statuses[] = {
        {0x45, "命令执行错误"},
        {0x02, "芯片没有响应！"},
        {0x77, "操作失败！错误代码: 119/0x77"},
    };
    for (const auto& c : kHandlers) {
        for (const auto& s : statuses) {
            SCOPED_TRACE(std::string(c.name) + " " + s.text);
            SetUp();
            arm(7, c.op);
            feed(7, StatusReply(s.code));
            EXPECT_EQ(channelLines(7).back(), s.text);
            EXPECT_EQ(gauge(7).colour, GaugeColour::Red);
            EXPECT_EQ(gauge(7).progress, gauge(7).maximum);
            EXPECT_EQ(chan(7).pendingOp, kOpIdle);
            EXPECT_EQ(chan(7).busy, 0);
            EXPECT_EQ(sent(7).size(), 0u);  // nothing more is sent
            EXPECT_EQ(op.beeps, 0);
            TearDown();
        }
    }
}

// A failed dynamic-code reply clears busy but also loads the channel's timeout counter with
// kDynamicCodeFailTicks.
TEST_F(ReplyStatus, FailedDynamicCodeLeavesTheShortTimeOut) {
    arm(0, kOpDynamicCode);
    feed(0, StatusReply(0x59));
    EXPECT_EQ(channelLines(0).back(), "SN 地址异常，请核对！");
    EXPECT_EQ(chan(0).busy, 0);
    EXPECT_EQ(chan(0).timeoutCounter, kDynamicCodeFailTicks);
    EXPECT_EQ(gauge(0).colour, GaugeColour::Red);
}

// Blank check run as a lone command. Both 0x06 and 0x00 count as blank, 0x15 reports a non-blank
// chip, and 0x10 and 0x13 report the chip's protection. No case sends a follow-up packet.
TEST_F(ReplyStatus, BlankCheckWithoutTheAutomaticSequence) {
    struct Case {
        std::uint8_t status;
        std::vector<std::string> lines;  // what the channel logs
        bool failed;
    };
    const Case cases[] = {
        {0x06, {"Chip is Blank!"}, false},
        {0x00, {"Chip is Blank!"}, false},
        {0x15, {"Chip is not blank!"}, true},  // no status text after it
        {0x10, {"芯片已被写保护"}, true},
        {0x13, {"芯片已被读保护"}, true},
    };
    for (const auto& c : cases) {
        SetUp();
        arm(2, kOpBlankCheck);
        feed(2, StatusReply(c.status));
        // The channel's whole log is compared, so any extra status line after the result makes the
        // case fail.
        EXPECT_EQ(channelLines(2), c.lines) << int(c.status);
        EXPECT_EQ(gauge(2).colour, c.failed ? GaugeColour::Red : GaugeColour::Blue);
        EXPECT_EQ(chan(2).pendingOp, kOpIdle);
        EXPECT_TRUE(sent(2).empty());
        TearDown();
    }
}

// Frames that fail to decode, before any handler sees them, still end the armed erase in red. A
// bad check value gets its own text; the other two cases get the packet error text.
TEST_F(ReplyStatus, DamagedFramesEndTheOperation) {
    struct Case {
        const char* name;
        testing::Bytes wire;
        const char* text;
    };
    testing::Bytes badCheck = StatusReply(0x06);
    // Flipping the lowest bit of the last byte keeps the length intact but no longer matches the
    // check value.
    badCheck.back() ^= 0x01;
    // Each wire is fed raw. The first frames the altered reply, the second frames only five bytes,
    // and the third has 0xDB followed by 0x01 between its 0xC0 delimiters, which must end as a
    // packet error.
    const Case cases[] = {
        {"check value", testing::FrameOf(badCheck), "数据包校验错误！"},
        {"shorter than a header", testing::FrameOf({0x93, 0x00, 0x00, 0x15, 0x06}), "数据包错误！"},
        {"bad escape", {0xC0, 0x93, 0x00, 0xDB, 0x01, 0x15, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00, 0xC0},
         "数据包错误！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        arm(3, kOpErase);
        feedRaw(3, c.wire);
        EXPECT_EQ(channelLines(3).back(), c.text);
        EXPECT_EQ(gauge(3).colour, GaugeColour::Red);
        EXPECT_EQ(chan(3).pendingOp, kOpIdle);
        TearDown();
    }
}

// Replies that arrive while no handler is armed must change nothing. This holds whether the
// channel is idle or holds a code no handler uses: the log, port writes, pending code, gauge and
// download count all stay as they were.
TEST_F(ReplyStatus, ReplyNobodyWaitsForChangesNothing) {
    for (std::uint8_t code : {kOpIdle, std::uint8_t{0x77}, std::uint8_t{0x01}}) {
        SetUp();
        chan(1).pendingOp = code;
        // The gauge is preset to 37 of 100, so any progress or colour change caused by a stray
        // reply would show.
        engine->gaugeState.update(1, [](Gauge& g) {
            g.progress = 37;
            g.maximum = 100;
        });
        const std::size_t logBefore = events.lines.size();
        // Both an accepted and an unaccepted status are tried, since an armed handler would take a
        // different path for each.
        feed(1, StatusReply(0x06));
        feed(1, StatusReply(0x45));
        EXPECT_EQ(events.lines.size(), logBefore) << int(code);
        EXPECT_TRUE(port(1).writes.empty());
        EXPECT_EQ(chan(1).pendingOp, code);
        EXPECT_EQ(gauge(1).progress, 37);
        EXPECT_EQ(gauge(1).colour, GaugeColour::Blue);
        EXPECT_EQ(engine->state.downloadDoneCount, 0);
        TearDown();
    }
}

// The five read-only report ops, on EFM8 and non-EFM8 chips alike, must run their report only on
// 0x06. Either way, each operation ends exactly once.
TEST_F(ReplyStatus, ReadOnlyReportsRunOnAnAcceptedStatusOnly) {
    const std::uint8_t ops[] = {0x15, 0x16, 0x1A, 0x29, 0x2F};
    for (const bool efm8 : {false, true}) {
        for (const std::uint8_t code : ops) {
            SetUp();
            engine->chip.isEfm8 = efm8 ? 1 : 0;
            arm(0, code);
            feed(0, StatusReply(0x06));
            // The report saw the reply's decoded length and ended the operation.
            EXPECT_EQ(engine->dispatch.replyLength[0], 11u);
            EXPECT_EQ(chan(0).pendingOp, kOpIdle) << int(code);
            ASSERT_EQ(events.endings.size(), 1u) << int(code);
            // A last line other than the bare status text shows that the report logged its own
            // result.
            EXPECT_NE(channelLines(0).back(), StatusText(0x06)) << int(code);
            // An unaccepted status never reaches the report: the operation
            // ends with the unit's status.
            events.endings.clear();
            // The channel is re-armed after the endings list is cleared, so the count below covers
            // only this second operation, which receives 0x13.
            arm(0, code);
            feed(0, StatusReply(0x13));
            ASSERT_EQ(events.endings.size(), 1u);
            EXPECT_EQ(events.endings[0].second.kind, OutcomeKind::UnitStatus);
            EXPECT_EQ(events.endings[0].second.status, 0x13);
            EXPECT_EQ(channelLines(0).back(), "芯片已被读保护");
            TearDown();
        }
    }
}

// Chip information (0x16) accepted with 0x06 must leave the channel idle, not busy, and with a
// blue gauge.
TEST_F(ReplyStatus, AChipInfoReplyEndsTheOperation) {
    arm(0, 0x16);
    feed(0, StatusReply(0x06));
    EXPECT_EQ(chan(0).pendingOp, kOpIdle);
    EXPECT_EQ(chan(0).busy, 0);
    EXPECT_EQ(gauge(0).colour, GaugeColour::Blue);
}

}  // namespace
}  // namespace velcor
