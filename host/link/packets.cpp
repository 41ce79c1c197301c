/*
 * Builds each packet the host sends a unit in the channel's packet area and hands it to
 * Link::SendPacket, which appends the check value and frames it. Most packets start with
 * PutHeader's 8 bytes (code, 16-bit parameter, mark, chip code and flags, payload length), then
 * the 64-byte settings header BuildSettingsHeader composes from the chip record, image check
 * values and JobSettings, then data at offset 72; plain data blocks put data right at 8. The
 * set-up packet carries the full settings block twice, the user data, an optional lock page and
 * two SE records, and is scrambled last. Main-flash and user-data bytes get the channel's serial
 * number overlaid before the optional tap sees them.
 */
#include "link/packets.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "common/byte_order.h"
#include "common/crc_sum16.h"
#include "common/unit_constants.h"

namespace velcor {

namespace {

constexpr std::uint32_t kBlockTag = 0x4256544B;  // "KTVB" read little-endian
constexpr std::size_t kSetupBlockCopy = 520;     // the block's copy in the set-up packet
// User data in the set-up packet follows the block's copy: 520 + 512.
constexpr std::size_t kSetupUserData = 1032;
constexpr std::size_t kUserDataBytes = 2048;

// Packets are built in place here, so a channel's next packet overwrites its last one, including
// any image BuildSettingsImage returned.
std::uint8_t* PacketArea(PacketRecords& host, int ch) { return host.link.channel(ch).packet.data(); }

// The 8-byte packet header.
void PutHeader(PacketRecords& host, std::uint8_t* p, std::uint8_t code, std::uint16_t parameter, std::uint16_t payload) {
    // Bytes 6-7 give the payload after this header: 0x40 is the settings header alone, 0x1040 is
    // 0x1000 of data plus that header.
    p[0] = code;
    PutLe16(p + 1, parameter);
    p[3] = kPacketMark;
    p[4] = host.chip.chipCode;
    p[5] = host.chip.chipFlags;
    PutLe16(p + 6, payload);
}

// Copies `count` image bytes from `offset` of an image of `size` bytes; what
// lies beyond the image's end goes out as erased bytes (0xFF).
void CopyImage(std::uint8_t* dest, const std::uint8_t* image, std::size_t size, std::size_t offset, std::size_t count) {
    // Size 1000, offset 900, count 256: 100 image bytes are copied and 156 become 0xFF; an offset
    // at or past the end gives all 0xFF.
    const std::size_t have = offset < size ? std::min(count, size - offset) : 0;
    if (have != 0) std::memcpy(dest, image + offset, have);
    if (have < count) std::memset(dest + have, 0xFF, count - have);
}

void TapSent(PacketRecords& host, int ch, SentArea area, const std::uint8_t* bytes, std::size_t count) {
    // The tap is optional; without one nothing happens.
    if (host.sentTap != nullptr) host.sentTap->imageBytesSent(ch, area, bytes, count);
}

// A text field of `width` bytes: cut at the field's end, zero-padded, a single
// "?" when the text is empty.
void PutText(std::uint8_t* dest, std::size_t width, std::string_view text) {
    // A text of width bytes or longer fills the field with no terminating zero.
    std::memset(dest, 0, width);
    if (text.empty()) text = "?";
    const std::size_t n = std::min(width, text.size());
    std::memcpy(dest, text.data(), n);
}

std::string_view BaseName(std::string_view path) {
    // Cuts after the last '/' or '\\', so either separator works; a name without one is kept
    // whole.
    const auto cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Figures of a secure-element image of `blocks` 256-byte blocks.
struct SeFigures {
    std::uint32_t size = 0;
    std::uint16_t blocks = 0;
    std::uint16_t crc = 0;
    std::uint16_t acc = 0;
};

SeFigures FiguresOf(const std::uint8_t* image, std::size_t capacity, std::uint32_t blocks) {
    SeFigures f;
    // Size is capped at the buffer, so 10 blocks over a 2048-byte buffer give size 2048 and 8
    // blocks; the check values cover bytes 0 to size-1, inclusive.
    f.size = std::min<std::uint32_t>(blocks * 256u, static_cast<std::uint32_t>(capacity));
    f.blocks = static_cast<std::uint16_t>(f.size / 256u);
    // Size 0 leaves both values at 0 rather than passing size-1, which would wrap.
    if (f.size != 0) {
        f.crc = CrcSum16(image, 0, f.size - 1);
        f.acc = static_cast<std::uint16_t>(AccSum32(image, 0, f.size - 1) & 0xFFFFu);
    }
    return f;
}

// The interface options as the header carries them: never a 5.0 V request
// while "1.8V" is selected.
std::uint8_t InterfaceOptionsToSend(const PacketRecords& host) {
    std::uint8_t v = host.settings.interfaceOptions;
    // Bit 0 is cleared only for 1.8 V: options 0x03 go out as 0x02.
    if (host.settings.voltage == InterfaceVoltage::V18) v = static_cast<std::uint8_t>(v & ~0x01u);
    return v;
}

}  // namespace

// --- building blocks -------------------------------------------------------------------

void TakePartOptionBytes(JobSettings& settings, const ChipRecord& part) {
    // Post-programming flags, interface options and lock bytes keep their values; only barcode
    // mode and the four part-decided bytes change.
    settings.barcodeModeByte = 0;
    settings.modeBits = part.modeBits;
    settings.seOptionBits = part.seOptionBits;
    settings.flashTypeBits = part.flashTypeBits;
    settings.keyFlagBits = part.keyFlagBits;
}

void BuildSettingsHeader(PacketRecords& host, std::uint8_t* h) {
    const ChipRecord& chip = host.chip;
    const ImageBuffers& im = host.images;
    const JobSettings& cs = host.settings;
    // Bytes never set below (12-13, 40-43 and from 60 on) go out as zero.
    std::memset(h, 0, kSettingsHeaderSize);
    h[0] = cs.barcodeModeByte;
    h[1] = chip.dataFlags;
    h[2] = cs.postProgFlags;
    h[3] = kPacketMark;
    h[4] = chip.chipCode;
    h[5] = chip.chipFlags;
    // Bytes 6 and 10-11 are drawn fresh on each build, so two headers for the same job differ
    // there.
    h[6] = static_cast<std::uint8_t>(host.packetRandom.below(255));
    // Any non-zero flag gives 15.
    h[7] = static_cast<std::uint8_t>(cs.autoDetectFlag != 0 ? 15 : 0);
    PutLe16(h + 8, chip.dataFlashSize);
    PutLe16(h + 10, host.packetRandom.below(65535));
    h[14] = cs.powerOnDelay;
    h[15] = chip.efm8Mark;
    PutLe16(h + 16, chip.headerWord16);
    PutLe16(h + 18, chip.pageCountWord);
    PutLe16(h + 20, chip.programSizeKB);
    PutLe16(h + 22, chip.bslSize);
    PutLe16(h + 24, im.bslCrc);
    PutLe16(h + 26, chip.pageSize);
    PutLe16(h + 28, chip.pageCount);
    h[30] = chip.reserved30;
    h[31] = chip.reserved31;
    h[32] = host.settings.lockOptions;
    h[33] = InterfaceOptionsToSend(host);
    h[34] = host.settings.efm8LockByte;
    h[35] = host.settings.efm8LockByte2;
    h[36] = cs.modeBits;
    h[37] = cs.seOptionBits;
    h[38] = cs.flashTypeBits;
    h[39] = cs.keyFlagBits;
    // The delays are split with radix 255.
    h[44] = static_cast<std::uint8_t>(cs.chipInDelay % 255);
    h[45] = static_cast<std::uint8_t>(cs.chipInDelay / 255);
    h[46] = static_cast<std::uint8_t>(cs.chipOffDelay % 255);
    h[47] = static_cast<std::uint8_t>(cs.chipOffDelay / 255);
    PutLe16(h + 48, im.mainCrc);
    PutLe16(h + 50, im.mainAcc16);
    PutLe16(h + 52, cs.lockDataCrc);
    PutLe16(h + 54, cs.lockDataSum);
    PutLe16(h + 56, im.dataFlashCrc);
    PutLe16(h + 58, im.dataFlashAcc);
}

// Builds the 512-byte block: tag at 0, header at 4, serial, lock page and count-limit fields from
// 64, lock settings at 112, part name at 240, object file base name at 256, key area at 304, then
// two check values.
void BuildSettingsBlock(PacketRecords& host, std::uint8_t* b) {
    const ImageBuffers& im = host.images;
    const JobSettings& cs = host.settings;
    std::memset(b, 0, kSettingsBlockSize);
    PutLe32(b, kBlockTag);
    BuildSettingsHeader(host, b + 4);
    // Block offsets 64 to 95 overwrite the header's last four (zero) bytes.
    std::memset(b + 64, 0, 48);
    b[64] = cs.sn.snEnable;
    b[65] = cs.sn.snLength;
    PutLe16(b + 66, cs.sn.snIncrement);
    PutLe32(b + 68, cs.sn.snAddress);
    PutLe32(b + 72, cs.sn.snValue);
    PutLe16(b + 80, im.lockPageCrc);
    PutLe16(b + 82, im.lockPageAcc);
    b[84] = cs.countLimitEnable;
    PutLe32(b + 86, cs.countLimit);
    PutLe16(b + 92, im.mainAcc16);
    PutLe16(b + 94, im.fileByteSum & 0xFFFFu);
    std::memcpy(b + 112, im.lockSettings.data(), 128);
    PutText(b + 240, 16, host.chip.partName);
    PutText(b + 256, 48, BaseName(im.objectFileName));
    std::memcpy(b + 304, im.keyArea.data(), 204);
    // The CRC goes in before the byte sum is taken, so the sum at 510 also covers the CRC at
    // 508-509.
    PutLe16(b + 508, CrcSum16(b, 0, 507));
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 510; ++i) sum += b[i];
    PutLe16(b + 510, sum & 0xFFFFu);
}

// First record: upgrade image size, two version words, blocks, CRC, sum; second: app image size,
// blocks, CRC, sum and zeroed bytes 12-15. Only withRandom fills first bytes 14-15 and second
// bytes 10-11; otherwise they stay as the caller left them.
void BuildSeRecords(PacketRecords& host, std::uint8_t* first, std::uint8_t* second, bool withRandom) {
    const ImageBuffers& im = host.images;
    const SeFigures up = FiguresOf(im.seUpgradeImage(), kSeUpgradeImageSize, im.seUpgradeBlocks);
    const SeFigures app = FiguresOf(im.seAppImage(), kSeAppImageSize, im.seAppBlocks);
    PutLe32(first, up.size);
    PutLe16(first + 4, im.seVersionWords[0]);
    PutLe16(first + 6, im.seVersionWords[1]);
    PutLe16(first + 8, up.blocks);
    PutLe16(first + 10, up.crc);
    PutLe16(first + 12, up.acc);
    PutLe32(second, app.size);
    PutLe16(second + 4, app.blocks);
    PutLe16(second + 6, app.crc);
    PutLe16(second + 8, app.acc);
    std::memset(second + 12, 0, 4);
    if (withRandom) {
        first[14] = static_cast<std::uint8_t>(host.packetRandom.below(255));
        first[15] = static_cast<std::uint8_t>(host.packetRandom.below(255));
        second[10] = static_cast<std::uint8_t>(host.packetRandom.below(255));
        second[11] = static_cast<std::uint8_t>(host.packetRandom.below(255));
    }
}

// Built past the packet header in the channel's packet area, so the returned pointer holds only
// until the channel's next packet is built.
const std::uint8_t* BuildSettingsImage(PacketRecords& host, int ch) {
    std::uint8_t* image = PacketArea(host, ch) + kPacketHeaderSize;
    BuildSettingsBlock(host, image);
    std::memset(image + kSettingsBlockSize, 0, kSettingsImageSize - kSettingsBlockSize);
    std::uint8_t first[kSeRecordSize] = {};
    std::uint8_t second[kSeRecordSize] = {};
    BuildSeRecords(host, first, second, false);
    // Only the figure bytes, 14 and 10, are copied; the rest stays zero from the memset above.
    std::memcpy(image + kSettingsImageSeRecord1, first, 14);
    std::memcpy(image + kSettingsImageSeRecord2, second, 10);
    return image;
}

// --- senders ---------------------------------------------------------------------------

long SendControl(PacketRecords& host, int ch, std::uint8_t code, std::uint16_t parameter) {
    std::uint8_t* p = PacketArea(host, ch);
    // The secure-element upgrade's control packet carries the first SE record.
    const bool seUpgrade = host.link.channel(ch).pendingOp == kOpSeUpgrade;
    // SE upgrade payload is 0x50: the 0x40 settings header plus 14 bytes of the first record and
    // two zero bytes at 86-87.
    PutHeader(host, p, code, parameter, seUpgrade ? 0x50 : 0x40);
    BuildSettingsHeader(host, p + 8);
    if (!seUpgrade) return host.link.SendPacket(ch, kControlPacketSize);
    std::uint8_t first[kSeRecordSize] = {};
    std::uint8_t second[kSeRecordSize] = {};
    BuildSeRecords(host, first, second, false);
    std::memcpy(p + 72, first, 14);
    p[86] = 0;
    p[87] = 0;
    return host.link.SendPacket(ch, kSeControlPacketSize);
}

long SendWriteLock(PacketRecords& host, int ch) {
    std::uint8_t* p = PacketArea(host, ch);
    // Payload 0x200: settings header, 128 bytes of lock settings at 72, 64 zero bytes at 200, key
    // area from 264.
    PutHeader(host, p, kCmdControl, kSubWriteLock, 0x0200);
    BuildSettingsHeader(host, p + 8);
    std::memcpy(p + 72, host.images.lockSettings.data(), 128);
    std::memset(p + 200, 0, 64);
    std::memcpy(p + 264, host.images.keyArea.data(), kKeyAreaSize);
    return host.link.SendPacket(ch, kWriteLockPacketSize);
}

long SendReadAddress(PacketRecords& host, int ch) {
    std::uint8_t* p = PacketArea(host, ch);
    // Payload 8: start address at 8-11, length at 12-13, two zero bytes.
    PutHeader(host, p, kCmdControl, kSubReadAddress, 8);
    PutLe32(p + 8, host.settings.readAddressStart);
    PutLe16(p + 12, host.settings.readAddressLength);
    p[14] = 0;
    p[15] = 0;
    return host.link.SendPacket(ch, kReadAddressPacketSize);
}

// kb is the 1 KB block index, sent as the parameter and used as the image offset kb * 1024. The
// serial is overlaid before the tap, so the tap sees what the unit receives.
long SendProgramFlash(PacketRecords& host, int ch, std::uint16_t kb) {
    std::uint8_t* p = PacketArea(host, ch);
    PutHeader(host, p, kCmdProgramFlash, kb, 0x1040);
    BuildSettingsHeader(host, p + 8);
    CopyImage(p + 72, host.images.mainImage(), kMainImageSize, std::size_t{kb} * 1024, kDataBlockBytes);
    OverlayChannelSerial(host, ch, SnRegion::MainFlash, p + 72, static_cast<std::uint32_t>(kb) * 1024u,
                         kDataBlockBytes);
    TapSent(host, ch, SentArea::MainFlash, p + 72, kDataBlockBytes);
    return host.link.SendPacket(ch, kProgramPacketSize);
}

long SendWriteUserData(PacketRecords& host, int ch) {
    std::uint8_t* p = PacketArea(host, ch);
    const bool lockPage = host.images.lockPageHasData != 0;
    // Payload is 0x0840 (2048 bytes of user data plus the settings header), or 0x1040 with the
    // lock page appended.
    PutHeader(host, p, kCmdWriteUserData, 0, lockPage ? 0x1040 : 0x0840);
    BuildSettingsHeader(host, p + 8);
    const std::uint8_t* info = host.images.infoImage();
    std::memcpy(p + 72, info, kUserDataBytes);
    OverlayChannelSerial(host, ch, SnRegion::UserData, p + 72, 0, kUserDataBytes);
    TapSent(host, ch, SentArea::UserData, p + 72, kUserDataBytes);
    // Without a lock page the packet ends after the user data, 72 + 2048 = 2120 bytes.
    if (!lockPage) return host.link.SendPacket(ch, 72 + kUserDataBytes);
    std::memcpy(p + 72 + kUserDataBytes, info + kLockPageOffset, kLockPageSize);
    return host.link.SendPacket(ch, kProgramPacketSize);
}

namespace {

// Plain data: header then one block at 8, payload 0x1000, no settings header; a null area means no
// tap.
long SendDataBlock(PacketRecords& host, int ch, std::uint8_t code, std::uint16_t parameter, const std::uint8_t* image,
                   std::size_t size, std::size_t offset, const SentArea* area = nullptr) {
    std::uint8_t* p = PacketArea(host, ch);
    PutHeader(host, p, code, parameter, 0x1000);
    CopyImage(p + 8, image, size, offset, kDataBlockBytes);
    if (area != nullptr) TapSent(host, ch, *area, p + 8, kDataBlockBytes);
    return host.link.SendPacket(ch, kDataPacketSize);
}

// Like SendDataBlock but with the settings header at 8 and the block at 72.
long SendProgramBlock(PacketRecords& host, int ch, std::uint8_t code, std::uint16_t kb, const std::uint8_t* image,
                      std::size_t size, std::size_t offset, const SentArea* area = nullptr) {
    std::uint8_t* p = PacketArea(host, ch);
    PutHeader(host, p, code, kb, 0x1040);
    BuildSettingsHeader(host, p + 8);
    CopyImage(p + 72, image, size, offset, kDataBlockBytes);
    if (area != nullptr) TapSent(host, ch, *area, p + 72, kDataBlockBytes);
    return host.link.SendPacket(ch, kProgramPacketSize);
}

}  // namespace

long SendFlashData(PacketRecords& host, int ch, std::uint16_t kb) {
    constexpr SentArea area = SentArea::MainFlash;
    return SendDataBlock(host, ch, kCmdFlashData, kb, host.images.mainImage(), kMainImageSize, std::size_t{kb} * 1024,
                         &area);
}

long SendBslData(PacketRecords& host, int ch, std::uint16_t kb) {
    constexpr SentArea area = SentArea::Bsl;
    // BSL data lies kBslOffset into the info image, so block kb starts at kBslOffset + kb * 1024.
    return SendDataBlock(host, ch, kCmdBslData, kb, host.images.infoImage(), kInfoImageSize,
                         kBslOffset + std::size_t{kb} * 1024, &area);
}

long SendSeData(PacketRecords& host, int ch, std::uint16_t kb) {
    return SendDataBlock(host, ch, kCmdSeData, kb, host.images.seUpgradeImage(), kSeUpgradeImageSize,
                         std::size_t{kb} * 1024);
}

long SendSeAppData(PacketRecords& host, int ch, std::uint16_t kb) {
    // The app image goes out under the upgrade's command with 0x80 added to the parameter: app
    // block 3 is sent as 0x83.
    return SendDataBlock(host, ch, kCmdSeData, static_cast<std::uint16_t>(kb + 0x80), host.images.seAppImage(),
                         kSeAppImageSize, std::size_t{kb} * 1024);
}

long SendProgramSe(PacketRecords& host, int ch, std::uint16_t kb) {
    return SendProgramBlock(host, ch, kCmdProgramSe, kb, host.images.seUpgradeImage(), kSeUpgradeImageSize,
                            std::size_t{kb} * 1024);
}

long SendProgramBsl(PacketRecords& host, int ch, std::uint16_t kb) {
    constexpr SentArea area = SentArea::Bsl;
    return SendProgramBlock(host, ch, kCmdProgramBsl, kb, host.images.infoImage(), kInfoImageSize,
                            kBslOffset + std::size_t{kb} * 1024, &area);
}

long SendReadBsl(PacketRecords& host, int ch, std::uint16_t kb) {
    // Header and settings header only; kb selects the block to read.
    std::uint8_t* p = PacketArea(host, ch);
    PutHeader(host, p, kCmdReadBsl, kb, 0x40);
    BuildSettingsHeader(host, p + 8);
    return host.link.SendPacket(ch, kControlPacketSize);
}

long SendSetup(PacketRecords& host, int ch) {
    std::uint8_t* p = PacketArea(host, ch);
    constexpr std::uint16_t parameter = 0;
    const bool lockPage = host.images.lockPageHasData != 0;
    // The parameter also picks the scramble keys below, so header and scrambling stay consistent.
    PutHeader(host, p, kCmdSetup, parameter, lockPage ? 0x1420 : 0x0C20);
    // The block and its copy; the block's check value is over the clear bytes.
    BuildSettingsBlock(host, p + 8);
    std::memcpy(p + kSetupBlockCopy, p + 8, kSettingsBlockSize);
    const std::uint8_t* info = host.images.infoImage();
    std::memcpy(p + kSetupUserData, info, kUserDataBytes);
    std::size_t h = kSetupUserData + kUserDataBytes;
    if (lockPage) {
        std::memcpy(p + h, info + kLockPageOffset, kLockPageSize);
        h += kLockPageSize;
    }
    // The records follow the user data or lock page directly and get their random bytes here.
    BuildSeRecords(host, p + h, p + h + kSeRecordSize, true);
    const std::size_t n = h + 2 * kSeRecordSize;
    // Scrambling runs last, after every part of the packet is in place.
    ScrambleSetupBytes(p, kPacketHeaderSize, static_cast<std::uint32_t>(n), SetupKeysFor(parameter));
    return host.link.SendPacket(ch, n);
}

long SendRun(PacketRecords& host, int ch) {
    // Fixed bytes, independent of chip and job; no settings header.
    static constexpr std::uint8_t kRun[kRunPacketSize] = {0x8A, 0x52, 0x45, 0x53, 0x54, 0xA8, 0x02, 0x00, 0x00, 0x00};
    std::memcpy(PacketArea(host, ch), kRun, kRunPacketSize);
    return host.link.SendPacket(ch, kRunPacketSize);
}

long SendDynamicCode(PacketRecords& host, int ch, const std::uint8_t* data, std::uint32_t address, std::size_t count) {
    // Null data or a count outside 1 to kDynamicCodeMaxBytes returns -1 before the packet area is
    // touched.
    if (data == nullptr || count < 1 || count > kDynamicCodeMaxBytes) return -1;
    std::uint8_t* p = PacketArea(host, ch);
    p[0] = kCmdDynamicCode;
    p[1] = 'P';
    p[2] = 'I';
    p[3] = 'D';
    p[4] = host.chip.chipCode;
    p[5] = host.chip.chipFlags;
    // Payload is count + 8: 10 code bytes give 18 and a 26-byte packet.
    PutLe16(p + 6, static_cast<std::uint32_t>(count + 8));
    PutLe32(p + 8, address);
    PutLe16(p + 12, static_cast<std::uint32_t>(count));
    p[14] = 0;
    p[15] = 0;
    // memmove, so the data may lie inside this packet area.
    std::memmove(p + 16, data, count);
    return host.link.SendPacket(ch, count + 16);
}

SnRegion SerialRegion(std::uint32_t address) {
    // The user-data test runs first, so it wins for an address that also lies below
    // kMainFlashRegionEnd.
    if ((address >> 16) == kSnUserDataRegion) return SnRegion::UserData;
    if (address < kMainFlashRegionEnd) return SnRegion::MainFlash;
    return SnRegion::Invalid;
}

void OverlayChannelSerial(const PacketRecords& records, int channel, SnRegion region, std::uint8_t* data,
                          std::uint32_t imageOffset, std::size_t count) {
    // Base 1000, slot 2, gain 1 give 1002; slot 0 or below, serials off or an address outside this
    // region change nothing.
    const int slot = records.serials.slot[static_cast<std::size_t>(channel)];
    if (slot <= 0) return;  // slot 0 programs the number the image already holds
    const SerialNumberState& sn = records.settings.sn;
    if (!sn.online || !records.serials.active) return;
    const std::uint32_t a = sn.snAddress;
    if (SerialRegion(a) != region) return;
    // In user data the low 16 bits are the offset, matching user data sent from offset 0 of the
    // info image.
    const std::uint32_t at = region == SnRegion::UserData ? (a & 0xFFFFu) : a;
    const std::uint32_t v = records.serials.base + static_cast<std::uint32_t>(slot) * sn.snGain;
    for (std::uint32_t i = 0; i < 4; ++i) {
        const std::uint32_t pos = at + i;
        // Only bytes inside this packet's window are written, so a number at 0x0FFE with 1 KB
        // blocks has two bytes in block 3 and two in block 4.
        if (pos < imageOffset || pos >= imageOffset + count) continue;
        // Least significant byte first: i = 0 takes bits 0-7; msbFirst reverses, so i = 0 takes
        // bits 24-31.
        data[pos - imageOffset] = static_cast<std::uint8_t>(v >> (8 * (sn.msbFirst ? 3 - i : i)));
    }
}

}  // namespace velcor
