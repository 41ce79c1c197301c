// Start-up arguments, the message log's line formats and the shutdown log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "app/host.h"
#include "link/frame_codec.h"
#include "support/host_fixture.h"

namespace velcor {
namespace {

namespace fs = std::filesystem;
using testing::HostFixture;

// Startup adds nothing to HostFixture; its tests use the fixture's host, appDir, clock and op as
// they stand.
class Startup : public HostFixture {};

TEST_F(Startup, CommandLineArguments) {
    // The arguments after the program name and the state they must give. The first argument is the
    // project path and turns unattended mode on. A second argument equal to "off" in any letter
    // case sets closeWhenDone, while anything else, such as "ON", leaves it 0. Arguments past the
    // second change nothing.
    struct Case {
        std::vector<std::string> args;
        int unattended;
        int closeWhenDone;
        const char* project;
    };
    const Case cases[] = {
        {{}, 0, 0, ""},
        {{"/jobs/a.PJV"}, 1, 0, "/jobs/a.PJV"},
        {{"/jobs/a.PJV", "off"}, 1, 1, "/jobs/a.PJV"},
        {{"/jobs/a.PJV", "OfF", "extra", "more"}, 1, 1, "/jobs/a.PJV"},
        {{"/jobs/a.PJV", "ON"}, 1, 0, "/jobs/a.PJV"},
    };
    for (const auto& c : cases) {
        // SetUp and TearDown are called by hand around each case, so every case starts from a
        // fresh host rather than the one the case before left behind.
        SetUp();
        // Seeded with 7 so the check below shows that start-up in unattended mode resets the count
        // to 0. With no arguments the count is not checked.
        Core(*host).state.downloadDoneCount = 7;
        host->Startup(appDir, c.args);
        EXPECT_EQ(Core(*host).state.unattendedMode, c.unattended);
        EXPECT_EQ(Core(*host).state.closeWhenDone, c.closeWhenDone);
        EXPECT_EQ(Core(*host).state.cmdProjectPath, c.project);
        if (c.unattended) {
            EXPECT_EQ(Core(*host).state.downloadDoneCount, 0);
        }
        TearDown();
    }
}

// The start-up greets, then searches the listed ports; the Host's models
// follow what the engine announces: the gauges laid out for the ports, the
// information panel naming the unit that answered identify.
TEST_F(Startup, GreetsThenSearchesAndTheModelsFollowTheUnits) {
    // Three ports under [Connection]; start-up reads this file from appDir.
    std::ofstream(appDir + "ConfigRtq.ini") << "[Connection]\nDEV1=/dev/a\nDEV2=/dev/b\nDEV3=/dev/c\n";
    host->Startup(appDir, {});
    // No unit has answered yet, so the panel shows its placeholder.
    EXPECT_EQ(host->panels.infoPanel(), "Device = ??????");
    // Advancing 50 ms lets start-up's timed steps run. The log then holds the greeting plus one
    // search line per port, 1 + 3 = 4 lines, all stamped with the fixture clock's time.
    clock.advance(50);
    const auto& lines = host->log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "> 14:03:22 Hello Velcor200EFM User!------ Today is : 2026-12-12");
    EXPECT_EQ(lines[1], "> 14:03:22 查找设备1 : /dev/a............");
    EXPECT_EQ(lines[3], "> 14:03:22 查找设备3 : /dev/c............");
    // Three ports give four visible gauges, indexes 0..3, and gauge 4 hidden, so visibleCount is
    // 4.
    EXPECT_TRUE(host->gauges.at(3).visible);  // three ports: Gauge1..Gauge4
    EXPECT_FALSE(host->gauges.at(4).visible);
    EXPECT_EQ(host->gauges.visibleCount(), 4);

