// The receive path: chunks in, frames cut and routed, buffers never overrun.
#include <gtest/gtest.h>

#include <vector>

#include "common/crc_sum16.h"
#include "link/frame_codec.h"

namespace velcor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Records every routed frame's decoded packet.
class Recorder : public FrameRouter {
public:
    explicit Recorder(Link& l) : link(l) {}
    void onIdentifyFrame(int ch) override { record(ch, true); }
    void onReplyFrame(int ch) override { record(ch, false); }
    // record decodes the channel's frame from inside the routing callback, so each routed frame's
    // status, channel, route and first n bytes of the channel's packet buffer land at the same
    // index in the four vectors. onFrame runs last, so a nested feed made from it already sees
    // this frame counted.
    void record(int ch, bool identify) {
        std::size_t n = 0;
        const std::uint8_t st = link.SlipDecodeChannel(ch, n);
        statuses.push_back(st);
        channels.push_back(ch);
        identifyRoute.push_back(identify);
        packets.emplace_back(link.channel(ch).packet.data(), link.channel(ch).packet.data() + n);
        if (onFrame) onFrame(ch);
    }
    Link& link;
    std::vector<std::uint8_t> statuses;
    std::vector<int> channels;
    std::vector<bool> identifyRoute;
    std::vector<Bytes> packets;
    std::function<void(int)> onFrame;
};

// The output is sized for the worst case, where every byte is escaped to two, plus 7 bytes. For
// 4170 bytes that is 8340 + 7 = 8347, the figure WorstCaseEscapedDataReplyFitsTheBuffers gives,
// and the vector is then shrunk to what SlipEncode actually wrote.
Bytes Frame(const Bytes& packet) {
    Bytes out(2 * packet.size() + 7);
    out.resize(Link::SlipEncode(packet.data(), packet.size(), out.data()));
    return out;
}

