/*
 * Turns a confirmed part name, with its family and series position, into the chip record's codes,
 * sizes and header bytes. DeriveChipRecord first clears the fields the part decides. It then hands
 * off by family to a deriver, which sets the chip code, flash, user-data and boot-loader sizes
 * from the series code and name prefixes. Finally it sets the chip flags. The page-geometry, EFM8
 * and derived-value steps work on the same record afterwards. The derived values read chipFlags
 * and flashSizeKB, so they depend on the derivation having run.
 */
#include "catalogue/chip_record.h"

#include <string_view>


namespace velcor {

namespace {

// Exact byte comparison; a name shorter than the prefix never matches.
bool StartsWith(std::string_view name, std::string_view prefix) {
    return name.size() >= prefix.size() && name.compare(0, prefix.size(), prefix) == 0;
}

// A Series 1 module or SoC name together with its boot-loader size in bytes.
struct ModuleEntry {
    const char* name;
    std::uint16_t bslSize;
};

// Modules and SoCs of Series 1 that take fixed values (chip code 0xC2,
// 256 KiB flash, 2048-byte user-data page); every other module name is an
// MGM210 module (Series 2, like the xG21 parts).
constexpr ModuleEntry kSeries1Modules[] = {
    {"BGM11S1Axx", 10240},
    {"EFR32ZG14P231F256", 16384},
    {"BGM11S12F256GA", 10240},
};

// Any name not in the table, even one that only starts like a listed name, takes the Series 2 xG21
// values. flashTypeBits and the Series 2 marks are set only on that path.
void ApplyModuleTable(ChipRecord& chip, const std::string& name) {
    for (const ModuleEntry& m : kSeries1Modules) {
        if (name == m.name) {
            chip.chipCode = 0xC2;
            chip.flashSizeKB = 256;
            chip.dataFlashSize = 2048;
            chip.bslSize = m.bslSize;
            return;
        }
    }
    chip.chipCode = 0xC4;
    chip.flashSizeKB = 1024;
    chip.dataFlashSize = 1024;
    chip.bslSize = 0;
    chip.flashTypeBits = 0x20;
    chip.isSeries2 = 1;
    chip.isXG21 = 1;
}

// The series code becomes the chip code directly. For example, code 0x38 gives a 4096-byte
// user-data page, mode bit 0x80 and a 32768-byte boot-loader area.
void DeriveEfm32(ChipRecord& chip, std::uint8_t seriesCode, const std::string& name) {
    chip.chipCode = seriesCode;
    switch (chip.chipCode) {
        case 0x00:
        case 0x10: chip.dataFlashSize = 512; break;
        case 0x08:
        case 0x20:
        case 0x30:
        case 0x40:
        case 0x50:
        case 0x60:
        case 0xC2: chip.dataFlashSize = 2048; break;
        case 0x38: chip.dataFlashSize = 4096; break;
        default: chip.dataFlashSize = 1024; break;
    }
    chip.flashSizeKB = FlashSizeFromName(name);
    const bool bigGecko = chip.chipCode == 0x20 || chip.chipCode == 0x30 || chip.chipCode == 0x38;
    chip.modeBits = bigGecko ? 0x80 : 0x00;
    chip.bslSize = chip.chipCode == 0x38 ? 32768 : chip.chipCode == 0x08 ? 18432 : 0;
    // TG11B parts override the mode bits set above, so this check must stay after them.
    if (StartsWith(name, "EFM32TG11B")) {
        chip.modeBits = 1;
        chip.seOptionBits = 4;
    }
}

void DeriveEfr(ChipRecord& chip, std::uint8_t seriesCode, const std::string& name) {
    chip.chipCode = seriesCode;
    // Module names skip the name-based flash size; the table supplies fixed sizes and sets isXG21
    // again only for names it does not list.
    if (seriesCode == kModuleSeriesCode) {
        chip.isXG21 = 0;
        ApplyModuleTable(chip, name);
        return;
    }
    chip.flashSizeKB = FlashSizeFromName(name);
    // The tests run in order: the 0xC8 series first, then xG21 A0 names, then EZR32 names.
    // Anything else is treated as a Series 1 EFR32 with chip code 0xC2.
    if (chip.chipCode == 0xC8) {
        chip.bslSize = 0;
        chip.dataFlashSize = 1024;
        chip.flashTypeBits = 0x60;
        chip.isSeries2 = 1;
    } else if (StartsWith(name, "EFR32MG21A0") || StartsWith(name, "EFR32BG21A0")) {
        chip.bslSize = 0;
        chip.dataFlashSize = 1024;
        chip.flashTypeBits = 0x20;
        chip.isSeries2 = 1;
        chip.isXG21 = 1;
        chip.chipCode = 0xC4;
    } else if (StartsWith(name, "EZR32")) {
        chip.bslSize = 0;
        chip.dataFlashSize = 2048;
        chip.chipCode = StartsWith(name, "EZR32LG") ? 0x20 : 0xC2;
    } else {
        chip.dataFlashSize = 2048;
        chip.chipCode = 0xC2;
        // The ninth character picks the boot-loader size. "EFR32MG12P" has '2' at index 8, giving
        // 32768; '3' or '4' give 16384; any other character, or a name under nine characters,
        // gives 10240.
        const char ninth = name.size() >= 9 ? name[8] : '\0';
        chip.bslSize = ninth == '2' ? 32768 : (ninth == '3' || ninth == '4') ? 16384 : 10240;
    }
}

void DeriveEfm8(ChipRecord& chip, std::uint8_t seriesCode, const std::string& name) {
    // EFM8BB3 names get chip code 0xE8 whatever series was chosen. EFM8 parts get no user-data
    // page.
    chip.chipCode = StartsWith(name, "EFM8BB3") ? 0xE8 : seriesCode;
    chip.dataFlashSize = 0;
    chip.flashSizeKB = FlashSizeFromName(name);
}

// Runs after the family deriver, so it sees the final chip code. For code 0xC8, later prefix
// checks overwrite earlier ones; for example, "EFR32BG27" ends at 0x90.
void ApplyChipFlags(ChipRecord& chip, const std::string& name) {
    if (chip.chipCode == 0xC8) {
        static constexpr std::string_view kFlashAt0800[] = {"EFR32FG23", "EFR32MG24", "EFR32FG25",
                                                             "EFR32BG26", "EFM32PG26", "EFR32FG28"};
        chip.chipFlags = 0x10;
        for (auto p : kFlashAt0800)
            if (StartsWith(name, p)) chip.chipFlags = 0x80;
        if (StartsWith(name, "EFR32BG27") || StartsWith(name, "EFR32MG27")) chip.chipFlags = 0x90;
    } else if (chip.chipCode == 0x60) {
        if (StartsWith(name, "EFM32PG22")) {
            chip.flashTypeBits = 0x20;
            chip.dataFlags |= 0x10;
            chip.chipFlags = 0x10;
        } else if (StartsWith(name, "EFM32PG28") || StartsWith(name, "EFM32PG23")) {
            chip.flashTypeBits = 0x20;
            chip.dataFlags |= 0x10;
            chip.chipFlags = 0x80;
        } else {
            chip.chipFlags = 0;
        }
    } else {
        chip.chipFlags = 0;
    }
    // For codes below 0xC2, bit 1 tracks small flash: 32 KiB sets it and 64 KiB clears it.
    if (chip.chipCode < 0xC2) {
        if (chip.flashSizeKB <= 32) chip.chipFlags |= 0x02;
        else chip.chipFlags &= static_cast<std::uint8_t>(~0x02);
    }
}

}  // namespace

void DeriveChipRecord(ChipRecord& chip, Family family, int seriesIndex, const std::string& name) {
    // Every part-decided field is reset first, so values from a previously confirmed part do not
    // carry over. dataFlags keeps all its bits except bit 4.
    chip.headerWord16 = 0;
    chip.pageCountWord = 0;
    chip.bslSize = 0;
    chip.modeBits = 0;
    chip.seOptionBits = 0;
    chip.flashTypeBits = 0;
    chip.chipFlags = 0;
    chip.dataFlags &= static_cast<std::uint8_t>(~0x10);
    chip.isSeries2 = 0;
    chip.isXG21 = 0;

    // An out-of-range series position takes the family's first series.
    const auto series = FamilySeries(family);
    // The dialog always has a series selected; a position outside the list
    // (only possible from outside the dialog) takes the family's first series.
    const std::size_t index =
        seriesIndex >= 0 && static_cast<std::size_t>(seriesIndex) < series.size() ? static_cast<std::size_t>(seriesIndex) : 0;
    const std::uint8_t code = series[index].code;
    switch (family) {
        case Family::Efm32: DeriveEfm32(chip, code, name); break;
        case Family::Efr: DeriveEfr(chip, code, name); break;
        case Family::Efm8: DeriveEfm8(chip, code, name); break;
    }
    // The name is stored as given, even when it is not in the catalogue.
    chip.partName = name;
    ApplyChipFlags(chip, name);
}

// Every case gives a non-zero page size, so the division below is defined. Example: code 0x30 with
// 1024 KiB of flash takes 4096-byte pages, giving 256 pages.
void ApplyPageGeometry(ChipRecord& chip) {
    chip.keyFlagBits = 0;
    switch (chip.chipCode) {
        case 0x00:
        case 0x10: chip.pageSize = 512; break;
        case 0x20:
        case 0x30: chip.pageSize = chip.flashSizeKB < 512 ? 2048 : 4096; break;
        case 0x40:
        case 0x50:
        case 0x60:
        case 0xC2: chip.pageSize = 2048; break;
        case 0x80:
        case 0x90: chip.pageSize = 1024; break;
        case 0xC4:
        case 0xC8: chip.pageSize = 8192; break;
        default: chip.pageSize = 1024; break;
    }
    // The product is formed in 32 bits before dividing, and the count is then narrowed to 16 bits.
    chip.pageCount = static_cast<std::uint16_t>(static_cast<std::uint32_t>(chip.flashSizeKB) * 1024u / chip.pageSize);
    chip.pageRangeLimit = chip.pageCount;
}

// An EFM8 name that matches none of the prefixes leaves keyFlagBits unchanged and gets
// flashTypeBits 0.
void ApplyEfm8Settings(ChipRecord& chip) {
    chip.flashTypeBits = 0;
    chip.efm8Mark = 1;
    chip.hasSecurityPage = 0;
    const std::string& n = chip.partName;
    const bool is64 = chip.flashSizeKB == 64;
    if (StartsWith(n, "EFM8BB1") || StartsWith(n, "EFM8SB1")) {
        chip.keyFlagBits = 0;
    } else if (StartsWith(n, "EFM8SB2") || StartsWith(n, "EFM8UB2")) {
        // Key flag 4 is set only above 32 KiB: 64 KiB gives 4 and 32 KiB gives 0.
        chip.keyFlagBits = chip.flashSizeKB > 32 ? 4 : 0;
    } else if (StartsWith(n, "EFM8BB2") || StartsWith(n, "EFM8UB1")) {
        chip.keyFlagBits = 0;
        chip.flashTypeBits = 1;
        chip.hasSecurityPage = 1;
    } else if (StartsWith(n, "EFM8BB3") || StartsWith(n, "EFM8LB1")) {
        chip.keyFlagBits = is64 ? 4 : 0;
        chip.flashTypeBits = 1;
    } else if (StartsWith(n, "EFM8BB5")) {
        chip.keyFlagBits = is64 ? 4 : 0;
        chip.flashTypeBits = 9;
    }
}

// EFM8 parts start at 0. Others start at 0x08000000 when chipFlags bit 7 is set, which happens for
// the listed 0xC8 names, BG27/MG27 and PG28/PG23.
std::uint32_t FlashStartOf(const ChipRecord& chip) {
    if (chip.isEfm8) return 0;
    return (chip.chipFlags & 0x80) != 0 ? 0x08000000u : 0u;
}

void ApplyDerivedValues(ChipRecord& chip) {
    chip.flashStart = FlashStartOf(chip);
    // flashEnd is inclusive: 256 KiB starting at 0x08000000 ends at 0x0803FFFF.
    chip.flashEnd = chip.flashStart + static_cast<std::uint32_t>(chip.flashSizeKB) * 1024u - 1u;
    chip.programSizeKB = chip.flashSizeKB;
}

}  // namespace velcor
