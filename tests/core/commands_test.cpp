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
#include "support/programmer_fixture.h"

namespace velcor {
namespace {

using testing::ProgrammerFixture;
using testing::SelectPart;

class Commands : public ProgrammerFixture {
protected:
    void ready(bool image = true) {
        SelectPart(*host, "EFM32G210F128");
        Core(*host).state.imageLoaded = image ? 1 : 0;
        clearWrites();
        op.boxes.clear();
    }
    std::size_t logSize() const { return host->log.size(); }
};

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
    for (const auto& c : cases) {
        SetUp();
        if (c.chip) ready(c.image);
        else Core(*host).state.imageLoaded = 1;
        if (c.c1Connected) connect({0});
        clearWrites();
        op.boxes.clear();
        EXPECT_FALSE(RunCommand(Core(*host), c.command)) << c.name;
        ASSERT_EQ(op.boxes.size(), 1u) << c.name;
        EXPECT_EQ(op.boxes[0], c.box) << c.name;
        EXPECT_TRUE(port(0).written.empty()) << c.name;
        TearDown();
    }
}

TEST_F(Commands, MultiChannelCommandSkipsTheBusyChannel) {
    ready();
    connect({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    Core(*host).link.channel(4).busy = 1;
    Core(*host).link.channel(4).pendingOp = kOpVerify;
    ASSERT_TRUE(RunCommand(Core(*host), Command::Erase));
    for (int ch = 0; ch < kChannelCount; ++ch) {
        if (ch == 4) {
            EXPECT_TRUE(port(ch).writes.empty());
            EXPECT_EQ(Core(*host).link.channel(ch).pendingOp, kOpVerify);
            continue;
        }
        const auto p = packets(ch);
        ASSERT_EQ(p.size(), 1u) << ch;
        EXPECT_EQ(p[0][0], kCmdControl);
        EXPECT_EQ(p[0][1], kSubErase);
        EXPECT_EQ(Core(*host).link.channel(ch).pendingOp, kOpErase);
        EXPECT_EQ(Core(*host).link.channel(ch).busy, 1);
        EXPECT_EQ(host->gauges.at(ch).maximum, 1000);
    }
}

TEST_F(Commands, AutoPacketsLeave100msApartInChannelOrder) {
    ready();
    connect({0, 1, 2, 3});
    ASSERT_TRUE(RunCommand(Core(*host), Command::Auto));
    EXPECT_EQ(port(0).writes.size(), 1u);
    EXPECT_TRUE(port(1).writes.empty());
    EXPECT_TRUE(CommandStarting(Core(*host)));
    clock.advance(99);
    EXPECT_TRUE(port(1).writes.empty());
    clock.advance(1);
    EXPECT_EQ(port(1).writes.size(), 1u);
    EXPECT_TRUE(port(2).writes.empty());
    clock.advance(200);
    EXPECT_EQ(port(3).writes.size(), 1u);
    EXPECT_FALSE(CommandStarting(Core(*host)));
    for (int ch = 0; ch < 4; ++ch) {
        const auto& c = Core(*host).link.channel(ch);
        EXPECT_EQ(c.autoSequence, 1);
        EXPECT_EQ(c.timedProgress, 1);
        EXPECT_EQ(host->gauges.at(ch).maximum, 500);
    }
    EXPECT_EQ(host->log.lines()[host->log.size() - 1].substr(11), "C4：开始芯片擦除......");
}

TEST_F(Commands, EmptyChannelLogRules) {
    ready();
    const std::size_t before = logSize();
    EXPECT_TRUE(RunCommand(Core(*host), Command::Download));
    EXPECT_EQ(logSize(), before + 1);  // only the control-settings line
    EXPECT_TRUE(RunCommand(Core(*host), Command::BlankCheck));
    EXPECT_EQ(host->log.lines().back().substr(11), "请连接好设备！");
}

TEST_F(Commands, GaugeMaximumAndFlagsPerCommand) {
    struct Case {
        Command command;
        std::uint8_t pending;
        int gauge;
        std::uint8_t timed;
        std::uint8_t firstByte;
    };
    ready();
    const int kb = Core(*host).chip.programSizeKB;
    const Case cases[] = {
        {Command::BlankCheck, kOpBlankCheck, 500, 1, kCmdControl},
        {Command::Program, kOpProgram, kb, 0, kCmdProgramFlash},
        {Command::Verify, kOpVerify, kb, 0, kCmdReadFlash},
        {Command::WriteLock, kOpWriteLock, 500, 1, kCmdControl},
        {Command::ReadChecksum, 0x1A, 500, 1, kCmdControl},
        {Command::ReadMemory, kOpReadFlash, Core(*host).chip.flashSizeKB, 0, kCmdReadFlash},
        {Command::ReadUserData, kOpReadUserData, 200, 0, kCmdReadUserData},
        {Command::WriteUserData, kOpWriteUserData, 200, 0, kCmdWriteUserData},
        {Command::ReadChipInfo, 0x16, 500, 1, kCmdControl},
        {Command::ReadKeys, 0x29, 500, 1, kCmdControl},
    };
    connect({0});
    for (const auto& c : cases) {
        Core(*host).link.channel(0).busy = 0;
        clearWrites();
        ASSERT_TRUE(RunCommand(Core(*host), c.command));
        const auto& l = Core(*host).link.channel(0);
        EXPECT_EQ(l.pendingOp, c.pending);
        EXPECT_EQ(l.timedProgress, c.timed);
        EXPECT_EQ(host->gauges.at(0).maximum, c.gauge);
        const auto p = packets(0);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0][0], c.firstByte);
    }
}

TEST_F(Commands, ReadAddressRoundsDownToSixteen) {
    ready();
    connect({0});
    host->readAddressDialog = [&] {
        Core(*host).settings.readAddressStart = 0x0001234F & ~0xFu;
        Core(*host).settings.readAddressLength = 64;
        return true;
    };
    ASSERT_TRUE(RunCommand(Core(*host), Command::ReadAddress));
    const auto p = packets(0);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(Core(*host).link.channel(0).pendingOp, 0x2F);
    EXPECT_EQ(host->gauges.at(0).maximum, 300);
}

TEST_F(Commands, ReadLockLogLineByFamily) {
    connect({0});
    SelectPart(*host, "EFM8BB10F8Gxxx");
    host->LogLine("marker");
    ASSERT_TRUE(RunCommand(Core(*host), Command::ReadLock));
    EXPECT_EQ(host->log.lines().back().substr(11), "C1: 读取芯片Security Page Data.......");
    Core(*host).link.channel(0).busy = 0;
    SelectPart(*host, "EFM32G210F128");
    ASSERT_TRUE(RunCommand(Core(*host), Command::ReadLock));
    EXPECT_EQ(host->log.lines().back().substr(11), "C1: 读取芯片Lock Bits.......");
}

TEST_F(Commands, SpaceAndEnterStartAutoOnlyWhileTheButtonIsEnabled) {
    ready();
    connect({0});
    host->options.setEnabled("AutoSpdBtn", false);
    EXPECT_FALSE(FormKeyPress(*host, ' '));
    host->options.setEnabled("AutoSpdBtn", true);
    EXPECT_FALSE(FormKeyPress(*host, 'a'));
    EXPECT_TRUE(FormKeyPress(*host, '\r'));
    EXPECT_EQ(Core(*host).link.channel(0).pendingOp, kOpErase);
}

class Timers : public ProgrammerFixture {};

TEST_F(Timers, SilentBusyChannelTimesOutAfter1000Ticks) {
    SelectPart(*host, "EFM32G210F128");
    connect({0, 1});
    ASSERT_TRUE(RunCommand(Core(*host), Command::Erase));
    for (int t = 0; t < 999; ++t) {
        TickChannels(Core(*host));
        if (t % 100 == 0) {
            const std::uint8_t noise = 0xFF;
            Core(*host).onPortData(1, &noise, 1);  // C2 hears from its unit every second
        }
    }
    EXPECT_EQ(Core(*host).link.channel(0).busy, 1);
    EXPECT_EQ(host->gauges.at(0).progress, 2 + 999);  // timed progress: one per tick
    TickChannels(Core(*host));
    EXPECT_EQ(Core(*host).link.channel(0).busy, 0);
    EXPECT_EQ(host->gauges.at(0).colour, GaugeColour::Red);
    EXPECT_EQ(Core(*host).link.channel(0).pendingOp, kOpIdle);
    EXPECT_EQ(host->log.lines().back().substr(11), "C1: 操作超时！");
    EXPECT_EQ(Core(*host).link.channel(1).busy, 1);
}

TEST_F(Timers, DownloadPacketAllowsThreeSeconds) {
    SelectPart(*host, "EFM32G210F128");
    Core(*host).state.imageLoaded = 1;
    connect({0});
    ASSERT_TRUE(RunCommand(Core(*host), Command::Download));
    EXPECT_EQ(Core(*host).link.channel(0).timeoutCounter, 300);
    for (int t = 0; t < 300; ++t) TickChannels(Core(*host));
    EXPECT_EQ(Core(*host).link.channel(0).busy, 0);
}

TEST_F(Timers, CounterPanel) {
    Core(*host).state.totalOkCount = 42;
    TickChannels(Core(*host));
    EXPECT_EQ(host->panels.statusPanel(3), "Counter:  42");
}

TEST_F(Timers, Timer2WaitsForEveryListedPortThenStops) {
    Core(*host).portList.add("/dev/a");
    Core(*host).portList.add("/dev/b");
    Core(*host).state.unitCount = 1;
    TickUnattendedStart(Core(*host));
    EXPECT_TRUE(Core(*host).ticks.unattendedStartPending);
    Core(*host).state.unitCount = 2;
    TickUnattendedStart(Core(*host));
    EXPECT_FALSE(Core(*host).ticks.unattendedStartPending);
}

TEST_F(Timers, UnattendedMissingProjectFailsTheResultFile) {
    HostFixture::SetUp();
    InstallSubsystems(*host);
    host->Startup(appDir, {appDir + "missing.PJV", "off"});
    TickUnattendedStart(Core(*host));
    EXPECT_EQ(Core(*host).state.unattendedFailed, 1);
    EXPECT_EQ(host->log.lines().back().substr(11), "File of " + appDir + "missing.PJV is not found!");
    // An operator-driven download that completes everywhere writes "Failed".
    Core(*host).state.unitCount = 1;
    Core(*host).state.downloadDoneCount = 1;
    bool closed = false;
    host->closeRequested.connect([&] { closed = true; });
    TickChannels(Core(*host));
    EXPECT_TRUE(closed);
    std::ifstream f(appDir + "ResDW.Txt");
    std::string line;
    std::getline(f, line);
    EXPECT_EQ(line, "Download Failed.");
}

std::string ResultFileLine(Host& h) {
    std::ifstream f((Core(h).dataDir.empty() ? Core(h).state.appDir : Core(h).dataDir) + "ResDW.Txt");
    std::string line;
    std::getline(f, line);
    return line;
}

// A project that cannot be loaded (damaged, a pipe, a folder) ends the run
// as failed at once: the result file replaces an older success, and with
// "OFF" the window closes (the exit code is the front-end's).
TEST_F(Timers, UnattendedProjectThatCannotBeOpenedFailsTheResultFileAndCloses) {
    enum Kind { Damaged, Pipe, Folder };
    for (const Kind kind : {Damaged, Pipe, Folder}) {
        for (const bool off : {true, false}) {
            SCOPED_TRACE(std::to_string(kind) + (off ? " OFF" : ""));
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
            std::ofstream((Core(*host).dataDir.empty() ? appDir : Core(*host).dataDir) + "ResDW.Txt") << "Download Success.\n";
            bool closed = false;
            host->closeRequested.connect([&] { closed = true; });
            TickUnattendedStart(Core(*host));
            EXPECT_EQ(host->log.lines().back().substr(11), "Open Project Error, Download exit!");
            EXPECT_EQ(Core(*host).state.unattendedFailed, 1);
            EXPECT_EQ(ResultFileLine(*host), "Download Failed.");
            EXPECT_EQ(closed, off);
        }
    }
}

// A download that times out (or fails) on a unit ends the unattended run as
// failed instead of leaving it open for ever.
TEST_F(Timers, UnattendedDownloadThatTimesOutFailsTheResultFileAndCloses) {
    SelectPart(*host, "EFM32G210F128");
    Core(*host).state.imageLoaded = 1;
    Core(*host).state.appDir = appDir;
    connect({0, 1});
    Core(*host).state.unattendedMode = 1;
    Core(*host).state.closeWhenDone = 1;
    bool closed = false;
    host->closeRequested.connect([&] { closed = true; });
    Core(*host).ticks.unattendedDownloadRunning = true;
    DownloadAllChannels(Core(*host));
    for (int t = 0; t < 400 && !closed; ++t) {
        clock.advance(10);
        TickChannels(Core(*host));
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(Core(*host).state.unattendedFailed, 1);
    EXPECT_EQ(ResultFileLine(*host), "Download Failed.");
}

// A listed port that never identifies does not hold the run for ever.
TEST_F(Timers, UnattendedRunGivesUpOnAPortThatNeverIdentifies) {
    HostFixture::SetUp();
    InstallSubsystems(*host);
    host->Startup(appDir, {appDir + "job.PJV", "OFF"});
    Core(*host).portList.add("/dev/a");
    Core(*host).state.unitCount = 0;
    bool closed = false;
    host->closeRequested.connect([&] { closed = true; });
    for (int t = 0; t < kUnattendedIdentifyTicks - 1; ++t) TickUnattendedStart(Core(*host));
    EXPECT_TRUE(Core(*host).ticks.unattendedStartPending);
    EXPECT_FALSE(closed);
    TickUnattendedStart(Core(*host));
    EXPECT_FALSE(Core(*host).ticks.unattendedStartPending);
    EXPECT_TRUE(closed);
    EXPECT_EQ(ResultFileLine(*host), "Download Failed.");
}

}  // namespace
}  // namespace velcor

