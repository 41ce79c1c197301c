/*
 * Loads key tokens and MCU secure-option flags from small text files or text. A key load works on
 * a scratch copy of the key area. KeyFieldLoad copies the area and erases the target field to
 * 0xFF, KeyFileReader parses token lines into the scratch copy from the field's start, and finish
 * copies the field back only when a record was found and it fits. The MCU-flag reader sets one
 * flag per recognised quoted option name. Both file paths read the whole file, split it into lines
 * and wipe the text afterwards.
 */
#include "images/key_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/input_file.h"
#include "images/digest.h"

namespace velcor {

namespace {

// The caller treats -1 as a character that is not a hex digit.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string_view WithoutCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Calls fn for every line of the text (LF or CR LF; a last line without a
// break counts, an empty tail after the last break does not).
template <class Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
    // For "a\r\nb\n" this yields "a" and then "b", and the loop ends on the empty tail.
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        if (nl == std::string_view::npos) {
            fn(WithoutCr(text));
            return;
        }
        fn(WithoutCr(text.substr(0, nl)));
        text.remove_prefix(nl + 1);
    }
}

// Reads a file line by line; false with the reason when it cannot be opened
// or read (a key or flag file is small: it is read whole, within its limit).
template <class Fn>
bool ForEachFileLine(const std::string& path, std::string& error, Fn&& fn) {
    std::string text;
    if (!ReadInputFile(path, InputKind::KeyFile, text, error)) return false;
    ForEachLine(text, fn);
    // The lines passed to fn point into text, so nothing may keep them past this call.
    WipeBytes(text.data(), text.size());  // key tokens do not linger in freed memory
    return true;
}

std::string HexBytes(const std::uint8_t* bytes, std::size_t first, std::size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        // The index wraps modulo kKeyAreaBytes, so a span past the end continues at offset 0.
        const std::uint8_t b = bytes[(first + i) % kKeyAreaBytes];
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

}  // namespace

// --- key area --------------------------------------------------------------------------

void KeyAreaCheck(std::uint8_t* keyArea) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < kKeyCheckedBytes; ++i) sum += keyArea[i];
    // The check value is the two's complement of the 16-bit sum. A sum of 0x1234 gives 0xEDCC,
    // stored low byte first as 0xCC, 0xED. A sum whose low 16 bits are 0 gives 0.
    const auto check = static_cast<std::uint16_t>(0x10000u - (sum & 0xFFFFu));
    keyArea[kKeyCheckLow] = static_cast<std::uint8_t>(check & 0xFF);
    keyArea[kKeyCheckLow + 1] = static_cast<std::uint8_t>(check >> 8);
}

// --- key token files -----------------------------------------------------------------------

KeyFileFormat KeyFileFormatOf(KeyFileKind kind) {
    switch (kind) {
        // Each kind gives its token, its start offset in the key area, whether the AES length is
        // tracked, and its field size in bytes.
        case KeyFileKind::Aes: return {kAesKeyToken, kAesKeyStart, true, 32};
        case KeyFileKind::Sign: return {kPublicKeyToken, kSignKeyStart, false, 64};
        case KeyFileKind::Command: return {kPublicKeyToken, kCommandKeyStart, false, 64};
    }
    // This is reached only for a value outside the enumeration.
    return {kPublicKeyToken, kSignKeyStart, false, 64};
}

KeyFileReader::KeyFileReader(const KeyFileFormat& format, std::uint8_t* keyArea) : format_(format), key_(keyArea) {
    result_.position = format.start;
}

void KeyFileReader::store(std::uint8_t value) {
    key_[result_.position] = value;
    ++result_.position;  // 8 bits: wraps within the area
    ++result_.bytesStored;
    if (format_.tracksAesLength)
        result_.aesKeyLength = static_cast<std::uint8_t>(result_.position - format_.start);
}

