// The images at the host level: loads and saves through the operator, the
// views and figures after a load, the actual data range and the EFM8 lock byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/chip_selection.h"
#include "app/image_views.h"
#include "app/object_files.h"
#include "app/part_by_name.h"
#include "engine/commands.h"
#include "core/child_process.h"
#include "support/host_fixture.h"

namespace velcor {
namespace {

class ImagesTest : public testing::HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        // Each test starts from reset chip settings, so a part chosen by an earlier test does not
        // carry over.
        host->resetChipSettings();
        // The images start erased (0xFF), and the tests compare against that value byte by byte.
        host->fillImages();
    }
    // What confirming the part in the dialog does (first list it stands in).
    void Select(const std::string& name) {
        // FindPart can list a name in more than one place; only the first entry's family, series
        // and part are clicked.
        const auto at = FindPart(name);
        ASSERT_FALSE(at.empty()) << name;
        ChipSelector sel(*host);
        sel.chooseFamily(at[0].family);
        sel.clickSeries(at[0].series);
        sel.clickPart(at[0].part);
        sel.confirm();
        // The dialog's confirm alone is not enough: the device button confirmation also has to run
        // before loads accept the part.
        DevButtonConfirmed(*host);
    }
    std::string File(const std::string& name, const std::string& content) {
        const std::string path = appDir + name;
        // Binary mode keeps the text byte for byte, so the embedded escapes and line ends reach
        // the loader unchanged.
        std::ofstream f(path, std::ios::binary);
        f << content;
        return path;
    }
    bool LogHas(const std::string& tail) const {
        for (const auto& l : host->log.lines())
            if (l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0) return true;
        return false;
    }
    // The same buffer on each call, so writes through it are seen by the code under test.
    std::uint8_t* main() { return Core(*host).images.mainImage(); }
};

TEST_F(ImagesTest, TwoBytesOnASmallPartTrimToOneBlock) {
    Select("EFM32ZG108F4");
    // One Intel HEX data record with the two bytes 01 02 at address 0, then the end record.
    MainLoad(*host, File("two.hex", ":020000000102FB\n:00000001FF\n"));
    const ChipRecord& c = Core(*host).chip;
    EXPECT_EQ(1, Core(*host).state.imageLoaded);
    // Two bytes fall within the first 4 KB block, so the range is trimmed to 0..0xFFF and the size
    // to 4 KB.
    EXPECT_EQ(0xFFFu, c.flashEnd);
    EXPECT_EQ(4, c.programSizeKB);
    // The 32-bit sum covers the whole trimmed block: 0x01 + 0x02 = 3, plus the 4094 erased bytes
    // at 0xFF each.
    EXPECT_EQ(3u + 4094u * 0xFF, Core(*host).images.mainAcc32);
    EXPECT_EQ((3u + 4094u * 0xFF) & 0xFFFF, Core(*host).images.mainAcc16);
    const HexView& v = Core(*host).images.mainView;
    // 4096 bytes at 16 per row give 256 rows; column 0 is the address and columns 1..16 are the
    // bytes.
    ASSERT_EQ(256u, v.rowCount());
    EXPECT_EQ("0x00000000", v.cellText(0, 0));
    EXPECT_EQ("0x00000010", v.cellText(1, 0));
    EXPECT_EQ("0x00000FF0", v.cellText(255, 0));
    EXPECT_EQ("01", v.cellText(0, 1));
    EXPECT_EQ("02", v.cellText(0, 2));
    EXPECT_EQ("FF", v.cellText(0, 3));
    // Column 17 is the text column; 0x01, 0x02 and 0xFF all print as dots.
    EXPECT_EQ("................", v.cellText(0, 17));
    EXPECT_TRUE(LogHas("Load object file of \"" + appDir + "two.hex\"."));
    EXPECT_TRUE(LogHas("目标文件首地址 = 0x0000."));
    EXPECT_TRUE(LogHas("目标文件尾地址 = 0x0001."));
    EXPECT_TRUE(LogHas("Actual Data Start Address = 0x000000."));
    EXPECT_TRUE(LogHas("Actual Data End Address   = 0x000FFF."));
    EXPECT_TRUE(LogHas("Actual Data Size (In KB)  = 4 KB."));
    char acc[64];
    std::snprintf(acc, sizeof acc, "Main Flash ACC32 Sum = 0x%08X", 3u + 4094u * 0xFF);
    EXPECT_TRUE(LogHas(acc));
    // The file checksum counts only the bytes read from the file (1 + 2), while the chip checksum
    // below covers the trimmed block.
    EXPECT_EQ("文件校验和：0x0003", host->panels.statusPanel(0));
    std::snprintf(acc, sizeof acc, "芯片校验和：0x%04X", (3u + 4094u * 0xFF) & 0xFFFF);
    EXPECT_EQ(acc, host->panels.statusPanel(1));
    EXPECT_EQ(appDir + "two.hex", host->panels.statusPanel(2));
    EXPECT_EQ("two.hex", Core(*host).images.objectFileName);
    EXPECT_EQ(appDir + "two.hex", host->options.get("EditFile").text);
}

