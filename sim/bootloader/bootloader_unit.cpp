/*
 * Models the boot loader's receive and reply path. OnBytes cuts frames out of bursts with a state
 * machine over cut_, receive_ and trailer_. A frame followed by exactly kTrailer 0xFF bytes goes
 * to OnFrame, which dispatches to the identify, program-block and verify handlers; a frame with
 * any other trailer goes to RefuseFrame. The handlers check the packet and update flash_, stats_
 * and lastBlock_. Their replies pass through Reply, which applies the configured faults, adds the
 * check word and SLIP-encodes into frame_. Emit then sends the frame at once or queues it in held_
 * until ReleaseNext finds it due.
 */
#include "bootloader/bootloader_unit.h"

#include <algorithm>
#include <cstring>

#include "common/crc_sum16.h"
#include "common/slip.h"

namespace velcor::sim {

namespace {

constexpr std::uint8_t kIdentify[3] = {0xA3, 0xA5, 0x35};
// Packet layout: command byte, address word at 1, block index at 3, block count at 4, tag at 5,
// data-length word at 6, block data from 8, then a two-byte check word.
constexpr std::size_t kProgramBlockPacket = 8 + bootloader::kBlockBytes + 2;
constexpr std::size_t kVerifyPacket = 10;
constexpr std::size_t kTrailer = 4;

std::uint16_t Word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

void PutWord(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Undoes the tool's scrambling of block k (XOR: the same operation).
void Descramble(std::uint8_t* data, std::size_t count, std::size_t k) {
    // Keys come from table entries k and k + 1, with the low bit of entry k cleared. Even-indexed
    // bytes are XORed with key1 and one constant, odd-indexed bytes with key2 and the other.
    const std::uint8_t key1 =
        static_cast<std::uint8_t>((bootloader::kBlockKeyTable[k] & 0xFE) ^ bootloader::kScrambleConstant1);
    const std::uint8_t key2 = static_cast<std::uint8_t>(bootloader::kBlockKeyTable[k + 1] ^ bootloader::kScrambleConstant1);
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            data[i] = static_cast<std::uint8_t>(data[i] ^ key1 ^ bootloader::kScrambleConstant2);
        } else {
            data[i] = static_cast<std::uint8_t>(data[i] ^ key2 ^ bootloader::kScrambleConstant1);
        }
    }
}

}  // namespace

BootloaderUnit::BootloaderUnit(BootloaderConfig config, UnitOutput& output)
    : config_(std::move(config)), output_(output) {
    flash_.fill(0xFF);
    // An empty name becomes "?" so nameLength - 1 in HandleIdentify never wraps. The 200-byte cap
    // bounds the identify reply at 27 + 200 bytes.
    if (config_.name.empty()) config_.name = "?";
    if (config_.name.size() > 200) config_.name.resize(200);
}

void BootloaderUnit::LoadFlash(const std::uint8_t* bytes) {
    std::memcpy(flash_.data(), bytes, kFlashBytes);
    ++generation_;
}

std::uint16_t BootloaderUnit::CheckSum1() const { return CrcSum16Span(flash_.data(), flash_.size()); }

std::uint16_t BootloaderUnit::CheckSum2() const {
    std::uint32_t sum = 0;
    // Summed in 32 bits, then cut to 16. For 28,672 erased bytes the sum is 7,311,360 = 0x6F9000,
    // so CheckSum 2 is 0x9000.
    for (std::uint8_t b : flash_) sum += b;
    return static_cast<std::uint16_t>(sum & 0xFFFF);
}

void BootloaderUnit::OpenFrame() {
    cut_ = CutState::kInFrame;
    received_ = 0;
    onlyFill_ = true;
}

