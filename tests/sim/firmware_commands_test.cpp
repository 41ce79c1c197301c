// The unit's answers to on-line command packets.
#include <gtest/gtest.h>

#include "firmware_fixture.h"

namespace velcor::sim::test {
namespace {

// Each damaged packet is built from a valid one by changing one field, so only that change can
// explain its status. Status() frames the packet with a check value and reads back the single
// reply through ReplyStatusOf.
TEST_F(FirmwareTest, DamagedPacketsGetTheirStatus) {
    Job j;
    struct Case {
        const char* name;
        Bytes packet;
        bool withCheck;
        std::uint8_t status;
    };
    Bytes badMark = CommandPacket(0x93, 0x03, j);
    // Header() always writes 0x15 at byte 3; 0x16 gives a header whose mark the unit must refuse.
    badMark[3] = 0x16;
    Bytes longer = CommandPacket(0x93, 0x03, j);
    // The extra zero byte makes the packet one byte longer than the payload length held in bytes
    // 6–7, so the two sizes disagree.
    longer.push_back(0);
    // A payload of 0x30 is shorter than the 64-byte settings header, so CommandPacket cuts that
    // header down to its first 48 bytes.
    Bytes shortControl = CommandPacket(0x93, 0x03, j, 0x30);
    // 0x95 normally carries 64 settings bytes plus 4096 data bytes (see DataPacket); a payload of
    // 0x40 leaves the data out entirely.
    Bytes shortProgram = CommandPacket(0x95, 0, j, 0x40);
    Bytes badRun = RunPacket();
    // RunPacket spells 'R','E','S','T' in bytes 1–4; replacing byte 4 breaks that word while the
    // other bytes stay as they are.
    badRun[4] = 'X';
    const Case cases[] = {
        {"length field larger than packet", longer, true, 0x2A},
        {"header mark", badMark, true, 0x2A},
        {"control payload too short", shortControl, true, 0x2A},
        {"program without data", shortProgram, true, 0x2A},
        {"unknown command", CommandPacket(0x42, 0, j), true, 0x25},
        {"unknown sub-command", CommandPacket(0x93, 0x44, j), true, 0x25},
        {"run with other letters", badRun, true, 0x2A},
        {"read address with settings", CommandPacket(0x93, 0x79, j), true, 0x2A},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Status(c.packet), c.status) << c.name;
    }
    // A wrong check value: the unit answers 0x23 and keeps the command's code.
    Bytes wire = HostFrame(CommandPacket(0x93, 0x03, j));
    // Flipping bit 0 of that byte spoils the check value but leaves the delimiters where they
    // were, so the frame still arrives whole.
    wire[wire.size() - 7] ^= 0x01;  // last check byte, just before the closing delimiter and trailer
    unit->OnBytes(wire.data(), wire.size(), now);
    ASSERT_FALSE(out.frames.empty());
    EXPECT_EQ(ReplyStatusOf(out.frames.back()), 0x23);
    // Even for a frame it rejects, the reply's first byte echoes the command code 0x93.
    EXPECT_EQ(out.frames.back()[0], 0x93);
}

TEST_F(FirmwareTest, TooShortToBeAPacketIsIgnored) {
    // The seven bytes between the delimiters are fewer than the 8-byte header and carry no check
    // value. The unit must stay silent here, rather than answer with an error status.
    const Bytes wire = {0xC0, 0x93, 0x03, 0x00, 0x15, 0x10, 0x00, 0x00, 0xC0};
    unit->OnBytes(wire.data(), wire.size(), now);
    EXPECT_TRUE(out.frames.empty());
}

TEST_F(FirmwareTest, StatusReplyEchoesTheHeader) {
    Job j;
    j.chipCode = 0x38;
    j.chipFlags = 0x02;
    const Bytes r = Exchange(CommandPacket(0x93, 0x03, j));
    // A status reply has 12 bytes: the 8-byte header, a 2-byte payload and the 2-byte check value.
    ASSERT_EQ(r.size(), 12u);
    // The reply repeats the request header: code 0x93, parameter 0x0003 in little-endian order,
    // mark 0x15, then the job's chip code and chip flags.
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 6), (Bytes{0x93, 0x03, 0x00, 0x15, 0x38, 0x02}));
    // The payload length is 2, so ReplyStatusOf reads r[8] as the status byte.
    EXPECT_EQ(Get16(r, 6), 2);
    EXPECT_EQ(r[8], 0x06);
}

