// An engine built from fakes with connected units on all ten channels, plus a
// scripted unit that answers what the engine sends.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/crc_sum16.h"
#include "engine/dispatch.h"
#include "engine/operation.h"
#include "link/packets.h"
#include "link/status_codes.h"
#include "support/engine_fixture.h"
#include "support/host_fixture.h"

namespace velcor::testing {

using Bytes = std::vector<std::uint8_t>;

// One packet the engine wrote: command code and parameter, decoded bytes.
struct Sent {
    std::uint8_t code = 0;
    std::uint16_t param = 0;
    Bytes bytes;
};

// The frame a unit sends for a packet (no trailer: the engine does not need one).
inline Bytes FrameOf(const Bytes& packet) {
    Bytes out(2 * packet.size() + 7);
    out.resize(Link::SlipEncode(packet.data(), packet.size(), out.data()));
    return out;
}

inline void AppendCheck(Bytes& p) {
    const std::uint16_t crc = CrcSum16(p.data(), 0, static_cast<std::uint32_t>(p.size() - 1));
    p.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    p.push_back(static_cast<std::uint8_t>(crc >> 8));
}

// A status reply: header with payload length 1, the status byte, the check value.
inline Bytes StatusReply(std::uint8_t status) {
    Bytes p{0x93, 0x00, 0x00, 0x15, 0x00, 0x00, 0x01, 0x00, status};
    AppendCheck(p);
    return p;
}

// A data reply carrying `n` bytes.
inline Bytes DataReply(const std::uint8_t* data, std::size_t n) {
    Bytes p{0x9B, 0x00, 0x00, 0x15, 0x00, 0x00, static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8)};
    p.insert(p.end(), data, data + n);
    AppendCheck(p);
    return p;
}

// An unsolicited progress report with a correct check byte.
inline Bytes ProgressReport(std::uint8_t phase, std::uint8_t a, std::uint16_t p, std::uint16_t q) {
    Bytes r{0xFD, phase, a, static_cast<std::uint8_t>(p & 0xFF), static_cast<std::uint8_t>(p >> 8),
            static_cast<std::uint8_t>(q & 0xFF), static_cast<std::uint8_t>(q >> 8), 0};
    std::uint8_t sum = 0;
    for (int i = 0; i < 7; ++i) sum = static_cast<std::uint8_t>(sum + r[static_cast<std::size_t>(i)]);
    r[7] = static_cast<std::uint8_t>(-sum);
    return r;
}

// An unsolicited read-out report with a correct check byte.
inline Bytes ReadoutReport(std::uint8_t type, const Bytes& data) {
    Bytes r{0xFB, type, static_cast<std::uint8_t>(data.size())};
    r.insert(r.end(), data.begin(), data.end());
    std::uint8_t sum = 0;
    for (std::size_t i = 1; i < r.size(); ++i) sum = static_cast<std::uint8_t>(sum + r[i]);
    r.push_back(static_cast<std::uint8_t>(-sum));
    // Reports are at least 8 bytes long on the wire; the unit pads with zeros.
    while (r.size() < 8) r.push_back(0);
    return r;
}

// Ten connected units and a scripted unit behind each port, over an engine
// on its own or a whole Host (`Base`; `core()` is the engine either way).
template <class Base>
class ScriptedUnits : public Base {
protected:
    virtual Engine& core() = 0;
    virtual const Gauge& gauge(int ch) = 0;

