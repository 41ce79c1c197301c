#include "bootloader/bootloader_unit.h"

#include <algorithm>
#include <cstring>

#include "common/crc_sum16.h"
#include "common/slip.h"

namespace velcor::sim {

namespace {

constexpr std::uint8_t kIdentify[3] = {0xA3, 0xA5, 0x35};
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
    for (std::uint8_t b : flash_) sum += b;
    return static_cast<std::uint16_t>(sum & 0xFFFF);
}

void BootloaderUnit::OnBytes(const std::uint8_t* data, std::size_t count) {
    auto open = [this] {
        cut_ = CutState::kInFrame;
        received_ = 0;
        onlyFill_ = true;
    };
    auto append = [this](std::uint8_t b) {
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
        switch (cut_) {
            case CutState::kHunting:
                if (b == slip::kEnd) open();
                break;
            case CutState::kDiscard:
                if (b == slip::kEnd) open();
                break;
            case CutState::kInFrame:
                if (b == slip::kEnd) {
                    if (received_ == 0 || onlyFill_) {
                        open();  // C0 C0, or the gap between two frames: this delimiter opens one
                    } else {
                        cut_ = CutState::kHunting;
                        OnFrame(receive_.data(), received_);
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
                    ++stats_.frameErrors;
                    if (b == slip::kEnd) {
                        open();
                    } else {
                        cut_ = CutState::kDiscard;
                    }
                }
                break;
        }
    }
}

void BootloaderUnit::OnFrame(const std::uint8_t* packet, std::size_t length) {
    if (length == sizeof kIdentify && std::memcmp(packet, kIdentify, sizeof kIdentify) == 0) {
        HandleIdentify();
    } else if (length >= 1 && packet[0] == bootloader::kCmdProgramBlock) {
        HandleProgramBlock(packet, length);
    } else if (length >= 1 && packet[0] == bootloader::kCmdVerifyRegion) {
        HandleVerify(packet, length);
    } else if (length >= 3) {
        SendBlockReply(packet, length, kBlStatusUnknownCommand, false);
    }
}

void BootloaderUnit::HandleIdentify() {
    ++stats_.identifyRequests;
    const auto& f = config_.faults;
    if (f.silent) return;
    if (f.identifyLimit >= 0 && stats_.identifyRequests > static_cast<std::uint32_t>(f.identifyLimit)) return;
    std::uint8_t* p = block_.data();
    const std::size_t nameLength = config_.name.size();
    const std::size_t n = std::max(kIdentifyReplyBytes, 27 + nameLength);
    std::memset(p, 0, n);
    std::memcpy(p, kIdentify, sizeof kIdentify);
    p[3] = f.noDevice ? 0 : static_cast<std::uint8_t>(nameLength - 1);  // the name is n + 1 bytes
    p[23] = config_.hardware;
    std::memcpy(p + 27, config_.name.data(), nameLength);
    Send(p, n);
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
        const std::uint32_t words = address >= bootloader::kRegionStart ? address - bootloader::kRegionStart : 0xFFFFFFu;
        k = words / bootloader::kBlockWords;
        if (address < bootloader::kRegionStart || words % bootloader::kBlockWords != 0 ||
            k >= bootloader::kBlockCount || p[3] != k || p[4] != bootloader::kBlockCount ||
            p[5] != bootloader::kProgramBlockTag) {
            status = kBlStatusBadCommand;
        }
    }
    if (status == kBlStatusOk && f.silentBlock == static_cast<int>(k)) return;
    if (status == kBlStatusOk && f.failBlock == static_cast<int>(k)) status = f.failStatus;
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
    if (f.silent) return;
    SendBlockReply(p, n, status, status == kBlStatusOk && f.badCheckBlock == static_cast<int>(k));
}

void BootloaderUnit::SendBlockReply(const std::uint8_t* request, std::size_t n, std::uint8_t status,
                                    bool damageCheck) {
    std::uint8_t reply[kBlockReplyBytes] = {};
    std::memcpy(reply, request, std::min<std::size_t>(n, 6));
    PutWord(reply + 6, 1);
    reply[8] = status;
    std::uint16_t check = CrcSum16(reply, 0, 8);
    if (damageCheck) check ^= 0x5A5A;
    PutWord(reply + 9, check);
    Send(reply, sizeof reply);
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
    } else if (Word(p + 1) != bootloader::kRegionEnd) {
        status = kBlStatusBadCommand;
    } else if (f.verifyStatus >= 0) {
        status = static_cast<std::uint8_t>(f.verifyStatus);
    }
    std::uint8_t reply[kVerifyReplyBytes] = {};
    std::memcpy(reply, p, std::min<std::size_t>(n, 6));
    if (status != kBlStatusOk) {
        PutWord(reply + 6, 1);
        reply[8] = status;
    } else {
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
    }
    PutWord(reply + 28, CrcSum16(reply, 0, 27));
    Send(reply, sizeof reply);
}

void BootloaderUnit::Send(const std::uint8_t* packet, std::size_t n) {
    // Replies are short (at most 27 + 200 bytes); the frame buffer holds the worst case.
    if (slip::MaxEncodedSize(n, kTrailer) > frame_.size()) return;
    const std::size_t len = slip::Encode(packet, n, frame_.data(), kTrailer);
    output_.Send(frame_.data(), len);
}

}  // namespace velcor::sim