TEST_F(ImagesTest, ActualDataRange) {
    const struct {
        const char* part;
        // Every other byte in the image stays 0xFF, so these offsets alone decide the range.
        std::vector<std::uint32_t> dataAt;  // offsets holding 0x00
        std::uint32_t flashEnd;
        std::uint16_t programKB;
    } cases[] = {
        {"EFM32G210F128", {0x1000}, 0x1FFF, 8},
        {"EFM32G210F128", {}, 0xFFF, 4},
        {"EFM32G210F128", {0xFFF}, 0xFFF, 4},
        {"EFM32G210F128", {0x1FFFF}, 0x1FFFF, 128},
        {"EFM32G210F128", {0x20000}, 0xFFF, 4},  // beyond the flash: not looked at
        {"EFR32MG24B310F1536IM48", {0x5, 0x12345}, 0x08012FFF, 76},
        {"EFR32MG24B310F1536IM48", {0x17FFC0}, 0x0817FFFF, 1536},
        {"EFR32MG24B310F1536IM48", {0x13FFBF}, 0x0813FFFF, 1280},
        {"EFR32MG24B310F1536IM48", {0x1000}, 0x08001FFF, 8},
        {"EFM32PG26B501F3200IM68", {0x30FF01}, 0x0830FFFF, 3136},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        Select(c.part);
        // The refill undoes the previous case's writes before this case places its bytes.
        host->fillImages();
        for (auto at : c.dataAt) main()[at] = 0x00;
        // The derived values have to be recomputed for the newly selected part before the trim
        // reads them.
        ApplyDerivedValues(Core(*host).chip);
        TrimToActualData(*host);
        EXPECT_EQ(c.flashEnd, Core(*host).chip.flashEnd);
        EXPECT_EQ(c.programKB, Core(*host).chip.programSizeKB);
    }
}

