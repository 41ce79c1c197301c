// The settings collection, the data-flag rule, the page-lock bitmap, the
// enabling rules of the option controls and the project restore of the controls.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <numeric>
#include <set>

#include "core/packets_fixture.h"
#include "link/packets.h"
#include "app/control_settings.h"
#include "app/option_controls.h"

namespace velcor::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fixture for the settings tests, built on PacketFixture. Its helpers read the settings header and
// the lock bitmap back out of the core, and they load two chip records that differ from the
// fixture's default chip.
class ControlSettingsTest : public PacketFixture {
public:
    // BuildSettingsHeader writes into a 64-byte buffer, so a test can index any header offset up
    // to 63 directly; offsets 52 to 55 hold the lock-data CRC and sum, low byte first.
    Bytes Header() {
        Bytes h(64);
        BuildSettingsHeader(Core(*host), h.data());
        return h;
    }
    // Only the first 128 bytes of lockSettings are the page-lock bitmap, one bit per page. A
    // cleared bit marks a locked page and 0xFF is an all-unlocked byte.
    Bytes Bitmap() const {
        const auto& l = Core(*host).images.lockSettings;
        return Bytes(l.begin(), l.begin() + 128);
    }
    // Overwrites only the listed chip fields; every other field keeps the fixture's default. The
    // header and restore rules then take the part's own path: the lock byte comes from the bit
    // cells and the lock page comes from the main image.
    void UseEfm8Part() {
        ChipRecord& c = Core(*host).chip;
        c.partName = "EFM8BB31F64G";
        c.chipCode = 0xE8;
        c.chipFlags = 0x00;
        c.isEfm8 = 1;
        c.efm8Mark = 1;
        c.flashSizeKB = 64;
        c.dataFlashSize = 0;
        c.modeBits = 0;
    }
    // A chip code of 0xC4 with a 128-page range limit and a user page of 1024 bytes. The
    // secure-option bits start at zero so that each case sets only the ones it checks.
    void UseSeries2Part() {
        ChipRecord& c = Core(*host).chip;
        c.partName = "EFR32MG21A010F1024";
        c.chipCode = 0xC4;
        c.chipFlags = 0x00;
        c.isSeries2 = 1;
        c.flashSizeKB = 1024;
        c.dataFlashSize = 1024;
        c.pageSize = 8192;
        c.pageRangeLimit = 128;
        c.modeBits = 0;
        c.seOptionBits = 0;
    }
    // Short accessor for the host's option controls, so the case lambdas can reach the controls
    // through the fixture reference.
    OptionsModel& o() { return host->options; }
};

// --- the collection, case by case ----------------------------------------------------

struct CollectCase {
    // One row of the collection table. arrange runs on a freshly rebuilt fixture, and only the
    // header offsets listed in the map are compared, so a row states just the bytes its rule
    // touches.
    const char* name;
    std::function<void(ControlSettingsTest&, Host&)> arrange;
    std::map<int, std::uint8_t> header;  // settings-header offset -> byte
    const char* logLine;                 // nullptr: not checked
};

