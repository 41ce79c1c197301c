// The chip information reports: what each reply turns into in the log, how
// the operation ends, and what a short reply shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/crc_sum16.h"
#include "engine/chip_reports.h"
#include "engine/dispatch.h"
#include "engine/operation.h"
#include "engine/serial_number.h"
#include "support/engine_fixture.h"

namespace velcor::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A byte pattern for reply payloads: distinct neighbours, every value used.
std::uint8_t PatternByte(std::size_t offset) { return static_cast<std::uint8_t>(offset * 7 + 3); }

// Formats one byte as two upper-case hex digits, the form every expected line below uses. The
// four-character buffer holds the two digits and the terminating zero, so even 0xFF ("FF") fits.
std::string Hex2(std::uint8_t b) {
    char t[4];
    std::snprintf(t, sizeof t, "%02X", b);
    return t;
}

// Base fixture for each report test: one channel with an operation under way, a reply buffer the
// test fills, and a log view that begins where the set-up ends. A test builds the bytes with
// reply(), hands them over with deliver(), calls a report, then compares lines() and checks the
// end state.
class ChipReports : public EngineFixture {
protected:
    // The mark is taken only after the operation has started and the pending code is set, so the
    // lines the start-up logs never reach the expected lists.
    void SetUp() override {
        EngineFixture::SetUp();
        // An operation is running on the channel.
        StartOperation(*engine, kCh, 100);
        engine->link.channel(kCh).pendingOp = 0x16;
        mark = events.lines.size();
    }

    // Puts a decoded reply of `length` bytes (check value included) in the
    // channel's packet area, over an earlier packet of 0xEE bytes.
    Bytes& reply(std::size_t length) {
        // Bytes 0 to 7 stay zero; only the payload from offset 8 gets the pattern. A test
        // overwrites single bytes through the returned reference before deliver().
        data.assign(length, 0);
        for (std::size_t i = 8; i < length; ++i) data[i] = PatternByte(i);
        return data;
    }
    // Must be called after the test has finished editing `data`; the report reads only the channel
    // packet and the length recorded here.
    void deliver() {
        auto& packet = engine->link.channel(kCh).packet;
        // The 0xEE fill marks every byte past the reply, so a report that reads beyond
        // `replyLength` puts "EE" in a line, which the short-reply test catches.
        packet.fill(0xEE);
        std::copy(data.begin(), data.end(), packet.begin());
        engine->dispatch.replyLength[kCh] = data.size();
    }

    // Log lines since the mark, channel lines as "C2: text", plain lines as they are.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        // Channel lines carry "> ", the engine's time text and a space; removing that prefix
        // leaves "C2: text". Banner lines such as ">-----" do not start with the prefix and pass
        // through unchanged.
        const std::string stamp = "> " + engine->timeText() + " ";
        for (std::size_t i = mark; i < events.lines.size(); ++i) {
            std::string l = events.lines[i];
            if (l.rfind(stamp, 0) == 0) l = l.substr(stamp.size());
            out.push_back(l);
        }
        return out;
    }

    // An operation that ended normally leaves the channel idle and not busy, with its gauge blue
    // and filled to its maximum.
    void expectEndedSuccessfully() const {
        const ChannelLink& c = engine->link.channel(kCh);
        EXPECT_EQ(c.pendingOp, kOpIdle);
        EXPECT_EQ(c.busy, 0);
        const Gauge& g = events.gauge(kCh);
        EXPECT_EQ(g.colour, GaugeColour::Blue);
        EXPECT_EQ(g.progress, g.maximum);
    }

    // Channel index 1, which the expected lines show as "C2".
    static constexpr int kCh = 1;
    std::size_t mark = 0;
    Bytes data;
};

// One line of a lock or security dump: "C2:  " and then " XX" for each of 16 bytes, so the first
// byte follows three spaces, as in "C2:   5A 5A ...".
std::string LockLine(const Bytes& r, std::size_t offset) {
    std::string l = "C2:  ";
    for (std::size_t i = 0; i < 16; ++i) l += " " + Hex2(r[offset + i]);
    return l;
}