    // C2's unit answers identify.
    const std::string name = "Velcor200EFM";
    // The identify reply is 27 header bytes, then the name from byte 27 on, then one zero byte.
    // p[3] holds the name's length, 12 here, so the payload is 40 bytes.
    std::vector<std::uint8_t> p(27 + name.size() + 1, 0);
    p[0] = 0xA3;
    p[1] = 0xA5;
    p[2] = 0x35;
    p[3] = static_cast<std::uint8_t>(name.size());
    p[23] = 0x36;
    for (std::size_t i = 0; i < name.size(); ++i) p[27 + i] = static_cast<std::uint8_t>(name[i]);
    // The buffer leaves room for each byte to take two, plus a few more; resize then keeps only
    // the length SlipEncode returns.
    std::vector<std::uint8_t> frame(2 * p.size() + 7);
    frame.resize(Link::SlipEncode(p.data(), p.size(), frame.data()));
    // The frame arrives on port index 1, that is C2. Only that unit's text and gauge 1 change;
    // gauge 2 stays disabled.
    host->portListener().onPortData(1, frame.data(), frame.size());
    EXPECT_EQ(host->panels.infoPanel(), "Velcor200EFM - H/W V2");
    EXPECT_EQ(host->unitText[1], "Velcor200EFM - H/W V2");
    EXPECT_TRUE(host->gauges.at(1).enabled);
    EXPECT_FALSE(host->gauges.at(2).enabled);
}

TEST_F(Startup, LogLineFormats) {
    // Fields run year, month, day, hour, minute, second; only the time shows in the lines below.
    clock.wall = {2026, 3, 4, 9, 5, 7};
    // LogLine prefixes "> HH:MM:SS ". LogChannelLine adds "C<n>: " with n = channel + 1, so 2
    // shows as C3. MemoLine adds neither.
    host->LogLine("Chip is Blank!");
    host->LogChannelLine("Chip is Blank!", 2);
    host->MemoLine("==== table ====");
    EXPECT_EQ(host->log.lines()[0], "> 09:05:07 Chip is Blank!");
    EXPECT_EQ(host->log.lines()[1], "> 09:05:07 C3: Chip is Blank!");
    EXPECT_EQ(host->log.lines()[2], "==== table ====");
}

// Every entry in appDir's Log folder. The error_code overload gives an empty list for a missing
// folder instead of throwing.
std::vector<fs::path> LogFiles(const std::string& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir + "Log", ec)) out.push_back(e.path());
    return out;
}

// The file's lines without their newlines; a file that cannot be opened gives an empty list.
std::vector<std::string> FileLines(const fs::path& path) {
    std::vector<std::string> out;
    std::ifstream f(path);
    for (std::string line; std::getline(f, line);) out.push_back(line);
    return out;
}

// The session log's name, built from the fixture clock's date and time.
constexpr const char* kSessionLogName = "EFM_2026_12_12_14_03_22.log";

TEST_F(Startup, SessionLogStreamsEachLineAsItIsLogged) {
    // A line logged before start-up still becomes the file's first line once start-up opens the
    // file.
    host->LogLine("before start-up");
    host->Startup(appDir, {});
    const fs::path file = fs::path(appDir) / "Log" / kSessionLogName;
    // Nothing waits for the close: what was logged is in the file already.
    std::vector<std::string> expected(host->log.lines().begin(), host->log.lines().end());
    EXPECT_EQ(FileLines(file), expected);
    EXPECT_EQ(FileLines(file).front(), "> 14:03:22 before start-up");
    host->LogChannelLine("Chip is Blank!", 2);
    expected.push_back(host->log.lines().back());
    EXPECT_EQ(FileLines(file), expected);
    // Clearing the memo leaves the file whole.
    host->log.clear();
    host->LogLine("after clear");
    expected.push_back("> 14:03:22 after clear");
    EXPECT_EQ(FileLines(file), expected);
}

TEST_F(Startup, SessionLogOfSixLinesOrFewerIsRemovedAtClose) {
    struct Case {
        std::size_t lines;
        bool kept;
    };
    // The boundary is six lines: 1 and 6 leave no file at shutdown, while 7 and 40 keep it.
    for (const Case c : {Case{1, false}, Case{6, false}, Case{7, true}, Case{40, true}}) {
        SetUp();
        host->Startup(appDir, {});
        while (host->log.size() < c.lines) host->LogLine("x");
        ASSERT_EQ(host->log.size(), c.lines) << "start-up logged more lines than the case";
        host->Shutdown();
        const auto files = LogFiles(appDir);
        ASSERT_EQ(files.size(), c.kept ? 1u : 0u) << c.lines;
        if (c.kept) {
            EXPECT_EQ(files[0].filename().string(), kSessionLogName);
            EXPECT_EQ(FileLines(files[0]).size(), c.lines);
            EXPECT_EQ(FileLines(files[0])[0], host->log.lines()[0]);
        }
        // A normal shutdown, whether it keeps or removes the log, shows no message box.
        EXPECT_TRUE(op.boxes.empty());
        TearDown();
    }
}

