// Framing of the upgrade link: the encoder with its four-byte trailer and the
// lenient decoder.
#include <gtest/gtest.h>

#include "fake_transport.h"
#include "upgrade/fwup_codec.h"
#include "upgrade/fwup_status.h"

namespace velcor::fwup {
namespace {

using test::Bytes;

// Encodes into a buffer of the largest frame size, then trims it to the byte count EncodeFrame
// returns.
Bytes Encode(const Bytes& packet) {
    Bytes out(kMaxFrameBytes);
    const std::size_t n = EncodeFrame(packet.data(), packet.size(), out.data(), out.size());
    out.resize(n);
    return out;
}

TEST(FwUpCodec, IdentifyRequestOnTheWire) {
    // The packet goes between two 0xC0 delimiters, followed by four 0xFF.
    EXPECT_EQ(Encode({0xA3, 0xA5, 0x35}), (Bytes{0xC0, 0xA3, 0xA5, 0x35, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(FwUpCodec, EscapesDelimiterAndEscapeAndRoundTrips) {
    // Packets made of delimiter and escape bytes in different mixes, plus one packet of the
    // largest size that can be framed.
    const Bytes packets[] = {
        {0xC0},
        {0xDB},
        {0x01, 0xC0, 0xDB, 0x02},
        {0xDB, 0xDC, 0xC0, 0xDD},
        {0xC0, 0xC0, 0xDB, 0xDB},
        test::PatternImage(3),  // resized below to the largest framed packet
    };
    for (Bytes p : packets) {
        if (p.size() > kMaxFramedPacket) p.resize(kMaxFramedPacket);
        const Bytes frame = Encode(p);
        ASSERT_FALSE(frame.empty());
        // No raw delimiter inside the frame, the escapes in place, the trailer at the end.
        std::size_t escaped = 0;
        for (std::uint8_t b : p) escaped += (b == 0xC0 || b == 0xDB) ? 1 : 0;
        // Each 0xC0 or 0xDB takes two bytes, plus two delimiters and the four-byte trailer. {0x01,
        // 0xC0, 0xDB, 0x02} gives 4 + 2 + 2 + 4 = 12.
        EXPECT_EQ(frame.size(), p.size() + escaped + 2 + 4);
        // Checks only the bytes between the opening delimiter and the last five bytes (closing
        // delimiter and trailer).
        for (std::size_t i = 1; i + 5 < frame.size(); ++i) EXPECT_NE(frame[i], 0xC0) << i;
        EXPECT_EQ(Bytes(frame.end() - 4, frame.end()), Bytes(4, 0xFF));
        // The spare 16 bytes leave room in case the decoder writes past the packet.
        Bytes back(p.size() + 16);
        const DecodeResult r = DecodeFrame(frame.data(), frame.size(), back.data(), back.size());
        EXPECT_EQ(r.status, kStatusOk);
        back.resize(r.length);
        EXPECT_EQ(back, p);
        EXPECT_EQ(test::UnitDecode(frame), p);
    }
}

TEST(FwUpCodec, RefusesPacketsLongerThan4000Bytes) {
    Bytes big(kMaxFramedPacket + 1, 0x11);
    Bytes out(kMaxFrameBytes + 64);
    EXPECT_EQ(EncodeFrame(big.data(), big.size(), out.data(), out.size()), 0u);
    Bytes fits(kMaxFramedPacket, 0xC0);  // worst case: every byte escaped
    // With every byte escaped, n bytes take 2n bytes, plus 2 delimiters and 4 trailer bytes.
    EXPECT_EQ(EncodeFrame(fits.data(), fits.size(), out.data(), out.size()), 2 * kMaxFramedPacket + 6);
    // A destination too small for the worst case is refused rather than overrun.
    Bytes small(10);
    // Eight delimiter bytes can need up to 22 output bytes, more than the 10 available, so nothing
    // is written and 0 is returned.
    EXPECT_EQ(EncodeFrame(fits.data(), 8, small.data(), small.size()), 0u);
}

struct DecodeCase {
    const char* what;
    Bytes input;
    std::uint8_t status;
    Bytes packet;
};

TEST(FwUpCodec, LenientDecoderCases) {
    // In these cases 0x25 means no frame was found and 0x27 a bad escape; after an unknown escape
    // the next byte is kept as is and decoding goes on.
    const DecodeCase cases[] = {
        {"no delimiter", {0x11, 0x22, 0x33}, 0x25, {}},
        {"nothing at all", {}, 0x25, {}},
        {"delimiter is the last byte", {0xFF, 0xFF, 0xC0}, 0x25, {}},
        {"two delimiters: empty packet", {0xC0, 0xC0}, 0x00, {}},
        {"unknown escape keeps the byte", {0xC0, 0xDB, 0x41, 0xC0}, 0x27, {0x41}},
        {"decoding goes on after a bad escape", {0xC0, 0x01, 0xDB, 0x41, 0xDB, 0xDC, 0xC0}, 0x27, {0x01, 0x41, 0xC0}},
        {"escape as the last byte read", {0xC0, 0x01, 0xDB}, 0x27, {0x01}},
        {"noise before the frame", {0xFF, 0xFF, 0xC0, 0x01, 0x02, 0xC0}, 0x00, {0x01, 0x02}},
        {"no closing delimiter: as far as it goes", {0xC0, 0x01, 0x02, 0x03}, 0x00, {0x01, 0x02, 0x03}},
        {"only the first frame", {0xC0, 0x01, 0xC0, 0xC0, 0x02, 0xC0}, 0x00, {0x01}},
        {"escapes", {0xC0, 0xDB, 0xDC, 0xDB, 0xDD, 0xC0}, 0x00, {0xC0, 0xDB}},
    };
    for (const auto& c : cases) {
        Bytes out(64, 0xEE);
        const DecodeResult r = DecodeFrame(c.input.data(), c.input.size(), out.data(), out.size());
        EXPECT_EQ(r.status, c.status) << c.what;
        // Only the first r.length bytes are compared; the 0xEE filling shows nothing else counts.
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(r.length)), c.packet) << c.what;
    }
}

TEST(FwUpCodec, DecoderNeverWritesPastItsDestination) {
    Bytes input{0xC0};
    input.insert(input.end(), 40, 0x55);
    input.push_back(0xC0);
    Bytes out(16 + 4, 0xEE);
    // Forty payload bytes into a 16-byte capacity give kStatusBadLength and a length of 16.
    const DecodeResult r = DecodeFrame(input.data(), input.size(), out.data(), 16);
    EXPECT_EQ(r.status, kStatusBadLength);
    EXPECT_EQ(r.length, 16u);
    // The four guard bytes after the limit keep their 0xEE, so nothing was written past it.
    EXPECT_EQ(Bytes(out.begin() + 16, out.end()), Bytes(4, 0xEE));
}

TEST(FwUpCodec, CompleteFrameDetection) {
    const std::pair<Bytes, bool> cases[] = {
        {{}, false},
        {{0xC0}, false},
        {{0xC0, 0x01}, false},
        {{0x01, 0xC0, 0x01, 0xC0}, true},
        {{0xC0, 0xC0}, true},
    };
    // A frame is complete once two delimiters have arrived, even with nothing between them.
    for (const auto& [bytes, complete] : cases) EXPECT_EQ(HasCompleteFrame(bytes.data(), bytes.size()), complete);
}

}  // namespace
}  // namespace velcor::fwup
