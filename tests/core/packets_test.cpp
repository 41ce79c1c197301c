// Command packets: exact bytes of the packets for a fixed part and options,
// with the random bytes pinned.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "core/packets_fixture.h"
#include "link/packets.h"
#include "app/control_settings.h"

namespace velcor::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each test starts from pinned check values and file name, settings collected from the default
// options, and the draw index back at zero, so the first header built uses draws 300 and 70000;
// every golden byte below depends on all of these.
class PacketsTest : public PacketFixture {
protected:
    void SetUp() override {
        PacketFixture::SetUp();
        ImageBuffers& im = Core(*host).images;
        im.mainCrc = 0x1234;
        im.mainAcc16 = 0xBEEF;
        im.dataFlashCrc = 0x5678;
        im.dataFlashAcc = 0x9ABC;
        im.bslCrc = 0x0BCD;
        im.lockPageCrc = 0x1357;
        im.lockPageAcc = 0x2468;
        im.fileByteSum = 0x00ABCDEF;
        im.objectFileName = "blinky.hex";
        ASSERT_TRUE(CollectControlSettings(*host));
        // Collection may itself take draws, so the index is reset after it; without this the first
        // packet's random byte and word would come from later draws and no longer match
        // GoldenHeader.
        next = 0;
    }

    // The settings header the defaults give on the 0x30 part with the first
    // two draws (300 -> 45, 70000 -> 4465).
    static Bytes GoldenHeader() {
        // Multi-byte fields are little-endian: user page 2048 = 0x0800 goes out as 0x00, 0x08, and
        // program size 256 = 0x0100 as 0x00, 0x01; bytes not set stay zero.
        Bytes h(64, 0);
        h[3] = 0x15;
        h[4] = 0x30;
        h[6] = 45;           // random byte
        h[7] = 15;           // automatic chip detection
        h[8] = 0x00;         // user page 2048
        h[9] = 0x08;
        // 70000 % 65535 = 4465 = 0x1171, stored low byte first.
        h[10] = 0x71;        // random word 4465
        h[11] = 0x11;
        h[14] = 5;           // power-on delay 50 ms
        h[18] = 128;         // page count word
        h[20] = 0x00;        // program size 256 KB
        h[21] = 0x01;
        h[24] = 0xCD;        // BSL CRC
        h[25] = 0x0B;
        h[26] = 0x00;        // page size 2048
        h[27] = 0x08;
        h[28] = 128;         // page count
        h[33] = 0x48;        // erase lock, flash above 40 KB
        h[34] = 0xFF;
        h[35] = 0xFF;
        h[36] = 0x81;
        h[44] = 17;          // 510 ms / 30
        h[46] = 17;
        h[48] = 0x34;        // main CRC
        h[49] = 0x12;
        h[50] = 0xEF;        // main 16-bit sum
        h[51] = 0xBE;
        h[52] = 0x12;        // CRC of 128 bytes 0xFF
        h[53] = 0x42;
        // 128 × 0xFF = 32640 = 0x7F80, and 0x10000 − 0x7F80 = 0x8080; these two check values are
        // those of a lock bitmap with no page locked, as WriteLockPacketCarriesBitmapAndKeyArea
        // shows with a locked range.
        h[54] = 0x80;        // negated sum of 128 bytes 0xFF
        h[55] = 0x80;
        h[56] = 0x78;
        h[57] = 0x56;
        h[58] = 0xBC;
        h[59] = 0x9A;
        return h;
    }
};

// The eight-byte head is the code, the 16-bit parameter, 0x15, the chip code 0x30, a zero, and the
// 16-bit count of bytes after the head: 0x0040 = 64, the settings header alone, so 8 + 64 = 72.
TEST_F(PacketsTest, EraseControlPacketIsHeaderAndSettingsHeader) {
    SendControl(Core(*host), 2, kCmdControl, kSubErase);
    const Bytes p = LastPacket(2);
    ASSERT_EQ(p.size(), 72u);
    EXPECT_EQ(Slice(p, 0, 8), (Bytes{0x93, 0x03, 0x00, 0x15, 0x30, 0x00, 0x40, 0x00}));
    EXPECT_EQ(Slice(p, 8, 64), GoldenHeader());
    EXPECT_TRUE(port(0).writes.empty()) << "only the addressed channel's port is written";
}