TEST_F(Startup, AShortTailLogModelStillWritesEveryLineToTheFile) {
    host->Startup(appDir, {});
    for (int i = 0; i < 5; ++i) host->LogLine("before " + std::to_string(i));
    std::size_t dropped = 0;
    // firstLineDropped fires once per line the model drops.
    host->log.firstLineDropped.connect([&] { ++dropped; });
    const std::size_t before = host->log.size();
    ASSERT_GT(before, 3u);
    // Shrinking to 3 drops the oldest lines at once, before - 3 of them, each announced.
    host->log.setMaxLines(3);  // what a long-lived CLI command keeps
    EXPECT_EQ(dropped, before - 3) << "every dropped line is announced (the memo's rows follow them)";
    for (int i = 0; i < 50; ++i) host->LogLine(std::to_string(i));
    ASSERT_EQ(host->log.size(), 3u);
    // After 50 more lines the model holds "47", "48" and "49", yet the file holds every one of the
    // before + 50 lines.
    EXPECT_EQ(host->log.lines().front(), "> 14:03:22 47");
    EXPECT_EQ(dropped, before - 3 + 50);
    host->Shutdown();
    const auto files = LogFiles(appDir);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(FileLines(files[0]).size(), before + 50);
}

TEST_F(Startup, LogModelKeepsTheLastLinesAndTheFileKeepsAll) {
    host->Startup(appDir, {});
    const std::size_t first = host->log.size();
    const std::size_t extra = 25;
    // kMaxLines + 25 lines: the model keeps the last kMaxLines, so its first is "25". The file
    // holds first + kMaxLines + 25 lines, with "0" at index first.
    for (std::size_t i = 0; i < LogModel::kMaxLines + extra; ++i) host->LogLine(std::to_string(i));
    ASSERT_EQ(host->log.size(), LogModel::kMaxLines);
    EXPECT_EQ(host->log.lines().front(), "> 14:03:22 " + std::to_string(extra));
    EXPECT_EQ(host->log.lines().back(), "> 14:03:22 " + std::to_string(LogModel::kMaxLines + extra - 1));
    host->Shutdown();
    const auto files = LogFiles(appDir);
    ASSERT_EQ(files.size(), 1u);
    const auto lines = FileLines(files[0]);
    ASSERT_EQ(lines.size(), first + LogModel::kMaxLines + extra);
    EXPECT_EQ(lines[first], "> 14:03:22 0");
    EXPECT_EQ(lines.back(), host->log.lines().back());
}

TEST_F(Startup, RunsStartedInTheSameSecondKeepAFileEach) {
    fs::create_directories(fs::path(appDir) / "Log");
    // A file from an earlier run in the same second is left untouched. This run writes under the
    // name with "_2" before ".log"; its 8 lines are above the six-line limit, so it is kept.
    std::ofstream(fs::path(appDir) / "Log" / kSessionLogName) << "an earlier run\n";
    host->Startup(appDir, {});
    for (int i = 0; i < 8; ++i) host->LogLine("x");
    host->Shutdown();
    EXPECT_TRUE(op.boxes.empty());
    EXPECT_EQ(FileLines(fs::path(appDir) / "Log" / kSessionLogName), std::vector<std::string>{"an earlier run"});
    EXPECT_EQ(FileLines(fs::path(appDir) / "Log" / "EFM_2026_12_12_14_03_22_2.log").size(), host->log.size());
}

TEST_F(Startup, SessionLogThatCannotBeCreatedIsReportedAndShutdownGoesOn) {
    // Something of the log file's name is in the way, and of every other name it could take.
    fs::create_directories(fs::path(appDir) / "Log" / kSessionLogName);
    // Directories occupy the base name and "_2" through "_9", so every name the log could take is
    // in the way.
    for (int n = 2; n <= 9; ++n)
        fs::create_directories(fs::path(appDir) / "Log" / ("EFM_2026_12_12_14_03_22_" + std::to_string(n) + ".log"));
    host->Startup(appDir, {});
    for (int i = 0; i < 8; ++i) host->LogLine("x");
    // A data directory that does not exist, plus a download count and a unit count of 1, make
    // Shutdown try to write ResDW.Txt there. That fails with the system's "No such file or
    // directory" text.
    Core(*host).dataDir = appDir + "missing/dir/";
    Core(*host).state.downloadDoneCount = 1;
    Core(*host).state.unitCount = 1;
    host->Shutdown();
    // Both failures are reported and shutdown goes on to the result file.
    ASSERT_EQ(op.boxes.size(), 2u) << (op.boxes.empty() ? "" : op.boxes[0]);
    EXPECT_EQ(op.boxes[0], "error:Write Log File error!");
    EXPECT_EQ(0u, op.boxes[1].find("error:Cannot write " + appDir + "missing/dir/ResDW.Txt: ")) << op.boxes[1];
    EXPECT_NE(std::string::npos, op.boxes[1].find("No such file or directory")) << op.boxes[1];
    EXPECT_TRUE(fs::is_directory(fs::path(appDir) / "Log" / kSessionLogName));
}

