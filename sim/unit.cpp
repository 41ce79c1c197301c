/*
 * Turns the host's bytes into decoded frames through FrameReader, which calls back OnFrame or
 * OnFrameError; the identify request is answered here and every other packet goes to Firmware.
 * Every outgoing packet passes EmitPacket, which applies the configured faults, SLIP-encodes into
 * tx_ and either hands the frame to the output or parks it in the delay line, from which Tick
 * later delivers it. Once Unplug runs, incoming bytes, ticks, chip and key events and outgoing
 * packets are all ignored.
 */
#include "unit.h"

#include <algorithm>
#include <cstring>

#include "common/crc_sum16.h"
#include "firmware.h"

namespace velcor::sim {

namespace {

// Only a frame of exactly these three bytes is the identify request; it is answered without
// consulting the firmware.
constexpr std::uint8_t kIdentify[3] = {0xA3, 0xA5, 0x35};
// Bytes a unit with the noise fault sends before each frame; never 0xC0.
constexpr std::uint8_t kNoise[5] = {0xFF, 0x00, 0x55, 0xAA, 0xFF};

}  // namespace

Unit::Unit(int number, UnitConfig config, UnitOutput& output)
    : number_(number), config_(std::move(config)), output_(output),
      firmware_(std::make_unique<Firmware>(*this)) {}

Unit::~Unit() = default;

bool Unit::Listed(const std::vector<std::uint32_t>& list, std::uint32_t n) {
    return std::find(list.begin(), list.end(), n) != list.end();
}

void Unit::OnBytes(const std::uint8_t* data, std::size_t count, std::uint64_t nowMs) {
    if (unplugged_) return;
    nowMs_ = nowMs;
    reader_.Feed(data, count, *this);
}

void Unit::OnFrameError(FrameError) {
    if (unplugged_) return;
    ++stats_.frameErrors;
}

void Unit::OnFrame(const std::uint8_t* packet, std::size_t length) {
    if (unplugged_) return;  // frames after an unplug in the same chunk are lost
    ++stats_.framesReceived;
    if (length == sizeof kIdentify && std::memcmp(packet, kIdentify, sizeof kIdentify) == 0) {
        SendIdentifyReply();
    } else {
        firmware_->HandlePacket(packet, length, nowMs_);
    }
    // With unplug-after=3 the third frame is still answered and then the unit unplugs; a reply
    // held by the delay line is discarded by Unplug, and identify frames count too.
    if (config_.faults.unplugAfterFrames != 0 &&
        stats_.framesReceived >= config_.faults.unplugAfterFrames) {
        Unplug();
    }
}

void Unit::SendIdentifyReply() {
    // Identify reply: A3 A5 35, n (the name has n + 1 bytes), bytes 4..22
    // unused, byte 23 the hardware byte, bytes 24..26 unused, the name from 27.
    const std::string& name = config_.name;
    // An empty name is sent as one zero byte and a longer one is cut to kMaxNameLength; for the
    // name AB, byte 3 is 1 and the packet has 29 bytes.
    const std::size_t nameLength = std::min<std::size_t>(std::max<std::size_t>(name.size(), 1), kMaxNameLength);
    std::memset(scratch_, 0, sizeof scratch_);
    scratch_[0] = 0xA3;
    scratch_[1] = 0xA5;
    scratch_[2] = 0x35;
    scratch_[3] = static_cast<std::uint8_t>(nameLength - 1);
    scratch_[23] = config_.hardware;
    for (std::size_t i = 0; i < nameLength; ++i) {
        scratch_[27 + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0;
    }
    EmitPacket(scratch_, 27 + nameLength, true, false);
}

// The caller must leave two bytes of room after packet[n]; the returned length is n + 2 even when
// EmitPacket drops the reply.
std::size_t Unit::SendReply(std::uint8_t* packet, std::size_t n) {
    const std::uint16_t crc = CrcSum16Span(packet, n);
    packet[n] = static_cast<std::uint8_t>(crc & 0xFF);
    packet[n + 1] = static_cast<std::uint8_t>(crc >> 8);
    EmitPacket(packet, n + 2, true, true);
    return n + 2;
}

void Unit::EmitPacket(std::uint8_t* packet, std::size_t n, bool replyToHost, bool hasCheck) {
    if (unplugged_ || n == 0 || n > kMaxPacket) return;
    if (config_.faults.silent) {
        if (replyToHost) ++stats_.repliesDropped;
        return;
    }
    bool corrupt = false;
    // Reply numbers start at 1 and skip replies swallowed while silent, so drop=2 hits the second
    // reply produced while not silent.
    if (replyToHost) {
        ++replyNumber_;
        if (Listed(config_.faults.dropReplies, replyNumber_)) {
            ++stats_.repliesDropped;
            return;
        }
        corrupt = Listed(config_.faults.corruptReplies, replyNumber_);
    }
    // A corrupted reply: the check value no longer matches; a packet without
    // check value (identify) gets a damaged first byte instead.
    const std::size_t victim = hasCheck ? n - 1 : 0;
    if (corrupt) packet[victim] ^= 0x5A;
    std::size_t o = 0;
    if (config_.faults.noise) {
        std::memcpy(tx_, kNoise, sizeof kNoise);
        o = sizeof kNoise;
    }
    o += slip::Encode(packet, n, tx_ + o, 0);
    if (corrupt) packet[victim] ^= 0x5A;  // leave the caller's packet as it was
    if (replyToHost) ++stats_.repliesSent; else ++stats_.reportsSent;
    // The delayed frame is due at nowMs_ plus the delay, nowMs_ being the time passed by the
    // latest call that set it.
    if (config_.faults.replyDelayMs != 0) {
        if (!delay_.Push(tx_, o, nowMs_ + config_.faults.replyDelayMs)) {
            ++stats_.repliesDropped;
        }
        return;
    }
    Deliver(tx_, o);
}

void Unit::Deliver(const std::uint8_t* bytes, std::size_t count) {
    if (!unplugged_) output_.Send(bytes, count);
}

void Unit::Tick(std::uint64_t nowMs) {
    if (unplugged_) return;
    nowMs_ = nowMs;
    // PopDue copies each due frame into tx_, reusing the encode buffer, and returns 0 when none is
    // due; delayed frames go out before the firmware's tick can add new ones.
    for (;;) {
        const std::size_t n = delay_.PopDue(nowMs, tx_);
        if (n == 0) break;
        Deliver(tx_, n);
    }
    firmware_->Tick(nowMs);
}

std::uint64_t Unit::NextDueMs() const {
    if (unplugged_) return UINT64_MAX;
    return std::min(delay_.NextDueMs(), firmware_->NextDueMs());
}

void Unit::Unplug() {
    if (unplugged_) return;
    unplugged_ = true;
    delay_.Clear();
    reader_.Reset();
    output_.Unplug();
}

void Unit::ChipIn(std::uint64_t nowMs) {
    nowMs_ = nowMs;
    if (!unplugged_) firmware_->ChipIn(nowMs);
}

void Unit::ChipOut(std::uint64_t nowMs) {
    nowMs_ = nowMs;
    if (!unplugged_) firmware_->ChipOut(nowMs);
}

void Unit::KeyPress(std::uint64_t nowMs) {
    nowMs_ = nowMs;
    if (!unplugged_) firmware_->KeyPress(nowMs);
}

}  // namespace velcor::sim
