#include "common/terminal_text.h"

#include <cstdint>

namespace velcor {

namespace {

// Length of the valid, printable UTF-8 sequence at text[i], or 0 when the
// byte there has to be escaped.
std::size_t PrintableAt(std::string_view text, std::size_t i) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    if (b >= 0x20 && b < 0x7F) return 1;
    if (b < 0xC2 || b > 0xF4) return 0;  // control, DEL, continuation, overlong lead, beyond U+10FFFF
    const std::size_t n = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (i + n > text.size()) return 0;
    std::uint32_t cp = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<std::uint8_t>(text[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    if (cp >= 0x80 && cp <= 0x9F) return 0;  // C1 controls (CSI and the like)
    if (cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069))
        return 0;  // line separators and bidirectional overrides
    return n;
}

}  // namespace

bool IsTerminalSafe(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = PrintableAt(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string TerminalSafe(std::string_view text) {
    if (IsTerminalSafe(text)) return std::string(text);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = PrintableAt(text, i);
        if (n > 0) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        const auto b = static_cast<std::uint8_t>(text[i]);
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
        ++i;
    }
    return out;
}

}  // namespace velcor