// Runs each row through CollectControlSettings and checks the header bytes it lists. When a row
// gives one, the single log line is checked too. Comparing the three logged lines with their
// header rows, the first field is the chip code, the fourth, sixth and seventh carry header bytes
// 2, 33 and 36, and the last four carry bytes 39, 15, 34 and 35.
TEST_F(ControlSettingsTest, CollectionCases) {
    const CollectCase cases[] = {
        {"defaults", [](auto&, Host&) {},
         {{0, 0x00}, {1, 0x00}, {2, 0x00}, {7, 15}, {14, 5}, {32, 0x00}, {33, 0x48}, {34, 0xFF}, {36, 0x81},
          {37, 0x00}, {38, 0x00}, {39, 0x00}, {44, 17}, {45, 0}, {46, 17}, {47, 0}},
         "> Control Setting(Hex): 30,00,00,00,00,48,81,00,00,00,00,FF,FF."},
        {"shortest delays",
         [](auto& t, Host&) {
             // The delay bytes match the spin value divided and truncated. The power-on value goes
             // by 10, so 15 gives 1. The chip-in and chip-out values go by 30, so 1500 gives 50
             // and 2000 gives 66 rather than 67. The default chip-in value of 510 gives the 17 of
             // the defaults row.
             t.o().setValue("SpinEditPow", 15);
             t.o().setValue("SpinEditIn", 1500);
             t.o().setValue("SpinEditOut", 2000);
         },
         {{14, 1}, {44, 50}, {45, 0}, {46, 66}, {47, 0}}, nullptr},
        {"longest power-on and shortest chip delays",
         [](auto& t, Host&) {
             // 2500 / 10 = 250 fits one byte at offset 14; 300 / 30 = 10 and 330 / 30 = 11 are the
             // smallest chip delays the spins allow.
             t.o().setValue("SpinEditPow", 2500);
             t.o().setValue("SpinEditIn", 300);
             t.o().setValue("SpinEditOut", 330);
         },
         {{14, 250}, {44, 10}, {46, 11}}, nullptr},
        {"delays outside the spin ranges are held to them",
         [](auto& t, Host&) {
             // The spins clamp on set: 99999 is held to 2500 and gives 250, and 0 is held to 300
             // and gives 10, the same bytes as the row above.
             t.o().setValue("SpinEditPow", 99999);
             t.o().setValue("SpinEditIn", 0);
         },
         {{14, 250}, {44, 10}}, nullptr},
        {"power, run and not-blank after programming",
         [](auto& t, Host&) {
             // Together the three boxes set header byte 2 to 0x87, while the next row shows run
             // alone gives 0x06. The log line's fourth field repeats this byte.
             t.o().setChecked("ChkBoxPow", true);
             t.o().setChecked("ChkBoxRun", true);
             t.o().setChecked("ChkBoxNtBlk", true);
         },
         {{2, 0x87}}, "> Control Setting(Hex): 30,00,00,87,00,48,81,00,00,00,00,FF,FF."},
        {"run only", [](auto& t, Host&) { t.o().setChecked("ChkBoxRun", true); }, {{2, 0x06}}, nullptr},
        {"5.0V with the big-endian serial number",
         [](auto& t, Host&) {
             // Byte 33 starts at 0x48; 5.0 V adds 0x01 and the serial-number order adds 0x04,
             // giving 0x4D. The restore rows read the same two bits back from interfaceOptions.
             t.o().setValue("RadioGpVolt", kVoltage50);
             t.o().setChecked("SNOrderChk", true);
         },
         {{33, 0x4D}}, nullptr},
        {"erase lock off", [](auto& t, Host&) { t.o().setChecked("ChkBoxErsLck", false); }, {{33, 0x40}}, nullptr},
        {"0x30 part locking the user page locks debug access too",
         [](auto& t, Host&) { t.o().setChecked("ChkBoxLkUser", true); }, {{32, 0x11}}, nullptr},
        {"0x20 part locking the user page locks debug access too",
         [](auto& t, Host& h) {
             // Chip codes 0x20 and 0x30 both add the debug-lock bit 0x01 to the user-page lock
             // 0x10, while 0x40 in the next row keeps 0x10 alone.
             Core(h).chip.chipCode = 0x20;
             t.o().setChecked("ChkBoxLkUser", true);
         },
         {{32, 0x11}}, nullptr},
        {"0x40 part locks only the user page",
         [](auto& t, Host& h) {
             // With this code the user-page lock stays alone in byte 32, with no debug-lock bit.
             Core(h).chip.chipCode = 0x40;
             t.o().setChecked("ChkBoxLkUser", true);
         },
         {{32, 0x10}}, nullptr},
        {"every lock option",
         [](auto& t, Host&) {
             // All six lock boxes at once give byte 32 the value 0xF5, the union of their bits
             // under the default chip code.
             for (const char* n : {"ChkBoxLkDB", "ChkBoxLkMain", "ChkBoxLkUser", "ChkBoxScuDbg", "ChkBoxErasUSD",
                                   "CheckBoxAAP"})
                 t.o().setChecked(n, true);
         },
         {{32, 0xF5}}, nullptr},
        {"barcode mode forces automatic detection",
         [](auto& t, Host&) {
             // Auto detection is unchecked first, yet the barcode box turns it back on: byte 7
             // reads 15 as in the defaults. Byte 0 gets 0x53 and byte 2 gets 0x10.
             t.o().setChecked("ChkBoxAutoDet", false);
             t.o().setChecked("ChkBoxBarPrg", true);
         },
         {{0, 0x53}, {2, 0x10}, {7, 15}}, nullptr},
        {"automatic detection off", [](auto& t, Host&) { t.o().setChecked("ChkBoxAutoDet", false); },
         {{0, 0x00}, {7, 0}}, nullptr},
        {"barcode mode off clears its bits",
         [](auto&, Host& h) {
             // Stale barcode bytes stored from an earlier collection are cleared when the box is
             // off, so byte 0 and bit 0x10 of byte 2 do not carry over.
             Core(h).settings.barcodeModeByte = 0x53;
             Core(h).settings.postProgFlags = 0x10;
         },
         {{0, 0x00}, {2, 0x00}}, nullptr},
        {"small flash below 0xC2: flash-loader bit and chip-flags bit 1 cleared",
         [](auto&, Host& h) {
             // A chip code below 0xC2 with 32 KB of flash. Byte 36 drops from the default 0x81 to
             // 0x00 and byte 33 from 0x48 to 0x08, and the log line shows both.
             Core(h).chip.chipCode = 0x10;
             Core(h).chip.chipFlags = 0x02;
             Core(h).chip.flashSizeKB = 32;
             Core(h).chip.modeBits = 0;
         },
         {{5, 0x00}, {33, 0x08}, {36, 0x00}}, "> Control Setting(Hex): 10,00,00,00,00,08,00,00,00,00,00,FF,FF."},
        {"0x90 part", [](auto&, Host& h) { Core(h).chip.chipCode = 0x90; }, {{33, 0x58}, {38, 0x10}}, nullptr},
        {"0x80 part", [](auto&, Host& h) { Core(h).chip.chipCode = 0x80; }, {{33, 0x48}, {38, 0x10}}, nullptr},
        {"mode bits of a 0xC2 part with BSL data",
         [](auto& t, Host& h) {
             // At code 0xC2 the mode bits 0x88, the BSL data flag and the three boxes together
             // give byte 36 the value 0xF7.
             Core(h).chip.chipCode = 0xC2;
             Core(h).chip.modeBits = 0x88;
             Core(h).images.bslHasData = 1;
             for (const char* n : {"ChkBoxPgErs", "CheckBoxRST", "CheckBoxBSL"}) t.o().setChecked(n, true);
         },
         {{36, 0xF7}}, nullptr},
        {"low speed and lock page data",
         [](auto& t, Host& h) {
             // The low-speed box and the lock-page data flag together give byte 38 the value 0x84.
             t.o().setChecked("CheckBoxSpd", true);
             Core(h).images.lockPageHasData = 1;
         },
         {{38, 0x84}}, nullptr},
        {"a Series-2 part never flags its lock page",
         [](auto& t, Host& h) {
             // Although lock-page data is flagged, byte 38 carries only the flash-type bits 0x20
             // for this part.
             t.UseSeries2Part();
             Core(h).chip.flashTypeBits = 0x20;
             Core(h).images.lockPageHasData = 1;
         },
         {{38, 0x20}}, nullptr},
        {"secure-boot options and key files of a Series-2 part",
         [](auto& t, Host& h) {
             // Byte 39 packs the five secure-option flags one bit each, so {1,0,1,0,1} gives 0x15.
             // Byte 37 has 0x10 for the sign key and 0x80 for the MCU flags in its high half,
             // which with the low bits gives 0x95.
             t.UseSeries2Part();
             Core(h).chip.seOptionBits = 0x07;
             Core(h).state.secureOptionFlags = {1, 0, 1, 0, 1};
             Core(h).images.signKeyLoaded = 1;
             Core(h).images.mcuFlagsLoaded = 1;
         },
         {{37, 0x95}, {39, 0x15}}, nullptr},
        {"SE image loaded",
         [](auto& t, Host& h) {
             // The command key and the AES key bring 0x20 and 0x40 into byte 37, which reads 0x62
             // together with the SE-image case. The secure flags are all zero here, so byte 39
             // reads 0x00.
             t.UseSeries2Part();
             Core(h).images.seImageLoaded = 1;
             Core(h).images.commandKeyLoaded = 1;
             Core(h).images.aesKeyLoaded = 1;
         },
         {{37, 0x62}, {39, 0x00}}, nullptr},
        {"EFM8 lock byte from the bit cells",
         [](auto& t, Host& h) {
             // Each cell click toggles one bit of the lock byte. Starting from 0xFF, clearing bits
             // 7 and 0 leaves 0x7E in byte 34, and keyFlagBits 4 appears in byte 39.
             t.UseEfm8Part();
             Core(h).chip.keyFlagBits = 4;
             RdLockB7Click(h);
             RdLockB0Click(h);
         },
         {{15, 0x01}, {34, 0x7E}, {35, 0xFF}, {39, 0x04}},
         "> Control Setting(Hex): E8,00,00,00,00,48,01,00,00,04,01,7E,FF."},
    };
    // TearDown then SetUp gives every row a fresh host, so state left by one row, such as a chip
    // code, cannot leak into the next.
    for (const CollectCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.arrange(*this, *host);
        // The line count is taken after arrange, because a successful collection must add exactly
        // one log line.
        const std::size_t lines = host->log.size();
        ASSERT_TRUE(CollectControlSettings(*host));
        ASSERT_EQ(host->log.size(), lines + 1);
        if (c.logLine != nullptr) {
            EXPECT_EQ(host->log.lines().back(), c.logLine);
        }
        // The header is built after the collection, from the settings it stored.
        const Bytes h = Header();
        for (const auto& [offset, value] : c.header) EXPECT_EQ(h[offset], value) << "header byte " << offset;
    }
}

