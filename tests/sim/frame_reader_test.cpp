/*
 * Tests FrameReader, which receives a byte stream in chunks of any size, cuts frames out at 0xC0
 * delimiters and decodes 0xDB escapes before giving each frame to a FrameSink. The cases show that
 * bytes outside a frame are ignored, an unclosed frame is held until its closing delimiter, and a
 * bad escape or an overlong frame is reported once and dropped while later frames still decode.
 * State carries over between Feed calls, so a frame or escape split across chunks decodes the same
 * way.
 */
#include "frame_reader.h"

#include <gtest/gtest.h>

#include "sim_test_support.h"

namespace velcor::sim::test {
namespace {

// Each frame is copied into its own Bytes, so the expectations can be checked after Feed has
// returned.
struct Recorder : FrameSink {
    void OnFrame(const std::uint8_t* p, std::size_t n) override { frames.emplace_back(p, p + n); }
    void OnFrameError(FrameError e) override { errors.push_back(e); }
    std::vector<Bytes> frames;
    std::vector<FrameError> errors;
};

struct ReaderCase {
    const char* name;
    std::vector<Bytes> chunks;
    std::vector<Bytes> frames;
    std::vector<FrameError> errors;
};

class FrameReaderCases : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(FrameReaderCases, CutsAndDecodes) {
    const ReaderCase& c = GetParam();
    FrameReader reader;
    Recorder rec;
    for (const Bytes& chunk : c.chunks) reader.Feed(chunk.data(), chunk.size(), rec);
    EXPECT_EQ(rec.frames, c.frames);
    EXPECT_EQ(rec.errors, c.errors);
}

// DB DC decodes to C0 and DB DD decodes to DB. After a closing C0, bytes up to the next C0 are
// skipped, which is why the FF between two frames never shows up.
const ReaderCase kReaderCases[] = {
    {"identify_with_trailer", {{0xC0, 0xA3, 0xA5, 0x35, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
     {{0xA3, 0xA5, 0x35}}, {}},
    {"split_in_three_chunks", {{0xFF, 0xC0, 0x01}, {0x02}, {0x03, 0xC0}}, {{0x01, 0x02, 0x03}}, {}},
    {"two_frames_in_one_chunk", {{0xC0, 0x01, 0xC0, 0xFF, 0xC0, 0x02, 0x03, 0xC0}}, {{0x01}, {0x02, 0x03}}, {}},
    {"double_delimiter_starts_at_second", {{0xC0, 0xC0, 0x11, 0x22, 0xC0}}, {{0x11, 0x22}}, {}},
    {"noise_before_and_after", {{0x55, 0xAA, 0x00, 0xC0, 0x42, 0xC0, 0x13, 0x37}}, {{0x42}}, {}},
    {"escapes_decoded", {{0xC0, 0xDB, 0xDC, 0xDB, 0xDD, 0x07, 0xC0}}, {{0xC0, 0xDB, 0x07}}, {}},
    {"escape_split_across_chunks", {{0xC0, 0x01, 0xDB}, {0xDC, 0xC0}}, {{0x01, 0xC0}}, {}},
    {"bad_escape_then_resync",
     {{0xC0, 0x01, 0xDB, 0x02, 0x03, 0xC0, 0xFF, 0xC0, 0x09, 0xC0}},
     {{0x09}},
     {FrameError::kBadEscape}},
    {"bad_escape_at_delimiter", {{0xC0, 0x01, 0xDB, 0xC0, 0xC0, 0x05, 0xC0}}, {{0x05}}, {FrameError::kBadEscape}},
    {"bytes_without_delimiter_ignored", {{0x01, 0x02, 0x03}}, {}, {}},
    {"unclosed_frame_waits", {{0xC0, 0x01, 0x02}}, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, FrameReaderCases, ::testing::ValuesIn(kReaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameReader, OverlongFrameIsDroppedAndReaderRecovers) {
    FrameReader reader;
    Recorder rec;
    // kCapacity + 10 data bytes exceed the buffer by ten. One kOverflow is expected, and the next
    // frame must still arrive intact.
    Bytes big(FrameReader::kCapacity + 10, 0x11);
    big.insert(big.begin(), 0xC0);
    big.push_back(0xC0);
    reader.Feed(big.data(), big.size(), rec);
    const Bytes next = {0xC0, 0x77, 0xC0};
    reader.Feed(next.data(), next.size(), rec);
    ASSERT_EQ(rec.errors.size(), 1u);
    EXPECT_EQ(rec.errors[0], FrameError::kOverflow);
    ASSERT_EQ(rec.frames.size(), 1u);
    EXPECT_EQ(rec.frames[0], Bytes{0x77});
}

// A frame of exactly kCapacity bytes passes, so the limit is inclusive.
TEST(FrameReader, FrameOfExactCapacityPasses) {
    FrameReader reader;
    Recorder rec;
    Bytes packet(FrameReader::kCapacity, 0x5A);
    Bytes wire = {0xC0};
    wire.insert(wire.end(), packet.begin(), packet.end());
    wire.push_back(0xC0);
    reader.Feed(wire.data(), wire.size(), rec);
    ASSERT_EQ(rec.frames.size(), 1u);
    EXPECT_EQ(rec.frames[0], packet);
    EXPECT_TRUE(rec.errors.empty());
}

TEST(FrameReader, HostFrameRoundTripsEveryByteValue) {
    // All 256 byte values are used, including C0 and DB, which HostFrame must escape.
    Bytes packet(256);
    for (int i = 0; i < 256; ++i) packet[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    const Bytes wire = HostFrame(packet);
    FrameReader reader;
    Recorder rec;
    // One byte at a time: the reader must keep its state between chunks.
    for (std::uint8_t b : wire) reader.Feed(&b, 1, rec);
    ASSERT_EQ(rec.frames.size(), 1u);
    EXPECT_TRUE(CheckValueMatches(rec.frames[0]));
    // HostFrame appends a 2-byte check value, and it is stripped before the payload is compared.
    EXPECT_EQ(Bytes(rec.frames[0].begin(), rec.frames[0].end() - 2), packet);
}

}  // namespace
}  // namespace velcor::sim::test
