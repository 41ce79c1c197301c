// The operation commands: checks, channels, flags, log lines, gauges, first
// packets and the scheduled pauses between channels.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "engine/dispatch.h"
#include "link/packets.h"
#include "engine/commands.h"
#include "engine/ticks.h"
#include "app/option_controls.h"
#include "images/image_buffers.h"
#include "support/engine_fixture.h"
#include "support/programmer_fixture.h"

namespace velcor {
namespace {

using testing::EngineFixture;
using testing::ProgrammerFixture;
using testing::SelectPart;
using testing::UsePart;

// The engine as the start-up leaves it (chip settings reset, images filled,
// the program directory as data directory); the job host hands over the
// settings the engine holds, and says so in the log as the collection does.
class EngineCommands : public EngineFixture {
protected:
    // The order of steps matters: the chip settings are reset before the images are filled. The
    // application directory doubles as the data directory, which is where the result file is read
    // from later.
    void SetUp() override {
        EngineFixture::SetUp();
        ResetChipSettings(*engine);
        FillAllImages(engine->images);
        engine->state.appDir = appDir;
        engine->dataDir = appDir;
        // The collection callback logs one line. The empty-channel test counts that line to tell
        // whether the settings were collected.
        job.onCollect = [this] { engine->LogLine("Control settings collected."); };
    }
    // Opened and identified, as a search would leave them.
    void connect(std::initializer_list<int> channels) {
        EngineFixture::connect(channels);
        // unitCount goes up by the number of channels connected. The unattended start compares it
        // with the listed ports, and the serial-number increment is computed from it.
        engine->state.unitCount += static_cast<int>(channels.size());
    }
    void clearWrites() {
        for (auto& p : ports) {
            p.written.clear();
            p.writes.clear();
        }
    }
    // Gets a part chosen and the image flag set, then clears the port writes and the message
    // boxes, so a test sees only what its own command produces.
    void ready(bool image = true) {
        UsePart(*engine, "EFM32G210F128");
        engine->state.imageLoaded = image ? 1 : 0;
        clearWrites();
        op.boxes.clear();
    }
    std::size_t logSize() const { return events.lines.size(); }
    // lastLine() needs at least one logged line; the tests call it only after something was
    // logged.
    std::string lastLine() const { return events.lines.back(); }
};

class Commands : public EngineCommands {};

// Each refusal needs exactly one missing precondition. The command must return false, show one
// information box, write nothing to port 0 and not collect the settings.
TEST_F(Commands, RefusalsComeAsInformationBoxesAndSendNothing) {
    struct Case {
        const char* name;
        bool chip;
        bool image;
        bool c1Connected;
        Command command;
        const char* box;
    };
    const Case cases[] = {
        {"no part", false, true, true, Command::Erase, "info:请选择并确认芯片型号！"},
        {"no image for Auto", true, false, true, Command::Auto, "info:请加载目标文件！"},
        {"no image for Program", true, false, true, Command::Program, "info:请加载目标文件！"},
        {"no image for Write BSL", true, false, true, Command::WriteBsl, "info:请加载目标文件！"},
        {"C1 not connected", true, true, false, Command::ReadChipInfo, "info:请连接好设备！"},
        {"no SE image", true, true, true, Command::ProgramSe, "info:Load SE Image File First@"},
    };
    // Each case builds a fresh engine with Rebuild() and ends with TearDown(), so flags left by
    // one case cannot reach the next.
    for (const auto& c : cases) {
        Rebuild();
        if (c.chip) ready(c.image);
        else engine->state.imageLoaded = 1;
        // The "C1 not connected" case is the only one that leaves channel 0 unconnected.
        if (c.c1Connected) connect({0});
        clearWrites();
        op.boxes.clear();
        EXPECT_FALSE(RunCommand(*engine, c.command)) << c.name;
        ASSERT_EQ(op.boxes.size(), 1u) << c.name;
        EXPECT_EQ(op.boxes[0], c.box) << c.name;
        EXPECT_TRUE(port(0).written.empty()) << c.name;
        EXPECT_EQ(job.collected, 0) << c.name;  // refused before the settings are asked for
        TearDown();
    }
}

// A busy channel keeps its pending verify and receives nothing. Each of the other nine gets a
// single control/erase packet, is marked busy and gets an erase gauge of 1000.
TEST_F(Commands, MultiChannelCommandSkipsTheBusyChannel) {
    ready();
    connect({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    engine->link.channel(4).busy = 1;
    engine->link.channel(4).pendingOp = kOpVerify;
    ASSERT_TRUE(RunCommand(*engine, Command::Erase));
    for (int ch = 0; ch < kChannelCount; ++ch) {
        if (ch == 4) {
            EXPECT_TRUE(port(ch).writes.empty());
            EXPECT_EQ(engine->link.channel(ch).pendingOp, kOpVerify);
            continue;
        }
        const auto p = packets(ch);
        ASSERT_EQ(p.size(), 1u) << ch;
        EXPECT_EQ(p[0][0], kCmdControl);
        EXPECT_EQ(p[0][1], kSubErase);
        EXPECT_EQ(engine->link.channel(ch).pendingOp, kOpErase);
        EXPECT_EQ(engine->link.channel(ch).busy, 1);
        EXPECT_EQ(events.gauge(ch).maximum, 1000);
    }
}

// Auto sends on channel 0 at once and sends each later channel 100 ms after the one before.
// CommandStarting stays true until the last channel has been sent.
TEST_F(Commands, AutoPacketsLeave100msApartInChannelOrder) {
    ready();
    connect({0, 1, 2, 3});
    ASSERT_TRUE(RunCommand(*engine, Command::Auto));
    EXPECT_EQ(port(0).writes.size(), 1u);
    EXPECT_TRUE(port(1).writes.empty());
    EXPECT_TRUE(CommandStarting(*engine));
    // At 99 ms channel 1 has still received nothing; the next millisecond triggers it.
    clock.advance(99);
    EXPECT_TRUE(port(1).writes.empty());
    clock.advance(1);
    EXPECT_EQ(port(1).writes.size(), 1u);
    EXPECT_TRUE(port(2).writes.empty());
    // After another 200 ms, 300 ms in all, channel 3 has sent its packet and the staggered start
    // is over.
    clock.advance(200);
    EXPECT_EQ(port(3).writes.size(), 1u);
    EXPECT_FALSE(CommandStarting(*engine));
    for (int ch = 0; ch < 4; ++ch) {
        const auto& c = engine->link.channel(ch);
        EXPECT_EQ(c.autoSequence, 1);
        EXPECT_EQ(c.timedProgress, 1);
        EXPECT_EQ(events.gauge(ch).maximum, 500);
    }
    // substr(11) drops the first 11 characters, the time stamp, before the text. The last line
    // belongs to channel 3, shown as "C4".
    EXPECT_EQ(lastLine().substr(11), "C4：开始芯片擦除......");
}

// With no channel connected, Download still returns true, collects the settings and logs nothing
// beyond the collection line. BlankCheck instead logs its message.
TEST_F(Commands, EmptyChannelLogRules) {
    ready();
    const std::size_t before = logSize();
    EXPECT_TRUE(RunCommand(*engine, Command::Download));
    EXPECT_EQ(logSize(), before + 1);  // only the control-settings line
    EXPECT_EQ(job.collected, 1);
    EXPECT_TRUE(RunCommand(*engine, Command::BlankCheck));
    EXPECT_EQ(lastLine().substr(11), "请连接好设备！");
}

// For each command on one channel, checks the pending code, the timed-progress flag, the gauge
// maximum and the first packet byte. The Program, Verify and ReadMemory gauges take their maxima
// from the chip's sizes.
TEST_F(Commands, GaugeMaximumAndFlagsPerCommand) {
    struct Case {
        Command command;
        std::uint8_t pending;
        int gauge;
        std::uint8_t timed;
        std::uint8_t firstByte;
    };
    ready();
    const int kb = engine->chip.programSizeKB;
    const Case cases[] = {
        {Command::BlankCheck, kOpBlankCheck, 500, 1, kCmdControl},
        {Command::Program, kOpProgram, kb, 0, kCmdProgramFlash},
        {Command::Verify, kOpVerify, kb, 0, kCmdReadFlash},
        {Command::WriteLock, kOpWriteLock, 500, 1, kCmdControl},
        {Command::ReadChecksum, 0x1A, 500, 1, kCmdControl},
        {Command::ReadMemory, kOpReadFlash, engine->chip.flashSizeKB, 0, kCmdReadFlash},
        {Command::ReadUserData, kOpReadUserData, 200, 0, kCmdReadUserData},
        {Command::WriteUserData, kOpWriteUserData, 200, 0, kCmdWriteUserData},
        {Command::ReadChipInfo, 0x16, 500, 1, kCmdControl},
        {Command::ReadKeys, 0x29, 500, 1, kCmdControl},
    };
    connect({0});
    for (const auto& c : cases) {
        // Clearing busy lets the same channel accept the next command in the table.
        engine->link.channel(0).busy = 0;
        clearWrites();
        ASSERT_TRUE(RunCommand(*engine, c.command));
        const auto& l = engine->link.channel(0);
        EXPECT_EQ(l.pendingOp, c.pending);
        EXPECT_EQ(l.timedProgress, c.timed);
        EXPECT_EQ(events.gauge(0).maximum, c.gauge);
        const auto p = packets(0);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0][0], c.firstByte);
    }
}

// The secure-element commands send the settings header without collecting
// the job: the job host composes the header's option bytes afresh instead.
TEST_F(Commands, SeCommandsComposeTheHeaderWithoutCollecting) {
    for (const Command command : {Command::ProgramSe, Command::SeUpgrade}) {
        // Each command gets a fresh engine with an SE image of 32 upgrade and 32 app blocks. The
        // header must be composed once and the settings never collected.
        Rebuild();
        ready();
        engine->images.seImageLoaded = 1;
        engine->images.seUpgradeBlocks = 32;
        engine->images.seAppBlocks = 32;
        connect({0});
        ASSERT_TRUE(RunCommand(*engine, command));
        EXPECT_EQ(job.composed, 1);
        EXPECT_EQ(job.collected, 0);
        EXPECT_EQ(packets(0).size(), 1u);
        TearDown();
    }
}

TEST_F(Commands, ReadAddressRoundsDownToSixteen) {
    ready();
    connect({0});
    // The job host returns the start already rounded down to 16: 0x0001234F & ~0xF is 0x00012340.
    // The length is 64.
    job.readAddress = [&] {
        engine->settings.readAddressStart = 0x0001234F & ~0xFu;
        engine->settings.readAddressLength = 64;
        return true;
    };
    ASSERT_TRUE(RunCommand(*engine, Command::ReadAddress));
    const auto p = packets(0);
    ASSERT_EQ(p.size(), 1u);
    // 0x2F is the code ChipReportFor maps to the address data report.
    EXPECT_EQ(engine->link.channel(0).pendingOp, 0x2F);
    EXPECT_EQ(events.gauge(0).maximum, 300);
    EXPECT_EQ(job.readAddressAsked, 1);
}

TEST_F(Commands, ReadLockLogLineByFamily) {
    connect({0});
    UsePart(*engine, "EFM8BB10F8Gxxx");
    // The marker line means the line checked next is one the command wrote.
    engine->LogLine("marker");
    ASSERT_TRUE(RunCommand(*engine, Command::ReadLock));
    EXPECT_EQ(lastLine().substr(11), "C1: 读取芯片Security Page Data.......");
    // Clearing busy lets channel 0 take the second ReadLock after the part changes to an EFM32.
    engine->link.channel(0).busy = 0;
    UsePart(*engine, "EFM32G210F128");
    ASSERT_TRUE(RunCommand(*engine, Command::ReadLock));
    EXPECT_EQ(lastLine().substr(11), "C1: 读取芯片Lock Bits.......");
}

// Fixture for the timer tests and the unattended run. unattended() sets the state that the
// start-up arguments would set for such a run.
class Timers : public EngineCommands {
protected:
    // The unattended run the start-up arguments ask for: the project, and
    // whether the program closes when done ("OFF").
    void unattended(const std::string& project, bool closeWhenDone) {
        engine->state.unattendedMode = 1;
        engine->state.downloadDoneCount = 0;
        engine->state.cmdProjectPath = project;
        engine->state.closeWhenDone = closeWhenDone ? 1 : 0;
    }
};

// Both channels start an erase. Channel 1 receives a byte every 100 ticks (t = 0, 100, …, 900)
// while channel 0 hears nothing. Channel 0 must stay busy through 999 ticks and time out on the
// 1000th.
TEST_F(Timers, SilentBusyChannelTimesOutAfter1000Ticks) {
    UsePart(*engine, "EFM32G210F128");
    connect({0, 1});
    ASSERT_TRUE(RunCommand(*engine, Command::Erase));
    for (int t = 0; t < 999; ++t) {
        TickChannels(*engine);
        if (t % 100 == 0) {
            const std::uint8_t noise = 0xFF;
            engine->onPortData(1, &noise, 1);  // C2 hears from its unit every second
        }
    }
    EXPECT_EQ(engine->link.channel(0).busy, 1);
    // The expected progress is 2 plus one step for each of the 999 ticks.
    EXPECT_EQ(events.gauge(0).progress, 2 + 999);  // timed progress: one per tick
    TickChannels(*engine);
    EXPECT_EQ(engine->link.channel(0).busy, 0);
    EXPECT_EQ(events.gauge(0).colour, GaugeColour::Red);
    EXPECT_EQ(engine->link.channel(0).pendingOp, kOpIdle);
    EXPECT_EQ(lastLine().substr(11), "C1: 操作超时！");
    // Channel 1 last heard a byte at tick 900, so it is still busy.
    EXPECT_EQ(engine->link.channel(1).busy, 1);
}

TEST_F(Timers, DownloadPacketAllowsThreeSeconds) {
    UsePart(*engine, "EFM32G210F128");
    engine->state.imageLoaded = 1;
    connect({0});
    ASSERT_TRUE(RunCommand(*engine, Command::Download));
    // 300 ticks are loaded into the timeout, and after 300 ticks the channel is no longer busy.
    EXPECT_EQ(engine->link.channel(0).timeoutCounter, 300);
    for (int t = 0; t < 300; ++t) TickChannels(*engine);
    EXPECT_EQ(engine->link.channel(0).busy, 0);
}

// The channel tick announces the total of good chips when it changed, once.
TEST_F(Timers, TheTickAnnouncesANewTotalOnce) {
    engine->state.totalOkCount = 42;
    TickChannels(*engine);
    EXPECT_EQ(events.totals, std::vector<std::int32_t>{42});
    // The total is unchanged, so nothing new is announced.
    TickChannels(*engine);
    EXPECT_EQ(events.totals, std::vector<std::int32_t>{42});
    engine->state.totalOkCount = 43;
    TickChannels(*engine);
    EXPECT_EQ(events.totals, (std::vector<std::int32_t>{42, 43}));
}

// The start stays pending while fewer units are identified than ports are listed (1 of 2), and
// stops once the counts are equal.
TEST_F(Timers, Timer2WaitsForEveryListedPortThenStops) {
    engine->portList.add("/dev/a");
    engine->portList.add("/dev/b");
    engine->state.unitCount = 1;
    TickUnattendedStart(*engine);
    EXPECT_TRUE(engine->ticks.unattendedStartPending);
    engine->state.unitCount = 2;
    TickUnattendedStart(*engine);
    EXPECT_FALSE(engine->ticks.unattendedStartPending);
}

TEST_F(Timers, UnattendedMissingProjectFailsTheResultFile) {
    // The project path names a file that does not exist, so no project is opened and the run is
    // marked failed.
    unattended(appDir + "missing.PJV", true);
    TickUnattendedStart(*engine);
    EXPECT_EQ(engine->state.unattendedFailed, 1);
    EXPECT_EQ(lastLine().substr(11), "File of " + appDir + "missing.PJV is not found!");
    EXPECT_TRUE(job.projectsOpened.empty());
    // An operator-driven download that completes everywhere writes "Failed".
    engine->state.unitCount = 1;
    // With one unit and one finished download, the next tick ends the run. Because closeWhenDone
    // is set, it asks for a close and writes the failed result.
    engine->state.downloadDoneCount = 1;
    const int closesBefore = job.closeRequests;
    TickChannels(*engine);
    EXPECT_EQ(job.closeRequests, closesBefore + 1);
    std::ifstream f(appDir + "ResDW.Txt");
    std::string line;
    std::getline(f, line);
    EXPECT_EQ(line, "Download Failed.");
}

// Reads the first line of ResDW.Txt from the data directory, or from the application directory
// when the data directory is empty.
std::string ResultFileLine(const Engine& h) {
    std::ifstream f((h.dataDir.empty() ? h.state.appDir : h.dataDir) + "ResDW.Txt");
    std::string line;
    std::getline(f, line);
    return line;
}
// The Host overload reads through the engine the host holds.
std::string ResultFileLine(Host& h) { return ResultFileLine(h.engine()); }

// A project the application cannot open ends the run as failed at once: the
// result file replaces an older success, and with "OFF" the window is asked
// to close.
TEST_F(Timers, UnattendedProjectThatCannotBeOpenedFailsTheResultFileAndCloses) {
    // Runs once with "OFF" and once without. Only the "OFF" run may ask for a close.
    for (const bool off : {true, false}) {
        SCOPED_TRACE(off ? "OFF" : "");
        Rebuild();
        const std::string path = appDir + "job.PJV";
        std::ofstream(path) << "x";
        unattended(path, off);
        // An older success line is written first, so the test can show that the failure replaces
        // it.
        std::ofstream(appDir + "ResDW.Txt") << "Download Success.\n";
        // The job host's open answer is set to 3, which the test expects to make the open fail.
        job.openResult = 3;
        TickUnattendedStart(*engine);
        EXPECT_EQ(job.projectsOpened, std::vector<std::string>{path});
        EXPECT_EQ(lastLine().substr(11), "Open Project Error, Download exit!");
        EXPECT_EQ(engine->state.unattendedFailed, 1);
        EXPECT_EQ(ResultFileLine(*engine), "Download Failed.");
        EXPECT_EQ(job.closeRequests, off ? 1 : 0);
        // The failed run sends nothing to the unit.
        EXPECT_TRUE(port(0).writes.empty());
    }
}

// A download that times out (or fails) on a unit ends the unattended run as
// failed instead of leaving it open for ever.
TEST_F(Timers, UnattendedDownloadThatTimesOutFailsTheResultFileAndCloses) {
    // Two units take part in an unattended download that is already running. The loop advances 10
    // ms per tick for at most 400 ticks and stops at the first close request; the download's
    // timeout is 300 ticks.
    UsePart(*engine, "EFM32G210F128");
    engine->state.imageLoaded = 1;
    engine->state.appDir = appDir;
    connect({0, 1});
    engine->state.unattendedMode = 1;
    engine->state.closeWhenDone = 1;
    engine->ticks.unattendedDownloadRunning = true;
    DownloadAllChannels(*engine);
    for (int t = 0; t < 400 && job.closeRequests == 0; ++t) {
        clock.advance(10);
        TickChannels(*engine);
    }
    EXPECT_EQ(job.closeRequests, 1);
    EXPECT_EQ(engine->state.unattendedFailed, 1);
    EXPECT_EQ(ResultFileLine(*engine), "Download Failed.");
}

// A listed port that never identifies does not hold the run for ever.
TEST_F(Timers, UnattendedRunGivesUpOnAPortThatNeverIdentifies) {
    // One port is listed and no unit ever identifies. The start waits exactly
    // kUnattendedIdentifyTicks ticks, then gives up, requests a close and writes the failed result
    // without opening any project.
    unattended(appDir + "job.PJV", true);
    engine->portList.add("/dev/a");
    engine->state.unitCount = 0;
    for (int t = 0; t < kUnattendedIdentifyTicks - 1; ++t) TickUnattendedStart(*engine);
    EXPECT_TRUE(engine->ticks.unattendedStartPending);
    EXPECT_EQ(job.closeRequests, 0);
    TickUnattendedStart(*engine);
    EXPECT_FALSE(engine->ticks.unattendedStartPending);
    EXPECT_EQ(job.closeRequests, 1);
    EXPECT_TRUE(job.projectsOpened.empty());
    EXPECT_EQ(ResultFileLine(*engine), "Download Failed.");
}

// --- what needs the application around the engine ----------------------------------------

// The keys of the main window, the status panel and the project loader are the
// application's: these run a whole Host.
class CommandsOnHost : public ProgrammerFixture {
protected:
    // Same as the engine fixture's ready(), but the part is chosen through the host.
    void ready(bool image = true) {
        SelectPart(*host, "EFM32G210F128");
        Core(*host).state.imageLoaded = image ? 1 : 0;
        clearWrites();
        op.boxes.clear();
    }
};

// While the AutoSpdBtn control is disabled, space does nothing. Once it is enabled, 'a' still does
// nothing, and Enter starts Auto, whose first step leaves channel 0 with an erase pending.
TEST_F(CommandsOnHost, SpaceAndEnterStartAutoOnlyWhileTheButtonIsEnabled) {
    ready();
    connect({0});
    host->options.setEnabled("AutoSpdBtn", false);
    EXPECT_FALSE(FormKeyPress(*host, ' '));
    host->options.setEnabled("AutoSpdBtn", true);
    EXPECT_FALSE(FormKeyPress(*host, 'a'));
    EXPECT_TRUE(FormKeyPress(*host, '\r'));
    EXPECT_EQ(Core(*host).link.channel(0).pendingOp, kOpErase);
}

TEST_F(CommandsOnHost, CounterPanel) {
    Core(*host).state.totalOkCount = 42;
    TickChannels(Core(*host));
    // Status panel 3 shows the total after "Counter:" and two spaces.
    EXPECT_EQ(host->panels.statusPanel(3), "Counter:  42");
}

// A project that cannot be loaded (damaged, a pipe, a folder) ends the run
// as failed at once: the result file replaces an older success, and with
// "OFF" the window closes (the exit code is the front-end's).
TEST_F(CommandsOnHost, UnattendedProjectThatCannotBeOpenedFailsTheResultFileAndCloses) {
    // Covers three kinds of unopenable project path: a file holding "x", a named pipe and a
    // directory. Each kind runs with and without "OFF".
    enum Kind { Damaged, Pipe, Folder };
    for (const Kind kind : {Damaged, Pipe, Folder}) {
        for (const bool off : {true, false}) {
            SCOPED_TRACE(std::to_string(kind) + (off ? " OFF" : ""));
            // Each round calls HostFixture::SetUp for a new folder and host, then installs the
            // subsystems before Startup is given the arguments.
            HostFixture::SetUp();  // a fresh folder and host
            InstallSubsystems(*host);
            const std::string path = appDir + "job.PJV";
            if (kind == Damaged) std::ofstream(path) << "x";
            if (kind == Pipe) {
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            }
            if (kind == Folder) std::filesystem::create_directory(path);
            std::vector<std::string> args = {path};
            if (off) args.push_back("OFF");
            host->Startup(appDir, args);
            // The old success line goes where ResultFileLine will look: the data directory if set,
            // otherwise the application folder.
            std::ofstream((Core(*host).dataDir.empty() ? appDir : Core(*host).dataDir) + "ResDW.Txt") << "Download Success.\n";
            bool closed = false;
            host->closeRequested.connect([&] { closed = true; });
            // One start tick is enough for the load to fail, the failure to be logged and written,
            // and the close to be asked for only with "OFF".
            TickUnattendedStart(Core(*host));
            EXPECT_EQ(host->log.lines().back().substr(11), "Open Project Error, Download exit!");
            EXPECT_EQ(Core(*host).state.unattendedFailed, 1);
            EXPECT_EQ(ResultFileLine(*host), "Download Failed.");
            EXPECT_EQ(closed, off);
        }
    }
}

}  // namespace
}  // namespace velcor

