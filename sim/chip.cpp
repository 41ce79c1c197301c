/*
 * Models the chip in a unit's socket as byte arrays that start erased at 0xFF. Programming ANDs
 * new data into them, so bits can only be cleared, and most operations return a status byte. The
 * constructor fills the arrays from the scenario's ChipConfig through Insert. Adopt or AdoptCode
 * must then supply the chip code and geometry from a host packet, because flashSize_,
 * dataFlashSize_, bslSize_ and pageSize_ bound every range check. A debug lock makes most reads
 * and writes return kStatusReadProtected until Erase or a new Insert clears it; the lock is set by
 * Insert for protected chips, or by ProgramLockPage or WriteLocks. Each content change bumps the
 * generation counter through Changed, which callers poll to decide when to dump.
 */
#include "chip.h"

#include <algorithm>
#include <cstring>

#include "common/crc_sum16.h"

namespace velcor::sim {

namespace {

// What an old program in a used chip looks like: never all 0xFF in a row.
std::uint8_t OldProgramByte(std::size_t i) {
    // The result is masked with 0x7F, so the top bit is always clear and no byte can be 0xFF; a
    // used chip therefore never passes BlankCheck. Example: i = 0 gives 1; i = 256 gives (3328 + 7
    // + 1) & 0x7F = 8.
    return static_cast<std::uint8_t>((i * 13 + (i >> 8) * 7 + 1) & 0x7F);
}

// One row of the lookup table. FillChipInfo uses ramKb and family only when the scenario sets no
// value of its own.
struct PartDefaults {
    std::uint8_t code;
    std::uint16_t ramKb;
    std::uint8_t family;  // device family number the chip reports
};

// RAM size and family number by chip code, as a typical part of that series.
constexpr PartDefaults kPartDefaults[] = {
    {0x00, 4, 73},   {0x08, 32, 103}, {0x10, 16, 71},  {0x20, 32, 74},  {0x30, 128, 72},
    {0x38, 512, 100}, {0x40, 32, 75}, {0x50, 32, 83},  {0x60, 32, 81},  {0x80, 4, 76},
    {0x90, 8, 77},   {0xC2, 64, 28},  {0xC4, 96, 128}, {0xC8, 64, 0},   {0xE0, 2, 0},
    {0xE3, 4, 0},    {0xE5, 2, 0},    {0xE8, 4, 0},
};

// Linear search in which the first row with a matching code wins. A code not in the table yields
// nullptr, which FillChipInfo turns into 0 for both RAM size and family.
const PartDefaults* DefaultsFor(std::uint8_t code) {
    for (const auto& d : kPartDefaults) {
        if (d.code == code) return &d;
    }
    return nullptr;
}

}  // namespace

// Every array is allocated at its full capacity whatever the chip geometry, so later offsets only
// need clipping against the sizes. config_ is a reference, so the ChipConfig must outlive the
// chip.
SimChip::SimChip(const ChipConfig& config)
    : config_(config),
      main_(kMainCapacity, 0xFF),
      user_(kUserCapacity, 0xFF),
      lock_(kLockPageSize, 0xFF),
      bsl_(kBslCapacity, 0xFF),
      se_(kSeCapacity, 0xFF) {
    // Insert fills the arrays and sets present_ to true; the next line therefore has to run after
    // it, so that an absent-chip scenario starts with an empty socket.
    Insert();
    present_ = config_.state != ChipState::kAbsent;
    // A scenario flashKb of 0 leaves the size at 0 until Adopt takes it from the host's settings
    // header.
    flashSize_ = config_.flashKb * 1024u;
}

void SimChip::Insert() {
    // Both used states get old program bytes; only kProtected also gets the debug lock below.
    const bool used = config_.state == ChipState::kNonBlank || config_.state == ChipState::kProtected;
    if (used) {
        for (std::size_t i = 0; i < main_.size(); ++i) main_[i] = OldProgramByte(i);
        // Offsetting the index by 7 makes the user page differ from the start of main flash.
        for (std::size_t i = 0; i < user_.size(); ++i) user_[i] = OldProgramByte(i + 7);
    } else {
        std::fill(main_.begin(), main_.end(), 0xFF);
        std::fill(user_.begin(), user_.end(), 0xFF);
    }
    // The lock, boot-loader and staging areas are erased on every insert, whatever the state.
    std::fill(lock_.begin(), lock_.end(), 0xFF);
    std::fill(bsl_.begin(), bsl_.end(), 0xFF);
    std::fill(se_.begin(), se_.end(), 0xFF);
    // Protection clears both the word at kDebugLockWord and the last byte of the EFM8 security
    // page. The lock page therefore reads as locked under either layout, whichever chip code is
    // adopted later.
    debugLocked_ = config_.state == ChipState::kProtected;
    if (debugLocked_) {
        std::memset(lock_.data() + kDebugLockWord, 0, 4);
        lock_[kEfm8SecurityBytes - 1] = 0x00;
    }
    present_ = true;
    // A new chip starts with the initial SE version and no keys written, so one-time key rules
    // apply afresh.
    seVersion_ = 0x00010200;
    std::memset(publicKey_, 0xFF, sizeof publicKey_);
    std::memset(commandKey_, 0xFF, sizeof commandKey_);
    publicKeyWritten_ = commandKeyWritten_ = aesKeyWritten_ = secureDebug_ = false;
    secureBootConfig_ = 0;
    Changed();
}

std::uint8_t SimChip::AdoptCode(std::uint8_t chipCode, std::uint8_t chipFlags) {
    // Presence is checked before the code, so an empty socket reports kStatusNoChip even for a
    // wrong code.
    if (!present_) return kStatusNoChip;
    // A negative scenario chipCode accepts any code the host sends; otherwise the codes must match
    // exactly.
    if (config_.chipCode >= 0 && chipCode != static_cast<std::uint8_t>(config_.chipCode)) {
        return kStatusWrongChipType;
    }
    chipCode_ = chipCode;
    chipFlags_ = chipFlags;
    return 0;
}

// The flash size is taken from the first of three sources that applies: the scenario's flashKb,
// the EFM8 program size, or the larger of page geometry and program size. Example: pageSize 2048
// with pageCount 512 gives 1 MiB, which beats a 256 KB program and stays 1 MiB.
std::uint8_t SimChip::Adopt(const SettingsHeader& h) {
    if (const std::uint8_t s = AdoptCode(h.chipCode, h.chipFlags); s != 0) return s;
    const std::uint32_t program = static_cast<std::uint32_t>(h.programSizeKb) * 1024u;
    if (config_.flashKb != 0) {
        flashSize_ = config_.flashKb * 1024u;
    } else if (h.IsEfm8()) {
        // EFM8 parts carry no page geometry of their own.
        flashSize_ = program;
    } else {
        flashSize_ = std::max(static_cast<std::uint32_t>(h.pageSize) * h.pageCount, program);
    }
    // The clamp to kMainCapacity keeps every offset checked against flashSize_ inside main_.
    flashSize_ = std::min<std::uint32_t>(flashSize_, kMainCapacity);
    // Both sizes are clamped to the allocated capacities before narrowing to 16 bits, so the casts
    // cannot truncate.
    dataFlashSize_ = static_cast<std::uint16_t>(std::min<std::size_t>(h.dataFlashSize, kUserCapacity));
    bslSize_ = static_cast<std::uint16_t>(std::min<std::size_t>(h.bslSize, kBslCapacity));
    // A header page size of 0 falls back to 2048, which keeps the page division in ProgramMain
    // from dividing by zero.
    pageSize_ = h.pageSize != 0 ? h.pageSize : 2048;
    return 0;
}

// Reads one bit per page from the first 128 bytes of the lock page, where a cleared bit means
// locked. Example: page 10 reads byte 1, bit 2. Pages from 1024 up, and all EFM8 pages, count as
// unlocked.
bool SimChip::PageLocked(std::uint32_t page) const {
    if (isEfm8() || page >= 128u * 8u) return false;
    return (lock_[page / 8] & (1u << (page % 8))) == 0;
}

// Resets the whole lock page, which releases page locks, the user-page lock word and the
// debug-lock word together. The user page is erased only on request; the boot-loader and staging
// areas are untouched. This call has no debug-lock check, so it is the way out of protection.
std::uint8_t SimChip::Erase(bool eraseUserPage) {
    std::fill(main_.begin(), main_.end(), 0xFF);
    std::fill(lock_.begin(), lock_.end(), 0xFF);
    if (eraseUserPage) std::fill(user_.begin(), user_.end(), 0xFF);
    debugLocked_ = false;
    Changed();
    return kStatusOk;
}

// Only the first flashSize_ bytes are checked, so a flash size of 0 gives an empty range that
// counts as blank.
std::uint8_t SimChip::BlankCheck() const {
    if (debugLocked_) return kStatusReadProtected;
    const auto end = main_.begin() + flashSize_;
    return std::all_of(main_.begin(), end, [](std::uint8_t b) { return b == 0xFF; }) ? kStatusOk
                                                                                       : kStatusNotBlank;
}

// All refusals come before the first write, so a refused call leaves flash unchanged. The checks
// run in this order: read protection, start offset, the 0xFF tail, page locks, and the blank
// requirement.
std::uint8_t SimChip::ProgramMain(std::uint32_t offset, const std::uint8_t* data, std::size_t count,
                                  bool requireBlank) {
    if (debugLocked_) return kStatusReadProtected;
    if (offset >= flashSize_) return kStatusAddressOutOfRange;
    // Example: with flash of 64 KB, offset 62 KB and count 4096, inside is 2048. The other 2048
    // bytes are only checked for 0xFF.
    const std::size_t inside = std::min<std::size_t>(count, flashSize_ - offset);
    for (std::size_t i = inside; i < count; ++i) {
        if (data[i] != 0xFF) return kStatusAddressOutOfRange;
    }
    for (std::size_t i = 0; i < inside; ++i) {
        // Only bytes that would clear bits are checked against page locks, because writing 0xFF
        // changes nothing.
        if (data[i] != 0xFF && PageLocked((offset + static_cast<std::uint32_t>(i)) / pageSize_)) {
            return kStatusWriteProtected;
        }
    }
    if (requireBlank) {
        for (std::size_t i = 0; i < inside; ++i) {
            if (main_[offset + i] != 0xFF) return kStatusNotErased;
        }
    }
    bool failed = false;
    for (std::size_t i = 0; i < inside; ++i) {
        std::uint8_t& cell = main_[offset + i];
        // The AND models flash. A byte that tries to set a bit fails but is still stored. Example:
        // cell 0x0F with data 0xF0 becomes 0x00, which is not 0xF0, so kStatusFlashError is
        // returned.
        cell &= data[i];
        failed = failed || cell != data[i];
    }
    // The generation is bumped even when the write fails, since the AND has already changed the
    // cells.
    Changed();
    return failed ? kStatusFlashError : kStatusOk;
}

// Bytes past flashSize_ read 0xFF instead of failing. Only a start offset beyond the end is
// refused.
std::uint8_t SimChip::ReadMain(std::uint32_t offset, std::uint8_t* out, std::size_t count) const {
    if (debugLocked_) return kStatusReadProtected;
    if (offset >= flashSize_) return kStatusAddressOutOfRange;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t a = offset + i;
        out[i] = a < flashSize_ ? main_[a] : 0xFF;
        // The weak-cell fault flips bit 0 at one absolute offset on every read. Verification then
        // fails, while main() still exposes the stored value for dumps.
        if (config_.verifyMismatchAt >= 0 && a == static_cast<std::size_t>(config_.verifyMismatchAt)) {
            out[i] ^= 0x01;  // a weak cell
        }
    }
    return kStatusOk;
}

