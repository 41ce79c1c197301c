// The chip catalogue: the supported parts in three families and 41 series,
// the flash size read from a part name, and the texts of the device family
// numbers that chips report.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velcor {

// The selection dialog's three family buttons.
enum class Family : std::uint8_t { Efm32 = 0, Efm8 = 1, Efr = 2 };

// Button captions: "EFM32xx", "EFM8xx", "EFR/EZR32xx".
const char* FamilyCaption(Family family);
// Parses a caption (exact text); false when it names no family.
bool FamilyFromCaption(std::string_view caption, Family& family);

struct SeriesEntry {
    const char* name;                   // display name, exactly as the list shows it
    std::uint8_t code;                  // series code (0xFA: module table)
    std::span<const char* const> parts;  // part names in dialog order
};

inline constexpr std::uint8_t kModuleSeriesCode = 0xFA;
inline constexpr std::size_t kCataloguePartCount = 613;

// The series of a family in dialog order (24, 4 and 13 entries).
std::span<const SeriesEntry> FamilySeries(Family family);

// Where a part name stands in the catalogue (a name may stand in more than
// one list, and twice in one list).
struct PartLocation {
    Family family;
    int series;  // position in the family's list
    int part;    // position in the series' list
};
std::vector<PartLocation> FindPart(std::string_view name);

// Flash size in KiB from a part name: the digits behind the first upper-case
// "F" found from the seventh character on; 0 without such an "F" or digits.
std::uint16_t FlashSizeFromName(std::string_view name);

// Text of a device family number reported by a chip.
std::string FamilyDescription(std::uint16_t number);

}  // namespace velcor
