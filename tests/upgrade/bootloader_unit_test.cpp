// The simulated boot loader on its own: what it accepts, what it refuses and
// what it answers, fed frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bootloader/bootloader_options.h"
#include "bootloader/bootloader_unit.h"
#include "common/bootloader_keys.h"
#include "common/crc_sum16.h"
#include "fake_transport.h"

namespace velcor::sim {
namespace {

using fwup::test::Bytes;
using fwup::test::UnitDecode;
using fwup::test::UnitFrame;

// Test double for the unit's output: it records what the unit sends and ignores unplugging, so
// tests can read back each reply in the order it was written.
class CaptureOutput final : public UnitOutput {
public:
    // Stores each Send call as its own frame, so a reply written in several pieces shows up as
    // several entries.
    void Send(const std::uint8_t* bytes, std::size_t count) override { frames.emplace_back(bytes, bytes + count); }
    void Unplug() override {}
    // One entry per Send call, oldest first; the fixture shares it across units and cases, so
    // callers count entries before and after an exchange.
    std::vector<Bytes> frames;
};

// Writes `v` little-endian: 0x2C00 at `at` puts 0x00 at b[at] and 0x2C at b[at + 1].
void PutWord(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Reads back a little-endian word written by PutWord, for example bytes 0x01 0x00 give 1.
std::uint16_t Word(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }

// A program block as the tool builds it, scrambled with the shared key material.
Bytes ProgramBlock(std::uint8_t k, const Bytes& image) {
    // 2058 bytes in all: an 8-byte header, 2048 data bytes from offset 8, and a two-byte check
    // value at 2056.
    Bytes p(2058, 0);
    p[0] = 0xB7;
    // Each block sits 0x400 above the previous one; block 3 gives 0x2000 + 0xC00 = 0x2C00.
    PutWord(p, 1, static_cast<std::uint16_t>(0x2000 + 0x400 * k));
    p[3] = k;
    // Byte 4 holds the block count (14) and byte 5 a fixed tag; the refusal cases change each of
    // them.
    p[4] = 14;
    p[5] = 0x0F;
    // Length field of the data that follows, 2048 (bytes 0x00 0x08).
    PutWord(p, 6, 2048);
    // The low bit of the table entry is cleared before mixing, and only for the even-byte key.
    const std::uint8_t key1 = (bootloader::kBlockKeyTable[k] & 0xFE) ^ bootloader::kScrambleConstant1;
    // Reads table entry k + 1, so the odd-byte key of block k comes from the next block's entry.
    const std::uint8_t key2 = bootloader::kBlockKeyTable[k + 1] ^ bootloader::kScrambleConstant1;
    for (std::size_t i = 0; i < 2048; ++i) {
        // Even data bytes use key1 ^ kScrambleConstant2; on odd bytes kScrambleConstant1 is
        // applied twice and cancels, leaving the bare table entry k + 1.
        const std::uint8_t x = (i % 2 == 0) ? key1 ^ bootloader::kScrambleConstant2 : key2 ^ bootloader::kScrambleConstant1;
        p[8 + i] = static_cast<std::uint8_t>(image[k * 2048u + i] ^ x);
    }
    // The check value covers bytes 0 to 2055, which is everything before the two check bytes.
    PutWord(p, 2056, CrcSum16(p.data(), 0, 2055));
    return p;
}

// Recomputes the trailing check value after a header edit, covering every byte up to size - 3; a
// 2058-byte block gives 2055, the same range ProgramBlock uses.
void Reseal(Bytes& p) { PutWord(p, p.size() - 2, CrcSum16(p.data(), 0, static_cast<std::uint32_t>(p.size() - 3))); }

class BootloaderUnitTest : public ::testing::Test {
protected:
    // Six is only the pattern's argument; the image is compared whole against the unit's flash, so
    // it must be kFlashBytes long.
    BootloaderUnitTest() : image(fwup::test::PatternImage(6)) {}

    // Feeds one packet as the tool frames it and returns the decoded reply (empty: none).
    Bytes Exchange(BootloaderUnit& unit, const Bytes& packet) {
        // Counted before sending, so a frame left over from an earlier exchange is not taken as
        // this one's reply.
        const std::size_t before = out.frames.size();
        const Bytes wire = UnitFrame(packet);
        // Two chunks, split inside the frame.
        unit.OnBytes(wire.data(), wire.size() / 2);
        // Splitting at size / 2 cuts through the frame, so the unit has to keep a partial frame
        // between OnBytes calls. A 9-byte identify frame arrives as 4 bytes, then 5.
        unit.OnBytes(wire.data() + wire.size() / 2, wire.size() - wire.size() / 2);
        // No new frame means no reply; the caller sees an empty vector.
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
    // The third request byte 0x35 matches the configured hardware value, and the reply echoes all
    // three bytes.
    const Bytes r = Exchange(unit, {0xA3, 0xA5, 0x35});
    ASSERT_EQ(r.size(), 65u);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 3), (Bytes{0xA3, 0xA5, 0x35}));
    // Byte 3 holds the name length minus one: 15 characters give 14.
    EXPECT_EQ(r[3], std::string("Velcor200EFM V3").size() - 1);
    EXPECT_EQ(r[23], 0x35);
    // The name starts at offset 27 and the zero at offset 42 ends it.
    EXPECT_EQ(std::string(r.begin() + 27, r.begin() + 42), "Velcor200EFM V3");
    EXPECT_EQ(r[42], 0);
    // Frames end with four 0xFF.
    EXPECT_EQ(Bytes(out.frames.back().end() - 4, out.frames.back().end()), Bytes(4, 0xFF));
}

TEST_F(BootloaderUnitTest, AcceptsAllBlocksAndReportsTheCheckValues) {
    BootloaderUnit unit(BootloaderConfig{}, out);
    for (std::uint8_t k = 0; k < 14; ++k) {
        // Blocks go in order 0 to 13, which is the order the unit requires, so each one should be
        // taken.
        const Bytes r = Exchange(unit, ProgramBlock(k, image));
        ASSERT_EQ(r.size(), 11u);
        EXPECT_EQ(r[8], 0) << int(k);
        // A length field of 1 marks a one-byte status reply; status byte 8 is 0 on success.
        EXPECT_EQ(Word(r, 6), 1);
        // The reply's own check value covers bytes 0 to 8 and sits at offsets 9 and 10.
        EXPECT_EQ(Word(r, 9), CrcSum16(r.data(), 0, 8));
    }
    // After all 14 blocks the unscrambled flash must equal the image byte for byte, which shows
    // that unscrambling reverses the scrambling in ProgramBlock.
    EXPECT_EQ(Bytes(unit.Flash(), unit.Flash() + BootloaderUnit::kFlashBytes), image);

    // Verify request: command byte, 0x57FF in bytes 1 and 2, zeros up to byte 7, then the check
    // value.
    Bytes verify(10, 0);
    verify[0] = 0xBA;
    PutWord(verify, 1, 0x57FF);
    Reseal(verify);
    const Bytes r = Exchange(unit, verify);
    ASSERT_GE(r.size(), 28u);
    std::uint32_t sum = 0;
    for (auto b : image) sum += b;
    // CheckSum 1 is the CRC over the whole image; 28671 is its last index, since the image is
    // 28672 bytes.
    const std::uint16_t cs1 = CrcSum16(image.data(), 0, 28671);
    // CheckSum 2 is the plain byte sum cut to 16 bits.
    const std::uint16_t cs2 = static_cast<std::uint16_t>(sum);
    EXPECT_EQ(Word(r, 8), cs2);
    EXPECT_EQ(Word(r, 26), cs2);
    EXPECT_EQ(Word(r, 10), cs1);
    EXPECT_EQ(Word(r, 24), cs1);
    // A successful verify reply has a length field other than 1, which tells it apart from a
    // status reply.
    EXPECT_NE(Word(r, 6), 1);
}

TEST_F(BootloaderUnitTest, RefusesBadBlocksAndKeepsTheFlash) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        std::uint8_t status;
    };
    // Each case damages one field of a valid block 3 and names the status the unit must give for
    // it. Every case but the bad check value reseals the packet, so only the intended field is
    // wrong.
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
        // Every case starts from a fresh, correctly sealed block 3 so that the damage does not
        // accumulate.
        Bytes p = ProgramBlock(3, image);
        c.damage(p);
        const Bytes r = Exchange(unit, p);
        ASSERT_EQ(r.size(), 11u) << c.what;
        EXPECT_EQ(r[8], c.status) << c.what;
        EXPECT_EQ(Word(r, 9), CrcSum16(r.data(), 0, 8)) << c.what;
    }
    // None of the refused packets may touch flash, so it stays fully erased (0xFF).
    EXPECT_EQ(Bytes(unit.Flash(), unit.Flash() + BootloaderUnit::kFlashBytes), Bytes(BootloaderUnit::kFlashBytes, 0xFF));
    EXPECT_EQ(unit.Stats().blocksAccepted, 0u);
}