// The sum takes the bytes a word at a time; every start, length and byte
// value (all 0xFF: the fullest lanes) must give the plain byte sum.
TEST(AccSum32, MatchesTheByteSumOnEveryAlignmentAndLength) {
    std::vector<std::uint8_t> random(5000), erased(5000, 0xFF);
    std::uint32_t x = 7;
    for (auto& b : random) {
        // A fixed-seed linear congruential generator, so every run uses the same bytes.
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    // The first start index plus the longest count is 13 + 4900, which stays inside the 5000-byte
    // buffers.
    for (const auto* buf : {&random, &erased}) {
        for (std::uint32_t first : {0u, 1u, 3u, 7u, 8u, 13u}) {
            // The counts straddle word and block sizes (7/8/9, 1023/1024/1025) so every partial
            // head and tail path is taken.
            for (std::uint32_t count : {1u, 7u, 8u, 9u, 64u, 1023u, 1024u, 1025u, 2041u, 4095u, 4900u}) {
                const std::uint32_t last = first + count - 1;
                std::uint32_t expected = 0;
                // The expected value is a plain byte loop over the same inclusive range
                // first..last.
                for (std::uint32_t i = first; i <= last; ++i) expected += (*buf)[i];
                EXPECT_EQ(expected, AccSum32(buf->data(), first, last)) << "first " << first << " count " << count;
            }
        }
    }
}

// The main image is erased from the start, whichever way it is first read,
// and a reset erases it again after writes; the other buffers are erased at
// once.
TEST(ImageBuffers, TheMainImageReadsErasedUntilWrittenAndAfterAReset) {
    auto allErased = [](const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            if (p[i] != 0xFF) return false;
        return true;
    };
    {
        const ImageBuffers fresh;
        // The first read goes through the const accessor, which must already see the erased fill.
        EXPECT_TRUE(allErased(fresh.mainImage(), kMainImageSize)) << "read first through the const view";
        EXPECT_TRUE(allErased(fresh.infoImage(), kInfoImageSize));
        EXPECT_TRUE(allErased(fresh.seAppImage(), kSeAppImageSize));
        EXPECT_TRUE(allErased(fresh.keyArea.data(), kKeyAreaSize));
    }
    ImageBuffers im;
    im.mainImage()[5] = 0x12;  // the first use fills it, then the write lands
    EXPECT_EQ(0x12, im.mainImage()[5]);
    EXPECT_EQ(0xFF, im.mainImage()[4]);
    EXPECT_EQ(0xFF, im.mainImage()[kMainImageSize - 1]);
    im.mainImage()[kMainImageSize - 1] = 0;
    im.ResetMainImage();
    EXPECT_TRUE(allErased(im.mainImage(), kMainImageSize));
    ImageBuffers reset;
    // A reset on a buffer never touched must still leave it erased when first read.
    reset.ResetMainImage();  // before any use: one fill, and it stays erased
    EXPECT_TRUE(allErased(reset.mainImage(), kMainImageSize));
}

TEST_F(ImagesTest, FiguresFollowTheRangeRule) {
    std::vector<std::uint8_t> b(0x20, 1);
    // A start after the end gives 0, not a wrapped sum.
    EXPECT_EQ(0u, AccSum32(b.data(), 5, 4));
    // A last index of 0x1000000 yields 0 for either start.
    EXPECT_EQ(0u, AccSum32(main(), 0, 0x1000000));
    EXPECT_EQ(0u, AccSum32(main(), 0x1000000, 0x1000000));
    EXPECT_EQ(32u, AccSum32(b.data(), 0, 31));
    // 32 bytes of 1 sum to 32, and the negated 16-bit sum is 0x10000 - 32 = 0xFFE0.
    EXPECT_EQ(0x10000 - 32, NegatedSum16(b.data(), 0, 31));
    EXPECT_EQ(0, NegatedSum16(b.data(), 1, 0));
    // A 512-byte user-data page, all erased.
    Select("EFM32TG110F32");
    host->options.setChecked("ChkBoxErasUSD", true);
    ShowInfoImage(*host);
    // 512 erased bytes sum to 512 × 0xFF = 0x1FE00; the low half 0xFE00 negated is 0x0200.
    EXPECT_EQ(0x0200, Core(*host).images.dataFlashAcc);
    // An all-erased user page leaves the erase box unchecked; data in it (below) checks the box.
    EXPECT_FALSE(host->options.get("ChkBoxErasUSD").checked);
    EXPECT_EQ(32u, Core(*host).images.userView.rowCount());
    // The user page is listed from 0xFE00000, 32 rows for its 512 bytes.
    EXPECT_EQ("0xFE00000", Core(*host).images.userView.cellText(0, 0));
    EXPECT_EQ("0xFE001F0", Core(*host).images.userView.cellText(31, 0));
    EXPECT_TRUE(LogHas("Data Flash AccChkSum  = 0x0200"));
    Core(*host).images.infoImage()[3] = 0x41;
    // With the lock page marked as holding data, its 2048 bytes (128 rows from 0xFE04000) follow
    // the user page in the same view.
    Core(*host).images.lockPageHasData = 1;
    ShowInfoImage(*host);
    EXPECT_TRUE(host->options.get("ChkBoxErasUSD").checked);
    EXPECT_EQ(32u + 128u, Core(*host).images.userView.rowCount());
    EXPECT_EQ("0xFE04000", Core(*host).images.userView.cellText(32, 0));
    // 0x41 at offset 3 shows as 'A' in the text column.
    EXPECT_EQ("...A............", Core(*host).images.userView.cellText(0, 17));
}

TEST_F(ImagesTest, HexCellsAndLabels) {
    std::uint8_t row[32];
    // The first four bytes probe the printable edges: 0x1F and 0x80 print as dots, 0x20 and 0x7F
    // as themselves; the rest are letters from 'e'.
    for (int i = 0; i < 32; ++i) row[i] = static_cast<std::uint8_t>(i == 0 ? 0x1F : i == 1 ? 0x20 : i == 2 ? 0x7F : i == 3 ? 0x80 : 'a' + i);
    HexView v;
    // Each append takes the row bytes, the row count, the start address and the address digit
    // count.
    v.append(row, 1, 0xF000, 6);
    v.append(row + 16, 1, 0x0FE10000, 6);
    v.append(row, 1, 0x10, 8);
    ASSERT_EQ(3u, v.rowCount());
    EXPECT_EQ("0x00F000", v.cellText(0, 0));
    // The digit count is a minimum width, so a seven-digit address is not cut to six.
    EXPECT_EQ("0xFE10000", v.cellText(1, 0)) << "at least six digits, as printf does";
    EXPECT_EQ("0x00000010", v.cellText(2, 0));
    EXPECT_EQ("1F", v.cellText(0, 1));
    EXPECT_EQ("7F", v.cellText(0, 3));
    EXPECT_EQ(". \x7F.efghijklmnop", v.cellText(0, 17));
    // Rows and columns past the end give empty text instead of failing.
    EXPECT_EQ("", v.cellText(3, 0));
    EXPECT_EQ("", v.cellText(0, 18));
    // Headers 1..16 label byte columns 0..F; 0 and 17 have none.
    EXPECT_EQ("  0", HexView::headerText(1));
    EXPECT_EQ("  F", HexView::headerText(16));
    EXPECT_EQ("", HexView::headerText(0));
    EXPECT_EQ("", HexView::headerText(17));
}

struct LockCase {
    const char* part;
    // Offset and value pairs written into the main image before the EFM8 view is shown.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> image;
    // Expected value of the first lock byte after extraction.
    std::uint8_t lock;
    int lock2;                 // -1: untouched (0xFF from the reset)
    std::uint32_t erasedFrom;  // the lock byte's offset and the 1024 bytes above its row are erased
    // Last offset of the range that must read 0xFF after extraction.
    std::uint32_t erasedTo;
    // The panel texts in bit order from 7 down to 0, so "00111111" is 0x3F.
    const char* panels;        // RdLockB7..RdLockB0
};

TEST_F(ImagesTest, Efm8LockByteExtraction) {
    const LockCase cases[] = {
        {"EFM8BB31F64Gxxx", {{0xFBFF, 0x3F}, {0xFC00, 0}, {0xFFFF, 0}}, 0x3F, 0x3F, 0xFBFF, 0xFFFF, "00111111"},
        {"EFM8SB10F8Gxxx", {{0x1FFF, 0x7E}, {0x2000, 0}, {0x23FF, 0}}, 0x7E, -1, 0x1FFF, 0x23FF, "01111110"},
        {"EFM8SB20F64Gxxx", {{0xFBFF, 0x01}, {0xFC00, 0}}, 0x01, -1, 0xFBFF, 0xFFFF, "00000001"},
        {"EFM8UB11F16Gxxx", {{0xFBFF, 0x80}}, 0x80, 0x80, 0xFBFF, 0xFFFF, "10000000"},
        {"EFM8BB10F2Gxxx", {{0x7FF, 0x00}, {0x800, 0x12}}, 0x00, -1, 0x7FF, 0xBFF, "00000000"},
        {"EFM8BB52F32Ixxx", {{0xF7FF, 0x5A}, {0x7FFF, 0x00}}, 0x5A, -1, 0x7FFF, 0x7FFF, "01011010"},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.part);
        // Settings and images are reset inside the loop so one case's lock values cannot leak into
        // the next.
        host->resetChipSettings();
        host->fillImages();
        Select(c.part);
        for (const auto& [at, v] : c.image) main()[at] = v;
        ShowEfm8Image(*host, Core(*host).chip.flashStart, Core(*host).chip.flashEnd);
        EXPECT_EQ(c.lock, Core(*host).settings.efm8LockByte);
        EXPECT_EQ(c.lock2 < 0 ? 0xFF : c.lock2, Core(*host).settings.efm8LockByte2);
        // ASSERT stops at the first byte still set, reporting its offset.
        for (std::uint32_t a = c.erasedFrom; a <= c.erasedTo; ++a) ASSERT_EQ(0xFF, main()[a]) << a;
        std::string panels;
        for (int bit = 7; bit >= 0; --bit) panels += host->options.get("RdLockB" + std::to_string(bit)).text;
        EXPECT_EQ(c.panels, panels);
        char edit[8];
        // The lock edit shows the byte as two uppercase hex digits after 0x.
        std::snprintf(edit, sizeof edit, "0x%02X", c.lock);
        EXPECT_EQ(edit, host->options.get("EditLock").text);
    }
}

