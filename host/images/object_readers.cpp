#include "images/object_readers.h"

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "common/atomic_file.h"
#include "common/input_file.h"
#include "images/image_buffers.h"

namespace velcor {

namespace {

// --- the hex-pair rule ---------------------------------------------------------
// "A".."Z" and "a".."z" give 10..35, every other character its code minus
// 0x30; a byte is 16 * first + second, kept in 8 bits. Damage that slips
// through is left to the check sum.
constexpr std::array<std::uint8_t, 256> MakeDigitTable() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        if (c >= 'A' && c <= 'Z') t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'z') t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
        else t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 0x30);
    }
    return t;
}
constexpr std::array<std::uint8_t, 256> kDigit = MakeDigitTable();

// The rule for every pair of characters at once: one load per byte read.
// Bit 8 of an entry marks a pair holding a line break character (LF or CR),
// so that a line decoded in one pass can tell that it did not run into the
// next one, nor took the CR of its own line break for a digit.
constexpr std::uint16_t kBreakFlag = 0x100;
// Built by the compiler (read-only data): nothing to fill at every start, and
// only the pages a file's characters reach are ever read in.
struct PairTable {
    constexpr PairTable() : byPair{} {
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned b = 0; b < 256; ++b)
                byPair[a | (b << 8)] = static_cast<std::uint16_t>(((kDigit[a] << 4) + kDigit[b]) & 0xFF) |
                                       ((a == '\n' || b == '\n' || a == '\r' || b == '\r') ? kBreakFlag : 0);
    }
    std::uint16_t byPair[65536];
};
constexpr PairTable kPairs;

inline std::uint16_t PairEntry(const char* p) {
    const unsigned a = static_cast<unsigned char>(p[0]);
    const unsigned b = static_cast<unsigned char>(p[1]);
    return kPairs.byPair[a | (b << 8)];
}

inline std::uint8_t Pair(const char* p) { return static_cast<std::uint8_t>(PairEntry(p)); }

// Decodes `count` pairs from `text` into `out` by the table; false when one
// of them holds a line break character.
inline bool DecodePairsByTable(const char* text, std::size_t count, std::uint8_t* out) {
    std::uint16_t flags = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint16_t e = PairEntry(text + 2 * k);
        out[k] = static_cast<std::uint8_t>(e);
        flags |= e;
    }
    return (flags & kBreakFlag) == 0;
}

#if defined(__SSE2__)
// Eight pairs of hex digits (16 characters) into 8 bytes; false, with nothing
// written, when a character is not one of 0-9, A-F, a-f (the table then
// decodes the line by the general rule, line breaks and damage included).
inline bool DecodeEightPairs(const char* text, std::uint8_t* out) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    // Unsigned "below" through a signed compare of values moved by 0x80.
    const __m128i digit = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    const __m128i isDigit = _mm_cmplt_epi8(_mm_xor_si128(digit, bias), _mm_set1_epi8(static_cast<char>(10 ^ 0x80)));
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i isLetter = _mm_cmplt_epi8(_mm_xor_si128(letter, bias), _mm_set1_epi8(static_cast<char>(6 ^ 0x80)));
    if (_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)) != 0xFFFF) return false;
    const __m128i nibble = _mm_or_si128(_mm_and_si128(isDigit, digit),
                                        _mm_andnot_si128(isDigit, _mm_add_epi8(letter, _mm_set1_epi8(10))));
    // Each 16-bit lane holds the first digit in its low byte, the second in its high byte.
    const __m128i high = _mm_slli_epi16(_mm_and_si128(nibble, _mm_set1_epi16(0x00FF)), 4);
    const __m128i bytes = _mm_or_si128(high, _mm_srli_epi16(nibble, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(bytes, bytes));
    return true;
}
#endif

