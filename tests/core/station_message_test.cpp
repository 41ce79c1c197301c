// Scanning-station messages: the token rules of ParseStationMessage and the
// handling of received chunks (reset, lines, the client's 8191-byte buffer).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/station_message.h"

namespace velcor {
namespace {

using namespace std::literals;
using Codes = std::array<std::optional<std::string>, kStationChannels>;
constexpr std::nullopt_t no = std::nullopt;

std::string Entry(const std::string& name, const std::string& value) {
    return "{\"KeyName\": \"" + name + "\", \"KeyValue\": \"" + value + "\"}";
}

struct ParseCase {
    const char* name;
    std::string message;
    std::size_t length;
    Codes expected;
    int valid;
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, GivesTheCodes) {
    const ParseCase& c = GetParam();
    const StationCodes got = ParseStationMessage(c.message, c.length);
    for (std::size_t ch = 0; ch < kStationChannels; ++ch) {
        EXPECT_EQ(got.code[ch], c.expected[ch]) << "C" << ch + 1 << " of " << c.message;
    }
    EXPECT_EQ(got.valid, c.valid);
}

const std::string k16a = "ABCDEFGH12345678";
const std::string k16b = "ZYXWVUTS87654321";

INSTANTIATE_TEST_SUITE_P(
    Messages, ParseTable,
    ::testing::Values(
        ParseCase{"all_four",
                  "{\"datas\": [ " + Entry("SN1", "1111") + ", " + Entry("SN2", "2222") + ", " + Entry("SN3", "3333") +
                      ", " + Entry("SN4", "4444") + " ]}",
                  4, Codes{"1111", "2222", "3333", "4444"}, 4},
        // KeyValue before KeyName in the first entry; C2 and C4 get nothing.
        ParseCase{"value_before_name",
                  "{\"datas\": [ {\"KeyValue\": \"" + k16a + "\", \"KeyName\": \"SN1\"}, " + Entry("SN3", k16b) + " ]}",
                  16, Codes{k16a, no, k16b, no}, 2},
        ParseCase{"entries_in_any_order", "{\"datas\":[" + Entry("SN4", "DDDD") + "," + Entry("SN2", "BBBB") + "]}", 4,
                  Codes{no, "BBBB", no, "DDDD"}, 2},
        ParseCase{"one_short", "{\"datas\": [" + Entry("SN1", k16a.substr(0, 15)) + ", " + Entry("SN2", k16b) + "]}", 16,
                  Codes{no, k16b, no, no}, 1},
        ParseCase{"one_long", "{\"datas\": [" + Entry("SN1", k16a + "9") + "]}", 16, Codes{no, no, no, no}, 0},
        ParseCase{"sn5_changes_nothing", "{\"datas\": [" + Entry("SN5", "5555") + ", " + Entry("SN0", "0000") + "]}", 4,
                  Codes{no, no, no, no}, 0},
        ParseCase{"names_are_case_sensitive",
                  "{\"datas\": [{\"keyname\": \"SN1\", \"KeyValue\": \"1111\"}, " + Entry("sn2", "2222") + "]}", 4,
                  Codes{no, no, no, no}, 0},
        ParseCase{"no_bracket", Entry("SN1", "1111") + Entry("SN2", "2222"), 4, Codes{no, no, no, no}, 0},
        // Entries before the first "[" are not read.
        ParseCase{"entry_before_bracket", Entry("SN1", "1111") + " [ " + Entry("SN2", "2222") + " ]", 4,
                  Codes{no, "2222", no, no}, 1},
        ParseCase{"blanks_inside_quotes", "{\"datas\": [" + Entry("SN1", " AB CD ") + "]}", 7,
                  Codes{" AB CD ", no, no, no}, 1},
        // A value ends at its first comma, "]" or "}".
        ParseCase{"comma_inside_value", "{\"datas\": [" + Entry("SN1", "AB,CDEF") + "]}", 7, Codes{no, no, no, no}, 0},
        ParseCase{"comma_cuts_value", "{\"datas\": [" + Entry("SN1", "AB,CDEF") + "]}", 2, Codes{"AB", no, no, no}, 1},
        ParseCase{"brace_inside_value", "{\"datas\": [" + Entry("SN1", "AB}CD") + ", " + Entry("SN2", "EFGHI") + "]}",
                  2, Codes{"AB", no, no, no}, 1},
        // "]" ends the entry too, and the rest has no "{".
        ParseCase{"bracket_inside_value", "{\"datas\": [" + Entry("SN1", "AB]CD") + "]}", 2, Codes{"AB", no, no, no}, 1},
        // A value that is not in double quotes is not read.
        ParseCase{"unquoted_value", "{\"datas\": [{\"KeyName\": \"SN1\", \"KeyValue\": 12345678}]}", 8,
                  Codes{no, no, no, no}, 0},
        ParseCase{"unquoted_value_first", "{\"datas\": [{\"KeyValue\": 12345678, \"KeyName\": \"SN1\"}]}", 8,
                  Codes{no, no, no, no}, 0},
        ParseCase{"no_value", "{\"datas\": [{\"KeyName\": \"SN1\"}]}", 0, Codes{no, no, no, no}, 0},
        ParseCase{"empty_value", "{\"datas\": [" + Entry("SN1", "") + "]}", 0, Codes{no, no, no, no}, 0},
        ParseCase{"no_name", "{\"datas\": [{\"KeyValue\": \"1111\"}]}", 4, Codes{no, no, no, no}, 0},
        // The last entry of a channel decides.
        ParseCase{"later_entry_replaces", "[" + Entry("SN1", "1111") + Entry("SN1", "9999") + "]", 4,
                  Codes{"9999", no, no, no}, 2},
        ParseCase{"later_invalid_entry_clears", "[" + Entry("SN1", "1111") + Entry("SN1", "99") + "]", 4,
                  Codes{no, no, no, no}, 1},
        // A message cut off inside an entry: the entry runs to the end.
        ParseCase{"cut_after_value", "{\"datas\": [" + Entry("SN2", "2222") + ", {\"KeyName\": \"SN1\", \"KeyValue\": \"11",
                  2, Codes{"11", no, no, no}, 1},
        ParseCase{"cut_in_name", "{\"datas\": [" + Entry("SN2", "2222") + ", {\"KeyName\": \"SN", 4,
                  Codes{no, "2222", no, no}, 1},
        // Two messages that arrived together are read as one text.
        ParseCase{"two_messages", "{\"datas\":[" + Entry("SN1", "1111") + "]}{\"datas\":[" + Entry("SN2", "2222") + "]}",
                  4, Codes{"1111", "2222", no, no}, 2},
        ParseCase{"not_json_at_all", "hello [ world } { ] \"\"\"", 4, Codes{no, no, no, no}, 0},
        ParseCase{"empty", "", 4, Codes{no, no, no, no}, 0},
        ParseCase{"only_quotes", "[{\"\"\"\"\"\"\"\"}", 0, Codes{no, no, no, no}, 0},
        ParseCase{"bytes_kept_one_for_one", std::string("[{\"KeyName\":\"SN3\",\"KeyValue\":\"A\0\xFF" "B\"}]"sv), 4,
                  Codes{no, no, std::string("A\0\xFF" "B"sv), no}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ chunks

const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

TEST(StationReceiver, LinesOfOneMessage) {
    const std::string m = "{\"datas\": [" + Entry("SN2", "ABCD") + ", " + Entry("SN4", "ABC") + "]}";
    StationReceiver rx;
    const StationChunkReport& r = rx.HandleChunk(Bytes(m), m.size(), 4);
    EXPECT_TRUE(r.parsed);
    EXPECT_EQ(r.length, m.size());
    const std::vector<std::string> expected = {
        "> Received Data in " + std::to_string(m.size()) + " Bytes!",
        "> " + m,
        "> C1 Current SN Code is invalid!",
        "> C2 Received SN Code is ABCD",
        "> C3 Current SN Code is invalid!",
        "> C4 Current SN Code is invalid!",
    };
    EXPECT_EQ(r.lines, expected);
    EXPECT_EQ(r.codes.code[1], "ABCD");
}

TEST(StationReceiver, ZeroLengthChunkPrintsOnlyTheByteCount) {
    StationReceiver rx;
    const StationChunkReport& r = rx.HandleChunk(nullptr, 0, 16);
    EXPECT_FALSE(r.parsed);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"> Received Data in 0 Bytes!"}));
    int calls = 0;
    rx.Feed(nullptr, 0, 16, [&](const StationChunkReport& c) {
        ++calls;
        EXPECT_FALSE(c.parsed);
    });
    EXPECT_EQ(calls, 1);
}

TEST(StationReceiver, EveryChunkStandsAlone) {
    // A message split in two: the first half has the "[" and the start of the
    // entry, the second half resets every channel because it has no "[".
    const std::string m = "{\"datas\": [" + Entry("SN1", "11112222") + ", " + Entry("SN2", "33334444") + "]}";
    const std::size_t cut = m.find("SN2");
    StationReceiver rx;
    const StationChunkReport& first = rx.HandleChunk(Bytes(m), cut, 8);
    EXPECT_EQ(first.codes.code[0], "11112222");
    EXPECT_EQ(first.codes.code[1], std::nullopt);
    const StationChunkReport& second = rx.HandleChunk(Bytes(m) + cut, m.size() - cut, 8);
    EXPECT_TRUE(second.parsed);
    EXPECT_EQ(second.codes.valid, 0);
    ASSERT_EQ(second.lines.size(), 6u);
    for (int c = 1; c <= 4; ++c) {
        EXPECT_EQ(second.lines[static_cast<std::size_t>(c) + 1], "> C" + std::to_string(c) + " Current SN Code is invalid!");
    }
}

TEST(StationReceiver, LongerThanTheBufferArrivesInChunks) {
    // Valid entries first, then a filler entry that takes the message past
    // 8191 bytes: the tail arrives as a chunk of its own and clears the codes.
    std::string m = "{\"datas\": [" + Entry("SN1", "AAAA") + ", " + Entry("SN3", "CCCC") + ", " +
                    Entry("PAD", std::string(9000, 'x')) + "]}";
    ASSERT_GT(m.size(), kStationChunkMax);
    StationReceiver rx;
    std::vector<std::size_t> lengths;
    std::vector<int> valid;
    rx.Feed(Bytes(m), m.size(), 4, [&](const StationChunkReport& r) {
        lengths.push_back(r.length);
        valid.push_back(r.codes.valid);
        EXPECT_EQ(r.lines[0], "> Received Data in " + std::to_string(r.length) + " Bytes!");
        EXPECT_EQ(r.lines[1].size(), 2 + r.length);
    });
    EXPECT_EQ(lengths, (std::vector<std::size_t>{kStationChunkMax, m.size() - kStationChunkMax}));
    EXPECT_EQ(valid, (std::vector<int>{2, 0}));
    // Handed over in one piece, the dialog ends up where the last chunk left it.
    const StationChunkReport& last = rx.HandleChunk(Bytes(m), m.size(), 4);
    EXPECT_EQ(last.length, m.size() - kStationChunkMax);
    EXPECT_EQ(last.codes.valid, 0);
    // Exactly one buffer full is one chunk.
    std::string full = "[" + Entry("SN4", "DDDD") + "]";
    full.resize(kStationChunkMax, ' ');
    int calls = 0;
    rx.Feed(Bytes(full), full.size(), 4, [&](const StationChunkReport& r) {
        ++calls;
        EXPECT_EQ(r.codes.code[3], "DDDD");
    });
    EXPECT_EQ(calls, 1);
}

TEST(StationReceiver, NothingGrowsWithTheInput) {
    // A megabyte of entries in one read: every report is bounded by one chunk.
    std::string m = "[";
    while (m.size() < 1024 * 1024) m += Entry("SN2", "BBBB");
    StationReceiver rx;
    std::size_t chunks = 0;
    const auto sink = [&](const StationChunkReport& r) {
        ++chunks;
        EXPECT_LE(r.length, kStationChunkMax);
        EXPECT_LE(r.lines.size(), 6u);
        for (const auto& l : r.lines) EXPECT_LE(l.size(), kStationChunkMax + 2);
    };
    rx.Feed(Bytes(m), m.size(), 4, sink);
    // The tail, still without its "]", waits for the rest of the message and
    // is read as it is after half a second.
    EXPECT_TRUE(rx.holding());
    for (int i = 0; i < StationReceiver::kHeldTicks; ++i) rx.Tick(4, sink);
    EXPECT_FALSE(rx.holding());
    EXPECT_EQ(chunks, (m.size() + kStationChunkMax - 1) / kStationChunkMax);
}

}  // namespace
}  // namespace velcor
