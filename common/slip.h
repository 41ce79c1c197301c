// SLIP escaping shared by the programmer host and the firmware-upgrade tool.
//
// Wire frame: 0xC0, escaped bytes, 0xC0, then a trailer of 0xFF bytes
// (five from the host, four from the upgrade tool). A data byte 0xC0 travels
// as 0xDB 0xDC, 0xDB as 0xDB 0xDD; no other byte is escaped.
#pragma once
#include <cstddef>
#include <cstdint>

namespace velcor::slip {

inline constexpr std::uint8_t kEnd = 0xC0;
inline constexpr std::uint8_t kEsc = 0xDB;
inline constexpr std::uint8_t kEscEnd = 0xDC;
inline constexpr std::uint8_t kEscEsc = 0xDD;
inline constexpr std::uint8_t kTrailer = 0xFF;

// Worst-case encoded size of `count` bytes with a trailer of `trailer` bytes.
constexpr std::size_t MaxEncodedSize(std::size_t count, std::size_t trailer) {
    return 2 * count + 2 + trailer;
}

// Writes 0xC0, the escaped source, 0xC0 and `trailer` bytes 0xFF into dest
// (which must hold MaxEncodedSize(count, trailer) bytes). Returns the length written.
std::size_t Encode(const std::uint8_t* src, std::size_t count, std::uint8_t* dest, std::size_t trailer);

}  // namespace velcor::slip