// Each control and read request here is a bare 64-byte settings header behind the head; only the
// code at byte 0 and the parameter at bytes 1 and 2 change, e.g. 0x0104 for the flash read.
TEST_F(PacketsTest, ControlPacketsCarryCodeAndParameter) {
    struct Case {
        std::uint8_t code;
        std::uint16_t parameter;
    };
    const Case cases[] = {{kCmdControl, kSubBlankCheck}, {kCmdControl, kSubReadLock},  {kCmdControl, kSubChipInfo},
                          {kCmdControl, kSubReadKeys},   {kCmdControl, kSubReadChecksum}, {kCmdReadFlash, 0x0104},
                          {kCmdReadUserData, 0}};
    for (const Case& c : cases) {
        SendControl(Core(*host), 0, c.code, c.parameter);
        const Bytes p = LastPacket(0);
        ASSERT_EQ(p.size(), 72u);
        EXPECT_EQ(p[0], c.code);
        EXPECT_EQ(Le16(p, 1), c.parameter);
        EXPECT_EQ(Le16(p, 6), 0x40);
    }
}

TEST_F(PacketsTest, SeUpgradeControlPacketCarriesTheFirstSeRecord) {
    ImageBuffers& im = Core(*host).images;
    for (std::size_t i = 0; i < 4096; ++i) im.seUpgradeImage()[i] = static_cast<std::uint8_t>(i);
    im.seUpgradeBlocks = 16;
    // With pendingOp 0x35 on channel 4 the control packet gains a 16-byte SE record after the
    // header: the length field becomes 0x50 = 64 + 16 and the packet 8 + 80 = 88.
    Core(*host).link.channel(4).pendingOp = 0x35;
    SendControl(Core(*host), 4, kCmdControl, kSubSeUpgrade);
    const Bytes p = LastPacket(4);
    ASSERT_EQ(p.size(), 88u);
    EXPECT_EQ(Slice(p, 0, 8), (Bytes{0x93, 0x3D, 0x00, 0x15, 0x30, 0x00, 0x50, 0x00}));
    EXPECT_EQ(Slice(p, 8, 64), GoldenHeader());
    // The image holds i & 0xFF, so each 256-byte run sums to 32640; 16 runs give 522240 = 0x7F800,
    // and only its low 16 bits, 0xF800, are stored.
    EXPECT_EQ(Slice(p, 72, 16), (Bytes{0x00, 0x10, 0x00, 0x00,  // 4096 bytes
                                       0x11, 0x02, 0x01, 0x00,  // version 0x0211, 0x0001
                                       0x10, 0x00,              // 16 blocks of 256
                                       0x11, 0x0A,              // CRC
                                       0x00, 0xF8,              // 16-bit sum, not negated
                                       0x00, 0x00}));

    // The same erase sent while the pending operation is another one is 72 bytes.
    Core(*host).link.channel(4).pendingOp = 0x03;
    SendControl(Core(*host), 4, kCmdControl, kSubErase);
    EXPECT_EQ(LastPacket(4).size(), 72u);
}

// Position 4 counts kilobytes: the 4096-byte block starts at 4 × 1024 = 4096 in the main image and
// follows the header, so the length field is 64 + 4096 = 0x1040 and the packet 8 + 4160 = 4168.
TEST_F(PacketsTest, ProgramPacketCarriesTheImageBlock) {
    std::uint8_t* main = Core(*host).images.mainImage();
    for (std::size_t i = 0; i < 8192; ++i) main[i] = static_cast<std::uint8_t>(i * 7);
    SendProgramFlash(Core(*host), 0, 4);
    const Bytes p = LastPacket(0);
    ASSERT_EQ(p.size(), 4168u);
    EXPECT_EQ(Slice(p, 0, 8), (Bytes{0x95, 0x04, 0x00, 0x15, 0x30, 0x00, 0x40, 0x10}));
    EXPECT_EQ(Slice(p, 8, 64), GoldenHeader());
    EXPECT_EQ(Slice(p, 72, 4096), Bytes(main + 4096, main + 8192));
}