// Under the default chip code, collecting with the user page locked also ticks the debug-lock box,
// so the control matches bit 0x01 of byte 32.
TEST_F(ControlSettingsTest, LockingTheUserPageOfAGeckoShowsTheDebugLockChecked) {
    o().setChecked("ChkBoxLkUser", true);
    ASSERT_TRUE(CollectControlSettings(*host));
    EXPECT_TRUE(o().get("ChkBoxLkDB").checked);
}

// The barcode box hides the six command buttons and shows the scan button instead. It also checks
// the user-data erase box, which was unchecked just before.
TEST_F(ControlSettingsTest, BarcodeModeSwapsTheCommandButtonsForTheScanButton) {
    UseSeries2Part();
    const char* const commands[] = {"AutoSpdBtn",   "SpdBtnErase",   "SpdBtnProg",
                                    "SpdBtnVerify", "SpdBtnPrgLock", "SpdBtnBlankChk"};
    o().setChecked("ChkBoxErasUSD", false);
    // The buttons change on the check itself, before any collection runs.
    o().setChecked("ChkBoxBarPrg", true);
    for (const char* name : commands) EXPECT_FALSE(o().get(name).visible) << name;
    EXPECT_TRUE(o().get("SpdBtnBsrPrgX").visible);
    EXPECT_TRUE(o().get("ChkBoxErasUSD").checked);
    // Only the collection stores barcodeModeByte; checking the box alone leaves it as it was.
    ASSERT_TRUE(CollectControlSettings(*host));
    EXPECT_EQ(Core(*host).settings.barcodeModeByte, 0x53);

    // Cleared: the buttons come back; the erase box stays as it is.
    o().setChecked("ChkBoxBarPrg", false);
    // Unchecking the barcode box brings the buttons back but does not undo the erase box it forced
    // on.
    for (const char* name : commands) EXPECT_TRUE(o().get(name).visible) << name;
    EXPECT_FALSE(o().get("SpdBtnBsrPrgX").visible);
    EXPECT_TRUE(o().get("ChkBoxErasUSD").checked);
}

// The lock byte, the EditLock text and the cells stay in step. Each cell click toggles one bit:
// clicking B7 and then B0 gives 0x7E, and clicking B7 again gives 0xFE.
TEST_F(ControlSettingsTest, EditLockShowsTheByteOfTheCells) {
    UseEfm8Part();
    RdLockB7Click(*host);
    RdLockB0Click(*host);
    EXPECT_EQ(Core(*host).settings.efm8LockByte, 0x7E);
    EXPECT_EQ(o().get("EditLock").text, "0x7E");
    EXPECT_EQ(o().get("RdLockB7").text, "0");
    RdLockB7Click(*host);
    EXPECT_EQ(Core(*host).settings.efm8LockByte, 0xFE);
    // A cell showing anything but "1" becomes "1".
    o().setText("RdLockB3", "?");
    RdLockB3Click(*host);
    EXPECT_EQ(o().get("RdLockB3").text, "1");
    // Setting from a byte writes all eight cells, with bit k going to LockPanelName(k); it also
    // writes the hex text and the stored byte. 0xA5 gives cells 0, 2, 5 and 7 the text "1".
    SetLockPanelsFromByte(*host, 0xA5);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(o().get(LockPanelName(k)).text, (0xA5 >> k) & 1 ? "1" : "0") << k;
    EXPECT_EQ(o().get("EditLock").text, "0xA5");
    EXPECT_EQ(Core(*host).settings.efm8LockByte, 0xA5);
}

// --- the page-lock bitmap ------------------------------------------------------------------

TEST_F(ControlSettingsTest, PageLockBitmap) {
    // Each row sets the page range and the main-lock box and lists the bitmap bytes it expects to
    // differ from 0xFF.
    struct Case {
        bool lockMain;
        long long first, last;
        std::uint16_t limit;
        std::map<int, std::uint8_t> bytes;  // bitmap bytes other than 0xFF
    };
    // Pages 3 to 10 clear bits 3 to 7 of byte 0, leaving 0x07, and bits 0 to 2 of byte 1 for pages
    // 8 to 10, leaving 0xF8. Pages 7 and 8 give 0x7F and 0xFE, and pages 120 to 127 clear the
    // whole of byte 15.
    const Case cases[] = {
        {true, 3, 10, 128, {{0, 0x07}, {1, 0xF8}}},
        {true, 10, 3, 128, {}},  // a first page above the last
        {false, 3, 10, 128, {}},
        {true, 0, 0, 128, {{0, 0xFE}}},
        {true, 120, 127, 128, {{15, 0x00}}},
        {true, 7, 8, 128, {{0, 0x7F}, {1, 0xFE}}},
    };
    // The fixture is not rebuilt between rows, so each row must write every input that affects the
    // bitmap.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lockMain << " " << c.first << ".." << c.last);
        Core(*host).chip.pageRangeLimit = c.limit;
        o().setChecked("ChkBoxLkMain", c.lockMain);
        o().setValue("SpinEditPS", c.first);
        o().setValue("SpinEditPE", c.last);
        // A range whose first page lies above its last, or a main-lock box that is unchecked,
        // leaves the bitmap all 0xFF.
        ASSERT_TRUE(CollectControlSettings(*host));
        Bytes want(128, 0xFF);
        for (const auto& [i, v] : c.bytes) want[static_cast<std::size_t>(i)] = v;
        EXPECT_EQ(Bitmap(), want);
        // The sum is the 16-bit two's complement of the byte total, so the bytes plus the sum add
        // to 0 modulo 0x10000. For pages 3 to 10 the total is 0x07 + 0xF8 + 126 * 0xFF = 0x7E81,
        // which gives 0x817F.
        const unsigned sum = std::accumulate(want.begin(), want.end(), 0u);
        EXPECT_EQ(Core(*host).settings.lockDataSum, static_cast<std::uint16_t>(0x10000u - (sum & 0xFFFFu)));
        EXPECT_EQ(Core(*host).settings.lockDataCrc, CrcSum16Span(want.data(), want.size()));
        const Bytes h = Header();
        // The header carries the CRC at offsets 52 and 53 and the sum at 54 and 55, low byte
        // first.
        EXPECT_EQ(h[52] | (h[53] << 8), Core(*host).settings.lockDataCrc);
        EXPECT_EQ(h[54] | (h[55] << 8), Core(*host).settings.lockDataSum);
    }
}

// With a range limit of 1024, checking the main lock moves the last page to 1023. Pages 0 to 1023
// then fill 1024 bits, so all 128 bytes become 0x00.
TEST_F(ControlSettingsTest, PageLockBitmapCoversAThousandPages) {
    Core(*host).chip.pageRangeLimit = 1024;
    o().setChecked("ChkBoxLkMain", true);
    EXPECT_EQ(o().get("SpinEditPE").value, 1023);
    ASSERT_TRUE(CollectControlSettings(*host));
    EXPECT_EQ(Bitmap(), Bytes(128, 0x00));
    // The lock-settings buffer is longer than 128 bytes; the byte just past the bitmap must stay
    // 0xFF.
    EXPECT_EQ(Core(*host).images.lockSettings[128], 0xFF) << "only the first 128 bytes are the bitmap";
}

