// The serial-number engine: typed numbers, placement into the images with
// the view and checksum lines, the advance after each chip, the display
// switch, and the S/N constant dialog's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/serial_number.h"
#include "app/control_settings.h"
#include "app/option_controls.h"
#include "support/engine_fixture.h"
#include "support/host_fixture.h"

namespace velcor::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// --- typed numbers -------------------------------------------------------------------

struct NumberCase {
    const char* text;
    // Expected result at 32-bit width; an empty optional means ParseOperatorInteger must refuse
    // the text at that width, and bits64 works the same way at 64 bits.
    std::optional<std::uint32_t> bits32;
    std::optional<std::uint64_t> bits64;
};

// Holds no state of its own: each instance only parses its NumberCase text, so these cases need no
// engine or host.
class TypedNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(TypedNumbers, ParseAsDecimalOrPrefixedHexWithinTheWidth) {
    const NumberCase& c = GetParam();
    // The same text is parsed once per width, so one case pins both limits; for example
    // "2147483648" is refused at 32 bits but accepted at 64.
    const auto v32 = ParseOperatorInteger(c.text, IntegerWidth::Bits32);
    // Presence is asserted before the values are compared, so the dereference of the expected
    // optional below only happens when both sides hold a value.
    ASSERT_EQ(v32.has_value(), c.bits32.has_value()) << c.text;
    if (v32) {
        EXPECT_EQ(*v32, *c.bits32) << c.text;
    }
    const auto v64 = ParseOperatorInteger(c.text, IntegerWidth::Bits64);
    ASSERT_EQ(v64.has_value(), c.bits64.has_value()) << c.text;
    if (v64) {
        EXPECT_EQ(*v64, *c.bits64) << c.text;
    }
}

// Typed empty optionals, so a refusal in the case table reads as None32 or None64 and converts
// without ambiguity inside the NumberCase braces.
constexpr auto None32 = std::optional<std::uint32_t>{};
constexpr auto None64 = std::optional<std::uint64_t>{};

// The cases fix the parse rules. Leading spaces are skipped, but a trailing space refuses ("1 ").
// The prefixes 0x, 0X, x, X and $ select hex. A sign wraps the value into the width, so "-1" gives
// all ones and "-0x10" gives 0xFFFFFFF0. Decimal text at 32 bits is limited to
// -2147483648..2147483647, while hex reaches 0xFFFFFFFF. At 64 bits decimal stops at
// 9223372036854775807, yet 0xFFFFFFFFFFFFFFFF is accepted. A bare prefix or sign, a second sign, a
// dot or a stray letter refuses at both widths.
INSTANTIATE_TEST_SUITE_P(
    Texts, TypedNumbers,
    ::testing::Values(
        NumberCase{"0", 0u, 0ull}, NumberCase{"123", 123u, 123ull}, NumberCase{"   42", 42u, 42ull},
        NumberCase{"+7", 7u, 7ull}, NumberCase{"-1", 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull},
        NumberCase{"0x1F", 0x1Fu, 0x1Full}, NumberCase{"0X1f", 0x1Fu, 0x1Full}, NumberCase{"x10", 0x10u, 0x10ull},
        NumberCase{"X10", 0x10u, 0x10ull}, NumberCase{"$ff", 0xFFu, 0xFFull},
        NumberCase{"0xFFFFFFFF", 0xFFFFFFFFu, 0xFFFFFFFFull}, NumberCase{"-0x10", 0xFFFFFFF0u, 0xFFFFFFFFFFFFFFF0ull},
        NumberCase{"0x100000000", None32, 0x100000000ull}, NumberCase{"2147483647", 0x7FFFFFFFu, 2147483647ull},
        NumberCase{"2147483648", None32, 2147483648ull}, NumberCase{"4294967295", None32, 4294967295ull},
        NumberCase{"-2147483648", 0x80000000u, 0xFFFFFFFF80000000ull},
        NumberCase{"-2147483649", None32, 0xFFFFFFFF7FFFFFFFull},
        NumberCase{"9223372036854775807", None32, 0x7FFFFFFFFFFFFFFFull},
        NumberCase{"9223372036854775808", None32, None64},
        NumberCase{"0xFFFFFFFFFFFFFFFF", None32, 0xFFFFFFFFFFFFFFFFull},
        NumberCase{"0x1FFFFFFFFFFFFFFFF", None32, None64}, NumberCase{"", None32, None64},
        NumberCase{"   ", None32, None64}, NumberCase{"0x", None32, None64}, NumberCase{"$", None32, None64},
        NumberCase{"-", None32, None64}, NumberCase{"12a", None32, None64}, NumberCase{"1 ", None32, None64},
        NumberCase{"abc", None32, None64}, NumberCase{"0xG1", None32, None64}, NumberCase{"--1", None32, None64},
        NumberCase{"1.5", None32, None64}, NumberCase{"0x 1", None32, None64}));

// --- the engine alone ---------------------------------------------------------------

std::uint32_t Sum(const std::uint8_t* bytes, std::uint32_t first, std::uint32_t last) {
    // Adds bytes[first..last] with both ends included, wrapping in 32 bits. The tests compare sums
    // taken before and after a call, so any byte written outside the expected spots shows up, and
    // the same sum rebuilds the checksum the engine logs.
    std::uint32_t s = 0;
    for (std::uint32_t i = first; i <= last; ++i) s += bytes[i];
    return s;
}

// A part with 128 KiB of flash at 0x08000000 and a 512-byte user page.
void UseSerialPart(ChipRecord& chip) {
    // The 0x200-byte page bounds user-data placements: offset 0x1FC is the last whole four-byte
    // slot and 0x200 is refused. The 128 KiB flash likewise makes 0x1FFFC the last whole
    // main-flash slot.
    chip.dataFlashSize = 0x200;
    chip.flashSizeKB = 128;
    chip.programSizeKB = 128;
    chip.flashStart = 0x08000000;
    // flashStart + 128 KiB - 1; the constant-write test expects the main refresh to cover exactly
    // 0x08000000..0x0801FFFF.
    chip.flashEnd = 0x0801FFFF;
}