void KeyFileReader::line(std::string_view text) {
    text = WithoutCr(text);
    // Blank lines, lines starting with "#" and lines without the token are ignored.
    if (text.empty() || text.front() == '#') return;
    if (text.substr(0, format_.token.size()) != format_.token) return;
    // The record counts as found as soon as the token matches, even with no colon or no digits.
    // finish then copies the field, which is still all 0xFF.
    result_.recordFound = true;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return;
    unsigned value = 0;
    int digits = 0;
    for (std::size_t i = colon + 1; i < text.size(); ++i) {
        const char c = text[i];
        // Spaces and extra colons do not break a digit pair. "A BC" stores 0xAB, and the leftover
        // C becomes 0x0C.
        if (c == ' ' || c == ':') continue;
        const int d = HexDigit(c);
        // A non-hex character adds the error box and ends the line; the bytes already stored stay.
        if (d < 0) {
            result_.boxes.push_back({BoxKind::Error, kKeyErrorText});
            break;
        }
        value = 16 * value + static_cast<unsigned>(d);
        if (++digits == 2) {
            store(static_cast<std::uint8_t>(value));
            value = 0;
            digits = 0;
        }
    }
    // A digit left over becomes a byte of its own.
    if (digits == 1) store(static_cast<std::uint8_t>(value));
}

std::string KeyTooLongText(int bytes, int fieldBytes) {
    return "The key file holds " + std::to_string(bytes) + " bytes: the field of this key holds at most " +
           std::to_string(fieldBytes) + ".";
}

KeyFieldLoad::KeyFieldLoad(const KeyFileFormat& format, std::uint8_t* keyArea)
    : format_(format), key_(keyArea), reader_(format, scratch_.data()) {
    // Bytes outside the field come from the real key area. The field starts as 0xFF, so a short
    // key leaves its tail erased.
    std::copy(keyArea, keyArea + kKeyAreaBytes, scratch_.begin());
    std::fill_n(scratch_.begin() + format.start, format.fieldBytes, std::uint8_t{0xFF});
}

KeyReadResult KeyFieldLoad::finish() {
    KeyReadResult r = reader_.result();
    // With no record the key area is left untouched and no AES length is reported.
    if (!r.recordFound) {
        r.aesKeyLength.reset();
        return r;
    }
    // An oversized key writes nothing. For example, 33 bytes for a 32-byte AES field gives an
    // error box naming 33 and 32.
    if (r.bytesStored > format_.fieldBytes) {
        r.tooLong = true;
        r.recordFound = false;
        r.aesKeyLength.reset();
        r.boxes.push_back({BoxKind::Error, KeyTooLongText(r.bytesStored, format_.fieldBytes)});
        return r;
    }
    // The whole field, cleared and then filled: no byte of an earlier key stays.
    std::copy_n(scratch_.begin() + format_.start, format_.fieldBytes, key_ + format_.start);
    if (format_.tracksAesLength) r.aesKeyLength = static_cast<std::uint8_t>(r.bytesStored);
    return r;
}

KeyReadResult ReadKeyText(const KeyFileFormat& format, std::string_view text, std::uint8_t* keyArea) {
    KeyFieldLoad load(format, keyArea);
    ForEachLine(text, [&](std::string_view line) { load.line(line); });
    return load.finish();
}

KeyReadResult ReadKeyText(KeyFileKind kind, std::string_view text, std::uint8_t* keyArea) {
    return ReadKeyText(KeyFileFormatOf(kind), text, keyArea);
}

bool ReadKeyFile(KeyFileKind kind, const std::string& path, std::uint8_t* keyArea, KeyReadResult& result,
                 std::string& error) {
    KeyFieldLoad load(KeyFileFormatOf(kind), keyArea);
    const bool ok = ForEachFileLine(path, error, [&](std::string_view line) { load.line(line); });
    // If the read fails, finish never runs, so the key area is unchanged and the result is empty.
    if (!ok) {
        result = KeyReadResult{};
        return false;
    }
    result = load.finish();
    return true;
}

std::vector<std::string> KeyFileLogLines(KeyFileKind kind, const std::uint8_t* keyArea, std::uint8_t aesKeyLength) {
    switch (kind) {
        case KeyFileKind::Aes: return {AesKeyLogLine(keyArea, aesKeyLength)};
        case KeyFileKind::Sign:
            // The two 32-byte halves are logged from fixed offsets: 0 and 32 for the sign key, 64
            // and 96 for the command key.
            return {"> Load PubKey X: " + HexBytes(keyArea, 0, 32), "> Load PubKey Y: " + HexBytes(keyArea, 32, 32)};
        case KeyFileKind::Command:
            return {"> Load PubKey X: " + HexBytes(keyArea, 64, 32), "> Load PubKey Y: " + HexBytes(keyArea, 96, 32)};
    }
    return {};
}