namespace velcor {
namespace {

class OnlineSerial : public testing::ProgrammerFixture {
protected:
    void prepare(const char* address, bool bigEndian) {
        testing::SelectPart(*host, "EFM32G210F128");
        Core(*host).state.imageLoaded = 1;
        connect({0, 2, 3});
        host->options.setChecked("CheckBoxSN", true);
        host->options.setChecked("ChkBoxPCSN", true);
        host->options.setChecked("SNOrderChk", bigEndian);
        host->options.setText("AddrEdit", address);
        host->options.setText("SNEdit", "0x1000");
        host->options.setText("GainEdit", "2");
    }
};

TEST_F(OnlineSerial, EachChannelOfAnAutoRunProgramsItsOwnNumber) {
    struct Case {
        const char* address;
        bool bigEndian;
        bool userData;
        std::uint32_t offset;
    };
    const Case cases[] = {
        {"0x10", false, false, 0x10},
        {"0x3FE", true, false, 0x3FE},  // crosses no block: all four bytes in block 0
        {"0x0FE00020", false, true, 0x20},
    };
    for (const auto& c : cases) {
        SetUp();
        prepare(c.address, c.bigEndian);
        ASSERT_TRUE(RunCommand(Core(*host), Command::Auto));
        clock.advance(300);
        const int channels[] = {0, 2, 3};
        for (int k = 0; k < 3; ++k) {
            const int ch = channels[k];
            EXPECT_EQ(Core(*host).serials.slot[static_cast<std::size_t>(ch)], k);
            clearWrites();
            if (c.userData) SendWriteUserData(Core(*host), ch);
            else SendProgramFlash(Core(*host), ch, 0);
            const auto p = packets(ch);
            ASSERT_EQ(p.size(), 1u);
            const std::uint32_t want = 0x1000u + 2u * static_cast<std::uint32_t>(k);
            std::uint32_t got = 0;
            for (int i = 0; i < 4; ++i) {
                const std::uint32_t b = p[0][72 + c.offset + static_cast<std::uint32_t>(i)];
                got |= b << (8 * (c.bigEndian ? 3 - i : i));
            }
            EXPECT_EQ(got, want) << c.address << " C" << ch + 1;
        }
        // The image itself keeps the run's first number.
        TearDown();
    }
}

TEST_F(OnlineSerial, OffLineOrSingleCommandsLeaveTheImageBytes) {
    prepare("0x10", false);
    host->options.setChecked("ChkBoxPCSN", false);
    ASSERT_TRUE(RunCommand(Core(*host), Command::Auto));
    clock.advance(300);
    clearWrites();
    SendProgramFlash(Core(*host), 3, 0);
    const auto p = packets(3);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0][72 + 0x10], Core(*host).images.mainImage()[0x10]);
}

}  // namespace
}  // namespace velcor

namespace velcor {
namespace {

class BslCommands : public testing::ProgrammerFixture {};

TEST_F(BslCommands, BslTransfersCoverTheBslAreaOnly) {
    testing::SelectPart(*host, "EFM32GG11B120F2048");  // 32 KiB BSL area, 2 MiB flash
    Core(*host).state.imageLoaded = 1;
    connect({0});
    for (Command c : {Command::WriteBsl, Command::ReadBsl}) {
        Core(*host).link.channel(0).busy = 0;
        ASSERT_TRUE(RunCommand(Core(*host), c));
        EXPECT_EQ(Core(*host).link.channel(0).blockTotal, 32);
        EXPECT_EQ(host->gauges.at(0).maximum, 32);
    }
}

}  // namespace
}  // namespace velcor
