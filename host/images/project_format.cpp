/*
 * Encodes and decodes a project file: a header of little-endian fields and scrambled name fields,
 * a random mask pad, a masked settings image, tagged memory sections stored as chunked blocks, a
 * 32-bit byte sum, random filler and an optional SE application section with a sum of its own.
 * EncodeProject drives Writer, which appends bytes and adds each to a running sum; DecodeProject
 * walks the same order with Reader and returns a result code at the first tag, length or sum that
 * does not match. The pad must be drawn or read before any section, because the settings image and
 * every block are XORed with it. Decoding also collects, as extras, every random byte and the sum
 * values and position.
 */
#include "images/project_format.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

namespace velcor {

namespace {

constexpr std::size_t kSignatureSize = 6;
constexpr std::size_t kTagSize = 3;

// Lowest byte first; bits above `bytes` bytes are dropped, e.g. v = 0x1234, bytes = 2 gives p[0] =
// 0x34, p[1] = 0x12.
void PutLe(std::uint8_t* p, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

// Walks from the highest index down, so p[0] ends as the least significant byte: the inverse of
// PutLe for the same count.
std::uint32_t GetLe(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Appends the file's bytes and keeps the running sum.
class Writer {
public:
    // Capacity is only a reservation. The random source is held by reference, so it must outlive
    // the Writer.
    Writer(const RandomByteSource& random, std::size_t capacity) : random_(random) { out_.reserve(capacity); }

    // Every appended byte, including tags, lengths and keys, enters the sum, which wraps modulo
    // 2^32.
    void bytes(const std::uint8_t* p, std::size_t n) {
        out_.insert(out_.end(), p, p + n);
        for (std::size_t i = 0; i < n; ++i) sum_ += p[i];
    }
    void bytes(const std::vector<std::uint8_t>& v) { bytes(v.data(), v.size()); }
    void byte(std::uint8_t b) { bytes(&b, 1); }
    void le(std::uint32_t v, int n) {
        std::uint8_t b[4];
        PutLe(b, v, n);
        bytes(b, static_cast<std::size_t>(n));
    }
    std::uint8_t randomByte() { return random_(); }
    // Each run of kProjectChunkSize data bytes is preceded by a fresh random key byte, and each
    // data byte is XORed with the pad byte at i modulo kProjectMaskSize and with that key. An
    // exact non-zero multiple of the chunk size gets one extra random byte; empty data writes
    // nothing. With chunk size C and 2C bytes: key, C bytes, key, C bytes, extra, so 2C + 3 bytes.
    // Reader::block reads this same layout.
    void block(const std::vector<std::uint8_t>& data, const std::uint8_t* mask) {
        std::uint8_t key = 0;
        for (std::size_t i = 0; i < data.size(); ++i) {
            if (i % kProjectChunkSize == 0) {
                key = randomByte();
                byte(key);
            }
            byte(static_cast<std::uint8_t>(data[i] ^ mask[i % kProjectMaskSize] ^ key));
        }
        if (!data.empty() && data.size() % kProjectChunkSize == 0) byte(randomByte());
    }
    // The sum goes in without being added to itself.
    void finishSum() {
        // The value is copied before le() runs, so the stored sum covers only the bytes before it;
        // le() then adds the sum's own bytes to sum_, which is why a later section restarts the
        // sum.
        const std::uint32_t s = sum_;
        le(s, 4);
    }
    // A section after the file sum keeps a sum of its own, started from `start`.
    void restartSum(std::uint32_t start) { sum_ = start; }
    std::uint32_t sum() const { return sum_; }
    std::vector<std::uint8_t>& out() { return out_; }

private:
    const RandomByteSource& random_;
    std::vector<std::uint8_t> out_;
    std::uint32_t sum_ = 0;
};

// Reads the file's bytes in layout order. A read past the end reads nothing;
// every byte read is added to the running sum.
class Reader {
public:
    // Only a view is kept: the bytes must outlive the Reader.
    explicit Reader(std::span<const std::uint8_t> bytes) : b_(bytes) {}

    bool read(std::uint8_t* out, std::size_t n) {
        // Comparing the remaining count with n cannot overflow as pos_ + n could. On failure the
        // position jumps to the end, so every later read also fails and atEnd() is true.
        if (b_.size() - pos_ < n) {
            pos_ = b_.size();  // nothing more can be read
            return false;
        }
        std::memcpy(out, b_.data() + pos_, n);
        for (std::size_t i = 0; i < n; ++i) sum_ += out[i];
        pos_ += n;
        return true;
    }
    bool le(std::uint32_t& v, int n) {
        std::uint8_t tmp[4];
        if (!read(tmp, static_cast<std::size_t>(n))) return false;
        v = GetLe(tmp, n);
        return true;
    }
    // Reads a scrambled block of n bytes into out (resized to n); the random
    // bytes go to `randoms`. False when the file ends inside it.
    bool block(std::size_t n, const std::uint8_t* mask, std::vector<std::uint8_t>& out,
               std::vector<std::uint8_t>& randoms) {
        // The whole block is checked first, so the one-byte reads below cannot fail; on a short
        // file out and randoms are left untouched.
        if (b_.size() - pos_ < ProjectBlockSize(n)) {
            pos_ = b_.size();
            return false;
        }
        out.resize(n);
        std::uint8_t key = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (i % kProjectChunkSize == 0) {
                // Keys go to `randoms` in file order, followed by the extra byte, and are added to
                // the sum like the data bytes.
                read(&key, 1);
                randoms.push_back(key);
            }
            std::uint8_t v = 0;
            read(&v, 1);
            out[i] = static_cast<std::uint8_t>(v ^ mask[i % kProjectMaskSize] ^ key);
        }
        if (n != 0 && n % kProjectChunkSize == 0) {
            std::uint8_t extra = 0;
            read(&extra, 1);
            randoms.push_back(extra);
        }
        return true;
    }
    // The three bytes are consumed and summed even when they do not match, because read() runs
    // before the comparison.
    bool tag(const char* word, std::uint8_t constant) {
        std::uint8_t t[kTagSize];
        if (!read(t, kTagSize)) return false;
        for (std::size_t i = 0; i < kTagSize; ++i)
            if (static_cast<std::uint8_t>(t[i] ^ constant) != static_cast<std::uint8_t>(word[i])) return false;
        return true;
    }
    std::uint32_t sum() const { return sum_; }
    void restartSum(std::uint32_t start) { sum_ = start; }
    std::size_t pos() const { return pos_; }
    bool atEnd() const { return pos_ >= b_.size(); }
    std::span<const std::uint8_t> rest() const { return b_.subspan(pos_); }

private:
    std::span<const std::uint8_t> b_;
    std::size_t pos_ = 0;
    std::uint32_t sum_ = 0;
};

// How many characters of the text a field of `width` can store.
std::size_t StorableLength(std::string_view text, std::size_t width, std::uint8_t constant) {
    // Stops at the width, at a NUL, or at a character equal to the constant, since that character
    // XORed with the constant would give 0, which UnscrambleText reads as the end. E.g. "AB" in a
    // width of 16 gives 2.
    std::size_t n = 0;
    while (n < text.size() && n < width) {
        const auto c = static_cast<std::uint8_t>(text[n]);
        if (c == 0 || c == constant) break;
        ++n;
    }
    return n;
}

// The eight checksums are stored zero-extended to 4 bytes.
constexpr std::size_t kChecksumOffset = 306;

}  // namespace

// Any code without a case, the bad-tag codes included, gets the corrupted-data text.
const char* ProjectResultText(std::uint8_t code) {
    switch (code) {
        case kProjectOk: return "Project File Open Success!";
        case kProjectNotTarnix: return "Not Valid Tarnix Project File";
        case kProjectLockBitmapUnshown:
            return "The project's page-lock bitmap is not one page range of this part: the job cannot be taken as stored.";
        default: return "Project File Data Has Been Corrupted!";
    }
}

// Any other model code gets the fixed fallback name.
const char* ProjectModelName(std::uint8_t modelCode) {
    return modelCode == kProjectModelCode ? kProjectModelName : "Velcor200xx";
}

// The engine is seeded once and shared by every copy of the returned function; each call yields 0
// to 254, never 255.
RandomByteSource SystemRandomBytes() {
    auto engine = std::make_shared<std::mt19937>(std::random_device{}());
    return [engine]() {
        std::uniform_int_distribution<int> d(0, 254);
        return static_cast<std::uint8_t>(d(*engine));
    };
}

// The field is always `width` bytes; positions past the storable length stay 0, so text filling
// the whole width has no terminator and is read back over the full field.
std::vector<std::uint8_t> ScrambleText(std::string_view text, std::size_t width, std::uint8_t constant) {
    std::vector<std::uint8_t> field(width, 0);
    const std::size_t n = StorableLength(text, width, constant);
    for (std::size_t i = 0; i < n; ++i) field[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(text[i]) ^ constant);
    return field;
}

// Ends at the first zero byte or at the end of the field.
std::string UnscrambleText(std::span<const std::uint8_t> field, std::uint8_t constant) {
    std::string text;
    for (const std::uint8_t b : field) {
        if (b == 0) break;
        text += static_cast<char>(b ^ constant);
    }
    return text;
}

// An empty result means the image can be encoded. The 0xFFFF limits match the 2-byte length fields
// written by EncodeProject; the main end is summed in 64 bits so offset plus size cannot wrap.
std::string ProjectImageProblem(const ProjectImage& p) {
    const std::uint64_t mainEnd = static_cast<std::uint64_t>(ProjectMainImageOffset(p.flashStart)) + p.mainFlash.size();
    if (mainEnd > kProjectMainImageCapacity) return "the main-flash section does not fit the main image";
    if (p.userData.size() > 0xFFFF) return "the user-data section is too long";
    if (p.lockPage.size() > 0xFFFF) return "the lock-bits-page section is too long";
    if (p.bsl.size() > 0xFFFF) return "the BSL section is too long";
    if (p.se.size() > kProjectSeImageCapacity) return "the SE section does not fit the SE image";
    if ((p.optionsA & kProjectSeImage) == 0 && !p.se.empty()) return "an SE section needs the SE flag of options byte A";
    if (p.seApp.size() > kProjectSeAppCapacity) return "the SE application does not fit the SE application image";
    if (p.seAppStored && (p.optionsA & kProjectSeImage) == 0)
        return "an SE application section needs the SE flag of options byte A";
    return {};
}

std::vector<std::uint8_t> EncodeProject(const ProjectImage& p, const RandomByteSource& random) {
    // An empty source falls back to the system source; passing a fixed source makes the output
    // repeatable.
    const RandomByteSource source = random ? random : SystemRandomBytes();
    // Mirrors the layout (tags of 3, lengths of 2 or 4, sums of 4, filler) for a single
    // reservation; it is not checked against the bytes actually written.
    const std::size_t capacity = kProjectMainOffset + ProjectBlockSize(p.mainFlash.size()) + 3 + 2 +
                                 ProjectBlockSize(p.userData.size()) + 2 + ProjectBlockSize(p.lockPage.size()) + 2 +
                                 ProjectBlockSize(p.bsl.size()) + 4 + ProjectBlockSize(p.se.size()) + 4 +
                                 kProjectFillerSize + 3 + 4 + ProjectBlockSize(p.seApp.size()) + 4;
    Writer w(source, capacity);

    // The mask pad is drawn before anything is written.
    std::array<std::uint8_t, kProjectPadSize> pad{};
    // With a repeatable source the first kProjectPadSize draws are always the pad.
    for (auto& b : pad) b = w.randomByte();

    // Header, offsets 0 to 353.
    std::array<std::uint8_t, kProjectHeaderSize> h{};
    std::memcpy(h.data(), kProjectSignature, kSignatureSize);
    h[6] = p.constantOne;
    h[7] = p.modelCode;
    // Copies exactly `width` bytes, so each name field fills its whole slot with zeros after the
    // text.
    auto text = [&](std::size_t offset, std::string_view t, std::size_t width) {
        const std::vector<std::uint8_t> f = ScrambleText(t, width, kProjectNameConstant);
        std::memcpy(h.data() + offset, f.data(), width);
    };
    text(8, p.modelName, kProjectModelNameWidth);
    text(24, p.partName, kProjectPartNameWidth);
    text(44, p.objectFileName, kProjectFileNameWidth);
    PutLe(h.data() + 122, p.snGain, 2);
    PutLe(h.data() + 124, p.mainAcc32, 4);
    PutLe(h.data() + 128, p.fileByteSum, 4);
    PutLe(h.data() + 132, p.userFileByteSum, 4);
    PutLe(h.data() + 156, p.countLimit, 4);
    PutLe(h.data() + 160, p.fileStartAddress, 4);
    PutLe(h.data() + 164, p.fileEndAddress, 4);
    h[256] = p.optionsA;
    // DecodeProject reads this length back to size the MFM block, so it must equal the block
    // written below.
    PutLe(h.data() + kProjectMainLengthOffset, static_cast<std::uint32_t>(p.mainFlash.size()), 4);
    PutLe(h.data() + 262, p.dataFlashSize, 2);
    PutLe(h.data() + 264, p.bslSize, 2);
    PutLe(h.data() + 266, p.flashSizeKB, 2);
    PutLe(h.data() + 280, p.flashStart, 4);
    PutLe(h.data() + 284, p.pageRangeLimit, 2);
    PutLe(h.data() + 286, p.lockPageCrc, 2);
    PutLe(h.data() + 288, p.lockPageAcc, 2);
    PutLe(h.data() + 290, p.readAddressStart, 4);
    h[305] = p.optionsB;
    for (std::size_t i = 0; i < p.checksums.size(); ++i) PutLe(h.data() + kChecksumOffset + 4 * i, p.checksums[i], 4);
    // The header and pad are the first bytes of the file sum.
    w.bytes(h.data(), h.size());
    w.bytes(pad.data(), pad.size());

    // Settings image.
    const std::vector<std::uint8_t> cfg = ScrambleText("CFG", kTagSize, kProjectCfgConstant);
    w.bytes(cfg);
    // Unlike the blocks, the settings image uses one key for all its bytes and indexes the pad by
    // position directly.
    const std::uint8_t key = w.randomByte();
    w.byte(key);
    for (std::size_t i = 0; i < kProjectSettingsImageSize; ++i)
        w.byte(static_cast<std::uint8_t>(p.settingsImage[i] ^ pad[i] ^ key));

    // Memory sections.
    w.bytes(ScrambleText("MFM", kTagSize, kProjectMfmConstant));
    w.block(p.mainFlash, pad.data());
    // After the EEP tag come three blocks, each with a 2-byte length: user data, lock page, BSL,
    // in the order DecodeProject reads them.
    w.bytes(ScrambleText("EEP", kTagSize, kProjectEepConstant));
    w.le(static_cast<std::uint32_t>(p.userData.size()), 2);
    w.block(p.userData, pad.data());
    w.le(static_cast<std::uint32_t>(p.lockPage.size()), 2);
    w.block(p.lockPage, pad.data());
    w.le(static_cast<std::uint32_t>(p.bsl.size()), 2);
    w.block(p.bsl, pad.data());
    // Written only under the SE flag; DecodeProject reads it under the same test, so the flag
    // alone decides whether these bytes are expected.
    if ((p.optionsA & kProjectSeImage) != 0) {
        w.le(static_cast<std::uint32_t>(p.se.size()), 4);
        w.block(p.se, pad.data());
    }

    // Saved before finishSum adds its own bytes, so the SEA section can start from the same value
    // the decoder reads as the stored sum.
    const std::uint32_t fileSum = w.sum();
    w.finishSum();
    std::vector<std::uint8_t>& out = w.out();
    // The filler goes straight into the buffer, bypassing the sum; the decoder does not sum it
    // either.
    for (std::size_t i = 0; i < kProjectFillerSize; ++i) out.push_back(w.randomByte());

    // The SE upgrade application, past the filler where a reader of the
    // original layout never looks: its tag, length and scrambled block, then
    // a sum of its own bytes started from the file sum (so that a section
    // taken from another file does not pass).
    if (p.seAppStored) {
        w.restartSum(fileSum);
        w.bytes(ScrambleText("SEA", kTagSize, kProjectSeaConstant));
        w.le(static_cast<std::uint32_t>(p.seApp.size()), 4);
        w.block(p.seApp, pad.data());
        w.finishSum();
    }
    return std::move(out);
}

// `out` and `extras` are assigned only on success; every failing return leaves them unchanged.
std::uint8_t DecodeProject(std::span<const std::uint8_t> bytes, ProjectImage& out, ProjectFileExtras* extras) {
    Reader r(bytes);
    ProjectImage p;
    ProjectFileExtras x;

    std::uint8_t signature[kSignatureSize] = {};
    // A file shorter than the signature gets the same code as a wrong signature.
    if (!r.read(signature, kSignatureSize) || std::memcmp(signature, kProjectSignature, kSignatureSize) != 0)
        return kProjectNotTarnix;

    // Header, offsets 6 to 353: a header cut short leaves every field at its
    // default and the tag check below fails.
    std::array<std::uint8_t, kProjectHeaderSize> h{};
    // The signature slot of h stays zero so the fixed offsets index the whole header.
    if (r.read(h.data() + kSignatureSize, kProjectHeaderSize - kSignatureSize)) {
        p.constantOne = h[6];
        p.modelCode = h[7];
        p.modelName = UnscrambleText(std::span(h).subspan(8, kProjectModelNameWidth), kProjectNameConstant);
        p.partName = UnscrambleText(std::span(h).subspan(24, kProjectPartNameWidth), kProjectNameConstant);
        p.objectFileName = UnscrambleText(std::span(h).subspan(44, kProjectFileNameWidth), kProjectNameConstant);
        p.snGain = static_cast<std::uint16_t>(GetLe(h.data() + 122, 2));
        p.mainAcc32 = GetLe(h.data() + 124, 4);
        p.fileByteSum = GetLe(h.data() + 128, 4);
        p.userFileByteSum = GetLe(h.data() + 132, 4);
        p.countLimit = GetLe(h.data() + 156, 4);
        p.fileStartAddress = GetLe(h.data() + 160, 4);
        p.fileEndAddress = GetLe(h.data() + 164, 4);
        p.optionsA = h[256];
        p.dataFlashSize = static_cast<std::uint16_t>(GetLe(h.data() + 262, 2));
        p.bslSize = static_cast<std::uint16_t>(GetLe(h.data() + 264, 2));
        p.flashSizeKB = static_cast<std::uint16_t>(GetLe(h.data() + 266, 2));
        p.flashStart = GetLe(h.data() + 280, 4);
        p.pageRangeLimit = static_cast<std::uint16_t>(GetLe(h.data() + 284, 2));
        p.lockPageCrc = static_cast<std::uint16_t>(GetLe(h.data() + 286, 2));
        p.lockPageAcc = static_cast<std::uint16_t>(GetLe(h.data() + 288, 2));
        p.readAddressStart = GetLe(h.data() + 290, 4);
        p.optionsB = h[305];
        for (std::size_t i = 0; i < p.checksums.size(); ++i)
            p.checksums[i] = static_cast<std::uint16_t>(GetLe(h.data() + kChecksumOffset + 4 * i, 4));
    }
    // Read even when the header was cut short, giving 0 then.
    const std::uint32_t mainLength = GetLe(h.data() + kProjectMainLengthOffset, 4);

    std::array<std::uint8_t, kProjectPadSize> pad{};
    // A missing pad leaves it zero, and the reader is then at the end, so the CFG tag check fails.
    if (r.read(pad.data(), pad.size())) x.randomBytes.assign(pad.begin(), pad.end());

    if (!r.tag("CFG", kProjectCfgConstant)) return kProjectBadCfgTag;
    std::uint8_t key = 0;
    // Unchecked: a short file leaves zeros here and the MFM tag check then fails at the end of the
    // bytes.
    r.read(&key, 1);
    x.randomBytes.push_back(key);
    std::array<std::uint8_t, kProjectSettingsImageSize> stored{};
    r.read(stored.data(), stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i)
        p.settingsImage[i] = static_cast<std::uint8_t>(stored[i] ^ pad[i] ^ key);

    if (!r.tag("MFM", kProjectMfmConstant)) return kProjectBadMfmTag;
    // The main-flash section must fit MainImage from its start offset.
    if (static_cast<std::uint64_t>(ProjectMainImageOffset(p.flashStart)) + mainLength > kProjectMainImageCapacity)
        return kProjectCorrupted;
    // The result is not checked; a short block moves the reader to the end and the EEP tag check
    // fails.
    r.block(mainLength, pad.data(), p.mainFlash, x.randomBytes);

    if (!r.tag("EEP", kProjectEepConstant)) return kProjectBadEepTag;
    // The information-block lengths (16 bits) always fit InfoImage from their offsets.
    std::uint32_t n = 0;
    // A missing length leaves that section empty; the sum read below then fails.
    if (r.le(n, 2)) r.block(n, pad.data(), p.userData, x.randomBytes);
    n = 0;
    if (r.le(n, 2)) r.block(n, pad.data(), p.lockPage, x.randomBytes);
    n = 0;
    if (r.le(n, 2)) r.block(n, pad.data(), p.bsl, x.randomBytes);
    if ((p.optionsA & kProjectSeImage) != 0) {
        n = 0;
        if (r.le(n, 4)) {
            // The cap is checked before the block so the size read from the file never sizes the
            // SE image beyond its capacity.
            if (n > kProjectSeImageCapacity) return kProjectCorrupted;
            r.block(n, pad.data(), p.se, x.randomBytes);
        }
    }

    // Covers every byte from the signature to the last section, tags, lengths and keys included.
    x.computedSum = r.sum();
    x.sumOffset = r.pos();
    std::uint32_t storedSum = 0;
    if (!r.le(storedSum, 4)) return kProjectCorrupted;
    x.storedSum = storedSum;
    if (storedSum != x.computedSum) return kProjectCorrupted;

    const std::span<const std::uint8_t> rest = r.rest();
    // Up to kProjectFillerSize bytes are kept; a shorter filler is accepted.
    x.filler.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(std::min(rest.size(), kProjectFillerSize)));
    x.randomBytes.insert(x.randomBytes.end(), x.filler.begin(), x.filler.end());