TEST_F(PacketsTest, BlocksPastAnImageEndGoOutErased) {
    // Positions come from the reply handling; one past an image's end never
    // reads outside it.
    std::uint8_t* main = Core(*host).images.mainImage();
    std::fill(main + kMainImageSize - 16, main + kMainImageSize, std::uint8_t{0x5A});
    // kb × 1024 ≤ kMainImageSize − 16, so the block starts inside the image and holds at least the
    // 16 bytes set to 0x5A; inImage counts what the image still has from there, and the rest of
    // the 4096 bytes must be 0xFF.
    const std::uint16_t kb = static_cast<std::uint16_t>((kMainImageSize - 16) / 1024);
    SendProgramFlash(Core(*host), 0, kb);
    Bytes p = LastPacket(0);
    const std::size_t inImage = kMainImageSize - std::size_t{kb} * 1024;
    EXPECT_EQ(p[72 + inImage - 1], 0x5A);
    EXPECT_TRUE(std::all_of(p.begin() + 72 + static_cast<std::ptrdiff_t>(inImage), p.end(),
                            [](std::uint8_t b) { return b == 0xFF; }));

    // 0xFFFF is the largest position the argument holds; the BSL data packet carries no settings
    // header (8 + 4096 = 4104), and its whole body comes out erased.
    SendBslData(Core(*host), 0, 0xFFFF);
    p = LastPacket(0);
    ASSERT_EQ(p.size(), 4104u);
    EXPECT_TRUE(std::all_of(p.begin() + 8, p.end(), [](std::uint8_t b) { return b == 0xFF; }));
}

// Pages 3 to 10 are locked; a locked page is a cleared bit, low bit first, so byte 0 = 0x07 clears
// pages 3 to 7 and byte 1 = 0xF8 clears 8 to 10. After the head come header 64, bitmap 128, 64
// zeros and 256 key-area bytes, 512 = 0x0200 in all.
TEST_F(PacketsTest, WriteLockPacketCarriesBitmapAndKeyArea) {
    host->options.setChecked("ChkBoxLkMain", true);
    host->options.setValue("SpinEditPS", 3);
    host->options.setValue("SpinEditPE", 10);
    ASSERT_TRUE(CollectControlSettings(*host));
    std::uint8_t* key = Core(*host).images.keyArea.data();
    for (std::size_t i = 0; i < 160; ++i) key[i] = static_cast<std::uint8_t>(i);
    // Reset after the second collection so the header in this packet again takes the first two
    // draws.
    next = 0;
    SendWriteLock(Core(*host), 1);
    const Bytes p = LastPacket(1);
    ASSERT_EQ(p.size(), 520u);
    EXPECT_EQ(Slice(p, 0, 8), (Bytes{0x93, 0x35, 0x00, 0x15, 0x30, 0x00, 0x00, 0x02}));
    EXPECT_EQ(p[8 + 32], 0x04) << "lock main flash";
    Bytes bitmap(128, 0xFF);
    bitmap[0] = 0x07;
    bitmap[1] = 0xF8;
    EXPECT_EQ(Slice(p, 72, 128), bitmap);
    EXPECT_EQ(Slice(p, 200, 64), Bytes(64, 0));
    EXPECT_EQ(Slice(p, 264, 256), Bytes(key, key + 256));
    // Header bytes 52 and 54 hold the bitmap's CRC and negated sum: 126 × 255 + 7 + 248 = 32385 =
    // 0x7E81, so the sum field is 0x10000 − 0x7E81 = 0x817F.
    EXPECT_EQ(Le16(p, 8 + 52), CrcSum16Span(bitmap.data(), 128));
    const unsigned sum = std::accumulate(bitmap.begin(), bitmap.end(), 0u);
    EXPECT_EQ(Le16(p, 8 + 54), static_cast<std::uint16_t>(0x10000u - (sum & 0xFFFFu)));
}

TEST_F(PacketsTest, DelaysAreSplitWithRadix255) {
    struct Case {
        std::uint16_t delay;
        std::uint8_t low, high;
    };
    // A delay d goes out as d % 255 and d / 255: 300 = 1 × 255 + 45 gives 45, 1, and 255 gives 0,
    // 1, so the low byte never reaches 255. The in and off delays take bytes 44–45 and 46–47.
    const Case cases[] = {{17, 17, 0}, {50, 50, 0}, {254, 254, 0}, {255, 0, 1}, {300, 45, 1}, {510, 0, 2}};
    for (const Case& c : cases) {
        Core(*host).settings.chipInDelay = c.delay;
        Core(*host).settings.chipOffDelay = static_cast<std::uint16_t>(c.delay);
        std::uint8_t h[64];
        BuildSettingsHeader(Core(*host), h);
        EXPECT_EQ(h[44], c.low) << c.delay;
        EXPECT_EQ(h[45], c.high) << c.delay;
        EXPECT_EQ(h[46], c.low) << c.delay;
        EXPECT_EQ(h[47], c.high) << c.delay;
    }
}

