/*
 * Parses numbers and applies command-line items of the form key or key=value to a UnitConfig:
 * ApplyFault handles fault switches, reply numbers, the delay, the unit name and the hardware
 * byte, while ApplyChipItem handles the simulated chip's state and properties. Both split an item
 * at its first '=', route numeric values through NumberValue and ParseNumber, and on failure
 * return false with a message in error; a failing item changes nothing in config.
 */
#include "unit_config.h"

#include <cctype>

namespace velcor::sim {

// Accepts decimal, or hexadecimal after 0x, 0X or $, with no sign or spaces; empty text, a bare 0x
// or $ and any value above 0xFFFFFFFF give false and leave value unchanged. For example, $1F gives
// 31.
bool ParseNumber(const std::string& text, std::uint32_t& value) {
    std::size_t i = 0;
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    } else if (text.size() > 1 && text[0] == '$') {
        base = 16;
        i = 1;
    }
    if (i >= text.size()) return false;
    std::uint64_t v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned d = 0;
        if (c >= '0' && c <= '9') {
            d = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            d = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            d = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        // The 64-bit accumulator cannot overflow: it is at most 0xFFFFFFFF before each step, so
        // one more digit stays well within 64 bits.
        v = v * base + d;
        if (v > 0xFFFFFFFFu) return false;
    }
    value = static_cast<std::uint32_t>(v);
    return true;
}

namespace {

// Splits at the first '=' only, so name=a=b gives the name a=b; drop= has a value, but an empty
// one that ParseNumber rejects.
void SplitItem(const std::string& item, std::string& key, std::string& value, bool& hasValue) {
    const auto eq = item.find('=');
    hasValue = eq != std::string::npos;
    key = hasValue ? item.substr(0, eq) : item;
    value = hasValue ? item.substr(eq + 1) : std::string();
}

// A missing value, bad digits and a number above max all end in the same message.
bool NumberValue(const std::string& key, const std::string& value, bool hasValue,
                 std::uint32_t max, std::uint32_t& out, std::string& error) {
    if (!hasValue || !ParseNumber(value, out) || out > max) {
        error = "'" + key + "' needs a number from 0 to " + std::to_string(max) + ", got '" + value + "'";
        return false;
    }
    return true;
}

bool ValidName(const std::string& name, std::string& error) {
    if (name.empty() || name.size() > kMaxNameLength) {
        error = "a unit name must have 1 to 256 characters";
        return false;
    }
    return true;
}

}  // namespace

bool ApplyFault(const std::string& item, UnitConfig& config, std::string& error) {
    std::string key, value;
    bool hasValue = false;
    SplitItem(item, key, value, hasValue);
    FaultConfig& f = config.faults;
    std::uint32_t n = 0;
    // Switches take no value, so silent=1 falls through to the unknown-fault error.
    if (key == "silent" && !hasValue) {
        f.silent = true;
    } else if (key == "noise" && !hasValue) {
        f.noise = true;
    } else if (key == "stall-cycle" && !hasValue) {
        f.stallCycle = true;
    } else if (key == "unplug-in-cycle" && !hasValue) {
        f.unplugInCycle = true;
    } else if (key == "drop") {
        // drop and bad-crc may repeat; each item adds one reply number to its list, duplicates
        // included.
        if (!NumberValue(key, value, hasValue, 0xFFFFFFFFu, n, error)) return false;
        if (n == 0) { error = "reply numbers count from 1"; return false; }
        f.dropReplies.push_back(n);
    } else if (key == "bad-crc") {
        if (!NumberValue(key, value, hasValue, 0xFFFFFFFFu, n, error)) return false;
        if (n == 0) { error = "reply numbers count from 1"; return false; }
        f.corruptReplies.push_back(n);
    } else if (key == "unplug-after") {
        // 0 is accepted and, by the unit's check, turns the unplug off.
        if (!NumberValue(key, value, hasValue, 0xFFFFFFFFu, n, error)) return false;
        f.unplugAfterFrames = n;
    } else if (key == "delay") {
        // Capped at 600000 ms, ten minutes.
        if (!NumberValue(key, value, hasValue, 600000, n, error)) return false;
        f.replyDelayMs = n;
    } else if (key == "name" && hasValue) {
        if (!ValidName(value, error)) return false;
        config.name = value;
    } else if (key == "hw") {
        if (!NumberValue(key, value, hasValue, 0xFF, n, error)) return false;
        config.hardware = static_cast<std::uint8_t>(n);
    } else {
        error = "unknown fault '" + item + "'";
        return false;
    }
    return true;
}

