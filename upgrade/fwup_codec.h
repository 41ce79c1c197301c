// Framing of the upgrade link.
//
// A packet travels as 0xC0, the packet with 0xC0 sent as 0xDB 0xDC and 0xDB
// as 0xDB 0xDD, 0xC0, and four 0xFF bytes. The decoder is lenient: it takes
// the bytes after the first 0xC0 up to the next 0xC0 or the end of what was
// read, and reports a stray escape instead of giving up.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/slip.h"

namespace velcor::fwup {

inline constexpr std::size_t kFrameTrailer = 4;
// Longest packet the tool frames (a program block is 2058 bytes).
inline constexpr std::size_t kMaxFramedPacket = 4000;
inline constexpr std::size_t kMaxFrameBytes = slip::MaxEncodedSize(kMaxFramedPacket, kFrameTrailer);

// Frames `count` packet bytes into dest (capacity bytes). Returns the frame
// length, or 0 when the packet is longer than kMaxFramedPacket or the frame
// would not fit into dest.
std::size_t EncodeFrame(const std::uint8_t* packet, std::size_t count, std::uint8_t* dest, std::size_t capacity);

struct DecodeResult {
    std::uint8_t status = 0;  // 0, 0x25 (no frame start) or 0x27 (bad escape)
    std::size_t length = 0;   // decoded bytes written to the packet
};

// Decodes the first frame found in bytes[0..count) into packet (capacity
// bytes):
//  - no 0xC0, or 0xC0 only as the last byte: status 0x25, length 0;
//  - 0xDB 0xDC gives 0xC0, 0xDB 0xDD gives 0xDB, 0xDB with any other byte
//    gives that byte and status 0x27 (decoding goes on); 0xDB as the last
//    byte read sets 0x27 and ends the packet;
//  - the packet ends at the next 0xC0 or where the bytes end;
//  - a packet longer than capacity stops at capacity with status 0x25.
DecodeResult DecodeFrame(const std::uint8_t* bytes, std::size_t count, std::uint8_t* packet, std::size_t capacity);

// True when bytes[0..count) hold a 0xC0 with a later 0xC0 (a whole frame).
bool HasCompleteFrame(const std::uint8_t* bytes, std::size_t count);

}  // namespace velcor::fwup