// Each header takes two draws, the byte as draw % 255 and the word as draw % 65535, so 255 and
// 65535 wrap to 0; 0xFFFFFFFF = 255 × 16843009 = 65535 × 65537 gives 0 for both as well.
TEST_F(PacketsTest, RandomBytesAreDrawnAnewForEveryHeaderWithinTheirRanges) {
    draws = {254, 65534, 255, 65535, 0xFFFFFFFF, 0xFFFFFFFF};
    next = 0;
    const std::pair<std::uint8_t, std::uint16_t> expected[] = {{254, 65534}, {0, 0}, {0xFFFFFFFFu % 255, 0xFFFFFFFFu % 65535}};
    for (const auto& [b, w] : expected) {
        std::uint8_t h[64];
        BuildSettingsHeader(Core(*host), h);
        EXPECT_EQ(h[6], b);
        EXPECT_EQ(h[10] | (h[11] << 8), w);
    }
}

TEST_F(PacketsTest, SettingsBlockLayoutCheckValueAndSum) {
    OptionsModel& o = host->options;
    o.setChecked("CheckBoxSN", true);
    o.setText("SNEdit", "0x12345678");
    o.setText("AddrEdit", "0x0000FFF0");
    o.setText("GainEdit", "3");
    o.setChecked("CheckBoxCtrl", true);
    o.setValue("SpinEditNum", 1000);
    Core(*host).state.unitCount = 4;
    ASSERT_TRUE(CollectControlSettings(*host));
    std::uint8_t* key = Core(*host).images.keyArea.data();
    for (std::size_t i = 0; i < 160; ++i) key[i] = static_cast<std::uint8_t>(0xA0 + i);
    next = 0;

    // The 0xEE fill exposes any byte the builder skips, since every range checked below expects
    // zero, 0xFF or data that was set.
    Bytes b(512, 0xEE);
    BuildSettingsBlock(Core(*host), b.data());
    EXPECT_EQ(Slice(b, 0, 4), (Bytes{'K', 'T', 'V', 'B'}));
    Bytes header(64);
    // Reset again so this header repeats the two draws the block's own header used; the block
    // keeps only the header's first 60 bytes, at offsets 4 to 63 after the tag.
    next = 0;
    BuildSettingsHeader(Core(*host), header.data());
    EXPECT_EQ(Slice(b, 4, 60), Slice(header, 0, 60));
    EXPECT_EQ(b[64], 15);
    EXPECT_EQ(b[65], 4);
    EXPECT_EQ(Le16(b, 66), 12) << "gain 3 times four units";
    EXPECT_EQ(Le32(b, 68), 0x0000FFF0u);
    EXPECT_EQ(Le32(b, 72), 0x12345678u);
    EXPECT_EQ(Slice(b, 76, 4), Bytes(4, 0)) << "bytes not set are zero";
    EXPECT_EQ(Le16(b, 80), 0x1357);
    EXPECT_EQ(Le16(b, 82), 0x2468);
    EXPECT_EQ(b[84], 15);
    EXPECT_EQ(b[85], 0);
    EXPECT_EQ(Le32(b, 86), 1000u);
    EXPECT_EQ(Le16(b, 90), 0);
    EXPECT_EQ(Le16(b, 92), 0xBEEF);
    // fileByteSum 0x00ABCDEF keeps only its low 16 bits, 0xCDEF.
    EXPECT_EQ(Le16(b, 94), 0xCDEF);
    EXPECT_EQ(Slice(b, 96, 16), Bytes(16, 0));
    // Bytes 112 to 239 are the 128-byte lock bitmap, all 0xFF with no page locked.
    EXPECT_EQ(Slice(b, 112, 128), Bytes(128, 0xFF));
    Bytes part(16, 0);
    std::memcpy(part.data(), "EFM32GG990F256", 14);
    EXPECT_EQ(Slice(b, 240, 16), part);
    Bytes file(48, 0);
    std::memcpy(file.data(), "blinky.hex", 10);
    EXPECT_EQ(Slice(b, 256, 48), file);
    // Only 160 key bytes were set, yet 204 are compared, so the last 44 come from the key area as
    // it already stood.
    EXPECT_EQ(Slice(b, 304, 204), Bytes(key, key + 204));
    // The CRC covers bytes 0 to 507; the plain sum after it covers 0 to 509, so it includes the
    // CRC's two bytes and must be taken after the CRC is written.
    EXPECT_EQ(Le16(b, 508), CrcSum16Span(b.data(), 508));
    const unsigned sum = std::accumulate(b.begin(), b.begin() + 510, 0u);
    EXPECT_EQ(Le16(b, 510), sum & 0xFFFFu);
}

