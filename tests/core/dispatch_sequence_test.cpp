// Operation sequences driven through the core: a scripted unit answers every
// packet the host writes, and the tests follow what the host sends next.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "dispatch_fixture.h"
#include "engine/serial_number.h"
#include "engine/ticks.h"

namespace velcor {
namespace {

using testing::DispatchFixture;
using Codes = std::vector<std::pair<int, int>>;

// Decode reads the parameter low byte first, so this constant is 0x4552: 0x52 | (0x45 << 8), the
// value the run packet's param must decode to.
constexpr int kRunParam = 0x52 | (0x45 << 8);  // the run packet's fixed bytes R, E

// Adds nothing to DispatchFixture. Every test below inherits its scripted units on ten channels
// and its EFM32 chip with 8 KB to program.
class Sequences : public DispatchFixture {};

// --- download ---------------------------------------------------------------------

TEST_F(Sequences, DownloadStagesAndCount) {
    // One download variant. `expected` lists (code, param) pairs in the order drive answered them,
    // and each `stageLines` entry must appear somewhere in the channel's log.
    struct Case {
        const char* name;
        bool bsl;
        bool se;
        Codes expected;
        std::vector<std::string> stageLines;
    };
    // Each 8 KB area goes out as two packets, with params 0 and 4 in KB. Main flash uses 0x55 and
    // the BSL uses 0x5A. The SE upgrade (32 blocks) uses 0x5D 0 and 4, and the 4 KB SE app follows
    // as one 0x5D packet with param 0x80. Every sequence ends with the run packet.
    const Case cases[] = {
        {"main flash only", false, false, {{0x53, 0}, {0x55, 0}, {0x55, 4}, {0x8A, kRunParam}}, {}},
        {"with BSL",
         true,
         false,
         {{0x53, 0}, {0x55, 0}, {0x55, 4}, {0x5A, 0}, {0x5A, 4}, {0x8A, kRunParam}},
         {"Download BSL Data......"}},
        {"with SE",
         false,
         true,
         {{0x53, 0}, {0x55, 0}, {0x55, 4}, {0x5D, 0}, {0x5D, 4}, {0x5D, 0x80}, {0x8A, kRunParam}},
         {"Download SE Firmware Data......", "Download SE Upgrade APP Data......"}},
        {"with BSL and SE",
         true,
         true,
         {{0x53, 0}, {0x55, 0}, {0x55, 4}, {0x5A, 0}, {0x5A, 4}, {0x5D, 0}, {0x5D, 4}, {0x5D, 0x80}, {0x8A, kRunParam}},
         {"Download BSL Data......", "Download SE Firmware Data......", "Download SE Upgrade APP Data......"}},
    };
    // Each case calls SetUp itself. The fixture's SetUp resets the engine, ports, operator, events
    // and job before rebuilding, so the previous case's flags and counters never carry over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // These flags must be set before beginDownload. It writes the set-up packet at once, and
        // the stage chain reads the flags as each stage ends.
        engine->images.bslHasData = c.bsl ? 1 : 0;
        engine->chip.bslSize = c.bsl ? 8192 : 0;
        engine->images.seImageLoaded = c.se ? 1 : 0;
        // Set in every case, but only consulted when seImageLoaded is 1. As the comments state, 32
        // blocks make 8 KB, i.e. 256 bytes per block.
        engine->images.seUpgradeBlocks = 32;  // 8 KB
        engine->images.seAppBlocks = 16;      // 4 KB
        beginDownload(3);
        // drive keeps answering until no write is unanswered. The run packet gets an empty reply,
        // so the chain stops there.
        const auto seen = drive(3);
        EXPECT_EQ(CodesOf(seen), c.expected);
        // Whatever its last stage, a completed download counts once.
        EXPECT_EQ(engine->state.downloadDoneCount, 1);
        // A finished download leaves the channel idle and not busy, with a full blue gauge.
        EXPECT_EQ(chan(3).pendingOp, kOpIdle);
        EXPECT_EQ(chan(3).busy, 0);
        EXPECT_EQ(gauge(3).colour, GaugeColour::Blue);
        EXPECT_EQ(gauge(3).progress, gauge(3).maximum);
        const auto lines = channelLines(3);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Download Success!");
        // Even with three extra stages, the success line must be logged exactly once.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Download Success!"), 1);
        for (const auto& l : c.stageLines) EXPECT_TRUE(logged(3, l)) << l;
        TearDown();
    }
}

// The set-up reply must switch from the timed progress of the set-up phase to data transfer
// without re-arming the longer receive time-out.
TEST_F(Sequences, DownloadSetupReplyStartsTheDataWithTheShortTimeOut) {
    beginDownload(0);
    // beginDownload arms the download time-out while timedProgress is still 1.
    EXPECT_EQ(chan(0).timeoutCounter, kDownloadTimeoutTicks);
    EXPECT_EQ(chan(0).timedProgress, 1);
    // Answers only the set-up packet (0x53). The engine then sends the first flash data packet.
    step(0);  // the set-up packet is answered
    EXPECT_EQ(chan(0).downloadStarted, 1);
    EXPECT_EQ(chan(0).timedProgress, 0);
    EXPECT_EQ(chan(0).timeoutCounter, kDownloadTimeoutTicks);  // not the 1000 of the received chunk
    // The gauge is re-scaled from the 200 that beginDownload gave it to programSizeKB (8), and the
    // first step is counted.
    EXPECT_EQ(gauge(0).maximum, 8);
    EXPECT_EQ(gauge(0).progress, 1);
    const auto s = sent(0);
    // Exactly two writes: the set-up packet and flash data with param 0.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].code, kCmdFlashData);
    EXPECT_EQ(s[1].param, 0);
}

// Key drops the param for non-control codes, so every flash data packet on channel 4 gets status
// 0x5F. Channels 1 and 7 are unaffected.
TEST_F(Sequences, EveryCompletedDownloadCountsAndAFailedOneDoesNot) {
    statusFor[4][Key(kCmdFlashData)] = 0x5F;
    // All three downloads are started before any is driven, so they run side by side in the one
    // engine.
    for (int ch : {1, 4, 7}) beginDownload(ch);
    for (int ch : {1, 4, 7}) drive(ch);
    EXPECT_EQ(engine->state.downloadDoneCount, 2);
    EXPECT_TRUE(logged(4, "烧写器未下载数据或数据异常！"));
    EXPECT_EQ(gauge(4).colour, GaugeColour::Red);
    // The failed channel never reaches the run packet.
    for (const auto& s : sent(4)) EXPECT_NE(s.code, kCmdRun);
}

// --- automatic programming ------------------------------------------------------------

TEST_F(Sequences, AutomaticProgrammingFromEachChipState) {
    // The tail every automatic case shares once the chip is blank or erased: two program packets,
    // two verify reads, then a final control packet.
    const Codes program = {{0x95, 0}, {0x95, 4}, {0x9B, 0}, {0x9B, 4}, {0x93, 0x35}};
    // `head` is taken by value, so each call builds a fresh list from its own prefix plus the
    // shared tail.
    auto with = [&program](Codes head) {
        head.insert(head.end(), program.begin(), program.end());
        return head;
    };
    struct Case {
        const char* name;
        bool fromBlankCheck;
        // With -1 no override is set, so the blank check gets answer's default status.
        int blankStatus;  // -1: not scripted
        Codes expected;
        std::vector<std::string> lines;
    };
    // Statuses 0x06 and 0x00 go straight to programming. Statuses 0x15, 0x10 and 0x13 insert the
    // erase control packet (sub 0x03) first. Starting from an erase skips the blank check.
    const Case cases[] = {
        {"blank", true, 0x06, with({{0x93, 0x05}}), {"Chip is Blank!"}},
        {"blank, data reply", true, 0x00, with({{0x93, 0x05}}), {"Chip is Blank!"}},
        {"not blank", true, 0x15, with({{0x93, 0x05}, {0x93, 0x03}}),
         {"Chip is not blank!", "Erase Chip......", "Chip has been erased!"}},
        {"write-protected", true, 0x10, with({{0x93, 0x05}, {0x93, 0x03}}),
         {"Chip ihas protected, Do chip Erasing...", "Chip has been erased!"}},
        {"read-protected", true, 0x13, with({{0x93, 0x05}, {0x93, 0x03}}),
         {"Chip ihas protected, Do chip Erasing...", "Chip has been erased!"}},
        {"started with an erase", false, -1, with({{0x93, 0x03}}), {"Chip has been erased!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The key includes the blank-check sub-command, so only that reply changes. The erase and
        // final control packets still get the default status.
        if (c.blankStatus >= 0) statusFor[5][Key(kCmdControl, kSubBlankCheck)] = static_cast<std::uint8_t>(c.blankStatus);
        beginAuto(5, c.fromBlankCheck);
        EXPECT_EQ(CodesOf(drive(5)), c.expected);
        for (const auto& l : c.lines) EXPECT_TRUE(logged(5, l)) << l;
        for (const char* l : {"Start to Program...", "Programming Success!", "Do Data Verification......",
                              "Main Program Verify Success!", "Write Lock Bit......", "Write Lock Bit Success!",
                              "Auto-Program Success!"})
            EXPECT_TRUE(logged(5, l)) << l;
        // The separator is the last line in the whole event record, across all channels.
        EXPECT_EQ(events.lines.back(), "------------------------------------");
        // Each case starts from a new engine, so one success counts exactly 1.
        EXPECT_EQ(engine->state.totalOkCount, 1);
        EXPECT_EQ(chan(5).pendingOp, kOpIdle);
        EXPECT_EQ(chan(5).busy, 0);
        EXPECT_EQ(chan(5).timedProgress, 0);
        EXPECT_EQ(gauge(5).colour, GaugeColour::Blue);
        EXPECT_EQ(gauge(5).maximum, 500);  // the lock-bit step's gauge
        EXPECT_EQ(gauge(5).progress, 500);
        TearDown();
    }
}

// Plain programming chains the optional data flash (one 0x99 packet) and the BSL (two 0x96
// packets) after the main flash. Verification reads and the final control packet only appear in
// the automatic case.
TEST_F(Sequences, ProgrammingChainsDataFlashBslAndVerification) {
    struct Case {
        const char* name;
        bool dataFlash;
        bool bsl;
        bool autoSeq;
        Codes expected;
    };
    const Case cases[] = {
        {"main flash", false, false, false, {{0x95, 0}, {0x95, 4}}},
        {"with data flash", true, false, false, {{0x95, 0}, {0x95, 4}, {0x99, 0}}},
        {"with BSL", false, true, false, {{0x95, 0}, {0x95, 4}, {0x96, 0}, {0x96, 4}}},
        {"data flash and BSL", true, true, false, {{0x95, 0}, {0x95, 4}, {0x99, 0}, {0x96, 0}, {0x96, 4}}},
        {"automatic, data flash and BSL",
         true,
         true,
         true,
         {{0x93, 0x03}, {0x95, 0}, {0x95, 4}, {0x99, 0}, {0x96, 0}, {0x96, 4}, {0x9B, 0}, {0x9B, 4}, {0x93, 0x35}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Bit 0x01 of dataFlags turns the data flash step on.
        engine->chip.dataFlags = c.dataFlash ? 0x01 : 0x00;
        engine->images.bslHasData = c.bsl ? 1 : 0;
        engine->chip.bslSize = c.bsl ? 8192 : 0;
        // The automatic case starts with an erase, which adds the leading {0x93, 0x03} packet.
        if (c.autoSeq) beginAuto(2, false);
        else beginProgram(2);
        EXPECT_EQ(CodesOf(drive(2)), c.expected);
        // Each log check is compared with the case flag, so a line must be absent when its step is
        // off.
        EXPECT_EQ(logged(2, "Programming Data Flash......"), c.dataFlash);
        EXPECT_EQ(logged(2, "Data FlashProgramming Success!"), c.dataFlash);
        EXPECT_EQ(logged(2, "Programming BSL......"), c.bsl);
        EXPECT_EQ(logged(2, "Programming BSL Success!"), c.bsl);
        EXPECT_EQ(logged(2, "Auto-Program Success!"), c.autoSeq);
        EXPECT_EQ(chan(2).pendingOp, kOpIdle);
        EXPECT_EQ(gauge(2).colour, GaugeColour::Blue);
        TearDown();
    }
}

// Moving into the data flash step must not end or restart the operation.
TEST_F(Sequences, DataFlashStepKeepsTheOperationRunning) {
    engine->chip.dataFlags = 0x01;
    beginProgram(0);
    // Answers block 0. The engine then writes block 4.
    step(0);
    chan(0).timeoutCounter = 123;  // as if the channel timer had run
    const int maximum = gauge(0).maximum;
    step(0);  // the last main-flash block: the data flash follows
    EXPECT_EQ(chan(0).pendingOp, kOpDataFlash);
    EXPECT_EQ(chan(0).busy, 1);
    // The data flash step keeps the gauge scale of the operation already running.
    EXPECT_EQ(gauge(0).maximum, maximum);
    EXPECT_EQ(chan(0).timeoutCounter, kReceiveTimeoutTicks);  // only the received chunk re-armed it
}

// The serial number advances only when both settings are on. An extra data flash step still gives
// one advance per chip.
TEST_F(Sequences, OnlineSerialNumberAdvancesOncePerChip) {
    struct Case {
        bool sn;
        bool online;
        bool dataFlash;
        int advances;
    };
    const Case cases[] = {
        {true, true, false, 1}, {true, true, true, 1}, {true, false, false, 0}, {false, true, false, 0}, {false, false, true, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        // The job's serial numbers, on-line only when both boxes are checked.
        engine->settings.sn.online = c.sn && c.online;
        // The run placed its number; C2 takes the first place.
        ClearSerialSlots(*engine, true);
        // Channel 1 gets serial slot 0.
        AssignSerialSlot(*engine, 1, 0);
        engine->chip.dataFlags = c.dataFlash ? 0x01 : 0x00;
        beginAuto(1, false);
        drive(1);
        // On failure, the streamed flags show which case broke.
        EXPECT_EQ(events.serials.size(), static_cast<std::size_t>(c.advances)) << c.sn << c.online << c.dataFlash;
        EXPECT_TRUE(logged(1, "Auto-Program Success!"));
        TearDown();
    }
}

// --- verification -----------------------------------------------------------------------

TEST_F(Sequences, VerifyDifferenceAsksPerDifferingByteOfTheFirstLineOnly) {
    struct Case {
        const char* name;
        std::vector<Answer> answers;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"answered Yes", {Answer::Yes, Answer::Yes}, {"0x00000052", "0x00000057"}},
        {"answered Abort", {Answer::Abort}, {"0x00000052"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Line 5 of block 0 differs at its 3rd and 8th byte; line 9 differs too.
        chipMemory[0x52] ^= 0xFF;
        chipMemory[0x57] ^= 0x01;
        chipMemory[0x90] ^= 0x01;
        // Answers are queued; each box takes the next one.
        op.answers.assign(c.answers.begin(), c.answers.end());
        beginVerify(6);
        // Verification stops at the first differing block, so the read with param 4 is never sent.
        EXPECT_EQ(CodesOf(drive(6)), (Codes{{0x9B, 0}}));
        ASSERT_EQ(op.boxes.size(), c.boxes.size());
        for (std::size_t i = 0; i < c.boxes.size(); ++i)
            EXPECT_NE(op.boxes[i].find("Buffer Address " + c.boxes[i] + " = 0x"), std::string::npos) << op.boxes[i];
        // The exact first box gives the image byte first, then the chip byte, both in two hex
        // digits.
        char first[80];
        std::snprintf(first, sizeof first, "question:Buffer Address 0x00000052 = 0x%02X, Chip = 0x%02X",
                      engine->images.mainImage()[0x52], chipMemory[0x52]);
        EXPECT_EQ(op.boxes[0], first);
        // Whatever the answers, the channel ends on the verify failure line, red and idle.
        EXPECT_EQ(channelLines(6).back(), "数据校验错误！");
        EXPECT_EQ(gauge(6).colour, GaugeColour::Red);
        EXPECT_EQ(chan(6).pendingOp, kOpIdle);
        EXPECT_EQ(chan(6).busy, 0);
        TearDown();
    }
}

TEST_F(Sequences, VerifyComparesFromTheImageAtTheBlockOffset) {
    chipMemory[4096 + 0x3F0] ^= 0x10;  // second block, line 63
    beginVerify(0);
    drive(0);
    ASSERT_EQ(op.boxes.size(), 1u);
    EXPECT_EQ(op.boxes[0].rfind("question:Buffer Address 0x000013F0 = 0x", 0), 0u) << op.boxes[0];
    // Both reads were sent and nothing followed the failure.
    EXPECT_EQ(sent(0).size(), 2u);
}

// Exactly one of the verify failure and success lines appears, depending on whether the differing
// line is compared.
TEST_F(Sequences, Efm8VerifyLineCount) {
    struct Case {
        const char* name;
        int programKB;
        int keyFlagBits;
        std::size_t differAt;  // image offset that differs
        bool fails;
    };
    const Case cases[] = {
        // 64 KB with key flags 4: the last block compares 192 lines (3072 bytes).
        {"last block, line 191", 64, 4, 60 * 1024 + 191 * 16, true},
        {"last block, line 192", 64, 4, 60 * 1024 + 192 * 16, false},
        {"other block, line 255", 64, 4, 56 * 1024 + 255 * 16, true},
        {"no key flags, last line", 64, 0, 60 * 1024 + 255 * 16, true},
        // Under 4 KB: block total x 64 lines.
        {"2 KB, line 127", 2, 4, 127 * 16, true},
        {"2 KB, line 128", 2, 4, 128 * 16, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // EFM8 fields are set before beginVerify, which sizes its gauge from programSizeKB.
        engine->chip.isEfm8 = 1;
        engine->chip.chipCode = 0xE0;
        engine->chip.keyFlagBits = static_cast<std::uint8_t>(c.keyFlagBits);
        engine->chip.programSizeKB = static_cast<std::uint16_t>(c.programKB);
        chipMemory[c.differAt] ^= 0x01;
        // One Yes is queued so that a box, if one opens, has an answer.
        op.answers.push_back(Answer::Yes);
        beginVerify(0);
        drive(0);
        EXPECT_EQ(logged(0, "数据校验错误！"), c.fails);
        EXPECT_EQ(logged(0, "Main Program Verify Success!"), !c.fails);
        TearDown();
    }
}

// --- read-back ----------------------------------------------------------------------------

TEST_F(Sequences, ReadChipMemoryFillsTheImageAndMarksItLoaded) {
    // Only the first 0x2000 bytes are patterned, matching flashEnd 0x1FFF.
    for (std::size_t i = 0; i < 0x2000; ++i) chipMemory[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    engine->images.mainImage()[0x2000] = 0x77;  // beyond the flash: untouched
    beginReadFlash(0);
    // flashSizeKB is 8, so two 4 KB reads are sent, with params 0 and 4.
    EXPECT_EQ(CodesOf(drive(0)), (Codes{{0x9B, 0}, {0x9B, 4}}));
    EXPECT_EQ(std::memcmp(engine->images.mainImage(), chipMemory.data(), 0x2000), 0);
    EXPECT_EQ(engine->images.mainImage()[0x2000], 0x77);
    EXPECT_EQ(engine->state.imageLoaded, 1);
    EXPECT_EQ(engine->images.fileStartAddress, 0u);
    // The file range is taken from the chip's flashStart and flashEnd.
    EXPECT_EQ(engine->images.fileEndAddress, 0x1FFFu);
    using Shown = std::tuple<ImageArea, std::uint32_t, std::uint32_t>;
    // One image event announces the whole main flash range.
    EXPECT_EQ(events.images, (std::vector<Shown>{{ImageArea::MainFlash, 0, 0x1FFF}}));
    EXPECT_EQ(channelLines(0).back(), "Read Chip Memory Success!");
    EXPECT_EQ(gauge(0).colour, GaugeColour::Blue);
}

TEST_F(Sequences, ReadUserDataAndLockPage) {
    for (std::size_t i = 0; i < chipUserData.size(); ++i) chipUserData[i] = static_cast<std::uint8_t>(i * 3);
    std::uint8_t* info = engine->images.infoImage();
    // Filling with 0xFF makes any byte the read leaves alone detectable.
    std::memset(info, 0xFF, 0x5000);
    begin(0, kOpReadUserData, 200, 0, 0);
    SendControl(*engine, 0, kCmdReadUserData, 0);
    drive(0);
    // dataFlashSize is 512, so only the first 512 reply bytes land at the start of the info image.
    EXPECT_EQ(std::memcmp(info, chipUserData.data(), 512), 0);
    EXPECT_EQ(info[512], 0xFF);  // only DataFlashSize bytes of user data
    // The reply's bytes from offset 2048 on, 2048 of them, are expected at info offset 0x4000.
    EXPECT_EQ(std::memcmp(info + 0x4000, chipUserData.data() + 2048, 2048), 0);
    // One image-change event for user data, not one per copied area.
    EXPECT_EQ(events.imageChanges(ImageArea::UserData), 1);
    EXPECT_EQ(channelLines(0).back(), "Read User Data Success!");
}

TEST_F(Sequences, ReadBslIntoTheInformationImage) {
    // An 8192-byte BSL is read as two 4 KB packets (0x9C, params 0 and 4).
    engine->chip.bslSize = 8192;
    for (std::size_t i = 0; i < chipBsl.size(); ++i) chipBsl[i] = static_cast<std::uint8_t>(i >> 4);
    begin(0, kOpReadBsl, 8, 0, 0);
    chan(0).blockTotal = 8;
    SendReadBsl(*engine, 0, 0);
    EXPECT_EQ(CodesOf(drive(0)), (Codes{{0x9C, 0}, {0x9C, 4}}));
    // The BSL bytes land at kBslOffset in the info image, not in the main image.
    EXPECT_EQ(std::memcmp(engine->images.infoImage() + kBslOffset, chipBsl.data(), 8192), 0);
    EXPECT_EQ(events.imageChanges(ImageArea::Bsl), 1);
    EXPECT_EQ(channelLines(0).back(), "Read Chip BSL Success!");
}

// A data reply of 2048 bytes where 4096 are expected must fail the channel with the packet error
// line. It must not write to either image, open a box or send another packet.
TEST_F(Sequences, ShortReadReplyLosesNothing) {
    struct Case {
        const char* name;
        std::uint8_t op;
        std::uint8_t code;
    };
    const Case cases[] = {
        {"read memory", kOpReadFlash, kCmdReadFlash},
        {"verify", kOpVerify, kCmdReadFlash},
        {"read BSL", kOpReadBsl, kCmdReadBsl},
        {"read user data", kOpReadUserData, kCmdReadUserData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        engine->chip.bslSize = 8192;
        // Snapshots of both images, compared byte for byte after the short reply.
        const std::vector<std::uint8_t> before(engine->images.mainImage(), engine->images.mainImage() + 0x2000);
        const std::vector<std::uint8_t> infoBefore(engine->images.infoImage(), engine->images.infoImage() + 0x20000);
        begin(0, c.op, 8, 0, 0);
        SendControl(*engine, 0, c.code, 0);
        const std::vector<std::uint8_t> half(2048, 0x00);
        feed(0, testing::DataReply(half.data(), half.size()));
        EXPECT_EQ(channelLines(0).back(), "数据包错误！");
        EXPECT_EQ(gauge(0).colour, GaugeColour::Red);
        EXPECT_EQ(sent(0).size(), 1u);
        EXPECT_EQ(std::memcmp(engine->images.mainImage(), before.data(), before.size()), 0);
        EXPECT_EQ(std::memcmp(engine->images.infoImage(), infoBefore.data(), infoBefore.size()), 0);
        EXPECT_TRUE(op.boxes.empty());
        TearDown();
    }
}

// --- secure element ------------------------------------------------------------------------

TEST_F(Sequences, SecureElementImageAndUpgrade) {
    // 48 blocks of 256 bytes is 12 KB, so three 0x9F packets go out, with params 0, 4 and 8.
    engine->images.seUpgradeBlocks = 48;  // 12 KB
    begin(0, kOpProgramSe, 500, 0, 0);
    chan(0).blockTotal = 12;
    SendProgramSe(*engine, 0, 0);
    EXPECT_EQ(CodesOf(drive(0)), (Codes{{0x9F, 0}, {0x9F, 4}, {0x9F, 8}}));
    EXPECT_EQ(channelLines(0).back(), "Programming SEx Image Success!");
    EXPECT_EQ(gauge(0).colour, GaugeColour::Blue);

    // The SE upgrade runs on channel 1, apart from channel 0's image programming.
    begin(1, kOpSeUpgrade, 1000, 0, 0);
    SendControl(*engine, 1, kCmdControl, kSubSeUpgrade);
    drive(1);
    EXPECT_EQ(channelLines(1).back(), "SE Firmware has been upgrated!");
    EXPECT_EQ(chan(1).pendingOp, kOpIdle);
}

// --- channels are independent ----------------------------------------------------------------

TEST_F(Sequences, OneFailingChannelLeavesTheOthersGoing) {
    // Every program packet on channel 0 gets status 0x2C, so it fails at its first block.
    statusFor[0][Key(kCmdProgramFlash)] = 0x2C;
    for (int ch : {0, 2, 9}) beginAuto(ch, true);
    // Answer the channels in turn, one packet each, as the units would.
    for (bool any = true; any;) {
        any = false;
        // step is called before `||`. Written the other way round, short-circuiting would skip the
        // later channels once `any` is true.
        for (int ch : {0, 2, 9}) any = step(ch) || any;
    }
    EXPECT_TRUE(logged(0, "Flash Memory错误！"));
    EXPECT_EQ(gauge(0).colour, GaugeColour::Red);
    EXPECT_EQ(chan(0).pendingOp, kOpIdle);
    EXPECT_EQ(sent(0).size(), 2u);  // blank check, first block; nothing after the failure
    for (int ch : {2, 9}) {
        EXPECT_TRUE(logged(ch, "Auto-Program Success!")) << ch;
        EXPECT_FALSE(logged(ch, "Flash Memory错误！")) << ch;
        EXPECT_EQ(gauge(ch).colour, GaugeColour::Blue) << ch;
        // Six packets: blank check, two program, two verify reads and the final control packet.
        EXPECT_EQ(sent(ch).size(), 6u) << ch;
    }
    // Only the two finished channels count.
    EXPECT_EQ(engine->state.totalOkCount, 2);
    // Channels that were never started stay untouched.
    EXPECT_TRUE(port(1).writes.empty());
    EXPECT_EQ(chan(1).pendingOp, kOpIdle);
}

// --- a modal question inside a handler ------------------------------------------------------------

TEST_F(Sequences, DuringTheVerifyQuestionOnlyItsChannelWaits) {
    // Two differing bytes in the same line, so two boxes open on channel 0.
    chipMemory[0x52] ^= 0xFF;
    chipMemory[0x57] ^= 0x01;
    op.answers = {Answer::Yes, Answer::Yes};
    beginVerify(0);
    beginProgram(1);
    std::size_t channel1Writes = 0;
    std::size_t channel0LinesWhileOpen = 0;
    int questions = 0;
    // Runs each time a box opens. Only the first call feeds data.
    op.onQuestion = [&] {
        if (questions++ > 0) return;
        // While the box is open: channel 1's reply and two reports of channel 0.
        feed(1, testing::StatusReply(0x06));
        // Progress reports arrive as frames. While channel 0's box is open they must be queued and
        // not logged.
        feedRaw(0, testing::FrameOf(testing::ProgressReport(0x70, 0, 0, 0)));
        feedRaw(0, testing::FrameOf(testing::ProgressReport(0x20, 0, 0, 0)));
        channel0LinesWhileOpen = channelLines(0).size();
        channel1Writes = port(1).writes.size();
    };
    const std::size_t channel0Before = channelLines(0).size();
    step(0);
    // Two boxes, because both differences were answered Yes.
    EXPECT_EQ(questions, 2);
    // Channel 1 went on under the box (its next block left); channel 0's own
    // data waited.
    EXPECT_EQ(channel1Writes, 2u);
    EXPECT_EQ(channel0LinesWhileOpen, channel0Before);
    // Afterwards: the verify failure first, then the waiting data in arrival order.
    const auto lines = channelLines(0);
    ASSERT_GE(lines.size(), 3u);
    // The failure is logged first. Then the two queued reports produce their lines in the order
    // they were fed: 0x70 first, then 0x20.
    EXPECT_EQ(lines[lines.size() - 3], "数据校验错误！");
    EXPECT_EQ(lines[lines.size() - 2], "Do Main Flash Verification....");
    EXPECT_EQ(lines[lines.size() - 1], "Chip Blank Checking....");
    const auto s1 = sent(1);
    ASSERT_EQ(s1.size(), 2u);
    EXPECT_EQ(s1[1].code, kCmdProgramFlash);
    EXPECT_EQ(s1[1].param, 4);
}

// A verify difference box left open 30 s on C2: C1, C3 and C4 finish
// normally under it, C2 is not timed out meanwhile, and after Abort it fails
// once, with the verify outcome.
TEST_F(Sequences, ABoxHeldOnOneChannelFailsNoOtherChannel) {
    // Programming never reads chipMemory, so only the verify on channel 1 sees the flipped byte.
    chipMemory[0x40] ^= 0xFF;
    // Only C2's unit holds the wrong byte.
    for (int ch : {0, 2, 3}) beginProgram(ch);
    beginVerify(1);
    op.answers = {Answer::Abort};
    op.onQuestion = [&] {
        // While the box is open, the other channels finish, then 3000 timer ticks pass.
        for (int ch : {0, 2, 3}) drive(ch);
        for (int tick = 0; tick < 3000; ++tick) TickChannels(*engine);  // 30 s
    };
    const std::vector<std::uint8_t> good(chipMemory.begin(), chipMemory.end());
    step(1);
    // Four endings: three Ok and one verify mismatch at address 0x40.
    ASSERT_EQ(events.endings.size(), 4u);
    for (const auto& [ch, o] : events.endings) {
        if (ch == 1) {
            EXPECT_EQ(o.kind, OutcomeKind::VerifyMismatch);
            EXPECT_EQ(o.address, 0x40u);
        } else {
            EXPECT_EQ(o.kind, OutcomeKind::Ok) << ch;
        }
    }
    int c2Failures = 0;
    // Counts both the verify failure and the time-out line. A total of 1 means no time-out was
    // added while the box was open.
    for (const auto& line : channelLines(1)) c2Failures += line == "数据校验错误！" || line == "操作超时！";
    EXPECT_EQ(c2Failures, 1);
}

// --- the views a read-back refreshes ------------------------------------------------------

// The hex views are the application's: the Host redraws them when the engine
// announces rewritten image bytes, so this test runs a whole Host.
class ReadBackViews : public testing::HostDispatchFixture {};

TEST_F(ReadBackViews, ReadBackRedisplaysTheViewsThroughTheInstalledHooks) {
    // The Host shows what the engine announces as rewritten.
    Core(*host).chip.bslSize = 8192;
    beginReadFlash(0);
    drive(0);
    // 0x2000 / 16 = 512 rows cover the 8 KB just read.
    EXPECT_EQ(Core(*host).images.mainView.rowCount(), 0x2000u / 16);
    // The view's rows point into the main image's own storage.
    EXPECT_EQ(Core(*host).images.mainView.rowBytes(0), Core(*host).images.mainImage());

    begin(1, kOpReadBsl, 8, 0, 0);
    chan(1).blockTotal = 8;
    SendReadBsl(Core(*host), 1, 0);
    drive(1);
    // 8192 / 16 = 512 rows of BSL.
    EXPECT_EQ(Core(*host).images.bslView.rowCount(), 8192u / 16);
    EXPECT_EQ(Core(*host).images.bslHasData, 1);  // the chip's BSL bytes are not all 0xFF

    begin(2, kOpReadUserData, 200, 0, 0);
    SendControl(Core(*host), 2, kCmdReadUserData, 0);
    drive(2);
    // At least the 512 user-data bytes are shown: 32 rows.
    EXPECT_GE(Core(*host).images.userView.rowCount(), 512u / 16);
}

}  // namespace
}  // namespace velcor
