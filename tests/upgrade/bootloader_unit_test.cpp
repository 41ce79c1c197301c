// The simulated boot loader on its own: what it accepts, what it refuses and
// what it answers, fed frame by frame.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "bootloader/bootloader_unit.h"
#include "common/bootloader_keys.h"
#include "common/crc_sum16.h"
#include "fake_transport.h"

namespace velcor::sim {
namespace {

using fwup::test::Bytes;
using fwup::test::UnitDecode;
using fwup::test::UnitFrame;

class CaptureOutput final : public UnitOutput {
public:
    void Send(const std::uint8_t* bytes, std::size_t count) override { frames.emplace_back(bytes, bytes + count); }
    void Unplug() override {}
    std::vector<Bytes> frames;
};

void PutWord(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint16_t Word(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }

// A program block as the tool builds it, scrambled with the shared key material.
Bytes ProgramBlock(std::uint8_t k, const Bytes& image) {
    Bytes p(2058, 0);
    p[0] = 0xB7;
    PutWord(p, 1, static_cast<std::uint16_t>(0x2000 + 0x400 * k));
    p[3] = k;
    p[4] = 14;
    p[5] = 0x0F;
    PutWord(p, 6, 2048);
    const std::uint8_t key1 = (bootloader::kBlockKeyTable[k] & 0xFE) ^ bootloader::kScrambleConstant1;
    const std::uint8_t key2 = bootloader::kBlockKeyTable[k + 1] ^ bootloader::kScrambleConstant1;
    for (std::size_t i = 0; i < 2048; ++i) {
        const std::uint8_t x = (i % 2 == 0) ? key1 ^ bootloader::kScrambleConstant2 : key2 ^ bootloader::kScrambleConstant1;
        p[8 + i] = static_cast<std::uint8_t>(image[k * 2048u + i] ^ x);
    }
    PutWord(p, 2056, CrcSum16(p.data(), 0, 2055));
    return p;
}

void Reseal(Bytes& p) { PutWord(p, p.size() - 2, CrcSum16(p.data(), 0, static_cast<std::uint32_t>(p.size() - 3))); }

class BootloaderUnitTest : public ::testing::Test {
protected:
    BootloaderUnitTest() : image(fwup::test::PatternImage(6)) {}

    // Feeds one packet as the tool frames it and returns the decoded reply (empty: none).
    Bytes Exchange(BootloaderUnit& unit, const Bytes& packet) {
        const std::size_t before = out.frames.size();
        const Bytes wire = UnitFrame(packet);
        // Two chunks, split inside the frame.
        unit.OnBytes(wire.data(), wire.size() / 2);
        unit.OnBytes(wire.data() + wire.size() / 2, wire.size() - wire.size() / 2);
        if (out.frames.size() == before) return {};
        return UnitDecode(out.frames.back());
    }

    Bytes image;
    CaptureOutput out;
};

TEST_F(BootloaderUnitTest, IdentifyReplyCarriesTheNameAtOffset27) {
    BootloaderConfig config;
    config.hardware = 0x35;
    BootloaderUnit unit(config, out);
    const Bytes r = Exchange(unit, {0xA3, 0xA5, 0x35});
    ASSERT_EQ(r.size(), 65u);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 3), (Bytes{0xA3, 0xA5, 0x35}));
    EXPECT_EQ(r[3], std::string("Velcor200EFM V3").size() - 1);
    EXPECT_EQ(r[23], 0x35);
    EXPECT_EQ(std::string(r.begin() + 27, r.begin() + 42), "Velcor200EFM V3");
    EXPECT_EQ(r[42], 0);
    // Frames end with four 0xFF.
    EXPECT_EQ(Bytes(out.frames.back().end() - 4, out.frames.back().end()), Bytes(4, 0xFF));
}

TEST_F(BootloaderUnitTest, AcceptsAllBlocksAndReportsTheCheckValues) {
    BootloaderUnit unit(BootloaderConfig{}, out);
    for (std::uint8_t k = 0; k < 14; ++k) {
        const Bytes r = Exchange(unit, ProgramBlock(k, image));
        ASSERT_EQ(r.size(), 11u);
        EXPECT_EQ(r[8], 0) << int(k);
        EXPECT_EQ(Word(r, 6), 1);
        EXPECT_EQ(Word(r, 9), CrcSum16(r.data(), 0, 8));
    }
    EXPECT_EQ(Bytes(unit.Flash(), unit.Flash() + BootloaderUnit::kFlashBytes), image);

    Bytes verify(10, 0);
    verify[0] = 0xBA;
    PutWord(verify, 1, 0x57FF);
    Reseal(verify);
    const Bytes r = Exchange(unit, verify);
    ASSERT_GE(r.size(), 28u);
    std::uint32_t sum = 0;
    for (auto b : image) sum += b;
    const std::uint16_t cs1 = CrcSum16(image.data(), 0, 28671);
    const std::uint16_t cs2 = static_cast<std::uint16_t>(sum);
    EXPECT_EQ(Word(r, 8), cs2);
    EXPECT_EQ(Word(r, 26), cs2);
    EXPECT_EQ(Word(r, 10), cs1);
    EXPECT_EQ(Word(r, 24), cs1);
    EXPECT_NE(Word(r, 6), 1);
}

TEST_F(BootloaderUnitTest, RefusesBadBlocksAndKeepsTheFlash) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        std::uint8_t status;
    };
    const Case cases[] = {
        {"check value", [](Bytes& p) { p[2056] ^= 1; }, 0x23},
        {"data length field", [](Bytes& p) { PutWord(p, 6, 2047); Reseal(p); }, 0x2B},
        {"block index", [](Bytes& p) { p[3] = 4; Reseal(p); }, 0x29},
        {"block count", [](Bytes& p) { p[4] = 13; Reseal(p); }, 0x29},
        {"tag byte", [](Bytes& p) { p[5] = 0x0E; Reseal(p); }, 0x29},
        {"address inside a block", [](Bytes& p) { PutWord(p, 1, 0x2C01); Reseal(p); }, 0x29},
        {"address below the region", [](Bytes& p) { PutWord(p, 1, 0x1C00); p[3] = 0; Reseal(p); }, 0x29},
        {"address past the region", [](Bytes& p) { PutWord(p, 1, 0x5800); p[3] = 14; Reseal(p); }, 0x29},
        {"packet one byte short", [](Bytes& p) { p.pop_back(); }, 0x25},
        {"unknown command", [](Bytes& p) { p[0] = 0xB5; Reseal(p); }, 0x47},
    };
    BootloaderUnit unit(BootloaderConfig{}, out);
    for (const auto& c : cases) {
        Bytes p = ProgramBlock(3, image);
        c.damage(p);
        const Bytes r = Exchange(unit, p);
        ASSERT_EQ(r.size(), 11u) << c.what;
        EXPECT_EQ(r[8], c.status) << c.what;
        EXPECT_EQ(Word(r, 9), CrcSum16(r.data(), 0, 8)) << c.what;
    }
    EXPECT_EQ(Bytes(unit.Flash(), unit.Flash() + BootloaderUnit::kFlashBytes), Bytes(BootloaderUnit::kFlashBytes, 0xFF));
    EXPECT_EQ(unit.Stats().blocksAccepted, 0u);
}