TEST_F(ImagesTest, Efm8SecurityPageSetsItsFlag) {
    for (int marked : {0, 1}) {
        host->options.setText("MCUNameEdit", "");
        Select("EFM8BB22F16Gxxx");
        host->fillImages();
        // A zero at 0xFBD0 marks the security page; only then does bit 1 of the flash type bits
        // get set.
        if (marked) main()[0xFBD0] = 0x00;
        main()[0xFBFF] = 0x12;
        ShowEfm8Image(*host, Core(*host).chip.flashStart, Core(*host).chip.flashEnd);
        EXPECT_EQ(marked, (Core(*host).chip.flashTypeBits >> 1) & 1);
        EXPECT_EQ(0x12, Core(*host).settings.efm8LockByte);
        const HexView& v = Core(*host).images.mainView;
        // 16 KB of program rows (1024) plus four rows for 0xFBC0..0xFBFF, the page that holds the
        // lock byte.
        ASSERT_EQ(16u * 1024 / 16 + 4, v.rowCount());
        EXPECT_EQ("0x003FF0", v.cellText(1023, 0));
        EXPECT_EQ("0x00FBC0", v.cellText(1024, 0));
        EXPECT_EQ("0x00FBF0", v.cellText(1027, 0));
        EXPECT_EQ("FF", v.cellText(1027, 16));
        // Resetting before the next iteration keeps the flag set by the marked run out of the
        // unmarked check.
        host->resetChipSettings();
    }
}