// Decodes `count` pairs from `text` into `out`; false when one of them holds
// a line break character. Runs of well-formed digits go eight pairs a step;
// anything else goes by the table, so that both give the same bytes.
inline bool DecodePairs(const char* text, std::size_t count, std::uint8_t* out) {
#if defined(__SSE2__)
    if (count < 8) return DecodePairsByTable(text, count, out);
    std::size_t k = 0;
    for (; count - k >= 8; k += 8) {
        if (!DecodeEightPairs(text + 2 * k, out + k)) return DecodePairsByTable(text, count, out);
    }
    // The last pairs: the eight that end the run, decoded again where they
    // overlap the step before (the same bytes).
    if (k < count && !DecodeEightPairs(text + 2 * (count - 8), out + count - 8))
        return DecodePairsByTable(text, count, out);
    return true;
#else
    return DecodePairsByTable(text, count, out);
#endif
}

// Where a line whose text should end at `expected` really ends: the length of
// its line break there (1 for LF or a lone CR, 2 for CR LF), or 0 when it does
// not end there. A CR that ends the text given is a break of 1; an LF that
// follows it in the next block belongs to it (LineReader).
inline std::size_t BreakAt(const char* s, std::size_t avail, std::size_t expected) {
    if (expected >= avail) return 0;
    if (s[expected] == '\n') return 1;
    if (s[expected] == '\r') return expected + 1 < avail && s[expected + 1] == '\n' ? 2 : 1;
    return 0;
}

// The line that starts at s: its length up to the first line break (LF,
// CR LF or a lone CR), and in `brk` the length of that break, 0 when the text
// ends before any.
inline std::size_t LineEnd(const char* s, std::size_t avail, std::size_t& brk) {
    const void* nl = std::memchr(s, '\n', avail);
    const std::size_t toLf = nl == nullptr ? avail : static_cast<std::size_t>(static_cast<const char*>(nl) - s);
    if (const void* cr = std::memchr(s, '\r', toLf)) {
        const std::size_t len = static_cast<std::size_t>(static_cast<const char*>(cr) - s);
        brk = len + 1 < avail && s[len + 1] == '\n' ? 2 : 1;
        return len;
    }
    brk = nl == nullptr ? 0 : 1;
    return toLf;
}

// Copies a record's n bytes (at most 255) in moves of a fixed size, the
// last one overlapping the one before: a copy of a length known only at run
// time would start up a string move for every record.
inline void CopyRecordBytes(std::uint8_t* out, const std::uint8_t* in, std::uint32_t n) {
    if (n >= 16) {
        std::uint32_t i = 0;
        for (; n - i >= 16; i += 16) std::memcpy(out + i, in + i, 16);
        if (i < n) std::memcpy(out + n - 16, in + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(out, in, 8);
        std::memcpy(out + n - 8, in + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(out, in, 4);
        std::memcpy(out + n - 4, in + n - 4, 4);
    } else {
        for (std::uint32_t i = 0; i < n; ++i) out[i] = in[i];
    }
}

#if defined(__SSE2__)
// Sixteen zero bytes, then sixteen 0xFF: from offset r, a mask of the last r
// bytes of sixteen.
alignas(16) constexpr std::uint8_t kLastBytesMask[32] = {0,    0,    0,    0,    0,    0,    0,    0,
                                                         0,    0,    0,    0,    0,    0,    0,    0,
                                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
#endif

// The sum of a record's n bytes (at most 255): sixteen a step with SSE2,
// the last step overlapping the one before with the bytes counted already
// masked off, so that nothing past the record is read.
inline std::uint32_t RecordSum(const std::uint8_t* bytes, std::uint32_t n) {
#if defined(__SSE2__)
    if (n >= 16) {
        const __m128i zero = _mm_setzero_si128();
        __m128i acc = zero;
        std::uint32_t i = 0;
        for (; n - i >= 16; i += 16)
            acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), zero));
        if (i < n) {
            const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + n - 16));
            const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLastBytesMask + (n - i)));
            acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_and_si128(last, mask), zero));
        }
        return static_cast<std::uint32_t>(_mm_cvtsi128_si32(acc)) +
               static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(acc, acc)));
    }
#endif
    return ByteSum(bytes, n);
}

