/*
 * Turns the decoded reply of a read-only chip operation into log lines, and picks the report for a
 * pending operation code. Each report wraps the channel's packet area in a Reply. Its usable
 * length is the dispatcher's reply length, clamped to the buffer, minus the two check-value bytes.
 * Every read goes through has() or available(), which also record the furthest byte wanted, so
 * reportIfShort can add the short-reply line after whatever part could be shown. ReportAddressData
 * and ReportKeysAndStatus end the operation before reading; the other reports end it last; all of
 * them end it as successful.
 */
#include "engine/chip_reports.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "catalogue/catalogue.h"
#include "engine/operation.h"
#include "engine/engine.h"

namespace velcor {

namespace {

// Offset of the first payload byte of a reply.
constexpr std::size_t kPayload = 8;

// The part of a decoded reply that arrived, without its check value, and the
// furthest offset a report tried to read.
class Reply {
public:
    // A reply length of 0 or 1 leaves no received bytes, so every has() fails and available()
    // returns 0. Example: replyLength 522 in a 600-byte packet gives received_ 520, so offsets up
    // to 519 can be read.
    Reply(Engine& host, int channel) {
        const ChannelLink& link = host.link.channel(channel);
        bytes_ = link.packet.data();
        std::size_t n = host.dispatch.replyLength[static_cast<std::size_t>(channel)];
        n = std::min(n, link.packet.size());
        received_ = n >= 2 ? n - 2 : 0;
    }

    // True when bytes [offset, offset + count) arrived; remembers the read.
    bool has(std::size_t offset, std::size_t count) {
        // The wanted offset is recorded even when the test fails, and that is what later makes
        // reportIfShort write its line. With 20 bytes received, has(18, 2) is true, while has(19,
        // 2) is false and raises wanted_ to 21.
        wanted_ = std::max(wanted_, offset + count);
        return offset + count <= received_;
    }
    // How many of the bytes [offset, offset + count) arrived (a prefix).
    std::size_t available(std::size_t offset, std::size_t count) {
        wanted_ = std::max(wanted_, offset + count);
        // With 30 bytes received, available(24, 16) returns 6: a caller shows bytes 24..29, and
        // wanted_ becomes 40.
        if (offset >= received_) return 0;
        return std::min(count, received_ - offset);
    }
    // These accessors do not check bounds, so callers first pass has() or available() over the
    // same bytes. Values are little-endian: bytes 0x00 0x04 read by le16 give 0x0400, that is
    // 1024.
    std::uint8_t at(std::size_t offset) const { return bytes_[offset]; }
    std::uint16_t le16(std::size_t offset) const {
        return static_cast<std::uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
    }
    std::uint32_t le32(std::size_t offset) const {
        return static_cast<std::uint32_t>(bytes_[offset]) | (static_cast<std::uint32_t>(bytes_[offset + 1]) << 8) |
               (static_cast<std::uint32_t>(bytes_[offset + 2]) << 16) |
               (static_cast<std::uint32_t>(bytes_[offset + 3]) << 24);
    }

    // Writes the short-reply line when a read reached past the received bytes.
    void reportIfShort(Engine& host, int channel) const {
        // No line is written when every read fit; a report that read nothing leaves wanted_ at 0
        // and stays silent.
        if (wanted_ <= received_) return;
        char text[96];
        std::snprintf(text, sizeof text, kShortReplyFormat, static_cast<unsigned>(received_),
                      static_cast<unsigned>(wanted_));
        host.LogChannelLine(text, channel);
    }

private:
    const std::uint8_t* bytes_ = nullptr;
    std::size_t received_ = 0;
    std::size_t wanted_ = 0;
};

// Appends the received bytes of [offset, offset + count) to `line`, each
// written with `format` ("%02X", " %02X", "%02X ").
void AppendBytes(std::string& line, Reply& reply, std::size_t offset, std::size_t count, const char* format) {
    // Only the arrived prefix is formatted, so no byte past received_ is printed. Each cell holds
    // one formatted byte of at most three characters plus the terminator.
    const std::size_t n = reply.available(offset, count);
    char cell[8];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(cell, sizeof cell, format, reply.at(offset + i));
        line += cell;
    }
}

// Banner, `lines` channel lines of 16 bytes (" %0.2x" each, after a blank),
// closing banner.
void ReportByteLines(Engine& host, int channel, const char* banner, int lines) {
    Reply reply(host, channel);
    host.MemoLine(banner);
    for (int k = 0; k < lines; ++k) {
        // Line k covers the payload bytes from 8 + 16k; for k = 2 that is bytes 40..55.
        const std::size_t offset = kPayload + 16 * static_cast<std::size_t>(k);
        if (reply.available(offset, 16) == 0) {
            // Nothing of this line arrived: count the rest as missing, show no more.
            reply.has(kPayload + 16 * static_cast<std::size_t>(lines) - 1, 1);
            break;
        }
        std::string line = " ";
        AppendBytes(line, reply, offset, 16, " %02X");
        host.LogChannelLine(line, channel);
    }
    reply.reportIfShort(host, channel);
    host.MemoLine(">-----------------------------------------------------");
    // The operation ends as successful even when the reply was short; the shortfall shows only in
    // the log.
    EndOperation(host, channel, Outcome::Success());
}

}  // namespace