    // The SE upgrade application section past the filler (files of the
    // original layout end with the filler). Whatever follows the filler must
    // be that section, whole: a damaged application is never taken.
    if (rest.size() > kProjectFillerSize) {
        // A separate reader over the bytes after the filler, its sum started from the stored file
        // sum as in EncodeProject.
        Reader s(rest.subspan(kProjectFillerSize));
        s.restartSum(storedSum);
        if (!s.tag("SEA", kProjectSeaConstant)) return kProjectCorrupted;
        {
            // An SEA section without the SE flag is refused, the same rule ProjectImageProblem
            // applies when encoding.
            if ((p.optionsA & kProjectSeImage) == 0) return kProjectCorrupted;
            std::uint32_t n = 0;
            if (!s.le(n, 4) || n > kProjectSeAppCapacity) return kProjectCorrupted;
            if (!s.block(n, pad.data(), p.seApp, x.randomBytes)) return kProjectCorrupted;
            const std::uint32_t computed = s.sum();
            std::uint32_t sectionSum = 0;
            // The section sum covers the tag, length, keys and data; a missing or differing sum
            // rejects the whole file.
            if (!s.le(sectionSum, 4) || sectionSum != computed) return kProjectCorrupted;
            p.seAppStored = true;
        }
    }
    out = std::move(p);
    if (extras != nullptr) *extras = std::move(x);
    return kProjectOk;
}

std::string ProjectCreatedText(const std::string& path) { return "Created Project File : " + path; }

// The date text is inserted as given.
std::string ProjectLoadLogText(const std::string& path, const std::string& shortDate) {
    return "Load Tarnix Project file of \"" + path + "\" at " + shortDate;
}

}  // namespace velcor