// Stores the first `fit` of a record's n data bytes, adds their sum to
// `storedSum` and returns the sum of all n (for the check byte).
inline std::uint32_t StoreAndSum(const std::uint8_t* bytes, std::uint32_t n, std::uint32_t fit, std::uint8_t* out,
                                 std::uint32_t& storedSum) {
    CopyRecordBytes(out, bytes, fit);
    const std::uint32_t stored = RecordSum(bytes, fit);
    storedSum += stored;
    return fit == n ? stored : stored + RecordSum(bytes + fit, n - fit);
}

constexpr int kStop = -1;

// Decodes n data bytes at `text`, stores those that fit (`fit` of them) at
// `out`, and returns the 8-bit sum of all n plus the byte sum of the stored ones.
inline std::uint8_t DecodeData(const char* text, std::uint32_t n, std::uint8_t* out, std::uint32_t fit,
                               std::uint32_t& storedSum) {
    std::uint32_t check = 0;
    std::uint32_t stored = 0;
    std::uint32_t i = 0;
    for (; i < fit; ++i) {
        const std::uint8_t b = Pair(text + 2 * i);
        out[i] = b;
        check += b;
        stored += b;
    }
    for (; i < n; ++i) check += Pair(text + 2 * i);
    storedSum += stored;
    return static_cast<std::uint8_t>(check);
}

// --- Intel HEX -------------------------------------------------------------------

struct HexParser {
    explicit HexParser(const ReadTarget& t) : target(t) {}
    ReadTarget target;
    std::uint32_t start = 0xFFFFFFFFu;
    std::uint32_t end = 0;
    std::uint32_t segmentBase = 0;
    std::uint32_t linearBase = 0;
    std::uint32_t sum = 0;

    int Line(const char* s, std::size_t len) {
        if (len == 11 && (std::memcmp(s, ":00000001FF", 11) == 0 || std::memcmp(s, ":00FFFF0101", 11) == 0))
            return kStop;
        if (s[0] != ':') return kLineStart;
        const std::uint32_t n = Pair(s + 1);
        if (n == 0) return kLineOk;
        if (len < 9) return kLineCheck;
        const std::uint8_t hi = Pair(s + 3);
        const std::uint8_t lo = Pair(s + 5);
        const std::uint8_t type = Pair(s + 7);
        const std::uint32_t address = (static_cast<std::uint32_t>(hi) << 8) | lo;
        const std::uint8_t s0 = static_cast<std::uint8_t>(n + hi + lo + type);
        switch (type) {
            case 0: return Data(s, len, n, address, s0);
            case 2:
            case 4: {
                if (address != 0) return kLineAddressField;
                if (len < 15) return kLineCheck;
                const std::uint8_t vh = Pair(s + 9);
                const std::uint8_t vl = Pair(s + 11);
                const std::uint32_t v = (static_cast<std::uint32_t>(vh) << 8) | vl;
                if (type == 2) segmentBase = v * 16u;
                else linearBase = v * 65536u;
                return static_cast<std::uint8_t>(s0 + vh + vl + Pair(s + 13)) == 0 ? kLineOk : kLineCheck;
            }
            case 1:
            case 3:
            case 5: return kLineOk;
            default: return kLineRecordType;
        }
    }

    // A well-formed line read in one pass: its pairs are decoded once and the
    // record is taken from the bytes. False leaves the line to Line().
    bool Fast(const char* s, std::size_t avail, std::size_t& advance, int& result) {
        if (avail < 12 || s[0] != ':') return false;
        const std::uint16_t first = PairEntry(s + 1);
        if ((first & kBreakFlag) != 0) return false;
        const std::uint32_t n = static_cast<std::uint8_t>(first);
        const std::size_t len = 11 + 2 * static_cast<std::size_t>(n);
        const std::size_t brk = BreakAt(s, avail, len);
        if (brk == 0) return false;
        std::uint8_t rec[5 + 255];
        if (!DecodePairs(s + 1, 5 + n, rec)) return false;
        advance = len + brk;
        if (n == 0) {
            const bool stop = std::memcmp(s, ":00000001FF", 11) == 0 || std::memcmp(s, ":00FFFF0101", 11) == 0;
            result = stop ? kStop : kLineOk;
            return true;
        }
        const std::uint32_t address = (static_cast<std::uint32_t>(rec[1]) << 8) | rec[2];
        const std::uint8_t type = rec[3];
        const std::uint8_t s0 = static_cast<std::uint8_t>(n + rec[1] + rec[2] + type);
        switch (type) {
            case 0: result = DataBytes(rec + 4, n, address, s0); break;
            case 2:
            case 4:
                if (address != 0) {
                    result = kLineAddressField;
                } else if (n < 2) {
                    result = kLineCheck;  // shorter than an address record
                } else {
                    const std::uint32_t v = (static_cast<std::uint32_t>(rec[4]) << 8) | rec[5];
                    if (type == 2) segmentBase = v * 16u;
                    else linearBase = v * 65536u;
                    result = static_cast<std::uint8_t>(s0 + rec[4] + rec[5] + rec[6]) == 0 ? kLineOk : kLineCheck;
                }
                break;
            case 1:
            case 3:
            case 5: result = kLineOk; break;
            default: result = kLineRecordType; break;
        }
        return true;
    }

