// The serial-number engine: the numbers the operator types, the placement of
// the current serial number into the images, its advance after each chip,
// the decimal/hexadecimal display, and the logic of the S/N constant dialog
// (TConfigSNForm), which writes a fixed byte string into the images.
//
// The serial-number state itself (snEnable ... snValue) is part of the
// control settings (Host::settings.sn): the settings collection fills it from
// the controls CheckBoxSN, SNEdit, GainEdit and AddrEdit, and the project
// restore sets those controls back from it (shell/control_settings.h). The
// display options are the check boxes ChkBoxPCSN (on-line S/N), ChkBoxSNDP
// (decimal display) and SNOrderChk (most significant byte at the lowest
// address).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velcor {

class Host;

// --- numbers typed by the operator -------------------------------------------

enum class IntegerWidth : std::uint8_t { Bits32, Bits64 };

// The one parser of typed numbers: optional leading blanks, an optional sign,
// then decimal digits, or hexadecimal digits behind "0x", "0X", "x", "X" or
// "$"; nothing may follow. 32 bits: decimal -2147483648 to 2147483647,
// hexadecimal up to 0xFFFFFFFF; 64 bits: decimal within the signed 64-bit
// range, hexadecimal up to 0xFFFFFFFFFFFFFFFF. A minus sign negates (two's
// complement). The value's bit pattern (32 bits: the low 32 bits), or
// nullopt when the text is not a valid integer.
std::optional<std::uint64_t> ParseOperatorInteger(std::string_view text, IntegerWidth width);

// Display of a serial number in SNEdit: "%u" in decimal display, else "0x%0.8x".
std::string SerialNumberText(std::uint32_t value, bool decimal);

// --- placement and advance ------------------------------------------------------

inline constexpr std::uint32_t kSnUserDataRegion = 0x0FE0;        // upper 16 bits of the address
inline constexpr std::uint32_t kMainFlashRegionEnd = 0x100000;  // main-flash addresses lie below
inline constexpr const char* kSnAddressInvalid = "S/N Address is invalid,please check it!";

enum class SnRegion : std::uint8_t { UserData, MainFlash, Invalid };
// Where an S/N address lies (the user-data offset is not checked here).
SnRegion SerialRegion(std::uint32_t address);

// Writes snValue at snAddress into InfoImage or MainImage (least significant
// byte first, or most significant first with SNOrderChk checked), refreshes
// the two affected rows of the view and logs the new checksum. An address in
// neither region, or a user-data offset above DataFlashSize, logs
// kSnAddressInvalid and changes nothing. True when the value was placed.
bool PlaceSerialNumber(Host& host);

// On-line serial numbers in a multi-channel run: the k-th channel started by
// the run (k from 0) programs snValue + k * snGain, so no two chips of a run
// share a number. The image holds the number of k = 0; the senders and the
// verify comparison lay the channel's own number over the image bytes that
// carry it. Nothing happens while on-line S/N is off or the channel has no
// place in the current run.
void AssignSerialSlot(Host& host, int channel, int slot);
void ClearSerialSlots(Host& host);
// `data` holds `count` bytes of the main image (region MainFlash) or of the
// user-data image (region UserData) from `imageOffset` on.
void OverlayChannelSerial(const Host& host, int channel, SnRegion region, std::uint8_t* data,
                          std::uint32_t imageOffset, std::size_t count);

// With ChkBoxPCSN and CheckBoxSN checked: snValue += snIncrement (modulo
// 2^32), shown in SNEdit ("%u" with ChkBoxSNDP checked, else "0x%0.8x").
void AdvanceSerialNumber(Host& host);

// ChkBoxSNDP was clicked: SNEdit is rewritten in the display now chosen (the
// text is read with the 64-bit parser and its low 32 bits kept). A text that
// is not a valid integer stays as it is and the operator is told.
void ChkBoxSNDPClick(Host& host);

// --- the S/N constant dialog (TConfigSNForm) --------------------------------------

enum class ConstantArea : std::uint8_t { MainFlash = 0, DataFlash = 1 };  // RadioGrpSN items
enum class ConstantKind : std::uint8_t { Ascii = 0, Hex = 1 };            // RadioGrpDT items

// EditDataSN accepts at most this many characters.
inline constexpr std::size_t kConstantMaxChars = 255;

struct ConfigSnTexts {
    const char* caption;        // the dialog
    const char* label6;         // before AddrEditSN
    const char* radioSnCaption;
    const char* radioSnItems[2];
    const char* radioDtCaption;
    const char* radioDtItems[2];
    const char* label1;         // before EditDataSN
    const char* emptyData;      // message box of an empty EditDataSN
};
// The texts FormShow applies: English when `english`, else Chinese.
const ConfigSnTexts& ConfigSnCaptions(bool english);

// AddrEditSN after a click on RadioGrpSN: "0x0FE00000" for the data-flash
// area, else "0x00000000".
const char* ConstantAreaAddress(ConstantArea area);

// EditDataSN forces upper case: a-z become A-Z, other characters stay.
std::string UpperCaseConstantText(std::string_view text);

// The bytes a constant text stands for. The text is UTF-8; one character is
// one byte in ASCII data (a character above U+00FF becomes '?'), and at most
// kConstantMaxChars characters count. Hex data: a blank stores the pending
// byte (0x00 when no digit came), a digit shifts into the byte modulo 256
// ("0"-"9", "A"-"F", "a"-"f"; any other character is digit 0), and the end
// stores a pending byte.
std::string ConstantBytes(std::string_view text, ConstantKind kind);

enum class ConstantResult : std::uint8_t { Written, EmptyData, InvalidAddress };

struct ConstantRequest {
    std::string addressText;  // AddrEditSN
    ConstantArea area = ConstantArea::MainFlash;
    ConstantKind kind = ConstantKind::Ascii;
    std::string data;         // EditDataSN
};

// BitBtnOKClick: writes the constant into MainImage (offsets (A + i) within
// 1 MiB) or InfoImage (from A & 0xFFFF: ASCII data runs on, hex data wraps
// within the low 16 bits) and refreshes the affected view and figures. On
// EmptyData or InvalidAddress nothing is written and `message` holds the text
// for the operator.
ConstantResult WriteSerialConstant(Host& host, const ConstantRequest& request, std::string& message);

}  // namespace velcor

namespace velcor {

// Connects the chip information reports and the serial-number advance to the
// reply handling (Host::replyHooks). Call right after the host is built,
// beside the other subsystems' install functions.
void InstallReportsAndSerialNumbers(Host& host);

}  // namespace velcor
