/*
 * Carries the boot loader protocol over a Transport: opening and setting up the device, framing
 * requests, and collecting and checking replies. Each request is built in packet_, encoded into
 * frame_ and written after both queues are purged. Replies are read into receive_, where
 * ReceiveBytes gathers at least a minimum count and may hold a partial frame across calls in
 * carried_. DecodeReceived then decodes them into packet_, replacing the request. Results are
 * single status bytes, and lastFromUnit_ marks a status that came from the unit's reply rather
 * than from the link.
 */
#include "upgrade/upgrade_link.h"

#include <algorithm>
#include <cstring>

#include "common/crc_sum16.h"
#include "upgrade/firmware_image.h"
#include "upgrade/fwup_status.h"

namespace velcor::fwup {

namespace {

// Sent as the identify request; the identity reply must start with the same three bytes.
constexpr std::uint8_t kIdentify[3] = {0xA3, 0xA5, 0x35};
// The first three are counts that ReceiveBytes needs before it reads; the other two are minimum
// decoded reply lengths.
constexpr std::size_t kIdentifyMinimum = 30;
constexpr std::size_t kCheckIdentityMinimum = 40;
constexpr std::size_t kBlockReplyMinimum = 10;
constexpr std::size_t kBlockReplyLength = 11;
constexpr std::size_t kVerifyReplyLength = 28;
// CheckIdentity reads the reply up to this many times, 20 ms apart.
constexpr int kIdentityPolls = 5;
constexpr std::uint32_t kIdentityPollMs = 20;
// A read that caught the start of a frame but not its end waits this many
// times 1 ms for the rest; when it has still not come, the bytes are kept
// for later reads for up to kCarryMs before they are taken as they stand.
constexpr int kCompletionPolls = 5;
constexpr std::uint64_t kCarryMs = 100;

// Little-endian: 0x1234 is stored as 0x34, 0x12.
void PutWord(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

// XORs the data with one mask byte at even offsets and another at odd offsets, both derived from
// the table entries blockIndex and blockIndex + 1. Applying it twice restores the data. An index
// at or above kBlockCount leaves the data unchanged.
void ScrambleBlock(std::uint8_t* data, std::size_t count, std::uint8_t blockIndex) {
    if (blockIndex >= bootloader::kBlockCount) return;
    const std::uint8_t key1 =
        static_cast<std::uint8_t>((bootloader::kBlockKeyTable[blockIndex] & 0xFE) ^ bootloader::kScrambleConstant1);
    const std::uint8_t key2 =
        static_cast<std::uint8_t>(bootloader::kBlockKeyTable[blockIndex + 1u] ^ bootloader::kScrambleConstant1);
    const std::uint8_t even = static_cast<std::uint8_t>(key1 ^ bootloader::kScrambleConstant2);
    const std::uint8_t odd = static_cast<std::uint8_t>(key2 ^ bootloader::kScrambleConstant1);
    for (std::size_t i = 0; i < count; ++i) data[i] ^= (i % 2 == 0) ? even : odd;
}

// Appends to list without clearing it. Names are cut to 16 characters and empty ones dropped, then
// the entries are sorted and deduplicated, so two names alike in their first 16 characters give
// one entry. list.text becomes the first entry, or kNoUsbDevice when there is none.
void UpgradeLink::ListDevices(DeviceList& list) {
    std::vector<std::string> names;
    if (transport_.ListDevices(names)) {
        for (auto& n : names) {
            if (n.size() > 16) n.resize(16);  // serial numbers are at most 16 characters
            if (!n.empty()) list.entries.push_back(n);
        }
    }
    std::sort(list.entries.begin(), list.entries.end());
    list.entries.erase(std::unique(list.entries.begin(), list.entries.end()), list.entries.end());
    list.text = list.entries.empty() ? std::string(kNoUsbDevice) : list.entries.front();
}

// Closes first, then opens the preferred name or else the first sorted entry. The preferred name
// is shown in list.text even when it is not listed. With nothing listed and no preference, the
// name stays empty and OpenDevice returns kStatusCannotOpen.
std::uint8_t UpgradeLink::RefreshDeviceList(DeviceList& list, const std::string& preferred) {
    CloseDevice();
    list.entries.clear();
    list.text.clear();
    ListDevices(list);
    std::string name = preferred;
    if (name.empty() && !list.entries.empty()) name = list.entries.front();
    if (!preferred.empty()) list.text = preferred;
    return OpenDevice(name);
}

// Each setup step runs only while status is still OK, so the first failing step decides the code.
// Any failure closes the device again, so every non-OK return leaves it closed.
std::uint8_t UpgradeLink::OpenDevice(const std::string& name) {
    if (transport_.IsOpen()) CloseDevice();
    deviceName_ = name;
    // deviceName_ keeps the requested name even when opening fails.
    if (name.empty() || !transport_.Open(name)) return kStatusCannotOpen;
    std::uint8_t status = kStatusOk;
    if (!transport_.SetupBuffers(kQueueBytes, kQueueBytes)) status = kStatusInitFailed;
    if (status == kStatusOk && !transport_.SetTimeouts(kLinkTimeouts)) status = kStatusInitFailed;
    LineSettings line;
    if (status == kStatusOk && !transport_.GetLineSettings(line)) status = kStatusStateFailed;
    if (status == kStatusOk) {
        line.baudRate = kBaudRate;
        line.dataBits = 8;
        line.parity = Parity::kNone;
        // The line is 8 data bits, no parity and 2 stop bits at kBaudRate.
        line.stopBits = 2;
        if (!transport_.SetLineSettings(line)) status = kStatusInitFailed;
    }
    if (status == kStatusOk && !transport_.Purge(kPurgeAll)) status = kStatusPurgeFailed;
    if (status != kStatusOk) CloseDevice();
    return status;
}

void UpgradeLink::CloseDevice() {
    // Cleared even when nothing is open, so a partial reply never carries over to another device.
    carried_ = 0;
    if (!transport_.IsOpen()) return;
    transport_.Purge(kPurgeAll);
    transport_.ClearRts();
    transport_.ClearDtr();
    transport_.Close();
}

bool UpgradeLink::SendFrame(const std::uint8_t* packet, std::size_t length) {
    // Reset first, so a failed send leaves no stale frame length; an encoded length of 0 counts as
    // failure.
    frameLength_ = 0;
    carried_ = 0;  // a reply still incomplete belongs to the request before
    if (!transport_.IsOpen()) return false;
    const std::size_t n = EncodeFrame(packet, length, frame_.data(), frame_.size());
    if (n == 0) return false;
    frameLength_ = n;
    (void)transport_.BytesWaiting();  // clears a pending line error, as the driver's status query does
    // Purging before the write drops any late reply to an earlier request, so the next read sees
    // only the answer to this frame.
    transport_.Purge(kPurgeAll);
    const std::size_t written = transport_.Write(frame_.data(), n);
    transport_.Flush();
    return written == n;
}

// Reads no more than is waiting and no more than fits after offset, and returns the new fill
// level. If nothing is waiting, the buffer is full or the read fails, offset comes back unchanged.
std::size_t UpgradeLink::ReadQueued(std::size_t offset) {
    const long waiting = transport_.BytesWaiting();
    if (waiting <= 0 || offset >= receive_.size()) return offset;
    const std::size_t want = std::min(static_cast<std::size_t>(waiting), receive_.size() - offset);
    const long got = transport_.Read(receive_.data() + offset, want);
    if (got <= 0) return offset;
    return offset + std::min(static_cast<std::size_t>(got), want);
}

// Returns the byte count now in receive_ and stores it in receivedCount_; returns 0 while there is
// not yet enough.
std::size_t UpgradeLink::ReceiveBytes(std::size_t minimum) {
    receivedCount_ = 0;
    if (!transport_.IsOpen()) {
        carried_ = 0;
        return 0;
    }
    // Bytes kept from an earlier read (the start of a frame whose end had
    // not come) count towards the minimum and stay in front.
    const long waiting = transport_.BytesWaiting();
    const std::size_t queued = waiting > 0 ? static_cast<std::size_t>(waiting) : 0;
    std::size_t n = carried_;
    // Reads only when carried plus queued bytes reach the minimum: with minimum 10, 4 carried and
    // 6 queued, it reads up to 10. Otherwise it returns 0, unless carried bytes have passed
    // carriedUntil_; those fall through and are taken as they stand.
    if (queued > 0 && carried_ + queued >= minimum) {
        n = ReadQueued(carried_);
    } else if (carried_ == 0 || clock_.NowMs() < carriedUntil_) {
        return 0;
    }
    if (n == 0) return 0;
    // A half frame holds the end marker but no complete frame yet, for example a reply whose
    // closing delimiter has not arrived.
    auto halfFrame = [&] {
        return std::memchr(receive_.data(), slip::kEnd, n) != nullptr && !HasCompleteFrame(receive_.data(), n);
    };
    // Up to five 1 ms waits, each followed by a read that appends after the bytes already held.
    for (int i = 0; i < kCompletionPolls && n < receive_.size() && halfFrame(); ++i) {
        clock_.SleepMs(1);
        n = ReadQueued(n);
    }
    if (halfFrame() && n < receive_.size()) {
        // Keep what came, unpurged, so the rest completes it on a later read;
        // after kCarryMs it is taken as it stands.
        if (carried_ == 0) carriedUntil_ = clock_.NowMs() + kCarryMs;
        if (clock_.NowMs() < carriedUntil_) {
            carried_ = n;
            return 0;
        }
    }
    carried_ = 0;
    // Once bytes are handed out, the receive queue is purged, so leftovers after a frame cannot
    // open the next reply.
    transport_.Purge(kPurgeReceive);
    receivedCount_ = n;
    return n;
}

DecodeResult UpgradeLink::DecodeReceived() {
    const DecodeResult r = DecodeFrame(receive_.data(), receivedCount_, packet_.data(), packet_.size());
    packetLength_ = r.length;
    return r;
}

std::uint16_t UpgradeLink::ReplyWord(std::size_t offset) const {
    // A word reaching past the decoded length reads as 0, which the reply checks treat as no data.
    if (offset + 2 > packetLength_) return 0;
    return static_cast<std::uint16_t>(packet_[offset] | (packet_[offset + 1] << 8));
}

void UpgradeLink::SendIdentify() {
    std::memcpy(packet_.data(), kIdentify, sizeof kIdentify);
    packetLength_ = sizeof kIdentify;
    SendFrame(packet_.data(), sizeof kIdentify);
}

// Waits delayMs and then reads once. No bytes gives kStatusReceiveError; otherwise the result is
// the decode status.
std::uint8_t UpgradeLink::ReceiveIdentify(std::uint32_t delayMs) {
    clock_.SleepMs(delayMs);
    if (ReceiveBytes(kIdentifyMinimum) == 0) return kStatusReceiveError;
    return DecodeReceived().status;
}

std::uint8_t UpgradeLink::CheckIdentity() {
    SendIdentify();
    std::size_t got = 0;
    // Up to five polls 20 ms apart, about 100 ms of waiting, stopping at the first read that
    // returns bytes.
    for (int i = 0; i < kIdentityPolls && got == 0; ++i) {
        clock_.SleepMs(kIdentityPollMs);
        got = ReceiveBytes(kCheckIdentityMinimum);
    }
    if (got == 0) return kStatusReceiveTimeout;
    const DecodeResult r = DecodeReceived();
    if (r.status != kStatusOk) return r.status;
    const std::uint8_t* p = packet_.data();
    // The reply must be long enough to hold the name, echo the identify bytes, have a nonzero
    // fourth byte and carry kUnitName at kIdentifyNameOffset.
    if (r.length < kIdentifyNameOffset + kUnitNameLength || std::memcmp(p, kIdentify, sizeof kIdentify) != 0 ||
        p[3] == 0 || std::memcmp(p + kIdentifyNameOffset, kUnitName, kUnitNameLength) != 0) {
        return kStatusWrongIdentity;
    }
    return kStatusOk;
}

// Builds the command code, the address little-endian and zeros up to byte 7, then the CrcSum16
// word taken with bounds 0 and 7 at offset 8.
bool UpgradeLink::SendCommand(std::uint8_t code, std::uint16_t address) {
    std::uint8_t* p = packet_.data();
    std::memset(p, 0, kCommandPacket);
    p[0] = code;
    PutWord(p + 1, address);
    PutWord(p + 8, CrcSum16(p, 0, 7));
    packetLength_ = kCommandPacket;
    return SendFrame(p, kCommandPacket);
}

// The address must lie on a block boundary inside the region. With address kRegionStart + 2 *
// kBlockWords, words is 2 * kBlockWords, k is 2, and the data starts at image byte 4 *
// kBlockWords.
bool UpgradeLink::SendProgramBlock(std::uint16_t address, std::uint8_t blockCount, const FirmwareImage& image) {
    if (!image.Loaded() || address < bootloader::kRegionStart) return false;
    const std::uint32_t words = address - bootloader::kRegionStart;
    if (words % bootloader::kBlockWords != 0) return false;
    const std::uint32_t k = words / bootloader::kBlockWords;
    if (k >= bootloader::kBlockCount) return false;
    std::uint8_t* p = packet_.data();
    p[0] = bootloader::kCmdProgramBlock;
    PutWord(p + 1, address);
    p[3] = static_cast<std::uint8_t>(k);
    p[4] = blockCount;
    p[5] = bootloader::kProgramBlockTag;
    PutWord(p + 6, static_cast<std::uint16_t>(bootloader::kBlockBytes));
    std::memcpy(p + 8, image.Data() + 2u * words, bootloader::kBlockBytes);
    // Only the data bytes are scrambled, with the block's own index, and before the checksum, so
    // the checksum covers the scrambled bytes.
    ScrambleBlock(p + 8, bootloader::kBlockBytes, static_cast<std::uint8_t>(k));
    PutWord(p + 8 + bootloader::kBlockBytes, CrcSum16(p, 0, 8 + bootloader::kBlockBytes - 1));
    packetLength_ = kProgramBlockPacket;
    return SendFrame(p, kProgramBlockPacket);
}

std::uint8_t UpgradeLink::ReadBlockReply() {
    lastFromUnit_ = false;
    // Fewer than two bytes counts as no answer.
    if (ReceiveBytes(kBlockReplyMinimum) < 2) return kStatusReceiveTimeout;
    const DecodeResult r = DecodeReceived();
    if (r.status != kStatusOk) return r.status;
    if (r.length < kBlockReplyLength) return kStatusBadLength;
    const std::uint8_t* p = packet_.data();
    if (ReplyWord(6) == 0) return kStatusBadDataLength;
    // The checksum over the reply's leading bytes must equal its last word.
    if (CrcSum16(p, 0, 8) != ReplyWord(r.length - 2)) return kStatusBadCheck;
    // Set only for a non-OK status in byte 8 of a reply that passed every check.
    lastFromUnit_ = p[8] != kStatusOk;
    return p[8];
}

std::uint8_t UpgradeLink::ReadVerifyReply(std::size_t minimum) {
    lastFromUnit_ = false;
    if (ReceiveBytes(minimum) == 0) return kStatusReceiveTimeout;
    const DecodeResult r = DecodeReceived();
    if (r.status != kStatusOk) return r.status;
    if (r.length < kVerifyReplyLength) return kStatusBadLength;
    // A reply that declares no data carries no check values either.
    if (ReplyWord(6) == 0) return kStatusBadDataLength;
    // A data length of 1 means the reply carries only a status in byte 8. Any other nonzero length
    // means check values follow, left in packet_.
    if (ReplyWord(6) == 1) {
        lastFromUnit_ = packet_[8] != kStatusOk;
        return packet_[8];
    }
    return kStatusOk;
}

}  // namespace velcor::fwup
