// The command protocol as the unit sees it: command codes, sub-commands,
// status codes, the settings header and the settings block.
#pragma once
#include <cstddef>
#include <cstdint>

namespace velcor::sim {

// Command codes (host to unit).
enum Command : std::uint8_t {
    kCmdSetup = 0x53,
    kCmdFlashData = 0x55,
    kCmdBslData = 0x5A,
    kCmdSeData = 0x5D,
    kCmdRun = 0x8A,
    kCmdControl = 0x93,
    kCmdProgramFlash = 0x95,
    kCmdProgramBsl = 0x96,
    kCmdWriteUserData = 0x99,
    kCmdReadFlash = 0x9B,
    kCmdReadBsl = 0x9C,
    kCmdReadUserData = 0x9D,
    kCmdProgramSe = 0x9F,
    kCmdDynamicCode = 0xDA,
};

// Sub-commands of kCmdControl (packet parameter).
enum SubCommand : std::uint16_t {
    kSubErase = 0x03,
    kSubBlankCheck = 0x05,
    kSubReadLock = 0x33,
    kSubWriteLock = 0x35,
    kSubChipInfo = 0x37,
    kSubReadKeys = 0x3B,
    kSubSeUpgrade = 0x3D,
    kSubReadChecksum = 0x53,
    kSubReadAddress = 0x79,
};

// Status bytes the unit answers with.
enum Status : std::uint8_t {
    kStatusOk = 0x06,
    kStatusNoChip = 0x02,          // chip does not respond
    kStatusNotErased = 0x04,       // chip not erased (not-blank error option)
    kStatusWriteProtected = 0x10,  // the page or the user page is locked
    kStatusReadProtected = 0x13,   // the chip is debug-locked
    kStatusNotBlank = 0x15,        // blank check: the chip holds data
    kStatusCheckError = 0x23,      // packet check value wrong
    kStatusUnknownCommand = 0x25,
    kStatusPacketError = 0x2A,
    kStatusFlashError = 0x2C,      // a byte did not take its value
    kStatusUserDataError = 0x2D,
    kStatusVerifyError = 0x31,
    kStatusChecksumError = 0x34,
    kStatusWrongChipType = 0x36,
    kStatusCommandFailed = 0x45,
    kStatusSerialNumberError = 0x47,
    kStatusLockBitsError = 0x4F,
    kStatusFlashSizeMismatch = 0x51,
    kStatusAddressOutOfRange = 0x55,
    kStatusSnAddressInvalid = 0x59,
    kStatusNoDownload = 0x5F,
};

// Unsolicited report codes.
inline constexpr std::uint8_t kProgressReport = 0xFD;
inline constexpr std::uint8_t kReadoutReport = 0xFB;

// Packet header: code, parameter (2), 0x15, chip code, chip flags, payload length (2).
inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kSettingsHeaderSize = 64;
inline constexpr std::size_t kSettingsBlockSize = 512;
inline constexpr std::uint8_t kHeaderMark = 0x15;

inline std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void PutLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

// The 64-byte settings header most command packets carry at offset 8.
struct SettingsHeader {
    std::uint8_t barcodeMode = 0;
    std::uint8_t dataFlags = 0;
    std::uint8_t postProgFlags = 0;
    std::uint8_t chipCode = 0;
    std::uint8_t chipFlags = 0;
    std::uint8_t autoDetect = 0;  // 15 when on
    std::uint16_t dataFlashSize = 0;
    std::uint8_t powerOnDelay = 0;
    std::uint8_t efm8Mark = 0;
    std::uint16_t programSizeKb = 0;
    std::uint16_t bslSize = 0;
    std::uint16_t bslCrc = 0;
    std::uint16_t pageSize = 0;
    std::uint16_t pageCount = 0;
    std::uint8_t lockOptions = 0;
    std::uint8_t interfaceOptions = 0;
    std::uint8_t efm8LockByte = 0xFF;
    std::uint8_t efm8LockByte2 = 0xFF;
    std::uint8_t modeBits = 0;
    std::uint8_t seOptionBits = 0;
    std::uint8_t flashTypeBits = 0;
    std::uint8_t keyFlagBits = 0;
    std::uint16_t chipInDelay = 0;   // units of 30 ms
    std::uint16_t chipOffDelay = 0;  // units of 30 ms
    std::uint16_t mainCrc = 0;
    std::uint16_t mainSum16 = 0;
    std::uint16_t lockDataCrc = 0;
    std::uint16_t lockDataSum = 0;
    std::uint16_t dataFlashCrc = 0;
    std::uint16_t dataFlashSum = 0;

    bool IsEfm8() const { return chipCode >= 0xE0; }
    bool IsSeries2() const { return chipCode == 0xC4 || chipCode == 0xC8; }
};

// Reads the settings header at p (64 bytes). False when byte 3 is not 0x15.
bool ParseSettingsHeader(const std::uint8_t* p, SettingsHeader& h);

// LockOptions bits.
inline constexpr std::uint8_t kLockDebug = 0x01;
inline constexpr std::uint8_t kLockMain = 0x04;
inline constexpr std::uint8_t kLockUserPage = 0x10;
inline constexpr std::uint8_t kLockSecureDebug = 0x20;
inline constexpr std::uint8_t kLockEraseUserPage = 0x40;
inline constexpr std::uint8_t kLockAap = 0x80;

}  // namespace velcor::sim