// Log lines since the mark: time-stamped ones as "LOG text", the rest as they are.
template <class Lines>
std::vector<std::string> LinesFrom(const Lines& all, std::size_t mark, const std::string& stamp) {
    std::vector<std::string> out;
    for (std::size_t i = mark; i < all.size(); ++i) {
        std::string l = all[i];
        // rfind(stamp, 0) == 0 is a starts-with test. Only lines carrying the stamp built from the
        // current timeText() are rewritten, and any other line is kept verbatim, so the
        // comparisons include unstamped lines such as the dotted separator.
        if (l.rfind(stamp, 0) == 0) l = "LOG " + l.substr(stamp.size());
        out.push_back(l);
    }
    return out;
}

// Drives the engine with no host attached. Its events recorder collects log lines, announced
// serial numbers and image refreshes for the assertions.
class SerialNumbersAlone : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        UseSerialPart(engine->chip);
        // The mark is taken after the fixture and the part are set up, so lines() returns only
        // what the test body caused.
        mark = events.lines.size();
    }
    std::vector<std::string> lines() const { return LinesFrom(events.lines, mark, "> " + engine->timeText() + " "); }
    // Returns a reference into the live settings, so writes made by a test are what
    // PlaceSerialNumber and the slot functions read.
    SerialNumberState& sn() { return engine->settings.sn; }
    std::size_t mark = 0;
};

// --- the engine on a host: the option controls show the numbers ----------------------------

class SerialNumbers : public HostFixture {
protected:
    // Runs the same engine under a host, so the advance is also seen through the option controls
    // (SNEdit, CheckBoxSN, ChkBoxPCSN, ChkBoxSNDP, GainEdit, AddrEdit).
    void SetUp() override {
        HostFixture::SetUp();
        // The controls must be installed before any options().get or setText call, or the named
        // controls would not exist for the test to set.
        InstallOptionControls(*host);
        UseSerialPart(Core(*host).chip);
        mark = host->log.size();
    }
    // Same filtering as the engine-only fixture, but over the host's log and with the stamp built
    // from the core the host wraps.
    std::vector<std::string> lines() const { return LinesFrom(host->log.lines(), mark, "> " + Core(*host).timeText() + " "); }
    SerialNumberState& sn() { return Core(*host).settings.sn; }
    OptionsModel& options() { return host->options; }
    std::size_t mark = 0;
};

// Placement: where the four bytes go, in which order, or the refusal.
struct PlaceCase {
    const char* name;
    std::uint32_t address;
    // With value 0x12345678, true puts 0x12 at the lowest address and false puts 0x78 there.
    bool msbFirst;
    bool info;             // InfoImage, else MainImage
    std::uint32_t offset;  // where the first byte lands
    Bytes expected;        // empty: refused
};

// Runs each PlaceCase on the engine alone, with the part set up by UseSerialPart.
class Placement : public SerialNumbersAlone, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(Placement, WritesTheValueInItsRegionAndByteOrderOrRefuses) {
    const PlaceCase& c = GetParam();
    sn().snAddress = c.address;
    sn().snValue = 0x12345678;
    sn().msbFirst = c.msbFirst;
    std::uint8_t* main = engine->images.mainImage();
    std::uint8_t* info = engine->images.infoImage();
    // The main sum runs through 0x100003 so that the refused 0x00100000 case would still show a
    // four-byte write at the region end.
    const std::uint32_t mainBefore = Sum(main, 0, 0x100003);
    const std::uint32_t infoBefore = Sum(info, 0, kInfoImageSize - 1);

    const bool placed = PlaceSerialNumber(*engine);

    if (c.expected.empty()) {
        EXPECT_FALSE(placed);
        // The expected reason is taken from SerialRegion itself. An address classed as main flash
        // must log kSnBeyondFlash and anything else kSnAddressInvalid, so the test pins the
        // message per region without fixing how each refused address is classed.
        const char* why = SerialRegion(c.address) == SnRegion::MainFlash ? kSnBeyondFlash : kSnAddressInvalid;
        EXPECT_EQ(lines(), std::vector<std::string>{std::string("LOG ") + why});
        EXPECT_EQ(Sum(main, 0, 0x100003), mainBefore);
        EXPECT_EQ(Sum(info, 0, kInfoImageSize - 1), infoBefore);
        return;
    }
    ASSERT_TRUE(placed);
    const std::uint8_t* image = c.info ? info : main;
    EXPECT_EQ(Bytes(image + c.offset, image + c.offset + 4), c.expected);
    // Nothing else changed: the other image is untouched, the bytes around are erased.
    if (c.offset > 0) {
        EXPECT_EQ(image[c.offset - 1], 0xFF);
    }
    EXPECT_EQ(image[c.offset + 4], 0xFF);
    // The image the number did not go to must sum exactly as before, so a placement never writes
    // both images.
    EXPECT_EQ(Sum(c.info ? main : info, 0, c.info ? 0x100003 : kInfoImageSize - 1), c.info ? mainBefore : infoBefore);

    char sum[64];
    // The checksum line depends on the region. User data logs a dotted line and then a four-digit
    // sum over the 0x200-byte page. Main flash logs one eight-digit sum over the 128 KiB flash,
    // 0..0x1FFFF. Both sums are taken after the write.
    if (c.info) {
        std::snprintf(sum, sizeof sum, "LOG S/N Data Flash AccChkSum = 0x%04X", Sum(info, 0, 0x1FF));
        EXPECT_EQ(lines(), (std::vector<std::string>{"...........................................", sum}));
    } else {
        std::snprintf(sum, sizeof sum, "LOG SN Main Flash AccChkSum = 0x%08X", Sum(main, 0, 0x1FFFF));
        EXPECT_EQ(lines(), std::vector<std::string>{sum});
    }
}