TEST_F(BootloaderUnitTest, FindsItsWayBackAfterACutFrame) {
    Bytes verify(10, 0);
    verify[0] = 0xBA;
    PutWord(verify, 1, 0x57FF);
    Reseal(verify);
    // A well-formed identify frame, used both as a source of broken fragments and as the frame fed
    // after the damage.
    const Bytes identifyWire = UnitFrame({0xA3, 0xA5, 0x35});
    struct Case {
        const char* what;
        Bytes before;  // what reached the unit of an earlier frame
    };
    // Prefixes that leave the receiver mid-frame or confused: a frame with its end or its start
    // cut off, an escape byte followed by a byte that is no escape code, and raw noise.
    const Case cases[] = {
        {"tail lost", Bytes(identifyWire.begin(), identifyWire.begin() + 2)},
        {"head lost", Bytes(identifyWire.begin() + 2, identifyWire.end())},
        {"bad escape", Bytes{0xC0, 0xA3, 0xDB, 0x01, 0xA5, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"noise", Bytes{0xFF, 0x00, 0x55, 0xFF}},
    };
    for (const auto& c : cases) {
        // Each case gets a new unit, but `out` is shared with earlier cases, which is why frames
        // are counted before the verify.
        BootloaderUnit unit(BootloaderConfig{}, out);
        unit.OnBytes(c.before.data(), c.before.size());
        const Bytes wire = UnitFrame(verify);
        // The frame after the damaged one may be lost with it; the one after that is answered.
        unit.OnBytes(identifyWire.data(), identifyWire.size());
        // Only frames sent in answer to the verify count; the identify may or may not have been
        // answered.
        const std::size_t before = out.frames.size();
        unit.OnBytes(wire.data(), wire.size());
        ASSERT_GT(out.frames.size(), before) << c.what;
        const Bytes r = UnitDecode(out.frames.back());
        // 30 bytes is the full verify reply: 8 header bytes, a length field of 20 and the 2-byte
        // check value.
        ASSERT_EQ(r.size(), 30u) << c.what;
        EXPECT_EQ(r[0], 0xBA) << c.what;
    }
}

TEST_F(BootloaderUnitTest, FaultsChangeTheAnswers) {
    BootloaderConfig config;
    // Each fault targets one request: only the first identify is answered, block 1 is refused with
    // 0x49, block 2 gets no reply, block 3's reply carries a wrong check value, and verify reports
    // wrong sums.
    config.faults.identifyLimit = 1;
    config.faults.failBlock = 1;
    config.faults.silentBlock = 2;
    config.faults.badCheckBlock = 3;
    config.faults.wrongSums = true;
    BootloaderUnit unit(config, out);
    EXPECT_FALSE(Exchange(unit, {0xA3, 0xA5, 0x35}).empty());
    EXPECT_TRUE(Exchange(unit, {0xA3, 0xA5, 0x35}).empty());  // beyond the limit
    // Indexes the reply directly, so block 0 must be answered despite the other faults.
    EXPECT_EQ(Exchange(unit, ProgramBlock(0, image))[8], 0);
    EXPECT_EQ(Exchange(unit, ProgramBlock(1, image))[8], 0x49);
    EXPECT_TRUE(Exchange(unit, ProgramBlock(2, image)).empty());
    const Bytes bad = Exchange(unit, ProgramBlock(3, image));
    ASSERT_EQ(bad.size(), 11u);
    // The reply is still 11 bytes; only its check value is wrong.
    EXPECT_NE(Word(bad, 9), CrcSum16(bad.data(), 0, 8));
    Bytes verify(10, 0);
    verify[0] = 0xBA;
    PutWord(verify, 1, 0x57FF);
    Reseal(verify);
    const Bytes r = Exchange(unit, verify);
    ASSERT_GE(r.size(), 28u);
    // The reported values are compared with the unit's own sums, which the wrongSums fault must
    // leave intact.
    EXPECT_NE(Word(r, 10), unit.CheckSum1());
    EXPECT_NE(Word(r, 8), unit.CheckSum2());
}

// The same verify request as above, shared by the tests that follow.
Bytes VerifyPacket() {
    Bytes verify(10, 0);
    verify[0] = 0xBA;
    PutWord(verify, 1, 0x57FF);
    Reseal(verify);
    return verify;
}

// The frame of `packet` with `trailer` 0xFF bytes after it (the tool sends four).
Bytes WithTrailer(const Bytes& packet, std::size_t trailer) {
    // UnitFrame ends the frame with four 0xFF; these are cut off and `trailer` of them are put
    // back, so WithTrailer(p, 5) ends in five 0xFF.
    Bytes f = UnitFrame(packet);
    f.resize(f.size() - 4);
    f.insert(f.end(), trailer, 0xFF);
    return f;
}

// Status of a reply: 0 for a verify reply with its check values, else byte 8
// of a failure (length field 1); -1 for no reply.
int ReplyStatus(const Bytes& r) {
    // Anything shorter than a status reply counts as no reply.
    if (r.size() < 11) return -1;
    // A verify reply whose length field is not 1 carries check values and counts as success (0);
    // any other reply gives its status byte.
    if (r[0] == 0xBA && Word(r, 6) != 1) return 0;
    return r[8];
}

TEST_F(BootloaderUnitTest, RefusesFramesThatDoNotEndWithFourFF) {
    const Bytes verify = VerifyPacket();
    // Joins two wire bursts so that a second frame follows the first with no pause between them.
    auto cat = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* what;
        Bytes burst;               // what arrives before the line goes quiet
        std::vector<int> replies;  // status of each reply, in order
    };
    // Only a trailer of exactly four 0xFF is accepted. A wrong trailer on verify or a block gets
    // status 0x27, while a wrong trailer on identify gets no reply at all. A bad trailer does not
    // spoil a frame sent right after it.
    const Case cases[] = {
        {"four 0xFF", WithTrailer(verify, 4), {0}},
        {"five 0xFF", WithTrailer(verify, 5), {0x27}},
        {"three 0xFF", WithTrailer(verify, 3), {0x27}},
        {"no 0xFF", WithTrailer(verify, 0), {0x27}},
        {"no 0xFF, the next frame right after", cat(WithTrailer(verify, 0), WithTrailer(verify, 4)), {0x27, 0}},
        {"four 0xFF, the next frame right after", cat(WithTrailer(verify, 4), WithTrailer(verify, 4)), {0, 0}},
        {"another byte in the trailer", cat(WithTrailer(verify, 2), Bytes{0x00, 0xFF, 0xFF}), {0x27}},
        {"identify with five 0xFF", WithTrailer({0xA3, 0xA5, 0x35}, 5), {}},
        {"identify with no 0xFF", WithTrailer({0xA3, 0xA5, 0x35}, 0), {}},
        {"block with five 0xFF", WithTrailer(ProgramBlock(0, image), 5), {0x27}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BootloaderUnit unit(BootloaderConfig{}, out);
        // `out` belongs to the fixture, so it is cleared to keep the reply indexes per case.
        out.frames.clear();
        unit.OnBytes(c.burst.data(), c.burst.size());
        // The trailer can only be judged once the line goes quiet; OnLineQuiet ends the burst.
        unit.OnLineQuiet();
        ASSERT_EQ(out.frames.size(), c.replies.size());
        for (std::size_t i = 0; i < c.replies.size(); ++i) EXPECT_EQ(ReplyStatus(UnitDecode(out.frames[i])), c.replies[i]);
        // Even the block with five 0xFF after it must not be taken.
        EXPECT_EQ(unit.Stats().blocksAccepted, 0u);
    }
}

TEST_F(BootloaderUnitTest, TakesBlocksOnlyInOrder) {
    BootloaderUnit unit(BootloaderConfig{}, out);
    // Each step pairs a block index with the expected status: a run must begin at block 0 and go
    // up by one, and block 0 may restart it at any time.
    const std::pair<std::uint8_t, int> steps[] = {
        {1, 0x29},  // a run starts with block 0
        {0, 0},    {1, 0}, {3, 0x29}, {1, 0x29},  // no gap, no repeat
        {2, 0},    {0, 0},  // block 0 starts a new run
        {1, 0},
    };
    for (const auto& [k, status] : steps) {
        const Bytes r = Exchange(unit, ProgramBlock(k, image));
        ASSERT_EQ(r.size(), 11u) << int(k);
        EXPECT_EQ(r[8], status) << int(k);
    }
    // Taken were 0, 1, 2, 0, 1 (five blocks); refused were the first block 1, block 3 and the
    // repeated block 1 (three blocks).
    EXPECT_EQ(unit.Stats().blocksAccepted, 5u);
    EXPECT_EQ(unit.Stats().blocksOutOfOrder, 3u);
    // Only blocks 0 to 2 were ever taken.
    const Bytes flash(unit.Flash(), unit.Flash() + BootloaderUnit::kFlashBytes);
    // Block 2 was the highest ever written, so flash holds the first 3 × 2048 bytes of the image
    // and stays 0xFF beyond them.
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 3 * 2048, flash.begin()));
    EXPECT_TRUE(std::all_of(flash.begin() + 3 * 2048, flash.end(), [](std::uint8_t b) { return b == 0xFF; }));
}

