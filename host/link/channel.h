// The channel link record: one per channel C1..C10, fixed for the whole run.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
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

inline constexpr std::uint8_t kOpIdle = 0xF0;

struct ChannelLink {
    std::string portName;
    SerialPort* port = nullptr;
    std::uint8_t connected = 0;

    std::array<std::uint8_t, kReceiveBufferSize> receive{};
    std::size_t receiveFill = 0;
    std::array<std::uint8_t, kFrameBufferSize> frame{};
    std::size_t frameLength = 0;
    std::array<std::uint8_t, kPacketAreaSize> packet{};
    std::array<std::uint8_t, kTransmitAreaSize> transmit{};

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

    // Receive-path bookkeeping of this implementation.
    std::array<std::uint8_t, kDeferredSize> deferred{};
    std::size_t deferredFill = 0;
    std::uint32_t discardedBytes = 0;  // bytes dropped by overflow resynchronisation
};

}  // namespace velcor
