/*
 * Emulates a unit's firmware. HandlePacket checks each host packet's length and check value, then
 * routes it either to an on-line chip command or to the download commands. On-line commands act on
 * the chip at once and reply with a status or data built in reply_; download commands fill a
 * DownloadStore with a set-up and image blocks. A run packet validates the download and switches
 * to stand-alone mode, where chip-in, key press or a dynamic code schedule a programming cycle.
 * Tick later runs the whole cycle in one step and paces its queued reports at kReportStepMs. While
 * a cycle is pending or active, on-line commands and set-ups are refused, and chip changes trigger
 * file dumps after kDumpSettleMs.
 */
#include "firmware.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "common/crc_sum16.h"
#include "common/unit_constants.h"
#include "unit.h"

namespace velcor::sim {

namespace {

// This is the cap on queued reports per cycle; reports queued beyond it are dropped without
// notice.
constexpr std::size_t kMaxReports = 1100;
constexpr std::uint8_t kBarcodeModeOn = 0x53;
constexpr std::uint8_t kResultOk = 0x06;
// These address windows place the user page, lock page and boot loader for read-address,
// serial-number checks and the chip log.
constexpr std::uint32_t kUserPageBase = 0x0FE00000u;
constexpr std::uint32_t kLockPageBase = 0x0FE04000u;
constexpr std::uint32_t kBslBase = 0x0FE10000u;

// The sum is kept in 32 bits and truncated to 16. Example: bytes 0xFF and 0x02 give 0x0101.
std::uint16_t Sum16(const std::uint8_t* p, std::size_t n) {
    std::uint32_t s = 0;
    for (std::size_t i = 0; i < n; ++i) s += p[i];
    return static_cast<std::uint16_t>(s & 0xFFFF);
}

// Copies a zero-padded text field of n bytes into dest (n + 1 bytes).
void FieldText(const std::uint8_t* p, std::size_t n, char* dest) {
    // Copying stops at the first zero byte or after n bytes, so a full field without a zero still
    // ends with a terminator at dest[n].
    std::size_t i = 0;
    for (; i < n && p[i] != 0; ++i) dest[i] = static_cast<char>(p[i]);
    dest[i] = 0;
}

// Data goes to path plus ".tmp" and is renamed onto path only after the write and flush succeed. A
// failed rename removes the temporary file, so no .tmp file is left behind.
bool WriteFileAtomically(const std::string& path, const std::uint8_t* data, std::size_t count) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(count));
        out.flush();
        if (!out) return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// The two SE records of a set-up: each length is a whole number of 256-byte
// units, as its unit count says, and fits the unit's store for that image.
bool SeRecordsFit(const std::uint8_t* r) {
    // Each record is 16 bytes, with the length at 0 and the unit count at 8. Example: a unit count
    // of 4 requires a length of exactly 1024.
    const std::uint32_t upLength = Le32(r);
    const std::uint32_t upUnits = Le16(r + 8);
    const std::uint32_t appLength = Le32(r + 16);
    const std::uint32_t appUnits = Le16(r + 16 + 4);
    return upLength == upUnits * 256u && upLength <= DownloadStore::kSeImageCapacity &&
           appLength == appUnits * 256u && appLength <= DownloadStore::kSeAppCapacity;
}

}  // namespace

// Every image store is allocated at full capacity and starts erased at 0xFF.
DownloadStore::DownloadStore()
    : main(kMainCapacity, 0xFF), bsl(kBslCapacity, 0xFF), seImage(kSeImageCapacity, 0xFF),
      seApp(kSeAppCapacity, 0xFF) {}

// The image stores and pages return to 0xFF, and the block and SE records return to zero. The
// serial address and count limit get all-ones values.
void DownloadStore::Reset() {
    setupValid = false;
    std::memset(block, 0, sizeof block);
    header = SettingsHeader{};
    std::memset(userData, 0xFF, sizeof userData);
    std::memset(lockPage, 0xFF, sizeof lockPage);
    hasLockPage = false;
    std::memset(seRecords, 0, sizeof seRecords);
    std::fill(main.begin(), main.end(), 0xFF);
    std::fill(bsl.begin(), bsl.end(), 0xFF);
    std::fill(seImage.begin(), seImage.end(), 0xFF);
    std::fill(seApp.begin(), seApp.end(), 0xFF);
    mainBytes = 0;
    snEnable = false;
    snIncrement = 0;
    snAddress = 0xFFFFFFFFu;
    snValue = 0;
    countLimitEnable = false;
    countLimit = 0xFFFFFFFFu;
    partName[0] = 0;
    fileName[0] = 0;
}

Firmware::Firmware(Unit& unit) : unit_(unit), chip_(unit.config().chip) {
    reports_.reserve(kMaxReports);
    seenGeneration_ = chip_.generation();
    // Starting one below the chip's generation makes the first dump differ from the current state.
    dumpedGeneration_ = seenGeneration_ - 1;  // the first dump always writes
}

Firmware::~Firmware() = default;

// ---------------------------------------------------------------- replies

void Firmware::ReplyStatus(const std::uint8_t* request, std::uint8_t status) {
    // A status reply: the request's header bytes 0..5, payload length 2,
    // the status byte and a zero.
    std::memcpy(reply_, request, 6);
    PutLe16(reply_ + 6, 2);
    reply_[8] = status;
    reply_[9] = 0;
    unit_.SendReply(reply_, 10);
}

// The payload is zeroed, so fields a handler leaves unset go out as 0. Callers fill the returned
// pointer and then call SendData with the same payload length.
std::uint8_t* Firmware::BeginData(const std::uint8_t* request, std::uint16_t payload) {
    std::memcpy(reply_, request, 6);
    PutLe16(reply_ + 6, payload);
    std::memset(reply_ + 8, 0, payload);
    return reply_ + 8;
}

// The 8 header bytes are added to the payload length.
void Firmware::SendData(std::uint16_t payload) { unit_.SendReply(reply_, 8u + payload); }

// ---------------------------------------------------------------- dispatch