// The entire 4096-byte user_ array is erased first, so bytes past count or dataFlashSize_ read
// 0xFF afterwards. count is truncated to dataFlashSize_.
std::uint8_t SimChip::WriteUserPage(const std::uint8_t* data, std::size_t count) {
    if (debugLocked_) return kStatusReadProtected;
    if (dataFlashSize_ == 0) return kStatusUserDataError;
    // Any cleared bit in the user-lock word at offset 504 refuses the write.
    if (Le32(lock_.data() + kUserLockWord) != 0xFFFFFFFFu) return kStatusWriteProtected;
    std::fill(user_.begin(), user_.end(), 0xFF);
    const std::size_t n = std::min<std::size_t>(count, dataFlashSize_);
    std::memcpy(user_.data(), data, n);
    Changed();
    return kStatusOk;
}

// Indexes past dataFlashSize_ read 0xFF, so callers may ask for more bytes than the page holds.
std::uint8_t SimChip::ReadUserPage(std::uint8_t* out, std::size_t count) const {
    if (debugLocked_) return kStatusReadProtected;
    for (std::size_t i = 0; i < count; ++i) out[i] = i < dataFlashSize_ ? user_[i] : 0xFF;
    return kStatusOk;
}

// count is clipped to the 2048-byte page, and bits are only cleared, as in ProgramMain.
std::uint8_t SimChip::ProgramLockPage(const std::uint8_t* data, std::size_t count) {
    if (debugLocked_) return kStatusReadProtected;
    bool failed = false;
    const std::size_t n = std::min(count, lock_.size());
    for (std::size_t i = 0; i < n; ++i) {
        lock_[i] &= data[i];
        failed = failed || lock_[i] != data[i];
    }
    // Clearing any bit of the debug-lock word sets the lock now, so every later protected call is
    // refused until Erase.
    if (Le32(lock_.data() + kDebugLockWord) != 0xFFFFFFFFu) debugLocked_ = true;
    Changed();
    return failed ? kStatusLockBitsError : kStatusOk;
}