// An empty name is written as "?"; a part name is cut to its 16-byte field, and a file name loses
// its folder up to the last backslash or slash before being cut to 48 bytes, so 60 'n' plus ".s37"
// keeps 48 'n'.
TEST_F(PacketsTest, SettingsBlockTextFields) {
    struct Case {
        std::string part, file;
        std::string wantPart, wantFile;  // field contents up to the padding
    };
    const Case cases[] = {
        {"", "", "?", "?"},
        {"EFR32MG12P432F1024GL125", "C:\\jobs\\fw.hex", "EFR32MG12P432F10", "fw.hex"},
        {"EFM8BB10F8G", "/home/op/images/" + std::string(60, 'n') + ".s37", "EFM8BB10F8G", std::string(48, 'n')},
    };
    for (const Case& c : cases) {
        Core(*host).chip.partName = c.part;
        Core(*host).images.objectFileName = c.file;
        Bytes b(512);
        BuildSettingsBlock(Core(*host), b.data());
        Bytes part(16, 0), file(48, 0);
        std::memcpy(part.data(), c.wantPart.data(), c.wantPart.size());
        std::memcpy(file.data(), c.wantFile.data(), c.wantFile.size());
        EXPECT_EQ(Slice(b, 240, 16), part) << c.part;
        EXPECT_EQ(Slice(b, 256, 48), file) << c.file;
    }
}

// Descrambles a set-up packet with the key bytes of parameter 0.
Bytes Descramble(Bytes p) {
    // The head, bytes 0 to 7, stays plain; offsets count from the packet start, so byte 8 is XORed
    // with 0xEB, byte 9 with 0xAE, and so on, and the same XOR both scrambles and restores.
    for (std::size_t i = 8; i < p.size(); ++i) p[i] ^= (i & 1) ? 0xAE : 0xEB;
    return p;
}

TEST_F(PacketsTest, SetupPacketWithoutLockPage) {
    std::uint8_t* info = Core(*host).images.infoImage();
    for (std::size_t i = 0; i < 2048; ++i) info[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    for (std::size_t i = 0; i < 4096; ++i) Core(*host).images.seUpgradeImage()[i] = static_cast<std::uint8_t>(i);
    Core(*host).images.seUpgradeBlocks = 16;
    SendSetup(Core(*host), 0);
    const Bytes wire = LastPacket(0);
    // 3104 = 0x0C20 bytes follow the head: the settings block 512, its copy 512, the user page
    // 2048 and two 16-byte records.
    ASSERT_EQ(wire.size(), 3112u);
    EXPECT_EQ(Slice(wire, 0, 8), (Bytes{0x53, 0x00, 0x00, 0x15, 0x30, 0x00, 0x20, 0x0C}));
    // The tag, scrambled with kLo 0xEB at even and kHi 0xAE at odd offsets.
    EXPECT_EQ(Slice(wire, 8, 4), (Bytes{'K' ^ 0xEB, 'T' ^ 0xAE, 'V' ^ 0xEB, 'B' ^ 0xAE}));

    const Bytes p = Descramble(wire);
    // The packet's block took the first two draws; starting over lets the block built here repeat
    // them byte for byte.
    next = 0;
    Bytes block(512);
    BuildSettingsBlock(Core(*host), block.data());
    EXPECT_EQ(Slice(p, 8, 512), block);
    EXPECT_EQ(Slice(p, 520, 512), block) << "the block's copy";
    EXPECT_EQ(Slice(p, 1032, 2048), Bytes(info, info + 2048));
    // SE records at 3080 and 3096; random bytes 7, 510 % 255, 254, 1.
    EXPECT_EQ(Slice(p, 3080, 16), (Bytes{0x00, 0x10, 0x00, 0x00, 0x11, 0x02, 0x01, 0x00, 0x10, 0x00, 0x11, 0x0A,
                                         0x00, 0xF8, 7, 0}));
    EXPECT_EQ(Slice(p, 3096, 16), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 254, 1, 0, 0, 0, 0}));
}

