// What a project load restores from the stored settings image (the 512-byte
// settings block of channel C1 followed by the two SE records), as plain
// values. Offsets are image offsets: the settings header sits at image
// offset 4, so header byte h is image byte 4 + h.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

namespace velcor {

struct SeRecordValues {
    std::uint32_t upgradeLength = 0;  // SeUpgradeSize (also the SE section's length)
    std::uint16_t versionLow = 0;     // SeVersionLow
    std::uint16_t versionHigh = 0;    // SeVersionHigh
    std::uint16_t upgradeBlocks = 0;  // SeUpgradeBlocks
    std::uint16_t upgradeCrc = 0;
    std::uint16_t upgradeAcc = 0;
    std::uint32_t appLength = 0;      // SeAppSize
    std::uint16_t appBlocks = 0;      // SeAppBlocks
    std::uint16_t appCrc = 0;
    std::uint16_t appAcc = 0;
};

struct RestoredSettings {
    std::uint8_t dataFlags = 0;        // 5
    std::uint8_t postProgFlags = 0;    // 6
    std::uint8_t chipCode = 0;         // 8
    std::uint8_t chipFlags = 0;        // 9
    std::uint8_t autoDetectFlag = 0;   // 11: 1 when non-zero
    std::uint8_t powerOnDelay = 0;     // 18
    std::uint8_t efm8Mark = 0;         // 19
    std::uint16_t headerWord16 = 0;    // 20: reserved word (settings-header offset 16)
    std::uint16_t pageCountWord = 0;   // 22: page count (settings-header offset 18)
    std::uint16_t programSizeKB = 0;   // 24
    std::uint16_t bslSize = 0;         // 26
    std::uint16_t bslCrc = 0;          // 28
    std::uint16_t pageSize = 0;        // 30
    std::uint16_t pageCount = 0;       // 32
    std::uint8_t reserved30 = 0;       // 34
    std::uint8_t reserved31 = 0;       // 35
    std::uint8_t lockOptions = 0;      // 36
    std::uint8_t interfaceOptions = 0; // 37
    std::uint8_t efm8LockByte = 0;     // 38
    std::uint8_t efm8LockByte2 = 0;    // 39
    std::uint8_t modeBits = 0;         // 40
    std::uint8_t seOptionBits = 0;     // 41
    std::uint8_t flashTypeBits = 0;    // 42
    std::uint8_t keyFlagBits = 0;      // 43
    std::uint16_t chipInDelay = 0;     // 48 (one 16-bit value)
    std::uint16_t chipOffDelay = 0;    // 50
    std::uint16_t mainCrc = 0;         // 52
    std::uint16_t mainAcc16 = 0;       // 54
    std::uint16_t lockDataCrc = 0;     // 56
    std::uint16_t lockDataSum = 0;     // 58
    std::uint16_t dataFlashCrc = 0;    // 60
    std::uint16_t dataFlashAcc = 0;    // 62
    std::uint8_t snEnable = 0;         // 64
    std::uint8_t snLength = 0;         // 65
    std::uint32_t snAddress = 0;       // 68
    std::uint32_t snValue = 0;         // 72
    std::uint16_t lockPageCrc = 0;     // 80
    std::uint16_t lockPageAcc = 0;     // 82
    std::uint8_t countLimitEnable = 0; // 84
    std::uint32_t countLimit = 0;      // 86
    std::array<std::uint8_t, 128> pageLockBitmap{};  // 112-239: LockSettings bytes 0-127
    std::array<std::uint8_t, 204> keyAreaHead{};     // 304-507: KeyArea bytes 0-203
    // 768-781 and 784-793, only when options byte A bit 4 (SE image) is set.
    bool seRestored = false;
    SeRecordValues se;
    // SeImageLoaded from options byte A bit 4.
    std::uint8_t seImageLoaded = 0;
};

// The page range the lock controls show for a stored page-lock bitmap of a
// part other than EFM8 (whose bitmap is its lock page in the image): with
// "Lock Main Flash" on, the locked pages must be one range first..last below
// `pageRangeLimit` (first > last for none: a range entered upside down locks
// nothing); with it off, no page may be locked. nullopt when the bitmap is
// no such range: the controls could not show it, so the job could not be
// sent as stored.
struct LockPageRange {
    long long first = 0;
    long long last = 0;
};
std::optional<LockPageRange> LockRangeOfBitmap(const std::uint8_t* bitmap128, bool lockMainOn,
                                               std::uint16_t pageRangeLimit);

// Decodes the 1024-byte settings image; `optionsA` is the project's options
// byte A, whose bit 4 decides whether the SE records are restored. The
// barcode mode byte is not restored (ChkBoxBarPrg ends unchecked).
RestoredSettings DecodeSettingsImage(const std::uint8_t* image, std::uint8_t optionsA);

}  // namespace velcor
