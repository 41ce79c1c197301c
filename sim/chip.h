// The chip in a unit's socket: main flash, user-data page, lock-bits page,
// boot-loader (BSL) area, the secure-element staging area and key store of
// Series-2 parts, and the part information the chip-info command returns.
//
// Flash behaves like flash: programming can only clear bits; erasing sets
// them again. All storage is allocated once, when the unit is created.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol.h"
#include "unit_config.h"

namespace velcor::sim {

class SimChip {
public:
    static constexpr std::size_t kMainCapacity = 4u * 1024 * 1024;
    static constexpr std::size_t kUserCapacity = 4096;
    static constexpr std::size_t kLockPageSize = 2048;
    static constexpr std::size_t kBslCapacity = 64u * 1024;
    static constexpr std::size_t kSeCapacity = 128u * 1024;
    // Lock-bits page words (byte offsets): user-page lock and debug lock.
    static constexpr std::size_t kUserLockWord = 504;
    static constexpr std::size_t kDebugLockWord = 508;
    // EFM8 security page: 64 bytes, the lock byte last.
    static constexpr std::size_t kEfm8SecurityBytes = 64;

    explicit SimChip(const ChipConfig& config);

    // A new chip, as the scenario describes, is put into the socket.
    void Insert();
    // The socket is emptied.
    void Remove() { present_ = false; }
    bool present() const { return present_; }
    bool debugLocked() const { return debugLocked_; }

    // Takes the geometry the host describes (unless the scenario fixes the
    // flash size) and checks the chip code. Returns 0 or a status byte.
    std::uint8_t Adopt(const SettingsHeader& h);
    // The chip code and flags of a packet without settings header.
    std::uint8_t AdoptCode(std::uint8_t chipCode, std::uint8_t chipFlags);

    std::uint32_t flashSize() const { return flashSize_; }
    std::uint16_t dataFlashSize() const { return dataFlashSize_; }
    std::uint16_t bslSize() const { return bslSize_; }
    std::uint8_t chipCode() const { return chipCode_; }
    bool isEfm8() const { return chipCode_ >= 0xE0; }
    bool isSeries2() const { return chipCode_ == 0xC4 || chipCode_ == 0xC8; }
    std::uint32_t flashBase() const { return (chipFlags_ & 0x80) ? 0x08000000u : 0u; }

    std::uint8_t Erase(bool eraseUserPage);
    std::uint8_t BlankCheck() const;
    // Programs a block at a main-flash offset. Bytes beyond the end of flash
    // must be 0xFF. requireBlank: refuse (0x04) when the target is not erased.
    std::uint8_t ProgramMain(std::uint32_t offset, const std::uint8_t* data, std::size_t count, bool requireBlank);
    // Reads count bytes; bytes beyond the end of flash read 0xFF.
    std::uint8_t ReadMain(std::uint32_t offset, std::uint8_t* out, std::size_t count) const;
    // The user-data page is erased and written with count bytes.
    std::uint8_t WriteUserPage(const std::uint8_t* data, std::size_t count);
    std::uint8_t ReadUserPage(std::uint8_t* out, std::size_t count) const;
    // Programs the lock-bits page (bits only cleared).
    std::uint8_t ProgramLockPage(const std::uint8_t* data, std::size_t count);
    const std::uint8_t* lockPage() const { return lock_.data(); }
    // Writes the lock bits of the write-lock command.
    std::uint8_t WriteLocks(const std::uint8_t* bitmap128, const SettingsHeader& h);
    std::uint8_t ProgramBsl(std::uint32_t offset, const std::uint8_t* data, std::size_t count);
    std::uint8_t ReadBsl(std::uint32_t offset, std::uint8_t* out, std::size_t count) const;
    std::uint8_t WriteSeStaging(std::uint32_t offset, const std::uint8_t* data, std::size_t count);
    // Applies the staged SE image described by an SE record (length, version,
    // CRC and sum); 0x34 when the staged bytes do not match.
    std::uint8_t UpgradeSe(std::uint32_t length, std::uint32_t version, std::uint16_t crc, std::uint16_t sum);
    // Stores the secure-boot material of a key area as the loaded flags say.
    std::uint8_t StoreKeys(const std::uint8_t* keyArea256, const SettingsHeader& h);
    // The key area's own check: bytes 200 and 201 hold the 16-bit sum of
    // bytes 0..199, negated, low byte first.
    static bool KeyAreaCheckOk(const std::uint8_t* keyArea);

    // 16-bit additive sum and CrcSum16 over the first `bytes` of main flash
    // (clipped to the flash size).
    void MainChecksums(std::uint32_t bytes, std::uint16_t& acc, std::uint16_t& crc) const;

    // Reply payloads.
    void FillChipInfo(std::uint8_t* packet) const;  // offsets as in the reply packet, up to 519
    void FillKeys(std::uint8_t* packet) const;      // offsets as in the reply packet, up to 263

    // Memory as it is (no read fault), for dumps.
    const std::vector<std::uint8_t>& main() const { return main_; }
    const std::vector<std::uint8_t>& user() const { return user_; }
    const std::vector<std::uint8_t>& bsl() const { return bsl_; }
    std::uint32_t seVersion() const { return seVersion_; }
    bool publicKeyWritten() const { return publicKeyWritten_; }
    // Counts every change of the chip's contents.
    std::uint32_t generation() const { return generation_; }

private:
    bool PageLocked(std::uint32_t page) const;
    void Changed() { ++generation_; }

    const ChipConfig& config_;
    std::vector<std::uint8_t> main_;
    std::vector<std::uint8_t> user_;
    std::vector<std::uint8_t> lock_;
    std::vector<std::uint8_t> bsl_;
    std::vector<std::uint8_t> se_;
    bool present_ = true;
    bool debugLocked_ = false;
    std::uint32_t flashSize_ = 0;
    std::uint16_t dataFlashSize_ = 0;
    std::uint16_t bslSize_ = 0;
    std::uint16_t pageSize_ = 2048;
    std::uint8_t chipCode_ = 0;
    std::uint8_t chipFlags_ = 0;
    std::uint32_t generation_ = 0;
    // Series-2 secure element and key store.
    std::uint32_t seVersion_ = 0x00010200;
    std::uint8_t publicKey_[64] = {};
    std::uint8_t commandKey_[64] = {};
    bool publicKeyWritten_ = false;
    bool commandKeyWritten_ = false;
    bool aesKeyWritten_ = false;
    bool secureDebug_ = false;
    std::uint32_t secureBootConfig_ = 0;
};

}  // namespace velcor::sim
