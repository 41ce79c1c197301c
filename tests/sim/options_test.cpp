/*
 * Tests the simulator's option parsing: the command line goes into SimOptions with one UnitConfig
 * per unit, and per-unit items are prefixed with a unit number or "all". Number and chip-item
 * parsing, the connection file written for the host and the console line parser are checked too.
 * Every refused input must also leave an error message, and option order does not decide which
 * unit a setting reaches.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace velcor::sim::test {
namespace {

TEST(SimOptions, DefaultsAreOneGenuineUnit) {
    SimOptions o;
    std::string error;
    ASSERT_TRUE(ParseOptions({}, o, error)) << error;
    ASSERT_EQ(o.units.size(), 1u);
    EXPECT_EQ(o.units[0].name, "Velcor200EFM");
    EXPECT_EQ(o.units[0].hardware, 0x36);
    EXPECT_FALSE(o.units[0].faults.silent);
    EXPECT_EQ(o.units[0].chip.state, ChipState::kBlank);
}

TEST(SimOptions, PerUnitSettingsLandOnTheirUnitOnly) {
    SimOptions o;
    std::string error;
    // "2:silent" comes before "--units 3" yet still reaches unit 2. "1:name=Other" overrides
    // --name for unit 1 only, and "all:protected" applies to every unit.
    ASSERT_TRUE(ParseOptions({"--fault", "2:silent", "--units", "3", "--name=Velcor200EFM V3", "--hw", "0x35",
                              "--fault", "3:unplug-after=5", "--fault=1:name=Other", "--chip", "all:protected",
                              "--chip", "2:flash-kb=64", "--config-out", "/tmp/x.ini", "--dump-dir", "/tmp/d"},
                             o, error))
        << error;
    ASSERT_EQ(o.units.size(), 3u);
    EXPECT_EQ(o.units[0].name, "Other");
    EXPECT_EQ(o.units[1].name, "Velcor200EFM V3");
    EXPECT_EQ(o.units[2].name, "Velcor200EFM V3");
    for (const auto& u : o.units) {
        EXPECT_EQ(u.hardware, 0x35);
        EXPECT_EQ(u.chip.state, ChipState::kProtected);
    }
    EXPECT_FALSE(o.units[0].faults.silent);
    EXPECT_TRUE(o.units[1].faults.silent);
    EXPECT_EQ(o.units[2].faults.unplugAfterFrames, 5u);
    EXPECT_EQ(o.units[1].chip.flashKb, 64u);
    // Units without a flash-kb item keep 0.
    EXPECT_EQ(o.units[0].chip.flashKb, 0u);
    EXPECT_EQ(o.configOut, "/tmp/x.ini");
    EXPECT_EQ(o.dumpDir, "/tmp/d");
}

TEST(SimOptions, LatencyHoldsEveryUnitsFramesOnTopOfItsOwnDelay) {
    SimOptions o;
    std::string error;
    // The latency is added to each unit's own delay: unit 2 gets 200 + 16 = 216 and the others get
    // 16.
    ASSERT_TRUE(ParseOptions({"--units", "3", "--fault", "2:delay=200", "--latency=16"}, o, error)) << error;
    EXPECT_EQ(o.latencyMs, 16u);
    ASSERT_EQ(o.units.size(), 3u);
    EXPECT_EQ(o.units[0].faults.replyDelayMs, 16u);
    EXPECT_EQ(o.units[1].faults.replyDelayMs, 216u);
    EXPECT_EQ(o.units[2].faults.replyDelayMs, 16u);

    // Parsing again into the same SimOptions leaves none of the earlier 16 ms on unit 1.
    ASSERT_TRUE(ParseOptions({"--latency", "0"}, o, error)) << error;
    EXPECT_EQ(o.units[0].faults.replyDelayMs, 0u);
}

TEST(SimOptions, BadArgumentsAreRefusedWithAMessage) {
    // Among the refused inputs, "2:silent" names a unit that does not exist with the single
    // default unit, and values out of range (0 or 11 units, hw 256, latency 256 or -1) are
    // rejected as well as unknown words.
    const std::vector<std::vector<std::string>> bad = {
        {"--units", "0"},           {"--units", "11"},         {"--units", "x"},
        {"--units"},                {"--hw", "256"},           {"--name", ""},
        {"--name", std::string(257, 'a')},                     {"--fault", "2:silent"},
        {"--fault", "1:explode"},   {"--fault", "silent"},     {"--fault", "1:drop=0"},
        {"--fault", "1:drop=abc"},  {"--chip", "1:flash-kb=6"}, {"--chip", "1:uid=123"},
        {"--chip", "1:purple"},     {"--frobnicate"},          {"--chip-cycle", "10"},
        {"--latency", "256"},       {"--latency", "-1"},       {"--latency"},
    };
    for (const auto& args : bad) {
        SimOptions o;
        std::string error;
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        EXPECT_FALSE(ParseOptions(args, o, error)) << joined;
        EXPECT_FALSE(error.empty()) << joined;
    }
}

TEST(SimOptions, NumbersInAllForms) {
    struct Case {
        const char* text;
        bool ok;
        std::uint32_t value;
    } cases[] = {{"0", true, 0},        {"54", true, 54},     {"0x36", true, 0x36}, {"$FF", true, 255},
                 {"0XaB", true, 0xAB},  {"4294967295", true, 0xFFFFFFFFu},          {"4294967296", false, 0},
                 {"", false, 0},        {"0x", false, 0},     {"12a", false, 0},    {"-1", false, 0}};
    for (const auto& c : cases) {
        std::uint32_t v = 0;
        EXPECT_EQ(ParseNumber(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(SimOptions, UidIsGivenMostSignificantFirst) {
    UnitConfig cfg;
    std::string error;
    // The digits are most significant first, but uid[0] gets the last pair, 0x08. Bytes not given,
    // such as uid[8], stay 0.
    ASSERT_TRUE(ApplyChipItem("uid=0102030405060708", cfg, error)) << error;
    EXPECT_EQ(cfg.chip.uid[0], 0x08);
    EXPECT_EQ(cfg.chip.uid[7], 0x01);
    EXPECT_EQ(cfg.chip.uid[8], 0x00);
}

TEST(ConnectionFile, HostFormat) {
    char tmpl[] = "/tmp/velcor_sim_cfgXXXXXX";
    // mkstemp creates a unique file. Its descriptor is closed because WriteConnectionFile is given
    // only the path.
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string error;
    ASSERT_TRUE(WriteConnectionFile(tmpl, {"/dev/pts/5", "/dev/pts/6"}, error)) << error;
    std::ifstream in(tmpl);
    std::stringstream ss;
    ss << in.rdbuf();
    // Devices are numbered from 1, and TOTDEV gives their count.
    EXPECT_EQ(ss.str(), "[Connection]\nDEV1=/dev/pts/5\nDEV2=/dev/pts/6\nTOTDEV=2\n");
    std::remove(tmpl);
    EXPECT_FALSE(WriteConnectionFile("/nonexistent-dir/x.ini", {"a"}, error));
    EXPECT_FALSE(error.empty());
}

TEST(ConsoleCommands, Table) {
    struct Case {
        const char* line;
        ConsoleVerb verb;
        int unit;
    } cases[] = {
        {"", ConsoleVerb::kNone, 0},           {"quit", ConsoleVerb::kQuit, 0},
        {"unplug 2", ConsoleVerb::kUnplug, 2}, {"  unplug   3 ", ConsoleVerb::kUnplug, 3},
        {"chip-in all", ConsoleVerb::kChipIn, 0}, {"chip-out 1", ConsoleVerb::kChipOut, 1},
        {"silent 1", ConsoleVerb::kSilent, 1}, {"talk 1", ConsoleVerb::kTalk, 1},
        {"key 3", ConsoleVerb::kKey, 3},       {"dump", ConsoleVerb::kDump, 0},
        {"unplug 4", ConsoleVerb::kInvalid, 0}, {"unplug", ConsoleVerb::kInvalid, 0},
        {"unplug 0", ConsoleVerb::kInvalid, 0}, {"quit now", ConsoleVerb::kInvalid, 0},
        {"dance 1", ConsoleVerb::kInvalid, 0},
    };
    for (const auto& c : cases) {
        // With 3 units, only 1–3 are valid unit numbers and "all" gives 0. Extra spaces are
        // tolerated, an empty line is kNone, and a verb is kInvalid exactly when an error text is
        // set.
        const ConsoleCommand cmd = ParseConsoleLine(c.line, 3);
        EXPECT_EQ(cmd.verb, c.verb) << c.line;
        EXPECT_EQ(cmd.unit, c.unit) << c.line;
        EXPECT_EQ(cmd.verb == ConsoleVerb::kInvalid, !cmd.error.empty()) << c.line;
    }
}

}  // namespace
}  // namespace velcor::sim::test
