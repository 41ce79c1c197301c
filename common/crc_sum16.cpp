#include "crc_sum16.h"

#include <array>

namespace velcor {

namespace {

// One step of the checksum without the data byte: shift right by one and fold
// in 0x4A12 when the bit shifted out was 1. The step is linear over GF(2), so
// four bytes can be taken at once:
//   crc4 = M^4 crc ^ M^3 b0 ^ M^2 b1 ^ M b2 ^ b3,
// with M^k applied through tables of 256 entries.
constexpr std::uint16_t Step(std::uint16_t c) {
    return static_cast<std::uint16_t>((c >> 1) ^ ((c & 1u) ? 0x4A12u : 0u));
}

constexpr std::uint16_t StepN(std::uint16_t c, int n) {
    for (int i = 0; i < n; ++i) c = Step(c);
    return c;
}

struct Tables {
    std::array<std::uint16_t, 256> m4lo{}, m4hi{}, m3{}, m2{}, m1{};
};

constexpr Tables MakeTables() {
    Tables t;
    for (unsigned v = 0; v < 256; ++v) {
        const auto b = static_cast<std::uint16_t>(v);
        t.m4lo[v] = StepN(b, 4);
        t.m4hi[v] = StepN(static_cast<std::uint16_t>(b << 8), 4);
        t.m3[v] = StepN(b, 3);
        t.m2[v] = StepN(b, 2);
        t.m1[v] = StepN(b, 1);
    }
    return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

std::uint16_t CrcSum16(const std::uint8_t* bytes, std::uint32_t first, std::uint32_t last) {
    if (first > 0xFFFFFFu || last > 0xFFFFFFu || last < first) return 0;
    std::uint16_t crc = 0;
    std::uint32_t i = first;
    const std::uint32_t end = last + 1;
    for (; end - i >= 4; i += 4) {
        crc = static_cast<std::uint16_t>(kTables.m4lo[crc & 0xFFu] ^ kTables.m4hi[crc >> 8] ^
                                         kTables.m3[bytes[i]] ^ kTables.m2[bytes[i + 1]] ^
                                         kTables.m1[bytes[i + 2]] ^ bytes[i + 3]);
    }
    for (; i < end; ++i) crc = static_cast<std::uint16_t>(Step(crc) ^ bytes[i]);
    return crc;
}

}  // namespace velcor