// --- chip information ------------------------------------------------------------

struct ChipInfoCase {
    std::uint8_t chipCode;
    std::size_t uidOffset;
    std::size_t uidLength;
    std::size_t sizeOffset;
};

// Runs the chip information report once for each chip code below, each with its own UID and size
// offsets.
class ChipInfoReport : public ChipReports, public ::testing::WithParamInterface<ChipInfoCase> {};

TEST_P(ChipInfoReport, ShowsUidSizesPartNumberAndFamilyFromTheCodesOffsets) {
    const ChipInfoCase& c = GetParam();
    engine->chip.chipCode = c.chipCode;
    // 522 bytes is 8 header bytes, 512 payload bytes and the 2-byte check value.
    Bytes& r = reply(522);
    const std::size_t e = c.sizeOffset;
    // The three values are stored low byte first: 0x00,0x04 reads as 0x0400 = 1024, 0x40,0x00 as
    // 64, and 0xEF,0xBE as 0xBEEF.
    r[e] = 0x00, r[e + 1] = 0x04;      // 1024 KB
    r[e + 2] = 0x40, r[e + 3] = 0x00;  // 64 KB
    r[e + 4] = 0xEF, r[e + 5] = 0xBE;  // part 0xBEEF
    // Byte 518 is the family byte, and the expected family line comes from FamilyDescription of
    // that same value.
    r[518] = 71;
    deliver();

    // ChipReportFor returns the report function itself, which is then called with the engine and
    // the channel.
    ChipReportFor(0x16, false)(*engine, kCh);

    std::string uid = "C2: UID=0x";
    // The UID is written from its highest offset down to its lowest. With offset 504 and length 8,
    // for example, r[511] comes first and r[504] last.
    for (std::size_t i = c.uidLength; i-- > 0;) uid += Hex2(r[c.uidOffset + i]);
    const std::vector<std::string> expected{
        ">-----------------Show Chip 1 Information------------------",
        uid,
        "C2: Chip Flash Size = 1024KB.",
        "C2: Chip RAM Szie = 64KB.",
        "C2: Chip Part No. = 0xBEEF.",
        "C2: " + FamilyDescription(71),
        ">----------------------------------------------------------",
    };
    EXPECT_EQ(lines(), expected);
    expectEndedSuccessfully();
}

// Two layouts are covered: an 8-byte UID at 504, or a 16-byte UID at 72, with the sizes at 512 or
// at 20. Codes 0xC4 and 0xC8 are the only ones with sizes at 20. Every case keeps sizeOffset + 5
// below the family byte at 518.
INSTANTIATE_TEST_SUITE_P(ByChipCode, ChipInfoReport,
                         ::testing::Values(ChipInfoCase{0xC2, 504, 8, 512}, ChipInfoCase{0xC4, 72, 16, 20},
                                           ChipInfoCase{0xC8, 72, 16, 20}, ChipInfoCase{0xC6, 72, 16, 512},
                                           ChipInfoCase{0x30, 72, 16, 512}, ChipInfoCase{0x38, 72, 16, 512},
                                           ChipInfoCase{0x10, 504, 8, 512}, ChipInfoCase{0x80, 504, 8, 512}));

// --- lock bits and security page --------------------------------------------------

struct ByteLinesCase {
    bool isEfm8;
    const char* banner;
    std::size_t lineCount;
};

// Covers both dumps behind pending code 0x15. The family flag chooses the banner and how many
// 16-byte lines are shown.
class LockReport : public ChipReports, public ::testing::WithParamInterface<ByteLinesCase> {};

