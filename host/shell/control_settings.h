// The control settings: the option bytes, delays, lock data, count limit and
// serial-number state that the option controls produce and the units receive
// in the 64-byte settings header and the 512-byte settings block.
//
// The header bytes the part decides as well (BarcodeModeByte, DataFlags,
// PostProgFlags, LockOptions ... KeyFlagBits) live in the chip record
// (Host::chip); the values below are the rest. The page-lock bitmap is the
// first 128 bytes of Host::images.lockSettings.
#pragma once
#include <cstdint>
#include <string>

namespace velcor {

class Host;

// Serial-number state (the settings block carries it; the serial-number
// engine places and advances it).
struct SerialNumberState {
    std::uint8_t snEnable = 0;             // 15 when on
    std::uint8_t snLength = 4;             // bytes per serial number
    std::uint16_t snGain = 1;              // step typed in GainEdit
    std::uint16_t snIncrement = 0;         // snGain * UnitCount, truncated to 16 bits
    std::uint32_t snAddress = 0xFFFFFFFF;  // 0xFFFFFFFF when off
    std::uint32_t snValue = 0;             // 0 when off
};

struct ControlSettings {
    std::uint8_t autoDetectFlag = 1;        // header byte 7 carries 15 * flag
    std::uint8_t powerOnDelay = 5;          // header byte 14, units of 10 ms
    std::uint16_t chipInDelay = 17;         // header bytes 44-45, units of 30 ms
    std::uint16_t chipOffDelay = 17;        // header bytes 46-47, units of 30 ms
    std::uint16_t lockDataCrc = 0;          // header bytes 52-53
    std::uint16_t lockDataSum = 0;          // header bytes 54-55
    std::uint8_t countLimitEnable = 0;      // block byte 84: 15 when on
    std::uint32_t countLimit = 0xFFFFFFFF;  // block bytes 86-89
    SerialNumberState sn;
    // Set while a restore sets the controls: the rules then show no notices.
    std::uint8_t quietRules = 0;
};

// Interface-voltage items of RadioGpVolt.
inline constexpr long long kVoltage33 = 0;
inline constexpr long long kVoltage50 = 1;
inline constexpr long long kVoltage18 = 2;
// The units switch only between 3.3 V and 5.0 V, so a command is refused
// while "1.8V" is selected.
inline constexpr const char* kVoltage18Refused =
    "The programmer units cannot supply 1.8V: select 3.3V or 5.0V for the interface voltage.";

// Reads the option controls (Host::options) into the control settings, the
// page-lock bitmap, the key-area settings bytes and the serial-number state,
// and appends the "> Control Setting(Hex): ..." line to the log.
// Nothing changes and false is returned when a serial-number text is not a
// valid integer ("'%s' is not a valid integer value") or "1.8V" is selected;
// the operator is told why and the calling command must send nothing.
bool CollectControlSettings(Host& host);

// The data-flag rule the commands that write the image apply after the
// collection (bits 0 to 2 of DataFlags); ChipCode 0xC4 takes its own rule.
void ApplyDataFlags(Host& host);

// The page-lock bitmap from the controls (all 0xFF, then the EFM8 lock page or
// the page range) and its two check values.
void BuildPageLockBitmap(Host& host);
void ComputeLockDataChecks(Host& host);

// "'%s' is not a valid integer value"
std::string InvalidIntegerMessage(const std::string& text);

// Project restore: sets the option controls back from the stored settings
// (chip record bytes and ControlSettings), the key-file flags and, for the
// secure parts, SecureOptionFlags. The project reader calls it after it has
// restored the settings image.
void RestoreOptionControls(Host& host);
// Project restore of the serial-number controls from the serial-number state
// (CheckBoxSN, GainEdit, SNEdit, AddrEdit; decimal display from ChkBoxSNDP).
void RestoreSerialNumberControls(Host& host);

}  // namespace velcor
