// The control settings: the option bytes, delays, lock data, count limit and
// serial-number state that the option controls produce and the units receive
// in the 64-byte settings header and the 512-byte settings block.
//
// The chip record (Host::chip) holds the part's share of the header bytes and
// is only read here; every option byte goes into the job settings
// (Host::settings). The page-lock bitmap is the first 128 bytes of
// Host::images.lockSettings.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "app/job.h"
#include "catalogue/chip_record.h"
#include "images/image_buffers.h"
#include "link/job_settings.h"

namespace velcor {

class Host;

// Interface-voltage items of RadioGpVolt.
inline constexpr long long kVoltage33 = 0;
inline constexpr long long kVoltage50 = 1;
inline constexpr long long kVoltage18 = 2;
// The units switch only between 3.3 V and 5.0 V, so a command is refused
// while "1.8V" is selected.
inline constexpr const char* kVoltage18Refused =
    "The programmer units cannot supply 1.8V: select 3.3V or 5.0V for the interface voltage.";

// A project of the original layout brings the SE upgrade image without its
// upgrade application: every command is refused until the SE firmware is
// loaded again, so that no erased application goes out.
inline constexpr const char* kSeAppMissingRefused =
    "The project holds no SE upgrade application: load the SE firmware again (Load HSE Firmware, or "
    "--se-firmware APP.HEX) before running the job.";

// Reads the option controls (Host::options) into the job settings, the
// page-lock bitmap, the key-area settings bytes and the serial-number state,
// and appends the "> Control Setting(Hex): ..." line to the log.
// Nothing changes and false is returned when a serial-number text is not a
// valid integer ("'%s' is not a valid integer value") or "1.8V" is selected;
// the operator is told why and the calling command must send nothing.
bool CollectControlSettings(Host& host);

// The header's option bytes (barcode mode 0, post-programming flags 2, lock
// options 32, interface options 33, mode bits 36, SE option bits 37,
// flash-type bits 38, key flags 39), composed from the part record, which it
// only reads, the images' state and the job: the one place they are made.
void ComposeHeaderOptions(const ChipRecord& part, const ImageBuffers& images, const Job& job,
                          const std::array<std::uint8_t, 5>& secureOptions, JobSettings& settings);

// SNEdit shows `value` in the display chosen by ChkBoxSNDP ("%u" or "0x%08X").
void ShowSerialNumber(Host& host, std::uint32_t value);
// ChkBoxSNDP was clicked: SNEdit is rewritten in the display now chosen (the
// text is read with the 64-bit parser and its low 32 bits kept). A text that
// is not a valid integer stays as it is and the operator is told.
void ChkBoxSNDPClick(Host& host);

// The page-lock bitmap from the controls (all 0xFF, then the EFM8 lock page or
// the page range) and its two check values.
void BuildPageLockBitmap(Host& host);
void ComputeLockDataChecks(Host& host);


// Project restore: sets the option controls back from the stored settings
// (chip record bytes and ControlSettings), the key-file flags and, for the
// secure parts, SecureOptionFlags. The project reader calls it after it has
// restored the settings image.
void RestoreOptionControls(Host& host);
// Project restore of the serial-number controls from the serial-number state
// (CheckBoxSN, GainEdit, SNEdit, AddrEdit; decimal display from ChkBoxSNDP).
void RestoreSerialNumberControls(Host& host);

// The S/N check boxes as a project stores them (options byte A): bit 0
// ChkBoxSNDP, bit 2 ChkBoxPCSN; and their restore from that byte.
std::uint8_t SerialCheckBoxBits(const Host& host);
void RestoreSerialCheckBoxes(Host& host, std::uint8_t bits);

}  // namespace velcor