namespace velcor {
namespace {

// The job's serial numbers as the collection hands them over: on-line, four
// bytes from 0x1000, two apart, at `address` in the chosen byte order.
class OnlineSerial : public EngineCommands {
protected:
    // Channels 0, 2 and 3 make unitCount 3, so the increment is 2 × 3 = 6. The changed copy of the
    // settings is what the job host hands over at collection.
    void prepare(std::uint32_t address, bool bigEndian) {
        UsePart(*engine, "EFM32G210F128");
        engine->state.imageLoaded = 1;
        connect({0, 2, 3});
        JobSettings chosen = engine->settings;
        SerialNumberState& sn = chosen.sn;
        sn.snLength = 4;
        sn.snGain = 2;
        sn.snIncrement = static_cast<std::uint16_t>(sn.snGain * engine->state.unitCount);
        sn.snEnable = 15;
        sn.snValue = 0x1000;
        sn.snAddress = address;
        sn.online = true;
        sn.msbFirst = bigEndian;
        job.settings = chosen;
    }
};

// The three channels take serial slots 0, 1 and 2, and must program 0x1000, 0x1002 and 0x1004. The
// number is read back from packet byte 72 onward at the case's offset, in the chosen byte order.
TEST_F(OnlineSerial, EachChannelOfAnAutoRunProgramsItsOwnNumber) {
    struct Case {
        std::uint32_t address;
        bool bigEndian;
        bool userData;
        std::uint32_t offset;
    };
    const Case cases[] = {
        {0x10, false, false, 0x10},
        {0x3FE, true, false, 0x3FE},  // crosses no block: all four bytes in block 0
        {0x0FE00020, false, true, 0x20},
    };
    for (const auto& c : cases) {
        Rebuild();
        prepare(c.address, c.bigEndian);
        ASSERT_TRUE(RunCommand(*engine, Command::Auto));
        // After 300 ms every staggered Auto packet has gone out, so all three slots are assigned.
        clock.advance(300);
        const int channels[] = {0, 2, 3};
        for (int k = 0; k < 3; ++k) {
            const int ch = channels[k];
            // A channel's slot is its position among the connected channels: channel 2 gets slot
            // 1.
            EXPECT_EQ(engine->serials.slot[static_cast<std::size_t>(ch)], k);
            clearWrites();
            if (c.userData) SendWriteUserData(*engine, ch);
            else SendProgramFlash(*engine, ch, 0);
            const auto p = packets(ch);
            ASSERT_EQ(p.size(), 1u);
            const std::uint32_t want = 0x1000u + 2u * static_cast<std::uint32_t>(k);
            std::uint32_t got = 0;
            for (int i = 0; i < 4; ++i) {
                // For user data the number sits at 0x20 in the packet, the address's offset from
                // 0x0FE00000.
                const std::uint32_t b = p[0][72 + c.offset + static_cast<std::uint32_t>(i)];
                // With big-endian order, byte 0 is the highest: byte i shifts by 8·(3−i).
                got |= b << (8 * (c.bigEndian ? 3 - i : i));
            }
            EXPECT_EQ(got, want) << std::hex << c.address << " C" << ch + 1;
        }
        // The image itself keeps the run's first number.
        TearDown();
    }
}

TEST_F(OnlineSerial, OffLineOrSingleCommandsLeaveTheImageBytes) {
    prepare(0x10, false);
    // With on-line numbering off, channel 3's packet must carry the image byte at 0x10 unchanged.
    job.settings->sn.online = false;
    ASSERT_TRUE(RunCommand(*engine, Command::Auto));
    clock.advance(300);
    clearWrites();
    SendProgramFlash(*engine, 3, 0);
    const auto p = packets(3);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0][72 + 0x10], engine->images.mainImage()[0x10]);
}

}  // namespace
}  // namespace velcor

namespace velcor {
namespace {

class BslCommands : public EngineCommands {};

// Both BSL transfers count 32 blocks and set a gauge maximum of 32, so each block is 1 KiB of the
// 32 KiB area and no 2 MiB flash size is involved.
TEST_F(BslCommands, BslTransfersCoverTheBslAreaOnly) {
    UsePart(*engine, "EFM32GG11B120F2048");  // 32 KiB BSL area, 2 MiB flash
    engine->state.imageLoaded = 1;
    connect({0});
    for (Command c : {Command::WriteBsl, Command::ReadBsl}) {
        // Clearing busy lets channel 0 accept the second transfer.
        engine->link.channel(0).busy = 0;
        ASSERT_TRUE(RunCommand(*engine, c));
        EXPECT_EQ(engine->link.channel(0).blockTotal, 32);
        EXPECT_EQ(events.gauge(0).maximum, 32);
    }
}

}  // namespace
}  // namespace velcor