// For this part the bitmap is copied from main-image offsets 0xFBC0 to 0xFBFF into bitmap bytes 0
// to 63. Bytes 64 to 127 stay 0xFF, and the page spins play no part.
TEST_F(ControlSettingsTest, Efm8BitmapIsTheLockPageOfTheImage) {
    UseEfm8Part();
    std::uint8_t* main = Core(*host).images.mainImage();
    // A counting pattern makes any shift or truncation of the copy show up in the comparison.
    for (int i = 0; i < 64; ++i) main[0xFBC0 + i] = static_cast<std::uint8_t>(i);
    o().setChecked("ChkBoxLkMain", true);  // ignored for EFM8 parts
    ASSERT_TRUE(CollectControlSettings(*host));
    Bytes want(128, 0xFF);
    for (int i = 0; i < 64; ++i) want[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(Bitmap(), want);
}

// The view command logs 12 lines: a title, eight rows of 16 bytes (128 in all), the sum, the CRC
// and a closing rule. It also builds the bitmap, which the last check confirms.
TEST_F(ControlSettingsTest, ViewLockBitSettingLogsTheBitmapAndItsChecks) {
    o().setChecked("ChkBoxLkMain", true);
    o().setValue("SpinEditPS", 3);
    o().setValue("SpinEditPE", 10);
    // Clearing the log first makes lines[0] the view's own title.
    host->log.clear();
    ViewLockBitsetting1Click(*host);
    Bytes want(128, 0xFF);
    want[0] = 0x07;
    want[1] = 0xF8;
    const std::vector<std::string> lines(host->log.lines().begin(), host->log.lines().end());
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], ">----------Show Lock Bit Setting -----------");
    // Each row prints two hex digits and a space for every byte, trailing space included.
    EXPECT_EQ(lines[1], "07 F8 FF FF FF FF FF FF FF FF FF FF FF FF FF FF ");
    std::string allErased;
    for (int k = 0; k < 16; ++k) allErased += "FF ";
    for (std::size_t i = 2; i <= 8; ++i) EXPECT_EQ(lines[i], allErased);
    char buf[64];
    // 0x817F is the two's complement sum worked out for pages 3 to 10 in PageLockBitmap, and the
    // time text is compared literally.
    std::snprintf(buf, sizeof buf, "> 14:03:22 Lock Data AccChkSum 1 = 0x%04X", 0x817F);
    EXPECT_EQ(lines[9], buf);
    std::snprintf(buf, sizeof buf, "> 14:03:22 Lock Data AccChkSum 2 = 0x%04X", CrcSum16Span(want.data(), 128));
    EXPECT_EQ(lines[10], buf);
    EXPECT_EQ(lines[11], ">-----------------------------------------------");
    EXPECT_EQ(Bitmap(), want);
}

// --- key-area settings bytes -----------------------------------------------------------------

TEST_F(ControlSettingsTest, KeyAreaSettingsBytes) {
    // Three parts are checked: the Series-2 part without a key file, the same part with one, and
    // the part that UseEfm8Part loads.
    struct Case {
        bool keyFile;  // a key file loaded: bits 4-7 of SeOptionBits
        bool efm8;
    };
    // Each case rebuilds the fixture, since the part record and the key area differ between cases.
    for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(::testing::Message() << c.keyFile << c.efm8);
        TearDown();
        SetUp();
        if (c.efm8) UseEfm8Part();
        else UseSeries2Part();
        Core(*host).state.secureOptionFlags = {0, 1, 0, 0, 1};
        Core(*host).images.aesKeyLoaded = c.keyFile ? 1 : 0;
        std::uint8_t* key = Core(*host).images.keyArea.data();
        // The counting pattern makes every byte the collection rewrites distinguishable from one
        // it leaves alone.
        for (int i = 0; i < 256; ++i) key[i] = static_cast<std::uint8_t>(i);
        const Bytes before(key, key + 256);
        ASSERT_TRUE(CollectControlSettings(*host));
        Bytes want = before;
        // For the Series-2 part, bytes 160 to 183 are cleared and byte 162 gets 0x12. This value
        // has bits 1 and 4 set, matching the two set entries of the secure flags {0,1,0,0,1}. The
        // other part leaves the key area untouched.
        if (!c.efm8) {
            std::fill(want.begin() + 160, want.begin() + 184, 0);
            want[162] = 0x12;
            // A loaded key file also stores, at bytes 200 and 201 low byte first, the 16-bit two's
            // complement of the sum of bytes 0 to 199, taken after the clearing.
            if (c.keyFile) {
                const unsigned sum = std::accumulate(want.begin(), want.begin() + 200, 0u);
                const std::uint16_t neg = static_cast<std::uint16_t>(0x10000u - (sum & 0xFFFFu));
                want[200] = static_cast<std::uint8_t>(neg & 0xFF);
                want[201] = static_cast<std::uint8_t>(neg >> 8);
            }
        }
        EXPECT_EQ(Bytes(key, key + 256), want);
    }
}

// --- serial numbers and refusals ---------------------------------------------------------------

TEST_F(ControlSettingsTest, SerialNumberState) {
    // Each row gives the four serial-number inputs and the unit count, and expects the stored
    // state in field order: enable, length, gain, increment, address and value.
    struct Case {
        bool on;
        const char *value, *gain, *address;
        std::uint8_t units;
        SerialNumberState want;
    };
    // Gain times unit count gives the increment: 2 * 3 = 6 and 1 * 4 = 4. The third row's 0x4000 *
    // 8 = 0x20000 leaves 0 in the low 16 bits. Texts starting with "$", "0x" or a bare "x" parse
    // as hex, "  -1" wraps to 0xFFFFFFFF, and "65520" is decimal 0xFFF0.
    const Case cases[] = {
        {true, "100", "$2", "0x0FE00010", 3, {15, 4, 2, 6, 0x0FE00010, 100}},
        {true, "  -1", "0x01", "x0000FFF0", 4, {15, 4, 1, 4, 0x0000FFF0, 0xFFFFFFFF}},
        {true, "0xFFFFFFFF", "0x4000", "65520", 8, {15, 4, 0x4000, 0, 0xFFF0, 0xFFFFFFFF}},
        {false, "junk", "7", "junk", 2, {0, 4, 7, 14, 0xFFFFFFFF, 0}},
    };
    // The fixture carries over between rows; every input the rule reads is set again in each row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        o().setChecked("CheckBoxSN", c.on);
        o().setText("SNEdit", c.value);
        o().setText("GainEdit", c.gain);
        o().setText("AddrEdit", c.address);
        Core(*host).state.unitCount = c.units;
        ASSERT_TRUE(CollectControlSettings(*host));
        const SerialNumberState& sn = Core(*host).settings.sn;
        EXPECT_EQ(sn.snEnable, c.want.snEnable);
        EXPECT_EQ(sn.snLength, c.want.snLength);
        EXPECT_EQ(sn.snGain, c.want.snGain);
        EXPECT_EQ(sn.snIncrement, c.want.snIncrement);
        EXPECT_EQ(sn.snAddress, c.want.snAddress);
        EXPECT_EQ(sn.snValue, c.want.snValue);
    }
}

