/*
 * Tests the link layer's 16-bit check function, its one-pass form that also returns the byte sum,
 * the SLIP framing encoder and decoder, and the reply checker. Known values, a range rule and two
 * one-byte-at-a-time references pin the check function: start at 0, shift right one bit, XOR
 * 0x4A12 if the bit shifted out was 1, then XOR in the byte. Every range is given as inclusive
 * first and last indexes. Encoded frames are decoded again to show the round trip, and WithCheck
 * builds replies whose trailing check CheckReply can verify.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/crc_sum16.h"
#include "link/frame_codec.h"

namespace velcor {
namespace {

// bytes is hashed from index 0 to its last index, and expected is the check value for that whole
// range.
struct CrcCase {
    std::vector<std::uint8_t> bytes;
    std::uint16_t expected;
};

TEST(CrcSum16, KnownValues) {
    // Worked trace for the last case: 0x01 gives (0>>1)^0^0x01 = 1; for 0x00 the low bit is 1, so
    // (1>>1)^0x4A12^0x00 = 0x4A12.
    const CrcCase cases[] = {
        {{'a', 'b', 'c'}, 0x2543},
        {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x1D8F},
        {{0x00}, 0x0000},
        {{0x01}, 0x0001},
        {{0x01, 0x00}, 0x4A12},  // the low bit of the first result selects the constant
    };
    for (const auto& c : cases) {
        // The last index is size minus 1, so every case holds at least one byte.
        EXPECT_EQ(CrcSum16(c.bytes.data(), 0, static_cast<std::uint32_t>(c.bytes.size() - 1)), c.expected);
    }
}

// CrcSum16 returns 0 when last is below first or first is above 0xFFFFFF; each call starts again
// from 0, so a one-byte range matches the same byte reached through a shifted pointer.
TEST(CrcSum16, RangeRule) {
    const std::uint8_t b[4] = {1, 2, 3, 4};
    EXPECT_EQ(CrcSum16(b, 3, 2), 0);           // last below first
    EXPECT_EQ(CrcSum16(b, 0x1000000, 0x1000000), 0);  // beyond 0xFFFFFF, nothing is read
    EXPECT_EQ(CrcSum16(b, 2, 2), CrcSum16(b + 2, 0, 0));
}

// The check function one byte at a time, as the units compute it.
std::uint16_t CrcByByte(const std::uint8_t* bytes, std::size_t n) {
    // Reference with a 16-bit accumulator; the cast after each step keeps it in range.
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) crc = static_cast<std::uint16_t>(((crc >> 1) ^ ((crc & 1u) ? 0x4A12u : 0u)) ^ bytes[i]);
    return crc;
}

// Both figures of a range in one pass equal the check function one byte at
// a time and the plain byte sum, at every start within a step and every
// length around the sixteen-byte steps, and over a large range of bytes near
// 0xFF (where a narrow sum would overflow).
TEST(CrcSum16, WithByteSumMatchesBothFiguresOneByteAtATime) {
    // 4160 bytes, enough for starts up to 16 plus lengths up to 100; the i*131 term keeps
    // neighbouring bytes different.
    std::vector<std::uint8_t> buf(4096 + 64);
    for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<std::uint8_t>(i * 131 + (i >> 7) + 0x5A);
    // Starts 0 to 16 cover every offset within a sixteen-byte step, and lengths 1 to 100 cross
    // several steps with every remainder.
    for (std::uint32_t first = 0; first < 17; ++first) {
        for (std::uint32_t n = 1; n <= 100; ++n) {
            SCOPED_TRACE(::testing::Message() << "from " << first << ", " << n << " bytes");
            const std::uint32_t last = first + n - 1;
            std::uint32_t sum = 0;
            for (std::uint32_t i = first; i <= last; ++i) sum += buf[i];
            const CrcAndByteSum both = CrcSum16WithByteSum(buf.data(), first, last);
            ASSERT_EQ(CrcByByte(buf.data() + first, n), both.crc);
            ASSERT_EQ(sum, both.sum);
            // The crc half of the combined result must also equal plain CrcSum16 over the same
            // range.
            ASSERT_EQ(both.crc, CrcSum16(buf.data(), first, last));
        }
    }
    // Each byte is 0xF0 plus (i*7)%16, so values run 0xF0..0xFF; about 1048583 bytes averaging
    // 247.5 sum to roughly 2.6e8, far past 16 and 24 bits but within 32. The extra 7 bytes leave
    // the length off a sixteen-byte step.
    std::vector<std::uint8_t> big((1u << 20) + 7);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(0xF0 + (i * 7) % 16);
    std::uint32_t sum = 0;
    for (const std::uint8_t b : big) sum += b;
    const CrcAndByteSum both = CrcSum16WithByteSum(big.data(), 0, static_cast<std::uint32_t>(big.size() - 1));
    EXPECT_EQ(CrcByByte(big.data(), big.size()), both.crc);
    EXPECT_EQ(sum, both.sum);
    // The range rule of CrcSum16.
    const CrcAndByteSum none = CrcSum16WithByteSum(buf.data(), 3, 2);
    EXPECT_EQ(0, none.crc);
    EXPECT_EQ(0u, none.sum);
    EXPECT_EQ(0u, CrcSum16WithByteSum(buf.data(), 0x1000000, 0x1000000).sum);
}

TEST(SlipEncode, EscapesAndTrailer) {
    // 0xC0 is the frame delimiter and 0xDB the escape, so they become DB DC and DB DD; the frame
    // is wrapped in C0 delimiters and followed by five 0xFF bytes.
    const std::uint8_t src[] = {0x01, 0xC0, 0xDB, 0x02};
    std::uint8_t out[32];
    const std::size_t n = Link::SlipEncode(src, sizeof src, out);
    const std::vector<std::uint8_t> expected = {0xC0, 0x01, 0xDB, 0xDC, 0xDB, 0xDD, 0x02, 0xC0,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + n), expected);
}

TEST(SlipEncode, RoundTripOverEveryByteValue) {
    std::vector<std::uint8_t> src(512);
    // 7 is coprime to 256, so the first 256 bytes take every value and the next 256, shifted by
    // i>>8, take every value again.
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    // Puts a delimiter and an escape byte side by side.
    src[3] = 0xC0;
    src[4] = 0xDB;
    // Worst case: every byte escaped to two, plus two delimiters and the five-byte trailer.
    std::vector<std::uint8_t> enc(2 * src.size() + 7);
    const std::size_t n = Link::SlipEncode(src.data(), src.size(), enc.data());
    // The delimiters and trailer alone add 7 bytes to the input length.
    EXPECT_GE(n, src.size() + 7);
    std::vector<std::uint8_t> dec(src.size() + 16);
    std::size_t len = 0;
    EXPECT_EQ(Link::SlipDecode(enc.data(), n, dec.data(), dec.size(), len), kStatusOk);
    ASSERT_EQ(len, src.size());
    EXPECT_EQ(std::memcmp(dec.data(), src.data(), len), 0);
}

struct DecodeCase {
    const char* name;
    std::vector<std::uint8_t> frame;
    std::uint8_t status;
    std::size_t length;
};

TEST(SlipDecode, StatusTable) {
    // The decoder needs at least eight payload bytes, rejects an escape followed by anything but
    // DC or DD, reports a frame with no closing delimiter or with an escape cut at the end as
    // incomplete, and skips an empty frame between two leading delimiters.
    const DecodeCase cases[] = {
        {"seven bytes is too short", {0xC0, 1, 2, 3, 4, 5, 6, 7, 0xC0}, kStatusBadFrame, 7},
        {"eight bytes pass", {0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 0xC0}, kStatusOk, 8},
        {"bad escape", {0xC0, 1, 2, 0xDB, 0x41, 4, 5, 6, 7, 8, 0xC0}, kStatusBadFrame, 0},
        {"no closing delimiter", {0xC0, 1, 2, 3, 4, 5, 6, 7, 8}, kStatusIncomplete, 0},
        {"leading double delimiter", {0xC0, 0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 0xC0}, kStatusOk, 8},
        {"escape cut at the end", {0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 0xDB}, kStatusIncomplete, 0},
    };
    for (const auto& c : cases) {
        std::uint8_t out[64];
        // Preset to 99 so a length left unwritten cannot pass by chance.
        std::size_t len = 99;
        EXPECT_EQ(Link::SlipDecode(c.frame.data(), c.frame.size(), out, sizeof out, len), c.status) << c.name;
        if (c.status == kStatusOk) {
            EXPECT_EQ(len, c.length) << c.name;
        }
    }
}

// Appends CrcSum16 over the whole packet, low byte first, as the replies carry it.
std::vector<std::uint8_t> WithCheck(std::vector<std::uint8_t> p) {
    const std::uint16_t crc = CrcSum16(p.data(), 0, static_cast<std::uint32_t>(p.size() - 1));
    p.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    p.push_back(static_cast<std::uint8_t>(crc >> 8));
    return p;
}

TEST(CheckReply, StatusAndDataReplies) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> packet;
        std::uint8_t expected;
    };
    // Byte 0 0x93 marks a status reply, whose byte 8 CheckReply returns whatever byte 6 says; a
    // 0x9B data reply gives 0, and a status reply missing byte 8 gives kStatusBadFrame.
    const Case cases[] = {
        {"length 0 reports byte 8", WithCheck({0x93, 0, 0, 0, 0, 0, 0, 0, 0x06}), 0x06},
        {"length 1 reports byte 8", WithCheck({0x93, 0, 0, 0, 0, 0, 1, 0, 0x31}), 0x31},
        {"length 2 reports byte 8", WithCheck({0x93, 0, 0, 0, 0, 0, 2, 0, 0x00, 0x11}), 0x00},
        {"data reply", WithCheck({0x9B, 0, 0, 0, 0, 0, 3, 0, 0x55, 0x66, 0x77}), 0x00},
        {"status reply without its status byte", WithCheck({0x93, 0, 0, 0, 0, 0, 0, 0}), kStatusBadFrame},
    };
    for (const auto& c : cases) EXPECT_EQ(Link::CheckReply(c.packet.data(), c.packet.size()), c.expected) << c.name;
    auto bad = WithCheck({0x93, 0, 0, 0, 0, 0, 0, 0, 0x06});
    // Flipping one bit of the high check byte must give kStatusCheckMismatch.
    bad.back() ^= 0x01;
    EXPECT_EQ(Link::CheckReply(bad.data(), bad.size()), kStatusCheckMismatch);
}

}  // namespace
}  // namespace velcor

namespace velcor {
namespace {

// The definition, one shift per byte, against the four-bytes-at-a-time form,
// over every alignment and length of a random buffer.
std::uint16_t CrcByDefinition(const std::uint8_t* b, std::uint32_t first, std::uint32_t last) {
    std::uint32_t crc = 0;
    // Same recurrence as CrcByByte, with a 32-bit accumulator masked to 16 bits each step.
    for (std::uint32_t i = first; i <= last; ++i) crc = ((crc >> 1) ^ b[i] ^ ((crc & 1u) ? 0x4A12u : 0u)) & 0xFFFFu;
    return static_cast<std::uint16_t>(crc);
}

TEST(CrcSum16, MatchesTheDefinitionOnEveryAlignmentAndLength) {
    std::vector<std::uint8_t> buf(300);
    // A linear congruential generator with a fixed seed, so the buffer is identical on every run;
    // bits 16 to 23 of each state become a byte.
    std::uint32_t x = 12345;
    for (auto& b : buf) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    // Starts 0 to 7 cover every offset modulo four twice, and last runs from first to the buffer's
    // end, so every length is tried.
    for (std::uint32_t first = 0; first < 8; ++first)
        for (std::uint32_t last = first; last < buf.size(); ++last)
            ASSERT_EQ(CrcSum16(buf.data(), first, last), CrcByDefinition(buf.data(), first, last))
                << first << ".." << last;
}

}  // namespace
}  // namespace velcor