// Each scenario, the status of each chip command.
struct ScenarioCase {
    const char* scenario;
    // These are the expected status bytes, one for each command sent in CommandsAnswer.
    std::uint8_t erase, blank, read, readLock, chipInfo, checksum;
};

class ChipScenarios : public FirmwareTest, public ::testing::WithParamInterface<ScenarioCase> {};

// Erase is sent last because it changes the chip. Every earlier command therefore sees the chip in
// the state the scenario created.
TEST_P(ChipScenarios, CommandsAnswer) {
    const ScenarioCase& c = GetParam();
    MakeChip({c.scenario});
    Job j;
    EXPECT_EQ(Status(CommandPacket(0x93, 0x05, j)), c.blank);
    EXPECT_EQ(Status(CommandPacket(0x9B, 0, j)), c.read);
    EXPECT_EQ(Status(CommandPacket(0x93, 0x33, j)), c.readLock);
    EXPECT_EQ(Status(CommandPacket(0x93, 0x37, j)), c.chipInfo);
    EXPECT_EQ(Status(CommandPacket(0x93, 0x53, j)), c.checksum);
    EXPECT_EQ(Status(CommandPacket(0x93, 0x03, j)), c.erase);
    // This runs only for scenarios whose erase is accepted; for "absent" the erase itself returns
    // 0x02.
    if (c.erase == 0x06) {
        // After an erase every chip is blank and readable.
        EXPECT_EQ(Status(CommandPacket(0x93, 0x05, j)), 0x06);
        // The first 4 KiB block of an erased chip reads back as all 0xFF.
        EXPECT_EQ(ReadBlock(j, 0), Bytes(4096, 0xFF));
    }
}