void BootloaderUnit::OnBytes(const std::uint8_t* data, std::size_t count) {
    auto append = [this](std::uint8_t b) {
        // receive_ holds 8192 bytes. A longer frame counts one frame error, and the rest is
        // skipped until the next 0xC0.
        if (received_ >= receive_.size()) {  // longer than any packet: drop it
            ++stats_.frameErrors;
            cut_ = CutState::kDiscard;
            return;
        }
        receive_[received_++] = b;
        onlyFill_ = onlyFill_ && b == 0xFF;
        cut_ = CutState::kInFrame;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = data[i];
        // kHunting and kDiscard both skip to the next 0xC0. For example, C0 01 C0 FF FF FF FF
        // leaves the loop in kTrailer with trailer_ at 4, and the check after the loop takes the
        // frame.
        switch (cut_) {
            case CutState::kHunting:
            case CutState::kDiscard:
                if (b == slip::kEnd) OpenFrame();
                break;
            case CutState::kInFrame:
                if (b == slip::kEnd) {
                    if (received_ == 0 || onlyFill_) {
                        OpenFrame();  // C0 C0, or the gap between two frames: this delimiter opens one
                    } else {
                        cut_ = CutState::kTrailer;  // the packet is whole; its trailer decides
                        trailer_ = 0;
                    }
                } else if (b == slip::kEsc) {
                    cut_ = CutState::kEscape;
                } else {
                    append(b);
                }
                break;
            case CutState::kEscape:
                if (b == slip::kEscEnd) {
                    append(slip::kEnd);
                } else if (b == slip::kEscEsc) {
                    append(slip::kEsc);
                } else {
                    // A byte after kEsc that is not an escape code drops the frame. If that byte
                    // is 0xC0, it still opens the next frame so that frame is not lost.
                    ++stats_.frameErrors;
                    if (b == slip::kEnd) {
                        OpenFrame();
                    } else {
                        cut_ = CutState::kDiscard;
                    }
                }
                break;
            case CutState::kTrailer:
                if (b == 0xFF) {
                    if (++trailer_ > kTrailer) {  // a fifth 0xFF
                        RefuseFrame();
                        cut_ = CutState::kHunting;
                    }
                } else if (b == slip::kEnd) {  // the next frame starts
                    // A 0xC0 after fewer than four 0xFF refuses the frame, but the next frame
                    // still opens from this delimiter.
                    if (trailer_ == kTrailer) {
                        TakeFrame();
                    } else {
                        RefuseFrame();
                    }
                    OpenFrame();
                } else {
                    RefuseFrame();
                    cut_ = CutState::kHunting;
                }
                break;
        }
    }
    // A frame whose fourth 0xFF ends the burst is taken here. With fewer 0xFF it stays in kTrailer
    // until OnLineQuiet or the next burst decides.
    if (cut_ == CutState::kTrailer && trailer_ == kTrailer) {
        cut_ = CutState::kHunting;
        TakeFrame();
    }
}

void BootloaderUnit::OnLineQuiet() {
    // A frame still being received stays open across the quiet gap; only a frame waiting in
    // kTrailer is decided here.
    if (cut_ != CutState::kTrailer) return;
    cut_ = CutState::kHunting;
    if (trailer_ == kTrailer) {
        TakeFrame();
    } else {
        RefuseFrame();
    }
}

void BootloaderUnit::TakeFrame() { OnFrame(receive_.data(), received_); }

void BootloaderUnit::RefuseFrame() {
    // The packet arrived whole but its frame did not end as the tool's
    // frames end: the unit does not act on it. A program block or verify
    // request is answered with the format error; nothing else is answered.
    ++stats_.trailerErrors;
    const std::uint8_t* p = receive_.data();
    const std::size_t n = received_;
    if (n == 0 || config_.faults.silent) return;
    if (p[0] == bootloader::kCmdProgramBlock) {
        ++stats_.blocksRefused;
        // Index -1, so reply faults aimed at a block index 0 to 13 do not match a refused frame.
        SendBlockReply(p, n, kBlStatusBadFormat, false, -1);
    } else if (p[0] == bootloader::kCmdVerifyRegion) {
        if (!config_.faults.silentVerify) SendVerifyFailure(p, n, kBlStatusBadFormat);
    }
}

