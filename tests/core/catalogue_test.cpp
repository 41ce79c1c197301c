// The chip catalogue: its contents, the flash size read from names, the
// derivation of the chip record through the selection dialog's steps, the
// family texts and the reset of the chip settings.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/chip_record.h"
#include "app/chip_selection.h"
#include "support/host_fixture.h"

namespace velcor {
namespace {

// --- the catalogue as data ---------------------------------------------------

struct SeriesRow {
    // Family the row must come from; the test compares it to the family loop it is walking, so a
    // row placed under the wrong family fails even if its series matches.
    Family family;
    const char* name;
    // Chip code the catalogue gives the whole series; codes are shared, e.g. the seven rows xG22
    // to xG28 all carry 0xC8.
    std::uint8_t code;
    // Number of part names in the series; first and last are the names at both ends of that list,
    // so a change inside the list is caught only through this count.
    std::size_t parts;
    const char* first;
    const char* last;
};

// Expected series in the order the dialog lists them: all EFM32 rows, then EFM8, then EFR, the
// order the test walks the families. Names are compared exactly, so the trailing space in the two
// EFM32G names is part of each name.
const SeriesRow kSeriesRows[] = {
    {Family::Efm32, "EFM32TG1xxFxx", 0x00, 8, "EFM32TG108F4", "EFM32TG110F32"},
    {Family::Efm32, "EFM32TG11BFxx", 0x08, 6, "EFM32TG11B140F64x", "EFM32TG11B520F128x"},
    {Family::Efm32, "EFM32TG2xxFxx", 0x00, 15, "EFM32TG210F8", "EFM32TG232F32"},
    {Family::Efm32, "EFM32TG8xxFxx", 0x00, 12, "EFM32TG822F8", "EFM32TG842F32"},
    {Family::Efm32, "EFM32G2xxFxx ", 0x10, 19, "EFM32G200F16", "EFM32G290F128"},
    {Family::Efm32, "EFM32G8xxFxx ", 0x10, 12, "EFM32G840F32", "EFM32G890F128"},
    {Family::Efm32, "EFM32LG2xxFxx", 0x20, 15, "EFM32LG230F64", "EFM32LG295F256"},
    {Family::Efm32, "EFM32LG3xxFxx", 0x20, 18, "EFM32LG330F64", "EFM32LG395F256"},
    {Family::Efm32, "EFM32LG8xxFxx", 0x20, 15, "EFM32LG840F64", "EFM32LG895F256"},
    {Family::Efm32, "EFM32LG9xxFxx", 0x20, 15, "EFM32LG940F64", "EFM32LG995F256"},
    {Family::Efm32, "EFM32GG1xxFxx", 0x38, 19, "EFM32GG11B110F2048", "EFM32GG12B810F1024"},
    {Family::Efm32, "EFM32GG2xxFxx", 0x30, 10, "EFM32GG230F512", "EFM32GG295F1024"},
    {Family::Efm32, "EFM32GG3xxFxx", 0x30, 10, "EFM32GG330F512", "EFM32GG395F1024"},
    {Family::Efm32, "EFM32GG8xxFxx", 0x30, 10, "EFM32GG840F512", "EFM32GG895F1024"},
    {Family::Efm32, "EFM32GG9xxFxx", 0x30, 10, "EFM32GG940F512", "EFM32GG995F1024"},
    {Family::Efm32, "EFM32WG2xxFxx", 0x40, 15, "EFM32WG230F64", "EFM32WG295F256"},
    {Family::Efm32, "EFM32WG3xxFxx", 0x40, 18, "EFM32WG330F64", "EFM32WG395F256"},
    {Family::Efm32, "EFM32WG8xxFxx", 0x40, 15, "EFM32WG840F64", "EFM32WG895F256"},
    {Family::Efm32, "EFM32WG9xxFxx", 0x40, 15, "EFM32WG940F64", "EFM32WG995F256"},
    {Family::Efm32, "EFM32ZG1xxFxx", 0x80, 8, "EFM32ZG108F4", "EFM32ZG110F32"},
    {Family::Efm32, "EFM32ZG2xxFxx", 0x80, 8, "EFM32ZG210F4", "EFM32ZG222F32"},
    {Family::Efm32, "EFM32HGxxxFxx", 0x90, 22, "EFM32HG108F32", "EFM32HG350F64"},
    {Family::Efm32, "EFM32JGxxxFxx", 0x50, 4, "EFM32JG1B100F128", "EFM32JG1B200F256"},
    {Family::Efm32, "EFM32PGxxxFxx", 0x60, 29, "EFM32PG1B100F128", "EFM32PG28B200F512IM68"},
    {Family::Efm8, "EFM8BBxxxFxxx", 0xE0, 19, "EFM8BB10F2Gxxx", "EFM8BB52F32Gxxx"},
    {Family::Efm8, "EFM8SBxxxFxxx", 0xE3, 6, "EFM8SB10F2Gxxx", "EFM8SB20F64Gxxx"},
    {Family::Efm8, "EFM8UBxxxFxxx", 0xE5, 5, "EFM8UB10F8Gxxx", "EFM8UB20F64Gxxx"},
    {Family::Efm8, "EFM8LBxxxFxxx", 0xE8, 5, "EFM8LB10F16Exx", "EFM8LB12F64Exx"},
    {Family::Efr, "EFR32BG1xxFxxx", 0xC2, 19, "EFR32BG1B132F128", "EFR32BG13P733F512"},
    {Family::Efr, "EFR32MG1xxxFxxx", 0xC2, 20, "EFR32MG1P233F256GMxx", "EFR32MG14P733F256xx"},
    {Family::Efr, "EFR32FGxxxFxxx", 0xC2, 31, "EFR32FG1P131F64GMx", "EFR32FG14P233F256xx"},
    {Family::Efr, "EFR32xG21xxxxx", 0xC4, 13, "EFR32BG21A010F512IM32", "EFR32MG21A020F128IM32"},
    {Family::Efr, "EFR32xG22xxxxx", 0xC8, 25, "EFR32BG22C222F352GN32x", "EFM32PG22C200F64IM40"},
    {Family::Efr, "EFR32xG23xxxxx", 0xC8, 18, "EFR32FG23B021F512IM48", "EFR32FG23A010F256GM40"},
    {Family::Efr, "EFR32xG24xxxxx", 0xC8, 25, "EFR32MG24B310F1536IM48", "EFR32MG24A010F1024IM40"},
    {Family::Efr, "EFR32xG25xxxxx", 0xC8, 10, "EFR32FG25B222F1920IM56", "EFR32FG25A111F1152IM56"},
    {Family::Efr, "EFR32xG26xxxxx", 0xC8, 30, "EFM32PG26B501F3200IM68", "EFR32BG26B311F1024IL136"},
    {Family::Efr, "EFR32xG27xxxxx", 0xC8, 10, "EFR32BG27C320F768IJ39", "EFR32MG27C140F768IM32"},
    {Family::Efr, "EFR32xG28xxxxx", 0xC8, 18, "EFR32FG28B322F1024IM68", "EFR32FG28A011F1024GM48"},
    {Family::Efr, "EZRxxxFxx", 0x90, 20, "EZR32HG320F32R55G", "EZR32LG230F256R6xG"},
    {Family::Efr, "EFR Modules/SOCs", 0xFA, 11, "BGM11S1Axx", "EFR32ZG14P231F256"},
};

// Walks the catalogue family by family and matches each series against the next row of
// kSeriesRows, so both the contents and the order of series are pinned.
TEST(CatalogueData, SeriesInDialogOrderWithCodesCountsAndEnds) {
    // row indexes kSeriesRows across all three families; total adds up part counts for the
    // comparison with kCataloguePartCount.
    std::size_t row = 0, total = 0;
    for (Family f : {Family::Efm32, Family::Efm8, Family::Efr}) {
        for (const SeriesEntry& s : FamilySeries(f)) {
            // Ends the test before reading past the table when the catalogue holds more series
            // than are listed here.
            ASSERT_LT(row, std::size(kSeriesRows));
            const SeriesRow& want = kSeriesRows[row++];
            SCOPED_TRACE(want.name);
            EXPECT_EQ(want.family, f);
            EXPECT_STREQ(want.name, s.name);
            EXPECT_EQ(want.code, s.code);
            // ASSERT rather than EXPECT: an empty list would make front() and back() below
            // undefined, and a wrong length would compare the wrong ends.
            ASSERT_EQ(want.parts, s.parts.size());
            EXPECT_STREQ(want.first, s.parts.front());
            EXPECT_STREQ(want.last, s.parts.back());
            total += s.parts.size();
        }
    }
    // Catches the opposite mismatch, a catalogue with fewer series than the table, which leaves
    // rows unvisited.
    EXPECT_EQ(std::size(kSeriesRows), row);
    // Ties the catalogue's own part-count constant to the lists it describes.
    EXPECT_EQ(kCataloguePartCount, total);
    // 24 + 4 + 13 = 41, the number of rows in kSeriesRows.
    EXPECT_EQ(24u, FamilySeries(Family::Efm32).size());
    EXPECT_EQ(4u, FamilySeries(Family::Efm8).size());
    EXPECT_EQ(13u, FamilySeries(Family::Efr).size());
}

// Checks the part names themselves over the whole catalogue and pins exactly which names occur
// more than once.
TEST(CatalogueData, NamesArePlainAndOnlyTheKnownOnesRepeat) {
    std::set<std::string> seen;
    std::set<std::string> repeated;
    for (Family f : {Family::Efm32, Family::Efm8, Family::Efr})
        for (const SeriesEntry& s : FamilySeries(f))
            for (const char* p : s.parts) {
                const std::string name = p;
                EXPECT_FALSE(name.empty());
                // find_first_of looks for any of space, tab or comma; npos means none of the three
                // occurs in the name.
                EXPECT_EQ(std::string::npos, name.find_first_of(" \t,")) << name;
                // set::insert reports false in .second when the name is already present, so
                // repeated gathers each name seen more than once, once.
                if (!seen.insert(name).second) repeated.insert(name);
            }
    // The HG list holds two names twice; the EFM32PG22 names stand in the
    // EFM32 list and in the xG22 list.
    const std::set<std::string> expected = {
        "EFM32HG322F32",         "EFM32HG322F64",         "EFM32PG22C200F64IM40",  "EFM32PG22C200F64IM32",
        "EFM32PG22C200F512IM40", "EFM32PG22C200F512IM32", "EFM32PG22C200F256IM40", "EFM32PG22C200F256IM32",
        "EFM32PG22C200F128IM40", "EFM32PG22C200F128IM32"};
    // The exact set is compared: a new duplicate anywhere, or one of these becoming unique, fails
    // the test.
    EXPECT_EQ(expected, repeated);
    // FindPart returns one hit per occurrence, even when both occurrences lie in the same HG
    // series.
    EXPECT_EQ(2u, FindPart("EFM32HG322F32").size());
    const auto pg22 = FindPart("EFM32PG22C200F64IM40");
    // ASSERT because the indexed reads below need both hits.
    ASSERT_EQ(2u, pg22.size());
    // Hits come in catalogue order: first the EFM32 one at series index 23, the PG series as the
    // 24th EFM32 row, then the EFR one at index 4, the xG22 series after BG1, MG1, FG and xG21.
    EXPECT_EQ(Family::Efm32, pg22[0].family);
    EXPECT_EQ(23, pg22[0].series);
    EXPECT_EQ(Family::Efr, pg22[1].family);
    EXPECT_EQ(4, pg22[1].series);
    // An unknown name yields an empty result rather than an error.
    EXPECT_TRUE(FindPart("EFM32XX").empty());
}

// Pins how the flash figure in KiB is read out of a part name, including names with no figure at
// all.
TEST(CatalogueData, FlashSizeFromName) {
    const struct {
        const char* name;
        std::uint16_t kb;
    } cases[] = {
        {"EFM32TG11B140F64x", 64},   {"EFM8SB10F2Gxxx", 2},       {"EFR32BG22C112F352GM32-C", 352},
        {"EFR32FG1P131F64GMx", 64},  {"EFM32GG11B820F2048", 2048}, {"EFM32PG26B501F3200IM68", 3200},
        {"BGM11S1Axx", 0},           {"MGM210L022JNF2", 2},       {"EZR32HG320F32R55G", 32},
        {"EFM32F", 0},               {"ABCDEFF", 0},              {"ABCDEFF12", 12},
        {"EFM", 0},                  {"", 0},                     {"EFM32GF", 0},
        {"EFM32GGF99999", static_cast<std::uint16_t>(99999)},       {"EFM32Gf12F7", 7},
    };
    // The cases fix the rule: the figure is the run of digits right after an upper-case F, ending
    // at the first non-digit (F352G gives 352); a lower-case f is not taken (EFM32Gf12F7 gives 7);
    // an F followed by a letter or by the end of the name gives nothing, but a later F with digits
    // still counts (ABCDEFF12 gives 12); no such F, or an empty name, gives 0. The result wraps at
    // 16 bits: 99999 - 65536 = 34463.
    for (const auto& c : cases) EXPECT_EQ(c.kb, FlashSizeFromName(c.name)) << c.name;
}

// Maps family numbers to their description texts, with one fallback text for numbers that have no
// entry.
TEST(CatalogueData, FamilyDescription) {
    const struct {
        std::uint16_t number;
        const char* text;
    } cases[] = {
        {16, "EFR32MG1P EFR32 Mighty Gecko Family Series 1 Device Config 1."},
        {17, "EFR32MG1B EFR32 Mighty Gecko Family Series 1 Device Config 1."},
        {18, "EFR32MG1V EFR32 Mighty Gecko Family Series 1 Device Config 1."},
        {19, "EFR32BG1P EFR32 Blue Gecko Family Series 1 Device Config 1."},
        {25, "EFR32FG1P EFR32 Flex Gecko Family Series 1 Device Config 1."},
        {28, "EFR32MG12P EFR32 Mighty Gecko Family Series 1 Device Config 2."},
        {32, "EFR32BG12B EFR32 Blue Gecko Family Series 1 Device Config 2."},
        {40, "EFR32MG13P EFR32 Mighty Gecko Family Series 1 Device Config 3."},
        {51, "EFR32FG13V EFR32 Flex Gecko Family Series 1 Device Config 3."},
        {52, "EFR32MG14P EFR32 Mighty Gecko Family Series 1 Device Config 4."},
        {63, "EFR32FG14V EFR32 Flex Gecko Family Series 1 Device Config 4."},
        {22, "EFR32 Zappy Gecko Device Family."},
        {23, "EFR32 Zappy Gecko Device Family."},
        {24, "EFR32 Zappy Gecko Device Family."},
        {34, "EFMxx Undefined Family."},
        {36, "EFMxx Undefined Family."},
        {47, "EFMxx Undefined Family."},
        {60, "EFMxx Undefined Family."},
        {15, "EFMxx Undefined Family."},
        {64, "EFMxx Undefined Family."},
        {0, "EFMxx Undefined Family."},
        {71, "EFM32 Gecko Device Family."},
        {72, "EFM32GG EFM32 Giant Gecko Device Family."},
        {73, "EFM32TG EFM32 Tiny Gecko Device Family."},
        {74, "EFM32LG EFM32 Leopard Gecko Device Family."},
        {75, "EFM32WG EFM32 Wonder Gecko Device Family."},
        {76, "EFM32ZG EFM32 Zero Gecko Device Family."},
        {77, "EFM32HG EFM32 Happy Gecko Device Family."},
        {78, "EFMxx Undefined Family."},
        {81, "EFM32PG1B EFM32 Pearl Gecko Family Series 1 Device Config 1."},
        {82, "EFMxx Undefined Family."},
        {83, "EFM32JG1B EFM32 Jade Gecko Family Series 1 Device Config 1."},
        {85, "EFM32PG12B EFM32 Pearl Gecko Family Series 1 Device Config 2."},
        {87, "EFM32JG12B EFM32 Jade Gecko Family Series 1 Device Config 2."},
        {100, "EFM32GG11B EFM32 Giant Gecko Family Series 1 Device Config 1."},
        {103, "EFM32TG11B EFM32 Tiny Gecko Family Series 1 Device Config 1."},
        {120, "EZR32LG EZR32 Leopard Gecko Device Family."},
        {121, "EZR32WG EZR32 Wonder Gecko Device Family."},
        {122, "EZR32HG EZR32 Happy Gecko Device Family."},
        {128, "EFR32xG21 Wireless Gecko, SERIES2V0."},
        {129, "EFMxx Undefined Family."},
        {0xFFFF, "EFMxx Undefined Family."},
    };
    // Numbers are looked up one by one: 22 to 24 share one text, and numbers without an entry,
    // whether in gaps such as 34, 36, 78 and 82 or outside, like 0, 15, 129 and 0xFFFF, all get
    // the undefined-family text.
    for (const auto& c : cases) EXPECT_EQ(c.text, FamilyDescription(c.number)) << c.number;
}

// --- derivation through the dialog -------------------------------------------

class ChipSelectionTest : public testing::HostFixture {
protected:
    // resetChipSettings runs before the selector is built, so each test starts from the default
    // chip record and the selector is created against that state.
    void SetUp() override {
        HostFixture::SetUp();
        host->resetChipSettings();
        selector = std::make_unique<ChipSelector>(*host);
    }
    // Opens the dialog, picks the family and series, types or picks the name,
    // presses OK; then the device button's steps.
    void choose(Family family, const std::string& series, const std::string& name) {
        // show resets the dialog to series 0 and its first part, as the reopening test checks, so
        // the family must be chosen after it.
        selector->show();
        selector->chooseFamily(family);
        // -1 marks a missing series; the loop keeps the last index whose name matches exactly,
        // trailing spaces included.
        int index = -1;
        const auto list = selector->seriesList();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (series == list[i].name) index = static_cast<int>(i);
        // ASSERT inside this void helper returns only from the helper; the calling test goes on,
        // so a wrong series name shows as this failure plus whatever the later checks see.
        ASSERT_GE(index, 0) << series;
        selector->clickSeries(index);
        // Typing replaces the name the series click put in the edit, so any text, even one from
        // another series or none at all, is derived under the chosen series.
        selector->setEditText(name);
        selector->confirm();
        // confirm alone derives the record; DevButtonConfirmed adds the device button's steps,
        // which the tests below show write MCUNameEdit and the log.
        DevButtonConfirmed(*host);
    }
    std::unique_ptr<ChipSelector> selector;
};

struct DeriveCase {
    const char* name;
    Family family;
    const char* series;
    std::uint8_t code;
    // Expected chipFlags; in these rows flags 0x80 and 0x90 go with flashStart 0x08000000, flags
    // 0x00, 0x02 and 0x10 with flashStart 0.
    std::uint8_t flags;
    std::uint16_t flashKB;
    // Expected dataFlashSize in bytes; every EFM8 row expects 0.
    std::uint16_t dataFlash;
    std::uint16_t bsl;
    std::uint8_t modeBits;
    std::uint8_t seOptionBits;
    std::uint8_t flashTypeBits;
    std::uint8_t series2;  // IsSeries2 * 2 + IsXG21
    int pageSize;          // -1: EFM8, the geometry is not recomputed
    // Also compared to pageRangeLimit and pageCountWord; in each row with a page size it is
    // flashKB * 1024 / pageSize, e.g. 1536 * 1024 / 8192 = 192 for EFR32MG24B310F1536IM48.
    int pageCount;
    std::uint8_t keyFlagBits;
    std::uint8_t securityPage;
    std::uint8_t dataFlagsBit4;
    std::uint32_t flashStart;
    // Last flash address, flashStart + flashKB * 1024 - 1 in 32 bits: 0x08000000 + 512 * 1024 - 1
    // = 0x0807FFFF; with 0 KiB it wraps, 0 - 1 = 0xFFFFFFFF, as the XYZ row expects.
    std::uint32_t flashEnd;
};

// One row per pick through choose(). The same name can be derived differently by series:
// EFM32PG22C200F512IM40 gets code 0x60 and 2048-byte pages under the EFM32 PG list but 0xC8 and
// 8192-byte pages under xG22. Module rows such as BGM11S1Axx expect 256 KiB although
// FlashSizeFromName finds no figure in that name, so the record's flash size does not come from
// the name alone.
const DeriveCase kDeriveCases[] = {
    // EFM32 family.
    {"EFM32GG11B820F2048", Family::Efm32, "EFM32GG1xxFxx", 0x38, 0x00, 2048, 4096, 32768, 0x80, 0, 0, 0, 1024, 2048, 0, 0, 0, 0, 0x1FFFFF},
    {"EFM32TG11B120F128x", Family::Efm32, "EFM32TG11BFxx", 0x08, 0x00, 128, 2048, 18432, 0x01, 4, 0, 0, 1024, 128, 0, 0, 0, 0, 0x1FFFF},
    {"EFM32TG11B140F64x", Family::Efm32, "EFM32TG11BFxx", 0x08, 0x00, 64, 2048, 18432, 0x01, 4, 0, 0, 1024, 64, 0, 0, 0, 0, 0xFFFF},
    {"EFM32ZG108F4", Family::Efm32, "EFM32ZG1xxFxx", 0x80, 0x02, 4, 1024, 0, 0, 0, 0, 0, 1024, 4, 0, 0, 0, 0, 0xFFF},
    {"EFM32TG110F32", Family::Efm32, "EFM32TG1xxFxx", 0x00, 0x02, 32, 512, 0, 0, 0, 0, 0, 512, 64, 0, 0, 0, 0, 0x7FFF},
    {"EFM32G210F128", Family::Efm32, "EFM32G2xxFxx ", 0x10, 0x00, 128, 512, 0, 0, 0, 0, 0, 512, 256, 0, 0, 0, 0, 0x1FFFF},
    {"EFM32G200F16", Family::Efm32, "EFM32G2xxFxx ", 0x10, 0x02, 16, 512, 0, 0, 0, 0, 0, 512, 32, 0, 0, 0, 0, 0x3FFF},
    {"EFM32LG990F256", Family::Efm32, "EFM32LG9xxFxx", 0x20, 0x00, 256, 2048, 0, 0x80, 0, 0, 0, 2048, 128, 0, 0, 0, 0, 0x3FFFF},
    {"EFM32GG990F1024", Family::Efm32, "EFM32GG9xxFxx", 0x30, 0x00, 1024, 2048, 0, 0x80, 0, 0, 0, 4096, 256, 0, 0, 0, 0, 0xFFFFF},
    {"EFM32GG230F512", Family::Efm32, "EFM32GG2xxFxx", 0x30, 0x00, 512, 2048, 0, 0x80, 0, 0, 0, 4096, 128, 0, 0, 0, 0, 0x7FFFF},
    {"EFM32WG840F64", Family::Efm32, "EFM32WG8xxFxx", 0x40, 0x00, 64, 2048, 0, 0, 0, 0, 0, 2048, 32, 0, 0, 0, 0, 0xFFFF},
    {"EFM32HG108F32", Family::Efm32, "EFM32HGxxxFxx", 0x90, 0x02, 32, 1024, 0, 0, 0, 0, 0, 1024, 32, 0, 0, 0, 0, 0x7FFF},
    {"EFM32HG322F64", Family::Efm32, "EFM32HGxxxFxx", 0x90, 0x00, 64, 1024, 0, 0, 0, 0, 0, 1024, 64, 0, 0, 0, 0, 0xFFFF},
    {"EFM32JG1B200F256", Family::Efm32, "EFM32JGxxxFxx", 0x50, 0x00, 256, 2048, 0, 0, 0, 0, 0, 2048, 128, 0, 0, 0, 0, 0x3FFFF},
    {"EFM32PG1B200F256", Family::Efm32, "EFM32PGxxxFxx", 0x60, 0x00, 256, 2048, 0, 0, 0, 0, 0, 2048, 128, 0, 0, 0, 0, 0x3FFFF},
    {"EFM32PG22C200F512IM40", Family::Efm32, "EFM32PGxxxFxx", 0x60, 0x10, 512, 2048, 0, 0, 0, 0x20, 0, 2048, 256, 0, 0, 1, 0, 0x7FFFF},
    {"EFM32PG23B310F512IM48", Family::Efm32, "EFM32PGxxxFxx", 0x60, 0x80, 512, 2048, 0, 0, 0, 0x20, 0, 2048, 256, 0, 0, 1, 0x08000000, 0x0807FFFF},
    {"EFM32PG28B200F512IM68", Family::Efm32, "EFM32PGxxxFxx", 0x60, 0x80, 512, 2048, 0, 0, 0, 0x20, 0, 2048, 256, 0, 0, 1, 0x08000000, 0x0807FFFF},
    // A typed name takes the chosen series' code.
    {"EFM32GG11B820F2048", Family::Efm32, "EFM32TG1xxFxx", 0x00, 0x00, 2048, 512, 0, 0, 0, 0, 0, 512, 4096, 0, 0, 0, 0, 0x1FFFFF},
    // A name without a flash figure: 0 KiB, FlashEnd just below FlashStart.
    {"XYZ", Family::Efm32, "EFM32TG1xxFxx", 0x00, 0x02, 0, 512, 0, 0, 0, 0, 0, 512, 0, 0, 0, 0, 0, 0xFFFFFFFF},
    // EFR/EZR32 family.
    {"EFR32BG12P432F1024", Family::Efr, "EFR32BG1xxFxxx", 0xC2, 0x00, 1024, 2048, 32768, 0, 0, 0, 0, 2048, 512, 0, 0, 0, 0, 0xFFFFF},
    {"EFR32BG1B132F128", Family::Efr, "EFR32BG1xxFxxx", 0xC2, 0x00, 128, 2048, 10240, 0, 0, 0, 0, 2048, 64, 0, 0, 0, 0, 0x1FFFF},
    {"EFR32BG13P532F512", Family::Efr, "EFR32BG1xxFxxx", 0xC2, 0x00, 512, 2048, 16384, 0, 0, 0, 0, 2048, 256, 0, 0, 0, 0, 0x7FFFF},
    {"EFR32MG14P632F256xx", Family::Efr, "EFR32MG1xxxFxxx", 0xC2, 0x00, 256, 2048, 16384, 0, 0, 0, 0, 2048, 128, 0, 0, 0, 0, 0x3FFFF},
    {"EFR32FG1V131F32GMx", Family::Efr, "EFR32FGxxxFxxx", 0xC2, 0x00, 32, 2048, 10240, 0, 0, 0, 0, 2048, 16, 0, 0, 0, 0, 0x7FFF},
    {"EFR32MG21A020F1024IM32", Family::Efr, "EFR32xG21xxxxx", 0xC4, 0x00, 1024, 1024, 0, 0, 0, 0x20, 3, 8192, 128, 0, 0, 0, 0, 0xFFFFF},
    {"EFR32BG21A010F512IM32", Family::Efr, "EFR32xG21xxxxx", 0xC4, 0x00, 512, 1024, 0, 0, 0, 0x20, 3, 8192, 64, 0, 0, 0, 0, 0x7FFFF},
    {"EFR32BG22C222F512IM40x", Family::Efr, "EFR32xG22xxxxx", 0xC8, 0x10, 512, 1024, 0, 0, 0, 0x60, 2, 8192, 64, 0, 0, 0, 0, 0x7FFFF},
    {"EFM32PG22C200F512IM40", Family::Efr, "EFR32xG22xxxxx", 0xC8, 0x10, 512, 1024, 0, 0, 0, 0x60, 2, 8192, 64, 0, 0, 0, 0, 0x7FFFF},
    {"EFR32FG23A010F256GM40", Family::Efr, "EFR32xG23xxxxx", 0xC8, 0x80, 256, 1024, 0, 0, 0, 0x60, 2, 8192, 32, 0, 0, 0, 0x08000000, 0x0803FFFF},
    {"EFR32MG24B310F1536IM48", Family::Efr, "EFR32xG24xxxxx", 0xC8, 0x80, 1536, 1024, 0, 0, 0, 0x60, 2, 8192, 192, 0, 0, 0, 0x08000000, 0x0817FFFF},
    {"EFG39FH61B754J4432NI19", Family::Efr, "EFR32xG24xxxxx", 0xC8, 0x80, 1024, 1024, 0, 0, 0, 0x60, 2, 8192, 128, 0, 0, 0, 0x08000000, 0x080FFFFF},
    {"EFR32FG25B222F1920IM56", Family::Efr, "EFR32xG25xxxxx", 0xC8, 0x80, 1920, 1024, 0, 0, 0, 0x60, 2, 8192, 240, 0, 0, 0, 0x08000000, 0x081DFFFF},
    {"EFM32PG26B101F512IM68", Family::Efr, "EFR32xG26xxxxx", 0xC8, 0x80, 512, 1024, 0, 0, 0, 0x60, 2, 8192, 64, 0, 0, 0, 0x08000000, 0x0807FFFF},
    {"EFR32BG27C140F768IM32", Family::Efr, "EFR32xG27xxxxx", 0xC8, 0x90, 768, 1024, 0, 0, 0, 0x60, 2, 8192, 96, 0, 0, 0, 0x08000000, 0x080BFFFF},
    {"EFR32MG27C230F768IM40", Family::Efr, "EFR32xG27xxxxx", 0xC8, 0x90, 768, 1024, 0, 0, 0, 0x60, 2, 8192, 96, 0, 0, 0, 0x08000000, 0x080BFFFF},
    {"EFR32FG28A011F1024GM48", Family::Efr, "EFR32xG28xxxxx", 0xC8, 0x80, 1024, 1024, 0, 0, 0, 0x60, 2, 8192, 128, 0, 0, 0, 0x08000000, 0x080FFFFF},
    {"EZR32HG320F32R55G", Family::Efr, "EZRxxxFxx", 0xC2, 0x00, 32, 2048, 0, 0, 0, 0, 0, 2048, 16, 0, 0, 0, 0, 0x7FFF},
    {"EZR32LG230F64R55G", Family::Efr, "EZRxxxFxx", 0x20, 0x00, 64, 2048, 0, 0, 0, 0, 0, 2048, 32, 0, 0, 0, 0, 0xFFFF},
    {"BGM11S1Axx", Family::Efr, "EFR Modules/SOCs", 0xC2, 0x00, 256, 2048, 10240, 0, 0, 0, 0, 2048, 128, 0, 0, 0, 0, 0x3FFFF},
    {"BGM11S12F256GA", Family::Efr, "EFR Modules/SOCs", 0xC2, 0x00, 256, 2048, 10240, 0, 0, 0, 0, 2048, 128, 0, 0, 0, 0, 0x3FFFF},
    {"EFR32ZG14P231F256", Family::Efr, "EFR Modules/SOCs", 0xC2, 0x00, 256, 2048, 16384, 0, 0, 0, 0, 2048, 128, 0, 0, 0, 0, 0x3FFFF},
    {"MGM210LA22JIF2", Family::Efr, "EFR Modules/SOCs", 0xC4, 0x00, 1024, 1024, 0, 0, 0, 0x20, 3, 8192, 128, 0, 0, 0, 0, 0xFFFFF},
    {"MGM210L022JNF2", Family::Efr, "EFR Modules/SOCs", 0xC4, 0x00, 1024, 1024, 0, 0, 0, 0x20, 3, 8192, 128, 0, 0, 0, 0, 0xFFFFF},
    // EFM8 family.
    {"EFM8BB31F64Gxxx", Family::Efm8, "EFM8BBxxxFxxx", 0xE8, 0x00, 64, 0, 0, 0, 0, 1, 0, -1, -1, 4, 0, 0, 0, 0xFFFF},
    {"EFM8BB31F32Ixxx", Family::Efm8, "EFM8BBxxxFxxx", 0xE8, 0x00, 32, 0, 0, 0, 0, 1, 0, -1, -1, 0, 0, 0, 0, 0x7FFF},
    {"EFM8BB22F16Gxxx", Family::Efm8, "EFM8BBxxxFxxx", 0xE0, 0x00, 16, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1, 0, 0, 0x3FFF},
    {"EFM8BB10F8Gxxx", Family::Efm8, "EFM8BBxxxFxxx", 0xE0, 0x00, 8, 0, 0, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0, 0x1FFF},
    {"EFM8BB52F32Ixxx", Family::Efm8, "EFM8BBxxxFxxx", 0xE0, 0x00, 32, 0, 0, 0, 0, 9, 0, -1, -1, 0, 0, 0, 0, 0x7FFF},
    {"EFM8SB20F64Gxxx", Family::Efm8, "EFM8SBxxxFxxx", 0xE3, 0x00, 64, 0, 0, 0, 0, 0, 0, -1, -1, 4, 0, 0, 0, 0xFFFF},
    {"EFM8SB20F32Gxxx", Family::Efm8, "EFM8SBxxxFxxx", 0xE3, 0x00, 32, 0, 0, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0, 0x7FFF},
    {"EFM8UB11F16Gxxx", Family::Efm8, "EFM8UBxxxFxxx", 0xE5, 0x00, 16, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1, 0, 0, 0x3FFF},
    {"EFM8UB20F64Gxxx", Family::Efm8, "EFM8UBxxxFxxx", 0xE5, 0x00, 64, 0, 0, 0, 0, 0, 0, -1, -1, 4, 0, 0, 0, 0xFFFF},
    {"EFM8LB12F64Exx", Family::Efm8, "EFM8LBxxxFxxx", 0xE8, 0x00, 64, 0, 0, 0, 0, 1, 0, -1, -1, 4, 0, 0, 0, 0xFFFF},
    {"EFM8LB11F32Exx", Family::Efm8, "EFM8LBxxxFxxx", 0xE8, 0x00, 32, 0, 0, 0, 0, 1, 0, -1, -1, 0, 0, 0, 0, 0x7FFF},
};

// Runs every kDeriveCases row through the dialog and compares each field of the derived chip
// record.
TEST_F(ChipSelectionTest, DerivesTheRecordOfEveryKindOfPart) {
    for (const DeriveCase& c : kDeriveCases) {
        // Both part and series go into the trace, since one part name appears in several rows
        // under different series.
        SCOPED_TRACE(std::string(c.name) + " / " + c.series);
        // Start from a different part each time, so that stale fields show.
        choose(Family::Efm32, "EFM32WG9xxFxx", "EFM32WG990F256");
        // Taken right after the WG pick, so the EFM8 branch below can show that pageSize still
        // holds the value the WG part set.
        const std::uint16_t pageSizeBefore = Core(*host).chip.pageSize;
        choose(c.family, c.series, c.name);
        const ChipRecord& r = Core(*host).chip;
        EXPECT_EQ(c.name, r.partName);
        EXPECT_EQ(c.code, r.chipCode);
        EXPECT_EQ(c.flags, r.chipFlags);
        EXPECT_EQ(c.flashKB, r.flashSizeKB);
        EXPECT_EQ(c.dataFlash, r.dataFlashSize);
        EXPECT_EQ(c.bsl, r.bslSize);
        EXPECT_EQ(c.modeBits, r.modeBits);
        EXPECT_EQ(c.seOptionBits, r.seOptionBits);
        EXPECT_EQ(c.flashTypeBits, r.flashTypeBits);
        // series2 3 gives isSeries2 1 and isXG21 1, as in the xG21 and MGM210 rows; 2 gives only
        // isSeries2.
        EXPECT_EQ(c.series2 >> 1, r.isSeries2);
        EXPECT_EQ(c.series2 & 1, r.isXG21);
        EXPECT_EQ(c.keyFlagBits, r.keyFlagBits);
        EXPECT_EQ(c.securityPage, r.hasSecurityPage);
        // Only bit 4 of dataFlags is pinned; its other bits are not checked here.
        EXPECT_EQ(c.dataFlagsBit4, (r.dataFlags >> 4) & 1);
        EXPECT_EQ(c.family == Family::Efm8 ? 1 : 0, r.isEfm8);
        // Rows with pageSize -1 are the EFM8 rows: for them only the kept page size and efm8Mark
        // are checked, and pageCount and pageRangeLimit go unchecked.
        if (c.pageSize >= 0) {
            EXPECT_EQ(c.pageSize, r.pageSize);
            EXPECT_EQ(c.pageCount, r.pageCount);
            EXPECT_EQ(c.pageCount, r.pageRangeLimit);
            // pageCountWord is compared through a 16-bit cast; each expected count fits, the
            // largest being 4096.
            EXPECT_EQ(static_cast<std::uint16_t>(c.pageCount), r.pageCountWord);
        } else {
            EXPECT_EQ(pageSizeBefore, r.pageSize) << "EFM8 parts keep the geometry";
            EXPECT_EQ(1, r.efm8Mark);
        }
        EXPECT_EQ(c.flashStart, r.flashStart);
        EXPECT_EQ(c.flashEnd, r.flashEnd);
        // programSizeKB repeats flashSizeKB for every kind of part.
        EXPECT_EQ(c.flashKB, r.programSizeKB);
        EXPECT_EQ(0, r.headerWord16);
        EXPECT_EQ(1, Core(*host).state.chipSelected);
        // The edit box shows the derived name once the device button's steps have run.
        EXPECT_EQ(c.name, host->options.get("MCUNameEdit").text);
    }
}

// Follows the dialog's lists and edit text as the user clicks, and checks what a reopened dialog
// starts from.
TEST_F(ChipSelectionTest, DialogListsFollowTheFamilyAndReopenOnTheFirstSeries) {
    selector->show();
    EXPECT_EQ(Family::Efm32, selector->family());
    EXPECT_EQ(24u, selector->seriesList().size());
    EXPECT_EQ("EFM32TG108F4", selector->editText());
    // Index 4 is the first EFM32G series, whose 19 parts replace the list; the edit text moves to
    // its first part.
    selector->clickSeries(4);
    EXPECT_EQ(19u, selector->partList().size());
    EXPECT_EQ("EFM32G200F16", selector->editText());
    // Picking a part copies its name into the edit, here the fourth name of the EFM32G list.
    selector->clickPart(3);
    EXPECT_EQ("EFM32G210F128", selector->editText());
    selector->confirm();
    DevButtonConfirmed(*host);
    // Reopening shows series 0 and its first part again.
    selector->show();
    // Series and part indexes go back to 0 on each show, while the family does not, as the next
    // test shows.
    EXPECT_EQ(0, selector->seriesIndex());
    EXPECT_EQ(0, selector->partIndex());
    EXPECT_EQ("EFM32TG108F4", selector->editText());
    // Clicks outside the lists change nothing.
    selector->clickPart(99);
    selector->clickSeries(-1);
    EXPECT_EQ("EFM32TG108F4", selector->editText());
}

// Shows that switching family inside the dialog writes isEfm8 at once, without any confirm.
TEST_F(ChipSelectionTest, ChoosingEfm8AndCancellingSetsIsEfm8Only) {
    choose(Family::Efr, "EFR32xG24xxxxx", "EFG39FH61B754J4432NI19");
    selector->show();
    // Choosing EFM8 rebuilds the series list and the edit text from that family's first series.
    selector->chooseFamily(Family::Efm8);
    EXPECT_EQ(4u, selector->seriesList().size());
    EXPECT_EQ("EFM8BB10F2Gxxx", selector->editText());
    // Cancel: nothing is derived.
    EXPECT_EQ(1, Core(*host).chip.isEfm8);
    EXPECT_EQ(0xC8, Core(*host).chip.chipCode);
    EXPECT_EQ("EFG39FH61B754J4432NI19", Core(*host).chip.partName);
    // The family survives until the next opening.
    selector->show();
    EXPECT_EQ(Family::Efm8, selector->family());
}

// Separates what the dialog's own confirm does from what the device button's steps do.
TEST_F(ChipSelectionTest, DoubleClickThenCancelKeepsTheRecordButNotTheWindow) {
    choose(Family::Efm32, "EFM32ZG1xxFxx", "EFM32ZG108F4");
    // Log size before reopening, to show that the double click writes nothing.
    const std::size_t logLines = host->log.size();
    selector->show();
    selector->chooseFamily(Family::Efr);
    // Series 6 of the EFR list is xG24; its part 0 is the name checked below.
    selector->clickSeries(6);
    selector->clickPart(0);
    selector->confirm();  // double click
    // Cancel: the device button's steps do not run.
    EXPECT_EQ("EFR32MG24B310F1536IM48", Core(*host).chip.partName);
    EXPECT_EQ("EFM32ZG108F4", host->options.get("MCUNameEdit").text);
    EXPECT_EQ(logLines, host->log.size());
}

// A repeated pick of the same part skips the window reaction, yet the derivation still runs.
TEST_F(ChipSelectionTest, TheSamePartAgainDoesNotRunTheWindowReaction) {
    choose(Family::Efr, "EFR32xG24xxxxx", "EFG39FH61B754J4432NI19");
    EXPECT_EQ(8192, Core(*host).chip.pageSize);
    EXPECT_EQ(128, Core(*host).chip.pageCount);
    // Three fields are changed by hand to see which of them the repeated pick touches.
    Core(*host).state.imageLoaded = 1;
    Core(*host).settings.barcodeModeByte = 0x53;
    Core(*host).state.chipSelected = 0;
    const std::size_t logLines = host->log.size();
    choose(Family::Efr, "EFR32xG24xxxxx", "EFG39FH61B754J4432NI19");
    // No new log lines, and the image stays, yet barcodeModeByte is cleared and chipSelected is
    // set again.
    EXPECT_EQ(logLines, host->log.size());
    EXPECT_EQ(1, Core(*host).state.imageLoaded) << "the image is kept";
    EXPECT_EQ(0, Core(*host).settings.barcodeModeByte);
    EXPECT_EQ(1, Core(*host).state.chipSelected);
}

// Checks the window reaction to a new part: the two log lines, the image being dropped, the check
// boxes cleared, and the spin edits limited to the page count.
TEST_F(ChipSelectionTest, WindowReactionLogsAndForgetsTheImage) {
    Core(*host).state.imageLoaded = 1;
    Core(*host).images.seImageLoaded = 1;
    // Adds a row to the main view so that clearing it shows up as a zero row count.
    Core(*host).images.mainView.append(Core(*host).images.mainImage(), 10, 0, 8);
    host->options.setChecked("CheckBoxBSL", true);
    host->options.setChecked("CheckBoxRST", true);
    // 500 lies within the first part's limit but above the last part's, so the clamping shows at
    // the end.
    host->options.setValue("SpinEditPE", 500);
    choose(Family::Efm32, "EFM32GG1xxFxx", "EFM32GG11B820F2048");
    const auto& lines = host->log.lines();
    ASSERT_GE(lines.size(), 2u);
    // The last two log lines are the selection notice with the quoted name and a size summary
    // built from the record: 2048 KiB, 4096 bytes and 32768 bytes for this part in kDeriveCases.
    EXPECT_EQ("> 14:03:22 Chip \"EFM32GG11B820F2048\" is selectd at.2026-12-12,14:03:22", lines[lines.size() - 2]);
    EXPECT_EQ("> 14:03:22 Chip Flash Size=2048KB, Data Flash=4096B, BSL Size=32768B!", lines.back());
    EXPECT_EQ(0, Core(*host).state.imageLoaded);
    EXPECT_EQ(0, Core(*host).images.seImageLoaded);
    EXPECT_EQ(0u, Core(*host).images.mainView.rowCount());
    EXPECT_FALSE(host->options.get("CheckBoxBSL").checked);
    EXPECT_FALSE(host->options.get("CheckBoxRST").checked);
    EXPECT_EQ("2048 KB.", host->options.get("lbFlashSize").text);
    // The maximum is pageCount - 1: 2048 pages give 2047.
    EXPECT_EQ(2047, host->options.get("SpinEditPS:max").value);
    // 500 is within 0 to 2047, so SpinEditPE keeps it.
    EXPECT_EQ(500, host->options.get("SpinEditPE").value);

    choose(Family::Efm8, "EFM8BBxxxFxxx", "EFM8BB10F2Gxxx");
    // With zero data flash and zero BSL size the summary uses the wording for missing memories
    // instead of sizes.
    EXPECT_EQ("> 14:03:22 Chip Flash Size=2KB, No Data Flash, No BSL Memory!", host->log.lines().back());
    EXPECT_EQ("2 KB.", host->options.get("lbFlashSize").text);
    // Back to a small part: the spin edits are pulled below the new limit.
    choose(Family::Efm32, "EFM32ZG1xxFxx", "EFM32ZG108F4");
    // EFM32ZG108F4 has 4 pages of 1024 bytes, so the maximum becomes 4 - 1 = 3 and the value 500
    // is pulled down to it.
    EXPECT_EQ(3, host->options.get("SpinEditPE").value);
    EXPECT_EQ(3, host->options.get("SpinEditPE:max").value);
}

TEST_F(ChipSelectionTest, NothingHappensWhileNoPartIsSelected) {
    // The placeholder text counts as no part: the change handler neither logs nor drops the image.
    host->options.setText("MCUNameEdit", "Please Select Chip.....");
    Core(*host).state.imageLoaded = 1;
    MCUNameEditChange(*host);
    EXPECT_EQ(0u, host->log.size());
    EXPECT_EQ(1, Core(*host).state.imageLoaded);
}

// The controls that depend on the family; "-" leaves a control out of a row.
struct VisibilityCase {
    Family family;
    const char* series;
    const char* name;
    // Only the controls listed are checked; a control absent from a row's map is not compared for
    // that part.
    std::map<std::string, bool> visible;
    // Caption expected on ReadLockBits1; it follows the family even where the item is hidden.
    const char* readLockCaption;
};

// Picks parts of each family and checks which controls show, the ReadLockBits1 caption, and two
// settings that depend on EFM8.
TEST_F(ChipSelectionTest, ControlsFollowTheFamilyOfThePart) {
    const VisibilityCase cases[] = {
        {Family::Efm8, "EFM8BBxxxFxxx", "EFM8BB22F16Gxxx",
         {{"PanelEFM8x", true}, {"CheckBoxDrv", false}, {"ChkBoxLkDB", false}, {"SpinEditPS", false},
          {"ChkBoxErasUSD", false}, {"ChkBoxErERS", false}, {"ReadUserData1", false}, {"ChkBoxLkMain", false},
          {"ChkBoxLkUser", false}, {"ReadLockBits1", true}, {"SpdBtnPrgLock", true}, {"CheckBoxAAP", false},
          {"CheckBoxRST", false}, {"CheckBoxBSL", false}, {"ReadBSLMemory1", false}, {"TabSheetUser", false},
          {"ChkBoxScuDbg", false}, {"ChkBoxBarPrg", false}, {"LoadHSEFirmware1", false}},
         "Read &Security Page"},
        {Family::Efm8, "EFM8BBxxxFxxx", "EFM8BB10F8Gxxx", {{"ReadLockBits1", false}}, "Read &Security Page"},
        {Family::Efr, "EFR32BG1xxFxxx", "EFR32BG12P432F1024",
         {{"PanelEFM8x", false}, {"CheckBoxDrv", true}, {"ChkBoxLkDB", true}, {"SpinEditPS", true},
          {"ChkBoxErasUSD", true}, {"ChkBoxErERS", true}, {"ReadUserData1", true}, {"ChkBoxLkMain", true},
          {"ChkBoxLkUser", true}, {"ReadLockBits1", true}, {"CheckBoxAAP", false}, {"CheckBoxRST", true},
          {"CheckBoxBSL", true}, {"ReadBSLMemory1", true}, {"WriteBSLMemory1", true}, {"LoadBSLDataFile1", true},
          {"SaveBSLDatatoFile1", true}, {"TabSheetBSL", true}, {"TabSheetUser", true}, {"ChkBoxScuDbg", false},
          {"ChkBoxPgErs", false}, {"ChkBoxBarPrg", false}, {"SpedBtnLdHSE", false}},
         "Read &Lock Bits"},
        {Family::Efr, "EFR32xG24xxxxx", "EFR32MG24B310F1536IM48",
         {{"ChkBoxLkMain", false}, {"ChkBoxLkUser", false}, {"ChkBoxLkDB", true}, {"ReadLockBits1", false},
          {"CheckBoxRST", false}, {"CheckBoxBSL", false}, {"TabSheetBSL", false}, {"ChkBoxScuDbg", true},
          {"ChkBoxPgErs", true}, {"ChkBoxBarPrg", true}, {"SpedBtnLdHSE", true}, {"DoSEFirmwareUpgrade1", true},
          {"ReadXG2xxKeys1", true}, {"LoadSignPubKey1", true}, {"LoadEncryptKey1", true},
          {"LoadMcuFlagsJSON1", true}, {"LoadHSEFirmware1", true}, {"LoadSignComandkeyFile1", true}},
         "Read &Lock Bits"},
        // BSL without chip code 0xC2: the check box shows, the BSL menus and tab do not.
        {Family::Efm32, "EFM32GG1xxFxx", "EFM32GG11B820F2048",
         {{"CheckBoxBSL", true}, {"CheckBoxRST", false}, {"ReadBSLMemory1", false}, {"TabSheetBSL", false}},
         "Read &Lock Bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an EFM32 ZG part so that visibility left by the previous case
        // cannot pass for the expected state.
        choose(Family::Efm32, "EFM32ZG1xxFxx", "EFM32ZG110F32");
        choose(c.family, c.series, c.name);
        for (const auto& [control, visible] : c.visible) EXPECT_EQ(visible, host->options.get(control).visible) << control;
        EXPECT_EQ(c.readLockCaption, host->options.get("ReadLockBits1").text);
        const bool efm8 = c.family == Family::Efm8;
        // CheckBoxDrv ends checked for each non-EFM8 part and unchecked for EFM8.
        EXPECT_EQ(!efm8, host->options.get("CheckBoxDrv").checked);
        // The ChkBoxErERS:layout value is 1 after an EFM8 pick and 0 otherwise.
        EXPECT_EQ(efm8 ? 1 : 0, host->options.get("ChkBoxErERS:layout").value);
    }
}

// Shows that an EFM8 pick does not touch TabSheetBSL at all, unlike the EFR and EFM32 picks.
TEST_F(ChipSelectionTest, EfmEightKeepsTheBslTabAsItWas) {
    choose(Family::Efr, "EFR32BG1xxFxxx", "EFR32BG12P432F1024");
    EXPECT_TRUE(host->options.get("TabSheetBSL").visible);
    // The EFM8 pick hides the BSL menu items but leaves TabSheetBSL as the EFR part set it.
    choose(Family::Efm8, "EFM8LBxxxFxxx", "EFM8LB12F64Exx");
    EXPECT_TRUE(host->options.get("TabSheetBSL").visible);
    EXPECT_FALSE(host->options.get("LoadBSLDataFile1").visible);
}

// --- reset ------------------------------------------------------------------------

TEST_F(ChipSelectionTest, ResetRestoresTheDefaultsAndLeavesThePartFields) {
    // An EFM8 part, so isEfm8 and efm8Mark are 1 and flashTypeBits is 9 before the reset.
    choose(Family::Efm8, "EFM8BBxxxFxxx", "EFM8BB52F32Ixxx");
    ChipRecord& c = Core(*host).chip;
    ImageBuffers& im = Core(*host).images;
    JobSettings& js = Core(*host).settings;
    // The chained assignment writes 0x5A into five fields at once, so any one left non-zero after
    // the reset fails the summed check below.
    c.dataFlags = js.postProgFlags = js.interfaceOptions = c.keyFlagBits = js.keyFlagBits = 0x5A;
    Core(*host).settings.lockOptions = 0x5A;
    // 0x12 differs from the 0xFF the reset puts into both EFM8 lock bytes.
    Core(*host).settings.efm8LockByte = Core(*host).settings.efm8LockByte2 = 0x12;
    js.barcodeModeByte = 0x53;
    // 0x33 on six mode and option fields, record and job copies alike, each of which the reset
    // must clear.
    c.reserved30 = c.reserved31 = c.modeBits = c.seOptionBits = js.modeBits = js.seOptionBits = 0x33;
    Core(*host).settings.readAddressLength = 7;
    Core(*host).settings.readAddressStart = 9;
    // Zero-filled so that the reset's fill with 0xFF can be seen.
    im.lockSettings.fill(0);
    im.keyArea.fill(0);
    im.bslHasData = im.lockPageHasData = im.signKeyLoaded = im.aesKeyLoaded = im.commandKeyLoaded = im.mcuFlagsLoaded = 1;
    // Replaced so that the reset's fixed pair of version words can be seen.
    im.seVersionWords = {1, 2};
    Core(*host).state.imageLoaded = 1;
    // Channel 3 is left connected and busy with a pending operation, to show that the reset drops
    // link state too.
    Core(*host).link.channel(3).connected = 1;
    Core(*host).link.channel(3).busy = 1;
    Core(*host).link.channel(3).pendingOp = 0x21;
    Core(*host).link.channel(3).blockIndex = 5;

    // The reset under test, called directly and not through the dialog.
    host->resetChipSettings();

    // ASSERT stops at the first wrong byte instead of reporting every byte of the area.
    for (auto b : im.lockSettings) ASSERT_EQ(0xFF, b);
    for (auto b : im.keyArea) ASSERT_EQ(0xFF, b);
    EXPECT_EQ(0, c.isEfm8);
    EXPECT_EQ(0, Core(*host).state.imageLoaded);
    EXPECT_EQ(0, Core(*host).state.chipSelected);
    // One check per group of cleared fields; a failure here does not tell which field of the group
    // kept its value.
    EXPECT_EQ(0, im.bslHasData + im.lockPageHasData + im.signKeyLoaded + im.aesKeyLoaded + im.commandKeyLoaded +
                     im.mcuFlagsLoaded);
    EXPECT_EQ(0, c.dataFlags + js.postProgFlags + js.interfaceOptions + Core(*host).settings.lockOptions + c.keyFlagBits +
                     js.keyFlagBits);
    EXPECT_EQ(0xFF, Core(*host).settings.efm8LockByte);
    EXPECT_EQ(0xFF, Core(*host).settings.efm8LockByte2);
    EXPECT_EQ(0, js.barcodeModeByte + c.reserved30 + c.reserved31 + c.modeBits + c.seOptionBits + js.modeBits +
                     js.seOptionBits);
    // Default geometry after the reset: 512-byte pages, 64 pages, a page range limit of 8.
    EXPECT_EQ(512, c.pageSize);
    EXPECT_EQ(64, c.pageCount);
    EXPECT_EQ(512, c.dataFlashSize);
    EXPECT_EQ(4, c.flashSizeKB);
    EXPECT_EQ(8, c.pageRangeLimit);
    EXPECT_EQ(0, c.chipCode);
    EXPECT_EQ(0, c.chipFlags);
    EXPECT_EQ(0u, c.flashStart);
    // 0xFFF is 4 * 1024 - 1 from flashStart 0, matching the default flashSizeKB of 4.
    EXPECT_EQ(0xFFFu, c.flashEnd);
    // The read window goes back to start 0 with length 256.
    EXPECT_EQ(256u, Core(*host).settings.readAddressLength);
    EXPECT_EQ(0u, Core(*host).settings.readAddressStart);
    // The reset writes back a fixed pair of SE version words instead of clearing them.
    EXPECT_EQ(0x0211, im.seVersionWords[0]);
    EXPECT_EQ(0x0001, im.seVersionWords[1]);
    const ChannelLink& ch = Core(*host).link.channel(3);
    EXPECT_EQ(0, ch.connected);
    EXPECT_EQ(0, ch.busy);
    EXPECT_EQ(0, ch.blockIndex);
    // pendingOp returns to kOpIdle, and blockIndex and the two link flags to 0.
    EXPECT_EQ(kOpIdle, ch.pendingOp);
    // Not touched by the reset.
    EXPECT_EQ("EFM8BB52F32Ixxx", c.partName);
    // flashTypeBits and efm8Mark keep the values the EFM8 pick gave, 9 and 1.
    EXPECT_EQ(9, c.flashTypeBits);
    EXPECT_EQ(1, c.efm8Mark);
}

}  // namespace
}  // namespace velcor