TEST_P(LockReport, ShowsSixteenBytesALineBetweenTheBanners) {
    const ByteLinesCase& c = GetParam();
    engine->chip.isEfm8 = c.isEfm8 ? 1 : 0;
    engine->link.channel(kCh).pendingOp = 0x15;
    // The full 512-byte payload is delivered in both cases. EFM32 shows all 32 lines (512 bytes),
    // EFM8 shows only 4 (the first 64 bytes).
    const Bytes& r = reply(8 + 512 + 2);
    deliver();

    ChipReportFor(0x15, c.isEfm8)(*engine, kCh);

    std::vector<std::string> expected{c.banner};
    // Line k starts at payload offset 8 + 16·k.
    for (std::size_t k = 0; k < c.lineCount; ++k) expected.push_back(LockLine(r, 8 + 16 * k));
    expected.push_back(">-----------------------------------------------------");
    EXPECT_EQ(lines(), expected);
    expectEndedSuccessfully();
}

INSTANTIATE_TEST_SUITE_P(
    ByFamily, LockReport,
    ::testing::Values(ByteLinesCase{false, ">---------- Show Chip 1 Lock Bit Information ----------", 32},
                      ByteLinesCase{true, ">------- Show Chip 1 Security Page Information -------", 4}));

// --- checksum ----------------------------------------------------------------------

TEST_F(ChipReports, ChecksumShowsTheTwoWordsAtTenAndTwelve) {
    Bytes& r = reply(16);
    // Both words are read low byte first: 0x34,0x12 gives 0x1234 and 0xCD,0xAB gives 0xABCD. The
    // 16-byte reply is 14 data bytes plus the check value.
    r[10] = 0x34, r[11] = 0x12, r[12] = 0xCD, r[13] = 0xAB;
    deliver();
    ReportChipChecksum(*engine, kCh);
    EXPECT_EQ(lines(), std::vector<std::string>{"C2: Chip Acc Sum = 0x1234,CRC Sum= 0xABCD."});
    expectEndedSuccessfully();
}

// --- address data --------------------------------------------------------------------

struct AddressCase {
    std::uint32_t start;
    std::uint32_t count;
    std::size_t lines;
};

// Runs the address dump for a start and a requested count, and checks how many 16-byte lines it
// prints and the address at the head of each.
class AddressReport : public ChipReports, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(AddressReport, ShowsWholeLinesOfTheRequestedCount) {
    const AddressCase& c = GetParam();
    engine->settings.readAddressStart = c.start;
    engine->settings.readAddressLength = c.count;
    // The reply holds exactly the bytes of the expected lines, so the line count is set by the
    // requested count and not by the reply length.
    const Bytes& r = reply(8 + 16 * c.lines + 2);
    deliver();
    ReportAddressData(*engine, kCh);

    std::vector<std::string> expected{"C2: Read Specified Address Data as below: "};
    for (std::size_t k = 0; k < c.lines; ++k) {
        char head[32];
        // The address is computed in a wider type and then cast to 32 bits, so for start
        // 0xFFFFFFF0 the second line heads "0x00000000".
        std::snprintf(head, sizeof head, "  0x%08X : ", static_cast<unsigned>(c.start + 16 * k));
        std::string l = head;
        for (std::size_t i = 0; i < 16; ++i) l += Hex2(r[8 + 16 * k + i]) + " ";
        expected.push_back(l);
    }
    EXPECT_EQ(lines(), expected);
    expectEndedSuccessfully();
}

// The expected line counts: 8 and 0 each give one line, 16 gives one, 40 gives two, 256 gives
// sixteen, and 0x10020 gives two, the same as 32.
INSTANTIATE_TEST_SUITE_P(Counts, AddressReport,
                         ::testing::Values(AddressCase{0x00001000, 8, 1}, AddressCase{0x0800ABC0, 40, 2},
                                           AddressCase{0, 0, 1}, AddressCase{0x0FE00000, 16, 1},
                                           AddressCase{0x0000FFF0, 256, 16}, AddressCase{0xFFFFFFF0, 32, 2}, AddressCase{0x2000, 0x10020, 2}));

// --- keys and status ---------------------------------------------------------------------

struct KeysCase {
    std::uint8_t elementByte;  // reply byte 10
    std::uint8_t flags;
    std::uint8_t secureBoot;   // low byte of the configuration word
    std::uint8_t publicKey;    // presence byte 12
    std::uint8_t commandKey;   // presence byte 14
};