// Offset 504 with 8 bytes is the default. Codes 0xC4 and above, 0x30 and 0x38 put a 16-byte UID at
// 72, and 0xC2 keeps the default. The length follows from the offset alone: 0xC8 gives {72, 16},
// and 0x10 gives {504, 8}.
UidPosition ChipInfoUidPosition(std::uint8_t chipCode) {
    std::size_t d = 504;
    if (chipCode >= 0xC4)
        d = 72;
    else if (chipCode == 0xC2)
        d = 504;
    else if (chipCode == 0x30 || chipCode == 0x38)
        d = 72;
    return {d, d == 504 ? std::size_t{8} : std::size_t{16}};
}

// Codes 0xC4 and 0xC8 take the size words at 20..25; every other code takes them at 512..517.
std::size_t ChipInfoSizeOffset(std::uint8_t chipCode) { return chipCode == 0xC4 || chipCode == 0xC8 ? 20 : 512; }

void ReportLockBits(Engine& host, int channel) {
    ReportByteLines(host, channel, ">---------- Show Chip 1 Lock Bit Information ----------", 32);
}

void ReportSecurityPage(Engine& host, int channel) {
    ReportByteLines(host, channel, ">------- Show Chip 1 Security Page Information -------", 4);
}

void ReportChipInfo(Engine& host, int channel) {
    Reply reply(host, channel);
    const std::uint8_t code = host.chip.chipCode;
    const UidPosition uid = ChipInfoUidPosition(code);
    char text[96];

    host.MemoLine(">-----------------Show Chip 1 Information------------------");
    // The UID is shown only when all of its bytes arrived; a partial UID is left out.
    if (reply.has(uid.offset, uid.length)) {
        std::string line = "UID=0x";
        // Printing from the highest offset down makes the little-endian UID read most significant
        // byte first: bytes 01 02 ... 08 at 504 show as UID=0x0807060504030201.
        for (std::size_t i = uid.length; i-- > 0;) {
            std::snprintf(text, sizeof text, "%02X", reply.at(uid.offset + i));
            line += text;
        }
        host.LogChannelLine(line, channel);
    }
    const std::size_t e = ChipInfoSizeOffset(code);
    if (reply.has(e, 2)) {
        // Each word is little-endian, so bytes 0x00 0x02 print as 512KB.
        std::snprintf(text, sizeof text, "Chip Flash Size = %dKB.", reply.le16(e));
        host.LogChannelLine(text, channel);
    }
    if (reply.has(e + 2, 2)) {
        std::snprintf(text, sizeof text, "Chip RAM Szie = %dKB.", reply.le16(e + 2));
        host.LogChannelLine(text, channel);
    }
    if (reply.has(e + 4, 2)) {
        std::snprintf(text, sizeof text, "Chip Part No. = 0x%04X.", reply.le16(e + 4));
        host.LogChannelLine(text, channel);
    }
    // The family byte is read at 518 for every chip code, also when the size words lie at 20.
    if (reply.has(518, 1)) host.LogChannelLine(FamilyDescription(reply.at(518)), channel);
    reply.reportIfShort(host, channel);
    host.MemoLine(">----------------------------------------------------------");
    EndOperation(host, channel, Outcome::Success());
}

void ReportChipChecksum(Engine& host, int channel) {
    Reply reply(host, channel);
    // The additive sum lies at 10..11 and the CRC at 12..13, both little-endian. Neither is shown
    // unless all four bytes arrived.
    if (reply.has(10, 4)) {
        char text[96];
        std::snprintf(text, sizeof text, "Chip Acc Sum = 0x%04X,CRC Sum= 0x%04X.", reply.le16(10), reply.le16(12));
        host.LogChannelLine(text, channel);
    }
    reply.reportIfShort(host, channel);
    EndOperation(host, channel, Outcome::Success());
}

void ReportAddressData(Engine& host, int channel) {
    EndOperation(host, channel, Outcome::Success());
    Reply reply(host, channel);
    const std::uint32_t start = host.settings.readAddressStart;
    // The count as the read-address packet carried it (16 bits).
    const std::uint32_t count = host.settings.readAddressLength & 0xFFFFu;
    // Only the low 16 bits of the count are used. The line count is the count divided by 16,
    // rounded down, with at least one line. A count of 40 gives 2 lines, so bytes 32..39 are not
    // shown; 5 gives 1 line, and so does 0x10005.
    const std::uint32_t lines = count >= 16 ? count / 16 : 1;

    host.LogChannelLine("Read Specified Address Data as below: ", channel);
    char text[32];
    for (std::uint32_t k = 0; k < lines; ++k) {
        const std::size_t offset = kPayload + 16 * static_cast<std::size_t>(k);
        if (reply.available(offset, 16) == 0) {
            reply.has(kPayload + 16 * static_cast<std::size_t>(lines) - 1, 1);
            break;
        }
        // Each line starts at start + 16k; with start 0x08000000 the second line shows 0x08000010.
        std::snprintf(text, sizeof text, "  0x%08X : ", static_cast<unsigned>(start + 16u * k));
        std::string line = text;
        AppendBytes(line, reply, offset, 16, "%02X ");
        host.MemoLine(line);
    }
    reply.reportIfShort(host, channel);
}