TEST_F(BootloaderUnitTest, VerifyNeedsZeroBytesThreeToSeven) {
    BootloaderUnit unit(BootloaderConfig{}, out);
    // Each of bytes 3 to 7 is set non-zero in turn and the packet resealed, so only that byte is
    // wrong.
    for (std::size_t at = 3; at <= 7; ++at) {
        Bytes v = VerifyPacket();
        v[at] = 0x01;
        Reseal(v);
        EXPECT_EQ(ReplyStatus(Exchange(unit, v)), 0x29) << at;
    }
    // Bytes 1 and 2 must hold exactly 0x57FF; 0x57FE is refused as well.
    Bytes otherAddress = VerifyPacket();
    PutWord(otherAddress, 1, 0x57FE);
    Reseal(otherAddress);
    EXPECT_EQ(ReplyStatus(Exchange(unit, otherAddress)), 0x29);
    // The refusals leave the unit in a state where a correct verify request is still answered.
    EXPECT_EQ(ReplyStatus(Exchange(unit, VerifyPacket())), 0);
}

TEST_F(BootloaderUnitTest, ReplyFaultsDamageOnlyTheirTarget) {
    BootloaderConfig config;
    auto& f = config.faults;
    // Three faults target the replies to blocks 0, 1 and 2, and the verify fault damages only the
    // CheckSum 1 copy at offset 24.
    f.badEscape = {ReplyTarget::Kind::kBlock, 0};
    f.shortReply = {ReplyTarget::Kind::kBlock, 1};
    f.zeroLength = {ReplyTarget::Kind::kBlock, 2};
    f.wrongSumCopy = 24;
    BootloaderUnit unit(config, out);

    // Sends the whole frame in one call and returns the last frame sent without decoding it, so
    // damage on the wire can be seen; it relies on a reply having been sent.
    auto raw = [&](const Bytes& packet) {
        const Bytes wire = UnitFrame(packet);
        unit.OnBytes(wire.data(), wire.size());
        return out.frames.back();
    };
    // Block 0: an escape byte followed by a byte that is no escape code.
    const Bytes escaped = raw(ProgramBlock(0, image));
    ASSERT_GE(escaped.size(), 3u);
    // Byte 0 of the raw frame is the opening delimiter; the escape byte that follows comes before
    // the reply's first byte.
    EXPECT_EQ(escaped[1], 0xDB);
    // 0xB7 is the first byte of the block reply (the echoed command), and it is no escape code.
    EXPECT_EQ(escaped[2], 0xB7);
    // Block 1: one byte short.
    EXPECT_EQ(UnitDecode(raw(ProgramBlock(1, image))).size(), 10u);
    // Block 2: length field 0 under a correct check value.
    const Bytes zero = UnitDecode(raw(ProgramBlock(2, image)));
    ASSERT_EQ(zero.size(), 11u);
    // A length field of 0 under a correct check value damages only the length, not the check.
    EXPECT_EQ(Word(zero, 6), 0);
    EXPECT_EQ(Word(zero, 9), CrcSum16(zero.data(), 0, 8));
    // Block 3: untouched.
    const Bytes fine = UnitDecode(raw(ProgramBlock(3, image)));
    ASSERT_EQ(fine.size(), 11u);
    EXPECT_EQ(Word(fine, 6), 1);
    EXPECT_EQ(fine[8], 0);
    EXPECT_EQ(unit.Stats().blocksAccepted, 4u);  // the blocks themselves were taken
    // Verify: only the CheckSum 1 copy at 24 is wrong.
    const Bytes v = UnitDecode(raw(VerifyPacket()));
    ASSERT_EQ(v.size(), 30u);
    // CheckSum 1 at offset 10 and both CheckSum 2 copies stay correct; only the copy at 24
    // differs.
    EXPECT_EQ(Word(v, 10), unit.CheckSum1());
    EXPECT_NE(Word(v, 24), unit.CheckSum1());
    EXPECT_EQ(Word(v, 8), unit.CheckSum2());
    EXPECT_EQ(Word(v, 26), unit.CheckSum2());
}