TEST_F(PacketsTest, SetupPacketWithLockPage) {
    std::uint8_t* info = Core(*host).images.infoImage();
    for (std::size_t i = 0; i < 2048; ++i) info[0x4000 + i] = static_cast<std::uint8_t>(i * 3);
    Core(*host).images.lockPageHasData = 1;
    SendSetup(Core(*host), 0);
    const Bytes wire = LastPacket(0);
    // With lock-page data the 2048 bytes from info offset 0x4000 follow the user page: 512 + 512 +
    // 2048 + 2048 + 16 + 16 = 5152 after the head.
    ASSERT_EQ(wire.size(), 5160u);
    EXPECT_EQ(Le16(wire, 6), 5152);
    const Bytes p = Descramble(wire);
    EXPECT_EQ(Slice(p, 1032, 2048), Bytes(info, info + 2048));
    EXPECT_EQ(Slice(p, 3080, 2048), Bytes(info + 0x4000, info + 0x4800));
    // seUpgradeBlocks is not set in this test, so the SE record now at 5128 carries a zero length.
    EXPECT_EQ(Slice(p, 5128, 4), Bytes(4, 0)) << "no SE image: length 0";
    EXPECT_EQ(Slice(p, 5144, 16), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 254, 1, 0, 0, 0, 0}));
}

// The settings image is only built in memory: settings block at 0, SE upgrade record at 768 and SE
// application record at 784, with no random bytes in either record.
TEST_F(PacketsTest, SettingsImageForTheProjectFile) {
    Core(*host).images.seUpgradeBlocks = 16;
    Core(*host).images.seAppBlocks = 32;
    for (std::size_t i = 0; i < 8192; ++i) Core(*host).images.seAppImage()[i] = 0x01;
    port(0).writes.clear();
    const std::uint8_t* image = BuildSettingsImage(Core(*host), 0);
    // The pointer aims into channel 0's packet buffer just past its 8-byte head, not at a separate
    // copy.
    EXPECT_EQ(image, Core(*host).link.channel(0).packet.data() + 8);
    EXPECT_TRUE(port(0).writes.empty()) << "the image is only built";
    const Bytes img(image, image + 1024);
    next = 0;
    Bytes block(512);
    BuildSettingsBlock(Core(*host), block.data());
    EXPECT_EQ(Slice(img, 0, 512), block);
    // 4096 × 0xFF = 1044480 = 0xFF000, of which the low 16 bits, 0xF000, are stored.
    EXPECT_EQ(Slice(img, 768, 16), (Bytes{0x00, 0x10, 0x00, 0x00, 0x11, 0x02, 0x01, 0x00, 0x10, 0x00, 0x1C, 0x52,
                                          0x00, 0xF0, 0, 0}))
        << "4096 bytes 0xFF; no random bytes";
    const std::uint16_t appCrc = CrcSum16Span(Core(*host).images.seAppImage(), 8192);
    // The application record has no version field: length 0x2000 at 0 to 3, 32 blocks at 4–5, the
    // CRC at 6–7 and the sum 8192 × 1 = 0x2000 at 8–9.
    EXPECT_EQ(Slice(img, 784, 16), (Bytes{0x00, 0x20, 0x00, 0x00, 0x20, 0x00, static_cast<std::uint8_t>(appCrc & 0xFF),
                                          static_cast<std::uint8_t>(appCrc >> 8), 0x00, 0x20, 0, 0, 0, 0, 0, 0}));
}

