// The channel link record: one per channel C1..C10, fixed for the whole run.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/slip.h"

namespace velcor {

class SerialPort;

inline constexpr std::size_t kPacketAreaSize = 10240;
// A 4170-byte data reply can encode to 8347 bytes, so the receive buffer holds
// the worst-case frame plus room for the next chunk.
inline constexpr std::size_t kReceiveBufferSize = 16384;
inline constexpr std::size_t kFrameBufferSize = 10240;
// The largest packet is the 5160-byte download set-up packet; its worst-case
// encoding (every byte escaped, check value, delimiters, trailer) must fit.
inline constexpr std::size_t kLargestPacket = 5160;
inline constexpr std::size_t kHostTrailer = 5;
inline constexpr std::size_t kTransmitAreaSize =
    slip::MaxEncodedSize(kLargestPacket + 2, kHostTrailer) > 10240 ? slip::MaxEncodedSize(kLargestPacket + 2, kHostTrailer)
                                                                      : 10240;
// Chunks that arrive while a modal question is open inside a handler wait here.
inline constexpr std::size_t kDeferredSize = 65536;

inline constexpr int kChannelCount = 10;

// Pending operation codes (one byte per channel). kOpIdle (0xF0) is set by
// the operation end; a reply while idle, or for a code not listed, is dropped.
// The read-only reports' codes (0x15 lock bits, 0x16 chip information, 0x1A
// checksums, 0x29 keys, 0x2F address data) sit with those reports
// (engine/chip_reports.h).
inline constexpr std::uint8_t kOpIdle = 0xF0;
inline constexpr std::uint8_t kOpDownload = 0x00;
inline constexpr std::uint8_t kOpErase = 0x03;
inline constexpr std::uint8_t kOpBlankCheck = 0x05;
inline constexpr std::uint8_t kOpProgram = 0x07;
inline constexpr std::uint8_t kOpVerify = 0x09;
inline constexpr std::uint8_t kOpReadFlash = 0x0D;
inline constexpr std::uint8_t kOpReadUserData = 0x0E;
inline constexpr std::uint8_t kOpWriteLock = 0x13;
inline constexpr std::uint8_t kOpDataFlash = 0x17;
inline constexpr std::uint8_t kOpWriteUserData = 0x1E;
inline constexpr std::uint8_t kOpBslDownload = 0x20;
inline constexpr std::uint8_t kOpProgramBsl = 0x23;
inline constexpr std::uint8_t kOpReadBsl = 0x25;
inline constexpr std::uint8_t kOpSeDownload = 0x30;
inline constexpr std::uint8_t kOpSeAppDownload = 0x33;
inline constexpr std::uint8_t kOpSeUpgrade = 0x35;
inline constexpr std::uint8_t kOpProgramSe = 0x39;
inline constexpr std::uint8_t kOpDynamicCode = 0x55;

// A channel's fixed buffer of N bytes: a view into the block its Link
// allocates for all channels at once (Link::Link), zeroed from the start.
template <std::size_t N>
class ChannelBytes {
public:
    void bind(std::uint8_t* bytes) { p_ = bytes; }

    std::uint8_t* data() { return p_; }
    const std::uint8_t* data() const { return p_; }
    static constexpr std::size_t size() { return N; }
    std::uint8_t& operator[](std::size_t i) { return p_[i]; }
    const std::uint8_t& operator[](std::size_t i) const { return p_[i]; }
    std::uint8_t* begin() { return p_; }
    std::uint8_t* end() { return p_ + N; }
    const std::uint8_t* begin() const { return p_; }
    const std::uint8_t* end() const { return p_ + N; }
    void fill(std::uint8_t value) { std::memset(p_, value, N); }

private:
    std::uint8_t* p_ = nullptr;
};

struct ChannelLink {
    std::string portName;
    SerialPort* port = nullptr;
    std::uint8_t connected = 0;

    ChannelBytes<kReceiveBufferSize> receive;
    std::size_t receiveFill = 0;
    ChannelBytes<kFrameBufferSize> frame;
    std::size_t frameLength = 0;
    ChannelBytes<kPacketAreaSize> packet;
    ChannelBytes<kTransmitAreaSize> transmit;

    std::uint8_t pendingOp = kOpIdle;
    std::uint16_t timeoutCounter = 0;
    std::uint8_t busy = 0;
    std::uint8_t timedProgress = 0;
    std::uint8_t autoSequence = 0;
    std::uint16_t blockIndex = 0;
    std::uint16_t blockTotal = 0;
    std::uint8_t downloadStarted = 0;
    std::uint32_t okCount = 0;
    std::uint32_t ngCount = 0;
    std::uint8_t chipEventState = 0;
    std::uint8_t barcodeState = 0;
    // The port reported a hangup while an operation ran: its time-out is a
    // lost link, not a silent unit.
    std::uint8_t linkLost = 0;

    // Receive-path bookkeeping of this implementation.
    ChannelBytes<kDeferredSize> deferred;
    std::size_t deferredFill = 0;
    std::uint32_t discardedBytes = 0;  // bytes dropped by overflow resynchronisation
};

}  // namespace velcor
