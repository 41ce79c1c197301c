// Operation start and end, and the reports a unit sends on its own:
// progress phases, completions with the counts and the periodic log file,
// socket events and read-out reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "dispatch_fixture.h"
#include "engine/ticks.h"

namespace velcor {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::DispatchFixture;
using testing::ProgressReport;
using testing::ReadoutReport;

class UnitReports : public DispatchFixture {
protected:
    // Feeds the packet to channel `ch`, the same as data arriving from a unit.
    void report(int ch, const Bytes& packet) { feed(ch, packet); }
    void setGauge(int ch, int progress, int maximum, GaugeColour colour) {
        // The gauge is changed only through gaugeState.update, which hands the callback the
        // channel's gauge.
        engine->gaugeState.update(ch, [=](Gauge& g) {
            g.progress = progress;
            g.maximum = maximum;
            g.colour = colour;
        });
    }
    // Files in appDir that start with "RuvOZi_". They are sorted, so the name's time fields give
    // older files lower indices.
    std::vector<fs::path> periodicLogs() {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(appDir))
            if (e.path().filename().string().rfind("RuvOZi_", 0) == 0) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(UnitReports, StartAndEndOfAnOperation) {
    ChannelLink& c = chan(8);
    // Stale values before the start show which fields StartOperation resets and which it leaves to
    // the command.
    c.downloadStarted = 1;
    c.blockIndex = 12;
    c.timedProgress = 1;
    c.pendingOp = kOpErase;
    setGauge(8, 50, 60, GaugeColour::Red);
    engine->chip.programSizeKB = 128;
    StartOperation(*engine, 8, 500);
    EXPECT_EQ(c.busy, 1);
    // A fresh start reloads the time-out to its full count.
    EXPECT_EQ(c.timeoutCounter, kOperationTimeoutTicks);
    EXPECT_EQ(c.downloadStarted, 0);
    EXPECT_EQ(c.blockIndex, 0);
    // The block total comes from the part's program size, here 128.
    EXPECT_EQ(c.blockTotal, 128);
    EXPECT_EQ(c.timedProgress, 1);        // the command decides it
    EXPECT_EQ(c.pendingOp, kOpErase);     // the command decides it
    // The gauge restarts at 2 of the given maximum, 500, and turns blue.
    EXPECT_EQ(gauge(8).progress, 2);
    EXPECT_EQ(gauge(8).maximum, 500);
    EXPECT_EQ(gauge(8).colour, GaugeColour::Blue);

    // Each outcome is checked after a fresh start. Both clear busy, timedProgress and pendingOp
    // and fill the gauge. Only a failure turns it red.
    for (bool failed : {true, false}) {
        StartOperation(*engine, 8, 500);
        // Set again after the start so the test shows EndOperation clears it.
        c.timedProgress = 1;
        EndOperation(*engine, 8, failed ? Outcome::Status(0x13) : Outcome::Success());
        EXPECT_EQ(c.busy, 0);
        EXPECT_EQ(c.timedProgress, 0);
        EXPECT_EQ(c.pendingOp, kOpIdle);
        EXPECT_EQ(gauge(8).progress, 500);
        EXPECT_EQ(gauge(8).colour, failed ? GaugeColour::Red : GaugeColour::Blue);
    }
}

TEST_F(UnitReports, ProgressPhases) {
    struct Case {
        std::uint8_t phase;
        std::uint8_t a;
        std::uint16_t p;
        std::uint16_t q;
        const char* line;  // nullptr: no line
        int progress;      // -1: gauge unchanged
        int maximum;
        bool turnsBlue;
    };
    // progress -1 means the gauge keeps its preset 1/7. 0x40, 0x50 and 0x52 set progress to p+2
    // with maximum q, and 0x40 writes its line only when p is 0. 0x59 prints p, and then q negated
    // in 16 bits (0x0010 shows as 0xFFF0). 0xE3 and 0xE5 pick their text by `a`, and unlisted
    // values give "Unknow operation......". 0xE9 prints q before p. Phases 0x33 and 0x00 do
    // nothing. Only 0x10, 0x40 and 0x70 turn the gauge blue.
    const Case cases[] = {
        {0x10, 0, 0, 0, "Initial Programming Interface ....", 5, 100, true},
        {0x20, 0, 0, 0, "Chip Blank Checking....", 50, 100, false},
        {0x30, 0, 0, 0, "Do Chip Erasing....", 50, 100, false},
        {0x40, 0, 0, 64, "Do Main Flash Programming....", 2, 64, true},
        {0x40, 0, 4, 64, nullptr, 6, 64, true},
        {0x50, 0, 4, 8, "Do EEP Data Programming....", 6, 8, false},
        {0x52, 0, 0, 8, "Do BSL Data Programming....", 2, 8, false},
        {0x59, 0, 0x1234, 0x0010, "Current EEP Data CRC/ACC Sum : 0x1234/0xFFF0.", -1, 0, false},
        {0x59, 0, 0x00AB, 0x0000, "Current EEP Data CRC/ACC Sum : 0x00AB/0x0000.", -1, 0, false},
        {0x70, 0, 0, 0, "Do Main Flash Verification....", 50, 100, true},
        {0x80, 0, 0, 0, "Do EEP Data Verification....", 50, 100, false},
        {0x90, 0, 0, 0, "Program and Verify SE Firmware Image....", 30, 100, false},
        {0x90, 0, 1, 0, nullptr, 30, 100, false},
        {0x93, 0, 0, 0, "Program and Verify SE Upgrade APP....", 60, 100, false},
        {0x93, 0, 2, 0, nullptr, 60, 100, false},
        {0x95, 0, 0, 0, "Start SE Firmware Upgrade....", 80, 100, false},
        {0xA0, 0, 0, 0, "Do Chip Lock Data Programming....", 50, 100, false},
        {0xE3, 0, 0, 0, "Start to Prog Public Key.......", -1, 0, false},
        {0xE3, 3, 0, 0, "Start to Prog Command Key.......", -1, 0, false},
        {0xE3, 5, 0, 0, "Start to Prog AES Decrypt Key.......", -1, 0, false},
        {0xE3, 7, 0, 0, "Start to Prog MCU Flags.......", -1, 0, false},
        {0xE3, 1, 0, 0, "Unknow operation......", -1, 0, false},
        {0xE5, 0, 0, 0, "Start to Read Keys for Checking.......", -1, 0, false},
        {0xE5, 3, 0, 0, "Start to Verify Keys and MCU Flags.......", -1, 0, false},
        {0xE5, 5, 0, 0, "Start to Check Chip Status.......", -1, 0, false},
        {0xE5, 7, 0, 0, "Start to Modify Chip Debug Lock/Unlock Statu.......", -1, 0, false},
        {0xE5, 9, 0, 0, "Unknow operation......", -1, 0, false},
        {0xE7, 0, 0, 0, "Start to Check Current XSE Version......", 60, 100, false},
        {0xE9, 0, 0x0002, 0x0104, "Read Chip SEx Version is : 0x0104.0002.", -1, 0, false},
        {0xEA, 0, 0, 0, "Start to Upgrade XSE Firmware......", 90, 100, false},
        {0x33, 0, 0, 0, nullptr, -1, 0, false},
        {0x00, 0, 0, 0, nullptr, -1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "phase 0x" << std::hex << int(c.phase) << " a " << int(c.a) << " p " << c.p);
        // Each case starts from a fresh fixture, so its lines and gauge do not carry over.
        SetUp();
        // A red 1/7 gauge, so any change a phase makes is visible.
        setGauge(0, 1, 7, GaugeColour::Red);
        const std::size_t before = events.lines.size();
        report(0, ProgressReport(c.phase, c.a, c.p, c.q));
        if (c.line != nullptr) {
            ASSERT_EQ(events.lines.size(), before + 1);
            EXPECT_EQ(channelLines(0).back(), c.line);
        } else {
            EXPECT_EQ(events.lines.size(), before);
        }
        // A -1 case must leave the preset progress and maximum.
        EXPECT_EQ(gauge(0).progress, c.progress < 0 ? 1 : c.progress);
        EXPECT_EQ(gauge(0).maximum, c.progress < 0 ? 7 : c.maximum);
        EXPECT_EQ(gauge(0).colour, c.turnsBlue ? GaugeColour::Blue : GaugeColour::Red);
        TearDown();
    }
}

TEST_F(UnitReports, MainFlashProgressWritesOneLineAndMovesTheGauge) {
    std::vector<int> progress;
    // Three main-flash reports with p = 0, 4 and 8, each with maximum 64.
    for (std::uint16_t p : {0, 4, 8}) {
        report(5, ProgressReport(0x40, 0, p, 64));
        progress.push_back(gauge(5).progress);
        EXPECT_EQ(gauge(5).maximum, 64);
    }
    // Progress is p+2 each time. The line is written only for the first report.
    EXPECT_EQ(progress, (std::vector<int>{2, 6, 10}));
    EXPECT_EQ(channelLines(5), std::vector<std::string>{"Do Main Flash Programming...."});
}

TEST_F(UnitReports, ReportWithBadCheckByteChangesNothing) {
    for (std::uint8_t phase : {0x10, 0x20, 0x40, 0x59, 0xF0, 0xF1, 0xFA}) {
        SetUp();
        Bytes r = ProgressReport(phase, 6, 0, 8);
        // Byte 7 is the check byte, so adding one makes the frame's bytes no longer sum to zero.
        r[7] = static_cast<std::uint8_t>(r[7] + 1);
        // Preset busy, pendingOp, gauge and counts. Even a report that would clear or count them
        // must leave them as they are.
        chan(0).pendingOp = kOpDynamicCode;
        chan(0).busy = 1;
        setGauge(0, 3, 9, GaugeColour::Red);
        report(0, r);
        EXPECT_EQ(events.lines.size(), 0u) << int(phase);
        EXPECT_EQ(gauge(0).progress, 3);
        EXPECT_EQ(gauge(0).maximum, 9);
        EXPECT_EQ(gauge(0).colour, GaugeColour::Red);
        EXPECT_EQ(chan(0).busy, 1);
        EXPECT_EQ(chan(0).okCount + chan(0).ngCount, 0u);
        // A rejected completion does not advance the periodic-log counter.
        EXPECT_EQ(engine->dispatch.reportCounter, 0u);
        TearDown();
    }
}

TEST_F(UnitReports, InterfaceStartStopsTheTimeOutOnlyForDynamicCode) {
    for (std::uint8_t op : {kOpDynamicCode, kOpProgram, kOpIdle}) {
        SetUp();
        chan(0).pendingOp = op;
        chan(0).busy = 1;
        report(0, ProgressReport(0x10, 0, 0, 0));
        // Only a pending kOpDynamicCode lets the interface phase clear busy.
        EXPECT_EQ(chan(0).busy, op == kOpDynamicCode ? 0 : 1) << int(op);
        TearDown();
    }
}

TEST_F(UnitReports, CompletionCountsOnlyResultSixAsSuccess) {
    struct Case {
        std::uint8_t phase;
        std::uint8_t a;
        const char* line;
        bool ok;
    };
    // Only result 6 succeeds. Any other value is shown as a two-digit hex error code.
    const Case cases[] = {
        {0xF0, 6, "Progrmming Completed : Successed !", true},
        {0xF1, 6, "Progrmming Completed : Successed !", true},
        {0xF0, 0, "Progrmming Completed : Failed! Error Code=0x00.", false},
        {0xF1, 0x4F, "Progrmming Completed : Failed! Error Code=0x4F.", false},
    };
    for (const auto& c : cases) {
        SetUp();
        chan(2).okCount = 4;
        chan(2).ngCount = 1;
        engine->state.totalOkCount = 10;
        engine->state.totalNgCount = 3;
        // The gauge starts in the colour opposite to the expected one, so the change is seen.
        setGauge(2, 5, 64, c.ok ? GaugeColour::Red : GaugeColour::Blue);
        report(2, ProgressReport(c.phase, c.a, 0, 0));
        const auto lines = channelLines(2);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.line);
        // A success adds one to the channel's OK count, and a failure adds one to its NG count.
        EXPECT_EQ(lines[1], c.ok ? "OK=5, NG=1." : "OK=4, NG=2.");
        // The totals line is the memo's last line and counts the change in the engine-wide totals.
        EXPECT_EQ(events.lines.back(), c.ok ? ">---------- Total OK Number is : 11, NG is 3 ----------"
                                                 : ">---------- Total OK Number is : 10, NG is 4 ----------");
        EXPECT_EQ(gauge(2).colour, c.ok ? GaugeColour::Blue : GaugeColour::Red);
        // A completion fills the gauge to its maximum, 64.
        EXPECT_EQ(gauge(2).progress, 64);
        EXPECT_EQ(chan(2).barcodeState, 3);
        // Each accepted completion adds one to the periodic-log counter.
        EXPECT_EQ(engine->dispatch.reportCounter, 1u);
        TearDown();
    }
}

TEST_F(UnitReports, SocketAndSelfCheckEvents) {
    struct Case {
        std::uint8_t a;
        const char tag[5];
        std::optional<int> state;  // nullopt: unchanged
        const char* line;
        bool gaugeToZero;
    };
    // `a` 0 selects the socket tags and `a` 1 the self-check tags. A known tag with the wrong `a`
    // writes an empty line and changes no state. Any other `a` writes "Unknow Status......". Only
    // PCSR empties the gauge.
    const Case cases[] = {
        {0, "PCNI", 3, "Chip is connected!", false},
        {0, "PCSR", 2, "Chip is disconnected!", true},
        {0, "EKPY", 4, "Key Press is detected!", false},
        {0, "LOCK", 6, "Socket is Locked!", false},
        {1, "WPKO", 1, "Power On Self-Checking Is OK!", false},
        {1, "WPGN", 0, "Power On Self-Checking Is NG or No data!", false},
        {0, "WPKO", std::nullopt, "", false},
        {1, "PCNI", std::nullopt, "", false},
        {2, "PCNI", std::nullopt, "Unknow Status......", false},
        {9, "XXXX", std::nullopt, "Unknow Status......", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " a=" + std::to_string(c.a));
        SetUp();
        // 9 marks the state in both the channel and the engine copy, so "unchanged" can be checked
        // in each.
        chan(6).chipEventState = 9;
        engine->state.chipEventState[6] = 9;
        setGauge(6, 40, 64, GaugeColour::Blue);
        Bytes r = ProgressReport(0xFA, c.a, 0, 0);
        // The four tag characters go into bytes 3..6.
        for (int i = 0; i < 4; ++i) r[static_cast<std::size_t>(3 + i)] = static_cast<std::uint8_t>(c.tag[i]);
        r[7] = 0;
        std::uint8_t sum = 0;
        for (int i = 0; i < 7; ++i) sum = static_cast<std::uint8_t>(sum + r[static_cast<std::size_t>(i)]);
        // The check byte is recomputed, so bytes 0..7 sum to zero modulo 256 and the frame is
        // accepted.
        r[7] = static_cast<std::uint8_t>(-sum);
        report(6, r);
        // Cases with an empty expected line still write one line, which is empty.
        EXPECT_EQ(channelLines(6), std::vector<std::string>{c.line});
        EXPECT_EQ(chan(6).chipEventState, c.state.value_or(9));
        EXPECT_EQ(engine->state.chipEventState[6], c.state.value_or(9));
        EXPECT_EQ(gauge(6).progress, c.gaugeToZero ? 0 : 40);
        TearDown();
    }
}

TEST_F(UnitReports, ReadoutReports) {
    struct Case {
        const char* name;
        Bytes wire;  // the decoded report
        const char* line;  // nullptr: no line
    };
    Bytes badCheck = ReadoutReport(0x48, {'1', '2'});
    // Flipping one bit of a data byte breaks the report's check.
    badCheck[5] ^= 0x01;
    Bytes truncated = ReadoutReport(0x48, {'1', '2', '3', '4', '5', '6', '7', '8'});
    // The length byte claims 40 data bytes where only 8 arrived.
    truncated[2] = 40;  // claims more data than arrived
    // Type 0x48 prints its data as characters, and type 0xA5 prints spaced hex. Other types are
    // dropped silently. A bad check and an overlong length both give the same error line.
    const Case cases[] = {
        {"serial number", ReadoutReport(0x48, {0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x31, 0x32}),
         "Read Out Current Programmed SN Code Is : 00000012"},
        {"chip UID", ReadoutReport(0xA5, {0x01, 0xAB, 0x00, 0xFF}), "Read Out Chip UID : 01 AB 00 FF"},
        {"other type", ReadoutReport(0x11, {0x01, 0x02}), nullptr},
        {"bad check byte", badCheck, "Received Packet Data Error!"},
        {"length beyond the frame", truncated, "Received Packet Data Error!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        report(1, c.wire);
        if (c.line == nullptr) EXPECT_TRUE(channelLines(1).empty());
        else EXPECT_EQ(channelLines(1), std::vector<std::string>{c.line});
        TearDown();
    }
}

TEST_F(UnitReports, PeriodicLogAtEvery2000thCompletion) {
    // '-', ':' and '/' become '_' and '.' is kept. Date and time are joined with '_'.
    EXPECT_EQ(PeriodicLogName("2026-12-12", "14:03:22"), "RuvOZi_2026_12_12_14_03_22.log");
    EXPECT_EQ(PeriodicLogName("12/12/2026", "14.03.22"), "RuvOZi_12_12_2026_14.03.22.log");

    const Bytes done = ProgressReport(0xF0, 6, 0, 0);
    // 1999 completions over channels 0..9 are not enough for a file.
    for (int i = 0; i < 1999; ++i) report(i % 10, done);
    EXPECT_TRUE(periodicLogs().empty());
    EXPECT_EQ(engine->dispatch.reportCounter, 1999u);

    report(3, done);  // the 2000th
    auto files = periodicLogs();
    ASSERT_EQ(files.size(), 1u);
    // The name comes from the fixture clock, the same time as the first example.
    EXPECT_EQ(files[0].filename(), "RuvOZi_2026_12_12_14_03_22.log");
    EXPECT_EQ(engine->dispatch.reportCounter, 0u);
    // The file holds the whole memo up to the totals line; the memo is kept
    // and goes on with an empty line.
    std::ifstream f(files[0]);
    std::vector<std::string> saved;
    for (std::string line; std::getline(f, line);) saved.push_back(line);
    const auto& lines = events.lines;
    // The file holds every memo line except the empty line appended after saving.
    ASSERT_EQ(saved.size() + 1, lines.size());
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), lines.begin()));
    EXPECT_EQ(saved.back(), ">---------- Total OK Number is : 2000, NG is 0 ----------");
    EXPECT_EQ(lines.back(), "");

    // A later time gives the second file a distinct name. The counter restarted at zero, so
    // another 2000 completions are needed.
    clock.wall = {2026, 12, 12, 15, 0, 1};
    for (int i = 0; i < 1999; ++i) report(i % 10, done);
    EXPECT_EQ(periodicLogs().size(), 1u);
    report(0, done);  // the 4000th
    files = periodicLogs();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].filename(), "RuvOZi_2026_12_12_15_00_01.log");
    // Successful writes raise no box.
    EXPECT_TRUE(op.boxes.empty());
}