// Data packets carry no settings header: 4096 bytes from position kb × 1024, so the length field
// is 0x1000 and the packet 4104.
TEST_F(PacketsTest, DataPacketsOfTheDownload) {
    ImageBuffers& im = Core(*host).images;
    for (std::size_t i = 0; i < 4096; ++i) {
        im.mainImage()[8192 + i] = static_cast<std::uint8_t>(i + 1);
        im.infoImage()[0x10000 + 4096 + i] = static_cast<std::uint8_t>(i + 2);
        im.seUpgradeImage()[4096 + i] = static_cast<std::uint8_t>(i + 3);
        im.seAppImage()[12288 + i] = static_cast<std::uint8_t>(i + 4);
    }
    struct Case {
        long (*send)(PacketRecords&, int, std::uint16_t);
        std::uint16_t kb;
        Bytes head;
        const std::uint8_t* data;
    };
    // BSL data is read from info offset 0x10000, so kb 4 starts at 0x11000; the SE application
    // shares code 0x5D with SE data but sets bit 7 of the position, so 12 = 0x0C goes out as 0x8C.
    const Case cases[] = {
        {SendFlashData, 8, {0x55, 0x08, 0x00, 0x15, 0x30, 0x00, 0x00, 0x10}, im.mainImage() + 8192},
        {SendBslData, 4, {0x5A, 0x04, 0x00, 0x15, 0x30, 0x00, 0x00, 0x10}, im.infoImage() + 0x11000},
        {SendSeData, 4, {0x5D, 0x04, 0x00, 0x15, 0x30, 0x00, 0x00, 0x10}, im.seUpgradeImage() + 4096},
        {SendSeAppData, 12, {0x5D, 0x8C, 0x00, 0x15, 0x30, 0x00, 0x00, 0x10}, im.seAppImage() + 12288},
    };
    for (const Case& c : cases) {
        c.send(Core(*host), 3, c.kb);
        const Bytes p = LastPacket(3);
        ASSERT_EQ(p.size(), 4104u);
        EXPECT_EQ(Slice(p, 0, 8), c.head);
        EXPECT_EQ(Slice(p, 8, 4096), Bytes(c.data, c.data + 4096));
    }
}

TEST_F(PacketsTest, ProgramAndReadPacketsWithSettingsHeader) {
    ImageBuffers& im = Core(*host).images;
    for (std::size_t i = 0; i < 4096; ++i) {
        im.infoImage()[0x10000 + 8192 + i] = static_cast<std::uint8_t>(i * 5);
        im.seUpgradeImage()[i] = static_cast<std::uint8_t>(i * 9);
    }
    // BSL position 8 reads info offset 0x10000 + 8 × 1024 = 0x12000; with the settings header the
    // length field is 0x1040.
    SendProgramBsl(Core(*host), 0, 8);
    Bytes p = LastPacket(0);
    ASSERT_EQ(p.size(), 4168u);
    EXPECT_EQ(Slice(p, 0, 8), (Bytes{0x96, 0x08, 0x00, 0x15, 0x30, 0x00, 0x40, 0x10}));
    EXPECT_EQ(Slice(p, 8, 64), GoldenHeader());
    EXPECT_EQ(Slice(p, 72, 4096), Bytes(im.infoImage() + 0x12000, im.infoImage() + 0x13000));

    // Each packet with a settings header takes two draws, so the index is reset before each send
    // to keep matching GoldenHeader.
    next = 0;
    SendProgramSe(Core(*host), 0, 0);
    p = LastPacket(0);
    ASSERT_EQ(p.size(), 4168u);
    EXPECT_EQ(Slice(p, 0, 8), (Bytes{0x9F, 0x00, 0x00, 0x15, 0x30, 0x00, 0x40, 0x10}));
    EXPECT_EQ(Slice(p, 72, 4096), Bytes(im.seUpgradeImage(), im.seUpgradeImage() + 4096));

    next = 0;
    SendReadBsl(Core(*host), 0, 12);
    p = LastPacket(0);
    ASSERT_EQ(p.size(), 72u);
    EXPECT_EQ(Slice(p, 0, 8), (Bytes{0x9C, 0x0C, 0x00, 0x15, 0x30, 0x00, 0x40, 0x00}));
    EXPECT_EQ(Slice(p, 8, 64), GoldenHeader());
}

TEST_F(PacketsTest, WriteUserDataWithAndWithoutLockPage) {
    std::uint8_t* info = Core(*host).images.infoImage();
    for (std::size_t i = 0; i < 2048; ++i) {
        info[i] = static_cast<std::uint8_t>(i);
        info[0x4000 + i] = static_cast<std::uint8_t>(~i);
    }
    // Without lock-page data the body is header plus the 2048-byte user page, 64 + 2048 = 0x0840.
    SendWriteUserData(Core(*host), 0);
    Bytes p = LastPacket(0);
    ASSERT_EQ(p.size(), 2120u);
    EXPECT_EQ(Slice(p, 0, 8), (Bytes{0x99, 0x00, 0x00, 0x15, 0x30, 0x00, 0x40, 0x08}));
    EXPECT_EQ(Slice(p, 72, 2048), Bytes(info, info + 2048));

    Core(*host).images.lockPageHasData = 1;
    SendWriteUserData(Core(*host), 0);
    p = LastPacket(0);
    ASSERT_EQ(p.size(), 4168u);
    // With it, the lock page from info offset 0x4000 follows at 2120: 64 + 4096 = 0x1040.
    EXPECT_EQ(Le16(p, 6), 0x1040);
    EXPECT_EQ(Slice(p, 2120, 2048), Bytes(info + 0x4000, info + 0x4800));
}

