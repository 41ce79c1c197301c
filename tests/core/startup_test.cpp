// Start-up arguments, the message log's line formats and the shutdown log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "support/host_fixture.h"

namespace velcor {
namespace {

namespace fs = std::filesystem;
using testing::HostFixture;

class Startup : public HostFixture {};

TEST_F(Startup, CommandLineArguments) {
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
        SetUp();
        host->state.downloadDoneCount = 7;
        host->Startup(appDir, c.args);
        EXPECT_EQ(host->state.unattendedMode, c.unattended);
        EXPECT_EQ(host->state.closeWhenDone, c.closeWhenDone);
        EXPECT_EQ(host->state.cmdProjectPath, c.project);
        if (c.unattended) {
            EXPECT_EQ(host->state.downloadDoneCount, 0);
        }
        TearDown();
    }
}

TEST_F(Startup, LogLineFormats) {
    clock.wall = {2026, 3, 4, 9, 5, 7};
    host->LogLine("Chip is Blank!");
    host->LogChannelLine("Chip is Blank!", 2);
    host->MemoLine("==== table ====");
    EXPECT_EQ(host->log.lines()[0], "> 09:05:07 Chip is Blank!");
    EXPECT_EQ(host->log.lines()[1], "> 09:05:07 C3: Chip is Blank!");
    EXPECT_EQ(host->log.lines()[2], "==== table ====");
}

std::vector<fs::path> LogFiles(const std::string& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir + "Log", ec)) out.push_back(e.path());
    return out;
}

TEST_F(Startup, ShutdownLogOnlyWithMoreThanSixLines) {
    host->Startup(appDir, {});
    clock.advance(60);
    while (host->log.size() < 6) host->LogLine("x");
    host->Shutdown();
    EXPECT_TRUE(LogFiles(appDir).empty());

    host->LogLine("seventh");
    host->Shutdown();
    const auto files = LogFiles(appDir);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string(), "EFM_2026_12_12_14_03_22.log");
    std::ifstream f(files[0]);
    std::string first;
    std::getline(f, first);
    EXPECT_EQ(first, host->log.lines()[0]);
}

TEST_F(Startup, ShutdownLogWriteFailureIsReportedAndShutdownGoesOn) {
    host->Startup(appDir, {});
    for (int i = 0; i < 8; ++i) host->LogLine("x");
    host->dataDir = appDir + "missing/dir/";
    host->state.downloadDoneCount = 1;
    host->state.unitCount = 1;
    host->Shutdown();
    // Both failures are reported and shutdown goes on to the result file.
    ASSERT_EQ(op.boxes.size(), 2u);
    EXPECT_EQ(op.boxes[0], "error:Write Log File error!");
    EXPECT_EQ(0u, op.boxes[1].find("error:Cannot write " + appDir + "missing/dir/ResDW.Txt: ")) << op.boxes[1];
    EXPECT_NE(std::string::npos, op.boxes[1].find("No such file or directory")) << op.boxes[1];
}

TEST_F(Startup, ReadOnlyProgramDirectoryFallsBackToTheUserDataDirectory) {
    if (::geteuid() == 0) {
        // root writes anywhere: emulate an unwritable directory with a file in the way
        std::ofstream(appDir + "Log") << "not a directory";
    } else {
        fs::permissions(appDir, fs::perms::owner_read | fs::perms::owner_exec);
    }
    const std::string home = appDir + "home/";
    fs::create_directories(home);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    host->Startup(appDir, {});
    unsetenv("XDG_DATA_HOME");
    fs::permissions(appDir, fs::perms::owner_all);
    EXPECT_EQ(host->dataDir, home + "Velcor200EFM/");
    EXPECT_NE(host->log.lines()[1].find("logs go to"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(home + "Velcor200EFM/Log"));
}

}  // namespace
}  // namespace velcor