TEST_F(ControlSettingsTest, InvalidIntegerAbandonsTheCollection) {
    struct Case {
        bool snOn;
        const char* control;
        const char* text;
    };
    // The gain is parsed even with serial numbers off, so "zz" fails there. Decimal text above
    // 2147483647, a trailing space, a bare "0x", hex above 32 bits and exponent notation are all
    // refused.
    const Case cases[] = {
        {false, "GainEdit", "zz"},          {true, "GainEdit", ""},
        {true, "SNEdit", "2147483648"},     {true, "SNEdit", "12 "},
        {true, "SNEdit", "0x"},             {true, "AddrEdit", "0x1FFFFFFFF"},
        {true, "AddrEdit", "1e3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.control << " '" << c.text << "'");
        TearDown();
        SetUp();
        o().setChecked("CheckBoxSN", c.snOn);
        o().setText(c.control, c.text);
        // These two changes would alter the stored settings, so they prove that a refused integer
        // abandons the collection before anything is stored.
        o().setValue("SpinEditPow", 100);
        o().setChecked("ChkBoxLkMain", true);
        const std::size_t lines = host->log.size();
        EXPECT_FALSE(CollectControlSettings(*host));
        ASSERT_EQ(op.boxes.size(), 1u);
        // Exactly one error box quotes the offending text; no log line is written and the power-on
        // delay keeps its default of 5.
        EXPECT_EQ(op.boxes[0], std::string("error:'") + c.text + "' is not a valid integer value");
        EXPECT_EQ(host->log.size(), lines) << "no log line";
        EXPECT_EQ(Core(*host).settings.powerOnDelay, 5) << "nothing changes";
        EXPECT_EQ(Core(*host).settings.lockOptions, 0);
    }
}

// 5.0 V sets bit 0 of interfaceOptions. Selecting 1.8 V clears that bit at once, without a
// collection.
TEST_F(ControlSettingsTest, OneEightVoltIsRefused) {
    o().setValue("RadioGpVolt", kVoltage50);
    ASSERT_TRUE(CollectControlSettings(*host));
    EXPECT_EQ(Core(*host).settings.interfaceOptions & 0x01, 0x01);
    o().setValue("RadioGpVolt", kVoltage18);
    EXPECT_EQ(Core(*host).settings.interfaceOptions & 0x01, 0x00) << "the stored byte forgets 5.0 V at once";
    const std::size_t lines = host->log.size();
    // A collection at 1.8 V is refused with an info box and writes no log line; switching to 3.3 V
    // lets the next collection pass with bit 0 still clear.
    EXPECT_FALSE(CollectControlSettings(*host));
    ASSERT_EQ(op.boxes.size(), 1u);
    EXPECT_EQ(op.boxes[0], std::string("info:") + kVoltage18Refused);
    EXPECT_EQ(host->log.size(), lines);
    o().setValue("RadioGpVolt", kVoltage33);
    EXPECT_TRUE(CollectControlSettings(*host));
    EXPECT_EQ(Core(*host).settings.interfaceOptions & 0x01, 0x00);
}

// --- the data-flag rule ----------------------------------------------------------------------

TEST_F(ControlSettingsTest, DataFlagRule) {
    // Each row sets up the images and the chip, presets dataFlags to before, and expects after
    // once ApplyDataFlags has run on the core alone.
    struct Case {
        const char* name;
        std::function<void(ControlSettingsTest&, Host&)> arrange;
        std::uint8_t before, after;
    };
    // Writing 0 into the info image marks a byte as data, on the fixture's erased images. The case
    // names put the user page at info indices 0 to 2047 and the lock page at 0x4000 to 0x47FF. A
    // blank user page only clears, so 0x13 becomes 0x10.
    const Case cases[] = {
        {"blank user page", [](auto&, Host&) {}, 0x13, 0x10},
        {"data in the last user byte", [](auto&, Host& h) { Core(h).images.infoImage()[2047] = 0; }, 0x00, 0x05},
        {"data just past the user page", [](auto&, Host& h) { Core(h).images.infoImage()[2048] = 0; }, 0x00, 0x00},
        {"no user page",
         [](auto&, Host& h) {
             // With no user page (size 0), a data byte at index 0 is not scanned and no flag is
             // set.
             Core(h).chip.dataFlashSize = 0;
             Core(h).images.infoImage()[0] = 0;
         },
         0x00, 0x00},
        {"lock page with data",
         [](auto&, Host& h) {
             // Lock-page data sets the flags only when lockPageHasData is set; the next row has
             // the data without its flag and leaves 0x00.
             Core(h).images.lockPageHasData = 1;
             Core(h).images.infoImage()[0x47FF] = 0;
         },
         0x00, 0x05},
        {"lock page data without its flag", [](auto&, Host& h) { Core(h).images.infoImage()[0x4000] = 0; }, 0x00, 0x00},
        {"EFM8 part stops after clearing",
         [](auto& t, Host& h) {
             // For this part the rule clears bits 0 and 1, so 0x07 becomes 0x04, and then returns
             // without scanning either page despite the data.
             t.UseEfm8Part();
             Core(h).chip.dataFlashSize = 512;
             Core(h).images.infoImage()[0] = 0;
             Core(h).images.lockPageHasData = 1;
             Core(h).images.infoImage()[0x4000] = 0;
         },
         0x07, 0x04},
        {"serial number in the user page",
         [](auto&, Host& h) {
             // A serial number whose address falls in the user page sets 0x03. One in main flash,
             // as in the next row, clears the bits and skips the user-page scan even though index
             // 0 holds data.
             Core(h).settings.sn.snEnable = 15;
             Core(h).settings.sn.snAddress = 0x0FE00010;
             Core(h).images.infoImage()[0] = 0;
         },
         0x00, 0x03},
        {"serial number in main flash: the user page is not scanned",
         [](auto&, Host& h) {
             Core(h).settings.sn.snEnable = 15;
             Core(h).settings.sn.snAddress = 0x0000FFF0;
             Core(h).images.infoImage()[0] = 0;
         },
         0x03, 0x00},
        {"0xC4 with the user page to erase",
         [](auto& t, Host& h) {
             // For code 0xC4, lockOptions bit 0x40 turns 0x02 into 0x07 without any data byte.
             t.UseSeries2Part();
             Core(h).settings.lockOptions = 0x40;  // the collected choice of ChkBoxErasUSD
         },
         0x02, 0x07},
        {"0xC4 clears nothing",
         [](auto& t, Host& h) {
             t.UseSeries2Part();
             // Here 0x03 is kept as it was, even with data at index 0.
             Core(h).images.infoImage()[0] = 0;
         },
         0x03, 0x03},
    };
    // Every row rebuilds the fixture so that each row's image writes start from erased images.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.arrange(*this, *host);
        Core(*host).chip.dataFlags = c.before;
        ApplyDataFlags(Core(*host));
        EXPECT_EQ(Core(*host).chip.dataFlags, c.after);
    }
}

// A serial-number address of 0x0FE00000 lies in the user page, so after the collection the
// data-flag rule puts 0x03 into header byte 1.
TEST_F(ControlSettingsTest, SerialNumberInUserDataAfterCollection) {
    o().setChecked("CheckBoxSN", true);
    o().setText("AddrEdit", "0x0FE00000");
    ASSERT_TRUE(CollectControlSettings(*host));
    ApplyDataFlags(Core(*host));
    EXPECT_EQ(Header()[1], 0x03);
}