// The name generator turns '-' into '_', so "non-blank" becomes the test name "non_blank", because
// gtest names allow only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ChipScenarios,
                         ::testing::Values(ScenarioCase{"blank", 0x06, 0x06, 0x00, 0x00, 0x00, 0x00},
                                           ScenarioCase{"non-blank", 0x06, 0x15, 0x00, 0x00, 0x00, 0x00},
                                           ScenarioCase{"protected", 0x06, 0x13, 0x13, 0x13, 0x13, 0x13},
                                           ScenarioCase{"absent", 0x02, 0x02, 0x02, 0x02, 0x02, 0x02}),
                         [](const auto& info) {
                             std::string n = info.param.scenario;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

TEST_F(FirmwareTest, WrongChipTypeIsRefused) {
    // The chip is set to code 0xC8, while the job's default chip code is 0x10. Erase is refused
    // with 0x36 until the job names the same code.
    MakeChip({"chip-code=0xC8"});
    Job j;
    EXPECT_EQ(Status(CommandPacket(0x93, 0x03, j)), 0x36);
    j.chipCode = 0xC8;
    EXPECT_EQ(Status(CommandPacket(0x93, 0x03, j)), 0x06);
}

TEST_F(FirmwareTest, ProgramReadBackAndChecksums) {
    Job j;  // 16 KiB
    const Bytes image = Pattern(16 * 1024, 3);
    ASSERT_EQ(Program(j, image), 0x06);
    // Program() writes 4 KiB blocks at kb 0, 4, 8 and 12. Each ReadBlock is compared with
    // image[kb*1024, kb*1024+4096).
    for (std::uint16_t kb = 0; kb < 16; kb += 4) {
        EXPECT_EQ(ReadBlock(j, kb), Bytes(image.begin() + kb * 1024, image.begin() + kb * 1024 + 4096)) << kb;
    }
    const Bytes r = Exchange(CommandPacket(0x93, 0x53, j));
    // 18 bytes: the 8-byte header, an 8-byte payload and the 2-byte check value. The additive sum
    // lies at reply offset 10 and the CRC at offset 12.
    ASSERT_EQ(r.size(), 8u + 8 + 2);
    EXPECT_EQ(Get16(r, 10), Sum16Of(image.data(), image.size()));  // ACC: 16-bit additive sum
    EXPECT_EQ(Get16(r, 12), CrcSum16Span(image.data(), image.size()));
    // After programming, the blank check answers 0x15, the same status the "non-blank" scenario
    // gives.
    EXPECT_EQ(Status(CommandPacket(0x93, 0x05, j)), 0x15);
    // The chip holds the image.
    const auto& mem = unit->firmware().chip().main();
    // The chip's memory is checked directly, not only through the unit's read command.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), mem.begin()));
}

TEST_F(FirmwareTest, ProgrammingFaults) {
    Job j;
    const Bytes ones(4096, 0x0F);
    const Bytes other(4096, 0xF0);
    // Beyond the end of a 16 KiB chip.
    EXPECT_EQ(Status(DataPacket(0x95, 16, j, ones.data())), 0x55);
    // A block that reaches past the end holding only 0xFF there is fine.
    j.pageCount = 30;  // 15 KiB
    j.programSizeKb = 15;
    Bytes tail(4096, 0xFF);
    tail[0] = 0x00;
    EXPECT_EQ(Status(DataPacket(0x95, 12, j, tail.data())), 0x06);
    // 12288 + 3500 = 15788 is past 15360, so a non-0xFF byte there makes the same block fail.
    tail[3500] = 0x00;  // past 15 KiB
    EXPECT_EQ(Status(DataPacket(0x95, 12, j, tail.data())), 0x55);
    j.pageCount = 32;
    j.programSizeKb = 16;
    // Bits cannot be set again without an erase.
    EXPECT_EQ(Status(DataPacket(0x95, 0, j, ones.data())), 0x06);
    EXPECT_EQ(Status(DataPacket(0x95, 0, j, other.data())), 0x2C);
    // With the not-blank error option the unit refuses a non-erased target.
    j.postProgFlags = 0x80;
    EXPECT_EQ(Status(DataPacket(0x95, 0, j, ones.data())), 0x04);
    EXPECT_EQ(Status(DataPacket(0x95, 4, j, ones.data())), 0x06);
}

TEST_F(FirmwareTest, FlashSizeOfTheChipIsChecked) {
    // On an 8 KiB chip the job must also ask for 8 KiB, and a read at kb 8 falls past the end of
    // the chip.
    MakeChip({"flash-kb=8"});
    Job j;
    const Bytes data(4096, 0x00);
    EXPECT_EQ(Status(DataPacket(0x95, 0, j, data.data())), 0x51);  // the job wants 16 KiB
    j.programSizeKb = 8;
    EXPECT_EQ(Status(DataPacket(0x95, 0, j, data.data())), 0x06);
    EXPECT_EQ(Status(CommandPacket(0x9B, 8, j)), 0x55);
}

TEST_F(FirmwareTest, VerifyMismatchAtAnAddress) {
    // The fault address 0x1005 lies in the block at kb 4 (0x1000–0x1FFF), at index 5. Only that
    // byte's bit 0 should read back flipped.
    MakeChip({"verify-mismatch=0x1005"});
    Job j;
    const Bytes image = Pattern(16 * 1024, 9);
    ASSERT_EQ(Program(j, image), 0x06);
    const Bytes block = ReadBlock(j, 4);
    ASSERT_EQ(block.size(), 4096u);
    for (std::size_t i = 0; i < block.size(); ++i) {
        const std::uint8_t want = image[4096 + i] ^ (i == 5 ? 0x01 : 0x00);
        ASSERT_EQ(block[i], want) << i;
    }
    // The block at kb 0 does not contain the fault address and reads back unchanged.
    EXPECT_EQ(ReadBlock(j, 0), Bytes(image.begin(), image.begin() + 4096));
    // The chip itself holds the right byte.
    EXPECT_EQ(unit->firmware().chip().main()[0x1005], image[0x1005]);
}

TEST_F(FirmwareTest, LockBits) {
    Job j;  // 512-byte pages
    j.bitmap[0] = 0xFE;  // page 0 locked
    Bytes bad = WriteLockPacket(j);
    // The settings header starts at 8, and its offset 52 holds the CRC of the bitmap. Flipping the
    // low byte of that CRC makes it disagree with the bitmap copy at offset 72.
    bad[8 + 52] ^= 0xFF;  // LockDataCrc does not match the bitmap
    EXPECT_EQ(Status(bad), 0x4F);
    j.lockOptions = 0x10;  // lock the user page
    EXPECT_EQ(Status(WriteLockPacket(j)), 0x06);
    const Bytes data(4096, 0x00);
    // With 512-byte pages a 4 KiB block spans 8 pages. Block 0 holds pages 0–7 and block 4 holds
    // pages 8–15.
    EXPECT_EQ(Status(DataPacket(0x95, 0, j, data.data())), 0x10);  // page 0 is in this block
    EXPECT_EQ(Status(DataPacket(0x95, 4, j, data.data())), 0x06);
    // 0x0840 = 64 settings bytes + 2048 user bytes. The write is refused because lockOptions 0x10
    // locked the user page.
    Bytes user = CommandPacket(0x99, 0, j, 0x0840);
    EXPECT_EQ(Status(user), 0x10);
    const Bytes lock = Exchange(CommandPacket(0x93, 0x33, j));
    // The lock reply carries 512 bytes. Its first byte is bitmap[0], and its last 8 bytes are two
    // 4-byte words.
    ASSERT_EQ(lock.size(), 8u + 512 + 2);
    EXPECT_EQ(lock[8], 0xFE);
    EXPECT_EQ(Bytes(lock.begin() + 8 + 504, lock.begin() + 8 + 508), Bytes(4, 0x00));  // user page lock word
    EXPECT_EQ(Bytes(lock.begin() + 8 + 508, lock.begin() + 8 + 512), Bytes(4, 0xFF));  // debug lock word
    // Debug lock: nothing can be read until the chip is erased.
    j.lockOptions = 0x01;
    EXPECT_EQ(Status(WriteLockPacket(j)), 0x06);
    EXPECT_EQ(Status(CommandPacket(0x9B, 0, j)), 0x13);
    EXPECT_EQ(Status(CommandPacket(0x93, 0x05, j)), 0x13);
    // Erase is still accepted under the debug lock and clears it. Afterwards the blank check and
    // programming block 0 both succeed.
    EXPECT_EQ(Status(CommandPacket(0x93, 0x03, j)), 0x06);
    EXPECT_EQ(Status(CommandPacket(0x93, 0x05, j)), 0x06);
    EXPECT_EQ(Status(DataPacket(0x95, 0, j, data.data())), 0x06);  // the page lock went with the erase
}

TEST_F(FirmwareTest, Efm8SecurityPage) {
    Job j;
    j.chipCode = 0xE0;
    j.programSizeKb = 16;
    // The bitmap byte and the lock byte (settings byte 34) are both written by the same
    // WriteLockPacket.
    j.bitmap[10] = 0x00;
    j.efm8LockByte = 0x3F;
    EXPECT_EQ(Status(WriteLockPacket(j)), 0x06);
    EXPECT_EQ(Status(CommandPacket(0x93, 0x33, j)), 0x13);  // locked by the lock byte
    EXPECT_EQ(Status(CommandPacket(0x93, 0x03, j)), 0x06);
    // After the erase, the 64-byte security page reads as all 0xFF, so the earlier bitmap byte is
    // gone too.
    const Bytes page = Exchange(CommandPacket(0x93, 0x33, j));
    ASSERT_EQ(page.size(), 8u + 64 + 2);
    EXPECT_EQ(Bytes(page.begin() + 8, page.end() - 2), Bytes(64, 0xFF));
    j.efm8LockByte = 0xFF;
    EXPECT_EQ(Status(WriteLockPacket(j)), 0x06);
    const Bytes again = Exchange(CommandPacket(0x93, 0x33, j));
    // With lock byte 0xFF the page can be read again, and bitmap[10] reappears at page offset 10.
    EXPECT_EQ(again[8 + 10], 0x00);
    EXPECT_EQ(again[8 + 63], 0xFF);
}

TEST_F(FirmwareTest, UserDataAndLockPage) {
    Job j;
    j.dataFlashSize = 512;
    const Bytes user = Pattern(2048, 1);
    Bytes lockPage(2048, 0xFF);
    lockPage[3] = 0x55;
    // 0x1040 = 64 + 2048 + 2048. User data goes at 72, and the lock page follows at 72 + 2048 =
    // 2120.
    Bytes w = CommandPacket(0x99, 0, j, 0x1040);
    std::memcpy(w.data() + 72, user.data(), 2048);
    std::memcpy(w.data() + 2120, lockPage.data(), 2048);
    EXPECT_EQ(Status(w), 0x06);
    const Bytes r = Exchange(CommandPacket(0x9D, 0, j));
    // The reply holds 4096 bytes: the user page at offset 8 and the lock page at 8 + 2048 = 2056.
    ASSERT_EQ(r.size(), 8u + 4096 + 2);
    // The page holds DataFlashSize bytes; the rest reads erased.
    EXPECT_TRUE(std::equal(user.begin(), user.begin() + 512, r.begin() + 8));
    // With dataFlashSize 512 only the first 512 bytes are kept, and the other 1536 read 0xFF.
    EXPECT_EQ(Bytes(r.begin() + 8 + 512, r.begin() + 8 + 2048), Bytes(1536, 0xFF));
    EXPECT_EQ(Bytes(r.begin() + 2056, r.end() - 2), lockPage);
    // Writing again replaces the page (the unit erases it first).
    Bytes w2 = CommandPacket(0x99, 0, j, 0x0840);
    std::memset(w2.data() + 72, 0xA5, 2048);
    EXPECT_EQ(Status(w2), 0x06);
    // Offset 100 is inside the 512 kept bytes, so it shows the new 0xA5 fill.
    EXPECT_EQ(Exchange(CommandPacket(0x9D, 0, j))[8 + 100], 0xA5);
    // A part without user page.
    j.dataFlashSize = 0;
    Bytes w3 = CommandPacket(0x99, 0, j, 0x0840);
    EXPECT_EQ(Status(w3), 0x2D);
}

TEST_F(FirmwareTest, ChipInformationLayout) {
    // The UID is given most significant byte first, so its least significant byte is 0x77 and its
    // most significant byte is 0x01.
    MakeChip({"uid=0123456789ABCDEF0011223344556677", "family=28", "ram-kb=64", "part-no=0x1234"});
    Job j;
    j.chipCode = 0xC2;
    j.pageSize = 2048;
    // 128 pages × 2048 bytes = 256 KiB, the value expected at offset 512.
    j.pageCount = 128;  // 256 KiB
    Bytes r = Exchange(CommandPacket(0x93, 0x37, j));
    ASSERT_EQ(r.size(), 8u + 512 + 2);
    // 8-byte UID at 504, least significant byte first; sizes at 512.
    EXPECT_EQ(r[504], 0x77);
    // Stored least significant first, the 8 bytes run 77 66 55 44 33 22 11 00, so the eighth byte,
    // at 511, is 0x00.
    EXPECT_EQ(r[511], 0x00);
    EXPECT_EQ(Get16(r, 512), 256);
    EXPECT_EQ(Get16(r, 514), 64);
    EXPECT_EQ(Get16(r, 516), 0x1234);
    EXPECT_EQ(r[518], 28);
    // Series 2: 16-byte UID at 72, sizes at 20.
    j.chipCode = 0xC4;
    // 128 pages × 8192 bytes = 1024 KiB. The 16 UID bytes fill 72–87, so r[87] holds the most
    // significant byte, 0x01.
    j.pageSize = 8192;
    r = Exchange(CommandPacket(0x93, 0x37, j));
    EXPECT_EQ(r[72], 0x77);
    EXPECT_EQ(r[87], 0x01);
    EXPECT_EQ(Get16(r, 20), 1024);
    EXPECT_EQ(Get16(r, 22), 64);
}

TEST_F(FirmwareTest, ReadAddressRegions) {
    Job j;
    j.chipFlags = 0x80;  // flash at 0x08000000
    const Bytes image = Pattern(16 * 1024, 5);
    ASSERT_EQ(Program(j, image), 0x06);
    struct Case {
        std::uint32_t address;
        std::uint16_t count;
        std::uint8_t status;
        std::size_t payload;
    } cases[] = {
        {0x08000000, 256, 0x00, 256}, {0x08000100, 8, 0x00, 16},   {0x08000010, 40, 0x00, 48},
        {0x08003FF0, 16, 0x00, 16},   {0x08003FF0, 32, 0x55, 0},   {0x00000000, 16, 0x55, 0},
        {0x0FE00000, 64, 0x00, 64},   {0x0FE04000, 2048, 0x00, 2048}, {0x0FE10000, 16, 0x55, 0},
        {0x08000000, 0, 0x2A, 0},     {0x08000000, 4097, 0x2A, 0},
    };
    for (const Case& c : cases) {
        const Bytes r = Exchange(ReadAddressPacket(j, c.address, c.count));
        EXPECT_EQ(ReplyStatusOf(r), c.status) << std::hex << c.address;
        if (c.status == 0x00) {
            // 10 = 8-byte header + 2-byte check value.
            ASSERT_EQ(r.size(), 10 + c.payload) << std::hex << c.address;
            if (c.address >= 0x08000000 && c.address < 0x08004000) {
                const std::size_t off = c.address - 0x08000000;
                // Only the requested count is compared with the image, not the padding, and only
                // for addresses inside the programmed 16 KiB.
                EXPECT_TRUE(std::equal(r.begin() + 8, r.begin() + 8 + c.count, image.begin() + off)) << std::hex << c.address;
            }
        }
    }
}

TEST_F(FirmwareTest, BootLoaderArea) {
    Job j;
    j.chipCode = 0xC2;
    // 10240 bytes = 10 KiB. Blocks at kb 0 and 4 lie fully inside the area, while kb 8 covers 8–12
    // KiB, of which only 8–10 KiB is area.
    j.bslSize = 10240;
    const Bytes bsl = Pattern(8192, 2);
    Bytes last(4096, 0xFF);
    std::memset(last.data(), 0x42, 2048);
    EXPECT_EQ(Status(DataPacket(0x96, 0, j, bsl.data())), 0x06);
    EXPECT_EQ(Status(DataPacket(0x96, 4, j, bsl.data() + 4096)), 0x06);
    // last holds 0x42 in its first 2048 bytes, the part inside the area, and 0xFF in the rest, so
    // the block is accepted.
    EXPECT_EQ(Status(DataPacket(0x96, 8, j, last.data())), 0x06);  // 10 KiB: half of the last block
    EXPECT_EQ(Status(DataPacket(0x96, 12, j, last.data())), 0x55);
    // 8192 + 3000 = 11192 is past 10240, so a non-0xFF byte there is refused.
    last[3000] = 0x00;
    EXPECT_EQ(Status(DataPacket(0x96, 8, j, last.data())), 0x55);  // data past the end of the area
    const Bytes r = Exchange(CommandPacket(0x9C, 4, j));
    ASSERT_EQ(r.size(), 8u + 4096 + 2);
    EXPECT_TRUE(std::equal(bsl.begin() + 4096, bsl.end(), r.begin() + 8));
    const Bytes r2 = Exchange(CommandPacket(0x9C, 8, j));
    EXPECT_EQ(r2[8], 0x42);
    EXPECT_EQ(r2[8 + 2048], 0xFF);
    j.bslSize = 0;
    EXPECT_EQ(Status(CommandPacket(0x9C, 0, j)), 0x55);
}

TEST_F(FirmwareTest, KeysAndSecureElement) {
    Job j;
    // Chip code 0x10 is the job default, so the command is refused before any key is read.
    EXPECT_EQ(Status(CommandPacket(0x93, 0x3B, j)), 0x36);  // not a Series-2 part
    j.chipCode = 0xC8;
    j.chipFlags = 0x80;
    j.pageSize = 8192;
    j.pageCount = 64;
    Bytes r = Exchange(CommandPacket(0x93, 0x3B, j));
    ASSERT_GE(r.size(), 8u + 216);
    EXPECT_EQ(r[10], 0x18);  // VSE: status fields from 18
    EXPECT_EQ(r[12], 0);
    // Write the public signing key with the lock bits.
    Bytes keys(256, 0xFF);
    for (std::size_t i = 0; i < 64; ++i) keys[i] = static_cast<std::uint8_t>(i + 1);
    // The word at 200 is 0x10000 minus the 16-bit sum of bytes 0–199, so that sum plus the word is
    // 0 modulo 0x10000.
    Put16(keys, 200, static_cast<std::uint16_t>(0x10000u - Sum16Of(keys.data(), 200)));
    j.seOptionBits = 0x10;
    EXPECT_EQ(Status(WriteLockPacket(j, keys.data())), 0x06);
    r = Exchange(CommandPacket(0x93, 0x3B, j));
    EXPECT_EQ(r[12], 6);
    // The 64 written key bytes come back starting at reply offset 88.
    EXPECT_TRUE(std::equal(keys.begin(), keys.begin() + 64, r.begin() + 88));
    // Once written, another key is refused; a damaged key area as well.
    keys[0] = 0x99;
    Put16(keys, 200, static_cast<std::uint16_t>(0x10000u - Sum16Of(keys.data(), 200)));
    EXPECT_EQ(Status(WriteLockPacket(j, keys.data())), 0x45);
    // This flips the high byte of the sum word, so the key area no longer adds up.
    keys[201] ^= 0xFF;
    EXPECT_EQ(Status(WriteLockPacket(j, keys.data())), 0x45);

    // SE upgrade: stage the image, then upgrade with its record.
    const Bytes se = Pattern(8192, 4);
    // The 8192-byte image is staged in two 4 KiB blocks at kb 0 and 4, before the upgrade command
    // refers to it.
    EXPECT_EQ(Status(DataPacket(0x9F, 0, j, se.data())), 0x06);
    EXPECT_EQ(Status(DataPacket(0x9F, 4, j, se.data() + 4096)), 0x06);
    // 0x50 = 64 settings bytes + a 16-byte record at 72–87: the size at 72, 16-bit values at 76,
    // 78 and 80, the image CRC at 82 and the image sum at 84.
    Bytes up = CommandPacket(0x93, 0x3D, j, 0x50);
    Put32(up, 72, 8192);
    Put16(up, 76, 0x0211);
    Put16(up, 78, 0x0002);
    Put16(up, 80, 32);
    Put16(up, 82, CrcSum16Span(se.data(), se.size()));
    Put16(up, 84, Sum16Of(se.data(), se.size()));
    Bytes wrong = up;
    wrong[82] ^= 0x01;
    EXPECT_EQ(Status(wrong), 0x34);
    EXPECT_EQ(Status(up), 0x06);
    r = Exchange(CommandPacket(0x93, 0x3B, j));
    // The values written at record offsets 76 and 78 show up at reply offsets 22 and 24.
    EXPECT_EQ(Get16(r, 18 + 4), 0x0211);
    EXPECT_EQ(Get16(r, 18 + 6), 0x0002);
}

}  // namespace
}  // namespace velcor::sim::test
