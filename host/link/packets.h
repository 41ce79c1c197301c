// Command packets from the host to a programmer unit.
//
// Every sender builds its packet in place in the channel's packet area
// (records.link.channel(ch).packet) and ends with Link::SendPacket, which
// appends the check value and writes the frame. Nothing is allocated per
// packet. The senders return the port write result, which no caller needs to
// examine (a packet that never arrives shows up as the channel's time-out).
//
// Packet header (8 bytes, multi-byte fields little-endian):
//   0 command code, 1-2 parameter (sub-command or KB position), 3 0x15,
//   4 ChipCode, 5 ChipFlags, 6-7 payload length L; the payload follows at 8.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <array>
#include <functional>

#include "catalogue/chip_record.h"
#include "images/image_buffers.h"
#include "link/frame_codec.h"
#include "link/job_settings.h"

namespace velcor {

// Where a serial number lies.
inline constexpr std::uint32_t kSnUserDataRegion = 0x0FE0;        // upper 16 bits of the address
inline constexpr std::uint32_t kMainFlashRegionEnd = 0x100000;  // main-flash addresses lie below
enum class SnRegion : std::uint8_t { UserData, MainFlash, Invalid };
// Where an S/N address lies (the user-data offset is not checked here).
SnRegion SerialRegion(std::uint32_t address);

// On-line serial numbers in a multi-channel run: the k-th channel started by
// the run (k from 0) programs base + k * gain, so no two chips of a run
// share a number. The image holds the number of k = 0; the senders and the
// verify comparison lay the channel's own number over the image bytes that
// carry it.
struct ChannelSerials {
    // Place of each channel in the current run (-1: none).
    std::array<int, kChannelCount> slot{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // The number placed for the run (slot 0).
    std::uint32_t base = 0;
    // The run's number was placed: only then do channels lay their own over it.
    bool active = false;
};

// --- command codes (host to unit) ---------------------------------------------
inline constexpr std::uint8_t kCmdSetup = 0x53;
inline constexpr std::uint8_t kCmdFlashData = 0x55;
inline constexpr std::uint8_t kCmdBslData = 0x5A;
inline constexpr std::uint8_t kCmdSeData = 0x5D;
inline constexpr std::uint8_t kCmdRun = 0x8A;
inline constexpr std::uint8_t kCmdControl = 0x93;
inline constexpr std::uint8_t kCmdProgramFlash = 0x95;
inline constexpr std::uint8_t kCmdProgramBsl = 0x96;
inline constexpr std::uint8_t kCmdWriteUserData = 0x99;
inline constexpr std::uint8_t kCmdReadFlash = 0x9B;
inline constexpr std::uint8_t kCmdReadBsl = 0x9C;
inline constexpr std::uint8_t kCmdReadUserData = 0x9D;
inline constexpr std::uint8_t kCmdProgramSe = 0x9F;
inline constexpr std::uint8_t kCmdDynamicCode = 0xDA;

// --- sub-commands of kCmdControl (parameter field) ------------------------------
inline constexpr std::uint16_t kSubErase = 0x03;
inline constexpr std::uint16_t kSubBlankCheck = 0x05;
inline constexpr std::uint16_t kSubReadLock = 0x33;
inline constexpr std::uint16_t kSubWriteLock = 0x35;
inline constexpr std::uint16_t kSubChipInfo = 0x37;
inline constexpr std::uint16_t kSubReadKeys = 0x3B;
inline constexpr std::uint16_t kSubSeUpgrade = 0x3D;
inline constexpr std::uint16_t kSubReadChecksum = 0x53;
inline constexpr std::uint16_t kSubReadAddress = 0x79;

// --- sizes ------------------------------------------------------------------------
inline constexpr std::uint8_t kPacketMark = 0x15;         // header byte 3
inline constexpr std::size_t kPacketHeaderSize = 8;
inline constexpr std::size_t kSettingsHeaderSize = 64;
inline constexpr std::size_t kSettingsBlockSize = 512;
inline constexpr std::size_t kSeRecordSize = 16;
inline constexpr std::size_t kDataBlockBytes = 4096;       // one data packet's image bytes
inline constexpr std::size_t kDynamicCodeMaxBytes = 4096;  // SendDynamicCode accepts 1..4096
inline constexpr std::size_t kControlPacketSize = 72;      // header + settings header
inline constexpr std::size_t kSeControlPacketSize = 88;    // ... + first SE record
inline constexpr std::size_t kWriteLockPacketSize = 520;
inline constexpr std::size_t kReadAddressPacketSize = 16;
inline constexpr std::size_t kProgramPacketSize = 4168;    // header + settings header + 4096
inline constexpr std::size_t kDataPacketSize = 4104;       // header + 4096
inline constexpr std::size_t kRunPacketSize = 10;
inline constexpr std::size_t kSetupPacketSize = 3112;
inline constexpr std::size_t kSetupPacketWithLockPageSize = 5160;
// Offsets of the SE records in the unscrambled settings image (project file).
inline constexpr std::size_t kSettingsImageSeRecord1 = 768;
inline constexpr std::size_t kSettingsImageSeRecord2 = 784;
inline constexpr std::size_t kSettingsImageSize = 1024;

// The random bytes of the settings headers and of the SE records of the
// set-up packet. `draw` returns a non-negative pseudo-random number (the
// generator seeded once at start-up by default); tests pin it.
struct PacketRandom {
    std::function<std::uint32_t()> draw;
    // A value 0..bound-1 (bound 255 for bytes, 65535 for the header word).
    std::uint32_t below(std::uint32_t bound) const {
        const std::uint32_t v = draw ? draw() : static_cast<std::uint32_t>(std::rand());
        return v % bound;
    }
};

// Everything the packets are built from: the link they go out on, the part,
// the images, the job settings and the per-channel serial numbers.
// The image areas whose bytes go out in data packets.
enum class SentArea : std::uint8_t { MainFlash, UserData, Bsl };

// Told of the image bytes each data packet carries to a unit, as they go out
// (after the channel's serial number is laid over them).
class SentDataTap {
public:
    virtual ~SentDataTap() = default;
    virtual void imageBytesSent(int channel, SentArea area, const std::uint8_t* bytes, std::size_t count) = 0;
};

struct PacketRecords {
    Link link;
    ChipRecord chip;            // the confirmed part (catalogue/)
    ImageBuffers images;        // memory images, figures, hex views (images/)
    JobSettings settings;       // the operator's choices for the job
    PacketRandom packetRandom;  // random bytes of the settings headers
    ChannelSerials serials;     // on-line serial numbers of the current run
    SentDataTap* sentTap = nullptr;  // optional
};

// `data` holds `count` bytes of the main image (region MainFlash) or of the
// user-data image (region UserData) from `imageOffset` on; the channel's own
// on-line serial number is laid over the bytes that carry it. Nothing
// happens while on-line S/N is off or the channel has no place in the run.
void OverlayChannelSerial(const PacketRecords& records, int channel, SnRegion region, std::uint8_t* data,
                          std::uint32_t imageOffset, std::size_t count);

// --- building blocks (used by the senders and by the project file) -------------
// The 64-byte settings header at `dest` (random bytes drawn anew).
void BuildSettingsHeader(PacketRecords& records, std::uint8_t* dest);
// The 512-byte settings block at `dest` (tag, header, serial number, counts,
// lock bitmap, names, key bytes, check value and sum).
void BuildSettingsBlock(PacketRecords& records, std::uint8_t* dest);
// The two 16-byte SE records at `first` and `second`. With `withRandom` the
// random bytes of the set-up packet are drawn (first record 14-15, second
// record 10-11); otherwise those bytes are left as they are. The bytes the
// records leave unset are zero.
void BuildSeRecords(PacketRecords& records, std::uint8_t* first, std::uint8_t* second, bool withRandom);
// Builds, unscrambled, the settings block at packet offset 8 and the two SE
// records (first 14 and 10 bytes) at block offsets 768 and 784 of channel
// `ch`'s packet area; sends nothing. Returns a pointer to the 1024-byte image
// (packet offset 8), which the project file stores.
const std::uint8_t* BuildSettingsImage(PacketRecords& records, int ch);

// --- senders --------------------------------------------------------------------
// Control packet: header with `code` and `parameter`, settings header at 8
// (72 bytes). While the channel's pending operation is the SE upgrade the
// payload length is 0x50 and the first SE record's first 14 bytes follow at
// 72, then two zero bytes (88 bytes). Also used with kCmdReadFlash and
// kCmdReadUserData and a KB position.
long SendControl(PacketRecords& records, int ch, std::uint8_t code, std::uint16_t parameter);
// Write lock bits: settings header, page-lock bitmap at 72, KeyArea at 264 (520 bytes).
long SendWriteLock(PacketRecords& records, int ch);
// Read an address range: start address and byte count of the read-address dialog (16 bytes).
long SendReadAddress(PacketRecords& records, int ch);
// Program 4096 bytes of the main-flash image from kb * 1024 (4168 bytes).
long SendProgramFlash(PacketRecords& records, int ch, std::uint16_t kb);
// User data (and the lock page when it holds data) (2120 or 4168 bytes).
long SendWriteUserData(PacketRecords& records, int ch);
// Download data blocks kept by the unit (4104 bytes each).
long SendFlashData(PacketRecords& records, int ch, std::uint16_t kb);
long SendBslData(PacketRecords& records, int ch, std::uint16_t kb);
long SendSeData(PacketRecords& records, int ch, std::uint16_t kb);
long SendSeAppData(PacketRecords& records, int ch, std::uint16_t kb);  // parameter kb + 0x80
// Program 4096 bytes of the SE upgrade image / of the BSL area (4168 bytes).
long SendProgramSe(PacketRecords& records, int ch, std::uint16_t kb);
long SendProgramBsl(PacketRecords& records, int ch, std::uint16_t kb);
// Read 4096 bytes of the BSL area (72 bytes).
long SendReadBsl(PacketRecords& records, int ch, std::uint16_t kb);
// The scrambled download set-up packet (3112 or 5160 bytes).
long SendSetup(PacketRecords& records, int ch);
// The fixed run packet 8A 52 45 53 54 A8 02 00 00 00 (10 bytes).
long SendRun(PacketRecords& records, int ch);
// A dynamic code of `count` bytes (1 to 4096) to be written at `address`
// (count + 16 bytes). A count outside 1..4096 or a null `data` sends nothing
// and returns -1.
long SendDynamicCode(PacketRecords& records, int ch, const std::uint8_t* data, std::uint32_t address, std::size_t count);

}  // namespace velcor