void Firmware::HandlePacket(const std::uint8_t* p, std::size_t n, std::uint64_t nowMs) {
    nowMs_ = nowMs;
    // Shorter than a header and its check value: not a packet, ignored.
    if (n < kHeaderSize + 2) return;
    // The CRC covers bytes 0 through n - 3, everything before the little-endian check value in the
    // last two bytes.
    const std::uint16_t crc = CrcSum16(p, 0, static_cast<std::uint32_t>(n - 3));
    if (Le16(p + n - 2) != crc) {
        ReplyStatus(p, kStatusCheckError);
        return;
    }
    const std::uint16_t length = Le16(p + 6);
    // The length field at 6 must account for the whole packet: header, payload and two check
    // bytes.
    if (kHeaderSize + length + 2 != n) {
        ReplyStatus(p, kStatusPacketError);
        return;
    }
    const std::uint8_t code = p[0];
    const std::uint16_t param = Le16(p + 1);
    // Run and dynamic-code packets are handled before the header-mark test because their byte 3
    // holds other content. A run can also change nothing on the chip, but the dump timer is still
    // checked.
    if (code == kCmdRun) {
        Run(p);
        NoteChipChange(nowMs);
        return;
    }
    if (code == kCmdDynamicCode) {
        DynamicCode(p, length, nowMs);
        return;
    }
    if (p[3] != kHeaderMark) {
        ReplyStatus(p, kStatusPacketError);
        return;
    }
    switch (code) {
    // Setup does its own length and cycle checks.
    case kCmdSetup: Setup(p, n, length); return;
    case kCmdFlashData:
    case kCmdBslData:
    case kCmdSeData:
        // Every download data block carries exactly 4096 bytes.
        if (length != 0x1000) {
            ReplyStatus(p, kStatusPacketError);
        } else {
            DownloadData(p, code, param);
        }
        return;
    default: break;
    }

    // On-line chip commands: a running stand-alone cycle owns the chip.
    const bool known = code == kCmdControl || code == kCmdProgramFlash || code == kCmdProgramBsl ||
                       code == kCmdWriteUserData || code == kCmdReadFlash || code == kCmdReadBsl ||
                       code == kCmdReadUserData || code == kCmdProgramSe;
    // Unknown commands are answered before the cycle check, so they never report a busy unit.
    if (!known) {
        ReplyStatus(p, kStatusUnknownCommand);
        return;
    }
    // While a cycle is pending or active, the stand-alone cycle owns the chip, so host commands
    // are refused.
    if (cycle_.active || cycle_.pending) {
        ReplyStatus(p, kStatusCommandFailed);
        return;
    }
    // Any accepted on-line command leaves stand-alone mode. Chip-in and key press then start no
    // cycles until the next run packet.
    standAlone_ = false;  // the host drives the unit again
    // Read-address carries no settings header: its 8-byte payload holds an address and a count.
    if (code == kCmdControl && param == kSubReadAddress) {
        if (length != 8) {
            ReplyStatus(p, kStatusPacketError);
        } else {
            ReadAddress(p);
        }
        NoteChipChange(nowMs);
        return;
    }
    // Everything else carries the settings header at 8.
    SettingsHeader h;
    if (length < kSettingsHeaderSize || !ParseSettingsHeader(p + kHeaderSize, h)) {
        ReplyStatus(p, kStatusPacketError);
        return;
    }
    std::uint16_t wanted = 0;
    switch (code) {
    // The expected lengths follow the payload layouts. Program commands carry 0x40 header bytes
    // plus 4096 data bytes. Write-user-data carries the 2048-byte user page, or that page plus the
    // 2048-byte lock page at 0x1040. Write-lock carries 0x200 bytes.
    case kCmdControl: wanted = param == kSubWriteLock ? 0x200 : (length == 0x50 ? 0x50 : 0x40); break;
    case kCmdProgramFlash:
    case kCmdProgramBsl:
    case kCmdProgramSe: wanted = 0x1040; break;
    case kCmdWriteUserData: wanted = length == 0x1040 ? 0x1040 : 0x0840; break;
    default: wanted = 0x40; break;
    }
    if (length != wanted) {
        ReplyStatus(p, kStatusPacketError);
        return;
    }
    // Adopt runs before each dispatch, so the chip's geometry always follows the latest header.
    if (const std::uint8_t s = chip_.Adopt(h); s != 0) {
        ReplyStatus(p, s);
        return;
    }
    switch (code) {
    case kCmdControl: Control(p, param, length); break;
    case kCmdProgramFlash: ProgramFlash(p, h, param); break;
    case kCmdProgramBsl: ProgramBsl(p, param); break;
    case kCmdWriteUserData: WriteUserData(p, h, length); break;
    case kCmdReadFlash: ReadFlash(p, param); break;
    case kCmdReadBsl: ReadBsl(p, param); break;
    case kCmdReadUserData: ReadUserData(p); break;
    case kCmdProgramSe: ProgramSe(p, param); break;
    default: break;
    }
    // Refused commands leave the generation unchanged, so this call then does nothing.
    NoteChipChange(nowMs);
}

// ---------------------------------------------------------------- on-line commands

void Firmware::Control(const std::uint8_t* p, std::uint16_t sub, std::uint16_t) {
    SettingsHeader h;
    // HandlePacket has already parsed this header successfully, so the result can be ignored.
    ParseSettingsHeader(p + kHeaderSize, h);
    switch (sub) {
    case kSubErase: ReplyStatus(p, chip_.Erase((h.lockOptions & kLockEraseUserPage) != 0)); return;
    case kSubBlankCheck: ReplyStatus(p, chip_.BlankCheck()); return;
    case kSubWriteLock: {
        // The lock bitmap sits at packet offset 72 and the key area at 264. Keys are stored only
        // after the locks succeed.
        std::uint8_t s = chip_.WriteLocks(p + 72, h);
        if (s == kStatusOk) s = chip_.StoreKeys(p + 264, h);
        ReplyStatus(p, s);
        return;
    }
    case kSubReadLock: {
        if (chip_.debugLocked()) {
            ReplyStatus(p, kStatusReadProtected);
            return;
        }
        // EFM8 parts answer with their 64-byte security page, the others
        // with the first 512 bytes of the lock-bits page.
        const std::uint16_t n = chip_.isEfm8() ? SimChip::kEfm8SecurityBytes : 512;
        std::memcpy(BeginData(p, n), chip_.lockPage(), n);
        SendData(n);
        return;
    }
    case kSubChipInfo: {
        if (chip_.debugLocked()) {
            ReplyStatus(p, kStatusReadProtected);
            return;
        }
        // FillChipInfo writes at packet offsets, so it receives reply_ itself rather than the
        // payload pointer.
        BeginData(p, 512);
        chip_.FillChipInfo(reply_);
        SendData(512);
        return;
    }
    case kSubReadKeys: {
        if (!chip_.isSeries2()) {
            ReplyStatus(p, kStatusWrongChipType);
            return;
        }
        BeginData(p, 256);
        chip_.FillKeys(reply_);
        SendData(256);
        return;
    }
    case kSubSeUpgrade: {
        // Only the 0x50 length carries the SE record at 72.
        if (Le16(p + 6) != 0x50) {
            ReplyStatus(p, kStatusPacketError);
            return;
        }
        // The SE record at 72: length, version low/high, length in 256-byte
        // units, CRC, sum. The staged image is checked over the whole units.
        const std::uint8_t* r = p + 72;
        const std::uint32_t units = Le16(r + 8);
        // The unit count takes precedence over the byte length. Example: 3 units give 768 bytes,
        // whatever the length field says.
        const std::uint32_t length = units != 0 ? units * 256u : Le32(r);
        // The version word is assembled from two halves. Example: 0x0200 at offset 4 and 0x0001 at
        // offset 6 give 0x00010200.
        const std::uint32_t version = (static_cast<std::uint32_t>(Le16(r + 6)) << 16) | Le16(r + 4);
        ReplyStatus(p, chip_.UpgradeSe(length, version, Le16(r + 10), Le16(r + 12)));
        return;
    }
    case kSubReadChecksum: {
        if (chip_.debugLocked()) {
            ReplyStatus(p, kStatusReadProtected);
            return;
        }
        std::uint16_t acc = 0, crc = 0;
        // The program size in KB is clipped to the flash size inside MainChecksums.
        chip_.MainChecksums(static_cast<std::uint32_t>(h.programSizeKb) * 1024u, acc, crc);
        std::uint8_t* d = BeginData(p, 8);
        d[0] = kStatusOk;
        PutLe16(d + 2, acc);  // reply offset 10
        PutLe16(d + 4, crc);  // reply offset 12
        SendData(8);
        return;
    }
    default: ReplyStatus(p, kStatusUnknownCommand); return;
    }
}

