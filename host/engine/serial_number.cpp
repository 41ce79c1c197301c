/*
 * Parses operator numbers, writes the current serial number into the main or user image, and moves
 * the next number on as channels finish. ClearSerialSlots starts a run by taking snValue as the
 * base, and AssignSerialSlot gives a channel its slot. FinishChannelSerial turns that slot into
 * base + slot × gain and advances snValue past the highest number handed out. WriteSerialConstant
 * turns the dialog's text into bytes through UpperCaseConstantText and ConstantBytes, copies them
 * into an image and announces the change.
 */
#include "engine/serial_number.h"

#include <cstdio>
#include <limits>

#include "images/image_buffers.h"
#include "engine/chip_reports.h"
#include "engine/engine.h"

namespace velcor {

namespace {

SerialNumberState& Sn(Engine& host) { return host.settings.sn; }

// Value of one hex digit in either case, or -1 for any other character; ParseOperatorInteger
// rejects -1, while ConstantBytes counts it as digit 0.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Tells the front-ends to redraw a view whose rows [row, row + 2) show bytes
// that changed. The view formats its cells from the image, so the cells
// already hold the new bytes; a view that does not reach the rows is left
// alone.
void RefreshRows(const HexView& view, std::uint32_t row) {
    if (row < view.rowCount()) view.publish();
}

// Next UTF-8 character of `text` from `i` as a code point; a byte that does
// not start a valid sequence counts as one character of its own value.
char32_t NextCharacter(std::string_view text, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t cp = b0;
    // Lead bytes 0xC2–0xDF, 0xE0–0xEF and 0xF0–0xF4 announce one, two or three continuation bytes
    // and keep their low payload bits; any other byte, ASCII included, is one character.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1;
        cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2;
        cp = b0 & 0x0Fu;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3;
        cp = b0 & 0x07u;
    }
    // The whole sequence must fit in the text and each continuation byte must be 10xxxxxx, else
    // only the lead byte is consumed; C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    if (extra > 0 && i + extra < text.size()) {
        bool ok = true;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0u) != 0x80u) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3Fu);
        }
        if (ok) {
            i += extra + 1;
            return cp;
        }
    }
    ++i;
    return b0;
}

}  // namespace

// --- numbers ---------------------------------------------------------------------

std::optional<std::uint64_t> ParseOperatorInteger(std::string_view text, IntegerWidth width) {
    // Only leading blanks and tabs are skipped; any trailing character, a space included, makes
    // the text invalid.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    // A '$', 'x' or 'X' prefix, or '0x', selects hex.
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // A sign or prefix with no digits after it is invalid.
    if (i >= text.size()) return std::nullopt;

    const bool wide = width == IntegerWidth::Bits64;
    std::uint64_t value = 0;
    if (hex) {
        const std::uint64_t limit = wide ? std::numeric_limits<std::uint64_t>::max() : 0xFFFFFFFFull;
        for (; i < text.size(); ++i) {
            const int d = HexDigit(text[i]);
            if (d < 0) return std::nullopt;
            // Shifting in a digit must not pass the width: at 32 bits 0xFFFFFFFF is accepted and
            // 0x1FFFFFFFF refused.
            if (value > (limit >> 4)) return std::nullopt;
            value = (value << 4) | static_cast<std::uint64_t>(d);
        }
    } else {
        // Magnitude limit: the largest positive value, one more when negative.
        const std::uint64_t positive = wide ? 0x7FFFFFFFFFFFFFFFull : 0x7FFFFFFFull;
        const std::uint64_t limit = positive + (negative ? 1 : 0);
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (c < '0' || c > '9') return std::nullopt;
            const auto d = static_cast<std::uint64_t>(c - '0');
            // Keeps value * 10 + d within limit: at 32 bits, 2147483647 and -2147483648 pass,
            // while 2147483648 does not.
            if (value > (limit - d) / 10) return std::nullopt;
            value = value * 10 + d;
        }
    }
    // Two's complement negation, applied to hex too: "-1" gives 0xFFFFFFFF at 32 bits.
    if (negative) value = ~value + 1;
    if (!wide) value &= 0xFFFFFFFFull;
    return value;
}

std::string InvalidIntegerMessage(const std::string& text) { return "'" + text + "' is not a valid integer value"; }

std::string SerialNumberText(std::uint32_t value, bool decimal) {
    char text[16];
    // 255 becomes "255" or "0x000000FF"; sixteen bytes hold either form with its terminator.
    std::snprintf(text, sizeof text, decimal ? "%u" : "0x%08X", static_cast<unsigned>(value));
    return text;
}

// --- placement and advance ----------------------------------------------------------