// The bitmap must match two values from the header: its CrcSum16Span and its 16-bit sum negated.
// Example: 128 bytes of 0xFF sum to 0x7F80, so lockDataSum must be 0x8080.
std::uint8_t SimChip::WriteLocks(const std::uint8_t* bitmap, const SettingsHeader& h) {
    if (debugLocked_) return kStatusReadProtected;
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < 128; ++i) sum = static_cast<std::uint16_t>(sum + bitmap[i]);
    if (CrcSum16Span(bitmap, 128) != h.lockDataCrc || static_cast<std::uint16_t>(0x10000u - sum) != h.lockDataSum) {
        return kStatusLockBitsError;
    }
    // EFM8 uses only the first 64 bitmap bytes, then ANDs the header's lock byte into the last
    // one. Any cleared bit in that byte locks debug access.
    if (h.IsEfm8()) {
        // The security page: its 64 bytes, the lock byte last.
        for (std::size_t i = 0; i < kEfm8SecurityBytes; ++i) lock_[i] &= bitmap[i];
        lock_[kEfm8SecurityBytes - 1] &= h.efm8LockByte;
        debugLocked_ = lock_[kEfm8SecurityBytes - 1] != 0xFF;
    } else {
        for (std::size_t i = 0; i < 128; ++i) lock_[i] &= bitmap[i];
        // The user-page and debug-lock words are cleared whole, so one option bit is enough to
        // lock them.
        if (h.lockOptions & kLockUserPage) std::memset(lock_.data() + kUserLockWord, 0, 4);
        if (h.lockOptions & (kLockDebug | kLockAap)) {
            std::memset(lock_.data() + kDebugLockWord, 0, 4);
            debugLocked_ = true;
        }
        // secureDebug_ is replaced on each call rather than accumulated.
        secureDebug_ = (h.lockOptions & kLockSecureDebug) != 0;
    }
    Changed();
    return kStatusOk;
}

