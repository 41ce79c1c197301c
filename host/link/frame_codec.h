// Framing between the host and its units: check value, SLIP encoding, the
// receive assembly that cuts frames out of arriving chunks, the decoder and
// the reply check.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "link/channel.h"

namespace velcor {

// Codec status values (they share the code space of the unit status table).
inline constexpr std::uint8_t kStatusOk = 0x00;
inline constexpr std::uint8_t kStatusIncomplete = 0x20;
inline constexpr std::uint8_t kStatusCheckMismatch = 0x23;
inline constexpr std::uint8_t kStatusBadFrame = 0x2A;

// Ticks of the 10 ms channel timer a received chunk re-arms the time-out with.
inline constexpr std::uint16_t kReceiveTimeoutTicks = 1000;

// Where cut frames go: to the identify handler while the channel is not
// connected, to the reply dispatcher once it is.
class FrameRouter {
public:
    virtual ~FrameRouter() = default;
    virtual void onIdentifyFrame(int channel) = 0;
    virtual void onReplyFrame(int channel) = 0;
};

enum class CutResult { Incomplete, Complete, Oversized };

class Link {
public:
    Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    ChannelLink& channel(int ch) { return channels_[static_cast<std::size_t>(ch)]; }
    const ChannelLink& channel(int ch) const { return channels_[static_cast<std::size_t>(ch)]; }
    void setRouter(FrameRouter* router) { router_ = router; }

    // Appends the check value to the n bytes in the channel's packet area,
    // encodes the frame into the transmit area and writes it to the port.
    long SendPacket(int ch, std::size_t n);
    // Writes the fixed identify request C0 A3 A5 35 C0 FF FF FF FF FF.
    long SendIdentifyRequest(int ch);

    // Every chunk a port delivers. Frames are routed one by one, in arrival
    // order, before this returns. A chunk that arrives while the same
    // channel's frame handler is still running (a modal question inside it)
    // waits and is handled after that handler returns; the other channels'
    // chunks are handled as they come.
    void OnChannelData(int ch, const std::uint8_t* bytes, std::size_t length);

    // Cuts the next frame at or after `position` into the channel's frame
    // buffer. On Complete/Oversized `position` is just past the closing
    // delimiter; on Incomplete it is unspecified (the caller restores it).
    CutResult CutFrame(int ch, std::size_t& position);

    static std::size_t SlipEncode(const std::uint8_t* source, std::size_t count, std::uint8_t* destination);
    // Decodes one raw frame into `packet` (capacity `packetCapacity`).
    static std::uint8_t SlipDecode(const std::uint8_t* frame, std::size_t frameLength, std::uint8_t* packet,
                                   std::size_t packetCapacity, std::size_t& decodedLength);
    // Decodes the channel's frame buffer into its packet area.
    std::uint8_t SlipDecodeChannel(int ch, std::size_t& decodedLength);
    static std::uint8_t CheckReply(const std::uint8_t* packet, std::size_t n);

    // True while a frame handler runs (that channel's chunks are deferred
    // meanwhile); the first form asks about any channel.
    bool inHandler() const;
    bool inHandler(int ch) const { return depth_[static_cast<std::size_t>(ch)] > 0; }
    // Resets the channel's receive state (search, disconnect, operation start).
    void resetReceive(int ch);

private:
    void process(int ch, const std::uint8_t* bytes, std::size_t length);
    void cutAndRoute(int ch);
    void drainDeferred();

    std::array<ChannelLink, kChannelCount> channels_;
    FrameRouter* router_ = nullptr;
    std::array<int, kChannelCount> depth_{};
    std::array<bool, kChannelCount> draining_{};
    // The channels' buffers and their scratch areas for deferred chunks, in
    // one zeroed block: taken from calloc at the size where it maps fresh
    // zero pages, so that only a channel in use ever touches its buffers (a
    // command that opens no port writes none of its megabyte and a half).
    struct FreeBlock {
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t, FreeBlock> block_;
    std::array<ChannelBytes<kDeferredSize>, kChannelCount> scratch_;
    bool resync_[kChannelCount] = {};
};

}  // namespace velcor