void Firmware::ReadAddress(const std::uint8_t* p) {
    // The chip code and flags come from header bytes 4 and 5, because this packet has no settings
    // header.
    if (const std::uint8_t s = chip_.AdoptCode(p[4], p[5]); s != 0) {
        ReplyStatus(p, s);
        return;
    }
    if (chip_.debugLocked()) {
        ReplyStatus(p, kStatusReadProtected);
        return;
    }
    const std::uint32_t address = Le32(p + 8);
    const std::uint32_t count = Le16(p + 12);
    if (count == 0 || count > 4096) {
        ReplyStatus(p, kStatusPacketError);
        return;
    }
    // The reply holds whole lines of 16 bytes.
    const std::uint16_t payload = static_cast<std::uint16_t>(std::max<std::uint32_t>(16, (count + 15) / 16 * 16));
    struct Region {
        std::uint32_t base, size;
        int kind;
    };
    // A flash size of 0 means no geometry has been adopted yet, so the whole 4 MiB window is
    // readable.
    const std::uint32_t mainSize = chip_.flashSize() != 0 ? chip_.flashSize() : SimChip::kMainCapacity;
    const std::uint32_t userSize = chip_.dataFlashSize() != 0 ? chip_.dataFlashSize() : 2048;
    // The main-flash base depends on flag bit 0x80 of the adopted chip, either 0 or 0x08000000.
    const Region regions[] = {{chip_.flashBase(), mainSize, 0},
                              {kUserPageBase, userSize, 1},
                              {kLockPageBase, SimChip::kLockPageSize, 2},
                              {kBslBase, chip_.bslSize(), 3}};
    for (const Region& r : regions) {
        // The subtraction runs only after address >= base has been checked, so it cannot wrap.
        if (address < r.base || address - r.base >= r.size) continue;
        const std::uint32_t offset = address - r.base;
        // The break leaves the loop, so a request that runs past its region gets
        // kStatusAddressOutOfRange instead of matching a later region.
        if (count > r.size - offset) break;  // runs past the region
        std::uint8_t* d = BeginData(p, payload);
        std::memset(d, 0xFF, payload);
        // Rounding can make the payload larger than what remains of the region; bytes beyond n
        // keep the 0xFF fill.
        const std::uint32_t n = std::min<std::uint32_t>(payload, r.size - offset);
        switch (r.kind) {
        case 0:
            for (std::uint32_t i = 0; i < n; ++i) {
                std::uint8_t b = 0xFF;
                if (chip_.flashSize() == 0) {
                    b = chip_.main()[offset + i];  // geometry not known yet: the whole window
                } else if (offset + i < chip_.flashSize()) {
                    // Reading byte by byte through ReadMain keeps the weak-cell fault visible here
                    // as well.
                    chip_.ReadMain(offset + i, &b, 1);
                }
                d[i] = b;
            }
            break;
        case 1: {
            std::uint8_t user[SimChip::kUserCapacity];
            // The whole user capacity is read, so offsets up to 4096 stay inside the buffer.
            chip_.ReadUserPage(user, sizeof user);
            std::memcpy(d, user + offset, std::min<std::uint32_t>(n, SimChip::kUserCapacity - offset));
            break;
        }
        case 2: std::memcpy(d, chip_.lockPage() + offset, n); break;
        // ReadBsl fills only n bytes, and its status is ignored.
        default: chip_.ReadBsl(offset, d, n); break;
        }
        SendData(payload);
        return;
    }
    ReplyStatus(p, kStatusAddressOutOfRange);
}

void Firmware::ProgramFlash(const std::uint8_t* p, const SettingsHeader& h, std::uint16_t kb) {
    // The program size is compared only when the scenario fixes the flash size; otherwise Adopt
    // has already sized flash from this header.
    if (unit_.config().chip.flashKb != 0 && static_cast<std::uint32_t>(h.programSizeKb) * 1024u > chip_.flashSize()) {
        ReplyStatus(p, kStatusFlashSizeMismatch);
        return;
    }
    // Bit 7 of postProgFlags makes ProgramMain refuse any target that is not erased.
    const bool requireBlank = (h.postProgFlags & 0x80) != 0;
    // param gives the target offset in KB, and the 4096 data bytes always start at packet offset
    // 72.
    ReplyStatus(p, chip_.ProgramMain(static_cast<std::uint32_t>(kb) * 1024u, p + 72, 4096, requireBlank));
}

void Firmware::ReadFlash(const std::uint8_t* p, std::uint16_t kb) {
    std::uint8_t* d = BeginData(p, 4096);
    // On an error, ReplyStatus overwrites the reply_ that BeginData prepared.
    const std::uint8_t s = chip_.ReadMain(static_cast<std::uint32_t>(kb) * 1024u, d, 4096);
    if (s != kStatusOk) {
        ReplyStatus(p, s);
        return;
    }
    SendData(4096);
}

void Firmware::ReadUserData(const std::uint8_t* p) {
    if (chip_.debugLocked()) {
        ReplyStatus(p, kStatusReadProtected);
        return;
    }
    // User data page (2048 bytes) followed by the lock-bits page.
    std::uint8_t* d = BeginData(p, 4096);
    chip_.ReadUserPage(d, 2048);
    // Only the first 2048 bytes of the lock page fit behind the user page.
    std::memcpy(d + 2048, chip_.lockPage(), 2048);
    SendData(4096);
}