    // A record below the base, or beyond the 4 MiB window and not for the
    // information block, is skipped.
    bool Outside(std::uint32_t a) const {
        if (a < target.base) return true;
        const bool toInfo = a >= kInfoBase && a < kInfoRouteEnd;
        return !toInfo && a - target.base > 0x3FFFFFu;
    }
    // Where the n bytes of a record at `a` go and how many of them fit; main
    // data also widens the file's address range.
    void Place(std::uint32_t a, std::uint32_t n, std::uint8_t*& out, std::uint32_t& fit) {
        if (a >= kInfoBase && a < kInfoRouteEnd) {
            const std::uint32_t off = a - kInfoBase;
            out = target.info + off;
            fit = off >= kInfoImageSize ? 0 : std::min<std::uint32_t>(n, static_cast<std::uint32_t>(kInfoImageSize) - off);
            return;
        }
        if (a < start) start = a;
        if (a + n - 1 > end) end = a + n - 1;
        const std::uint32_t off = a - target.base;
        out = target.dest + off;
        fit = off >= target.destWindow ? 0 : std::min(n, target.destWindow - off);
    }

    // A data record whose n bytes and check byte are decoded already.
    int DataBytes(const std::uint8_t* data, std::uint32_t n, std::uint32_t address, std::uint8_t s0) {
        const std::uint32_t a = linearBase + segmentBase + address;
        if (Outside(a)) return kLineOk;
        std::uint8_t* out;
        std::uint32_t fit;
        Place(a, n, out, fit);
        const std::uint32_t all = StoreAndSum(data, n, fit, out, sum);
        return static_cast<std::uint8_t>(s0 + all + data[n]) == 0 ? kLineOk : kLineCheck;
    }

    int Data(const char* s, std::size_t len, std::uint32_t n, std::uint32_t address, std::uint8_t s0) {
        const std::uint32_t a = linearBase + segmentBase + address;
        if (Outside(a)) return kLineOk;
        if (len < 11 + 2 * static_cast<std::size_t>(n)) return kLineCheck;
        std::uint8_t* out;
        std::uint32_t fit;
        Place(a, n, out, fit);
        const std::uint8_t check = DecodeData(s + 9, n, out, fit, sum);
        return static_cast<std::uint8_t>(s0 + check + Pair(s + 9 + 2 * n)) == 0 ? kLineOk : kLineCheck;
    }
};

// --- Motorola S-record --------------------------------------------------------------

struct SRecordParser {
    explicit SRecordParser(const ReadTarget& t) : target(t) {}
    ReadTarget target;
    std::uint32_t start = 0xFFFFFFFFu;
    std::uint32_t end = 0;
    std::uint32_t sum = 0;