void BootloaderUnit::OnFrame(const std::uint8_t* packet, std::size_t length) {
    // Identify must be exactly these three bytes. Other packets shorter than three bytes with no
    // known command get no reply.
    if (length == sizeof kIdentify && std::memcmp(packet, kIdentify, sizeof kIdentify) == 0) {
        HandleIdentify();
    } else if (length >= 1 && packet[0] == bootloader::kCmdProgramBlock) {
        HandleProgramBlock(packet, length);
    } else if (length >= 1 && packet[0] == bootloader::kCmdVerifyRegion) {
        HandleVerify(packet, length);
    } else if (length >= 3) {
        SendBlockReply(packet, length, kBlStatusUnknownCommand, false, -1);
    }
}

void BootloaderUnit::HandleIdentify() {
    ++stats_.identifyRequests;
    const auto& f = config_.faults;
    if (f.silent) return;
    // The limit counts every request, answered or not. With a limit of 2, the third request raises
    // the counter to 3 and is not answered.
    if (f.identifyLimit >= 0 && stats_.identifyRequests > static_cast<std::uint32_t>(f.identifyLimit)) return;
    std::uint8_t* p = block_.data();
    const std::size_t nameLength = config_.name.size();
    // At least kIdentifyReplyBytes; a longer name lengthens the reply, e.g. a 40-byte name gives
    // 67 bytes. No check word is added.
    const std::size_t n = std::max(kIdentifyReplyBytes, 27 + nameLength);
    std::memset(p, 0, n);
    std::memcpy(p, kIdentify, sizeof kIdentify);
    p[3] = f.noDevice ? 0 : static_cast<std::uint8_t>(nameLength - 1);  // the name is n + 1 bytes
    p[23] = config_.hardware;
    std::memcpy(p + 27, config_.name.data(), nameLength);
    Reply(ReplyTarget::Kind::kIdentify, -1, p, n, false);
}

void BootloaderUnit::HandleProgramBlock(const std::uint8_t* p, std::size_t n) {
    const auto& f = config_.faults;
    std::uint8_t status = kBlStatusOk;
    std::size_t k = 0;
    if (n != kProgramBlockPacket) {
        status = kBlStatusBadLength;
    } else if (CrcSum16(p, 0, static_cast<std::uint32_t>(n - 3)) != Word(p + n - 2)) {
        status = kBlStatusBadCheck;
    } else if (Word(p + 6) != bootloader::kBlockBytes) {
        status = kBlStatusBadDataLength;
    } else {
        const std::uint16_t address = Word(p + 1);
        // The address counts words from kRegionStart; below it, words gets a large value and the
        // first test below refuses the block.
        const std::uint32_t words = address >= bootloader::kRegionStart ? address - bootloader::kRegionStart : 0xFFFFFFu;
        k = words / bootloader::kBlockWords;
        if (address < bootloader::kRegionStart || words % bootloader::kBlockWords != 0 ||
            k >= bootloader::kBlockCount || p[3] != k || p[4] != bootloader::kBlockCount ||
            p[5] != bootloader::kProgramBlockTag) {
            status = kBlStatusBadCommand;
        } else if (k != 0 && static_cast<int>(k) != lastBlock_ + 1) {
            // Block 0 starts a run; every other block must follow the one taken before it.
            status = kBlStatusBadCommand;
            ++stats_.blocksOutOfOrder;
        }
    }
    const int block = status == kBlStatusOk ? static_cast<int>(k) : -1;
    // Set before the silent and fail faults apply, so a block refused by failBlock or left
    // unacknowledged still counts as taken for the order check.
    if (status == kBlStatusOk) lastBlock_ = block;
    if (status == kBlStatusOk && f.silentBlock == block) return;
    if (status == kBlStatusOk && f.failBlock == block) status = f.failStatus;
    if (status == kBlStatusOk) {
        std::uint8_t* data = block_.data();
        std::memcpy(data, p + 8, bootloader::kBlockBytes);
        Descramble(data, bootloader::kBlockBytes, k);
        std::memcpy(flash_.data() + k * bootloader::kBlockBytes, data, bootloader::kBlockBytes);
        ++generation_;
        ++stats_.blocksAccepted;
    } else {
        ++stats_.blocksRefused;
    }
    // Under silent the block is still written to flash; only the reply is withheld.
    if (f.silent) return;
    SendBlockReply(p, n, status, status == kBlStatusOk && f.badCheckBlock == block, block);
}