bool PlaceSerialNumber(Engine& host) {
    const SerialNumberState& sn = Sn(host);
    const std::uint32_t a = sn.snAddress;
    const std::uint32_t v = sn.snValue;
    const SnRegion region = SerialRegion(a);
    const ChipRecord& chip = host.chip;

    std::uint8_t* image = nullptr;
    std::uint32_t offset = 0;
    // A user-data address keeps only its low 16 bits, and all four bytes must fit in
    // dataFlashSize; a region that is neither leaves image null and fails.
    if (region == SnRegion::UserData) {
        // All four bytes inside the user page.
        offset = a & 0xFFFFu;
        if (offset + 4u <= chip.dataFlashSize) image = host.images.infoImage();
    } else if (region == SnRegion::MainFlash) {
        offset = a;
        image = host.images.mainImage();
    }
    if (image == nullptr) {
        host.LogLine(kSnAddressInvalid);
        return false;
    }
    if (region == SnRegion::MainFlash) {
        const std::uint32_t flashBytes = static_cast<std::uint32_t>(chip.flashSizeKB) * 1024u;
        // All four bytes must lie inside flashSizeKB × 1024 bytes.
        if (offset + 4u > flashBytes) {
            host.LogLine(kSnBeyondFlash);
            return false;
        }
        // The programmed range covers the number: it grows to the 4 KiB block
        // that holds the number's last byte.
        const std::uint32_t lastBlockEnd = (offset + 3u) | 0xFFFu;
        // With offset 0x1FFE the last byte is 0x2001 and lastBlockEnd is 0x2FFF, so programSizeKB
        // 8 grows to 12 and flashEnd to flashStart + 0x2FFF.
        if (lastBlockEnd + 1u > static_cast<std::uint32_t>(chip.programSizeKB) * 1024u) {
            ChipRecord& grown = host.chip;
            grown.programSizeKB = static_cast<std::uint16_t>((lastBlockEnd + 1u) / 1024u);
            grown.flashEnd = grown.flashStart + lastBlockEnd;
            char text[96];
            std::snprintf(text, sizeof text, "S/N lies beyond the loaded data: programming up to 0x%06X (%u KB).",
                          static_cast<unsigned>(grown.flashEnd & 0xFFFFFFu), static_cast<unsigned>(grown.programSizeKB));
            host.LogLine(text);
        }
    }

    const bool msbFirst = host.settings.sn.msbFirst;
    for (std::uint32_t i = 0; i < 4; ++i) {
        // With msbFirst, v = 0x12345678 is stored as 12 34 56 78; without it, as 78 56 34 12.
        const std::uint32_t shift = 8 * (msbFirst ? 3 - i : i);
        image[offset + i] = static_cast<std::uint8_t>(v >> shift);
    }

    // Sixteen bytes per view row; the logged checksum covers the whole user image or the main
    // range flashStart..flashEnd after the write.
    const std::uint32_t row = offset / 16;
    char text[64];
    if (region == SnRegion::UserData) {
        RefreshRows(host.images.userView, row);
        host.MemoLine("...........................................");
        const std::uint32_t sum =
            AccSum32(host.images.infoImage(), 0, static_cast<std::uint32_t>(chip.dataFlashSize) - 1u);
        std::snprintf(text, sizeof text, "S/N Data Flash AccChkSum = 0x%04X", static_cast<unsigned>(sum));
    } else {
        RefreshRows(host.images.mainView, row);
        const std::uint32_t sum =
            AccSum32(host.images.mainImage(), chip.flashStart & 0xFFFFFFu, chip.flashEnd & 0xFFFFFFu);
        std::snprintf(text, sizeof text, "SN Main Flash AccChkSum = 0x%08X", static_cast<unsigned>(sum));
    }
    host.LogLine(text);
    return true;
}

void AssignSerialSlot(Engine& host, int channel, int slot) {
    host.serials.slot[static_cast<std::size_t>(channel)] = slot;
}

void ClearSerialSlots(Engine& host, bool placed) {
    // Frees every slot and takes the base from the current snValue; without placed, finishing
    // channels never advance snValue.
    host.serials.slot.fill(-1);
    host.serials.base = host.settings.sn.snValue;
    host.serials.active = placed;
}

void FinishChannelSerial(Engine& host, int channel, const Outcome& outcome) {
    int& slot = host.serials.slot[static_cast<std::size_t>(channel)];
    // A channel without a slot changes nothing; the slot is freed before the active and online
    // checks, so a second call for the same chip returns here.
    if (slot < 0) return;
    SerialNumberState& sn = Sn(host);
    const std::uint32_t own = host.serials.base + static_cast<std::uint32_t>(slot) * sn.snGain;
    slot = -1;
    if (!host.serials.active || !sn.online) return;
    // The run hands out base, base + gain, ...; snValue is the next number:
    // right after the highest handed out (counted from base, so it wraps
    // with the numbers). A failed chip's number is never used again.
    const std::uint32_t after = own + sn.snGain;
    // Distances from base survive wrapping. With base 100, gain 1 and snValue 100, slot 2 ends
    // with own 102 and snValue becomes 103. Slot 0 ending later gives after 101, distance 1 not
    // above 3, so snValue stays.
    const bool advances = after - host.serials.base > sn.snValue - host.serials.base;
    // A failed chip is only logged; it still advances snValue below, so its number is skipped.
    if (outcome.failed()) {
        char text[96];
        std::snprintf(text, sizeof text, "S/N 0x%08X is skipped: the chip was not programmed.", static_cast<unsigned>(own));
        host.LogChannelLine(text, channel);
    }
    if (advances) {
        sn.snValue = after;
        host.events.serialAdvanced(after);
    }
}