void Firmware::WriteUserData(const std::uint8_t* p, const SettingsHeader&, std::uint16_t length) {
    std::uint8_t s = chip_.WriteUserPage(p + 72, 2048);
    // The lock page at 2120, which is 72 + 2048, is written only in the long form and only after
    // the user page succeeded.
    if (s == kStatusOk && length == 0x1040) s = chip_.ProgramLockPage(p + 2120, 2048);
    ReplyStatus(p, s);
}

void Firmware::ProgramBsl(const std::uint8_t* p, std::uint16_t kb) {
    ReplyStatus(p, chip_.ProgramBsl(static_cast<std::uint32_t>(kb) * 1024u, p + 72, 4096));
}

void Firmware::ReadBsl(const std::uint8_t* p, std::uint16_t kb) {
    std::uint8_t* d = BeginData(p, 4096);
    const std::uint8_t s = chip_.ReadBsl(static_cast<std::uint32_t>(kb) * 1024u, d, 4096);
    if (s != kStatusOk) {
        ReplyStatus(p, s);
        return;
    }
    SendData(4096);
}

void Firmware::ProgramSe(const std::uint8_t* p, std::uint16_t kb) {
    // The data is only staged here; applying it needs the SE-upgrade control command.
    ReplyStatus(p, chip_.WriteSeStaging(static_cast<std::uint32_t>(kb) * 1024u, p + 72, 4096));
}

// ---------------------------------------------------------------- download

void Firmware::Setup(const std::uint8_t* p, std::size_t n, std::uint16_t length) {
    // The longer set-up form adds a 2048-byte lock page.
    if (length != 0x0C20 && length != 0x1420) {
        ReplyStatus(p, kStatusPacketError);
        return;
    }
    if (cycle_.active || cycle_.pending) {
        ReplyStatus(p, kStatusCommandFailed);
        return;
    }
    standAlone_ = false;
    jobValid_ = false;
    download_.Reset();
    // Descramble a copy: everything after the header, up to the check value.
    const std::size_t body = n - 2;
    std::memcpy(work_, p, body);
    ScrambleSetupBytes(work_, kHeaderSize, static_cast<std::uint32_t>(body), SetupKeysFor(Le16(p + 1)));
    const std::uint8_t* b = work_ + kHeaderSize;
    // The settings block: tag, its own check value and sum, and its copy.
    const bool tagOk = std::memcmp(b, "KTVB", 4) == 0;
    // The block's CRC over bytes 0..507 is stored at 508, and its 16-bit sum over bytes 0..509 is
    // stored at 510.
    const bool crcOk = Le16(b + 508) == CrcSum16(b, 0, 507);
    const bool sumOk = Le16(b + 510) == Sum16(b, 510);
    // The block must appear a second time, unchanged, at packet offset 520.
    const bool copyOk = std::memcmp(b, work_ + 520, kSettingsBlockSize) == 0;
    SettingsHeader h;
    // The settings header sits at block offset 4, its bytes 60..63 overwritten
    // by the block's own fields; byte 3 still carries 0x15.
    // A refused set-up leaves the unit without a job, and without its files.
    auto refuse = [&] {
        ReplyStatus(p, kStatusNoDownload);
        DumpDownload();
    };
    if (!tagOk || !crcOk || !sumOk || !copyOk || !ParseSettingsHeader(b + 4, h)) {
        refuse();
        return;
    }
    // Secure-boot material (key bits in SeOptionBits) must come with the key
    // area's check bytes right: keys are one-time programmable.
    const bool keyBits = h.IsSeries2() && (h.seOptionBits & 0xF0) != 0;
    if (keyBits && !SimChip::KeyAreaCheckOk(b + DownloadStore::kBlockKeyArea)) {
        refuse();
        return;
    }
    // The SE records follow the lock page when one is present: 3080 + 2048 gives 5128.
    const std::size_t h0 = length == 0x1420 ? 5128 : 3080;
    if (!SeRecordsFit(work_ + h0)) {
        refuse();
        return;
    }
    std::memcpy(download_.block, b, kSettingsBlockSize);
    download_.header = h;
    // The user-data page starts at packet offset 1032, and the lock page follows at 3080.
    std::memcpy(download_.userData, work_ + 1032, 2048);
    if (length == 0x1420) {
        std::memcpy(download_.lockPage, work_ + 3080, 2048);
        download_.hasLockPage = true;
    }
    std::memcpy(download_.seRecords, work_ + h0, 32);
    // Both enable bytes must equal 15 exactly; any other value disables the feature.
    download_.snEnable = b[64] == 15;
    download_.snIncrement = Le16(b + 66);
    download_.snAddress = Le32(b + 68);
    download_.snValue = Le32(b + 72);
    download_.countLimitEnable = b[84] == 15;
    download_.countLimit = Le32(b + 86);
    FieldText(b + 240, 16, download_.partName);
    FieldText(b + 256, 48, download_.fileName);
    // This flag is set last: Reset cleared it, so every refusal above leaves it false.
    download_.setupValid = true;
    ReplyStatus(p, kStatusOk);
    // The settings files are written at once; the chip dumps wait for the settle timer.
    DumpDownload();
}

void Firmware::DownloadData(const std::uint8_t* p, std::uint8_t code, std::uint16_t param) {
    if (!download_.setupValid) {
        ReplyStatus(p, kStatusNoDownload);
        return;
    }
    std::vector<std::uint8_t>* store = nullptr;
    std::uint32_t kb = param;
    switch (code) {
    case kCmdFlashData: store = &download_.main; break;
    case kCmdBslData: store = &download_.bsl; break;
    default:
        // SE data params from 0x80 up address the application store. Example: 0x84 writes seApp at
        // 4 KB.
        if (param >= 0x80) {
            store = &download_.seApp;
            kb = param - 0x80u;
        } else {
            store = &download_.seImage;
        }
        break;
    }
    const std::size_t offset = static_cast<std::size_t>(kb) * 1024u;
    // The check is written as a difference so the comparison cannot overflow. A block must fit
    // wholly in its store.
    if (offset > store->size() || store->size() - offset < 4096) {
        ReplyStatus(p, kStatusAddressOutOfRange);
        return;
    }
    std::memcpy(store->data() + offset, p + kHeaderSize, 4096);
    jobValid_ = false;  // checked again by the next run packet
    if (code == kCmdFlashData) {
        // mainBytes keeps the highest end offset written. Example: a block at param 8 raises it to
        // 12288.
        download_.mainBytes = std::max<std::uint32_t>(download_.mainBytes, static_cast<std::uint32_t>(offset + 4096));
    }
    ReplyStatus(p, kStatusOk);
}

