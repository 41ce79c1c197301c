/*
 * Turns the unit simulator's boot-loader arguments into BootloaderOptions, which are mostly fault
 * switches in config.faults. ParseBootloaderOptions walks the arguments once. For an argument
 * written "--opt=value" it splits off the value; otherwise it takes the value from the next
 * argument. Three local helpers share the loop's state: value() fetches a value, number() fetches
 * and range-checks it through ParseNumber, and flag() refuses a value. Reply faults name a WHICH
 * target, read by ParseTarget, plus extra colon-separated fields split out by SplitFields. The
 * first bad argument stops parsing with `error` set. BootloaderUsage is the matching help text.
 */
#include "bootloader/bootloader_options.h"

#include <cerrno>
#include <cstdlib>

namespace velcor::sim {

namespace {

// Decimal, 0x.. or $.. hexadecimal; the whole text must be a number in [lo, hi].
bool ParseNumber(const std::string& text, long lo, long hi, long& out) {
    std::string digits = text;
    int base = 10;
    // The size test means a prefix is stripped only when at least one character follows it. For
    // example, "0x" alone stays whole, strtol reads only its "0" as decimal, and the end check
    // then fails at the "x".
    if (digits.size() > 2 && (digits.compare(0, 2, "0x") == 0 || digits.compare(0, 2, "0X") == 0)) {
        digits = digits.substr(2);
        base = 16;
    } else if (digits.size() > 1 && digits[0] == '$') {
        digits = digits.substr(1);
        base = 16;
    }
    if (digits.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(digits.c_str(), &end, base);
    // strtol accepts leading blanks and a sign, so it is the [lo, hi] check that keeps out values
    // such as "-1". The end check refuses trailing text like "12k", and errno catches values too
    // large for a long.
    if (errno != 0 || end == nullptr || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

// "identify", "verify", "all" or a block number 0..13.
bool ParseTarget(const std::string& text, ReplyTarget& target) {
    long k = 0;
    if (text == "identify") {
        target.kind = ReplyTarget::Kind::kIdentify;
    } else if (text == "verify") {
        target.kind = ReplyTarget::Kind::kVerify;
    } else if (text == "all") {
        target.kind = ReplyTarget::Kind::kAll;
    } else if (ParseNumber(text, 0, static_cast<long>(bootloader::kBlockCount) - 1, k)) {
        target.kind = ReplyTarget::Kind::kBlock;
        target.block = static_cast<int>(k);
    } else {
        return false;
    }
    return true;
}

// Splits "a:b:c" at its colons.
std::vector<std::string> SplitFields(const std::string& text) {
    // The result always has at least one field: "" gives {""}, "a:" gives {"a", ""} and "a::b"
    // gives {"a", "", "b"}. Callers therefore may read fields[0] without checking the size.
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        const auto colon = text.find(':', from);
        fields.push_back(text.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    return fields;
}

}  // namespace

bool ParseBootloaderOptions(const std::vector<std::string>& args, BootloaderOptions& options, std::string& error) {
    // Resetting first means nothing survives from an earlier call. On a false return, options
    // holds whatever the arguments before the bad one had set.
    options = BootloaderOptions{};
    auto& f = options.config.faults;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        std::string v;
        bool hasInline = false;
        // Only arguments that start with "--" are split, at their first '='. So "--name=a=b" gives
        // the value "a=b", while "-h=x" stays whole and is reported as unknown.
        if (const auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            v = a.substr(eq + 1);
            a = a.substr(0, eq);
            hasInline = true;
        }
        // This consumes the next argument even when it looks like an option, so "--name --hw"
        // names the unit "--hw".
        auto value = [&]() {
            if (hasInline) return true;
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        auto number = [&](long lo, long hi, long& out) {
            if (!value()) return false;
            if (!ParseNumber(v, lo, hi, out)) {
                error = a + ": \"" + v + "\" is not a number from " + std::to_string(lo) + " to " + std::to_string(hi);
                return false;
            }
            return true;
        };
        // An inline value is refused even when it is empty, so "--silent=" fails as well.
        auto flag = [&]() {
            if (hasInline) {
                error = a + " takes no value";
                return false;
            }
            return true;
        };
        long n = 0;
        const long lastBlock = static_cast<long>(bootloader::kBlockCount) - 1;
        // --help only sets a flag and parsing continues, so a later bad argument still returns
        // false.
        if (a == "--help" || a == "-h") {
            options.help = true;
        } else if (a == "--name") {
            if (!value()) return false;
            // The 200 limit counts bytes of the std::string, not characters.
            if (v.empty() || v.size() > 200) {
                error = "--name needs 1 to 200 characters";
                return false;
            }
            options.config.name = v;
        } else if (a == "--hw") {
            if (!number(0, 255, n)) return false;
            options.config.hardware = static_cast<std::uint8_t>(n);
        } else if (a == "--image-in") {
            if (!value()) return false;
            options.imageIn = v;
        } else if (a == "--image-out") {
            if (!value()) return false;
            options.imageOut = v;
        } else if (a == "--silent") {
            if (!flag()) return false;
            f.silent = true;
        } else if (a == "--identify-limit") {
            if (!number(0, 1000000, n)) return false;
            f.identifyLimit = static_cast<int>(n);
        } else if (a == "--no-device") {
            if (!flag()) return false;
            f.noDevice = true;
        } else if (a == "--silent-block") {
            if (!number(0, lastBlock, n)) return false;
            f.silentBlock = static_cast<int>(n);
        } else if (a == "--bad-check-block") {
            if (!number(0, lastBlock, n)) return false;
            f.badCheckBlock = static_cast<int>(n);
        } else if (a == "--fail-block") {
            if (!value()) return false;
            // With no colon, substr(0, npos) takes the whole value as the block and the status
            // keeps its value from BootloaderOptions{}. "3:" fails, because an empty status is not
            // a number.
            const auto colon = v.find(':');
            const std::string block = v.substr(0, colon);
            if (!ParseNumber(block, 0, lastBlock, n)) {
                error = "--fail-block: \"" + v + "\" is not BLOCK or BLOCK:STATUS (block 0 to 13)";
                return false;
            }
            f.failBlock = static_cast<int>(n);
            if (colon != std::string::npos) {
                if (!ParseNumber(v.substr(colon + 1), 1, 255, n)) {
                    error = "--fail-block: status must be 1 to 255";
                    return false;
                }
                f.failStatus = static_cast<std::uint8_t>(n);
            }
        } else if (a == "--silent-verify") {
            if (!flag()) return false;
            f.silentVerify = true;
        } else if (a == "--wrong-sums") {
            if (!flag()) return false;
            f.wrongSums = true;
        } else if (a == "--verify-status") {
            if (!number(1, 255, n)) return false;
            f.verifyStatus = static_cast<int>(n);
        } else if (a == "--wrong-sum-copy") {
            if (!value()) return false;
            // The range check rejects text that is not a number; the second test then narrows
            // 8..26 to the four allowed offsets, so 9 or 25 are refused.
            if (!ParseNumber(v, 8, 26, n) || (n != 8 && n != 10 && n != 24 && n != 26)) {
                error = "--wrong-sum-copy: the offset is 8, 10, 24 or 26";
                return false;
            }
            f.wrongSumCopy = static_cast<int>(n);
        } else if (a == "--bad-escape" || a == "--short-reply" || a == "--zero-length" || a == "--slow-reply" ||
                   a == "--split-reply") {
            if (!value()) return false;
            const std::vector<std::string> fields = SplitFields(v);
            ReplyTarget target;
            const std::string which = "WHICH is identify, verify, all or a block 0 to 13";
            // fields[0] is the text before the first colon, or the whole value when there is none.
            if (!ParseTarget(fields[0], target)) {
                error = a + ": \"" + v + "\": " + which;
                return false;
            }
            // This cannot underflow, because SplitFields returns at least one field.
            const std::size_t extra = fields.size() - 1;
            // Here `i` is the field index, not the argument index. The message names the field,
            // for example "--slow-reply: MS must be 1 to 60000".
            auto fieldNumber = [&](std::size_t i, long lo, long hi, const char* what, long& out) {
                if (ParseNumber(fields[i], lo, hi, out)) return true;
                error = a + ": " + what + " must be " + std::to_string(lo) + " to " + std::to_string(hi);
                return false;
            };
            if (a == "--bad-escape") {
                if (extra != 0) {
                    error = a + " takes WHICH only";
                    return false;
                }
                f.badEscape = target;
            } else if (a == "--short-reply") {
                if (extra > 1) {
                    error = a + " takes WHICH[:BYTES]";
                    return false;
                }
                if (extra == 1 && !fieldNumber(1, 1, 255, "BYTES", n)) return false;
                f.shortReply = target;
                // Without a BYTES field, shortBytes is set to 0 rather than kept from an earlier
                // --short-reply.
                f.shortBytes = extra == 1 ? static_cast<std::size_t>(n) : 0;
            } else if (a == "--zero-length") {
                // "all" is accepted as a target here; only an explicit identify target is refused.
                if (extra != 0 || target.kind == ReplyTarget::Kind::kIdentify) {
                    error = a + " takes WHICH only (the identify reply has no length field)";
                    return false;
                }
                f.zeroLength = target;
            } else if (a == "--slow-reply") {
                if (extra != 1) {
                    error = a + " takes WHICH:MS";
                    return false;
                }
                if (!fieldNumber(1, 1, 60000, "MS", n)) return false;
                f.slowReply = target;
                f.slowMs = static_cast<std::uint32_t>(n);
            } else {
                // PIECES and GAP_MS are written only when given. For example, "3:4:10" sets 4
                // pieces 10 ms apart on block 3, while a bare "3" keeps whatever pieces and gap
                // were already set, whether from the defaults or from an earlier --split-reply.
                if (extra > 2) {
                    error = a + " takes WHICH[:PIECES[:GAP_MS]]";
                    return false;
                }
                if (extra >= 1 && !fieldNumber(1, 2, 64, "PIECES", n)) return false;
                if (extra >= 1) f.splitPieces = static_cast<int>(n);
                // The piece count is already stored when GAP_MS fails its check, but the whole
                // parse then returns false anyway.
                if (extra == 2 && !fieldNumber(2, 0, 1000, "GAP_MS", n)) return false;
                if (extra == 2) f.splitGapMs = static_cast<std::uint32_t>(n);
                f.splitReply = target;
            }
        } else if (a == "--verbose") {
            if (!flag()) return false;
            options.verbose = true;
        } else {
            // The message quotes the full argument, including any "=value" that was split off from
            // `a`.
            error = "unknown boot-loader option \"" + args[i] + "\"";
            return false;
        }
    }
    return true;
}

const char* BootloaderUsage() {
    return "usage: velcor-unitsim --bootloader [options]\n"
           "  --name TEXT            name reported at identify offset 27 (default \"Velcor200EFM V3\")\n"
           "  --hw BYTE              hardware byte of the identify reply (default 0x36)\n"
           "  --image-in FILE        flash contents at start (28672 bytes; default erased, 0xFF)\n"
           "  --image-out FILE       write the flash region to FILE after every accepted block and at exit\n"
           "  --silent               answer nothing\n"
           "  --identify-limit N     answer only the first N identify requests\n"
           "  --no-device            answer identify with n = 0 (no device)\n"
           "  --silent-block K       never acknowledge block K (0..13)\n"
           "  --bad-check-block K    acknowledge block K with a wrong check value\n"
           "  --fail-block K[:S]     refuse block K with status S (default 0x49)\n"
           "  --silent-verify        never answer the verify command\n"
           "  --wrong-sums           report check values on verify that do not match the flash\n"
           "  --verify-status S      answer verify with failure status S\n"
           "  --wrong-sum-copy OFF   verify: only the check word at offset OFF (8, 10, 24, 26) is wrong\n"
           "Reply faults; WHICH is identify, verify, all or a block number 0..13:\n"
           "  --bad-escape WHICH     an escape byte followed by no escape code in the reply\n"
           "  --short-reply WHICH[:BYTES]  cut the reply packet to BYTES (default: one byte short)\n"
           "  --zero-length WHICH    length field 0 in the reply (not identify)\n"
           "  --slow-reply WHICH:MS  send the reply MS milliseconds late (1..60000)\n"
           "  --split-reply WHICH[:PIECES[:GAP_MS]]  write the reply in PIECES writes (2..64, default 3)\n"
           "                         GAP_MS apart (0..1000, default 1)\n"
           "  --verbose              log every request on stderr\n";
}

}  // namespace velcor::sim
