#include "crc_sum16.h"

#include <array>

namespace velcor {

namespace {

// One step of the checksum without the data byte: shift right by one and fold
// in 0x4A12 when the bit shifted out was 1. The step is linear over GF(2), so
// sixteen bytes can be taken at once:
//   crc16 = M^16 crc ^ M^15 b0 ^ M^14 b1 ^ ... ^ M b14 ^ b15,
// with M^k applied through tables of 256 entries (17 tables, 8.5 KiB: they
// stay in the first-level cache). Only the two lookups of the running value
// depend on the step before, so the sixteen data lookups overlap.
constexpr std::uint16_t Step(std::uint16_t c) {
    return static_cast<std::uint16_t>((c >> 1) ^ ((c & 1u) ? 0x4A12u : 0u));
}

constexpr std::uint16_t StepN(std::uint16_t c, int n) {
    for (int i = 0; i < n; ++i) c = Step(c);
    return c;
}

constexpr int kWide = 16;

struct Tables {
    std::array<std::uint16_t, 256> runLo{}, runHi{};             // M^16 of the running value's bytes
    std::array<std::array<std::uint16_t, 256>, kWide - 1> data{};  // data[k]: M^(15-k) of byte k
};

constexpr Tables MakeTables() {
    Tables t;
    for (unsigned v = 0; v < 256; ++v) {
        const auto b = static_cast<std::uint16_t>(v);
        t.runLo[v] = StepN(b, kWide);
        t.runHi[v] = StepN(static_cast<std::uint16_t>(b << 8), kWide);
        for (int k = 0; k < kWide - 1; ++k) t.data[k][v] = StepN(b, kWide - 1 - k);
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
    const auto& d = kTables.data;
    for (; end - i >= kWide; i += kWide) {
        const std::uint8_t* b = bytes + i;
        // The data half first: it does not wait for the running value.
        const unsigned x = (d[0][b[0]] ^ d[1][b[1]] ^ d[2][b[2]] ^ d[3][b[3]]) ^
                           (d[4][b[4]] ^ d[5][b[5]] ^ d[6][b[6]] ^ d[7][b[7]]) ^
                           (d[8][b[8]] ^ d[9][b[9]] ^ d[10][b[10]] ^ d[11][b[11]]) ^
                           (d[12][b[12]] ^ d[13][b[13]] ^ d[14][b[14]] ^ b[15]);
        crc = static_cast<std::uint16_t>(kTables.runLo[crc & 0xFFu] ^ kTables.runHi[crc >> 8] ^ x);
    }
    for (; i < end; ++i) crc = static_cast<std::uint16_t>(Step(crc) ^ bytes[i]);
    return crc;
}

}  // namespace velcor
