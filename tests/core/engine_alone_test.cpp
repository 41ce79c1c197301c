// The engine on its own: built from fakes (ports, clock, operator, port
// listing, an event sink and a job host), without the application around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/station_programming.h"
#include "support/fakes.h"

namespace velcor::testing {
namespace {

class RecordingEvents : public EngineEvents {
public:
    void logLine(const std::string& line) override { lines.push_back(line); }
    void channelStarted(int channel) override { started.push_back(channel); }
    void gaugeChanged(int, const Gauge&) override {}
    void gaugesLaidOut(int) override {}
    void channelEnded(int channel, const Outcome&) override { ended.push_back(channel); }
    void statusReported(int, std::uint8_t) override {}
    void unitIdentified(int, const std::string&) override {}
    void imageChanged(ImageArea, std::uint32_t, std::uint32_t) override {}
    void serialAdvanced(std::uint32_t) override {}
    void totalsChanged(std::int32_t) override {}
    void codeChipStarted(int, const std::string&) override {}
    void codeChipEnded(int, const std::string&, const Outcome&) override {}

    std::vector<std::string> lines;
    std::vector<int> started;
    std::vector<int> ended;
};

class StubJob : public JobHost {
public:
    bool collectSettings() override {
        ++collected;
        return collects;
    }
    bool writeLog(const std::string&) override { return true; }
    bool chooseReadAddress() override { return true; }
    int openProject(const std::string&) override { return 0; }
    void closeMainWindow() override {}

    bool collects = true;
    int collected = 0;
};

class EngineAlone : public ::testing::Test {
protected:
    void SetUp() override {
        EngineParts parts;
        parts.clock = &clock;
        parts.op = &op;
        parts.portSystem = &portSystem;
        for (int i = 0; i < kChannelCount; ++i) parts.ports[static_cast<std::size_t>(i)] = &ports[static_cast<std::size_t>(i)];
        engine = std::make_unique<Engine>(Edition::English, parts, events, job);
        engine->state.chipSelected = 1;
    }
    void connect(std::initializer_list<int> channels) {
        for (int ch : channels) {
            std::string error;
            ports[static_cast<std::size_t>(ch)].open("ttyV" + std::to_string(ch), error);
            engine->link.channel(ch).connected = 1;
        }
    }

    ManualClock clock;
    ScriptedOperator op;
    FakePortSystem portSystem;
    std::array<FakePort, kChannelCount> ports;
    RecordingEvents events;
    StubJob job;
    std::unique_ptr<Engine> engine;
};

// A command asks its job host for the settings once, then starts every
// connected unit in channel order with its first packet; a job host that
// refuses the settings stops the command before anything is sent.
TEST_F(EngineAlone, CommandsAskTheJobHostAndStartTheConnectedUnits) {
    struct Case {
        const char* name;
        bool collects;
        std::vector<int> connected;
        std::vector<int> started;
    };
    const Case cases[] = {
        {"two units", true, {0, 3}, {0, 3}},
        {"settings refused", false, {0, 3}, {}},
        {"no unit", true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        for (auto& p : ports) p = FakePort{};
        events = RecordingEvents{};
        job = StubJob{};
        SetUp();
        job.collects = c.collects;
        for (int ch : c.connected) connect({ch});
        const bool ran = RunCommand(*engine, Command::Erase);
        clock.advance(1000);
        EXPECT_EQ(ran, c.collects);
        EXPECT_EQ(job.collected, 1);
        EXPECT_EQ(events.started, c.started);
        for (int ch = 0; ch < kChannelCount; ++ch) {
            const auto& writes = ports[static_cast<std::size_t>(ch)].writes;
            const bool want = std::find(c.started.begin(), c.started.end(), ch) != c.started.end();
            ASSERT_EQ(writes.empty(), !want) << "channel " << ch;
            if (!want) continue;
            ASSERT_GE(writes[0].size(), 3u);
            EXPECT_EQ(writes[0][1], kCmdControl);
            EXPECT_EQ(writes[0][2], kSubErase);
        }
    }
}

// A chip a barcode takes up is marked in the run state and on its channel alike.
TEST_F(EngineAlone, TakingUpAChipMarksItOnBothSides) {
    engine->state.chipEventState[2] = 3;
    engine->link.channel(2).chipEventState = 3;
    TakeUpChip(*engine, 2);
    EXPECT_EQ(engine->state.chipEventState[2], 1);
    EXPECT_EQ(engine->link.channel(2).chipEventState, 1);
    TakeUpChip(*engine, kChannelCount);  // no such channel: nothing
    TakeUpChip(*engine, -1);
    for (int ch = 0; ch < kChannelCount; ++ch) {
        if (ch == 2) continue;
        EXPECT_EQ(engine->state.chipEventState[static_cast<std::size_t>(ch)], 0);
    }
}

}  // namespace
}  // namespace velcor::testing
