#include "crc_sum16.h"

namespace velcor {

std::uint16_t CrcSum16(const std::uint8_t* bytes, std::uint32_t first, std::uint32_t last) {
    if (first > 0xFFFFFFu || last > 0xFFFFFFu || last < first) return 0;
    std::uint32_t crc = 0;
    for (std::uint32_t i = first; i <= last; ++i) {
        const std::uint32_t t = (crc & 1u) ? 0x4A12u : 0u;
        crc = ((crc >> 1) ^ bytes[i] ^ t) & 0xFFFFu;
    }
    return static_cast<std::uint16_t>(crc);
}

}  // namespace velcor
