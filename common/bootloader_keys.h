// Boot-loader memory layout and block scrambling material.
//
// The firmware-upgrade tool scrambles every program block with these values
// and the programmer unit's boot loader undoes it with the same ones, so both
// sides take them from this one header.
//
// Block k (word address 0x2000 + 1024 * k) is scrambled with two key bytes:
//   key1 = (kBlockKeyTable[k] with bit 0 cleared) XOR kScrambleConstant1
//   key2 = kBlockKeyTable[k + 1] XOR kScrambleConstant1
// a data byte at an even position of the block is XORed with key1 and with
// kScrambleConstant2, a byte at an odd position with key2 and with
// kScrambleConstant1. Block 13 uses entry 14, so the table holds one entry
// more than there are blocks.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace velcor::bootloader {

// Flash region rewritten by the boot loader, in 16-bit word addresses.
inline constexpr std::uint16_t kRegionStart = 0x2000;
inline constexpr std::uint16_t kRegionEnd = 0x57FF;
// One program block covers 1024 words (2048 bytes).
inline constexpr std::uint16_t kBlockWords = 1024;
inline constexpr std::size_t kBlockBytes = 2048;
inline constexpr std::size_t kBlockCount = 14;
inline constexpr std::size_t kImageBytes = kBlockBytes * kBlockCount;  // 28,672

// Command codes of the boot loader.
inline constexpr std::uint8_t kCmdProgramBlock = 0xB7;
inline constexpr std::uint8_t kCmdVerifyRegion = 0xBA;
// Byte 5 of every program block.
inline constexpr std::uint8_t kProgramBlockTag = 0x0F;

inline constexpr std::array<std::uint8_t, 16> kBlockKeyTable = {
    0x3B, 0xD4, 0x71, 0x0E, 0x9A, 0x65, 0xC8, 0x27,
    0xB2, 0x5F, 0xE6, 0x13, 0x8D, 0x40, 0xF9, 0x2C,
};
inline constexpr std::uint8_t kScrambleConstant1 = 0x5A;
inline constexpr std::uint8_t kScrambleConstant2 = 0xC3;

static_assert(kBlockKeyTable.size() >= kBlockCount + 1, "block k needs entries k and k + 1");
static_assert(kImageBytes == 2u * (kRegionEnd + 1u - kRegionStart), "image covers the region");

}  // namespace velcor::bootloader