void BootloaderUnit::SendBlockReply(const std::uint8_t* request, std::size_t n, std::uint8_t status,
                                    bool damageCheck, int block) {
    std::uint8_t reply[kBlockReplyBytes] = {};
    // Echoes up to six request bytes, declares one data byte and puts the status at byte 8. Reply
    // adds the check word at 9 and 10.
    std::memcpy(reply, request, std::min<std::size_t>(n, 6));
    PutWord(reply + 6, 1);
    reply[8] = status;
    Reply(ReplyTarget::Kind::kBlock, block, reply, sizeof reply, true, damageCheck);
}

void BootloaderUnit::SendVerifyFailure(const std::uint8_t* request, std::size_t n, std::uint8_t status) {
    std::uint8_t reply[kVerifyReplyBytes] = {};
    std::memcpy(reply, request, std::min<std::size_t>(n, 6));
    PutWord(reply + 6, 1);
    reply[8] = status;
    Reply(ReplyTarget::Kind::kVerify, -1, reply, sizeof reply, true);
}

void BootloaderUnit::HandleVerify(const std::uint8_t* p, std::size_t n) {
    ++stats_.verifyRequests;
    const auto& f = config_.faults;
    if (f.silent || f.silentVerify) return;
    std::uint8_t status = kBlStatusOk;
    if (n != kVerifyPacket) {
        status = kBlStatusBadLength;
    } else if (CrcSum16(p, 0, 7) != Word(p + 8)) {
        status = kBlStatusBadCheck;
    } else if (Word(p + 1) != bootloader::kRegionEnd || std::any_of(p + 3, p + 8, [](std::uint8_t b) { return b != 0; })) {
        status = kBlStatusBadCommand;  // the address is the region's end and bytes 3 to 7 are zero
    } else if (f.verifyStatus >= 0) {
        status = static_cast<std::uint8_t>(f.verifyStatus);
    }
    if (status != kBlStatusOk) {
        SendVerifyFailure(p, n, status);
        return;
    }
    // Reply layout: length 20, then CheckSum 2 and CheckSum 1 at 8 and 10, region start and end at
    // 12 and 14, zeros at 16 to 23, CheckSum 1 and CheckSum 2 at 24 and 26, and the check word at
    // 28.
    std::uint8_t reply[kVerifyReplyBytes] = {};
    std::memcpy(reply, p, 6);
    std::uint16_t sum1 = CheckSum1();
    std::uint16_t sum2 = CheckSum2();
    if (f.wrongSums) {
        sum1 = static_cast<std::uint16_t>(sum1 ^ 0x0101);
        sum2 = static_cast<std::uint16_t>(sum2 ^ 0x0101);
    }
    PutWord(reply + 6, 20);  // bytes 8 to 27
    PutWord(reply + 8, sum2);
    PutWord(reply + 10, sum1);
    PutWord(reply + 12, bootloader::kRegionStart);
    PutWord(reply + 14, bootloader::kRegionEnd);
    PutWord(reply + 24, sum1);
    PutWord(reply + 26, sum2);
    if (f.wrongSumCopy == 8 || f.wrongSumCopy == 10 || f.wrongSumCopy == 24 || f.wrongSumCopy == 26) {
        const auto at = static_cast<std::size_t>(f.wrongSumCopy);
        PutWord(reply + at, static_cast<std::uint16_t>(Word(reply + at) ^ 0x0101));
    }
    Reply(ReplyTarget::Kind::kVerify, -1, reply, sizeof reply, true);
}