bool Firmware::DownloadComplete() const {
    if (!download_.setupValid) return false;
    // The required size is clamped to the store, so a header larger than 4 MiB still compares
    // within the image.
    const std::uint32_t need = std::min<std::uint32_t>(
        static_cast<std::uint32_t>(download_.header.programSizeKb) * 1024u,
        static_cast<std::uint32_t>(DownloadStore::kMainCapacity));
    if (download_.mainBytes < need) return false;
    // The image must be the one the host described.
    const std::uint8_t* m = download_.main.data();
    // A program size of 0 needs no image and always counts as complete.
    const bool mainOk = need == 0 || (CrcSum16(m, 0, need - 1) == download_.header.mainCrc &&
                                      Sum16(m, need) == download_.header.mainSum16);
    return mainOk;
}

// The checks repeat DownloadComplete's order, so the message names the first check that failed.
void Firmware::ReportDownloadProblem() const {
    const int u = unit_.number();
    if (!download_.setupValid) {
        std::fprintf(stderr, "velcor-unitsim: unit %d: run without a downloaded job\n", u);
        return;
    }
    const std::uint32_t need = std::min<std::uint32_t>(
        static_cast<std::uint32_t>(download_.header.programSizeKb) * 1024u,
        static_cast<std::uint32_t>(DownloadStore::kMainCapacity));
    if (download_.mainBytes < need) {
        std::fprintf(stderr, "velcor-unitsim: unit %d: main-flash data incomplete: %u of %u bytes\n", u,
                     static_cast<unsigned>(download_.mainBytes), static_cast<unsigned>(need));
        return;
    }
    const std::uint8_t* m = download_.main.data();
    std::fprintf(stderr,
                 "velcor-unitsim: unit %d: downloaded image does not match the settings: CRC 0x%04X (settings 0x%04X), "
                 "sum 0x%04X (settings 0x%04X) over %u bytes\n",
                 u, need ? CrcSum16(m, 0, need - 1) : 0, download_.header.mainCrc, Sum16(m, need),
                 download_.header.mainSum16, static_cast<unsigned>(need));
}

void Firmware::Run(const std::uint8_t* p) {
    static constexpr std::uint8_t kRun[6] = {0x8A, 'R', 'E', 'S', 'T', 0xA8};
    // The first six header bytes must equal kRun exactly, and the payload length must be 2.
    if (std::memcmp(p, kRun, sizeof kRun) != 0 || Le16(p + 6) != 2) {
        ReplyStatus(p, kStatusPacketError);
        return;
    }
    const bool ok = DownloadComplete();
    if (!ok) ReportDownloadProblem();
    // Stand-alone mode starts even when the job is invalid; cycles started then end with
    // kStatusNoDownload.
    jobValid_ = ok;
    ReplyStatus(p, ok ? kStatusOk : kStatusNoDownload);
    standAlone_ = true;
    // Any pending or active cycle is abandoned, and its remaining reports are not sent.
    cycle_.active = cycle_.pending = false;
    SendEvent(1, ok ? "WPKO" : "WPGN");
}

void Firmware::DynamicCode(const std::uint8_t* p, std::uint16_t length, std::uint64_t nowMs) {
    const std::uint16_t count = Le16(p + 12);
    // The address sits at 8, the count at 12 and the code bytes from 16, so the length must be
    // count + 8.
    if (p[1] != 'P' || p[2] != 'I' || p[3] != 'D' || count == 0 || count > 4096 || length != count + 8u) {
        ReplyStatus(p, kStatusPacketError);
        return;
    }
    if (!standAlone_ || !jobValid_) {
        ReplyStatus(p, kStatusNoDownload);
        return;
    }
    if (cycle_.active || cycle_.pending) {
        ReplyStatus(p, kStatusCommandFailed);
        return;
    }
    // The OK reply goes out now; the outcome of programming comes later as reports.
    ReplyStatus(p, kStatusOk);
    cycle_.hasCode = true;
    cycle_.codeAddress = Le32(p + 8);
    cycle_.codeLength = count;
    std::memcpy(cycle_.code, p + 16, count);
    // The cycle is scheduled at once, even in barcode mode.
    ScheduleCycle(nowMs);
}

// ---------------------------------------------------------------- stand-alone mode

void Firmware::SendEvent(std::uint8_t a, const char* letters) {
    Report r{};
    r.kind = kProgressReport;
    r.phase = 0xFA;
    r.a = a;
    // Two letters are packed into each 16-bit field, low byte first.
    r.p = static_cast<std::uint16_t>(static_cast<std::uint8_t>(letters[0]) | (static_cast<std::uint8_t>(letters[1]) << 8));
    r.q = static_cast<std::uint16_t>(static_cast<std::uint8_t>(letters[2]) | (static_cast<std::uint8_t>(letters[3]) << 8));
    SendProgress(r);
}

void Firmware::SendProgress(const Report& r) {
    // FD, phase, a, p (2), q (2), check: the eight bytes sum to 0.
    std::uint8_t f[8] = {kProgressReport, r.phase, r.a, 0, 0, 0, 0, 0};
    PutLe16(f + 3, r.p);
    PutLe16(f + 5, r.q);
    // The check byte makes all eight bytes sum to 0 modulo 256. Example: if the first seven sum to
    // 0x34, the check is 0xCC. When the low byte is 0, 0x100 narrows to 0.
    f[7] = static_cast<std::uint8_t>(0x100 - (Sum16(f, 7) & 0xFF));
    unit_.EmitPacket(f, sizeof f, false, false);
}

void Firmware::SendReadout(const Report& r) {
    // FB, type, n, data, check: bytes 1..3+n sum to 0. Padded with zeros
    // to 8 bytes, so even a short read-out is a full frame for the host.
    std::uint8_t f[4 + 64 + 4] = {};
    f[0] = kReadoutReport;
    f[1] = r.phase;
    f[2] = r.length;
    std::memcpy(f + 3, r.data, r.length);
    // The check covers type, length and data, but not the leading marker.
    f[3 + r.length] = static_cast<std::uint8_t>(0x100 - (Sum16(f + 1, 2u + r.length) & 0xFF));
    // A frame of fewer than 8 bytes is padded with zeros from f.
    unit_.EmitPacket(f, std::max<std::size_t>(8, 4u + r.length), false, false);
}

