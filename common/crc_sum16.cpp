#include "crc_sum16.h"

#include <array>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define VELCOR_CRC_SSE2 1
#else
#define VELCOR_CRC_SSE2 0
#endif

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


// Sixteen bytes a step. kWithSum also adds the bytes up on the way (with
// SSE2 one instruction for sixteen bytes, beside the lookups), so that both
// figures of a range cost one pass over it.
template <bool kWithSum>
std::uint16_t CrcRun(const std::uint8_t* p, std::size_t n, std::uint32_t* sum) {
    std::uint16_t crc = 0;
    std::size_t i = 0;
    const auto& d = kTables.data;
#if VELCOR_CRC_SSE2
    __m128i acc = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
#endif
    for (; n - i >= kWide; i += kWide) {
        const std::uint8_t* b = p + i;
        // The data half first: it does not wait for the running value.
        const unsigned x = (d[0][b[0]] ^ d[1][b[1]] ^ d[2][b[2]] ^ d[3][b[3]]) ^
                           (d[4][b[4]] ^ d[5][b[5]] ^ d[6][b[6]] ^ d[7][b[7]]) ^
                           (d[8][b[8]] ^ d[9][b[9]] ^ d[10][b[10]] ^ d[11][b[11]]) ^
                           (d[12][b[12]] ^ d[13][b[13]] ^ d[14][b[14]] ^ b[15]);
        crc = static_cast<std::uint16_t>(kTables.runLo[crc & 0xFFu] ^ kTables.runHi[crc >> 8] ^ x);
#if VELCOR_CRC_SSE2
        if constexpr (kWithSum)
            acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), zero));
#endif
    }
    const std::size_t wide = i;
    for (; i < n; ++i) crc = static_cast<std::uint16_t>(Step(crc) ^ p[i]);
    if constexpr (kWithSum) {
        std::uint64_t total = 0;
        std::size_t from = 0;
#if VELCOR_CRC_SSE2
        total = static_cast<std::uint64_t>(_mm_cvtsi128_si64(acc)) +
                static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
        from = wide;
#else
        (void)wide;
#endif
        for (std::size_t k = from; k < n; ++k) total += p[k];
        *sum = static_cast<std::uint32_t>(total);
    }
    return crc;
}

}  // namespace

std::uint16_t CrcSum16(const std::uint8_t* bytes, std::uint32_t first, std::uint32_t last) {
    if (first > 0xFFFFFFu || last > 0xFFFFFFu || last < first) return 0;
    return CrcRun<false>(bytes + first, std::size_t{last} - first + 1, nullptr);
}

CrcAndByteSum CrcSum16WithByteSum(const std::uint8_t* bytes, std::uint32_t first, std::uint32_t last) {
    if (first > 0xFFFFFFu || last > 0xFFFFFFu || last < first) return {};
    CrcAndByteSum r;
    r.crc = CrcRun<true>(bytes + first, std::size_t{last} - first + 1, &r.sum);
    return r;
}

}  // namespace velcor