// --- the S/N constant dialog -------------------------------------------------------------

const ConfigSnTexts& ConfigSnCaptions(bool english) {
    // Both caption sets are built on first use, so the returned reference stays valid for the
    // program's life.
    static const ConfigSnTexts kEnglish{
        "Config S/N Constant",
        "Data Starting Address:",
        " SN Address Scope ",
        {"Main Flash Area", "Data Flash Area"},
        "数据类型",
        {"ASCII字符数据", "16进制数据（如：11 22..,空格分隔）"},
        "Data Content:  ",
        "Please input valid Serial No. Data!",
    };
    static const ConfigSnTexts kChinese{
        "Config S/N Constant",
        "数据存储首地址：   ",
        " SN地址区域 ",
        {"主数据地址区", "EEP数据地址区"},
        "数据类型",
        {"ASCII字符数据", "16进制数据（如：11 22..,空格分隔）"},
        "数据内容：   ",
        "请输入有效的序列号数据!",
    };
    return english ? kEnglish : kChinese;
}

const char* ConstantAreaAddress(ConstantArea area) {
    return area == ConstantArea::DataFlash ? "0x0FE00000" : "0x00000000";
}

std::string UpperCaseConstantText(std::string_view text) {
    std::string out(text);
    // Only ASCII a–z change; UTF-8 multi-byte characters stay, and ASCII-kind data is written
    // upper-cased too.
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string ConstantBytes(std::string_view text, ConstantKind kind) {
    std::string bytes;
    std::size_t i = 0;
    std::size_t characters = 0;
    std::uint8_t pending = 0;
    bool hasDigit = false;
    // At most kConstantMaxChars decoded characters, not bytes, are read.
    while (i < text.size() && characters < kConstantMaxChars) {
        const char32_t c = NextCharacter(text, i);
        ++characters;
        if (kind == ConstantKind::Ascii) {
            // One byte per character; code points above 0xFF become '?'.
            bytes.push_back(static_cast<char>(c <= 0xFF ? c : U'?'));
            continue;
        }
        // A space closes a byte even without digits, so "11  22" gives 11 00 22.
        if (c == U' ') {
            bytes.push_back(static_cast<char>(pending));
            pending = 0;
            hasDigit = false;
            continue;
        }
        const int d = c < 0x80 ? HexDigit(static_cast<char>(c)) : -1;
        // A non-hex character counts as 0, and the 8-bit cast keeps only the last two digits:
        // "123" gives 0x23.
        pending = static_cast<std::uint8_t>(pending * 16 + (d < 0 ? 0 : d));
        hasDigit = true;
    }
    // A trailing space leaves hasDigit false, so it adds no extra byte.
    if (kind == ConstantKind::Hex && hasDigit) bytes.push_back(static_cast<char>(pending));
    return bytes;
}

ConstantResult WriteSerialConstant(Engine& host, const ConstantRequest& request, std::string& message) {
    const bool english = host.state.languageFlag != 0;
    // Empty data is checked before the address, so it reports EmptyData even when the address is
    // bad.
    if (request.data.empty()) {
        message = ConfigSnCaptions(english).emptyData;
        return ConstantResult::EmptyData;
    }
    const auto parsed = ParseOperatorInteger(request.addressText, IntegerWidth::Bits32);
    if (!parsed) {
        message = InvalidIntegerMessage(request.addressText);
        return ConstantResult::InvalidAddress;
    }
    const auto a = static_cast<std::uint32_t>(*parsed);
    const std::string bytes = ConstantBytes(UpperCaseConstantText(request.data), request.kind);

    if (request.area == ConstantArea::MainFlash) {
        std::uint8_t* image = host.images.mainImage();
        for (std::size_t i = 0; i < bytes.size(); ++i)
            image[(a + static_cast<std::uint32_t>(i)) & 0xFFFFFu] = static_cast<std::uint8_t>(bytes[i]);
        host.events.imageChanged(ImageArea::MainFlash, host.chip.flashStart, host.chip.flashEnd);
    } else {
        std::uint8_t* image = host.images.infoImage();
        const std::uint32_t start = a & 0xFFFFu;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // ASCII data runs on from the start offset; hex data wraps within
            // the low 16 bits. Both stay inside the image (at most
            // 0xFFFF + kConstantMaxChars).
            const std::uint32_t offset = request.kind == ConstantKind::Ascii
                                             ? start + static_cast<std::uint32_t>(i)
                                             : (start + static_cast<std::uint32_t>(i)) & 0xFFFFu;
            image[offset] = static_cast<std::uint8_t>(bytes[i]);
        }
        host.events.imageChanged(ImageArea::UserData, 0, host.chip.dataFlashSize);
    }
    message.clear();
    return ConstantResult::Written;
}

}  // namespace velcor