void Firmware::QueueProgress(std::uint8_t phase, std::uint8_t a, std::uint16_t p, std::uint16_t q) {
    // Reports beyond kMaxReports are dropped, and the cycle keeps running.
    if (reports_.size() >= kMaxReports) return;
    Report r{};
    r.kind = kProgressReport;
    r.phase = phase;
    r.a = a;
    r.p = p;
    r.q = q;
    reports_.push_back(r);
}

void Firmware::QueueReadout(std::uint8_t type, const std::uint8_t* data, std::size_t count) {
    if (reports_.size() >= kMaxReports) return;
    Report r{};
    r.kind = kReadoutReport;
    r.phase = type;
    // Read-out data is capped at the size of Report::data.
    r.length = static_cast<std::uint8_t>(std::min<std::size_t>(count, sizeof r.data));
    std::memcpy(r.data, data, r.length);
    reports_.push_back(r);
}

void Firmware::ChipIn(std::uint64_t nowMs) {
    nowMs_ = nowMs;
    // While a cycle is active the event is ignored entirely, so the old chip stays in the socket.
    if (cycle_.active) return;  // the socket is busy
    // Insert gives a fresh chip according to the scenario, replacing all contents and keys.
    chip_.Insert();
    NoteChipChange(nowMs);
    if (!standAlone_) return;
    SendEvent(0, "PCNI");
    // Without barcode mode an automatic chip detection starts programming
    // after the chip-in delay; in barcode mode the unit waits for the code.
    const SettingsHeader& h = download_.header;
    if (h.barcodeMode != kBarcodeModeOn && h.autoDetect != 0) {
        // chipInDelay counts 30 ms steps. Example: 10 starts the cycle 300 ms after chip-in.
        ScheduleCycle(nowMs + static_cast<std::uint64_t>(h.chipInDelay) * 30u);
    }
}

void Firmware::ChipOut(std::uint64_t nowMs) {
    nowMs_ = nowMs;
    if (cycle_.active) return;
    // Cancelling the pending cycle stops a chip-in delay that has not yet elapsed.
    cycle_.pending = false;
    chip_.Remove();
    if (standAlone_) SendEvent(0, "PCSR");
}

void Firmware::KeyPress(std::uint64_t nowMs) {
    nowMs_ = nowMs;
    if (!standAlone_) return;
    SendEvent(0, "EKPY");
    // In barcode mode only a dynamic code starts a cycle; a key press just reports the event.
    if (!cycle_.active && !cycle_.pending && download_.header.barcodeMode != kBarcodeModeOn) ScheduleCycle(nowMs);
}

void Firmware::ScheduleCycle(std::uint64_t atMs) {
    // A later call replaces the start time, so only one cycle can be pending.
    cycle_.pending = true;
    cycle_.startMs = atMs;
}

void Firmware::Overlay(std::uint8_t* dest, std::uint32_t destAddress, std::size_t count) const {
    // Copies the code bytes that fall into [destAddress, destAddress + count).
    if (!cycle_.hasCode) return;
    for (std::size_t i = 0; i < cycle_.codeLength; ++i) {
        const std::uint64_t a = static_cast<std::uint64_t>(cycle_.codeAddress) + i;
        // The address is widened to 64 bits so that ranges near the top of the 32-bit space cannot
        // wrap. Example: code at 0x08000010 with a destination of 0x08000000 and count 4096 lands
        // in dest[16] onward.
        if (a >= destAddress && a < static_cast<std::uint64_t>(destAddress) + count) dest[a - destAddress] = cycle_.code[i];
    }
}

