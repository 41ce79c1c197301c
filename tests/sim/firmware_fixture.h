#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "firmware.h"
#include "host_packets.h"
#include "unit.h"

namespace velcor::sim::test {

// What the host's reply check makes of a reply: the status byte of a short
// reply, 0x00 for a data reply, 0x23 for a wrong check value.
inline std::uint8_t ReplyStatusOf(const Bytes& r) {
    if (r.size() < 10 || !CheckValueMatches(r)) return 0x23;
    return Get16(r, 6) <= 2 ? r[8] : 0x00;
}

class FirmwareTest : public ::testing::Test {
protected:
    void SetUp() override { Make(); }
    void Make(UnitConfig cfg = {}) {
        unit.reset();
        out = CaptureOutput{};
        unit = std::make_unique<Unit>(1, std::move(cfg), out);
    }
    void MakeChip(std::initializer_list<const char*> items) {
        UnitConfig cfg;
        std::string error;
        for (const char* i : items) EXPECT_TRUE(ApplyChipItem(i, cfg, error)) << error;
        Make(cfg);
    }
    // Sends one packet (check value appended) and returns the single reply
    // (unsolicited reports that follow it are left in out.frames).
    Bytes Exchange(const Bytes& packet) {
        const std::size_t before = out.frames.size();
        const Bytes wire = HostFrame(packet);
        unit->OnBytes(wire.data(), wire.size(), now);
        std::vector<Bytes> replies;
        for (std::size_t i = before; i < out.frames.size(); ++i) {
            const Bytes& f = out.frames[i];
            if (f.empty() || (f[0] != 0xFD && f[0] != 0xFB)) replies.push_back(f);
        }
        EXPECT_EQ(replies.size(), 1u) << "one reply expected for command 0x" << std::hex << int(packet[0]);
        if (replies.size() != 1) return {};
        const Bytes r = replies[0];
        EXPECT_TRUE(CheckValueMatches(r));
        EXPECT_EQ(r.size(), 10u + Get16(r, 6)) << "payload length field";
        return r;
    }
    std::uint8_t Status(const Bytes& packet) { return ReplyStatusOf(Exchange(packet)); }
    // Programs an image block by block; returns the first status that is not 0x06.
    std::uint8_t Program(const Job& j, const Bytes& image) {
        for (std::size_t off = 0; off < image.size(); off += 4096) {
            const std::uint8_t s = Status(DataPacket(0x95, static_cast<std::uint16_t>(off / 1024), j, image.data() + off));
            if (s != 0x06) return s;
        }
        return 0x06;
    }
    Bytes ReadBlock(const Job& j, std::uint16_t kb) {
        const Bytes r = Exchange(CommandPacket(0x9B, kb, j));
        if (r.size() != 8 + 4096 + 2) return {};
        return Bytes(r.begin() + 8, r.end() - 2);
    }
    void Tick(std::uint64_t ms) {
        now += ms;
        unit->Tick(now);
    }
    // Runs the unit's clock until nothing more is due (bounded).
    void Settle() {
        for (int i = 0; i < 100000 && unit->NextDueMs() != UINT64_MAX; ++i) {
            now = std::max(now, unit->NextDueMs());
            unit->Tick(now);
        }
    }

    CaptureOutput out;
    std::unique_ptr<Unit> unit;
    std::uint64_t now = 1000;
};

inline Bytes Pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 31 + seed + (i >> 9)) & 0xFF);
    return b;
}

}  // namespace velcor::sim::test