    // A well-formed S1, S2 or S3 line read in one pass (see HexParser::Fast).
    bool Fast(const char* s, std::size_t avail, std::size_t& advance, int& result) {
        if (avail < 6 || s[0] != 'S') return false;
        const std::uint32_t t = static_cast<std::uint8_t>(s[1] - '0');
        if (t < 1 || t > 3) return false;
        const std::uint16_t first = PairEntry(s + 2);
        if ((first & kBreakFlag) != 0) return false;
        const std::uint32_t c = static_cast<std::uint8_t>(first);
        const std::uint32_t addressBytes = t + 1u;
        if (c < addressBytes + 1) return false;
        const std::size_t len = 4 + 2 * static_cast<std::size_t>(c);
        const std::size_t brk = BreakAt(s, avail, len);
        if (brk == 0) return false;
        std::uint8_t rec[1 + 255];
        if (!DecodePairs(s + 2, 1 + c, rec)) return false;
        advance = len + brk;
        std::uint32_t address = 0;
        std::uint32_t s0 = c;
        for (std::uint32_t i = 1; i <= addressBytes; ++i) {
            address = (address << 8) | rec[i];
            s0 += rec[i];
        }
        result = Outside(address) ? kLineOk
                                  : DataBytes(rec + 1 + addressBytes, c - addressBytes - 1, address,
                                              static_cast<std::uint8_t>(s0));
        return true;
    }

    // Data below the base is skipped.
    bool Outside(std::uint32_t address) const { return address < target.base; }
    // Where the m bytes of a record at `address` go and how many of them fit;
    // every record also widens the file's address range. Information-block
    // data goes by its absolute address, whatever the window's base (the main
    // flash may start at 0x08000000).
    void Place(std::uint32_t address, std::uint32_t m, std::uint8_t*& out, std::uint32_t& fit) {
        if (address < start) start = address;
        if (address + m - 1 > end) end = address + m - 1;
        if (address >= kInfoBase) {
            const std::uint32_t off = address - kInfoBase;
            out = target.info + off;
            fit = off >= kInfoImageSize ? 0 : std::min<std::uint32_t>(m, static_cast<std::uint32_t>(kInfoImageSize) - off);
            return;
        }
        const std::uint32_t off = address - target.base;
        out = target.dest + off;
        fit = off >= target.destWindow ? 0 : std::min(m, target.destWindow - off);
    }

    // A data record whose m bytes and check byte are decoded already.
    int DataBytes(const std::uint8_t* data, std::uint32_t m, std::uint32_t address, std::uint8_t s0) {
        std::uint8_t* out;
        std::uint32_t fit;
        Place(address, m, out, fit);
        const std::uint32_t all = StoreAndSum(data, m, fit, out, sum);
        return static_cast<std::uint8_t>(s0 + all + data[m]) == 0xFF ? kLineOk : kLineCheck;
    }

    int Line(const char* s, std::size_t len) {
        if (s[0] != 'S') return kLineStart;
        const std::uint8_t t = static_cast<std::uint8_t>(s[1] - '0');
        if (t == 0 || t == 5 || t == 7 || t == 8 || t == 9) return kLineOk;
        if (t < 1 || t > 3) return kLineType;
        if (len < 4) return kLineCheck;
        const std::uint32_t c = Pair(s + 2);
        const std::uint32_t addressBytes = t + 1u;
        if (len < 4 + 2 * static_cast<std::size_t>(addressBytes)) return kLineCheck;
        std::uint32_t address = 0;
        std::uint32_t s0 = c;
        for (std::uint32_t i = 0; i < addressBytes; ++i) {
            const std::uint8_t b = Pair(s + 4 + 2 * i);
            address = (address << 8) | b;
            s0 += b;
        }
        if (Outside(address)) return kLineOk;
        if (c < addressBytes + 1) return kLineCheck;
        const std::uint32_t m = c - addressBytes - 1;
        const char* data = s + 4 + 2 * addressBytes;
        if (len < 4 + 2 * static_cast<std::size_t>(addressBytes) + 2 * static_cast<std::size_t>(m) + 2)
            return kLineCheck;
        std::uint8_t* out;
        std::uint32_t fit;
        Place(address, m, out, fit);
        const std::uint8_t check = DecodeData(data, m, out, fit, sum);
        return static_cast<std::uint8_t>(s0 + check + Pair(data + 2 * m)) == 0xFF ? kLineOk : kLineCheck;
    }
};