    // Every case starts with fresh ports and operator (the base's SetUp builds
    // the rest anew).
    void resetFakes() {
        for (auto& p : this->ports) p = FakePort{};
        this->op = ScriptedOperator{};
    }
    // The program directory as data directory, every channel connected, an
    // EFM32 part with 8 KB to program and a 512-byte user-data page, and the
    // image the units' chips hold.
    void prepareUnits() {
        Engine& e = core();
        e.dataDir = this->appDir;
        e.state.appDir = this->appDir;
        for (int ch = 0; ch < kChannelCount; ++ch) {
            std::string error;
            this->port(ch).open("ttyV" + std::to_string(ch), error);
            e.link.channel(ch).connected = 1;
        }
        ChipRecord& chip = e.chip;
        chip.partName = "EFM32TEST";
        chip.chipCode = 0x30;
        chip.flashSizeKB = 8;
        chip.programSizeKB = 8;
        chip.flashStart = 0;
        chip.flashEnd = 0x1FFF;
        chip.dataFlashSize = 512;
        chip.bslSize = 0;
        std::uint8_t* image = e.images.mainImage();
        for (std::size_t i = 0; i < 0x10000; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
        chipMemory.assign(image, image + 0x10000);
        handled.fill(0);
    }

    ChannelLink& chan(int ch) { return core().link.channel(ch); }

    // Every packet the engine wrote to the channel, decoded.
    std::vector<Sent> sent(int ch) {
        std::vector<Sent> out;
        for (const auto& w : this->port(ch).writes) out.push_back(Decode(w));
        return out;
    }
    static Sent Decode(const Bytes& frame) {
        Sent s;
        s.bytes.resize(frame.size());
        std::size_t n = 0;
        EXPECT_EQ(Link::SlipDecode(frame.data(), frame.size(), s.bytes.data(), s.bytes.size(), n), kStatusOk);
        s.bytes.resize(n);
        if (n >= 3) {
            s.code = s.bytes[0];
            s.param = static_cast<std::uint16_t>(s.bytes[1] | (s.bytes[2] << 8));
        }
        return s;
    }

    void feed(int ch, const Bytes& packet) {
        const Bytes f = FrameOf(packet);
        core().onPortData(ch, f.data(), f.size());
    }
    void feedRaw(int ch, const Bytes& bytes) { core().onPortData(ch, bytes.data(), bytes.size()); }

    // --- the operation starts the commands make ------------------------------
    void begin(int ch, std::uint8_t op, int gaugeMax, int timed, int autoSeq) {
        ChannelLink& c = chan(ch);
        c.receiveFill = 0;
        c.pendingOp = op;
        c.timedProgress = static_cast<std::uint8_t>(timed);
        c.autoSequence = static_cast<std::uint8_t>(autoSeq);
        StartOperation(core(), ch, gaugeMax);
    }
    void beginDownload(int ch) {
        begin(ch, kOpDownload, 200, 1, 0);
        SendNextDownload(core(), ch);
    }
    void beginAuto(int ch, bool fromBlankCheck) {
        begin(ch, fromBlankCheck ? kOpBlankCheck : kOpErase, 500, 1, 1);
        SendControl(core(), ch, kCmdControl, fromBlankCheck ? kSubBlankCheck : kSubErase);
    }
    void beginProgram(int ch) {
        begin(ch, kOpProgram, core().chip.programSizeKB, 0, 0);
        SendProgramFlash(core(), ch, 0);
    }
    void beginVerify(int ch) {
        begin(ch, kOpVerify, core().chip.programSizeKB, 0, 0);
        SendControl(core(), ch, kCmdReadFlash, 0);
    }
    void beginReadFlash(int ch) {
        begin(ch, kOpReadFlash, core().chip.flashSizeKB, 0, 0);
        chan(ch).blockTotal = core().chip.flashSizeKB;
        SendControl(core(), ch, kCmdReadFlash, 0);
    }

    // --- the scripted unit ------------------------------------------------------
    // The reply to one packet; an empty reply sends nothing. By default: chip
    // memory for flash reads, the BSL and user data for their reads, nothing
    // for the run packet, 0x06 for everything else; `statusFor` overrides
    // the status of a command code (and sub-command for control packets).
    Bytes answer(int ch, const Sent& s) {
        const auto& overrides = statusFor[static_cast<std::size_t>(ch)];
        if (auto it = overrides.find(Key(s.code, s.param)); it != overrides.end()) return StatusReply(it->second);
        switch (s.code) {
            case kCmdRun: return {};
            case kCmdReadFlash: return DataReply(chipMemory.data() + s.param * 1024u, 4096);
            case kCmdReadBsl: return DataReply(chipBsl.data() + s.param * 1024u, 4096);
            case kCmdReadUserData: return DataReply(chipUserData.data(), chipUserData.size());
            default: return StatusReply(kStatusUnitOk);
        }
    }
    static int Key(std::uint8_t code, std::uint16_t sub = 0) {
        return code == kCmdControl ? (code << 8) | (sub & 0xFF) : code << 8;
    }

    // Answers every packet the channel has not had an answer to yet, until
    // the engine sends nothing more. Returns the packets answered, in order.
    std::vector<Sent> drive(int ch) {
        std::vector<Sent> seen;
        for (int guard = 0; guard < 100000 && step(ch, &seen); ++guard) {
        }
        return seen;
    }
    // Answers the oldest unanswered packet of the channel; false when none.
    bool step(int ch, std::vector<Sent>* seen = nullptr) {
        auto& writes = this->port(ch).writes;
        std::size_t& h = handled[static_cast<std::size_t>(ch)];
        if (h >= writes.size()) return false;
        const Sent s = Decode(writes[h++]);
        if (seen != nullptr) seen->push_back(s);
        const Bytes reply = answer(ch, s);
        if (!reply.empty()) feed(ch, reply);
        return true;
    }

    static std::vector<std::pair<int, int>> CodesOf(const std::vector<Sent>& seen) {
        std::vector<std::pair<int, int>> out;
        for (const auto& s : seen) out.emplace_back(s.code, s.param);
        return out;
    }

    Bytes chipMemory;
    Bytes chipBsl = Bytes(0x10000, 0x5A);
    Bytes chipUserData = Bytes(4096, 0x33);
    // Per channel: command key (Key) -> status the unit answers with.
    std::array<std::map<int, std::uint8_t>, kChannelCount> statusFor;
    std::array<std::size_t, kChannelCount> handled{};
};

// The engine alone with its scripted units. Tests that loop over cases call
// SetUp and TearDown once per case: every case starts with fresh ports,
// operator, event record, job host and engine.
class DispatchFixture : public ScriptedUnits<EngineFixture> {
protected:
    void SetUp() override {
        engine.reset();
        resetFakes();
        events = RecordingEvents{};
        job = StubJob{};
        EngineFixture::SetUp();
        prepareUnits();
    }
    Engine& core() override { return *engine; }
    const Gauge& gauge(int ch) override { return events.gauge(ch); }
};

// The same units before a whole Host (the application around the engine),
// for what the application does with the engine's events.
class HostDispatchFixture : public ScriptedUnits<HostFixture> {
protected:
    void SetUp() override {
        resetFakes();
        HostFixture::SetUp();
        prepareUnits();
    }
    Engine& core() override { return Core(*host); }
    const Gauge& gauge(int ch) override { return host->gauges.at(ch); }
};

}  // namespace velcor::testing