TEST_F(ImagesTest, Efm8Bb5BlockMovesToTheTopOfFlash) {
    Select("EFM8BB51F16Gxxx");
    // Two bytes A1 B2 at 0xF000 and one byte 3C at 0xF7FF in Intel HEX.
    const std::string path = File("bb5.hex", ":02F00000A1B2BB\n:01F7FF003CCD\n:00000001FF\n");
    MainLoad(*host, path);
    // On this 16 KB part the block at 0xF000 is stored at the top 2 KB of the image, from 0x3800.
    EXPECT_EQ(0xA1, main()[0x3800]);
    EXPECT_EQ(0xB2, main()[0x3801]);
    EXPECT_EQ(0x3C, Core(*host).settings.efm8LockByte);
    // 0xF7FF maps to 0x3FFF; its byte becomes the lock byte and the image keeps that cell erased.
    EXPECT_EQ(0xFF, main()[0x3FFF]);
    const HexView& v = Core(*host).images.mainView;
    // 896 rows cover 0..0x37FF, then 128 rows are labelled with the block's own addresses
    // 0xF000..0xF7F0.
    ASSERT_EQ(1024u, v.rowCount());
    EXPECT_EQ("0x0037F0", v.cellText(895, 0));
    EXPECT_EQ("0x00F000", v.cellText(896, 0));
    EXPECT_EQ("A1", v.cellText(896, 1));
    EXPECT_EQ("0x00F7F0", v.cellText(1023, 0));
    EXPECT_FALSE(host->options.get("TabSheetUser").visible);
}

TEST_F(ImagesTest, LoadsNeedAPartAndAFile) {
    MainLoad(*host, File("a.hex", ":0100000001FE\n"));
    // Without a confirmed part the load stops with this message and loads nothing.
    EXPECT_EQ((std::vector<std::string>{"info:请选择并确认芯片型号！"}), op.boxes);
    EXPECT_EQ(0, Core(*host).state.imageLoaded);
    Select("EFM32ZG108F4");
    op.boxes.clear();
    // No path makes the load ask for a file; the empty answer cancels it silently.
    MainLoad(*host);  // the dialog is cancelled
    EXPECT_TRUE(op.boxes.empty());
    main()[0] = 0x12;
    MainLoad(*host, appDir + "missing.hex");
    ASSERT_EQ(1u, op.boxes.size());
    EXPECT_EQ(0u, op.boxes[0].find("error:Cannot open file \"" + appDir + "missing.hex\": "));
    // The byte written just before must survive the failed open.
    EXPECT_EQ(0x12, main()[0]) << "a file that cannot be opened changes nothing";
    EXPECT_EQ(0, Core(*host).state.imageLoaded);
}