// --- line handling shared by both text formats ------------------------------------
// Every physical line is counted from 1; a line shorter than 3 characters is
// skipped; a line ends at LF, CR LF or a lone CR, and the break is never part
// of the line, on either path. A damaged line asks the operator; Abort ends
// the read. The caller's start and end receive the parser's values after each
// parsed line, unless the read ended on that line.

template <class Parser>
class LineReader {
public:
    LineReader(Parser& parser, const LineErrorHandler& onLineError, ReadResult& result)
        : p_(parser), onLineError_(onLineError), result_(result) {}

    // Feeds a block of text; returns how many bytes were consumed (a partial
    // last line stays unconsumed unless `final`). Sets done() when reading stops.
    std::size_t Feed(const char* data, std::size_t n, bool final) {
        std::size_t pos = 0;
        if (afterCr_ && n > 0) {
            // The last block ended in a CR: an LF here completes its CR LF.
            afterCr_ = false;
            if (data[0] == '\n') pos = 1;
        }
        if (skipping_ && pos < n) {
            std::size_t brk;
            const std::size_t len = LineEnd(data + pos, n - pos, brk);
            if (brk == 0) return n;
            pos += len + brk;
            skipping_ = false;
        }
        while (pos < n && !done_) {
            const char* s = data + pos;
            const std::size_t avail = n - pos;
            std::size_t fastAdvance;
            int fastResult;
            if (p_.Fast(s, avail, fastAdvance, fastResult)) {
                ++lineNo_;
                Handle(fastResult);
                pos += fastAdvance;
                continue;
            }
            // A line the one-pass decoding does not take (damaged, short, an
            // S0/S5/S7-S9 record, trailing characters): memchr finds its end
            // and the parser reads it by the general rules.
            std::size_t brk;
            const std::size_t len = LineEnd(s, avail, brk);
            if (brk == 0 && !final) break;
            Line(s, len);
            pos += len + brk;
        }
        afterCr_ = pos > 0 && pos == n && data[n - 1] == '\r';
        return pos;
    }

    // A line longer than the reader's buffer (a block without any line
    // break): its first part is taken as the line and the rest, up to the
    // next line break, is skipped.
    void OverlongLine(const char* data, std::size_t n) {
        Line(data, n);
        skipping_ = true;
    }

    bool done() const { return done_; }

    void Finish(std::uint32_t& sum, std::uint32_t& start, std::uint32_t& end) const {
        sum += p_.sum;
        if (handed_) {
            start = handStart_;
            end = handEnd_;
        }
    }

private:
    void Line(const char* s, std::size_t len) {
        ++lineNo_;
        if (len < 3) return;
        Handle(p_.Line(s, len));
    }

    void Handle(int r) {
        if (r == kStop) {
            done_ = true;
            return;
        }
        if (r != kLineOk) {
            ++result_.damagedLines;
            result_.lastDamagedLine = lineNo_;
            result_.lastDamagedCode = r;
            if (!onLineError_ || !onLineError_(lineNo_, r)) {
                result_.aborted = true;
                done_ = true;
                return;
            }
        }
        handed_ = true;
        handStart_ = p_.start;
        handEnd_ = p_.end;
    }

    Parser& p_;
    const LineErrorHandler& onLineError_;
    ReadResult& result_;
    int lineNo_ = 0;
    bool done_ = false;
    bool skipping_ = false;
    bool afterCr_ = false;
    bool handed_ = false;
    std::uint32_t handStart_ = 0;
    std::uint32_t handEnd_ = 0;
};

// Reads the whole file through a fixed buffer, line by line.
template <class Parser>
ReadResult ReadTextFile(const std::string& path, Parser& parser, std::uint32_t& sum, std::uint32_t& start,
                        std::uint32_t& end, const LineErrorHandler& onLineError, InputKind kind) {
    ReadResult result;
    InputFile file;
    if (!file.open(path, kind, result.error)) {
        result.opened = false;
        return result;
    }
    // Small enough to stay in the cache while the parser reads it.
    constexpr std::size_t kBufferSize = 256 << 10;
    std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    LineReader<Parser> reader(parser, onLineError, result);
    std::size_t fill = 0;
    bool eof = false;
    while (!reader.done()) {
        if (!eof) {
            const long got = file.read(buffer.get() + fill, kBufferSize - fill, result.error);
            if (got < 0) {
                result.ioError = true;
                break;
            }
            if (got == 0) eof = true;
            fill += static_cast<std::size_t>(got);
        }
        const std::size_t used = reader.Feed(buffer.get(), fill, eof);
        if (eof || reader.done()) break;
        if (used == 0 && fill == kBufferSize) {
            reader.OverlongLine(buffer.get(), fill);
            fill = 0;
            continue;
        }
        std::memmove(buffer.get(), buffer.get() + used, fill - used);
        fill -= used;
    }
    reader.Finish(sum, start, end);
    return result;
}

