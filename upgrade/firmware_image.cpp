/*
 * Loads the unit's firmware image from a file or from memory and computes its two check values.
 * Load checks the path, the file type and the size with stat, then reads into a staging buffer and
 * hands it to Assign. Assign is the only step that copies bytes into the image, sets both check
 * values and marks it loaded, so any refusal before it leaves the earlier image and path
 * untouched.
 */
#include "upgrade/firmware_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "common/crc_sum16.h"

namespace velcor::fwup {

std::uint16_t ImageCheckSum1(const std::uint8_t* bytes, std::size_t count) {
    return CrcSum16Span(bytes, count);
}

// A 32-bit total cannot overflow here: 28,672 bytes of at most 255 each sum to at most 7,311,360.
// Only the low 16 bits are kept, so bytes 0xFF and 0x02 give 0x0101.
std::uint16_t ImageCheckSum2(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<std::uint16_t>(sum & 0xFFFFu);
}

bool FirmwareImage::Assign(const std::uint8_t* bytes, std::size_t count, std::string& error) {
    if (count != kSize) {
        error = "firmware image has " + std::to_string(count) + " bytes, " + std::to_string(kSize) + " expected";
        return false;
    }
    // The copy happens only after the size check, so bytes_ is always either fully replaced or
    // left as it was.
    std::memcpy(bytes_.data(), bytes, kSize);
    checkSum1_ = ImageCheckSum1(bytes_.data(), kSize);
    checkSum2_ = ImageCheckSum2(bytes_.data(), kSize);
    loaded_ = true;
    return true;
}

bool FirmwareImage::Load(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "no firmware file given";
        return false;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        error = "cannot read firmware file \"" + path + "\": " + std::strerror(err);
        // Say where the image belongs: the unit's firmware is not shipped.
        if (err == ENOENT)
            error += "; put the unit's firmware image (" + std::to_string(kSize) + " bytes) there, or name one with --firmware FILE";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "firmware file \"" + path + "\" is not a regular file";
        return false;
    }
    // Refusing a wrong size here happens before the file is opened; the read below checks the size
    // a second time.
    if (static_cast<std::uint64_t>(st.st_size) != kSize) {
        error = "firmware file \"" + path + "\" has " + std::to_string(st.st_size) + " bytes; " +
                std::to_string(kSize) + " bytes (words 0x2000-0x57FF) are expected";
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot open firmware file \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    // Read one byte more than expected so a file that grew since stat() is caught.
    std::array<std::uint8_t, kSize + 1> staging{};
    const std::size_t got = std::fread(staging.data(), 1, staging.size(), f);
    const bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError) {
        error = "error reading firmware file \"" + path + "\"";
        return false;
    }
    // A file that grew since stat fills all kSize + 1 bytes, so got is kSize + 1; a file that
    // shrank gives less. Either way it is refused.
    if (got != kSize) {
        error = "firmware file \"" + path + "\" has " + std::to_string(got) + " bytes; " + std::to_string(kSize) +
                " bytes (words 0x2000-0x57FF) are expected";
        return false;
    }
    if (!Assign(staging.data(), got, error)) return false;
    // path_ is set only once Assign has succeeded, so Path() always names the file that the
    // current bytes came from.
    path_ = path;
    return true;
}

}  // namespace velcor::fwup