TEST_F(PacketsTest, ReadAddressRunAndDynamicCodePackets) {
    Core(*host).settings.readAddressStart = 0x0FE00010;
    Core(*host).settings.readAddressLength = 512;
    // The read-address request has an 8-byte body and no settings header: the start 0x0FE00010,
    // then the length 512, each 32-bit little-endian.
    SendReadAddress(Core(*host), 0);
    EXPECT_EQ(LastPacket(0), (Bytes{0x93, 0x79, 0x00, 0x15, 0x30, 0x00, 0x08, 0x00, 0x10, 0x00, 0xE0, 0x0F, 0x00,
                                    0x02, 0x00, 0x00}));

    SendRun(Core(*host), 0);
    EXPECT_EQ(LastPacket(0), (Bytes{0x8A, 0x52, 0x45, 0x53, 0x54, 0xA8, 0x02, 0x00, 0x00, 0x00}));

    const std::uint8_t code[] = {'A', 'B', 0xC0, 0xDB};
    // The code bytes include 0xC0 and 0xDB, which the framing must escape and SentPackets
    // unescapes, so an exact match proves the round trip. The head is 0xDA, the letters P, I, D,
    // the chip code, a zero and the length 8 + 4 = 12; then the 32-bit address and byte count.
    SendDynamicCode(Core(*host), 0, code, 0x0000FFF0, sizeof code);
    EXPECT_EQ(LastPacket(0), (Bytes{0xDA, 'P', 'I', 'D', 0x30, 0x00, 12, 0, 0xF0, 0xFF, 0x00, 0x00, 4, 0, 0, 0, 'A',
                                    'B', 0xC0, 0xDB}));
}

TEST_F(PacketsTest, DynamicCodeAcceptsOneTo4096Bytes) {
    std::vector<std::uint8_t> data(4097, 0x31);
    struct Case {
        std::size_t count;
        bool sent;
    };
    // Counts outside 1 to 4096 return -1 and write nothing; a packet that goes out is count + 16
    // bytes, with count + 8 in its length field.
    const Case cases[] = {{0, false}, {1, true}, {4096, true}, {4097, false}, {65535, false}};
    for (const Case& c : cases) {
        port(0).writes.clear();
        const long r = SendDynamicCode(Core(*host), 0, data.data(), 0x100, c.count);
        ASSERT_EQ(port(0).writes.size(), c.sent ? 1u : 0u) << c.count;
        if (!c.sent) {
            EXPECT_EQ(r, -1);
            continue;
        }
        const Bytes p = LastPacket(0);
        EXPECT_EQ(p.size(), c.count + 16);
        EXPECT_EQ(Le16(p, 6), c.count + 8);
        EXPECT_EQ(Le16(p, 12), c.count);
    }
    // A null data pointer is refused the same way, even with a valid count.
    EXPECT_EQ(SendDynamicCode(Core(*host), 0, nullptr, 0, 4), -1);
}

TEST_F(PacketsTest, OneEightVoltNeverTravelsAsFiveVolt) {
    host->options.setValue("RadioGpVolt", kVoltage50);
    ASSERT_TRUE(CollectControlSettings(*host));
    SendControl(Core(*host), 0, kCmdControl, kSubErase);
    // Bit 0 of header byte 33 asks for 5.0 V; the default header's 0x48 has it clear.
    EXPECT_EQ(LastPacket(0)[8 + 33] & 0x01, 0x01) << "5.0V asks for 5.0 V";

    // Switching to 1.8V after a collection: a command that sends without
    // collecting (the SE commands) must not ask for 5.0 V either.
    host->options.setValue("RadioGpVolt", kVoltage18);
    SendControl(Core(*host), 0, kCmdControl, kSubErase);
    EXPECT_EQ(LastPacket(0)[8 + 33] & 0x01, 0x00);
    Core(*host).settings.interfaceOptions |= 0x01;  // even with the stored bit set
    SendSetup(Core(*host), 0);
    // The setup packet's header sits behind the 8-byte head and the 4-byte tag, so after
    // descrambling header byte 33 is at 12 + 33.
    EXPECT_EQ(Descramble(LastPacket(0))[12 + 33] & 0x01, 0x00);
}

}  // namespace
}  // namespace velcor::testing