std::uint8_t SimChip::ProgramBsl(std::uint32_t offset, const std::uint8_t* data, std::size_t count) {
    if (debugLocked_) return kStatusReadProtected;
    // bslSize_ comes from Adopt, so an area size of 0 refuses every offset.
    if (offset >= bslSize_) return kStatusAddressOutOfRange;
    const std::size_t inside = std::min<std::size_t>(count, bslSize_ - offset);
    for (std::size_t i = inside; i < count; ++i) {
        if (data[i] != 0xFF) return kStatusAddressOutOfRange;
    }
    // The unit erases the boot-loader pages it writes.
    std::memcpy(bsl_.data() + offset, data, inside);
    Changed();
    return kStatusOk;
}

std::uint8_t SimChip::ReadBsl(std::uint32_t offset, std::uint8_t* out, std::size_t count) const {
    if (debugLocked_) return kStatusReadProtected;
    if (offset >= bslSize_) return kStatusAddressOutOfRange;
    // Bytes past bslSize_ read 0xFF, as in ReadMain.
    for (std::size_t i = 0; i < count; ++i) out[i] = offset + i < bslSize_ ? bsl_[offset + i] : 0xFF;
    return kStatusOk;
}

std::uint8_t SimChip::WriteSeStaging(std::uint32_t offset, const std::uint8_t* data, std::size_t count) {
    // Only the two Series-2 codes have a staging area.
    if (!isSeries2()) return kStatusWrongChipType;
    // The check is written as a difference so that offset plus count cannot overflow. Staging
    // calls no Changed, because the staged bytes are not part of the dumped content.
    if (offset > se_.size() || count > se_.size() - offset) return kStatusAddressOutOfRange;
    std::memcpy(se_.data() + offset, data, count);
    return kStatusOk;
}