// --- the enabling rules ----------------------------------------------------------------------

TEST_F(ControlSettingsTest, DefaultsFromTheTable) {
    // Every table row must exist as a control with its default visibility. Check boxes take
    // defaultValue != 0, spins and radio groups take defaultValue, and the other kinds take
    // defaultText.
    for (const OptionControl& c : OptionControls()) {
        SCOPED_TRACE(c.name);
        const ControlState& s = o().get(c.name);
        EXPECT_TRUE(o().has(c.name));
        EXPECT_EQ(s.visible, c.visible);
        if (c.kind == ControlKind::CheckBox) {
            EXPECT_EQ(s.checked, c.defaultValue != 0);
        } else if (c.kind == ControlKind::SpinEdit || c.kind == ControlKind::RadioGroup) {
            EXPECT_EQ(s.value, c.defaultValue);
        } else {
            EXPECT_EQ(s.text, c.defaultText);
        }
    }
    // The enabling rules already hold at start-up: the chip-in spin follows the checked
    // auto-detect box, and the page, count and serial controls stay disabled while their boxes are
    // off.
    EXPECT_EQ(o().get("SpinEditIn").value, 510);
    EXPECT_TRUE(o().get("SpinEditIn").enabled);
    EXPECT_FALSE(o().get("SpinEditPS").enabled);
    EXPECT_FALSE(o().get("SpinEditNum").enabled);
    EXPECT_FALSE(o().get("SNEdit").enabled);
    EXPECT_FALSE(o().get("ChkBoxPCSN").enabled);
    // Building the defaults must not raise any message box.
    EXPECT_TRUE(op.boxes.empty());
}

// Names must be unique, and so must flags, where an empty flag means the row has none. Both
// lookups must return the row itself, and an unknown name or an empty flag must return nullptr.
TEST_F(ControlSettingsTest, TableNamesAndFlagsAreUnique) {
    std::set<std::string> names, flags;
    for (const OptionControl& c : OptionControls()) {
        EXPECT_TRUE(names.insert(c.name).second) << c.name;
        if (*c.flag != '\0') {
            EXPECT_TRUE(flags.insert(c.flag).second) << c.flag;
            EXPECT_EQ(FindOptionControlByFlag(c.flag), &c);
        }
        EXPECT_EQ(FindOptionControl(c.name), &c);
        EXPECT_LE(c.minimum, c.maximum) << c.name;
    }
    EXPECT_EQ(FindOptionControl("NoSuchControl"), nullptr);
    EXPECT_EQ(FindOptionControlByFlag(""), nullptr);
}

TEST_F(ControlSettingsTest, EnablingRules) {
    struct Case {
        const char* control;
        std::vector<const char*> follow;
    };
    // Each box enables exactly the controls listed after it.
    const Case cases[] = {
        {"ChkBoxAutoDet", {"SpinEditIn", "SpinEditOut"}},
        {"ChkBoxLkMain", {"SpinEditPS", "SpinEditPE"}},
        {"CheckBoxCtrl", {"SpinEditNum"}},
        {"CheckBoxSN", {"AddrEdit", "SNEdit", "GainEdit", "ChkBoxPCSN"}},
    };
    for (const Case& c : cases) {
        // The true, false, true order checks both enabling and disabling, and then that enabling
        // works again after a disable.
        for (bool on : {true, false, true}) {
            o().setChecked(c.control, on);
            for (const char* f : c.follow) EXPECT_EQ(o().get(f).enabled, on) << c.control << " -> " << f;
        }
    }
}

// Checking the main lock, or the BSL box whose click handler it shares, moves the last page to
// limit - 1 = 127. Both spins clamp to 127.
TEST_F(ControlSettingsTest, PageRangeRules) {
    Core(*host).chip.pageRangeLimit = 128;
    o().setValue("SpinEditPE", 5);
    o().setChecked("ChkBoxLkMain", true);
    EXPECT_EQ(o().get("SpinEditPE").value, 127) << "checking sets the last page";
    o().setValue("SpinEditPE", 5);
    o().setChecked("CheckBoxBSL", true);  // shares the click handler
    EXPECT_EQ(o().get("SpinEditPE").value, 127);
    o().setValue("SpinEditPE", 300);
    EXPECT_EQ(o().get("SpinEditPE").value, 127);
    // Raising the first page also clamps it to 127, and the last page already at 127 stays there.
    o().setValue("SpinEditPS", 200);
    EXPECT_EQ(o().get("SpinEditPS").value, 127);
    EXPECT_EQ(o().get("SpinEditPE").value, 127);
    // A first page of 50 pulls a last page of 20 up to 50. Setting the last page to 10 afterwards
    // is not pulled back, so only a change of the first page applies the rule.
    o().setValue("SpinEditPE", 20);
    o().setValue("SpinEditPS", 50);
    EXPECT_EQ(o().get("SpinEditPE").value, 50) << "a last page below the first becomes the first";
    o().setValue("SpinEditPE", 10);
    EXPECT_EQ(o().get("SpinEditPE").value, 10) << "the last page alone is not held above the first";
    // Unchecking the main lock disables the spins but leaves their values as they are.
    o().setChecked("ChkBoxLkMain", false);
    EXPECT_FALSE(o().get("SpinEditPS").enabled);
    EXPECT_EQ(o().get("SpinEditPE").value, 10);
}

// The notice appears only when the box changes to checked. Setting it checked again, or clearing
// it, raises no second box, and the box stays checked after the notice.
TEST_F(ControlSettingsTest, SecureDebugNotice) {
    o().setChecked("ChkBoxScuDbg", true);
    ASSERT_EQ(op.boxes.size(), 1u);
    EXPECT_EQ(op.boxes[0], "info:CHip Must Pr-Write Public Command key first!");
    EXPECT_TRUE(o().get("ChkBoxScuDbg").checked);
    o().setChecked("ChkBoxScuDbg", true);  // no change, no second notice
    o().setChecked("ChkBoxScuDbg", false);
    EXPECT_EQ(op.boxes.size(), 1u);
}

// --- the project restore -----------------------------------------------------------------------