TEST_F(UnitReports, PeriodicLogThatCannotBeWrittenIsReported) {
    // A data directory that does not exist makes the write fail.
    engine->dataDir = appDir + "missing/";
    // One short of the limit, so the next completion triggers the write.
    engine->dispatch.reportCounter = kReportsPerLogFile - 1;
    report(0, ProgressReport(0xF0, 6, 0, 0));
    ASSERT_EQ(op.boxes.size(), 1u);
    EXPECT_EQ(op.boxes[0].rfind("error:", 0), 0u);
    // The counter resets and the memo gets its empty line even when the write fails.
    EXPECT_EQ(engine->dispatch.reportCounter, 0u);
    EXPECT_EQ(events.lines.back(), "");
}


TEST_F(UnitReports, OffLineMonitoringPutsEveryStandAloneChipOnRecord) {
    std::vector<std::string> starts;
    std::vector<std::string> ends;
    std::vector<std::string> recorded;
    // Each start is recorded with its 1-based channel, code and the current run name.
    events.onCodeChipStarted = [&](int ch, const std::string& code) {
        starts.push_back("C" + std::to_string(ch + 1) + " '" + code + "' " + engine->commandState.runName);
    };
    // Each recorded end is noted with its code ("-" when none) and outcome kind. Returning true
    // accepts the record.
    events.recordEnd = [&](int ch, const std::string* code, const Outcome& o) {
        recorded.push_back("C" + std::to_string(ch + 1) + " '" + (code ? *code : "-") + "' " + OutcomeKindName(o.kind));
        return true;
    };
    // Before the mode: a unit's completion is counted, not recorded.
    report(0, ProgressReport(0xF0, 6, 0, 0));
    EXPECT_TRUE(recorded.empty());

    StartOfflineMonitoring(*engine);
    EXPECT_TRUE(OfflineMonitoring(*engine));
    // Saved to show that the mode runs under a single job.
    const std::uint64_t run = engine->commandState.runCount;
    // C1: two chips one after the other, good then failed; C2: a socket event
    // is not a chip, then a chip heard only at its end; C3: a chip whose unit
    // falls silent.
    report(0, ProgressReport(0x10, 0, 0, 0));
    report(0, ProgressReport(0xF0, 6, 0, 0));
    report(0, ProgressReport(0x10, 0, 0, 0));
    report(0, ProgressReport(0xF1, 0x4F, 0, 0));
    report(1, ProgressReport(0xFA, 0, 0, 0));
    report(1, ProgressReport(0xF0, 6, 0, 0));
    report(2, ProgressReport(0x10, 0, 0, 0));
    // Enough ticks for C3's silence to end its chip as a time-out.
    for (int i = 0; i < kCodeChipSilenceTicks; ++i) TickChannels(*engine);
    // Each chip starts with an empty code under the run name "offline". C2's socket event starts
    // none, but its bare completion does.
    EXPECT_EQ(starts, (std::vector<std::string>{"C1 '' offline", "C1 '' offline", "C2 '' offline", "C3 '' offline"}));
    for (const auto& [ch, code, o] : events.codeEnds)
        ends.push_back("C" + std::to_string(ch + 1) + " " + OutcomeKindName(o.kind) + " " + std::to_string(o.status));
    // 79 is the 0x4F result. The time-out carries status -1.
    EXPECT_EQ(ends, (std::vector<std::string>{"C1 ok 6", "C1 unit-status 79", "C2 ok 6", "C3 timeout -1"}));
    EXPECT_EQ(recorded, (std::vector<std::string>{"C1 '' ok", "C1 '' unit-status", "C2 '' ok", "C3 '' timeout"}));
    EXPECT_EQ(engine->commandState.runCount, run);  // one job for the whole mode
    EXPECT_EQ(OpenAttempts(*engine), 0);            // every channel free for its next chip
    // C1's counts include the completion heard before the mode started.
    EXPECT_EQ(chan(0).okCount, 2u);
    EXPECT_EQ(chan(0).ngCount, 1u);

    // C3's unit speaks again after its time-out: the late reports and its
    // completion belong to the chip already on record (no second row); the
    // unit's next chip is a new one.
    report(2, ProgressReport(0x10, 0, 0, 0));
    report(2, ProgressReport(0xF0, 6, 0, 0));
    // The late interface report and completion are absorbed by the timed-out chip and add no row.
    EXPECT_EQ(recorded.size(), 4u);
    report(2, ProgressReport(0x10, 0, 0, 0));
    report(2, ProgressReport(0xF0, 6, 0, 0));
    // The next pair on C3 is a new chip with its own row.
    EXPECT_EQ(recorded.back(), "C3 '' ok");
    EXPECT_EQ(recorded.size(), 5u);
    EXPECT_EQ(OpenAttempts(*engine), 0);

    // Another command ends the mode: a completion is counted, not recorded.
    engine->commandState.runName = "auto";
    // Setting runName to "auto" is enough to end the mode.
    EXPECT_FALSE(OfflineMonitoring(*engine));
    report(3, ProgressReport(0x10, 0, 0, 0));
    report(3, ProgressReport(0xF0, 6, 0, 0));
    EXPECT_EQ(recorded.size(), 5u);
}

}  // namespace
}  // namespace velcor