std::uint8_t SimChip::UpgradeSe(std::uint32_t length, std::uint32_t version, std::uint16_t crc, std::uint16_t sum) {
    if (!isSeries2()) return kStatusWrongChipType;
    // A length of 0 is refused, so an empty record cannot pass the sum check.
    if (length == 0 || length > se_.size()) return kStatusAddressOutOfRange;
    std::uint16_t s = 0;
    for (std::size_t i = 0; i < length; ++i) s = static_cast<std::uint16_t>(s + se_[i]);
    // The first length staged bytes must match both the CRC and the 16-bit sum. Success changes
    // only seVersion_.
    if (CrcSum16Span(se_.data(), length) != crc || s != sum) return kStatusChecksumError;
    seVersion_ = version;
    Changed();
    return kStatusOk;
}

// Static, so that Setup can check a downloaded key area before any chip is involved. Example: if
// bytes 0..199 sum to 0x0100, bytes 200 and 201 must hold 0x00 and 0xFF.
bool SimChip::KeyAreaCheckOk(const std::uint8_t* keyArea) {
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < 200; ++i) sum = static_cast<std::uint16_t>(sum + keyArea[i]);
    return static_cast<std::uint16_t>(0x10000u - sum) == Le16(keyArea + 200);
}

std::uint8_t SimChip::StoreKeys(const std::uint8_t* keyArea, const SettingsHeader& h) {
    // Non-Series-2 chips, and headers with no key bits in the high nibble, succeed without storing
    // anything.
    if (!isSeries2() || (h.seOptionBits & 0xF0) == 0) return kStatusOk;
    if (!KeyAreaCheckOk(keyArea)) return kStatusCommandFailed;
    // Keys are one-time programmable: a different key cannot replace a written one.
    auto store = [&](std::uint8_t* slot, bool& written, const std::uint8_t* key) {
        // Rewriting a slot with the same key succeeds, so a repeated cycle with the same job does
        // not fail.
        if (written) return std::memcmp(slot, key, 64) == 0;
        std::memcpy(slot, key, 64);
        written = true;
        return true;
    };
    // The public key comes from bytes 0..63 and the command key from bytes 64..127. The public key
    // is stored before the command key is checked, so a rejected command key leaves a new public
    // key in place.
    if ((h.seOptionBits & 0x10) && !store(publicKey_, publicKeyWritten_, keyArea)) return kStatusCommandFailed;
    if ((h.seOptionBits & 0x20) && !store(commandKey_, commandKeyWritten_, keyArea + 64)) return kStatusCommandFailed;
    // Bit 0x40 only marks the AES key as written; bit 0x80 stores the low five bits of
    // keyFlagBits.
    if (h.seOptionBits & 0x40) aesKeyWritten_ = true;
    if (h.seOptionBits & 0x80) secureBootConfig_ = h.keyFlagBits & 0x1Fu;
    Changed();
    return kStatusOk;
}