// While any channel works, every load and a part change are refused with a
// message and change nothing: the running job keeps its image.
TEST_F(ImagesTest, LoadsAndPartChangesWaitWhileAChannelWorks) {
    Select("EFM32ZG108F4");
    const std::string file = File("b.hex", ":0100000001FE\n");
    // Channel 3 alone being busy is enough to block every load and part change below.
    Core(*host).link.channel(3).busy = 1;
    op.boxes.clear();
    main()[0] = 0x55;
    MainLoad(*host, file);
    MergedLoad(*host, file);
    EXPECT_FALSE(UserDataLoad(*host, file));
    EXPECT_FALSE(BslLoad(*host, file));
    // One refusal message for each of the four load kinds.
    ASSERT_EQ(4u, op.boxes.size());
    for (const auto& box : op.boxes) EXPECT_EQ(box, std::string("info:") + kJobBusy);
    EXPECT_EQ(0x55, main()[0]);
    std::string error;
    EXPECT_FALSE(ConfirmPartByName(*host, "EFM32GG990F1024", "", error));
    EXPECT_EQ(error, kJobBusy);
    EXPECT_EQ(Core(*host).chip.partName, "EFM32ZG108F4");
    // Once the channel is done, the load goes through.
    Core(*host).link.channel(3).busy = 0;
    MainLoad(*host, file);
    EXPECT_EQ(0x01, main()[0]);
}

// A named pipe given as the file to load is refused at once with the reason
// and changes nothing; the loads run in a child that is killed if one blocks.
TEST_F(ImagesTest, ANamedPipeIsRefusedAndChangesNothing) {
    Select("EFM32ZG108F4");
    const std::string pipe = appDir + "pipe.hex";
    // A FIFO with no writer; opening it for reading would block, so the loads run in a child with
    // a five-second limit.
    ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
    main()[0] = 0x12;
    const testing::ChildOutcome child = testing::RunInChild(
        [&](int out) {
            MainLoad(*host, pipe);
            MergedLoad(*host, pipe);
            const bool userOk = UserDataLoad(*host, pipe);
            const bool bslOk = BslLoad(*host, pipe);
            for (const auto& box : op.boxes) testing::WriteOut(out, box + "\n");
            // Exit code 0 only when both boolean loads fail, the image byte is unchanged and no
            // image counts as loaded.
            return !userOk && !bslOk && main()[0] == 0x12 && Core(*host).state.imageLoaded == 0 ? 0 : 1;
        },
        std::chrono::seconds(5));
    ASSERT_TRUE(child.finished) << "a load blocked";
    EXPECT_EQ(0, child.exitCode) << child.output;
    const std::string box = "error:Cannot open file \"" + pipe + "\": it is a named pipe (FIFO), not a regular file\n";
    // Each of the four loads gives the same refusal, in order.
    EXPECT_EQ(box + box + box + box, child.output);
}

TEST_F(ImagesTest, UnknownExtensionShowsErasedImages) {
    Select("EFM32ZG108F4");
    // The extension decides the format, so an unknown one reads nothing from the file.
    MainLoad(*host, File("a.TXT", "whatever"));
    EXPECT_EQ((std::vector<std::string>{"info:Invalid File Format, Please check it!"}), op.boxes);
    EXPECT_EQ(0, Core(*host).state.imageLoaded);
    // The view still lists the erased 4 KB block: 256 rows of FF.
    EXPECT_EQ(256u, Core(*host).images.mainView.rowCount());
    EXPECT_EQ("FF", Core(*host).images.mainView.cellText(0, 1));
}

TEST_F(ImagesTest, DamagedLineAsksAndOkGoesOn) {
    Select("EFM32ZG108F4");
    op.answers = {Answer::Ok};
    MainLoad(*host, File("bad.hex", "\n\n\n\n\n:0100000011EE\n:0100010022DD\n:0100020033CA\n:00000001FF\n"));
    EXPECT_EQ((std::vector<std::string>{"question:Line 7 Data Error : 4."}), op.boxes);
    EXPECT_EQ(0x22, main()[1]);
    EXPECT_EQ(0x33, main()[2]);
    op.boxes.clear();
    op.answers = {Answer::Abort};
    MainLoad(*host, File("bad.s19", "S1040000AA51\nS1040001BB00\nS1040002CC3F\n"));
    EXPECT_EQ((std::vector<std::string>{"question:Line 2 Data Error : 4."}), op.boxes);
    EXPECT_EQ(0xAA, main()[0]);
    EXPECT_EQ(0xBB, main()[1]);
    EXPECT_EQ(0xFF, main()[2]);
    // The image counts as loaded even after an abort.
    EXPECT_EQ(1, Core(*host).state.imageLoaded);
}