// Runs the key and status report over a reply whose layout depends on reply byte 10.
class KeysReport : public ChipReports, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(KeysReport, ReadsStatusFromItsBaseAndSerialAndKeysFromFixedOffsets) {
    const KeysCase& c = GetParam();
    Bytes& r = reply(8 + 208 + 2);
    r[10] = c.elementByte;
    r[12] = c.publicKey;
    r[14] = c.commandKey;
    // Only byte 10 equal to 0x34 selects the HSE layout with the status block at 34. Any other
    // value, 0x35 included, uses base 18 and the "VSE" label.
    const bool hse = c.elementByte == 0x34;
    const std::size_t b = hse ? 34 : 18;
    // The first twelve bytes of the block become 0x10..0x13, 0x20..0x23 and 0x30..0x33. Read as
    // little-endian words, these are the expected versions 0x13121110, 0x23222120 and 0x33323130.
    for (std::size_t i = 0; i < 12; ++i) r[b + i] = static_cast<std::uint8_t>(0x10 * (i / 4 + 1) + i % 4);
    // Flag bits 0 to 3 drive the four debug and erase lines. Bit 3 reads the other way round: set
    // means "Disabled".
    r[b + 12] = c.flags;
    // The configuration word is read low byte first, so it shows as 0x843322 followed by the
    // secureBoot byte. Bit 0 of that byte decides the secure boot line.
    r[b + 16] = c.secureBoot, r[b + 17] = 0x22, r[b + 18] = 0x33, r[b + 19] = 0x84;
    deliver();
    ReportKeysAndStatus(*engine, kCh);

    const auto bytes = [&](std::size_t from, std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += Hex2(r[from + i]);
        return s;
    };
    char config[64];
    std::snprintf(config, sizeof config, "C2: Secure boot configuration Data is: 0x843322%02X", c.secureBoot);
    // The serial number is 16 bytes at 56, and each key is 64 bytes (at 88 and at 152). A key is
    // shown only when its presence byte is 6, so the values 5 and 7 in the cases count as absent.
    std::vector<std::string> expected{
        "",
        "C2: Boot Staus : 0x13121110.",
        std::string("C2: ") + (hse ? "HSE" : "VSE") + " Firmware Version : 0x23222120.",
        "C2: MCU Firmware Version : 0x33323130.",
        std::string("C2: Debug lock(configuration status) is ") + (c.flags & 1 ? "Enabled." : "Disabled."),
        std::string("C2: Device erase is ") + (c.flags & 2 ? "Enabled." : "Disabled."),
        std::string("C2: Secure debug is ") + (c.flags & 4 ? "Enabled." : "Disabled."),
        std::string("C2: Debug lock(hardware status) is ") + (c.flags & 8 ? "Disabled." : "Enabled."),
        config,
        std::string("C2: ") + (c.secureBoot & 1 ? "secure boot is enabled." : "secure boot is Disabled."),
        "",
        "C2: Chip Serial No: " + bytes(56, 16),
        "",
        c.publicKey == 6 ? "C2: Pbulic key is : " + bytes(88, 64) : "C2: No Public Key has been written!",
        "",
        c.commandKey == 6 ? "C2: Command key is : " + bytes(152, 64) : "C2: No Command Key has been written!",
    };
    EXPECT_EQ(lines(), expected);
    expectEndedSuccessfully();
}

INSTANTIATE_TEST_SUITE_P(Bases, KeysReport,
                         ::testing::Values(KeysCase{0x34, 0x00, 0x01, 6, 6}, KeysCase{0x33, 0x0F, 0x00, 0, 6},
                                           KeysCase{0x00, 0x08, 0xFE, 6, 0}, KeysCase{0x34, 0x05, 0x03, 5, 7},
                                           KeysCase{0x35, 0x02, 0x00, 6, 6}));

// --- short replies ----------------------------------------------------------------------------

