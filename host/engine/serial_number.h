// The serial-number engine: the numbers the operator types, the placement of
// the current serial number into the images, its advance after each chip,
// the decimal/hexadecimal display, and the logic of the S/N constant dialog
// (TConfigSNForm), which writes a fixed byte string into the images.
//
// The serial-number state itself (snEnable ... snValue, on-line, byte
// order) is part of the job settings (Engine::settings.sn), which the
// application fills from the operator's choices before each command.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/events.h"
#include "link/packets.h"

namespace velcor {

class Engine;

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

// "'%s' is not a valid integer value"
std::string InvalidIntegerMessage(const std::string& text);

// --- placement and advance ------------------------------------------------------

inline constexpr const char* kSnAddressInvalid = "S/N Address is invalid,please check it!";
inline constexpr const char* kSnBeyondFlash = "S/N Address lies beyond the chip's flash, no S/N is written!";

// Writes snValue at snAddress into InfoImage or MainImage (least significant
// byte first, or most significant first when msbFirst), refreshes the two
// affected rows of the view and logs the new checksum. An address in neither
// region, or a number not wholly inside the user page, logs kSnAddressInvalid;
// a main-flash number past the chip's flash logs kSnBeyondFlash; both change
// nothing. A main-flash number past the loaded data grows the programmed range
// to cover it (logged). True when the value was placed.
bool PlaceSerialNumber(Engine& host);

// On-line serial numbers in a multi-channel run (see OverlayChannelSerial,
// link/packets.h): the k-th channel started by the run takes place k.
// A run starts: no channel has a place yet; `placed` says whether the run's
// number was placed in the image (a refused placement writes no number on
// any channel).
void AssignSerialSlot(Engine& host, int channel, int slot);
void ClearSerialSlots(Engine& host, bool placed);

// A channel with a place in the run ended. Every chip of a run takes the next
// number (base + place * gain); the next run starts right after the highest
// number the run handed out, whatever the order the chips end in. A failed
// chip's number is logged as skipped and never handed out again. The new next
// number is announced (serialAdvanced) and kept in snValue.
void FinishChannelSerial(Engine& host, int channel, const Outcome& outcome);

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
ConstantResult WriteSerialConstant(Engine& host, const ConstantRequest& request, std::string& message);

}  // namespace velcor

