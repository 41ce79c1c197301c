// Values the programmer host and the programmer unit's firmware must share.
#pragma once
#include <cstdint>

namespace velcor {

// The two scramble constants of the download set-up packet (SK1 and SK2).
inline constexpr std::uint8_t kSetupScrambleSk1 = 0x6B;
inline constexpr std::uint8_t kSetupScrambleSk2 = 0x2E;

// Key bytes of the set-up packet for a given packet parameter (header bytes
// 1 and 2): kLo = (parameter low byte XOR SK1) OR 0x80, kHi = (parameter high
// byte XOR SK2) OR 0x80. A scrambled byte at an even packet offset is XORed
// with kLo, one at an odd offset with kHi; scrambling and descrambling are the
// same operation.
struct SetupScrambleKeys {
    std::uint8_t lo;
    std::uint8_t hi;
};

constexpr SetupScrambleKeys SetupKeysFor(std::uint16_t parameter) {
    return SetupScrambleKeys{
        static_cast<std::uint8_t>(((parameter & 0xFFu) ^ kSetupScrambleSk1) | 0x80u),
        static_cast<std::uint8_t>(((parameter >> 8) ^ kSetupScrambleSk2) | 0x80u),
    };
}

// XORs bytes [first, last) of a packet with the key bytes by the parity of
// their packet offset.
inline void ScrambleSetupBytes(std::uint8_t* packet, std::uint32_t first, std::uint32_t last,
                               SetupScrambleKeys keys) {
    for (std::uint32_t i = first; i < last; ++i) packet[i] ^= (i & 1u) ? keys.hi : keys.lo;
}

}  // namespace velcor
