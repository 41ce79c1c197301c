// Status codes of the firmware-upgrade tool and their texts.
//
// Every step of the upgrade link reports one status byte; 0 is success.
// The wizard shows the text of a code in a message box and in its
// information memo.
#pragma once
#include <cstdint>

namespace velcor::fwup {

inline constexpr std::uint8_t kStatusOk = 0x00;
inline constexpr std::uint8_t kStatusLinkError = 0x03;
inline constexpr std::uint8_t kStatusCannotOpen = 0x05;
inline constexpr std::uint8_t kStatusInitFailed = 0x07;
inline constexpr std::uint8_t kStatusPurgeFailed = 0x09;
inline constexpr std::uint8_t kStatusStateFailed = 0x0B;
inline constexpr std::uint8_t kStatusReceiveError = 0x0D;
inline constexpr std::uint8_t kStatusReceiveTimeout = 0x0F;
inline constexpr std::uint8_t kStatusBadCheck = 0x23;
inline constexpr std::uint8_t kStatusBadLength = 0x25;
inline constexpr std::uint8_t kStatusBadFormat = 0x27;
inline constexpr std::uint8_t kStatusBadCommand = 0x29;
inline constexpr std::uint8_t kStatusBadDataLength = 0x2B;
inline constexpr std::uint8_t kStatusEraseFailed = 0x40;
inline constexpr std::uint8_t kStatusNotBlank = 0x43;
inline constexpr std::uint8_t kStatusCommandTimeout = 0x45;
inline constexpr std::uint8_t kStatusUnknownCommand = 0x47;
inline constexpr std::uint8_t kStatusWriteFailed = 0x49;
inline constexpr std::uint8_t kStatusInternalCheck = 0x4B;
inline constexpr std::uint8_t kStatusSumMismatch = 0x4D;
inline constexpr std::uint8_t kStatusSecurityByte = 0x4F;
inline constexpr std::uint8_t kStatusFlashDamaged = 0x60;
// The unit answered identify but is not a programmer unit in upgrade mode.
inline constexpr std::uint8_t kStatusWrongIdentity = 0x5F;

// Text shown for a status code ("操作失败！" for codes without a text of their own).
const char* StatusText(std::uint8_t code);

}  // namespace velcor::fwup