void SimChip::MainChecksums(std::uint32_t bytes, std::uint16_t& acc, std::uint16_t& crc) const {
    // The sum is accumulated in 32 bits and only its low 16 bits are returned. The CRC covers
    // bytes 0 through n - 1, and is 0 when n is 0.
    const std::uint32_t n = std::min(bytes, flashSize_);
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < n; ++i) sum += main_[i];
    acc = static_cast<std::uint16_t>(sum & 0xFFFF);
    crc = n == 0 ? 0 : CrcSum16(main_.data(), 0, n - 1);
}

// p is the whole reply packet, so the offsets are packet offsets rather than payload offsets.
void SimChip::FillChipInfo(std::uint8_t* p) const {
    // UID: 16 bytes at 72 and its low 8 bytes at 504 (parts report one or the other).
    std::memcpy(p + 72, config_.uid, 16);
    std::memcpy(p + 504, config_.uid, 8);
    const PartDefaults* d = DefaultsFor(chipCode_);
    // flashSize_ is truncated to whole KB.
    const std::uint16_t flashKb = static_cast<std::uint16_t>(flashSize_ / 1024);
    const std::uint16_t ramKb = config_.ramKb != 0 ? config_.ramKb : (d ? d->ramKb : 0);
    // Without a scenario part number the number is built from the chip code. Example: code 0x30
    // gives 0x1030.
    const std::uint16_t partNo = config_.partNumber != 0 ? config_.partNumber
                                                         : static_cast<std::uint16_t>(0x1000u | chipCode_);
    const std::uint16_t family = config_.familyNumber != 0 ? config_.familyNumber : (d ? d->family : 0);
    // Flash size, RAM size and part number are written twice, at 20 and at 512; the family number
    // is written only at 518.
    for (std::size_t e : {std::size_t{20}, std::size_t{512}}) {
        PutLe16(p + e, flashKb);
        PutLe16(p + e + 2, ramKb);
        PutLe16(p + e + 4, partNo);
    }
    PutLe16(p + 518, family);
}

void SimChip::FillKeys(std::uint8_t* p) const {
    // Byte 10 names the secure element: 0x34 HSE (status from 34), else VSE (from 18).
    const bool hse = chipCode_ == 0xC4;
    p[10] = hse ? 0x34 : 0x18;
    p[12] = publicKeyWritten_ ? 6 : 0;
    p[14] = commandKeyWritten_ ? 6 : 0;
    // Every status field below is relative to b, so the HSE and VSE layouts differ only in their
    // start.
    const std::size_t b = hse ? 34 : 18;
    PutLe32(p + b, 0x00000000u);            // boot status: OK
    PutLe32(p + b + 4, seVersion_);         // SE firmware version
    PutLe32(p + b + 8, 0x00000001u);        // MCU firmware version
    std::uint8_t flags = 0x02;              // device erase enabled
    // Bits 0x01 and 0x08 depend on debugLocked_ in opposite ways, so exactly one of them is set.
    if (debugLocked_) flags |= 0x01;
    if (secureDebug_) flags |= 0x04;
    if (!debugLocked_) flags |= 0x08;       // hardware debug lock open
    p[b + 12] = flags;
    PutLe32(p + b + 16, secureBootConfig_);
    for (std::size_t i = 0; i < 16; ++i) p[56 + i] = config_.uid[15 - i];  // serial, most significant first
    std::memcpy(p + 88, publicKey_, 64);
    std::memcpy(p + 152, commandKey_, 64);
}

}  // namespace velcor::sim
