// Status codes: what a unit, the frame codec or the verify comparison
// reports about an operation, and the texts the log shows for them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace velcor {

inline constexpr std::uint8_t kStatusSuccess = 0x00;    // data reply, or reply check passed
inline constexpr std::uint8_t kStatusUnitOk = 0x06;     // the unit's own "done"
inline constexpr std::uint8_t kStatusNotBlank = 0x15;   // blank check: the chip holds data
inline constexpr std::uint8_t kStatusWriteProtected = 0x10;
inline constexpr std::uint8_t kStatusReadProtected = 0x13;
inline constexpr std::uint8_t kStatusVerifyError = 0x31;
inline constexpr std::uint8_t kStatusOutOfRange = 0x55;

struct StatusEntry {
    std::uint8_t code;
    const char* text;
};

// Every code with a text of its own, in code order.
extern const StatusEntry kStatusTable[];
extern const std::size_t kStatusTableSize;

// The text of a code: the table's, or "操作失败！错误代码: %d/0x%0.2x".
std::string StatusText(std::uint8_t code);
// True when the table has a text for the code.
bool HasStatusText(std::uint8_t code);


}  // namespace velcor