TEST_F(BootloaderUnitTest, SlowAndSplitRepliesAreHeldBackInOrder) {
    BootloaderConfig config;
    config.faults.slowReply = {ReplyTarget::Kind::kIdentify, -1};
    config.faults.slowMs = 300;
    config.faults.splitReply = {ReplyTarget::Kind::kVerify, -1};
    config.faults.splitPieces = 3;
    config.faults.splitGapMs = 5;
    BootloaderUnit unit(config, out);
    // Sets the unit's clock to 1000 ms, so the 300 ms delay falls due at 1300.
    unit.SetTime(1000);
    const Bytes identify = UnitFrame({0xA3, 0xA5, 0x35});
    unit.OnBytes(identify.data(), identify.size());
    const Bytes verify = UnitFrame(VerifyPacket());
    unit.OnBytes(verify.data(), verify.size());
    // Neither reply goes out straight away: identify is delayed, and verify is queued behind it.
    EXPECT_TRUE(out.frames.empty());
    ASSERT_TRUE(unit.NextDue().has_value());
    EXPECT_EQ(*unit.NextDue(), 1300u);
    // ReleaseNext returns whether anything was written at the time given; at 1299 nothing is due
    // yet.
    EXPECT_FALSE(unit.ReleaseNext(1299));
    ASSERT_TRUE(unit.ReleaseNext(1300));
    ASSERT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(UnitDecode(out.frames[0])[0], 0xA3);
    // The verify reply waited behind the slow one and goes out in three writes, 5 ms apart.
    EXPECT_TRUE(unit.ReleaseNext(1300));
    // The pieces follow 5 ms apart: the first went at 1300, so the next is due at 1305 and the
    // last at 1310.
    EXPECT_FALSE(unit.ReleaseNext(1304));
    EXPECT_TRUE(unit.ReleaseNext(1305));
    EXPECT_TRUE(unit.ReleaseNext(1310));
    // The queue is empty once the third piece has gone.
    EXPECT_FALSE(unit.NextDue().has_value());
    ASSERT_EQ(out.frames.size(), 4u);
    Bytes joined;
    // Frame 0 is the identify reply; frames 1 to 3 are the verify pieces, which decode only when
    // joined.
    for (std::size_t i = 1; i < 4; ++i) joined.insert(joined.end(), out.frames[i].begin(), out.frames[i].end());
    const Bytes r = UnitDecode(joined);
    ASSERT_EQ(r.size(), 30u);
    EXPECT_EQ(Word(r, 10), unit.CheckSum1());
}

