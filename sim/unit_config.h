// What one simulated programmer unit looks like and how it misbehaves.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velcor::sim {

// The name every genuine unit reports in its identify reply.
inline constexpr const char* kDefaultUnitName = "Velcor200EFM";
// Hardware byte of the identify reply: the character 6 means H/W V2.
inline constexpr std::uint8_t kDefaultHardware = 0x36;
// A name of n + 1 bytes travels with n in one byte, so at most 256 bytes.
inline constexpr std::size_t kMaxNameLength = 256;

// Faults to inject, per unit. Reply numbers count every frame the unit sends
// in answer to a host frame (identify replies included), from 1.
struct FaultConfig {
    bool silent = false;                      // never answers anything
    std::vector<std::uint32_t> dropReplies;   // these replies are never sent
    std::vector<std::uint32_t> corruptReplies;  // these replies get a wrong check value
    std::uint32_t unplugAfterFrames = 0;      // 0: never; else unplug after handling that many frames
    std::uint32_t replyDelayMs = 0;           // every reply held back this long
    bool noise = false;                       // a few noise bytes before every frame
    bool stallCycle = false;                  // a stand-alone cycle hangs after its first report
    bool unplugInCycle = false;               // unplugged right after a cycle's first report
};

// The chip in the unit's socket.
enum class ChipState : std::uint8_t {
    kBlank,      // erased: all 0xFF
    kNonBlank,   // holds an old program
    kProtected,  // debug-locked: reads and blank check fail until erased
    kAbsent,     // no chip in the socket: chip commands get "chip does not respond"
};

struct ChipConfig {
    ChipState state = ChipState::kBlank;
    std::uint32_t flashKb = 0;        // 0: sized from the settings the host sends
    std::int64_t verifyMismatchAt = -1;  // main-flash offset read back with bit 0 inverted
    std::int32_t chipCode = -1;       // -1: any; else a header chip code other than this is refused
    std::uint8_t uid[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                            0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    std::uint16_t partNumber = 0;     // 0: derived from the chip code
    std::uint16_t familyNumber = 0;   // 0: derived from the chip code
    std::uint16_t ramKb = 0;          // 0: derived from the chip code
    std::uint8_t resultCode = 0x06;   // result a stand-alone cycle reports (6 = success)
};

struct UnitConfig {
    std::string name = kDefaultUnitName;
    std::uint8_t hardware = kDefaultHardware;
    FaultConfig faults;
    ChipConfig chip;
};

// Parses a number: decimal, or hexadecimal after "0x" or "$". False when the
// text is not a whole number of at most 32 bits.
bool ParseNumber(const std::string& text, std::uint32_t& value);

// Applies one fault item ("silent", "drop=3", "bad-crc=2", "unplug-after=5",
// "delay=200", "noise", "name=Other", "hw=0x35") to config. Returns false with
// a message when the item is not understood.
bool ApplyFault(const std::string& item, UnitConfig& config, std::string& error);

// Applies one chip item ("blank", "non-blank", "protected", "absent",
// "flash-kb=64", "verify-mismatch=0x100", "chip-code=0xC8", "uid=...",
// "result=0x2C", ...) to config.
bool ApplyChipItem(const std::string& item, UnitConfig& config, std::string& error);

}  // namespace velcor::sim
