// The upgrade link over a fake transport: device handling, packets and the
// readers of the unit's replies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/bootloader_keys.h"
#include "common/crc_sum16.h"
#include "fake_transport.h"
#include "upgrade/firmware_image.h"
#include "upgrade/fwup_status.h"
#include "upgrade/upgrade_link.h"

namespace velcor::fwup {
namespace {

using test::Bytes;
using test::FailStep;
using test::FakeTransport;
using test::UnitFrame;

// Assembles a little-endian 16-bit value from the bytes at `at` and `at + 1`; for example, bytes
// FF 57 give 0x57FF. There is no bounds check, so `at + 1` must lie inside `b`.
std::uint16_t Word(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }

// Each test gets a fresh clock, a transport bound to that clock, a link using both, and an image
// loaded from the test pattern. Members are built in declaration order, so `clock` exists before
// `transport` and `link` receive references to it.
class LinkTest : public ::testing::Test {
protected:
    LinkTest() : transport(clock), link(transport, clock) {
        // Open and most tests depend on this single name being listed; without it OpenDevice
        // fails.
        transport.devices = {"FT2K9Q1B"};
        std::string error;
        const Bytes img = test::PatternImage();
        // A failed load is reported together with the error text that Assign filled in. The test
        // still runs on.
        EXPECT_TRUE(image.Assign(img.data(), img.size(), error)) << error;
    }

    // An ASSERT inside a helper only returns from the helper, so a failed open does not stop the
    // calling test by itself.
    void Open() { ASSERT_EQ(link.OpenDevice("FT2K9Q1B"), kStatusOk); }

