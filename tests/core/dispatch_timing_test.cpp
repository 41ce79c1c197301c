// The handlers' time-out loads as the 10 ms channel timer sees them, and the
// unattended mode's use of the completed-download count.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dispatch_fixture.h"
#include "engine/ticks.h"

namespace velcor {
namespace {

using testing::DispatchFixture;

class ReplyTiming : public DispatchFixture {
protected:
    // Ticks of the channel timer until the channel is no longer busy (at most `limit`).
    int ticksUntilIdle(int ch, int limit) {
        for (int t = 1; t <= limit; ++t) {
            TickChannels(*engine);
            if (chan(ch).busy == 0) return t;
        }
        return -1;
    }
};

TEST_F(ReplyTiming, SilentUnitTimesOutAfterTheStepsLoad) {
    enum class Start { Download, Program, Verify };
    struct Case {
        const char* name;
        Start start;
        int answered;  // packets the unit answers before it falls silent
        int ticks;
    };
    const Case cases[] = {
        {"download set-up", Start::Download, 0, 300},
        {"download data block", Start::Download, 2, 300},
        {"program block", Start::Program, 1, 1000},
        {"verify block", Start::Verify, 1, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        switch (c.start) {
            case Start::Download: beginDownload(0); break;
            case Start::Program: beginProgram(0); break;
            case Start::Verify: beginVerify(0); break;
        }
        for (int i = 0; i < c.answered; ++i) step(0);
        EXPECT_EQ(ticksUntilIdle(0, 2000), c.ticks);
        EXPECT_EQ(channelLines(0).back(), "操作超时！");
        EXPECT_EQ(gauge(0).colour, GaugeColour::Red);
        EXPECT_EQ(engine->state.downloadDoneCount, 0);
        TearDown();
    }
}

TEST_F(ReplyTiming, DynamicCodeStopsTimingOutOnceTheUnitStarts) {
    begin(2, kOpDynamicCode, 100, 0, 0);
    feed(2, testing::StatusReply(0x06));  // accepted: nothing happens
    EXPECT_EQ(chan(2).busy, 1);
    feed(2, testing::ProgressReport(0x10, 0, 0, 0));
    EXPECT_EQ(chan(2).busy, 0);
    EXPECT_EQ(ticksUntilIdle(2, 1500), 1);  // already idle: the timer leaves it alone
    EXPECT_FALSE(logged(2, "操作超时！"));
}

TEST_F(ReplyTiming, UnattendedRunCompletesWhenEveryDownloadEndsAfterItsBsl) {
    // Two units, both with BSL data: each download ends after the BSL stage.
    engine->images.bslHasData = 1;
    engine->chip.bslSize = 4096;
    engine->state.unitCount = 2;
    engine->state.closeWhenDone = 1;
    beginDownload(0);
    beginDownload(1);
    drive(0);
    TickChannels(*engine);
    EXPECT_EQ(job.closeRequests, 0);  // one of two
    drive(1);
    TickChannels(*engine);
    EXPECT_EQ(engine->state.downloadDoneCount, 2);
    EXPECT_EQ(job.closeRequests, 1);
    std::ifstream f(appDir + kResultFileName);
    std::string line;
    std::getline(f, line);
    EXPECT_EQ(line, "Download Success.");
}

}  // namespace
}  // namespace velcor
