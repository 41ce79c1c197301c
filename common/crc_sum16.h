// Check function used by the programmer units and their boot loader.
#pragma once
#include <cstddef>
#include <cstdint>

namespace velcor {

// One-shift-per-byte checksum over bytes[first..last] inclusive (not a table CRC).
// Returns 0 when first or last exceeds 0xFFFFFF or last < first.
// Examples: "abc" -> 0x2543, "123456789" -> 0x1D8F, {0x00} -> 0x0000.
std::uint16_t CrcSum16(const std::uint8_t* bytes, std::uint32_t first, std::uint32_t last);

// CrcSum16 of bytes[first..last] and the sum of the same bytes (modulo
// 2^32), in one pass over them; both 0 by the same range rule.
struct CrcAndByteSum {
    std::uint16_t crc = 0;
    std::uint32_t sum = 0;
};
CrcAndByteSum CrcSum16WithByteSum(const std::uint8_t* bytes, std::uint32_t first, std::uint32_t last);

// Convenience: CrcSum16 over a whole span (0 for an empty one).
inline std::uint16_t CrcSum16Span(const std::uint8_t* bytes, std::size_t count) {
    return count == 0 ? 0 : CrcSum16(bytes, 0, static_cast<std::uint32_t>(count - 1));
}

}  // namespace velcor