TEST(BootloaderOptionsTest, ReplyFaultOptions) {
    struct Good {
        std::vector<std::string> args;
        std::function<bool(const BootloaderFaults&)> check;
    };
    using K = ReplyTarget::Kind;
    // Options that must parse, each with a check of the fault it sets. A target is "identify",
    // "verify", "all" or a block number, as in "--short-reply=7". Extra values follow after
    // colons: a byte count, a delay in ms, or a piece count and gap.
    const Good good[] = {
        {{"--bad-escape", "identify"}, [](const BootloaderFaults& f) { return f.badEscape.kind == K::kIdentify; }},
        {{"--short-reply=7"}, [](const BootloaderFaults& f) {
             // With no ":n" the byte count keeps its value of 0.
             return f.shortReply.kind == K::kBlock && f.shortReply.block == 7 && f.shortBytes == 0;
         }},
        {{"--short-reply", "verify:27"}, [](const BootloaderFaults& f) { return f.shortBytes == 27; }},
        {{"--zero-length", "all"}, [](const BootloaderFaults& f) { return f.zeroLength.kind == K::kAll; }},
        {{"--slow-reply", "13:2500"}, [](const BootloaderFaults& f) {
             return f.slowReply.block == 13 && f.slowMs == 2500;
         }},
        {{"--split-reply", "all:4:2"}, [](const BootloaderFaults& f) {
             return f.splitReply.kind == K::kAll && f.splitPieces == 4 && f.splitGapMs == 2;
         }},
        {{"--wrong-sum-copy", "26"}, [](const BootloaderFaults& f) { return f.wrongSumCopy == 26; }},
    };
    for (const auto& g : good) {
        BootloaderOptions o;
        std::string error;
        ASSERT_TRUE(ParseBootloaderOptions(g.args, o, error)) << g.args[0] << ": " << error;
        EXPECT_TRUE(g.check(o.config.faults)) << g.args[0];
    }
    // Invalid values, such as block 14, a bare "block" or an extra ":1" where none is taken, a
    // missing or zero delay, one piece or a 1001 ms gap, copy offset 12, or a missing value; each
    // must fail.
    const std::vector<std::string> bad[] = {
        {"--bad-escape", "14"},         {"--bad-escape", "block"},     {"--bad-escape", "3:1"},
        {"--short-reply", "0:0"},       {"--zero-length", "identify"}, {"--slow-reply", "3"},
        {"--slow-reply", "3:0"},        {"--split-reply", "all:1"},    {"--split-reply", "all:3:1001"},
        {"--wrong-sum-copy", "12"},     {"--slow-reply"},
    };
    for (const auto& args : bad) {
        BootloaderOptions o;
        std::string error;
        EXPECT_FALSE(ParseBootloaderOptions(args, o, error)) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        // A failed parse must always say why.
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace velcor::sim