TEST_F(BootloaderUnitTest, FindsItsWayBackAfterACutFrame) {
    Bytes verify(10, 0);
    verify[0] = 0xBA;
    PutWord(verify, 1, 0x57FF);
    Reseal(verify);
    const Bytes identifyWire = UnitFrame({0xA3, 0xA5, 0x35});
    struct Case {
        const char* what;
        Bytes before;  // what reached the unit of an earlier frame
    };
    const Case cases[] = {
        {"tail lost", Bytes(identifyWire.begin(), identifyWire.begin() + 2)},
        {"head lost", Bytes(identifyWire.begin() + 2, identifyWire.end())},
        {"bad escape", Bytes{0xC0, 0xA3, 0xDB, 0x01, 0xA5, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"noise", Bytes{0xFF, 0x00, 0x55, 0xFF}},
    };
    for (const auto& c : cases) {
        BootloaderUnit unit(BootloaderConfig{}, out);
        unit.OnBytes(c.before.data(), c.before.size());
        const Bytes wire = UnitFrame(verify);
        // The frame after the damaged one may be lost with it; the one after that is answered.
        unit.OnBytes(identifyWire.data(), identifyWire.size());
        const std::size_t before = out.frames.size();
        unit.OnBytes(wire.data(), wire.size());
        ASSERT_GT(out.frames.size(), before) << c.what;
        const Bytes r = UnitDecode(out.frames.back());
        ASSERT_EQ(r.size(), 30u) << c.what;
        EXPECT_EQ(r[0], 0xBA) << c.what;
    }
}

TEST_F(BootloaderUnitTest, FaultsChangeTheAnswers) {
    BootloaderConfig config;
    config.faults.identifyLimit = 1;
    config.faults.failBlock = 1;
    config.faults.silentBlock = 2;
    config.faults.badCheckBlock = 3;
    config.faults.wrongSums = true;
    BootloaderUnit unit(config, out);
    EXPECT_FALSE(Exchange(unit, {0xA3, 0xA5, 0x35}).empty());
    EXPECT_TRUE(Exchange(unit, {0xA3, 0xA5, 0x35}).empty());  // beyond the limit
    EXPECT_EQ(Exchange(unit, ProgramBlock(0, image))[8], 0);
    EXPECT_EQ(Exchange(unit, ProgramBlock(1, image))[8], 0x49);
    EXPECT_TRUE(Exchange(unit, ProgramBlock(2, image)).empty());
    const Bytes bad = Exchange(unit, ProgramBlock(3, image));
    ASSERT_EQ(bad.size(), 11u);
    EXPECT_NE(Word(bad, 9), CrcSum16(bad.data(), 0, 8));
    Bytes verify(10, 0);
    verify[0] = 0xBA;
    PutWord(verify, 1, 0x57FF);
    Reseal(verify);
    const Bytes r = Exchange(unit, verify);
    ASSERT_GE(r.size(), 28u);
    EXPECT_NE(Word(r, 10), unit.CheckSum1());
    EXPECT_NE(Word(r, 8), unit.CheckSum2());
}

}  // namespace
}  // namespace velcor::sim