TEST_F(ImagesTest, BinaryFileAtTheTypedOffset) {
    Select("EFR32MG24B310F1536IM48");
    std::vector<std::string> asked;
    // The dialog stub records the label and default text it is given and answers with an offset 4
    // KB above the flash start.
    Core(*host).images.offsetDialog = [&](const std::string& label, const std::string& text) -> std::optional<std::string> {
        asked.push_back(label + "|" + text);
        return "0x08001000";
    };
    MainLoad(*host, File("five.bin", std::string("\x01\x02\x03\x04\x05", 5)));
    // The default text offered is the part's flash start.
    EXPECT_EQ((std::vector<std::string>{"BIN File Offset Address:       |0x08000000"}), asked);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(i + 1, main()[0x1000 + i]);
    EXPECT_EQ(0xFF, main()[0xFFF]);
    // The file addresses are relative to the flash start: 0x08001000 becomes 0x1000 in the image,
    // so the five bytes span 0..4.
    EXPECT_EQ(0u, Core(*host).images.fileStartAddress);
    EXPECT_EQ(4u, Core(*host).images.fileEndAddress);
    // 1 + 2 + 3 + 4 + 5 = 15.
    EXPECT_EQ(15u, Core(*host).images.fileByteSum);
    // Offsets that are not numbers, or a cancelled dialog, keep FlashStart.
    for (const std::optional<std::string>& typed : {std::optional<std::string>("zz"), std::optional<std::string>()}) {
        Core(*host).images.offsetDialog = [&](const std::string&, const std::string&) { return typed; };
        MainLoad(*host, File("five.bin", std::string("\x01\x02\x03\x04\x05", 5)));
        // 0x08000000 masked to 24 bits is 0, so the bytes land at the start of the image.
        EXPECT_EQ(0u, Core(*host).images.binOffset) << "FlashStart, masked to 24 bits";
        EXPECT_EQ(1, main()[0]);
    }
    // An offset beyond the window stores nothing; the bytes read still count
    // in the file byte sum.
    Core(*host).images.offsetDialog = [&](const std::string&, const std::string&) { return std::string("0x00500000"); };
    MainLoad(*host, File("five.bin", std::string("\x01\x02\x03\x04\x05", 5)));
    EXPECT_EQ(15u, Core(*host).images.fileByteSum);
    // Every byte of the main image is still 0xFF.
    EXPECT_EQ(static_cast<std::ptrdiff_t>(kMainImageSize), std::count(main(), main() + kMainImageSize, 0xFF));
}

TEST_F(ImagesTest, OffsetTexts) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"0x08001000", 0x08001000}, {"4096", 4096}, {"$FF", 0xFF}, {" 0X10 ", 0x10}, {"-1", 0xFFFFFFFF},
        {"0xFFFFFFFF", 0xFFFFFFFF}, {"0x100000000", std::nullopt}, {"2147483648", std::nullopt},
        {"", std::nullopt}, {"0x", std::nullopt}, {"12a", std::nullopt}, {"0x1G", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, ParseOffsetText(c.text)) << c.text;
}

TEST_F(ImagesTest, MergedLoadsOverlapAndAddUp) {
    Select("EFM32ZG108F4");
    MainLoad(*host, File("a.hex", ":0400000011223344AA\n"));
    // Three bytes AA BB CC at address 2 in S-record form, overlapping the HEX file's last two
    // bytes.
    MergedLoad(*host, File("b.s19", "S1060002AABBCCC6\n"));
    EXPECT_EQ(0x11, main()[0]);
    EXPECT_EQ(0x22, main()[1]);
    EXPECT_EQ(0xAA, main()[2]);
    EXPECT_EQ(0xBB, main()[3]);
    EXPECT_EQ(0xCC, main()[4]);
    // The byte sum adds every byte read from both files, overwritten ones included.
    EXPECT_EQ(0x11u + 0x22 + 0x33 + 0x44 + 0xAA + 0xBB + 0xCC, Core(*host).images.fileByteSum);
    // Start and end addresses come from the last file merged.
    EXPECT_EQ(2u, Core(*host).images.fileStartAddress);
    EXPECT_EQ(4u, Core(*host).images.fileEndAddress);
    EXPECT_EQ("b.s19", Core(*host).images.objectFileName);
    // A new main load starts from erased images.
    MainLoad(*host, File("c.hex", ":0100080055A2\n"));
    // The earlier bytes at address 0 are gone after the new main load.
    EXPECT_EQ(0xFF, main()[0]);
    EXPECT_EQ(0x55u, Core(*host).images.fileByteSum);
}