TEST_F(ControlSettingsTest, RestoreSetsTheControlsBackFromTheCollectedSettings) {
    // Every box here is set to a value that the later inversion flips, so a restore that skipped
    // any control would leave it inverted.
    const std::map<std::string, bool> checks = {
        {"ChkBoxPow", true},    {"ChkBoxRun", true},     {"ChkBoxNtBlk", true},   {"SNOrderChk", true},
        {"CheckBoxDrv", false}, {"ChkBoxErsLck", false}, {"ChkBoxLkDB", true},    {"ChkBoxLkMain", true},
        {"ChkBoxLkUser", false}, {"ChkBoxScuDbg", true}, {"ChkBoxErasUSD", true}, {"CheckBoxAAP", true},
        {"CheckBoxSpd", true},  {"ChkBoxPgErs", true},   {"CheckBoxRST", true},   {"CheckBoxBSL", true},
        {"ChkBoxAutoDet", false}, {"CheckBoxCtrl", true},
    };
    const std::map<std::string, long long> values = {
        {"SpinEditPow", 120}, {"SpinEditIn", 900}, {"SpinEditOut", 1200},
        {"SpinEditNum", 25000},
    };
    // Code 0xC2 makes the flash-loader bit follow its control, so the BSL box is collected rather
    // than rewritten by a chip rule.
    Core(*host).chip.chipCode = 0xC2;  // flash-loader bit follows the control
    for (const auto& [n, v] : checks) o().setChecked(n, v);
    for (const auto& [n, v] : values) o().setValue(n, v);
    Core(*host).images.bslHasData = 1;
    op.boxes.clear();
    // The collection stores the settings that RestoreOptionControls reads back later.
    ASSERT_TRUE(CollectControlSettings(*host));

    // The controls change; the stored settings stay.
    for (const auto& [n, v] : checks) o().setChecked(n, !v);
    for (const auto& [n, v] : values) o().setValue(n, 0);
    o().setChecked("ChkBoxBarPrg", true);
    Core(*host).images.bslHasData = 0;
    op.boxes.clear();

    // The restore checks each box and sets each spin from the stored settings, restores bslHasData
    // and unchecks the barcode box. It raises none of the notices, such as the secure-debug one
    // that a click would bring.
    RestoreOptionControls(*host);
    for (const auto& [n, v] : checks) EXPECT_EQ(o().get(n).checked, v) << n;
    for (const auto& [n, v] : values) EXPECT_EQ(o().get(n).value, v) << n;
    EXPECT_EQ(Core(*host).images.bslHasData, 1);
    EXPECT_FALSE(o().get("ChkBoxBarPrg").checked);
    EXPECT_TRUE(op.boxes.empty()) << "no notice while restoring";
}

// Each row writes stored settings directly, restores the controls from them, and checks what the
// controls and the core flags show.
TEST_F(ControlSettingsTest, RestoreCases) {
    struct Case {
        const char* name;
        std::function<void(ControlSettingsTest&, Host&)> arrange;
        std::function<void(ControlSettingsTest&, Host&)> check;
    };
    const Case cases[] = {
        {"count limit off shows 0",
         [](auto&, Host& h) {
             // A disabled count limit shows 0 in the spin even though the stored limit is
             // 0xFFFFFFFF.
             Core(h).settings.countLimitEnable = 0;
             Core(h).settings.countLimit = 0xFFFFFFFF;
         },
         [](auto& t, Host&) {
             EXPECT_FALSE(t.o().get("CheckBoxCtrl").checked);
             EXPECT_EQ(t.o().get("SpinEditNum").value, 0);
         }},
        {"5.0 V stored", [](auto&, Host& h) { Core(h).settings.interfaceOptions = 0x01; },
         [](auto& t, Host&) { EXPECT_EQ(t.o().get("RadioGpVolt").value, kVoltage50); }},
        {"3.3 V stored",
         [](auto& t, Host& h) {
             // The 1.8 V selection made beforehand is overwritten: bit 0 clear in the stored byte
             // restores 3.3 V, and bit 0x04 checks the serial-order box.
             t.o().setValue("RadioGpVolt", kVoltage18);
             Core(h).settings.interfaceOptions = 0x04;
         },
         [](auto& t, Host&) {
             EXPECT_EQ(t.o().get("RadioGpVolt").value, kVoltage33);
             EXPECT_TRUE(t.o().get("SNOrderChk").checked);
         }},
        {"barcode mode byte", [](auto&, Host& h) { Core(h).settings.barcodeModeByte = 0x53; },
         [](auto& t, Host&) { EXPECT_TRUE(t.o().get("ChkBoxBarPrg").checked); }},
        {"delays outside the spin ranges are held to them",
         [](auto&, Host& h) {
             // Stored delays are multiplied back and held to the spin ranges: 0 becomes 300, 600 *
             // 30 becomes 2000 and 255 * 10 becomes 2500.
             Core(h).settings.chipInDelay = 0;
             Core(h).settings.chipOffDelay = 600;
             Core(h).settings.powerOnDelay = 255;
         },
         [](auto& t, Host&) {
             EXPECT_EQ(t.o().get("SpinEditIn").value, 300);
             EXPECT_EQ(t.o().get("SpinEditOut").value, 2000);
             EXPECT_EQ(t.o().get("SpinEditPow").value, 2500);
         }},
        {"secure part: options and key files",
         [](auto& t, Host& h) {
             t.UseSeries2Part();
             // keyFlagBits 0x15 gives the flags {1,0,1,0,1}, one bit each. seOptionBits 0xA0 sets
             // bits 5 and 7, the command key and the MCU flags, while bits 4 and 6, the sign key
             // and the AES key, stay clear.
             Core(h).settings.seOptionBits = 0xA0;
             Core(h).settings.keyFlagBits = 0x15;
         },
         [](auto&, Host& h) {
             // As stored, not all on: the options are written into the chips for good.
             EXPECT_EQ(Core(h).state.secureOptionFlags, (std::array<std::uint8_t, 5>{1, 0, 1, 0, 1}));
             EXPECT_EQ(Core(h).images.signKeyLoaded, 0);
             EXPECT_EQ(Core(h).images.commandKeyLoaded, 1);
             EXPECT_EQ(Core(h).images.aesKeyLoaded, 0);
             EXPECT_EQ(Core(h).images.mcuFlagsLoaded, 1);
         }},
        {"part below 0xC2 keeps the secure-boot options",
         [](auto&, Host& h) { Core(h).settings.seOptionBits = 0x10; },
         [](auto&, Host& h) {
             // Below 0xC2 the secure flags stay all zero. The key-loaded flags are still restored
             // from bits 4 to 7, so 0x10 sets the sign key.
             EXPECT_EQ(Core(h).state.secureOptionFlags, (std::array<std::uint8_t, 5>{}));
             EXPECT_EQ(Core(h).images.signKeyLoaded, 1);
         }},
        {"EFM8 lock byte shows in the bit cells",
         [](auto& t, Host& h) {
             t.UseEfm8Part();
             Core(h).settings.efm8LockByte = 0x3C;
             Core(h).settings.seOptionBits = 0xF0;
         },
         [](auto& t, Host& h) {
             // 0x3C has bit 0 clear and bit 2 set. The key bits 0xF0 set no loaded flag for this
             // part, and the next collection keeps the byte.
             EXPECT_EQ(t.o().get("EditLock").text, "0x3C");
             EXPECT_EQ(t.o().get("RdLockB0").text, "0");
             EXPECT_EQ(t.o().get("RdLockB2").text, "1");
             EXPECT_EQ(Core(h).images.signKeyLoaded, 0) << "EFM8 parts take no key flags";
             ASSERT_TRUE(CollectControlSettings(h));
             EXPECT_EQ(Core(h).settings.efm8LockByte, 0x3C) << "the next collection keeps it";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.arrange(*this, *host);
        RestoreOptionControls(*host);
        c.check(*this, *host);
    }
}

// The fixture is not reset between rows, so each row writes the whole serial state and the display
// choice before restoring.
TEST_F(ControlSettingsTest, RestoreSerialNumberControls) {
    struct Case {
        SerialNumberState sn;
        bool decimal;
        const char *check, *gain, *value, *address;
    };
    // The gain shows as two hex digits. The value shows as eight hex digits, or as signed decimal
    // when the decimal box is checked, so 0x80000000 appears as -2147483648. A disabled serial
    // number shows value 0 and the main-flash address 0x0000FFF0 instead of 0xFFFFFFFF.
    const Case cases[] = {
        {{15, 4, 2, 0, 0x0FE00010, 0x80000000}, false, "1", "0x02", "0x80000000", "0x0FE00010"},
        {{15, 4, 0x10, 0, 0x0000FFF0, 0x80000000}, true, "1", "0x10", "-2147483648", "0x0000FFF0"},
        {{0, 4, 1, 0, 0xFFFFFFFF, 0}, false, "0", "0x01", "0x00000000", "0x0000FFF0"},
    };
    for (const Case& c : cases) {
        Core(*host).settings.sn = c.sn;
        o().setChecked("ChkBoxSNDP", c.decimal);
        RestoreSerialNumberControls(*host);
        EXPECT_EQ(o().get("CheckBoxSN").checked, std::string(c.check) == "1");
        EXPECT_EQ(o().get("GainEdit").text, c.gain);
        EXPECT_EQ(o().get("SNEdit").text, c.value);
        EXPECT_EQ(o().get("AddrEdit").text, c.address);
    }
}

// --- setting controls from text (command line) -----------------------------------------------

TEST_F(ControlSettingsTest, SetOptionFromText) {
    struct Case {
        const char* flag;
        const char* text;
        bool ok;
        std::function<void(ControlSettingsTest&)> check;
    };
    // The voltage accepts "5.0V" or "1.8v" in any letter case, or a bare index; "3" and "2.5V" are
    // refused. Spins accept hex and refuse values below their minimum of 300, and text that is not
    // a number. The lock byte must fit in eight bits.
    const Case cases[] = {
        {"--voltage", "5.0V", true, [](auto& t) { EXPECT_EQ(t.o().get("RadioGpVolt").value, 1); }},
        {"--voltage", "1.8v", true, [](auto& t) { EXPECT_EQ(t.o().get("RadioGpVolt").value, 2); }},
        {"--voltage", "0", true, [](auto& t) { EXPECT_EQ(t.o().get("RadioGpVolt").value, 0); }},
        {"--voltage", "2.5V", false, nullptr},
        {"--voltage", "3", false, nullptr},
        {"--lock-main", "on", true, [](auto& t) { EXPECT_TRUE(t.o().get("ChkBoxLkMain").checked); }},
        {"--auto-detect", "0", true, [](auto& t) { EXPECT_FALSE(t.o().get("ChkBoxAutoDet").checked); }},
        {"--lock-main", "maybe", false, nullptr},
        {"--chip-in-delay", "1500", true, [](auto& t) { EXPECT_EQ(t.o().get("SpinEditIn").value, 1500); }},
        {"--chip-in-delay", "0x12C", true, [](auto& t) { EXPECT_EQ(t.o().get("SpinEditIn").value, 300); }},
        {"--chip-in-delay", "299", false, nullptr},
        {"--chip-in-delay", "-1", false, nullptr},
        {"--chip-in-delay", "fast", false, nullptr},
        {"--count-limit", "999999999", true, [](auto& t) { EXPECT_EQ(t.o().get("SpinEditNum").value, 999999999); }},
        {"--sn-value", "0x12345678", true, [](auto& t) { EXPECT_EQ(t.o().get("SNEdit").text, "0x12345678"); }},
        {"--sn-value", "0x123456789", false, nullptr},  // longer than the edit holds
        {"--efm8-lock-byte", "0x7E", true,
         [](auto& t) {
             EXPECT_EQ(t.o().get("RdLockB7").text, "0");
             EXPECT_EQ(t.o().get("RdLockB0").text, "0");
             EXPECT_EQ(t.o().get("EditLock").text, "0x7E");
         }},
        {"--efm8-lock-byte", "0x100", false, nullptr},
    };
    // The fixture persists across rows, so an accepted row's change stays in place for the rows
    // after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.flag << " " << c.text);
        const OptionControl* control = FindOptionControlByFlag(c.flag);
        ASSERT_NE(control, nullptr);
        // The whole control snapshot is copied before the call, so a refused text can be shown to
        // leave its control's value and text untouched.
        const auto before = o().all();
        std::string error;
        // The result and the error text agree: success leaves error empty, and a refusal always
        // fills it.
        EXPECT_EQ(SetOptionFromText(*host, *control, c.text, error), c.ok);
        if (c.ok) {
            EXPECT_TRUE(error.empty());
            c.check(*this);
        } else {
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(o().get(control->name).value, before.at(control->name).value);
            EXPECT_EQ(o().get(control->name).text, before.at(control->name).text);
        }
    }
}

}  // namespace
}  // namespace velcor::testing

