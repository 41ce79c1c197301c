// The job settings: what the operator chose for the job (option bytes,
// delays, lock data, count limit, serial numbers, interface voltage, the
// address a read takes), as one typed value. The option controls fill it in
// one place before each command (app/control_settings); the packet builders
// and the engine read nothing else. Part data lives in the chip record.
#pragma once
#include <cstdint>

namespace velcor {

// Serial-number state (the settings block carries it; the engine places and
// advances it).
struct SerialNumberState {
    std::uint8_t snEnable = 0;             // 15 when on
    std::uint8_t snLength = 4;             // bytes per serial number
    std::uint16_t snGain = 1;              // step between two chips
    std::uint16_t snIncrement = 0;         // snGain * UnitCount, truncated to 16 bits
    std::uint32_t snAddress = 0xFFFFFFFF;  // 0xFFFFFFFF when off
    std::uint32_t snValue = 0;             // 0 when off
    // The host writes the number into the image for each chip (on-line serial
    // numbers); otherwise the unit counts on its own from the settings block.
    bool online = false;
    // Most significant byte at the lowest address.
    bool msbFirst = false;
};

enum class InterfaceVoltage : std::uint8_t { V33 = 0, V50 = 1, V18 = 2 };

struct JobSettings {
    std::uint8_t autoDetectFlag = 1;        // header byte 7 carries 15 * flag
    std::uint8_t powerOnDelay = 5;          // header byte 14, units of 10 ms
    std::uint16_t chipInDelay = 17;         // header bytes 44-45, units of 30 ms
    std::uint16_t chipOffDelay = 17;        // header bytes 46-47, units of 30 ms
    std::uint16_t lockDataCrc = 0;          // header bytes 52-53
    std::uint16_t lockDataSum = 0;          // header bytes 54-55
    std::uint8_t countLimitEnable = 0;      // block byte 84: 15 when on
    std::uint32_t countLimit = 0xFFFFFFFF;  // block bytes 86-89
    SerialNumberState sn;
    InterfaceVoltage voltage = InterfaceVoltage::V33;
    // The lock choices the settings header carries (bytes 32, 34, 35): the
    // lock-option bits and the EFM8 lock byte(s).
    std::uint8_t lockOptions = 0;
    std::uint8_t efm8LockByte = 0xFF;
    std::uint8_t efm8LockByte2 = 0xFF;
    // The other option bytes of the settings header, composed before each
    // command from the part record's share and the job (app/control_settings):
    // byte 0 the barcode mode, 2 the post-programming flags, 33 the interface
    // options, 36 the mode bits, 37 the SE option bits, 38 the flash-type bits,
    // 39 the key flags. A part just confirmed starts them at its own values.
    std::uint8_t barcodeModeByte = 0;
    std::uint8_t postProgFlags = 0;
    std::uint8_t interfaceOptions = 0;
    std::uint8_t modeBits = 0;
    std::uint8_t seOptionBits = 0;
    std::uint8_t flashTypeBits = 0;
    std::uint8_t keyFlagBits = 0;
    // The read-specified-address command.
    std::uint32_t readAddressStart = 0;
    std::uint32_t readAddressLength = 256;
};

struct ChipRecord;
// A part just confirmed, before any job is composed over it: barcode mode
// off, and the mode, SE option, flash-type and key-flag bytes as the part
// alone decides them.
void TakePartOptionBytes(JobSettings& settings, const ChipRecord& part);

}  // namespace velcor
