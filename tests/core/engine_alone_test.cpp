// The engine on its own: built from fakes (ports, clock, operator, port
// listing, an event sink and a job host), without the application around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/station_programming.h"
#include "support/engine_fixture.h"

namespace velcor::testing {
namespace {

class EngineAlone : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        engine->state.chipSelected = 1;
    }
    void connect(std::initializer_list<int> channels) {
        for (int ch : channels) {
            std::string error;
            ports[static_cast<std::size_t>(ch)].open("ttyV" + std::to_string(ch), error);
            engine->link.channel(ch).connected = 1;
        }
    }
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
