/*
 * Turns a channel's raw serial bytes into frames and frames into packets, and sends packets out.
 * OnChannelData feeds process, which buffers bytes in the receive area and, on each new delimiter,
 * lets cutAndRoute copy complete frames into the frame buffer and pass them to the router. Each
 * frame goes to the identify route or the reply route, depending on whether the channel is
 * connected. Data that arrives while that channel's handler is running is parked in the deferred
 * area and replayed by drainDeferred. Handlers then call SlipDecodeChannel and CheckReply on the
 * frame, and SendPacket appends the check value and encodes outgoing packets.
 */
#include "link/frame_codec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/crc_sum16.h"
#include "link/port.h"

namespace velcor {

namespace {
// SendIdentifyRequest writes these bytes to the port exactly as they stand, with no check value
// appended and no SLIP encoding.
constexpr std::uint8_t kIdentifyRequest[] = {0xC0, 0xA3, 0xA5, 0x35, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
}

void Link::FreeBlock::operator()(std::uint8_t* p) const { std::free(p); }

Link::Link() {
    // One zeroed allocation serves every channel. The bind order below must follow the same sum,
    // with the last kDeferredSize going to the channel's scratch copy.
    constexpr std::size_t kPerChannel =
        kReceiveBufferSize + kFrameBufferSize + kPacketAreaSize + kTransmitAreaSize + 2 * kDeferredSize;
    block_.reset(static_cast<std::uint8_t*>(std::calloc(kChannelCount, kPerChannel)));
    if (!block_) throw std::bad_alloc();
    std::uint8_t* p = block_.get();
    for (std::size_t ch = 0; ch < kChannelCount; ++ch) {
        ChannelLink& c = channels_[ch];
        c.receive.bind(p);
        p += kReceiveBufferSize;
        c.frame.bind(p);
        p += kFrameBufferSize;
        c.packet.bind(p);
        p += kPacketAreaSize;
        c.transmit.bind(p);
        p += kTransmitAreaSize;
        c.deferred.bind(p);
        p += kDeferredSize;
        scratch_[ch].bind(p);
        p += kDeferredSize;
    }
}

std::size_t Link::SlipEncode(const std::uint8_t* source, std::size_t count, std::uint8_t* destination) {
    return slip::Encode(source, count, destination, kHostTrailer);
}

// The caller fills offsets 0..n-1 of the packet area. The 16-bit check value is stored low byte
// first at n and n+1, so the area needs n+2 bytes. The return is -1 on size overflow or a closed
// port; otherwise it is the port's write result.
long Link::SendPacket(int ch, std::size_t n) {
    ChannelLink& c = channel(ch);
    if (n + 2 > c.packet.size() || slip::MaxEncodedSize(n + 2, kHostTrailer) > c.transmit.size()) return -1;
    // An empty packet gets check value 0, which also avoids n-1 wrapping round.
    const std::uint16_t crc = n == 0 ? 0 : CrcSum16(c.packet.data(), 0, static_cast<std::uint32_t>(n - 1));
    c.packet[n] = static_cast<std::uint8_t>(crc & 0xFF);
    c.packet[n + 1] = static_cast<std::uint8_t>(crc >> 8);
    const std::size_t l = SlipEncode(c.packet.data(), n + 2, c.transmit.data());
    if (c.port == nullptr || !c.port->isOpen()) return -1;
    return c.port->write(c.transmit.data(), l);
}

long Link::SendIdentifyRequest(int ch) {
    ChannelLink& c = channel(ch);
    if (c.port == nullptr || !c.port->isOpen()) return -1;
    return c.port->write(kIdentifyRequest, sizeof kIdentifyRequest);
}

void Link::resetReceive(int ch) {
    ChannelLink& c = channel(ch);
    c.receiveFill = 0;
    c.deferredFill = 0;
    resync_[ch] = false;
}

void Link::OnChannelData(int ch, const std::uint8_t* bytes, std::size_t length) {
    if (ch < 0 || ch >= kChannelCount) return;
    ChannelLink& c = channel(ch);
    // Every chunk, even noise, re-arms the channel's time-out.
    c.timeoutCounter = kReceiveTimeoutTicks;
    // Only the channel whose handler is running (a modal question open inside
    // it) waits; the other channels go on.
    if (depth_[static_cast<std::size_t>(ch)] > 0 || draining_[static_cast<std::size_t>(ch)]) {
        const std::size_t room = c.deferred.size() - c.deferredFill;
        // Whatever does not fit is lost but counted: with 10 bytes of room and a 25-byte chunk, 10
        // are kept and 15 are added to discardedBytes.
        const std::size_t take = std::min(room, length);
        std::memcpy(c.deferred.data() + c.deferredFill, bytes, take);
        c.deferredFill += take;
        c.discardedBytes += static_cast<std::uint32_t>(length - take);
        return;
    }
    process(ch, bytes, length);
    drainDeferred();
}

void Link::drainDeferred() {
    // Repeats until a full pass finds nothing, because a handler run while one channel drains can
    // leave deferred data on another.
    bool any = true;
    while (any) {
        any = false;
        for (int ch = 0; ch < kChannelCount; ++ch) {
            const auto i = static_cast<std::size_t>(ch);
            ChannelLink& c = channel(ch);
            if (c.deferredFill == 0 || depth_[i] > 0 || draining_[i]) continue;
            any = true;
            draining_[i] = true;
            const std::size_t n = c.deferredFill;
            // The bytes are moved to scratch and the fill is cleared before processing. Data
            // arriving during the handler then has the whole deferred area, because draining_
            // makes OnChannelData defer it.
            std::memcpy(scratch_[i].data(), c.deferred.data(), n);
            c.deferredFill = 0;
            process(ch, scratch_[i].data(), n);
            draining_[i] = false;
        }
    }
}

bool Link::inHandler() const {
    for (const int d : depth_)
        if (d > 0) return true;
    return false;
}

void Link::process(int ch, const std::uint8_t* bytes, std::size_t length) {
    ChannelLink& c = channel(ch);
    while (length > 0) {
        if (c.receiveFill == c.receive.size()) {
            // Full and still no complete frame: a unit streaming without
            // delimiters, or a frame that never closed. Drop what is buffered;
            // if a frame had started, its remainder runs up to the next
            // delimiter, which is dropped with it.
            resync_[ch] = std::memchr(c.receive.data(), 0xC0, c.receiveFill) != nullptr;
            c.discardedBytes += static_cast<std::uint32_t>(c.receiveFill);
            c.receiveFill = 0;
        }
        if (resync_[ch]) {
            const void* end = std::memchr(bytes, 0xC0, length);
            const std::size_t skip =
                end == nullptr ? length : static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - bytes) + 1;
            if (end != nullptr) resync_[ch] = false;
            c.discardedBytes += static_cast<std::uint32_t>(skip);
            bytes += skip;
            length -= skip;
            continue;
        }
        const std::size_t take = std::min(c.receive.size() - c.receiveFill, length);
        std::memcpy(c.receive.data() + c.receiveFill, bytes, take);
        c.receiveFill += take;
        // Without a new delimiter no frame can have completed: skip the cut,
        // so a long frame arriving in small chunks is scanned once.
        const bool delimiter = std::memchr(bytes, 0xC0, take) != nullptr;
        bytes += take;
        length -= take;
        if (delimiter) cutAndRoute(ch);
    }
}

void Link::cutAndRoute(int ch) {
    ChannelLink& c = channel(ch);
    std::size_t position = 0;
    for (;;) {
        const std::size_t p0 = position;
        const CutResult r = CutFrame(ch, position);
        if (r == CutResult::Incomplete) {
            // An unfinished frame is rescanned from its start once more bytes arrive, so position
            // goes back to where this cut began.
            position = p0;
            break;
        }
        if (r == CutResult::Oversized) {
            c.discardedBytes += static_cast<std::uint32_t>(position - p0);
            continue;
        }
        // While depth_ is raised, OnChannelData parks this channel's new bytes instead of
        // re-entering process.
        ++depth_[static_cast<std::size_t>(ch)];
        if (router_ != nullptr) {
            // A channel that is not connected yet is still being identified, so its frames take
            // the identify route.
            if (c.connected == 0) router_->onIdentifyFrame(ch);
            else router_->onReplyFrame(ch);
        }
        --depth_[static_cast<std::size_t>(ch)];
        // A handler that reset the channel's receive state drops the rest.
        if (c.receiveFill < position) {
            position = c.receiveFill;
            break;
        }
    }
    const std::size_t rest = c.receiveFill - position;
    // Unconsumed bytes, which are the start of a frame still arriving, move to the front of the
    // receive buffer.
    if (rest > 0 && position > 0) std::memmove(c.receive.data(), c.receive.data() + position, rest);
    c.receiveFill = rest;
}

CutResult Link::CutFrame(int ch, std::size_t& position) {
    ChannelLink& c = channel(ch);
    const std::uint8_t* in = c.receive.data();
    const std::size_t fill = c.receiveFill;
    std::uint8_t* out = c.frame.data();
    const std::size_t cap = c.frame.size();
    c.frameLength = 0;
    // Search for the opening delimiter; of two adjacent delimiters the second
    // starts the frame.
    for (;;) {
        while (position < fill && in[position] != 0xC0) ++position;
        if (position >= fill) return CutResult::Incomplete;
        ++position;
        // With C0 C0 01 02 C0 the first delimiter is skipped, the second opens the frame, and the
        // frame buffer gets C0 01 02 C0 with frameLength 4.
        if (position < fill && in[position] == 0xC0) continue;
        break;
    }
    out[0] = 0xC0;
    std::size_t len = 1;
    bool oversized = false;
    while (position < fill) {
        const std::uint8_t b = in[position++];
        // An oversized frame is still read up to its closing delimiter, so it is consumed whole
        // and leaves frameLength 0.
        if (len < cap) out[len++] = b;
        else oversized = true;
        if (b == 0xC0) {
            c.frameLength = oversized ? 0 : len;
            return oversized ? CutResult::Oversized : CutResult::Complete;
        }
    }
    return CutResult::Incomplete;
}

std::uint8_t Link::SlipDecode(const std::uint8_t* frame, std::size_t frameLength, std::uint8_t* packet,
                              std::size_t packetCapacity, std::size_t& decodedLength) {
    decodedLength = 0;
    std::size_t i = 0;
    while (i < frameLength && frame[i] != 0xC0) ++i;
    if (i < frameLength) ++i;
    // Skips the opening delimiter, and a second one if two stand together, just as CutFrame does.
    if (i < frameLength && frame[i] == 0xC0) ++i;
    std::size_t o = 0;
    while (i < frameLength) {
        std::uint8_t b = frame[i++];
        if (b == 0xC0) {
            decodedLength = o;
            // A closed frame shorter than 8 decoded bytes is rejected even when every escape was
            // valid.
            return o < 8 ? kStatusBadFrame : kStatusOk;
        }
        if (b == 0xDB) {
            // An escape byte with nothing after it leaves the frame unfinished, and the loop falls
            // through to kStatusIncomplete.
            if (i >= frameLength) break;
            const std::uint8_t e = frame[i++];
            if (e == 0xDC) b = 0xC0;
            else if (e == 0xDD) b = 0xDB;
            else return kStatusBadFrame;
        }
        if (o >= packetCapacity) return kStatusBadFrame;
        packet[o++] = b;
    }
    return kStatusIncomplete;
}

std::uint8_t Link::SlipDecodeChannel(int ch, std::size_t& decodedLength) {
    ChannelLink& c = channel(ch);
    return SlipDecode(c.frame.data(), c.frameLength, c.packet.data(), c.packet.size(), decodedLength);
}

std::uint8_t Link::CheckReply(const std::uint8_t* packet, std::size_t n) {
    if (n < 8) return kStatusBadFrame;
    // The computed value uses end index n-3, so it covers everything but the trailing two check
    // bytes. SendPacket passes n-1 for n payload bytes in the same way, and the stored value is
    // read low byte first.
    const std::uint16_t crc = CrcSum16(packet, 0, static_cast<std::uint32_t>(n - 3));
    const std::uint16_t stored = static_cast<std::uint16_t>(packet[n - 2] | (packet[n - 1] << 8));
    if (crc != stored) return kStatusCheckMismatch;
    // Offsets 6 and 7 hold a little-endian length; for example 0x02, 0x00 gives 2, which marks a
    // status reply.
    const unsigned len = packet[6] + 256u * packet[7];
    if (len <= 2) {
        // A status reply carries its status at offset 8, before the check value.
        if (n < 11) return kStatusBadFrame;
        return packet[8];
    }
    return kStatusOk;
}

}  // namespace velcor