template <class Parser>
ReadResult ReadText(std::string_view text, Parser& parser, std::uint32_t& sum, std::uint32_t& start,
                    std::uint32_t& end, const LineErrorHandler& onLineError) {
    ReadResult result;
    LineReader<Parser> reader(parser, onLineError, result);
    reader.Feed(text.data(), text.size(), true);
    reader.Finish(sum, start, end);
    return result;
}

}  // namespace

ReadResult ReadIntelHex(const std::string& path, const ReadTarget& target, std::uint32_t& sum, std::uint32_t& start,
                        std::uint32_t& end, const LineErrorHandler& onLineError, InputKind kind) {
    HexParser parser(target);
    return ReadTextFile(path, parser, sum, start, end, onLineError, kind);
}

ReadResult ReadSRecord(const std::string& path, const ReadTarget& target, std::uint32_t& sum, std::uint32_t& start,
                       std::uint32_t& end, const LineErrorHandler& onLineError, InputKind kind) {
    SRecordParser parser(target);
    return ReadTextFile(path, parser, sum, start, end, onLineError, kind);
}

ReadResult ParseIntelHex(std::string_view text, const ReadTarget& target, std::uint32_t& sum, std::uint32_t& start,
                         std::uint32_t& end, const LineErrorHandler& onLineError) {
    HexParser parser(target);
    return ReadText(text, parser, sum, start, end, onLineError);
}

ReadResult ParseSRecord(std::string_view text, const ReadTarget& target, std::uint32_t& sum, std::uint32_t& start,
                        std::uint32_t& end, const LineErrorHandler& onLineError) {
    SRecordParser parser(target);
    return ReadText(text, parser, sum, start, end, onLineError);
}

ReadResult ReadBinary(const std::string& path, std::uint8_t* dest, std::uint32_t capacity, std::uint32_t& end,
                      std::uint32_t& sum, InputKind kind) {
    ReadResult result;
    InputFile file;
    if (!file.open(path, kind, result.error)) {
        result.opened = false;
        return result;
    }
    const std::uint64_t size = file.size();
    const std::uint32_t length = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, kBinaryReadLimit));
    end = length - 1;
    // What fits is stored; the rest of what is read is only added to the sum.
    const std::uint32_t toStore = std::min(length, capacity);
    std::uint8_t scratch[16384];
    std::uint32_t done = 0;
    std::uint32_t s = 0;
    while (done < length) {
        const bool storing = done < toStore;
        std::uint8_t* into = storing ? dest + done : scratch;
        const std::size_t want = storing ? toStore - done : std::min<std::size_t>(sizeof scratch, length - done);
        const long got = file.read(into, want, result.error);
        if (got < 0) {
            result.ioError = true;
            break;
        }
        if (got == 0) break;  // the file shrank meanwhile
        for (long i = 0; i < got; ++i) s += into[i];
        done += static_cast<std::uint32_t>(got);
    }
    sum += s;
    return result;
}

bool WriteBinary(const std::string& path, const std::uint8_t* buffer, std::int64_t first, std::int64_t last,
                 std::string& error) {
    const std::size_t size = last >= first ? static_cast<std::size_t>(last - first + 1) : 0;
    return WriteFileAtomically(path, size > 0 ? buffer + first : buffer, size, error);
}

bool CanOpenForReading(const std::string& path, std::string& error, InputKind kind) {
    return CanReadInputFile(path, kind, error);
}

}  // namespace velcor