bool ApplyChipItem(const std::string& item, UnitConfig& config, std::string& error) {
    std::string key, value;
    bool hasValue = false;
    SplitItem(item, key, value, hasValue);
    ChipConfig& c = config.chip;
    std::uint32_t n = 0;
    if (!hasValue && key == "blank") {
        c.state = ChipState::kBlank;
    } else if (!hasValue && key == "non-blank") {
        c.state = ChipState::kNonBlank;
    } else if (!hasValue && key == "protected") {
        c.state = ChipState::kProtected;
    } else if (!hasValue && key == "absent") {
        c.state = ChipState::kAbsent;
    } else if (key == "flash-kb") {
        // 0 is allowed; 16 passes and 18 fails the multiple-of-4 rule.
        if (!NumberValue(key, value, hasValue, 4096, n, error)) return false;
        if (n % 4 != 0) { error = "flash-kb must be a multiple of 4"; return false; }
        c.flashKb = n;
    } else if (key == "verify-mismatch") {
        // The limit, 4194303, is one below 4096 KB counted in bytes, the flash-kb maximum.
        if (!NumberValue(key, value, hasValue, 4u * 1024 * 1024 - 1, n, error)) return false;
        c.verifyMismatchAt = n;
    } else if (key == "chip-code") {
        if (!NumberValue(key, value, hasValue, 0xFF, n, error)) return false;
        c.chipCode = static_cast<std::int32_t>(n);
    } else if (key == "part-no") {
        if (!NumberValue(key, value, hasValue, 0xFFFF, n, error)) return false;
        c.partNumber = static_cast<std::uint16_t>(n);
    } else if (key == "family") {
        if (!NumberValue(key, value, hasValue, 0xFFFF, n, error)) return false;
        c.familyNumber = static_cast<std::uint16_t>(n);
    } else if (key == "ram-kb") {
        if (!NumberValue(key, value, hasValue, 0xFFFF, n, error)) return false;
        c.ramKb = static_cast<std::uint16_t>(n);
    } else if (key == "result") {
        if (!NumberValue(key, value, hasValue, 0xFF, n, error)) return false;
        c.resultCode = static_cast<std::uint8_t>(n);
    } else if (key == "uid" && hasValue) {
        // Up to 32 hexadecimal digits, most significant byte first.
        if (value.empty() || value.size() > 32 || value.size() % 2 != 0) {
            error = "uid needs 2 to 32 hexadecimal digits, an even number";
            return false;
        }
        // For example, 0A0B puts 0A into uid[1] and 0B into uid[0]; the other 14 bytes stay zero,
        // and all 16 replace the previous uid.
        std::uint8_t uid[16] = {};
        const std::size_t bytes = value.size() / 2;
        for (std::size_t i = 0; i < bytes; ++i) {
            std::uint32_t b = 0;
            // Each pair goes through ParseNumber with a 0x prefix, so any non-hex character, such
            // as a sign, is rejected.
            if (!ParseNumber("0x" + value.substr(2 * i, 2), b)) {
                error = "uid needs hexadecimal digits, got '" + value + "'";
                return false;
            }
            uid[bytes - 1 - i] = static_cast<std::uint8_t>(b);  // stored least significant first
        }
        for (std::size_t i = 0; i < 16; ++i) c.uid[i] = uid[i];
    } else {
        error = "unknown chip setting '" + item + "'";
        return false;
    }
    return true;
}

}  // namespace velcor::sim