void BootloaderUnit::Reply(ReplyTarget::Kind kind, int block, std::uint8_t* packet, std::size_t n, bool withCheck,
                           bool damageCheck) {
    const auto& f = config_.faults;
    // Zeroed before the check word is computed, so the check stays valid over the damaged field.
    // Identify replies are exempt.
    if (f.zeroLength.Matches(kind, block) && kind != ReplyTarget::Kind::kIdentify && n >= 8) PutWord(packet + 6, 0);
    if (withCheck && n >= 3) {
        std::uint16_t check = CrcSum16(packet, 0, static_cast<std::uint32_t>(n - 3));
        if (damageCheck) check ^= 0x5A5A;
        PutWord(packet + n - 2, check);
    }
    std::size_t length = n;
    // Applied after the check word is written, so the cut removes its end: with shortBytes 0, an
    // 11-byte block reply goes out as 10 bytes.
    if (f.shortReply.Matches(kind, block)) length = f.shortBytes == 0 ? n - 1 : std::min(f.shortBytes, n);
    // Replies are short (at most 27 + 200 bytes); the frame buffer holds the
    // worst case with the extra escape byte.
    if (slip::MaxEncodedSize(length, kTrailer) + 1 > frame_.size()) return;
    std::size_t len = slip::Encode(packet, length, frame_.data(), kTrailer);
    if (f.badEscape.Matches(kind, block) && len >= 2) {
        // An escape byte in front of the first packet byte, which is no escape code.
        std::memmove(frame_.data() + 2, frame_.data() + 1, len - 1);
        frame_[1] = slip::kEsc;
        ++len;
    }
    Emit(kind, block, frame_.data(), len);
}

void BootloaderUnit::Emit(ReplyTarget::Kind kind, int block, const std::uint8_t* frame, std::size_t n) {
    const auto& f = config_.faults;
    const std::uint64_t delay = f.slowReply.Matches(kind, block) ? f.slowMs : 0;
    const std::size_t pieces =
        f.splitReply.Matches(kind, block) ? std::clamp<std::size_t>(static_cast<std::size_t>(f.splitPieces), 1, n) : 1;
    // The reply is sent directly only when no timing fault applies and nothing is queued.
    // Otherwise it joins held_, even with no delay, so it cannot overtake earlier pieces.
    if (delay == 0 && pieces == 1 && held_.empty()) {
        output_.Send(frame, n);
        return;
    }
    // The line keeps the order of the replies: one held back holds back those after it.
    std::uint64_t due = now_ + delay;
    if (!held_.empty()) due = std::max(due, held_.back().due);
    for (std::size_t i = 0; i < pieces; ++i) {
        // Even split by integer division: a 10-byte frame in 3 pieces becomes bytes 0-2, 3-5 and
        // 6-9, due at due, due + gap and due + 2 * gap. The clamp keeps every piece non-empty.
        const std::size_t from = n * i / pieces;
        const std::size_t to = n * (i + 1) / pieces;
        held_.push_back({due + i * f.splitGapMs, std::vector<std::uint8_t>(frame + from, frame + to)});
    }
}

bool BootloaderUnit::ReleaseNext(std::uint64_t nowMs) {
    // One piece per call; the caller loops, so each piece becomes its own output write.
    if (held_.empty() || held_.front().due > nowMs) return false;
    const HeldPiece& piece = held_.front();
    output_.Send(piece.bytes.data(), piece.bytes.size());
    held_.pop_front();
    return true;
}

std::optional<std::uint64_t> BootloaderUnit::NextDue() const {
    // The front is the earliest piece, because due times are appended in non-decreasing order.
    if (held_.empty()) return std::nullopt;
    return held_.front().due;
}

}  // namespace velcor::sim