std::uint8_t Firmware::ProgramJob() {
    const SettingsHeader& h = download_.header;
    // The first report is queued before any check, so even a refused cycle reports phase 0x10.
    QueueProgress(0x10, 0, 0, 0);
    if (!jobValid_) return kStatusNoDownload;
    if (!chip_.present()) return kStatusNoChip;
    if (const std::uint8_t s = chip_.Adopt(h); s != 0) return s;
    // The count limit compares against successful cycles only.
    if (download_.countLimitEnable && okCount_ >= download_.countLimit) return kStatusCommandFailed;
    const std::uint32_t programBytes = std::min<std::uint32_t>(static_cast<std::uint32_t>(h.programSizeKb) * 1024u,
                                                               static_cast<std::uint32_t>(DownloadStore::kMainCapacity));
    if (unit_.config().chip.flashKb != 0 && programBytes > chip_.flashSize()) return kStatusFlashSizeMismatch;

    // The serial number (4 bytes, little-endian) and the dynamic code are
    // merged into the data as it is programmed.
    std::uint8_t sn[4] = {};
    PutLe32(sn, download_.snValue);
    const std::uint32_t base = chip_.flashBase();
    auto merge = [&](std::uint8_t* dest, std::uint32_t destAddress, std::size_t count) {
        if (download_.snEnable) {
            for (std::size_t i = 0; i < 4; ++i) {
                const std::uint64_t a = static_cast<std::uint64_t>(download_.snAddress) + i;
                if (a >= destAddress && a < static_cast<std::uint64_t>(destAddress) + count) dest[a - destAddress] = sn[i];
            }
        }
        Overlay(dest, destAddress, count);
    };
    if (download_.snEnable) {
        // All four serial bytes must lie either inside the programmed main range or inside the
        // first 2048 user bytes. Example: base 0, 65536 program bytes and address 65534 fail,
        // because 65534 + 4 exceeds 65536.
        const bool inMain = download_.snAddress >= base && download_.snAddress - base + 4 <= programBytes;
        const bool inUser = download_.snAddress >= kUserPageBase && download_.snAddress - kUserPageBase + 4 <= 2048;
        if (!inMain && !inUser) return kStatusSnAddressInvalid;
    }

    QueueProgress(0x20, 0, 0, 0);
    // A chip that is protected or not blank is erased first, unless the job requires a blank chip;
    // then the cycle fails instead.
    if (chip_.debugLocked() || chip_.BlankCheck() != kStatusOk) {
        if (h.postProgFlags & 0x80) return chip_.debugLocked() ? kStatusReadProtected : kStatusNotErased;
        QueueProgress(0x30, 0, 0, 0);
        chip_.Erase((h.lockOptions & kLockEraseUserPage) != 0);
    }
    const std::uint16_t totalKb = static_cast<std::uint16_t>(programBytes / 1024u);
    for (std::uint32_t off = 0; off < programBytes; off += 4096) {
        // Each progress report gives the chunk's start in KB and the total in KB.
        QueueProgress(0x40, 0, static_cast<std::uint16_t>(off / 1024u), totalKb);
        std::memcpy(block_, download_.main.data() + off, 4096);
        // The serial number and code are merged at absolute addresses: flash base plus offset.
        merge(block_, base + off, 4096);
        if (const std::uint8_t s = chip_.ProgramMain(off, block_, 4096, false); s != kStatusOk) return s;
    }
    const bool userData = (h.dataFlags & 0x01) != 0;
    std::uint8_t user[2048];
    if (userData) {
        QueueProgress(0x50, 0, 0, 1);
        std::memcpy(user, download_.userData, sizeof user);
        merge(user, kUserPageBase, sizeof user);
        if (const std::uint8_t s = chip_.WriteUserPage(user, sizeof user); s != kStatusOk) return s;
        if (download_.hasLockPage) {
            if (const std::uint8_t s = chip_.ProgramLockPage(download_.lockPage, 2048); s != kStatusOk) return s;
        }
        const std::size_t n = std::min<std::size_t>(chip_.dataFlashSize(), sizeof user);
        // Phase 0x59 reports the CRC and sum of the merged user data over the chip's data-flash
        // size.
        QueueProgress(0x59, 0, n == 0 ? 0 : CrcSum16Span(user, n), Sum16(user, n));
    }
    // The boot loader is written only when mode bit 0x04 is set and the adopted geometry has a
    // boot-loader area.
    if ((h.modeBits & 0x04) && chip_.bslSize() != 0) {
        const std::uint16_t bslKb = static_cast<std::uint16_t>(chip_.bslSize() / 1024u);
        for (std::uint32_t off = 0; off < chip_.bslSize(); off += 4096) {
            QueueProgress(0x52, 0, static_cast<std::uint16_t>(off / 1024u), bslKb);
            if (const std::uint8_t s = chip_.ProgramBsl(off, download_.bsl.data() + off, 4096); s != kStatusOk) return s;
        }
    }
    QueueProgress(0x70, 0, 0, 0);
    for (std::uint32_t off = 0; off < programBytes; off += 4096) {
        std::uint8_t chip[4096];
        // block_ holds only the last chunk written, so each chunk is rebuilt and merged again
        // before comparing.
        std::memcpy(block_, download_.main.data() + off, 4096);
        merge(block_, base + off, 4096);
        if (chip_.ReadMain(off, chip, 4096) != kStatusOk) return kStatusVerifyError;
        // Only bytes inside the flash size are compared, as bytes past it read back 0xFF.
        const std::size_t n = std::min<std::size_t>(4096, chip_.flashSize() - off);
        if (std::memcmp(chip, block_, n) != 0) return kStatusVerifyError;
    }
    if (userData) {
        QueueProgress(0x80, 0, 0, 0);
        std::uint8_t back[2048];
        chip_.ReadUserPage(back, sizeof back);
        const std::size_t n = std::min<std::size_t>(chip_.dataFlashSize(), sizeof back);
        if (std::memcmp(back, user, n) != 0) return kStatusVerifyError;
    }
    if (h.IsSeries2() && (h.seOptionBits & 0xF0) != 0) {
        // Each key bit that is set queues phase 0xE3 with its own step value.
        static constexpr std::uint8_t kKeySteps[4][2] = {{0x10, 0}, {0x20, 3}, {0x40, 5}, {0x80, 7}};
        for (const auto& step : kKeySteps) {
            if (h.seOptionBits & step[0]) QueueProgress(0xE3, step[1], 0, 0);
        }
        const std::uint8_t* keys = download_.block + DownloadStore::kBlockKeyArea;
        if (const std::uint8_t s = chip_.StoreKeys(keys, h); s != kStatusOk) return s;
        QueueProgress(0xE5, 0, 0, 0);
        QueueProgress(0xE5, 3, 0, 0);
    }
    // The SE upgrade runs only when option bit 0x02 is set and the first record gives a nonzero
    // length.
    if (h.IsSeries2() && (h.seOptionBits & 0x02) != 0 && Le32(download_.seRecords) != 0) {
        const std::uint8_t* r = download_.seRecords;
        const std::uint32_t units = Le16(r + 8);
        // The unit count wins over the length field, as in the control command, and the result is
        // capped at the image store.
        const std::uint32_t length = std::min<std::uint32_t>(units != 0 ? units * 256u : Le32(r),
                                                             static_cast<std::uint32_t>(download_.seImage.size()));
        QueueProgress(0x90, 0, 0, 0);
        if (const std::uint8_t s = chip_.WriteSeStaging(0, download_.seImage.data(), length); s != kStatusOk) return s;
        QueueProgress(0x93, 0, 0, 0);
        QueueProgress(0x95, 0, 0, 0);
        const std::uint32_t version = (static_cast<std::uint32_t>(Le16(r + 6)) << 16) | Le16(r + 4);
        if (const std::uint8_t s = chip_.UpgradeSe(length, version, Le16(r + 10), Le16(r + 12)); s != kStatusOk) return s;
    }
    // EFM8 locks when its lock byte has any bit cleared; other parts lock when any of the four
    // lock options is set.
    const bool locks = h.IsEfm8() ? h.efm8LockByte != 0xFF
                                  : (h.lockOptions & (kLockDebug | kLockMain | kLockUserPage | kLockAap)) != 0;
    if (locks) {
        QueueProgress(0xA0, 0, 0, 0);
        // The lock bitmap lies at block offset 112.
        if (const std::uint8_t s = chip_.WriteLocks(download_.block + 112, h); s != kStatusOk) return s;
    }
    // The cycle result uses its own OK value, which is distinct from kStatusOk, and it ends up in
    // the final report.
    return kResultOk;
}

void Firmware::RunCycle() {
    reports_.clear();
    std::uint8_t result = ProgramJob();
    // The scenario can force a result code after a successful program, while the chip keeps what
    // was written.
    if (result == kResultOk && unit_.config().chip.resultCode != kResultOk) result = unit_.config().chip.resultCode;
    if (result == kResultOk) {
        if (download_.snEnable) {
            char text[16];
            // The serial number is printed as eight hex digits, for example 0x1A2B as 00001A2B. It
            // advances only after a successful cycle.
            std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(download_.snValue));
            QueueReadout(0x48, reinterpret_cast<const std::uint8_t*>(text), 8);
            download_.snValue += download_.snIncrement;
        }
        if (cycle_.hasCode) QueueReadout(0x48, cycle_.code, cycle_.codeLength);
        std::uint8_t uid[8];
        // The first eight UID bytes are sent in reverse order.
        for (std::size_t i = 0; i < 8; ++i) uid[i] = unit_.config().chip.uid[7 - i];
        QueueReadout(0xA5, uid, sizeof uid);
        ++okCount_;
    } else {
        ++ngCount_;
    }
    // The final report carries the result in its a field.
    QueueProgress(0xF0, result, 0, 0);
    LogChip(result);
    // The code is cleared only after LogChip has used it, so each code serves one cycle.
    cycle_.hasCode = false;
}

