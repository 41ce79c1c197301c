// A host with the option controls installed, a fixed part and pinned random
// bytes, and a reader for the frames the host wrote to a fake port.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/crc_sum16.h"
#include "app/option_controls.h"
#include "support/host_fixture.h"

namespace velcor::testing {

class PacketFixture : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        // Loops over case tables build a fresh host per case; the fakes start over too.
        op.boxes.clear();
        InstallOptionControls(*host);
        std::string error;
        for (int ch = 0; ch < kChannelCount; ++ch) {
            port(ch).writes.clear();
            port(ch).written.clear();
            port(ch).open("/dev/ttyV" + std::to_string(ch), error);
        }
        Core(*host).packetRandom.draw = [this] { return draws[next++ % draws.size()]; };
        UseGeckoPart();
    }

    // An EFM32 part of chip code 0x30: 256 KB flash, 2048-byte pages and user page.
    void UseGeckoPart() {
        ChipRecord& c = Core(*host).chip;
        c.partName = "EFM32GG990F256";
        c.chipCode = 0x30;
        c.chipFlags = 0x00;
        c.flashSizeKB = 256;
        c.dataFlashSize = 2048;
        c.bslSize = 0;
        c.pageSize = 2048;
        c.pageCount = 128;
        c.pageRangeLimit = 128;
        c.pageCountWord = 128;
        c.programSizeKB = 256;
        c.modeBits = 0x80;
        c.isEfm8 = 0;
        c.isSeries2 = 0;
        Core(*host).state.chipSelected = 1;
    }

    // The packets written to a port, each decoded from its frame with the
    // check value verified and removed.
    std::vector<std::vector<std::uint8_t>> SentPackets(int ch) {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& w : port(ch).writes) {
            EXPECT_GE(w.size(), 9u);
            if (w.size() < 9) continue;
            EXPECT_EQ(w.front(), 0xC0);
            const std::vector<std::uint8_t> trailer(w.end() - 5, w.end());
            EXPECT_EQ(trailer, std::vector<std::uint8_t>(5, 0xFF));
            EXPECT_EQ(w[w.size() - 6], 0xC0);
            std::vector<std::uint8_t> p;
            for (std::size_t i = 1; i + 6 < w.size(); ++i) {
                if (w[i] == 0xDB) {
                    ++i;
                    p.push_back(w[i] == 0xDC ? 0xC0 : 0xDB);
                } else {
                    EXPECT_NE(w[i], 0xC0) << "raw delimiter inside the frame at " << i;
                    p.push_back(w[i]);
                }
            }
            EXPECT_GE(p.size(), 2u);
            const std::size_t n = p.size() - 2;
            const std::uint16_t stored = static_cast<std::uint16_t>(p[n] | (p[n + 1] << 8));
            EXPECT_EQ(CrcSum16Span(p.data(), n), stored) << "check value";
            p.resize(n);
            out.push_back(std::move(p));
        }
        return out;
    }

    std::vector<std::uint8_t> LastPacket(int ch) {
        auto all = SentPackets(ch);
        if (all.empty()) {
            ADD_FAILURE() << "nothing sent on channel " << ch;
            return {};
        }
        return all.back();
    }

    static std::uint16_t Le16(const std::vector<std::uint8_t>& p, std::size_t at) {
        return static_cast<std::uint16_t>(p.at(at) | (p.at(at + 1) << 8));
    }
    static std::uint32_t Le32(const std::vector<std::uint8_t>& p, std::size_t at) {
        return static_cast<std::uint32_t>(p.at(at)) | (static_cast<std::uint32_t>(p.at(at + 1)) << 8) |
               (static_cast<std::uint32_t>(p.at(at + 2)) << 16) | (static_cast<std::uint32_t>(p.at(at + 3)) << 24);
    }
    static std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& p, std::size_t at, std::size_t n) {
        return std::vector<std::uint8_t>(p.begin() + static_cast<std::ptrdiff_t>(at),
                                         p.begin() + static_cast<std::ptrdiff_t>(at + n));
    }

    // Draws of the random source, repeated.
    std::vector<std::uint32_t> draws{300, 70000, 7, 510, 254, 1};
    std::size_t next = 0;
};

}  // namespace velcor::testing