// Main-flash addresses count from 0, not from 0x08000000, and the absolute base is refused.
// 0x0001FFFC holds bytes 0x1FFFC..0x1FFFF, the last whole slot, while 0x0001FFFD would spill one
// byte past 128 KiB. For user data, 0x0FE00010 lands at info offset 0x10, and 0x0FE00200 refuses
// because the page is only 0x200 bytes long. 0xFFFFFFFF, used as the Disabled address, is refused
// like any other invalid address.
INSTANTIATE_TEST_SUITE_P(
    Addresses, Placement,
    ::testing::Values(PlaceCase{"MainLeastSignificantFirst", 0x0000FFF0, false, false, 0xFFF0, {0x78, 0x56, 0x34, 0x12}},
                      PlaceCase{"MainMostSignificantFirst", 0x0000FFF0, true, false, 0xFFF0, {0x12, 0x34, 0x56, 0x78}},
                      PlaceCase{"MainAcrossTwoRows", 0x0000001E, false, false, 0x1E, {0x78, 0x56, 0x34, 0x12}},
                      PlaceCase{"MainLastWhole", 0x0001FFFC, false, false, 0x1FFFC, {0x78, 0x56, 0x34, 0x12}},
                      PlaceCase{"MainPastTheFlash", 0x0001FFFD, false, false, 0, {}},
                      PlaceCase{"MainLastAddress", 0x000FFFFF, false, false, 0, {}},
                      PlaceCase{"MainRegionEnd", 0x00100000, false, false, 0, {}},
                      PlaceCase{"UserData", 0x0FE00010, false, true, 0x10, {0x78, 0x56, 0x34, 0x12}},
                      PlaceCase{"UserDataMostSignificantFirst", 0x0FE00010, true, true, 0x10, {0x12, 0x34, 0x56, 0x78}},
                      PlaceCase{"UserDataLastWhole", 0x0FE001FC, false, true, 0x1FC, {0x78, 0x56, 0x34, 0x12}},
                      PlaceCase{"UserDataAtPageSize", 0x0FE00200, false, true, 0, {}},
                      PlaceCase{"UserDataAbovePageSize", 0x0FE00201, false, true, 0, {}},
                      PlaceCase{"BootLoaderArea", 0x0FE10000, false, true, 0, {}},
                      PlaceCase{"Disabled", 0xFFFFFFFF, false, false, 0, {}},
                      PlaceCase{"FlashBase", 0x08000000, false, false, 0, {}}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// A number straddling a 16-byte row boundary must refresh both rows in the view of its own region
// and emit exactly one changed signal there, with none on the other view.
TEST_F(SerialNumbersAlone, PlacementRefreshesTheTwoRowsOfTheAffectedView) {
    struct Case {
        std::uint32_t address;
        bool info;
    };
    int mainChanges = 0, userChanges = 0;
    engine->images.mainView.changed.connect([&] { ++mainChanges; });
    engine->images.userView.changed.connect([&] { ++userChanges; });
    for (const Case c : {Case{0x0000FFFE, false}, Case{0x0FE0001E, true}}) {
        HexView& main = engine->images.mainView;
        HexView& user = engine->images.userView;
        // Views are rebuilt on each pass so the cell texts come only from this placement, and the
        // counters are reset after the appends so the setup's own signals are not counted.
        main.clear();
        user.clear();
        main.append(engine->images.mainImage(), 0x2000, 0x08000000, 8);
        user.append(engine->images.infoImage(), 0x20, 0x0FE00000, 6);
        mainChanges = userChanges = 0;

        sn().snAddress = c.address;
        // The hex cells below read 44 43 | 42 41, so with this fixture's settings the value goes
        // out least significant byte first.
        sn().snValue = 0x41424344;  // "ABCD" most significant first
        ASSERT_TRUE(PlaceSerialNumber(*engine));

        const HexView& view = c.info ? user : main;
        // For 0x0000FFFE the row is 0xFFFE / 16 = 0xFFF, and in-row offset 14 shows in hex column
        // 15 (the hex cells count from 1), so the last two bytes fall into row + 1, columns 1 and
        // 2.
        const std::uint32_t row = (c.address & 0xFFFFF) / 16;
        EXPECT_EQ(mainChanges, c.info ? 0 : 1);
        EXPECT_EQ(userChanges, c.info ? 1 : 0);
        EXPECT_EQ(view.cellText(row, 15), "44");
        EXPECT_EQ(view.cellText(row, 16), "43");
        EXPECT_EQ(view.cellText(row + 1, 1), "42");
        EXPECT_EQ(view.cellText(row + 1, 2), "41");
        // The text column shows printable bytes as characters and the rest as dots, so 0x44 0x43
        // end row one as "DC" and 0x42 0x41 begin row two as "BA".
        EXPECT_EQ(view.cellText(row, HexView::kTextColumn), "..............DC");
        EXPECT_EQ(view.cellText(row + 1, HexView::kTextColumn), "BA..............");
    }
}

// A cleared view has no rows, so writing the number into the image must not raise changed on it.
TEST_F(SerialNumbersAlone, PlacementOutsideTheViewLeavesItAlone) {
    HexView& view = engine->images.mainView;
    view.clear();
    int changes = 0;
    view.changed.connect([&] { ++changes; });
    sn().snAddress = 0x0000FFF0;
    ASSERT_TRUE(PlaceSerialNumber(*engine));
    EXPECT_EQ(changes, 0);
}

// With no user page at all, even the page's first address counts as an invalid address.
TEST_F(SerialNumbersAlone, AUserDataNumberOnAPartWithoutPageIsRefused) {
    engine->chip.dataFlashSize = 0;
    sn().snAddress = 0x0FE00000;
    sn().snValue = 1;
    EXPECT_FALSE(PlaceSerialNumber(*engine));
    EXPECT_EQ(lines(), (std::vector<std::string>{std::string("LOG ") + kSnAddressInvalid}));
}

// After a chip: the next number to hand out, and what SNEdit shows.
struct AdvanceCase {
    const char* name;
    std::uint32_t value;
    // Added per unit slot and again after the chip. A chip's number is value + slot * gain and the
    // next number is that plus the gain, all modulo 2^32.
    std::uint16_t gain;
    int slot;
    bool online;
    bool enabled;
    bool decimal;
    // Both nullptr and "untouched" leave SNEdit as preset. The engine-only test tells them apart
    // only to decide whether a new number should have been announced, which happens in neither
    // case.
    std::uint32_t expectedValue;
    const char* expectedText;  // nullptr: SNEdit untouched
};

// Reads ChkBoxSNDP, CheckBoxSN and ChkBoxPCSN through the host, so the text written to SNEdit
// follows the display switch.
class Advance : public SerialNumbers, public ::testing::WithParamInterface<AdvanceCase> {};

TEST_P(Advance, TheNextNumberFollowsTheChipsNumberModulo32Bits) {
    const AdvanceCase& c = GetParam();
    options().setChecked("ChkBoxSNDP", c.decimal);
    options().setChecked("CheckBoxSN", c.enabled);
    options().setChecked("ChkBoxPCSN", c.online);
    options().setText("SNEdit", "untouched");
    sn().snValue = c.value;
    sn().snGain = c.gain;
    // The engine's online flag is set only when both check boxes are on, which is what the OffLine
    // and Disabled cases depend on.
    sn().online = c.enabled && c.online;

    // true says the number was placed, so the channels may receive numbers. Channel 3 then takes
    // slot c.slot, and a successful finish advances the number.
    ClearSerialSlots(Core(*host), true);
    AssignSerialSlot(Core(*host), 3, c.slot);
    FinishChannelSerial(Core(*host), 3, Outcome::Success());

    EXPECT_EQ(sn().snValue, c.expectedValue);
    EXPECT_EQ(options().get("SNEdit").text, c.expectedText ? c.expectedText : "untouched");
}

// Worked cases: 0xFFFFFFFF + 4 wraps to 3. ThirdChipOfTheRun numbers its chip 0x100 + 2 * 2 =
// 0x104, and the next number is 0x104 + 2 = 0x106. 0x7FFFFFFF + 1 shows as unsigned "2147483648"
// in decimal. Zero gain leaves the value where it was and SNEdit untouched. Off-line or disabled
// also leaves the value unchanged.
const AdvanceCase kAdvanceCases[] = {
    {"WrapsAround", 0xFFFFFFFF, 4, 0, true, true, false, 0x00000003, "0x00000003"},
    {"Hex", 0x0000ABCD, 0x10, 0, true, true, false, 0x0000ABDD, "0x0000ABDD"},
    {"ThirdChipOfTheRun", 0x100, 2, 2, true, true, false, 0x106, "0x00000106"},
    {"DecimalUnsigned", 0x7FFFFFFF, 1, 0, true, true, true, 0x80000000, "2147483648"},
    {"NoGain", 5, 0, 0, true, true, false, 5, "untouched"},
    {"OffLine", 5, 1, 0, false, true, false, 5, nullptr},
    {"Disabled", 5, 1, 0, true, false, false, 5, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, Advance, ::testing::ValuesIn(kAdvanceCases),
                         [](const ::testing::TestParamInfo<AdvanceCase>& info) { return std::string(info.param.name); });

// The engine's side of the same cases: the next number, announced when it moved.
class AdvanceAlone : public SerialNumbersAlone, public ::testing::WithParamInterface<AdvanceCase> {};

// The same table run without a host: the value must match, and events.serials records a number
// only when the value actually moved.
TEST_P(AdvanceAlone, TheNextNumberFollowsTheChipsNumberModulo32Bits) {
    const AdvanceCase& c = GetParam();
    sn().snValue = c.value;
    sn().snGain = c.gain;
    sn().online = c.enabled && c.online;

    ClearSerialSlots(*engine, true);
    AssignSerialSlot(*engine, 3, c.slot);
    FinishChannelSerial(*engine, 3, Outcome::Success());

    EXPECT_EQ(sn().snValue, c.expectedValue);
    // "untouched" marks the zero-gain case, where nothing moved, so it counts as no announcement
    // just like nullptr.
    const bool moved = c.expectedText != nullptr && std::string(c.expectedText) != "untouched";
    EXPECT_EQ(events.serials, moved ? std::vector<std::uint32_t>{c.expectedValue} : std::vector<std::uint32_t>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, AdvanceAlone, ::testing::ValuesIn(kAdvanceCases),
                         [](const ::testing::TestParamInfo<AdvanceCase>& info) { return std::string(info.param.name); });

// Runs of 4 and 10 units, three in a row, chips ending in any order, one
// failing chip per run: no number is handed out twice, and the numbers of
// the good chips are consecutive but for the failed chips' numbers.
TEST_F(SerialNumbersAlone, ConsecutiveRunsHandOutEveryNumberOnce) {
    for (const int units : {4, 10}) {
        sn().snValue = 1000;
        sn().snGain = 1;
        sn().online = true;
        std::vector<std::uint32_t> programmed;
        std::vector<std::uint32_t> skipped;
        for (int run = 0; run < 3; ++run) {
            ClearSerialSlots(*engine, true);
            // Each run's numbers start from the value left by the previous run; with gain 1 and
            // slot ch, channel ch's number is base + ch.
            const std::uint32_t base = sn().snValue;
            for (int ch = 0; ch < units; ++ch) AssignSerialSlot(*engine, ch, ch);
            // The failing channel changes each run, so for four units channels 1, 2 and 3 fail in
            // turn.
            const int failing = (run + 1) % units;
            // The last chip started ends first.
            for (int ch = units - 1; ch >= 0; --ch) {
                // Channels finish from the last to the first, so the advance must depend on the
                // slots handed out, not on the order in which chips end.
                const std::uint32_t own = base + static_cast<std::uint32_t>(ch);
                if (ch == failing) {
                    skipped.push_back(own);
                    // Any non-success outcome; its number is logged as skipped and is not handed
                    // to a later chip.
                    FinishChannelSerial(*engine, ch, Outcome::Status(0x23));
                } else {
                    programmed.push_back(own);
                    FinishChannelSerial(*engine, ch, Outcome::Success());
                }
            }
        }
        std::vector<std::uint32_t> all = programmed;
        all.insert(all.end(), skipped.begin(), skipped.end());
        std::sort(all.begin(), all.end());
        ASSERT_EQ(all.size(), static_cast<std::size_t>(3 * units));
        for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], 1000u + i) << units;
        // Each run moves the value past all of its slots, failed ones included. Three runs of four
        // units therefore end at 1000 + 12, and the sorted numbers are 1000..1011 with no repeats.
        EXPECT_EQ(sn().snValue, 1000u + 3u * static_cast<std::uint32_t>(units));
        for (const std::uint32_t n : skipped) {
            char text[96];
            // The skipped number is printed as eight hex digits, so the search text must match
            // that form exactly.
            std::snprintf(text, sizeof text, "S/N 0x%08X is skipped: the chip was not programmed.", n);
            bool logged = false;
            for (const auto& line : events.lines) logged = logged || line.find(text) != std::string::npos;
            EXPECT_TRUE(logged) << text;
        }
    }
}

// A refused placement writes no number on any channel: the image stays as it
// is and no channel lays a number over it.
TEST_F(SerialNumbersAlone, ARefusedPlacementWritesNoNumberOnAnyChannel) {
    engine->chip.dataFlashSize = 512;
    sn().snAddress = 0x0FE00300;  // beyond a 512-byte user page
    sn().snValue = 0x11223344;
    sn().snGain = 1;
    sn().online = true;
    // The refused placement's false goes straight into ClearSerialSlots, so every slot of the run
    // is marked as carrying no number.
    ClearSerialSlots(*engine, PlaceSerialNumber(*engine));
    // substr(11) drops the time-stamp prefix so that only the message is compared.
    EXPECT_EQ(events.lines.back().substr(11), kSnAddressInvalid);
    for (int ch = 0; ch < 4; ++ch) AssignSerialSlot(*engine, ch, ch);
    std::uint8_t bytes[16];
    std::memset(bytes, 0xFF, sizeof bytes);
    for (int ch = 0; ch < 4; ++ch) {
        // Each channel's overlay over 16 erased bytes at page offset 0x300 must leave them all
        // 0xFF, so no channel writes a number after the refusal.
        OverlayChannelSerial(*engine, ch, SnRegion::UserData, bytes, 0x300, sizeof bytes);
        for (const std::uint8_t b : bytes) EXPECT_EQ(b, 0xFF) << ch;
    }
}

// A main-flash number beyond the loaded data grows the programmed range; one
// beyond the chip's flash is refused before anything is written.
TEST_F(SerialNumbersAlone, ANumberBeyondTheLoadedDataIsProgrammedToo) {
    // Only 16 KiB of the 256 KiB part is loaded, with the end at 0x3FFF.
    engine->chip.flashSizeKB = 256;
    engine->chip.programSizeKB = 16;
    engine->chip.flashStart = 0;
    engine->chip.flashEnd = 0x3FFF;
    sn().snValue = 0x01020304;
    sn().snAddress = 0x0000FFF0;
    // The number occupies bytes 0xFFF0..0xFFF3, past the loaded end, so the programmed range grows
    // to 64 KiB with its end at 0xFFFF.
    ASSERT_TRUE(PlaceSerialNumber(*engine));
    EXPECT_EQ(engine->chip.programSizeKB, 64);
    EXPECT_EQ(engine->chip.flashEnd, 0xFFFFu);
    sn().snAddress = 0x0003FFFE;  // the last two bytes would lie past 256 KiB
    // 0x3FFFE + 3 = 0x40001 lies past the 0x3FFFF end of 256 KiB; the byte at the first address
    // must stay as it was, showing nothing was written before the refusal.
    const std::uint8_t before = engine->images.mainImage()[0x3FFFE];
    EXPECT_FALSE(PlaceSerialNumber(*engine));
    EXPECT_EQ(events.lines.back().substr(11), kSnBeyondFlash);
    EXPECT_EQ(engine->images.mainImage()[0x3FFFE], before);
}

// Two different sums come from one setting. snIncrement is gain times unit count cut to 16 bits: 3
// * 4 = 12, any gain times 0 units is 0, and 0x4000 * 4 = 0x10000 becomes 0. The next number in
// SNEdit is the chip's own plus the gain alone, for example 0x10 + 0x4000 = 0x4010.
TEST_F(SerialNumbers, IncrementIsGainTimesUnitCountAndFollowsTheControlsEachRun) {
    struct Case {
        const char* gain;
        std::uint8_t units;
        std::uint16_t increment;
        const char* afterOneChip;
    };
    options().setChecked("CheckBoxSN", true);
    options().setChecked("ChkBoxPCSN", true);
    options().setText("AddrEdit", "0x0000FFF0");
    // The settings block carries gain x units for the units' own counting;
    // the host's next number is the chip's own plus the gain.
    for (const Case c : {Case{"0x01", 4, 4, "0x00000011"}, Case{"0x01", 0, 0, "0x00000011"},
                         Case{"3", 4, 12, "0x00000013"}, Case{"0x4000", 4, 0, "0x00004010"}}) {
        // Both edits are rewritten each pass, because the previous pass's advance changed SNEdit.
        options().setText("GainEdit", c.gain);
        options().setText("SNEdit", "0x00000010");
        // The unit count is read when the settings are collected, so it must be set before
        // CollectControlSettings.
        Core(*host).state.unitCount = c.units;
        // Reads the edits into the settings and returns false when a text does not parse, as the
        // next test shows.
        ASSERT_TRUE(CollectControlSettings(*host)) << c.gain;
        EXPECT_EQ(sn().snIncrement, c.increment) << c.gain << " x " << int(c.units);
        EXPECT_EQ(sn().snValue, 0x10u);
        ClearSerialSlots(Core(*host), true);
        AssignSerialSlot(Core(*host), 0, 0);
        FinishChannelSerial(Core(*host), 0, Outcome::Success());
        EXPECT_EQ(options().get("SNEdit").text, c.afterOneChip) << c.gain << " x " << int(c.units);
    }
}

// A decimal value advanced past 0x7FFFFFFF is written as unsigned text, which the 32-bit parse
// limits to 2147483647, so the next collection fails.
TEST_F(SerialNumbers, ADecimalValueAbove31BitsIsShownButCannotBeReadBack) {
    options().setChecked("CheckBoxSN", true);
    options().setChecked("ChkBoxPCSN", true);
    options().setChecked("ChkBoxSNDP", true);
    options().setText("GainEdit", "1");
    options().setText("SNEdit", "2147483647");
    Core(*host).state.unitCount = 1;
    ASSERT_TRUE(CollectControlSettings(*host));
    ClearSerialSlots(Core(*host), true);
    AssignSerialSlot(Core(*host), 0, 0);
    FinishChannelSerial(Core(*host), 0, Outcome::Success());
    EXPECT_EQ(options().get("SNEdit").text, "2147483648");
    // The refusal is shown as a message box recorded in op.boxes with an "error:" prefix, and the
    // collection returns false.
    EXPECT_FALSE(CollectControlSettings(*host));
    ASSERT_FALSE(op.boxes.empty());
    EXPECT_EQ(op.boxes.back(), "error:'2147483648' is not a valid integer value");
}

// The decimal-display switch rewrites SNEdit.
struct DisplayCase {
    const char* text;
    bool decimal;        // ChkBoxSNDP after the click
    const char* shown;   // nullptr: refused, text unchanged
};

// The click reads SNEdit and rewrites it in the form selected by ChkBoxSNDP after the click.
class DisplaySwitch : public SerialNumbers, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(DisplaySwitch, RewritesTheNumberInTheChosenForm) {
    const DisplayCase& c = GetParam();
    options().setText("SNEdit", c.text);
    options().setChecked("ChkBoxSNDP", c.decimal);
    // The cases show the switch accepting texts the 32-bit collection refuses: "4294967295"
    // becomes 0xFFFFFFFF, and "2147483648" stays as it is. Decimal output here is unsigned, so
    // "-1" shows as 4294967295, unlike the signed decimal the restore writes. "abc" and empty text
    // keep the text and raise one error box.
    ChkBoxSNDPClick(*host);
    if (c.shown) {
        EXPECT_EQ(options().get("SNEdit").text, c.shown);
        EXPECT_TRUE(op.boxes.empty());
    } else {
        EXPECT_EQ(options().get("SNEdit").text, c.text);
        EXPECT_EQ(op.boxes, std::vector<std::string>{std::string("error:'") + c.text + "' is not a valid integer value"});
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, DisplaySwitch,
                         ::testing::Values(DisplayCase{"0x0000001F", true, "31"}, DisplayCase{"31", false, "0x0000001F"},
                                           DisplayCase{"4294967295", false, "0xFFFFFFFF"},
                                           DisplayCase{"0x1FFFFFFFF", true, "4294967295"},
                                           DisplayCase{"-1", true, "4294967295"},
                                           DisplayCase{"0xFFFFFFFF", true, "4294967295"},
                                           DisplayCase{"2147483648", true, "2147483648"},
                                           DisplayCase{"abc", true, nullptr}, DisplayCase{"", false, nullptr}));

// Project restore: the controls from the restored state.
struct RestoreCase {
    const char* name;
    // Any non-zero value checks CheckBoxSN and enables SNEdit and ChkBoxPCSN.
    std::uint8_t enable;
    std::uint16_t gain;
    std::uint32_t value;
    std::uint32_t address;
    bool decimal;
    // The gain is shown in hex with at least two digits, so 2 gives "0x02" and 0x1234 stays
    // "0x1234".
    const char* gainText;
    const char* snText;
    const char* addrText;
};

class Restore : public SerialNumbers, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(Restore, SetsTheControlsFromTheRestoredState) {
    const RestoreCase& c = GetParam();
    options().setChecked("ChkBoxSNDP", c.decimal);
    sn().snEnable = c.enable;
    sn().snGain = c.gain;
    sn().snValue = c.value;
    sn().snAddress = c.address;
    // The expectations cover both forms. Hex values take eight digits. Decimal is signed here, so
    // 0x80000000 shows as "-2147483648". In the Disabled case AddrEdit shows 0x0000FFF0, not the
    // stored 0xFFFFFFFF.
    RestoreSerialNumberControls(*host);
    EXPECT_EQ(options().get("CheckBoxSN").checked, c.enable != 0);
    EXPECT_EQ(options().get("GainEdit").text, c.gainText);
    EXPECT_EQ(options().get("SNEdit").text, c.snText);
    EXPECT_EQ(options().get("AddrEdit").text, c.addrText);
    // The edits follow the check box.
    EXPECT_EQ(options().get("SNEdit").enabled, c.enable != 0);
    EXPECT_EQ(options().get("ChkBoxPCSN").enabled, c.enable != 0);
}

INSTANTIATE_TEST_SUITE_P(
    States, Restore,
    ::testing::Values(RestoreCase{"Hex", 15, 2, 0x0000ABCD, 0x0FE00010, false, "0x02", "0x0000ABCD", "0x0FE00010"},
                      RestoreCase{"DecimalIsSigned", 15, 0x10, 0x80000000, 0x0000FFF0, true, "0x10",
                                  "-2147483648", "0x0000FFF0"},
                      RestoreCase{"WideGain", 15, 0x1234, 7, 0x100, true, "0x1234", "7", "0x00000100"},
                      RestoreCase{"Disabled", 0, 1, 0, 0xFFFFFFFF, false, "0x01", "0x00000000", "0x0000FFF0"}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

// --- the S/N constant --------------------------------------------------------------------

struct BytesCase {
    // The text is upper-cased before conversion, so the expected bytes are those of the
    // upper-cased text.
    const char* text;
    ConstantKind kind;
    Bytes expected;
};

class ConstantText : public ::testing::TestWithParam<BytesCase> {};

TEST_P(ConstantText, TurnsIntoTheseBytes) {
    const BytesCase& c = GetParam();
    const std::string b = ConstantBytes(UpperCaseConstantText(c.text), c.kind);
    EXPECT_EQ(Bytes(b.begin(), b.end()), c.expected) << c.text;
}

// Hex texts split on single spaces, and each field gives its last two hex digits: "333" gives 0x33
// and "12345" gives 0x45. Characters that are not hex digits are dropped, so "G1" gives 0x01. An
// empty field between or before separators gives 0x00, but a trailing space adds nothing. ASCII
// texts are upper-cased, so "ab" becomes 0x41 0x42. "\xC3\xA9" becomes the single byte 0xE9, and a
// character that does not fit one byte becomes '?'.
INSTANTIATE_TEST_SUITE_P(
    Texts, ConstantText,
    ::testing::Values(BytesCase{"1 22 333", ConstantKind::Hex, {0x01, 0x22, 0x33}},
                      BytesCase{"G1", ConstantKind::Hex, {0x01}},
                      BytesCase{"11  22", ConstantKind::Hex, {0x11, 0x00, 0x22}},
                      BytesCase{"11 ", ConstantKind::Hex, {0x11}}, BytesCase{" ", ConstantKind::Hex, {0x00}},
                      BytesCase{"ab cD", ConstantKind::Hex, {0xAB, 0xCD}},
                      BytesCase{"12345", ConstantKind::Hex, {0x45}},
                      BytesCase{"\xE4\xB8\xAD" "1", ConstantKind::Hex, {0x01}},
                      BytesCase{"ab", ConstantKind::Ascii, {0x41, 0x42}},
                      BytesCase{"S/N 1", ConstantKind::Ascii, {'S', '/', 'N', ' ', '1'}},
                      BytesCase{"\xC3\xA9", ConstantKind::Ascii, {0xE9}},
                      BytesCase{"\xE4\xB8\xAD", ConstantKind::Ascii, {'?'}},
                      BytesCase{"", ConstantKind::Ascii, {}}, BytesCase{"", ConstantKind::Hex, {}}));

// Texts longer than kConstantMaxChars are cut before conversion.
TEST(ConstantTextLimit, OnlyTheFirst255CharactersCount) {
    const std::string text(300, '7');
    EXPECT_EQ(ConstantBytes(text, ConstantKind::Ascii).size(), kConstantMaxChars);
    std::string hex;
    // Three hundred characters cut to the first 255 leave 127 "1 " pairs and a final "1", which is
    // 128 fields and so 128 bytes.
    for (int i = 0; i < 150; ++i) hex += "1 ";
    EXPECT_EQ(ConstantBytes(hex, ConstantKind::Hex).size(), 128u);  // 255 characters: 128 bytes
}

// expected lists every byte the write must change, as an image offset and its value; all other
// bytes must stay erased.
struct ConstantCase {
    const char* name;
    const char* address;
    ConstantArea area;
    ConstantKind kind;
    const char* data;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> expected;  // image offset, byte
};

class Constant : public SerialNumbersAlone, public ::testing::WithParamInterface<ConstantCase> {};

TEST_P(Constant, WritesIntoTheChosenAreaAndRefreshesIt) {
    const ConstantCase& c = GetParam();
    const bool main = c.area == ConstantArea::MainFlash;
    const std::uint8_t* image = main ? engine->images.mainImage() : engine->images.infoImage();
    const std::uint32_t before = Sum(image, 0, main ? 0xFFFFF : kInfoImageSize - 1);

    std::string message = "stale";
    // The message starts as "stale" so the test shows that a successful write clears it.
    ASSERT_EQ(WriteSerialConstant(*engine, {c.address, c.area, c.kind, c.data}, message), ConstantResult::Written);
    EXPECT_EQ(message, "");

    std::uint32_t expectedSum = before;
    for (auto [offset, byte] : c.expected) {
        EXPECT_EQ(image[offset], byte) << std::hex << offset;
        // Each expected spot was 0xFF before the write, so its change to the sum is byte - 0xFF.
        // The final sum then matches only if nothing else was written.
        expectedSum = expectedSum - 0xFF + byte;
    }
    EXPECT_EQ(Sum(image, 0, main ? 0xFFFFF : kInfoImageSize - 1), expectedSum) << "bytes written elsewhere";
    std::vector<std::pair<std::uint32_t, std::uint32_t>> mainShown;
    int infoShown = 0;
    // events.images records each refresh the write asked for, with its area and range.
    for (const auto& [area, s, e] : events.images) {
        if (area == ImageArea::MainFlash) mainShown.emplace_back(s, e);
        else ++infoShown;
    }
    if (main) {
        // A main-flash write refreshes exactly the part's whole flash range once and never the
        // info view; a data-area write refreshes the info image once.
        EXPECT_EQ(mainShown, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x08000000, 0x0801FFFF}}));
        EXPECT_EQ(infoShown, 0);
    } else {
        EXPECT_TRUE(mainShown.empty());
        EXPECT_EQ(infoShown, 1);
    }
}

// The constant accepts the absolute base, so 0x08000010 lands at offset 0x10, although placement
// refuses addresses there. Main writes wrap within 1 MiB, so 0xFFFFF is followed by 0. Data hex
// wraps at 64 KiB, so 0xFFFF is followed by 0, while data ASCII runs on to 0x10000. The data area
// uses only the address's low 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, Constant,
    ::testing::Values(
        ConstantCase{"MainAscii", "0x00001000", ConstantArea::MainFlash, ConstantKind::Ascii, "ab",
                     {{0x1000, 0x41}, {0x1001, 0x42}}},
        ConstantCase{"MainAsciiWrapsWithin1MiB", "0x000FFFFF", ConstantArea::MainFlash, ConstantKind::Ascii, "XYZ",
                     {{0xFFFFF, 'X'}, {0, 'Y'}, {1, 'Z'}}},
        ConstantCase{"MainHexFromFlashBase", "0x08000010", ConstantArea::MainFlash, ConstantKind::Hex, "1 22 333",
                     {{0x10, 0x01}, {0x11, 0x22}, {0x12, 0x33}}},
        ConstantCase{"MainHexWrapsWithin1MiB", "$FFFFF", ConstantArea::MainFlash, ConstantKind::Hex, "AA BB",
                     {{0xFFFFF, 0xAA}, {0, 0xBB}}},
        ConstantCase{"DataHex", "0x0FE00020", ConstantArea::DataFlash, ConstantKind::Hex, "G1 00",
                     {{0x20, 0x01}, {0x21, 0x00}}},
        ConstantCase{"DataHexWrapsWithinThePage", "0x0FE0FFFF", ConstantArea::DataFlash, ConstantKind::Hex, "11 22",
                     {{0xFFFF, 0x11}, {0, 0x22}}},
        ConstantCase{"DataAsciiRunsOn", "0x0FE0FFFF", ConstantArea::DataFlash, ConstantKind::Ascii, "ab",
                     {{0xFFFF, 0x41}, {0x10000, 0x42}}},
        ConstantCase{"DataAreaTakesTheLow16Bits", "0x00000004", ConstantArea::DataFlash, ConstantKind::Ascii, "1",
                     {{4, '1'}}}),
    [](const ::testing::TestParamInfo<ConstantCase>& info) { return std::string(info.param.name); });

// Each refusal must return its result and message and leave both the image and the refresh record
// untouched.
TEST_F(SerialNumbersAlone, ConstantRefusalsWriteNothing) {
    struct Case {
        std::uint8_t languageFlag;
        const char* address;
        const char* data;
        ConstantResult result;
        const char* message;
    };
    const std::uint32_t before = Sum(engine->images.mainImage(), 0, 0xFFFFF);
    // Empty data gives a message in the edition chosen by languageFlag, where 1 selects English.
    // An address that does not parse, including empty text, quotes the text back in the same form
    // as the SNEdit error, minus the box's "error:" prefix.
    for (const Case c : {Case{1, "0x0", "", ConstantResult::EmptyData, "Please input valid Serial No. Data!"},
                         Case{0, "0x0", "", ConstantResult::EmptyData, "请输入有效的序列号数据!"},
                         Case{1, "0xZZ", "11", ConstantResult::InvalidAddress, "'0xZZ' is not a valid integer value"},
                         Case{1, "", "11", ConstantResult::InvalidAddress, "'' is not a valid integer value"}}) {
        engine->state.languageFlag = c.languageFlag;
        std::string message;
        EXPECT_EQ(WriteSerialConstant(*engine, {c.address, ConstantArea::MainFlash, ConstantKind::Hex, c.data}, message),
                  c.result);
        EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(Sum(engine->images.mainImage(), 0, 0xFFFFF), before);
    EXPECT_TRUE(events.images.empty());
}

TEST(ConfigSnDialog, CaptionsOfBothEditionsAndTheAreaAddress) {
    const ConfigSnTexts& en = ConfigSnCaptions(true);
    const ConfigSnTexts& cn = ConfigSnCaptions(false);
    EXPECT_STREQ(en.caption, "Config S/N Constant");
    EXPECT_STREQ(cn.caption, "Config S/N Constant");
    EXPECT_STREQ(en.label6, "Data Starting Address:");
    EXPECT_STREQ(cn.label6, "数据存储首地址：   ");
    EXPECT_STREQ(en.radioSnCaption, " SN Address Scope ");
    EXPECT_STREQ(cn.radioSnCaption, " SN地址区域 ");
    EXPECT_STREQ(en.radioSnItems[0], "Main Flash Area");
    EXPECT_STREQ(en.radioSnItems[1], "Data Flash Area");
    EXPECT_STREQ(cn.radioSnItems[0], "主数据地址区");
    EXPECT_STREQ(cn.radioSnItems[1], "EEP数据地址区");
    // The caption and the data-type radio texts are the same in both editions; only the labels and
    // the area items differ.
    for (const ConfigSnTexts* t : {&en, &cn}) {
        EXPECT_STREQ(t->radioDtCaption, "数据类型");
        EXPECT_STREQ(t->radioDtItems[0], "ASCII字符数据");
        EXPECT_STREQ(t->radioDtItems[1], "16进制数据（如：11 22..,空格分隔）");
    }
    EXPECT_STREQ(en.label1, "Data Content:  ");
    EXPECT_STREQ(cn.label1, "数据内容：   ");
    // These default addresses match the bases the tests use: the data area at 0x0FE00000, as in
    // user-data placement, and main flash from 0.
    EXPECT_STREQ(ConstantAreaAddress(ConstantArea::DataFlash), "0x0FE00000");
    EXPECT_STREQ(ConstantAreaAddress(ConstantArea::MainFlash), "0x00000000");
}

}  // namespace
}  // namespace velcor::testing
