/*
 * Tests how the simulated unit answers identify requests: the reply's byte layout and framing, the
 * name and hardware byte set through fault items, requests split over or packed into one chunk,
 * damaged input, injected faults over four requests, delayed replies driven by Tick, unplugging
 * and silence switched at run time. Each test builds a fresh Unit with Make, pushes wire bytes
 * through Feed and then inspects the CaptureOutput the unit writes into. That output keeps decoded
 * reply frames, the raw wire bytes and an unplug count.
 */
#include <gtest/gtest.h>

#include "sim_test_support.h"
#include "unit.h"

namespace velcor::sim::test {
namespace {

class UnitFixture : public ::testing::Test {
protected:
    // Each call replaces the unit with a new one that writes into the same `out`, so frames
    // captured earlier stay in place; Feed stamps its bytes with time 0 unless told otherwise.
    void Make(UnitConfig config = {}) { unit = std::make_unique<Unit>(1, std::move(config), out); }
    void Feed(const Bytes& b, std::uint64_t now = 0) { unit->OnBytes(b.data(), b.size(), now); }
    CaptureOutput out;
    std::unique_ptr<Unit> unit;
};

TEST_F(UnitFixture, IdentifyReplyLayout) {
    Make();
    Feed(IdentifyRequest());
    ASSERT_EQ(out.frames.size(), 1u);
    const Bytes& r = out.frames[0];
    const std::string name = "Velcor200EFM";
    // The reply is a 27-byte header followed by the name bytes, so the default 12-character name
    // gives 39 bytes.
    ASSERT_EQ(r.size(), 27 + name.size());
    EXPECT_EQ(r[0], 0xA3);
    EXPECT_EQ(r[1], 0xA5);
    EXPECT_EQ(r[2], 0x35);
    // Byte 3 holds the name length minus one; 12 characters give 11.
    EXPECT_EQ(r[3], name.size() - 1);
    EXPECT_EQ(r[23], 0x36);  // H/W V2
    EXPECT_EQ(NameOf(r), name);
    // Apart from byte 23, every header byte after the first four must be zero.
    for (std::size_t i = 4; i < 27; ++i) {
        if (i != 23) {
            EXPECT_EQ(r[i], 0) << "byte " << i;
        }
    }
    // The unit's frame: delimiter, escaped bytes, delimiter, no trailer.
    EXPECT_EQ(out.raw.front(), 0xC0);
    EXPECT_EQ(out.raw.back(), 0xC0);
}

struct IdentityCase {
    const char* name;
    std::vector<std::string> items;
    std::string expectedName;
    std::uint8_t expectedHw;
};

class UnitIdentity : public UnitFixture, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(UnitIdentity, NameAndHardwareByte) {
    UnitConfig cfg;
    std::string error;
    // Each item is a text setting such as "name=…" or "hw=…" that ApplyFault writes into cfg; an
    // item it rejects fails the case and prints the reason.
    for (const auto& item : GetParam().items) ASSERT_TRUE(ApplyFault(item, cfg, error)) << error;
    Make(cfg);
    Feed(IdentifyRequest());
    ASSERT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(NameOf(out.frames[0]), GetParam().expectedName);
    EXPECT_EQ(out.frames[0][23], GetParam().expectedHw);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnitIdentity,
    ::testing::Values(IdentityCase{"default", {}, "Velcor200EFM", 0x36},
                      IdentityCase{"suffix", {"name=Velcor200EFM V3"}, "Velcor200EFM V3", 0x36},
                      IdentityCase{"other", {"name=Other"}, "Other", 0x36},
                      IdentityCase{"one_char", {"name=X"}, "X", 0x36},
                      IdentityCase{"hw_v1", {"hw=0x35"}, "Velcor200EFM", 0x35},
                      IdentityCase{"longest", {"name=" + std::string(256, 'N')}, std::string(256, 'N'), 0x36}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnitFixture, NameWithDelimiterBytesIsEscapedOnTheWire) {
    UnitConfig cfg;
    // The literal is split so that the B is not read as part of the \xC0 hex escape; the explicit
    // length keeps all four bytes.
    cfg.name = std::string("A\xC0" "B\xDB", 4);
    Make(cfg);
    Feed(IdentifyRequest());
    ASSERT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(NameOf(out.frames[0]), cfg.name);
    // Only the two delimiters are raw 0xC0 bytes.
    EXPECT_EQ(std::count(out.raw.begin(), out.raw.end(), 0xC0), 2);
}

TEST_F(UnitFixture, IdentifyInPiecesAndTwiceInOneChunk) {
    Make();
    const Bytes req = IdentifyRequest();
    // Feeding one byte per call still gives exactly one reply, so the unit keeps partial frames
    // between calls; two requests in one chunk then bring the total to 3.
    for (std::uint8_t b : req) Feed(Bytes{b});
    EXPECT_EQ(out.frames.size(), 1u);
    Bytes two = req;
    two.insert(two.end(), req.begin(), req.end());
    Feed(two);
    EXPECT_EQ(out.frames.size(), 3u);
}

TEST_F(UnitFixture, UnknownAndDamagedFramesAreIgnored) {
    Make();
    Feed({0xC0, 0xA3, 0xA5, 0xC0});              // too short
    Feed({0xC0, 0xA3, 0xA5, 0x35, 0x00, 0xC0});  // one byte too many
    Feed({0xC0, 0xA3, 0xDB, 0x01, 0xC0});        // bad escape
    Feed({0x12, 0x34, 0xFF});                    // noise
    EXPECT_TRUE(out.frames.empty());
    // The four bad inputs together raise the error count by exactly one.
    EXPECT_EQ(unit->stats().frameErrors, 1u);
    Feed(IdentifyRequest());  // still answers afterwards
    EXPECT_EQ(out.frames.size(), 1u);
}

// Faults: for each, the frames the host sees after four identify requests.
struct FaultCase {
    const char* name;
    std::vector<std::string> items;
    // One entry per identify request, in order.
    std::vector<bool> answered;  // per request: a good reply came
    int unplugs;
};

class UnitFaults : public UnitFixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(UnitFaults, ApplyToTheRightReplies) {
    UnitConfig cfg;
    std::string error;
    for (const auto& item : GetParam().items) ASSERT_TRUE(ApplyFault(item, cfg, error)) << error;
    Make(cfg);
    std::vector<bool> answered;
    for (int i = 0; i < 4; ++i) {
        const std::size_t before = out.frames.size();
        Feed(IdentifyRequest());
        bool good = false;
        for (std::size_t k = before; k < out.frames.size(); ++k) {
            const Bytes& f = out.frames[k];
            // A good reply has at least one name byte after the 27-byte header (28 bytes or more),
            // the expected first byte and the default name; corrupted or noise frames fail this
            // test.
            good = good || (f.size() >= 28 && f[0] == 0xA3 && NameOf(f) == "Velcor200EFM");
        }
        answered.push_back(good);
    }
    EXPECT_EQ(answered, GetParam().answered);
    EXPECT_EQ(out.unplugs, GetParam().unplugs);
}

// The numbers in drop=, bad-crc= and unplug-after= count requests from 1. For example,
// unplug-after=2 answers requests one and two, then unplugs once, and nothing answers after that.
INSTANTIATE_TEST_SUITE_P(
    Table, UnitFaults,
    ::testing::Values(FaultCase{"none", {}, {true, true, true, true}, 0},
                      FaultCase{"silent", {"silent"}, {false, false, false, false}, 0},
                      FaultCase{"drop_second", {"drop=2"}, {true, false, true, true}, 0},
                      FaultCase{"drop_two", {"drop=1", "drop=4"}, {false, true, true, false}, 0},
                      FaultCase{"corrupt_third", {"bad-crc=3"}, {true, true, false, true}, 0},
                      FaultCase{"unplug_after_two", {"unplug-after=2"}, {true, true, false, false}, 1},
                      FaultCase{"noise", {"noise"}, {true, true, true, true}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnitFixture, DelayedReplyComesOnlyWhenDue) {
    UnitConfig cfg;
    cfg.faults.replyDelayMs = 200;
    Make(cfg);
    Feed(IdentifyRequest(), 1000);
    EXPECT_TRUE(out.frames.empty());
    // The delay is added to the time the request arrived: 1000 + 200 = 1200.
    EXPECT_EQ(unit->NextDueMs(), 1200u);
    unit->Tick(1199);
    EXPECT_TRUE(out.frames.empty());
    // A reply is sent once the tick reaches the due time exactly; a tick one millisecond earlier
    // sends nothing.
    unit->Tick(1200);
    ASSERT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(NameOf(out.frames[0]), "Velcor200EFM");
}

TEST_F(UnitFixture, UnplugStopsEverything) {
    Make();
    unit->Unplug();
    EXPECT_EQ(out.unplugs, 1);
    Feed(IdentifyRequest());
    // A second Unplug is not counted again, and a request made after unplugging gets no reply.
    unit->Unplug();
    EXPECT_TRUE(out.frames.empty());
    EXPECT_EQ(out.unplugs, 1);
}

TEST_F(UnitFixture, SilenceCanBeSwitchedAtRunTime) {
    Make();
    unit->SetSilent(true);
    Feed(IdentifyRequest());
    EXPECT_TRUE(out.frames.empty());
    unit->SetSilent(false);
    Feed(IdentifyRequest());
    EXPECT_EQ(out.frames.size(), 1u);
}

}  // namespace
}  // namespace velcor::sim::test