struct ShortCase {
    const char* name;
    std::uint8_t pendingOp;
    std::uint8_t chipCode;
    std::size_t length;  // decoded, check value included
    std::vector<std::string> expected;
    std::uint8_t publicKeyPresence = 0x5A;  // reply byte 12
};

// Delivers replies cut short for each report and expects whatever fields fit, followed by a line
// that counts the received bytes against the needed ones.
class ShortReply : public ChipReports, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(ShortReply, ShowsOnlyWhatArrivedAndSaysSo) {
    const ShortCase& c = GetParam();
    engine->chip.chipCode = c.chipCode;
    engine->settings.readAddressStart = 0x100;
    engine->settings.readAddressLength = 40;
    Bytes& r = reply(c.length);
    // Every payload byte is 0x5A, so each value shown reads as 0x5A5A, which is 23130 in decimal.
    for (std::size_t i = 8; i < c.length; ++i) r[i] = 0x5A;
    // Byte 10 selects the HSE layout and byte 12 the public key presence. Each is written only
    // when the shortened reply reaches that byte.
    if (c.pendingOp == 0x29 && c.length > 10) r[10] = 0x34;
    if (c.pendingOp == 0x29 && c.length > 12) r[12] = c.publicKeyPresence;
    deliver();
    ChipReportFor(c.pendingOp, false)(*engine, kCh);

    EXPECT_EQ(lines(), c.expected);
    // No line may contain the 0xEE fill, so nothing is read past the delivered length.
    for (const std::string& l : lines()) EXPECT_EQ(l.find("EE"), std::string::npos) << l;
    expectEndedSuccessfully();
}

// The body of one address line once all 16 bytes are 0x5A, each followed by a space.
const std::string kZ16 = "5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A ";

// The received count is the length minus the 2 check bytes (40 gives 38, 30 gives 28, 26 gives
// 24), and a zero length gives 0. With code 0xC4, a 38-byte reply still holds the sizes at 20 but
// not the UID at 72 or the family byte at 518. In the keys cases, status at 34..45 fits in 46
// bytes while the flags at 46 do not, and 100 bytes hold 12 bytes of the public key (88..99),
// shown as 24 hex digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortReply,
    ::testing::Values(
        ShortCase{"InfoWithSizesOnly", 0x16, 0xC4, 40,
                  {">-----------------Show Chip 1 Information------------------", "C2: Chip Flash Size = 23130KB.",
                   "C2: Chip RAM Szie = 23130KB.", "C2: Chip Part No. = 0x5A5A.",
                   "C2: Reply too short: 38 of 519 bytes received!",
                   ">----------------------------------------------------------"}},
        ShortCase{"InfoStatusOnly", 0x16, 0xC2, 11,
                  {">-----------------Show Chip 1 Information------------------",
                   "C2: Reply too short: 9 of 519 bytes received!",
                   ">----------------------------------------------------------"}},
        ShortCase{"LockBitsOneLineAndAHalf", 0x15, 0x80, 8 + 20 + 2,
                  {">---------- Show Chip 1 Lock Bit Information ----------",
                   "C2:   5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A", "C2:   5A 5A 5A 5A",
                   "C2: Reply too short: 28 of 520 bytes received!",
                   ">-----------------------------------------------------"}},
        ShortCase{"ChecksumMissingItsCrc", 0x1A, 0x80, 14,
                  {"C2: Reply too short: 12 of 14 bytes received!"}},
        ShortCase{"AddressOneOfTwoLines", 0x2F, 0x80, 8 + 16 + 2,
                  {"C2: Read Specified Address Data as below: ", "  0x00000100 : " + kZ16,
                   "C2: Reply too short: 24 of 40 bytes received!"}},
        ShortCase{"KeysBeforeTheFlags", 0x29, 0x80, 8 + 38 + 2,
                  {"", "C2: Boot Staus : 0x5A5A5A5A.", "C2: HSE Firmware Version : 0x5A5A5A5A.",
                   "C2: MCU Firmware Version : 0x5A5A5A5A.", "", "", "C2: No Public Key has been written!", "",
                   "C2: No Command Key has been written!", "C2: Reply too short: 46 of 72 bytes received!"}},
        ShortCase{"KeysWithAPartOfThePublicKey", 0x29, 0x80, 8 + 92 + 2,
                  {"", "C2: Boot Staus : 0x5A5A5A5A.", "C2: HSE Firmware Version : 0x5A5A5A5A.",
                   "C2: MCU Firmware Version : 0x5A5A5A5A.", "C2: Debug lock(configuration status) is Disabled.",
                   "C2: Device erase is Enabled.", "C2: Secure debug is Disabled.",
                   "C2: Debug lock(hardware status) is Disabled.",
                   "C2: Secure boot configuration Data is: 0x5A5A5A5A", "C2: secure boot is Disabled.", "",
                   "C2: Chip Serial No: 5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A", "",
                   "C2: Pbulic key is : 5A5A5A5A5A5A5A5A5A5A5A5A", "", "C2: No Command Key has been written!",
                   "C2: Reply too short: 100 of 152 bytes received!"},
                  6},
        ShortCase{"EmptyReply", 0x29, 0x80, 0, {"", "", "", "", "C2: Reply too short: 0 of 72 bytes received!"}}),
    [](const ::testing::TestParamInfo<ShortCase>& info) { return std::string(info.param.name); });

