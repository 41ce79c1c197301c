// The programmer unit's firmware image as the upgrade tool sends it.
//
// The image is a file of exactly 28,672 bytes for the unit's flash words
// 0x2000 to 0x57FF; image offset 2 * (a - 0x2000) holds word address a. Two
// check values go with it, and the unit's boot loader computes the same two
// over what it holds when it is asked to verify:
//   CheckSum 1 = CrcSum16 over all 28,672 bytes;
//   CheckSum 2 = the low 16 bits of the sum of all 28,672 bytes.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/bootloader_keys.h"

namespace velcor::fwup {

inline constexpr const char* kDefaultFirmwareFileName = "Velcor200EFM_Firmware.bin";
// Where an installed tool (under /usr) looks for it.
inline constexpr const char* kSystemFirmwareDir = "/etc/velcor200efm/";

std::uint16_t ImageCheckSum1(const std::uint8_t* bytes, std::size_t count);
std::uint16_t ImageCheckSum2(const std::uint8_t* bytes, std::size_t count);

class FirmwareImage {
public:
    static constexpr std::size_t kSize = bootloader::kImageBytes;

    // Reads the file. A missing or unreadable file, or one whose size is not
    // exactly kSize, is refused: error names the file and the reason, and the
    // image keeps what it held before.
    bool Load(const std::string& path, std::string& error);
    // Takes the bytes from memory (count must be kSize).
    bool Assign(const std::uint8_t* bytes, std::size_t count, std::string& error);

    bool Loaded() const { return loaded_; }
    const std::uint8_t* Data() const { return bytes_.data(); }
    std::uint16_t CheckSum1() const { return checkSum1_; }
    std::uint16_t CheckSum2() const { return checkSum2_; }
    const std::string& Path() const { return path_; }

private:
    std::array<std::uint8_t, kSize> bytes_{};
    bool loaded_ = false;
    std::uint16_t checkSum1_ = 0;
    std::uint16_t checkSum2_ = 0;
    std::string path_;
};

}  // namespace velcor::fwup