TEST_F(Startup, ReadOnlyProgramDirectoryFallsBackToTheUserDataDirectory) {
    // Root ignores permission bits, so a file named Log blocks the Log folder instead. Other users
    // lose the write bit on appDir.
    if (::geteuid() == 0) {
        // root writes anywhere: emulate an unwritable directory with a file in the way
        std::ofstream(appDir + "Log") << "not a directory";
    } else {
        fs::permissions(appDir, fs::perms::owner_read | fs::perms::owner_exec);
    }
    const std::string home = appDir + "home/";
    fs::create_directories(home);
    // Points the fallback at a home inside appDir, so the test writes nowhere else.
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    host->Startup(appDir, {});
    // The environment and appDir's permissions are restored before the checks, so a failing EXPECT
    // does not leave them changed.
    unsetenv("XDG_DATA_HOME");
    fs::permissions(appDir, fs::perms::owner_all);
    EXPECT_EQ(Core(*host).dataDir, home + "Velcor200EFM/");
    // The second log line, after the greeting, tells where the logs now go.
    EXPECT_NE(host->log.lines()[1].find("logs go to"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(home + "Velcor200EFM/Log"));
}

// Where the data directory goes, by what the system and the environment say.
class DataDir : public HostFixture {
protected:
    // Points XDG_DATA_HOME at a temporary home and clears VELCOR_DATA_DIR, so no outside value
    // steers the choice. It also sets umask to 022, keeping the old mask for TearDown.
    void SetUp() override {
        HostFixture::SetUp();
        home = appDir + "home/";
        fs::create_directories(home);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        unsetenv("VELCOR_DATA_DIR");
        mask = ::umask(022);
    }
    void TearDown() override {
        ::umask(mask);
        unsetenv("XDG_DATA_HOME");
        unsetenv("VELCOR_DATA_DIR");
        HostFixture::TearDown();
    }
    std::string home;
    // The umask in force before SetUp, put back by TearDown.
    mode_t mask = 022;
};

TEST_F(DataDir, AProgramUnderUsrNeverWritesThere) {
    // Run as root in CI, so /usr would be writable: nothing may be made there.
    const std::string programDir = "/usr/lib/velcor-data-dir-test-" + std::to_string(::getpid()) + "/";
    bool fellBack = true;
    // A program under /usr goes straight to the user's data directory. fellBack stays false, and
    // the Log folder is made there.
    EXPECT_EQ(ChooseDataDirWith(programDir, "", fellBack), home + "Velcor200EFM/");
    EXPECT_FALSE(fellBack);  // not a failure: the rule for an installed program
    EXPECT_FALSE(fs::exists(programDir));
    EXPECT_TRUE(fs::is_directory(home + "Velcor200EFM/Log"));
    EXPECT_TRUE(UnderUsr("/usr"));
    EXPECT_TRUE(UnderUsr("/usr/lib/velcor200efm/"));
    // The path is judged after ".." is resolved, and by whole components: "/usrlocal" is not under
    // /usr.
    EXPECT_TRUE(UnderUsr("/usr/lib/../lib/velcor200efm"));
    EXPECT_FALSE(UnderUsr("/usrlocal/x"));
    EXPECT_FALSE(UnderUsr(appDir));
    EXPECT_EQ(SystemConfigDir("/usr/lib/velcor200efm/"), "/etc/velcor200efm/");
    EXPECT_EQ(SystemConfigDir(appDir), "");
}

TEST(SystemConfigDir, VelcorConfigDirNamesAnotherSettingsFolder) {
    struct Case {
        const char* env;  // nullptr: unset
        const char* appDir;
        const char* want;
    };
    // An absolute VELCOR_CONFIG_DIR is used with a trailing "/" added. A relative or empty one
    // counts as unset, and then only a program under /usr gets the /etc folder.
    const Case cases[] = {
        {nullptr, "/usr/lib/velcor200efm/", "/etc/velcor200efm/"},
        {nullptr, "/opt/build/", ""},
        {"/tmp/station-etc", "/opt/build/", "/tmp/station-etc/"},
        {"/tmp/station-etc/", "/usr/lib/velcor200efm/", "/tmp/station-etc/"},
        {"relative/etc", "/usr/lib/velcor200efm/", "/etc/velcor200efm/"},  // only an absolute path counts
        {"", "/opt/build/", ""},
    };
    for (const Case& c : cases) {
        if (c.env != nullptr) ::setenv("VELCOR_CONFIG_DIR", c.env, 1);
        else ::unsetenv("VELCOR_CONFIG_DIR");
        EXPECT_EQ(SystemConfigDir(c.appDir), c.want) << (c.env ? c.env : "(unset)") << " " << c.appDir;
    }
    ::unsetenv("VELCOR_CONFIG_DIR");
}

TEST_F(DataDir, TheStationsSharedDirectoryFromTheSystemSettings) {
    const std::string etc = appDir + "etc/";
    const std::string shared = appDir + "var/lib/velcor200efm";
    fs::create_directories(etc);
    // Lines starting with "#" or ";" are skipped even when indented, and other keys are ignored.
    // Blanks around "=" and the trailing blanks and CR are trimmed.
    std::ofstream(etc + "velcor200efm.conf") << "# a station\n  ; comment\nOther=1\nDataDir = " << shared
                                              << "  \r\n";
    bool fellBack = true;
    EXPECT_EQ(ChooseDataDirWith(appDir, etc, fellBack), shared + "/");
    EXPECT_FALSE(fellBack);
    EXPECT_TRUE(fs::is_directory(shared + "/Log"));
    // Files made from now on are writable by the directory's group.
    const mode_t now = ::umask(022);
    EXPECT_EQ(now & S_IWGRP, 0u);
    ::umask(now);

    // VELCOR_DATA_DIR goes over the system's file.
    const std::string mine = appDir + "mine";
    setenv("VELCOR_DATA_DIR", mine.c_str(), 1);
    EXPECT_EQ(ChooseDataDirWith(appDir, etc, fellBack), mine + "/");
    unsetenv("VELCOR_DATA_DIR");

    // A relative or empty DataDir is no setting; the program directory rules.
    std::ofstream(etc + "velcor200efm.conf") << "DataDir=relative/dir\n";
    EXPECT_EQ(ChooseDataDirWith(appDir, etc, fellBack), appDir);
    std::ofstream(etc + "velcor200efm.conf") << "#DataDir=/var/lib/velcor200efm\n";
    EXPECT_EQ(ChooseDataDirWith(appDir, etc, fellBack), appDir);
}

TEST_F(DataDir, AnUnwritableSharedDirectoryFallsBackToTheUser) {
    const std::string shared = appDir + "shared/";
    fs::create_directories(shared);
    // A file named Log in the shared folder makes it unusable, so the choice falls back to the
    // user's home with fellBack set.
    std::ofstream(shared + "Log") << "a file where the folder belongs";
    setenv("VELCOR_DATA_DIR", shared.c_str(), 1);
    bool fellBack = false;
    EXPECT_EQ(ChooseDataDirWith(appDir, "", fellBack), home + "Velcor200EFM/");
    EXPECT_TRUE(fellBack);
    // The umask is left as it was.
    const mode_t now = ::umask(022);
    EXPECT_EQ(now, 022u);
}

TEST(ConfigValue, ReadsKeyValueLines) {
    const std::string dir = ::testing::TempDir() + "config-value-" + std::to_string(::getpid()) + "/";
    fs::create_directories(dir);
    // "#DataDir" is a comment and "DataDirX" is a different key. A leading blank and tabs around
    // "=" are still accepted.
    std::ofstream(dir + "a.conf") << "#DataDir=/no\nDataDirX=/no\n DataDir\t=\t/yes/it\n";
    EXPECT_EQ(ConfigValue(dir + "a.conf", "DataDir"), "/yes/it");
    EXPECT_EQ(ConfigValue(dir + "a.conf", "Missing"), "");
    EXPECT_EQ(ConfigValue(dir + "none.conf", "DataDir"), "");
    // A folder and an endless device both read as no value.
    EXPECT_EQ(ConfigValue(dir, "DataDir"), "");  // a folder
    EXPECT_EQ(ConfigValue("/dev/zero", "DataDir"), "");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace velcor