TEST_F(ImagesTest, UserDataAndBslLoads) {
    Select("EFR32BG12P432F1024");
    // One byte in the user area and one in the BSL area are cleared, to show which area a user
    // load erases.
    Core(*host).images.infoImage()[0x7FFF] = 0;
    Core(*host).images.infoImage()[0x10000] = 0;
    // A file with no known extension is loaded as raw bytes from the start of the user area.
    EXPECT_TRUE(UserDataLoad(*host, File("user", "ABCD")));
    EXPECT_EQ('A', Core(*host).images.infoImage()[0]);
    EXPECT_EQ(0xFF, Core(*host).images.infoImage()[0x7FFF]);
    EXPECT_EQ(0, Core(*host).images.infoImage()[0x10000]) << "the BSL area is kept";
    EXPECT_EQ(0x41u + 0x42 + 0x43 + 0x44, Core(*host).images.userFileByteSum);
    EXPECT_TRUE(LogHas("Load User object file of \"" + appDir + "user\"."));
    EXPECT_EQ(128u, Core(*host).images.userView.rowCount());
    EXPECT_EQ("加载User Data File", Core(*host).images.openTitle);

    // A HEX user file also fills the lock-bits page and the BSL area.
    EXPECT_TRUE(UserDataLoad(*host, File("user.hex", ":020000040FE00B\n:014000007748\n:0100000066\x39\x39\n")));
    EXPECT_EQ(0x77, Core(*host).images.infoImage()[0x4000]);
    EXPECT_EQ(0x66, Core(*host).images.infoImage()[0]);

    EXPECT_TRUE(BslLoad(*host, File("boot.bin", "XY")));
    EXPECT_EQ('X', Core(*host).images.infoImage()[0x10000]);
    // Only the two bytes of the file are written; the BSL area after them stays erased.
    EXPECT_EQ(0xFF, Core(*host).images.infoImage()[0x10002]);
    EXPECT_EQ(0x77, Core(*host).images.infoImage()[0x4000]) << "the user page is kept";
    EXPECT_EQ(1, Core(*host).images.bslHasData);
    // The BSL view lists 32 KB, 2048 rows from 0xFE10000.
    EXPECT_EQ(32768u / 16, Core(*host).images.bslView.rowCount());
    EXPECT_EQ("0xFE10000", Core(*host).images.bslView.cellText(0, 0));
    EXPECT_TRUE(host->options.get("TabSheetBSL").visible);

    // An unknown user file extension only logs the message; the call still returns true.
    EXPECT_TRUE(UserDataLoad(*host, File("user.abc", "x")));
    EXPECT_TRUE(LogHas("无效的文件格式!"));
}

TEST_F(ImagesTest, SavesWriteTheirRanges) {
    Select("EFM32TG110F32");
    auto size = [](const std::string& p) { return std::filesystem::file_size(p); };
    // With no image loaded the save writes no file and returns false.
    EXPECT_FALSE(SaveMainFlash(*host, appDir + "none.bin")) << "nothing loaded: the command does nothing";
    EXPECT_FALSE(std::filesystem::exists(appDir + "none.bin"));
    MainLoad(*host, File("a.hex", ":0110000042AD\n"));
    EXPECT_TRUE(SaveMainFlash(*host, appDir + "main.bin"));
    // One byte at 0x1000 trims the range to 0..0x1FFF, so the file holds 0x2000 bytes.
    EXPECT_EQ(0x2000u, size(appDir + "main.bin"));
    EXPECT_TRUE(SaveUserData(*host, appDir + "user.bin"));
    EXPECT_EQ(512u, size(appDir + "user.bin"));
    EXPECT_TRUE(SaveBsl(*host, appDir + "bsl.bin"));
    // A BSL save on this part writes an empty file, though it still returns true.
    EXPECT_EQ(0u, size(appDir + "bsl.bin"));
    Select("EFM8BB10F2Gxxx");
    // This part's user-data save also gives an empty file.
    EXPECT_TRUE(SaveUserData(*host, appDir + "none-user.bin"));
    EXPECT_EQ(0u, size(appDir + "none-user.bin"));
    // The dialog's default extension; a file that cannot be written.
    op.files = {appDir + "named"};
    // The name taken from the file dialog has no extension, so .bin is added.
    EXPECT_TRUE(SaveBsl(*host));
    EXPECT_TRUE(std::filesystem::exists(appDir + "named.bin"));
    op.boxes.clear();
    // The missing directory makes the write fail with an error message naming the path.
    EXPECT_FALSE(SaveUserData(*host, appDir + "no-such-dir/x.bin"));
    ASSERT_EQ(1u, op.boxes.size());
    EXPECT_EQ(0u, op.boxes[0].find("error:Cannot write file \"" + appDir + "no-such-dir/x.bin\": "));
}

}  // namespace
}  // namespace velcor