std::string AesKeyLogLine(const std::uint8_t* keyArea, std::uint8_t aesKeyLength) {
    std::string line = "> Load Encrypt Key are : ";
    const std::size_t n = aesKeyLength;
    line += std::to_string(n) + (n == 1 ? " byte" : " bytes");
    // With no stored bytes, neither the key bytes nor a fingerprint are logged.
    if (n == 0) return line;
    std::uint8_t key[kKeyAreaBytes];
    // Copying the key makes the bytes contiguous for hashing even when the field wraps; the copy
    // is wiped right after.
    for (std::size_t i = 0; i < n; ++i) key[i] = keyArea[(kAesKeyStart + i) % kKeyAreaBytes];
    const auto digest = Sha256(key, n);
    WipeBytes(key, sizeof key);
    line += ", first " + HexBytes(keyArea, kAesKeyStart, 1);
    line += ", last " + HexBytes(keyArea, kAesKeyStart + n - 1, 1);
    // Only the first byte, the last byte and the first four digest bytes reach the log, never the
    // whole key.
    line += digest ? ", SHA-256 " + HexBytes(digest->data(), 0, 4) : std::string(", no fingerprint");
    return line;
}

// --- MCU-flag file ---------------------------------------------------------------------------

namespace {

class McuFlagsReader {
public:
    explicit McuFlagsReader(std::array<std::uint8_t, 5>& options) : options_(options) {
        // The header line always comes first in the result's lines, before any option line.
        result_.lines.emplace_back(kMcuFlagsHeadLine);
    }

    void line(std::string_view text) {
        text = WithoutCr(text);
        const std::size_t open = text.find('"');
        if (open == std::string_view::npos) return;
        const std::size_t close = text.find('"', open + 1);
        if (close == std::string_view::npos) return;
        const std::string_view key = text.substr(open + 1, close - open - 1);
        // Only the first quoted string on a line is taken as its key, and a quoted "mcu_flags" key
        // is skipped.
        if (key == "mcu_flags") return;
        for (std::size_t i = 0; i < kSecureOptionNames.size(); ++i) {
            if (key != kSecureOptionNames[i]) continue;
            result_.lines.push_back("> " + std::string(text));
            ++result_.optionLines;
            // The value starts after any colons, spaces and tabs and ends at a comma. `"x": true,`
            // sets 1, while `True` or "true " sets 0.
            std::size_t v = close + 1;
            while (v < text.size() && (text[v] == ':' || text[v] == ' ' || text[v] == '\t')) ++v;
            std::string_view value = text.substr(v);
            const std::size_t comma = value.find(',');
            if (comma != std::string_view::npos) value = value.substr(0, comma);
            options_[i] = value == "true" ? 1 : 0;
            return;
        }
    }

    McuFlagsResult finish() {
        // A text with no recognised option line changes no flag and yields the error box.
        if (result_.optionLines == 0) result_.boxes.push_back({BoxKind::Error, kNotMcuFlagsFileText});
        return result_;
    }

private:
    std::array<std::uint8_t, 5>& options_;
    McuFlagsResult result_;
};

}  // namespace

McuFlagsResult ReadMcuFlagsText(std::string_view text, std::array<std::uint8_t, 5>& secureOptionFlags) {
    McuFlagsReader reader(secureOptionFlags);
    ForEachLine(text, [&](std::string_view line) { reader.line(line); });
    return reader.finish();
}

bool ReadMcuFlagsFile(const std::string& path, std::array<std::uint8_t, 5>& secureOptionFlags, McuFlagsResult& result,
                      std::string& error) {
    McuFlagsReader reader(secureOptionFlags);
    const bool ok = ForEachFileLine(path, error, [&](std::string_view line) { reader.line(line); });
    if (!ok) {
        // If the file cannot be read, no line is parsed, so the flags are unchanged and the result
        // is empty.
        result = McuFlagsResult{};
        return false;
    }
    result = reader.finish();
    return true;
}

}  // namespace velcor