    ManualClock clock;
    FakeTransport transport;
    UpgradeLink link;
    FirmwareImage image;
};

// After a good open the line must be set to 1,000,000 baud, 8 data bits, no parity and 2 stop
// bits. The queues must be 600 bytes and the read timeouts 10, 10 and 50 ms. The write timeout
// only has to be non-zero.
TEST_F(LinkTest, OpenConfiguresTheLine) {
    Open();
    EXPECT_TRUE(link.DeviceOpen());
    EXPECT_EQ(transport.openedName, "FT2K9Q1B");
    EXPECT_EQ(transport.line.baudRate, 1000000u);
    EXPECT_EQ(transport.line.dataBits, 8);
    EXPECT_EQ(transport.line.parity, Parity::kNone);
    EXPECT_EQ(transport.line.stopBits, 2);
    EXPECT_EQ(transport.rxQueueSize, 600u);
    EXPECT_EQ(transport.txQueueSize, 600u);
    EXPECT_EQ(transport.timeouts.readIntervalMs, 10u);
    EXPECT_EQ(transport.timeouts.readMultiplierMs, 10u);
    EXPECT_EQ(transport.timeouts.readConstantMs, 50u);
    EXPECT_GT(transport.timeouts.writeConstantMs, 0u);
    // The purge is logged with its numeric flags, so a purge that clears only one queue would not
    // match.
    EXPECT_EQ(transport.calls.back(), "Purge:" + std::to_string(kPurgeAll));
}

TEST_F(LinkTest, OpenFailuresGiveTheirStatusAndLeaveNoDevice) {
    // Each step the transport can be made to fail maps to the status OpenDevice must return. The
    // open itself gives 5. Buffers, timeouts and setting the line give 7. Reading the line gives
    // 11, and the purge gives 9.
    const std::pair<FailStep, std::uint8_t> cases[] = {
        {FailStep::kOpen, 5},    {FailStep::kSetupBuffers, 7}, {FailStep::kTimeouts, 7},
        {FailStep::kGetLine, 11}, {FailStep::kSetLine, 7},     {FailStep::kPurge, 9},
    };
    // The fixture is shared by all cases, so each case also proves that a failure partway through
    // leaves no device open for the next case.
    for (const auto& [step, status] : cases) {
        transport.failAt = step;
        EXPECT_EQ(link.OpenDevice("FT2K9Q1B"), status) << static_cast<int>(step);
        EXPECT_FALSE(link.DeviceOpen()) << static_cast<int>(step);
    }
    // With failures off, a name that is not listed and an empty name both give 5, the same status
    // as a failed open.
    transport.failAt = FailStep::kNone;
    EXPECT_EQ(link.OpenDevice("NOSUCHDEV"), 5);
    EXPECT_EQ(link.OpenDevice(""), 5);
    EXPECT_FALSE(link.DeviceOpen());
}

// Opening while already open must first tear down the old device in this order: full purge, drop
// RTS, drop DTR, then close. A second CloseDevice with nothing open must make no transport call at
// all.
TEST_F(LinkTest, OpeningAgainClosesFirstAndCloseClearsTheLines) {
    Open();
    // Clearing the log here isolates the calls made by the second open.
    transport.calls.clear();
    Open();
    ASSERT_GE(transport.calls.size(), 4u);
    EXPECT_EQ(transport.calls[0], "Purge:" + std::to_string(kPurgeAll));
    EXPECT_EQ(transport.calls[1], "ClearRts");
    EXPECT_EQ(transport.calls[2], "ClearDtr");
    EXPECT_EQ(transport.calls[3], "Close");
    link.CloseDevice();
    EXPECT_FALSE(link.DeviceOpen());
    transport.calls.clear();
    link.CloseDevice();  // nothing open: nothing done
    EXPECT_TRUE(transport.calls.empty());
}

// Names come back sorted. The text field holds the first sorted name, or the fixed no-device
// message when nothing is listed.
TEST_F(LinkTest, ListDevicesSortsAndNamesTheEmptyList) {
    DeviceList list;
    transport.devices = {"FTB2", "FTA1", "FTC3"};
    link.ListDevices(list);
    EXPECT_EQ(list.entries, (std::vector<std::string>{"FTA1", "FTB2", "FTC3"}));
    EXPECT_EQ(list.text, "FTA1");

    DeviceList none;
    transport.devices.clear();
    link.ListDevices(none);
    EXPECT_TRUE(none.entries.empty());
    EXPECT_EQ(none.text, "无可用的USB设备");
}

// Refresh lists the devices and then opens one. Without a preferred name it opens the first sorted
// entry, FTA1, even though FTB2 is listed first; otherwise it opens the named one. With no devices
// it returns 5, shows the no-device text and leaves nothing open.
TEST_F(LinkTest, RefreshOpensTheFirstOrThePreferredDevice) {
    transport.devices = {"FTB2", "FTA1"};
    DeviceList list;
    EXPECT_EQ(link.RefreshDeviceList(list), kStatusOk);
    EXPECT_EQ(transport.openedName, "FTA1");
    EXPECT_EQ(link.RefreshDeviceList(list, "FTB2"), kStatusOk);
    EXPECT_EQ(transport.openedName, "FTB2");
    // Two refreshes over the same two devices must still give two entries.
    EXPECT_EQ(list.entries.size(), 2u);  // the list is rebuilt, not appended to
    transport.devices.clear();
    EXPECT_EQ(link.RefreshDeviceList(list), 5);
    EXPECT_EQ(list.text, "无可用的USB设备");
    EXPECT_FALSE(link.DeviceOpen());
}

// SendFrame fails with no device. Once open, it makes exactly one full purge and one write, and
// the written bytes must equal UnitFrame's encoding of the packet. A 4001-byte packet is refused.
TEST_F(LinkTest, SendFramePurgesThenWritesTheWholeFrame) {
    EXPECT_FALSE(link.SendFrame(Bytes{1, 2, 3}.data(), 3));  // no device
    Open();
    transport.calls.clear();
    // The packet holds 0xC0 and 0xDB, the frame delimiter and escape byte seen in the reply cases,
    // so the comparison also covers how they are escaped.
    const Bytes packet{0x01, 0xC0, 0xDB};
    EXPECT_TRUE(link.SendFrame(packet.data(), packet.size()));
    ASSERT_EQ(transport.calls.size(), 2u);
    EXPECT_EQ(transport.calls[0], "Purge:" + std::to_string(kPurgeAll));
    EXPECT_EQ(transport.calls[1], "Write");
    EXPECT_EQ(transport.writes.back(), UnitFrame(packet));
    const Bytes big(4001, 0);
    EXPECT_FALSE(link.SendFrame(big.data(), big.size()));
}

// The identify frame is written unframed: C0, three bytes, C0, then four 0xFF.
TEST_F(LinkTest, SendIdentifyWritesTheFixedFrame) {
    Open();
    link.SendIdentify();
    EXPECT_EQ(transport.writes.back(), (Bytes{0xC0, 0xA3, 0xA5, 0x35, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// The decoded command packet is 10 bytes. It holds the command byte, the 16-bit argument
// little-endian, five zero bytes, then the check of bytes 0 through 7 (end inclusive) stored
// little-endian at offset 8.
TEST_F(LinkTest, CommandPacketLayout) {
    Open();
    ASSERT_TRUE(link.SendCommand(0xBA, 0x57FF));
    const Bytes p = test::UnitDecode(transport.writes.back());
    ASSERT_EQ(p.size(), 10u);
    EXPECT_EQ(p[0], 0xBA);
    EXPECT_EQ(Word(p, 1), 0x57FF);
    EXPECT_EQ(Bytes(p.begin() + 3, p.begin() + 8), Bytes(5, 0));
    EXPECT_EQ(Word(p, 8), CrcSum16(p.data(), 0, 7));
}

// A decoded block packet is 2058 bytes. It holds 0xB7, the address little-endian, the block index,
// the block count 14, the byte 0x0F, the data length 2048 little-endian, 2048 data bytes from
// offset 8, and the check over bytes 0..2055 at 2056. The index follows (address - 0x2000) /
// 0x400, so 0x5400 gives 13.
TEST_F(LinkTest, ProgramBlockLayoutForFirstAndLastBlock) {
    Open();
    const std::pair<std::uint16_t, std::uint8_t> blocks[] = {{0x2000, 0}, {0x5400, 13}};
    for (const auto& [address, k] : blocks) {
        ASSERT_TRUE(link.SendProgramBlock(address, 14, image));
        const Bytes p = test::UnitDecode(transport.writes.back());
        ASSERT_EQ(p.size(), 2058u);
        EXPECT_EQ(p[0], 0xB7);
        EXPECT_EQ(Word(p, 1), address);
        EXPECT_EQ(p[3], k);
        EXPECT_EQ(p[4], 14);
        EXPECT_EQ(p[5], 0x0F);
        EXPECT_EQ(Word(p, 6), 2048);
        EXPECT_EQ(Word(p, 2056), CrcSum16(p.data(), 0, 2055));
        // The data are the image bytes at 2 * (address - 0x2000), scrambled with
        // the key bytes of block k.
        const std::uint8_t key1 = (bootloader::kBlockKeyTable[k] & 0xFE) ^ bootloader::kScrambleConstant1;
        const std::uint8_t key2 = bootloader::kBlockKeyTable[k + 1] ^ bootloader::kScrambleConstant1;
        // Addresses count 16-bit words, so the byte offset is doubled. For 0x5400 that is 2 *
        // 0x3400 = 26624, and the block ends at 28672, which is 14 * 2048.
        const std::size_t offset = 2u * (address - 0x2000u);
        for (std::size_t i = 0; i < 2048; ++i) {
            // Even data bytes are masked with key1 and then constant 2; odd bytes are masked with
            // key2 and then constant 1. XOR-ing the same mask again gives back the image byte.
            // key1 also has the low bit of its table entry cleared.
            const std::uint8_t x = (i % 2 == 0) ? key1 ^ bootloader::kScrambleConstant2 : key2 ^ bootloader::kScrambleConstant1;
            // ASSERT stops the loop at the first wrong byte instead of reporting up to 2048
            // failures.
            ASSERT_EQ(p[8 + i] ^ x, image.Data()[offset + i]) << "block " << int(k) << " byte " << i;
        }
    }
}

// Refused addresses include those below 0x2000, those off a 0x400 boundary (0x2001, 0x23FF) and
// those at or past 0x5800, which is the end of 14 blocks. An empty image is refused too. No
// refused call may write anything.
TEST_F(LinkTest, ProgramBlockRefusesAddressesOutsideTheBlocks) {
    Open();
    const std::size_t before = transport.writes.size();
    for (std::uint16_t a : {0x0000, 0x1C00, 0x2001, 0x23FF, 0x5800, 0xFC00}) {
        EXPECT_FALSE(link.SendProgramBlock(a, 14, image)) << std::hex << a;
    }
    FirmwareImage empty;
    EXPECT_FALSE(link.SendProgramBlock(0x2000, 14, empty));
    EXPECT_EQ(transport.writes.size(), before);
}

// `fromUnit` says whether LastStatusFromUnit must report the status as read from a well-formed
// reply rather than found by the link.
struct ReplyCase {
    const char* what;
    Bytes wire;  // bytes in the receive queue
    std::uint8_t status;
    bool fromUnit = false;  // the status is the unit's own word, not the link's finding
};

// Appends the little-endian check of bytes 0 through 8 (inclusive), whatever the length of `p`.
// `p` needs at least nine bytes.
Bytes WithCheck(Bytes p) {
    const std::uint16_t c = CrcSum16(p.data(), 0, 8);
    p.push_back(static_cast<std::uint8_t>(c & 0xFF));
    p.push_back(static_cast<std::uint8_t>(c >> 8));
    return p;
}

TEST_F(LinkTest, BlockReplyStatusPaths) {
    // The block reply keeps its check at bytes 9 and 10. Flipping byte 9 spoils only the check.
    Bytes badCheck = test::BlockReply(0x2000, 0, 0);
    badCheck[9] ^= 0xFF;
    // The check is recomputed after zeroing the length byte, so only the length is wrong and the
    // status is 0x2B rather than the check status 0x23.
    Bytes zeroLength = test::BlockReply(0x2000, 0, 0);
    zeroLength[6] = 0;
    zeroLength[9] = static_cast<std::uint8_t>(CrcSum16(zeroLength.data(), 0, 8) & 0xFF);
    zeroLength[10] = static_cast<std::uint8_t>(CrcSum16(zeroLength.data(), 0, 8) >> 8);
    // Ten decoded bytes are one short of the 11-byte block reply, which gives 0x25.
    const Bytes tenBytes(10, 0x01);
    // 0x23 appears twice: once carried inside a valid reply (from the unit) and once found by the
    // link itself. Only LastStatusFromUnit tells these apart.
    const ReplyCase cases[] = {
        {"acknowledged", UnitFrame(test::BlockReply(0x2000, 0, 0)), 0x00},
        {"unit refuses", UnitFrame(test::BlockReply(0x2400, 1, 0x49)), 0x49, true},
        {"unit finds the block's check value wrong", UnitFrame(test::BlockReply(0x2400, 1, 0x23)), 0x23, true},
        {"check value wrong", UnitFrame(badCheck), 0x23},
        {"length field 0", UnitFrame(zeroLength), 0x2B},
        {"ten decoded bytes", UnitFrame(tenBytes), 0x25},
        {"longer reply: check over bytes 0..8 at the end", UnitFrame([] {
             // Nine header bytes, two extra bytes, then the check of bytes 0..8. The reader must
             // take the check from the last two bytes and still accept the reply.
             Bytes p = test::BlockReply(0x2000, 0, 0);
             p.resize(9);
             p.push_back(0x77);
             p.push_back(0x66);
             return WithCheck(p);
         }()),
         0x00},
        {"bad escape", Bytes{0xC0, 0xB7, 0xDB, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0}, 0x27},
        {"nothing", Bytes{}, 0x0F},
        {"fewer than ten bytes waiting", Bytes{0xC0, 0xB7, 0x00, 0x20, 0xC0}, 0x0F},
        {"no frame start", Bytes(12, 0x55), 0x25},
    };
    // Each case reopens the device. The open ends with a full purge, so bytes left over from the
    // previous case are gone before Deliver.
    for (const auto& c : cases) {
        Open();
        transport.Deliver(c.wire);
        EXPECT_EQ(link.ReadBlockReply(), c.status) << c.what;
        EXPECT_EQ(link.LastStatusFromUnit(), c.fromUnit) << c.what;
    }
}

// The verify reply is read with an expected length of 28. Its words lie at offsets 8, 10, 24 and
// 26.
TEST_F(LinkTest, VerifyReplyStatusPathsAndWords) {
    Bytes failure = test::VerifyReply(0, 0, 0, 0);
    // The bytes are changed after VerifyReply built the reply and no check is recomputed, yet 0x60
    // must still come back as the unit's own status.
    failure[6] = 1;
    failure[7] = 0;
    failure[8] = 0x60;
    const Bytes shortReply(27, 0x01);
    // Here too only byte 6 changes, with no new check, and the status must be 0x2B.
    Bytes zeroLength = test::VerifyReply(0x1111, 0x2222, 0x2222, 0x1111);
    zeroLength[6] = 0;
    const ReplyCase cases[] = {
        {"check words", UnitFrame(test::VerifyReply(0x1111, 0x2222, 0x3333, 0x4444)), 0x00},
        {"unit failure", UnitFrame(failure), 0x60, true},
        {"length field 0", UnitFrame(zeroLength), 0x2B},
        {"27 decoded bytes", UnitFrame(shortReply), 0x25},
        {"nothing", Bytes{}, 0x0F},
        {"bad escape", [] {
             // Puts 0xDB followed by 0x10 on the wire at bytes 3 and 4.
             Bytes w = UnitFrame(test::VerifyReply(1, 2, 3, 4));
             w[3] = 0xDB;
             w[4] = 0x10;
             return w;
         }(),
         0x27},
    };
    for (const auto& c : cases) {
        Open();
        transport.Deliver(c.wire);
        EXPECT_EQ(link.ReadVerifyReply(28), c.status) << c.what;
        EXPECT_EQ(link.LastStatusFromUnit(), c.fromUnit) << c.what;
    }
    // ReplyWord reads little-endian at a decoded offset. Offset 26 uses the last two of the 28
    // bytes; offset 29 would need bytes 29 and 30 and gives 0.
    Open();
    transport.Deliver(UnitFrame(test::VerifyReply(0x1111, 0x2222, 0x3333, 0x4444)));
    ASSERT_EQ(link.ReadVerifyReply(28), 0);
    EXPECT_EQ(link.ReplyWord(8), 0x1111);
    EXPECT_EQ(link.ReplyWord(10), 0x2222);
    EXPECT_EQ(link.ReplyWord(24), 0x3333);
    EXPECT_EQ(link.ReplyWord(26), 0x4444);
    EXPECT_EQ(link.ReplyWord(29), 0);  // past the reply
}

// With 9 bytes waiting and a minimum of 10, nothing is taken and the bytes stay queued. Once 12
// are waiting, all 12 are taken, not just 10. Afterwards only the receive queue is purged.
TEST_F(LinkTest, ReceiveBytesHonoursTheMinimumAndPurges) {
    Open();
    transport.Deliver(Bytes(9, 0x11));
    EXPECT_EQ(link.ReceiveBytes(10), 0u);  // fewer than the minimum: left waiting
    EXPECT_EQ(transport.BytesWaiting(), 9);
    transport.Deliver(Bytes(3, 0x22));
    EXPECT_EQ(link.ReceiveBytes(10), 12u);
    EXPECT_EQ(transport.BytesWaiting(), 0);
    EXPECT_EQ(transport.calls.back(), "Purge:" + std::to_string(kPurgeReceive));
}

// The first 10 bytes are there at once and the rest 2 ms later. The reader's short wait covers the
// gap, so one call returns the whole reply.
TEST_F(LinkTest, ReceiveWaitsBrieflyForTheRestOfAFrame) {
    Open();
    const Bytes frame = UnitFrame(test::BlockReply(0x2000, 0, 0));
    transport.Deliver(Bytes(frame.begin(), frame.begin() + 10));
    transport.Deliver(Bytes(frame.begin() + 10, frame.end()), 2);  // the rest 2 ms later
    EXPECT_EQ(link.ReadBlockReply(), 0);
}

// The rest comes 30 ms later, beyond the short wait. The first read times out but keeps the
// partial frame. It is still incomplete 20 ms on, and after 40 ms the whole 11-byte reply is
// decoded with address 0x2400 at offset 1.
TEST_F(LinkTest, AFrameCaughtHalfWayIsKeptForTheNextRead) {
    Open();
    const Bytes frame = UnitFrame(test::BlockReply(0x2400, 1, 0));
    transport.Deliver(Bytes(frame.begin(), frame.begin() + 10));
    transport.Deliver(Bytes(frame.begin() + 10, frame.end()), 30);  // the rest well after the short wait
    EXPECT_EQ(link.ReadBlockReply(), kStatusReceiveTimeout);      // no answer yet, nothing lost
    clock.Advance(20);
    EXPECT_EQ(link.ReadBlockReply(), kStatusReceiveTimeout);
    clock.Advance(20);
    EXPECT_EQ(link.ReadBlockReply(), kStatusOk);
    EXPECT_EQ(link.PacketLength(), 11u);
    EXPECT_EQ(link.ReplyWord(1), 0x2400);
}

// The end of the frame never arrives. Reads time out until the partial frame is about 100 ms old;
// then it is decoded as it stands and fails on its length. The 1000 ms cap ends the loop, and the
// upper bound of 140 allows for the 20 ms steps.
TEST_F(LinkTest, AFrameWhoseEndNeverComesIsTakenAsItStandsAfter100Ms) {
    Open();
    const Bytes frame = UnitFrame(test::BlockReply(0x2000, 0, 0));
    transport.Deliver(Bytes(frame.begin(), frame.begin() + 10));  // C0 and nine packet bytes
    std::uint8_t status = kStatusReceiveTimeout;
    std::uint64_t waited = 0;
    while (status == kStatusReceiveTimeout && waited < 1000) {
        status = link.ReadBlockReply();
        clock.Advance(20);
        waited += 20;
    }
    EXPECT_EQ(status, kStatusBadLength);  // nine bytes, decoded as far as they go
    EXPECT_GE(waited, 100u);
    EXPECT_LE(waited, 140u);
}

// The full purge in SendCommand must drop the stale half frame. Otherwise it would be joined to
// the new verify reply, which here reads cleanly.
TEST_F(LinkTest, SendingDropsAHalfFrameOfTheRequestBefore) {
    Open();
    const Bytes stale = UnitFrame(test::BlockReply(0x2000, 0, 0x49));
    transport.Deliver(Bytes(stale.begin(), stale.begin() + 10));
    EXPECT_EQ(link.ReadBlockReply(), kStatusReceiveTimeout);
    link.SendCommand(0xBA, 0x57FF);
    transport.Deliver(UnitFrame(test::VerifyReply(1, 2, 2, 1)));
    EXPECT_EQ(link.ReadVerifyReply(28), kStatusOk);
    EXPECT_EQ(link.ReplyWord(10), 2);
}

// `reply` is the decoded reply delivered after the identify frame is written; an empty one means
// no reply.
struct IdentityCase {
    const char* what;
    Bytes reply;  // decoded reply; empty: none
    std::uint8_t status;
};

// CheckIdentity writes the identify frame and accepts a reply whose head is A3 A5 35 and whose
// name starts at offset 27, with or without a suffix. Another name, the name at offset 22, a zero
// "n" or a changed head byte all give 0x5F. No reply gives 0x0F.
TEST_F(LinkTest, CheckIdentityExpectsTheUnitNameAtOffset27) {
    Bytes oldLayout(40, 0);
    oldLayout[0] = 0xA3;
    oldLayout[1] = 0xA5;
    oldLayout[2] = 0x35;
    oldLayout[3] = 12;
    std::memcpy(oldLayout.data() + 22, "Velcor200STM8", 13);
    Bytes wrongHead = test::IdentifyReply("Velcor200EFM V3");
    wrongHead[2] = 0x36;
    const IdentityCase cases[] = {
        {"upgrade-mode unit", test::IdentifyReply("Velcor200EFM V3"), 0x00},
        {"bare name", test::IdentifyReply("Velcor200EFM"), 0x00},
        {"other name", test::IdentifyReply("Velcor200STM8"), 0x5F},
        {"name at offset 22", oldLayout, 0x5F},
        {"n is zero", test::IdentifyReply("Velcor200EFM", 0), 0x5F},
        {"wrong head", wrongHead, 0x5F},
        {"no answer", {}, 0x0F},
    };
    for (const auto& c : cases) {
        Open();
        // The reply is queued 5 ms after the write, so it exists only in answer to the request.
        // The hook captures `c` by reference but is replaced on every loop pass.
        transport.onWrite = [&](const Bytes&) {
            if (!c.reply.empty()) transport.Deliver(UnitFrame(c.reply), 5);
        };
        EXPECT_EQ(link.CheckIdentity(), c.status) << c.what;
        EXPECT_EQ(transport.writes.back(), (Bytes{0xC0, 0xA3, 0xA5, 0x35, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF})) << c.what;
    }
}

// ReceiveIdentify moves the manual clock on by its 20 ms wait and then reads, so a reply delivered
// at 15 ms is there. A second call with nothing waiting returns 13.
TEST_F(LinkTest, ReceiveIdentifyWaitsThenReads) {
    Open();
    transport.Deliver(UnitFrame(test::IdentifyReply("Velcor200EFM")), 15);
    const std::uint64_t t0 = clock.NowMs();
    EXPECT_EQ(link.ReceiveIdentify(20), 0);
    EXPECT_EQ(clock.NowMs() - t0, 20u);
    EXPECT_EQ(link.Packet()[27], 'V');
    EXPECT_EQ(link.ReceiveIdentify(20), 13);  // nothing more came
}

}  // namespace
}  // namespace velcor::fwup