namespace velcor::testing {
namespace {

// Every check box the option-control table places in the settings header
// goes out in exactly its bits and comes back from them: adding such an
// option is its row (with its header bits) and nothing else.
TEST_F(ControlSettingsTest, TableRowsPlaceTheirBoxesInTheHeaderAndRestoreThem) {
    // With all table boxes off, the collection of the base header must equal the same collection
    // plus exactly one row's mask in that row's byte.
    UseSeries2Part();
    Core(*host).chip.chipCode = 0xC2;  // no rule of the collection rewrites a table bit for this code
    std::vector<const OptionControl*> rows;
    // Only rows with a header byte of 0 or more have bits in the settings header; the others have
    // no header bits and are left out.
    for (const OptionControl& c : OptionControls())
        if (c.header.byte >= 0) rows.push_back(&c);
    ASSERT_GE(rows.size(), 16u);
    auto allOff = [&] {
        for (const OptionControl* c : rows) o().setChecked(c->name, false);
    };
    // The base header is collected with every table box off, so each later header differs from it
    // only by the row that was checked.
    allOff();
    ASSERT_TRUE(CollectControlSettings(*host));
    const Bytes base = Header();
    for (const OptionControl* c : rows) {
        allOff();
        o().setChecked(c->name, true);
        ASSERT_TRUE(CollectControlSettings(*host)) << c->name;
        const Bytes h = Header();
        // The comparison covers each byte in kTableHeaderBytes, so a row that leaked into another
        // table byte fails even when its own bit is right.
        for (int byte : kTableHeaderBytes) {
            const std::uint8_t want =
                byte == c->header.byte ? static_cast<std::uint8_t>(base[byte] | c->header.mask) : base[byte];
            EXPECT_EQ(h[static_cast<std::size_t>(byte)], want) << c->name << " byte " << byte;
        }
        // The restore checks this box and no other.
        allOff();
        // The restore reads the header bits just collected, so only the row's own box may come
        // back checked.
        RestoreOptionControls(*host);
        for (const OptionControl* r : rows)
            EXPECT_EQ(o().get(r->name).checked, r == c) << c->name << " restored " << r->name;
    }
}

}  // namespace
}  // namespace velcor::testing