void Firmware::LogChip(std::uint8_t result) {
    // One line a cycle in DIR/unitN.chips.log: the result, the code the host
    // sent (hex, "-" without one) and the bytes the chip holds at the code's
    // address afterwards (hex, "-" when the cycle failed).
    if (dumpDir_.empty()) return;
    auto hex = [](const std::uint8_t* p, std::size_t n) {
        static const char kHex[] = "0123456789ABCDEF";
        std::string out;
        for (std::size_t i = 0; i < n; ++i) {
            out += kHex[p[i] >> 4];
            out += kHex[p[i] & 15];
        }
        return out.empty() ? std::string("-") : out;
    };
    std::string held = "-";
    if (cycle_.hasCode && result == kResultOk) {
        const std::uint32_t a = cycle_.codeAddress;
        const std::size_t n = cycle_.codeLength;
        const auto& main = chip_.main();
        const auto& user = chip_.user();
        // Addresses from 0x08000000 up to the user window are taken relative to 0x08000000;
        // addresses below it are taken from 0.
        const std::uint32_t mainBase = a >= 0x08000000u && a < 0x0FE00000u ? 0x08000000u : 0u;
        if (a >= 0x0FE00000u && a - 0x0FE00000u + n <= user.size()) held = hex(user.data() + (a - 0x0FE00000u), n);
        else if (a >= mainBase && a - mainBase + n <= main.size()) held = hex(main.data() + (a - mainBase), n);
    }
    // The log is opened in append mode, so every cycle adds one line.
    std::ofstream log(dumpDir_ + "/unit" + std::to_string(unit_.number()) + ".chips.log", std::ios::app);
    char status[8];
    std::snprintf(status, sizeof status, "%02X", result);
    log << status << ' ' << (cycle_.hasCode ? hex(cycle_.code, cycle_.codeLength) : std::string("-")) << ' ' << held
        << '\n';
}

void Firmware::NoteChipChange(std::uint64_t nowMs) {
    if (chip_.generation() != seenGeneration_) {
        seenGeneration_ = chip_.generation();
        // Each change restarts the settle time, so a burst of changes leads to a single dump once
        // the chip is quiet.
        dumpDueMs_ = nowMs + kDumpSettleMs;
    }
}

void Firmware::Tick(std::uint64_t nowMs) {
    nowMs_ = nowMs;
    // The whole cycle runs at its start time; only the reports are spread over later ticks.
    if (cycle_.pending && nowMs >= cycle_.startMs) {
        cycle_.pending = false;
        cycle_.active = true;
        RunCycle();  // the chip changes now; the reports follow one by one
        NoteChipChange(nowMs);
        cycle_.next = 0;
        cycle_.nextMs = nowMs;
    }
    // The loop catches up on every report that is due, so a late Tick sends several at once.
    while (cycle_.active && nowMs >= cycle_.nextMs) {
        // A cycle ends one step after its last report, when the loop finds nothing left to send.
        if (cycle_.next >= reports_.size()) {
            cycle_.active = false;
            reports_.clear();
            break;
        }
        const Report& r = reports_[cycle_.next++];
        if (r.kind == kProgressReport) SendProgress(r); else SendReadout(r);
        cycle_.nextMs += kReportStepMs;
        // Faults: the unit hangs, or is pulled out, after the cycle's first report.
        if (cycle_.next == 1 && unit_.config().faults.unplugInCycle) {
            unit_.Unplug();
            break;
        }
        // With the stall fault the next report never becomes due, so the cycle stays active and
        // on-line commands stay refused.
        if (cycle_.next == 1 && unit_.config().faults.stallCycle) cycle_.nextMs = UINT64_MAX;
    }
    // The UINT64_MAX sentinel disarms the timer until the next chip change.
    if (nowMs >= dumpDueMs_) {
        dumpDueMs_ = UINT64_MAX;
        DumpNow();
    }
}

// The earliest of the dump time, the pending start and the next report is returned; the dump time
// is UINT64_MAX when nothing is due.
std::uint64_t Firmware::NextDueMs() const {
    std::uint64_t due = dumpDueMs_;
    if (cycle_.pending) due = std::min(due, cycle_.startMs);
    if (cycle_.active) due = std::min(due, cycle_.nextMs);
    return due;
}

bool Firmware::DumpNow() {
    if (dumpDir_.empty()) return true;
    const std::string stem = dumpDir_ + "/unit" + std::to_string(unit_.number());
    // The && chain stops at the first failing file, so the later dumps are skipped.
    const bool ok = WriteFileAtomically(stem + ".main.bin", chip_.main().data(), chip_.flashSize()) &&
                    WriteFileAtomically(stem + ".user.bin", chip_.user().data(), chip_.dataFlashSize()) &&
                    WriteFileAtomically(stem + ".lock.bin", chip_.lockPage(), SimChip::kLockPageSize) &&
                    WriteFileAtomically(stem + ".bsl.bin", chip_.bsl().data(), chip_.bslSize());
    if (!ok && !dumpErrorShown_) {
        std::fprintf(stderr, "velcor-unitsim: cannot write the dumps of unit %d to %s\n", unit_.number(),
                     dumpDir_.c_str());
        // The error is printed once per firmware instance, whichever dump failed.
        dumpErrorShown_ = true;
    }
    // The dumped generation advances even after a failed write.
    dumpedGeneration_ = chip_.generation();
    return DumpDownload() && ok;
}

bool Firmware::DumpDownload() {
    if (dumpDir_.empty()) return true;
    const std::string stem = dumpDir_ + "/unit" + std::to_string(unit_.number());
    const std::string files[] = {stem + ".settings.bin", stem + ".keyarea.bin", stem + ".se.bin"};
    // Without a valid set-up the old settings files are deleted, so the directory never shows a
    // refused download.
    if (!download_.setupValid) {
        for (const std::string& f : files) std::remove(f.c_str());
        return true;
    }
    const std::uint8_t* keys = download_.block + DownloadStore::kBlockKeyArea;
    const bool ok = WriteFileAtomically(files[0], download_.block, kSettingsBlockSize) &&
                    WriteFileAtomically(files[1], keys, DownloadStore::kBlockKeyAreaBytes) &&
                    WriteFileAtomically(files[2], download_.seRecords, sizeof download_.seRecords);
    if (!ok && !dumpErrorShown_) {
        std::fprintf(stderr, "velcor-unitsim: cannot write the downloaded settings of unit %d to %s\n",
                     unit_.number(), dumpDir_.c_str());
        dumpErrorShown_ = true;
    }
    return ok;
}

}  // namespace velcor::sim
