// Reports of operations that only read something from the chip and show it:
// lock bits, the EFM8 security page, chip information, the chip's checksums,
// the secure-element keys and status of Series-2 parts, and the bytes of an
// address range.
//
// The reply dispatcher calls the report of the channel's pending operation
// after its status test (0x00 and 0x06 accepted). Each report reads the
// decoded reply in the channel's packet area (its length in
// Engine::dispatch.replyLength), writes log lines and ends the operation as
// successful.
//
// A reply shorter than the offsets a report reads never shows bytes of an
// earlier packet: a value is shown only when all its bytes arrived, a byte
// list only up to the last byte that arrived, and the report then says that
// the reply was short (kShortReplyFormat).
#pragma once
#include <cstddef>
#include <cstdint>

namespace velcor {

class Engine;

// Pending operation codes whose replies these reports show.
inline constexpr std::uint8_t kOpReadLock = 0x15;
inline constexpr std::uint8_t kOpChipInfo = 0x16;
inline constexpr std::uint8_t kOpReadChecksum = 0x1A;
inline constexpr std::uint8_t kOpReadKeys = 0x29;
inline constexpr std::uint8_t kOpReadAddress = 0x2F;

// Channel line written after whatever part of a short reply could be shown:
// bytes received before the check value, bytes the report reads.
inline constexpr const char* kShortReplyFormat = "Reply too short: %u of %u bytes received!";

// 32 lines of 16 lock-bit bytes between two banners.
void ReportLockBits(Engine& host, int channel);
// 4 lines of 16 security-page bytes between two banners (EFM8 parts).
void ReportSecurityPage(Engine& host, int channel);
// UID, flash and RAM size, part number and device family.
void ReportChipInfo(Engine& host, int channel);
// The chip's additive sum and CRC.
void ReportChipChecksum(Engine& host, int channel);
// The bytes read at the address of the read-address dialog, 16 a line.
void ReportAddressData(Engine& host, int channel);
// Boot status, firmware versions, lock flags, secure-boot configuration,
// chip serial number and the two keys of a Series-2 part.
void ReportKeysAndStatus(Engine& host, int channel);

using ChipReport = void (*)(Engine& host, int channel);
// The report of a pending operation code (the read-lock code shows the
// security page on EFM8 parts); nullptr when the code has none.
ChipReport ChipReportFor(std::uint8_t pendingOp, bool isEfm8);

// Where the UID of a chip-information reply lies, and its length, by ChipCode.
struct UidPosition {
    std::size_t offset;
    std::size_t length;
};
UidPosition ChipInfoUidPosition(std::uint8_t chipCode);
// Offset of the flash size, RAM size and part number words, by ChipCode.
std::size_t ChipInfoSizeOffset(std::uint8_t chipCode);

}  // namespace velcor