// Bytes count up from tag and wrap at 256. For example, Packet(0xC0 - 3) holds 0xBD..0xC8, so
// index 3 is the SLIP delimiter byte and must be escaped.
Bytes Packet(std::uint8_t tag, std::size_t n = 12) {
    Bytes p(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(tag + i);
    return p;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class ReceivePath : public ::testing::Test {
protected:
    // link is declared before rec, so it is built first and rec's reference is valid; routing is
    // wired only once both exist.
    ReceivePath() : rec(link) { link.setRouter(&rec); }
    void feed(int ch, const Bytes& b) { link.OnChannelData(ch, b.data(), b.size()); }
    Link link;
    Recorder rec;
};

TEST_F(ReceivePath, FrameSplitAcrossChunksIsRoutedOnceWhenComplete) {
    const Bytes f = Frame(Packet(1));
    // Five bytes cannot close the frame, so nothing may be routed until the rest arrives.
    feed(0, Bytes(f.begin(), f.begin() + 5));
    EXPECT_TRUE(rec.packets.empty());
    feed(0, Bytes(f.begin() + 5, f.end()));
    ASSERT_EQ(rec.packets.size(), 1u);
    EXPECT_EQ(rec.packets[0], Packet(1));
}

TEST_F(ReceivePath, EveryChunkBoundaryGivesTheSameFrames) {
    // Two noise bytes lead the stream. Packet(0xC0 - 3) contains the delimiter at index 3, and
    // Packet(0xDB - 4, 40) spans 0xD7..0xFE with the escape byte 0xDB at index 4, so some cuts
    // fall inside escape pairs.
    const Bytes stream = Concat({Bytes{0x11, 0x22}, Frame(Packet(0xC0 - 3)), Frame(Packet(0xDB - 4, 40)), Frame(Packet(7))});
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        // Each cut gets a fresh Link and Recorder, so no partial frame carries over from the
        // previous cut.
        Link l;
        Recorder r(l);
        l.setRouter(&r);
        l.OnChannelData(2, stream.data(), cut);
        l.OnChannelData(2, stream.data() + cut, stream.size() - cut);
        ASSERT_EQ(r.packets.size(), 3u) << "cut at " << cut;
        EXPECT_EQ(r.packets[0], Packet(0xC0 - 3));
        EXPECT_EQ(r.packets[1], Packet(0xDB - 4, 40));
        EXPECT_EQ(r.packets[2], Packet(7));
    }
}

TEST_F(ReceivePath, TwoFramesInOneChunkAreRoutedInOrder) {
    feed(0, Concat({Frame(Packet(1)), Frame(Packet(2))}));
    ASSERT_EQ(rec.packets.size(), 2u);
    EXPECT_EQ(rec.packets[0], Packet(1));
    EXPECT_EQ(rec.packets[1], Packet(2));
}

TEST_F(ReceivePath, AdjacentDelimitersStartTheFrameAtTheSecondOnEveryChannel) {
    for (int ch = 0; ch < kChannelCount; ++ch) {
        Bytes f = Frame(Packet(static_cast<std::uint8_t>(ch)));
        // An extra 0xC0 ahead of the frame's opening delimiter leaves an empty frame between the
        // two, which must not be routed. Exactly one packet per channel is expected, in channel
        // order.
        f.insert(f.begin(), 0xC0);
        feed(ch, f);
    }
    ASSERT_EQ(rec.packets.size(), static_cast<std::size_t>(kChannelCount));
    for (int ch = 0; ch < kChannelCount; ++ch) {
        EXPECT_EQ(rec.channels[static_cast<std::size_t>(ch)], ch);
        EXPECT_EQ(rec.packets[static_cast<std::size_t>(ch)], Packet(static_cast<std::uint8_t>(ch)));
        EXPECT_EQ(rec.statuses[static_cast<std::size_t>(ch)], kStatusOk);
    }
}

TEST_F(ReceivePath, NoiseBeforeAPartialFrameStaysUntilTheFrameCompletes) {
    const Bytes f = Frame(Packet(9));
    feed(1, Concat({Bytes{0xFF, 0x01, 0x02}, Bytes(f.begin(), f.begin() + 4)}));
    EXPECT_TRUE(rec.packets.empty());
    // The 3 noise bytes plus the 4 frame bytes give 7.
    EXPECT_EQ(link.channel(1).receiveFill, 7u);  // noise and the partial frame are kept
    feed(1, Bytes(f.begin() + 4, f.end()));
    ASSERT_EQ(rec.packets.size(), 1u);
    EXPECT_EQ(rec.packets[0], Packet(9));
    EXPECT_EQ(link.channel(1).receiveFill, 5u);  // the trailer waits as noise
}

TEST_F(ReceivePath, ShortPacketsAreReportedAsBadFrames) {
    // A 5-byte packet is refused, while the default 12-byte packets decode with kStatusOk in the
    // delimiter test.
    feed(0, Frame(Packet(1, 5)));
    ASSERT_EQ(rec.statuses.size(), 1u);
    EXPECT_EQ(rec.statuses[0], kStatusBadFrame);
}

TEST_F(ReceivePath, RoutesToIdentifyUntilConnected) {
    feed(3, Frame(Packet(1)));
    // connected starts at 0, so the first frame goes to onIdentifyFrame; once it is set, frames go
    // to onReplyFrame.
    link.channel(3).connected = 1;
    feed(3, Frame(Packet(2)));
    ASSERT_EQ(rec.identifyRoute.size(), 2u);
    EXPECT_TRUE(rec.identifyRoute[0]);
    EXPECT_FALSE(rec.identifyRoute[1]);
}

TEST_F(ReceivePath, EveryChunkRearmsTheTimeout) {
    link.channel(4).timeoutCounter = 3;
    // Even a lone noise byte resets the counter from 3 to kReceiveTimeoutTicks.
    feed(4, Bytes{0xFF});
    EXPECT_EQ(link.channel(4).timeoutCounter, kReceiveTimeoutTicks);
}

TEST_F(ReceivePath, StreamWithoutDelimitersIsDiscardedAndTheNextFrameStillArrives) {
    // This is more than three buffers of 0x55 with no delimiter. The fill must stay bounded, the
    // overflow must show in discardedBytes, and a later frame must still arrive whole.
    const Bytes noise(3 * kReceiveBufferSize + 17, 0x55);
    feed(0, noise);
    EXPECT_LE(link.channel(0).receiveFill, kReceiveBufferSize);
    EXPECT_GT(link.channel(0).discardedBytes, 0u);
    feed(0, Frame(Packet(3)));
    ASSERT_EQ(rec.packets.size(), 1u);
    EXPECT_EQ(rec.packets[0], Packet(3));
}

TEST_F(ReceivePath, UnclosedFrameOverflowResynchronisesOnTheNextDelimiter) {
    // A frame that never closes fills the buffer; its remainder up to the next
    // delimiter is dropped and the frame after it is taken whole.
    Bytes open = {0xC0};
    open.insert(open.end(), kReceiveBufferSize + 100, 0x42);
    feed(0, open);
    // The rest of the unclosed frame and its closing 0xC0 are dropped here, and Packet(5)'s frame
    // is read from its own opening delimiter.
    feed(0, Bytes{0x42, 0x42, 0xC0});
    feed(0, Frame(Packet(5)));
    ASSERT_EQ(rec.packets.size(), 1u);
    EXPECT_EQ(rec.packets[0], Packet(5));
}

TEST_F(ReceivePath, FrameLongerThanTheFrameBufferIsDroppedNotCopied) {
    Bytes big = {0xC0};
    // There are kFrameBufferSize + 10 bytes between delimiters, so this frame exceeds the frame
    // buffer and is never routed.
    big.insert(big.end(), kFrameBufferSize + 10, 0x33);
    big.push_back(0xC0);
    feed(0, big);
    EXPECT_TRUE(rec.packets.empty());
    feed(0, Frame(Packet(6)));
    ASSERT_EQ(rec.packets.size(), 1u);
    EXPECT_EQ(rec.packets[0], Packet(6));
}

TEST_F(ReceivePath, WorstCaseEscapedDataReplyFitsTheBuffers) {
    // A 4170-byte reply whose bytes all need escaping encodes to 8347 bytes.
    Bytes p(4170, 0xC0);
    feed(0, Frame(p));
    ASSERT_EQ(rec.packets.size(), 1u);
    EXPECT_EQ(rec.packets[0], p);
}

TEST_F(ReceivePath, DuringAHandlerItsChannelWaitsAndTheOthersGoOn) {
    // A modal question inside the first frame's handler lets more data in.
    const Bytes second = Frame(Packet(2));
    const Bytes third = Frame(Packet(3));
    bool once = false;
    // once stops the handlers of the nested frames from feeding again.
    rec.onFrame = [&](int) {
        if (once) return;
        once = true;
        link.OnChannelData(0, second.data(), second.size());
        EXPECT_EQ(rec.packets.size(), 1u);  // the same channel waits
        link.OnChannelData(5, third.data(), third.size());
        EXPECT_EQ(rec.packets.size(), 2u);  // another channel goes on
    };
    // The expected order is 1, 3, 2. Channel 5's frame is routed inside the first handler, and
    // channel 0's second frame is routed only after that handler returns.
    feed(0, Frame(Packet(1)));
    ASSERT_EQ(rec.packets.size(), 3u);
    EXPECT_EQ(rec.packets[1], Packet(3));
    EXPECT_EQ(rec.channels[1], 5);
    EXPECT_EQ(rec.packets[2], Packet(2));
    EXPECT_EQ(rec.channels[2], 0);
}

}  // namespace
}  // namespace velcor