// --- wiring ------------------------------------------------------------------------------------

TEST(ChipReportLookup, PicksTheReportOfEachPendingCode) {
    // Code 0x15 is the only one here whose report depends on the family flag; 0x16 gives the chip
    // information report even with the flag set.
    EXPECT_EQ(ChipReportFor(0x15, false), &ReportLockBits);
    EXPECT_EQ(ChipReportFor(0x15, true), &ReportSecurityPage);
    EXPECT_EQ(ChipReportFor(0x16, true), &ReportChipInfo);
    EXPECT_EQ(ChipReportFor(0x1A, false), &ReportChipChecksum);
    EXPECT_EQ(ChipReportFor(0x29, false), &ReportKeysAndStatus);
    EXPECT_EQ(ChipReportFor(0x2F, false), &ReportAddressData);
    // Unlisted codes give a null pointer, which means no report is run.
    for (int op : {0x00, 0x03, 0x07, 0x09, 0x0D, 0x13, 0x17, 0x55, 0xF0})
        EXPECT_EQ(ChipReportFor(static_cast<std::uint8_t>(op), false), nullptr) << op;
}

// Goes through the whole receive path. A decoded packet gets its check value, is framed with
// SlipEncode and is fed to onPortData, and the dispatcher must then call the checksum report
// chosen by the pending code.
TEST_F(ChipReports, AFramedReplyReachesTheReportThroughTheDispatcher) {
    ChannelLink& c = engine->link.channel(kCh);
    c.connected = 1;
    c.pendingOp = 0x1A;
    Bytes packet{0x5A, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0x21, 0x43, 0x65, 0x87};
    // The check value covers the 14 bytes before it and is appended low byte first.
    const std::uint16_t crc = CrcSum16Span(packet.data(), packet.size());
    packet.push_back(static_cast<std::uint8_t>(crc));
    packet.push_back(static_cast<std::uint8_t>(crc >> 8));
    // Twice the packet size plus 8 bytes is room for the framed output; the vector is then cut to
    // the length SlipEncode returns.
    Bytes frame(2 * packet.size() + 8);
    frame.resize(Link::SlipEncode(packet.data(), packet.size(), frame.data()));
    engine->onPortData(kCh, frame.data(), frame.size());

    // The words 0x21,0x43 and 0x65,0x87 at offsets 10 and 12 read as 0x4321 and 0x8765.
    EXPECT_EQ(lines(), std::vector<std::string>{"C2: Chip Acc Sum = 0x4321,CRC Sum= 0x8765."});
    expectEndedSuccessfully();
}

}  // namespace
}  // namespace velcor::testing