void ReportKeysAndStatus(Engine& host, int channel) {
    EndOperation(host, channel, Outcome::Success());
    Reply reply(host, channel);
    char text[128];
    host.MemoLine("");

    if (reply.has(10, 1)) {
        // A byte 0x34 at offset 10 selects the block at 34, labelled HSE; any other value selects
        // the block at 18, labelled VSE. The block holds the boot status at b, firmware versions
        // at b+4 and b+8, flags at b+12 and the secure-boot word at b+16..b+19.
        const bool hse = reply.at(10) == 0x34;
        const std::size_t b = hse ? 34 : 18;

        // A 32-bit little-endian value at `at`, most significant byte first.
        const auto word = [&](const char* label, std::size_t at) {
            if (!reply.has(at, 4)) return;
            // Bytes 01 00 02 03 at `at` print as 0x03020001.
            std::snprintf(text, sizeof text, "%s0x%02X%02X%02X%02X.", label, reply.at(at + 3), reply.at(at + 2),
                          reply.at(at + 1), reply.at(at));
            host.LogChannelLine(text, channel);
        };
        word("Boot Staus : ", b);
        word(hse ? "HSE Firmware Version : " : "VSE Firmware Version : ", b + 4);
        word("MCU Firmware Version : ", b + 8);

        if (reply.has(b + 12, 1)) {
            // Bit 0 is the configuration debug lock, bit 1 device erase and bit 2 secure debug.
            // Bit 3 reads the other way round: a set bit means the hardware debug lock is
            // disabled.
            const std::uint8_t f = reply.at(b + 12);
            host.LogChannelLine(f & 0x01 ? "Debug lock(configuration status) is Enabled."
                                         : "Debug lock(configuration status) is Disabled.",
                                channel);
            host.LogChannelLine(f & 0x02 ? "Device erase is Enabled." : "Device erase is Disabled.", channel);
            host.LogChannelLine(f & 0x04 ? "Secure debug is Enabled." : "Secure debug is Disabled.", channel);
            host.LogChannelLine(f & 0x08 ? "Debug lock(hardware status) is Disabled."
                                         : "Debug lock(hardware status) is Enabled.",
                                channel);
        }
        if (reply.has(b + 16, 4)) {
            std::snprintf(text, sizeof text, "Secure boot configuration Data is: 0x%08X",
                          static_cast<unsigned>(reply.le32(b + 16)));
            host.LogChannelLine(text, channel);
            // Only bit 0 of the word's lowest byte decides which secure-boot line is written.
            host.LogChannelLine(reply.at(b + 16) & 0x01 ? "secure boot is enabled." : "secure boot is Disabled.",
                                channel);
        }
    }

    host.MemoLine("");
    // The 16 serial bytes at 56 print in arrival order; a serial that arrived only in part shows
    // its prefix.
    if (reply.available(56, 16) > 0) {
        std::string line = "Chip Serial No: ";
        AppendBytes(line, reply, 56, 16, "%02X");
        host.LogChannelLine(line, channel);
    }

    // A key written into the chip (presence byte 6), or its absence.
    const auto key = [&](std::size_t presence, const char* label, std::size_t at, const char* none) {
        host.MemoLine("");
        if (!reply.has(presence, 1)) return;
        if (reply.at(presence) != 6) {
            host.LogChannelLine(none, channel);
            return;
        }
        if (reply.available(at, 64) == 0) return;
        std::string line = label;
        AppendBytes(line, reply, at, 64, "%02X");
        host.LogChannelLine(line, channel);
    };
    key(12, "Pbulic key is : ", 88, "No Public Key has been written!");
    key(14, "Command key is : ", 152, "No Command Key has been written!");
    reply.reportIfShort(host, channel);
}

// Only these five codes map to a report. The read-lock code chooses by isEfm8 between the 4-line
// security page and the 32 lock-bit lines.
ChipReport ChipReportFor(std::uint8_t pendingOp, bool isEfm8) {
    switch (pendingOp) {
        case kOpReadLock: return isEfm8 ? &ReportSecurityPage : &ReportLockBits;
        case kOpChipInfo: return &ReportChipInfo;
        case kOpReadChecksum: return &ReportChipChecksum;
        case kOpReadKeys: return &ReportKeysAndStatus;
        case kOpReadAddress: return &ReportAddressData;
        default: return nullptr;
    }
}

}  // namespace velcor
