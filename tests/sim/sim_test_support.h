// Helpers for the simulator tests: a unit output that records what the unit
// sends and decodes it back into packets.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/crc_sum16.h"
#include "common/slip.h"
#include "frame_reader.h"
#include "unit.h"

namespace velcor::sim::test {

using Bytes = std::vector<std::uint8_t>;

class CaptureOutput : public UnitOutput, private FrameSink {
public:
    void Send(const std::uint8_t* bytes, std::size_t count) override {
        raw.insert(raw.end(), bytes, bytes + count);
        reader_.Feed(bytes, count, *this);
    }
    void Unplug() override { ++unplugs; }

    Bytes raw;                  // every byte the unit wrote
    std::vector<Bytes> frames;  // decoded packets
    int errors = 0;
    int unplugs = 0;

private:
    void OnFrame(const std::uint8_t* p, std::size_t n) override { frames.emplace_back(p, p + n); }
    void OnFrameError(FrameError) override { ++errors; }
    FrameReader reader_;
};

// The frame the host writes for a packet: check value appended, escaped,
// delimited, five 0xFF behind.
inline Bytes HostFrame(Bytes packet, bool withCheck = true) {
    if (withCheck) {
        const std::uint16_t crc = CrcSum16Span(packet.data(), packet.size());
        packet.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        packet.push_back(static_cast<std::uint8_t>(crc >> 8));
    }
    Bytes out(slip::MaxEncodedSize(packet.size(), 5));
    out.resize(slip::Encode(packet.data(), packet.size(), out.data(), 5));
    return out;
}

inline Bytes IdentifyRequest() { return {0xC0, 0xA3, 0xA5, 0x35, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}; }

// True when the packet's last two bytes are CrcSum16 of the rest, low byte first.
inline bool CheckValueMatches(const Bytes& p) {
    if (p.size() < 3) return false;
    const std::uint16_t crc = CrcSum16(p.data(), 0, static_cast<std::uint32_t>(p.size() - 3));
    return p[p.size() - 2] == (crc & 0xFF) && p[p.size() - 1] == (crc >> 8);
}

inline std::string NameOf(const Bytes& reply) {
    if (reply.size() < 28) return {};
    const std::size_t n = static_cast<std::size_t>(reply[3]) + 1;
    std::string s;
    for (std::size_t i = 0; i < n && 27 + i < reply.size(); ++i) s.push_back(static_cast<char>(reply[27 + i]));
    return s;
}

}  // namespace velcor::sim::test
