// The chip record: the confirmed part and everything derived from its name,
// plus the settings-header bytes that the part decides or that the reset of
// the chip settings restores. One instance for the whole run (Engine::chip).
#pragma once
#include <cstdint>
#include <string>

#include "catalogue/catalogue.h"

namespace velcor {


struct ChipRecord {
    std::string partName;
    std::uint8_t chipCode = 0x00;       // header byte 4
    std::uint8_t chipFlags = 0x00;      // header byte 5; bit 7: flash at 0x08000000
    std::uint16_t flashSizeKB = 4;
    std::uint16_t dataFlashSize = 512;  // bytes of the user-data page, 0 = none
    std::uint16_t bslSize = 0;          // bytes of the boot-loader area, 0 = none
    std::uint16_t pageSize = 512;
    std::uint16_t pageCount = 64;
    std::uint16_t pageRangeLimit = 8;
    std::uint8_t isEfm8 = 0;
    std::uint8_t isSeries2 = 0;
    std::uint8_t isXG21 = 0;
    std::uint8_t hasSecurityPage = 0;

    // --- settings-header bytes (offsets in the 64-byte header) ---------------
    // The part's share of these; the option bytes the job composes over it
    // (barcode mode 0, post-programming flags 2, interface options 33, and
    // the job's bits of 36-39) are the job settings' (link/job_settings.h).
    std::uint8_t dataFlags = 0;          // 1 (bit 4 is the part's)
    std::uint8_t efm8Mark = 0;           // 15
    std::uint16_t headerWord16 = 0;      // 16-17
    std::uint16_t pageCountWord = 0;     // 18-19
    std::uint8_t reserved30 = 0;         // 30
    std::uint8_t reserved31 = 0;         // 31
    std::uint8_t modeBits = 0;           // 36
    std::uint8_t seOptionBits = 0;       // 37
    std::uint8_t flashTypeBits = 0;      // 38
    std::uint8_t keyFlagBits = 0;        // 39

    // --- derived values ---------------------------------------------------------
    std::uint32_t flashStart = 0;        // 0 or 0x08000000
    std::uint32_t flashEnd = 0xFFF;      // inclusive
    std::uint16_t programSizeKB = 4;     // header bytes 20-21
};

// Fills the record from a part name confirmed with the given family and
// series position (a typed name takes the chosen series' code). Every name
// produces a record.
void DeriveChipRecord(ChipRecord& chip, Family family, int seriesIndex, const std::string& name);

// Page geometry of EFM32 and EFR/EZR32 parts.
void ApplyPageGeometry(ChipRecord& chip);
// Lock-byte page and flash type of EFM8 parts; the page geometry is kept.
void ApplyEfm8Settings(ChipRecord& chip);

// FlashStart, FlashEnd and ProgramSizeKB from the record.
std::uint32_t FlashStartOf(const ChipRecord& chip);
void ApplyDerivedValues(ChipRecord& chip);

}  // namespace velcor
