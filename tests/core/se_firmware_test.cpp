// The secure-element firmware pair: names, pairing, sizes, the order of the
// verdicts and the summary.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/secure_files.h"
#include "images/se_firmware.h"
#include "support/programmer_fixture.h"

namespace velcor::testing {
namespace {

TEST(SeNames, PairingRuleDropsEveryAppWithTheCharacterBehindIt) {
    // Each case drops every "app" together with the character after it, then swaps the extension
    // for .seu (upper case included) or appends .seu where there is none. In "x_se_fwapp" no
    // character follows "app".
    const std::pair<const char*, const char*> cases[] = {
        {"x_se_fw_app_1v2.hex", "x_se_fw_1v2.seu"},
        {"x_se_fw_1v2.hex", "x_se_fw_1v2.seu"},
        {"app_se_app_x.HEX", "se_x.seu"},
        {"x_se_fwapp", "x_se_fw.seu"},
        {"x_se_fw", "x_se_fw.seu"},
    };
    for (const auto& [chosen, upgrade] : cases) EXPECT_EQ(SeUpgradeNameFor(chosen), upgrade) << chosen;
    // Only the file name is rewritten; the directory "/a/b_app/" keeps its "_app".
    EXPECT_EQ(SeUpgradePathFor("/a/b_app/x_se_app_1.hex"), "/a/b_app/x_se_1.seu");
}

TEST(SeNames, NameCheckLooksFromTheFirstUnderscore) {
    // A name passes when, of the two characters after the first "_", the first is 's' or the
    // second is 'e'. "x_qq_se" fails because later underscores are not examined, and "se.hex" and
    // "x_" give nothing to check.
    EXPECT_TRUE(SeNameCheck("x_se_fw_app_1v2.hex"));
    EXPECT_TRUE(SeNameCheck("x_sq.hex"));   // second character "s"
    EXPECT_TRUE(SeNameCheck("x_qe.hex"));   // third character "e"
    EXPECT_FALSE(SeNameCheck("x_qq_se.hex"));
    EXPECT_FALSE(SeNameCheck("se.hex"));    // no "_"
    EXPECT_FALSE(SeNameCheck("x_"));
}

class SeLoad : public ProgrammerFixture {
protected:
    // Selecting a part keeps loads from being refused for lack of one, and clearing boxes lets
    // each test see only its own messages.
    void SetUp() override {
        ProgrammerFixture::SetUp();
        SelectPart(*host, "EFR32MG21A010F512IM32");
        op.boxes.clear();
    }
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = appDir + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // The file is filled with the pattern i * 13. With at least 16 bytes, bytes 12..15 hold the
    // version, which loads as little-endian words 0x0211 and 0x0001 and appears in the summary as
    // 00010211. The default name is the pair of x_se_fw_app_1v2.hex.
    std::string upgrade(std::size_t size, const std::string& name = "x_se_fw_1v2.seu") {
        std::string b(size, '\0');
        for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<char>(i * 13);
        if (size >= 16) {
            const char version[4] = {0x11, 0x02, 0x01, 0x00};
            for (int i = 0; i < 4; ++i) b[12 + static_cast<std::size_t>(i)] = version[i];
        }
        return write(name, b);
    }
    // Memo and log lines since `from`, without their time stamps.
    std::vector<std::string> linesFrom(std::size_t from) const {
        std::vector<std::string> out;
        const auto& all = host->log.lines();
        for (std::size_t i = from; i < all.size(); ++i) out.push_back(all[i]);
        return out;
    }
    // This searches the whole log, not only the lines since a mark.
    bool hasLine(const std::string& text) const {
        for (const std::string& l : host->log.lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    // The tests expect this application image to end at 0x1233 with 0x11 at 0x1232.
    static constexpr const char* kApp1234 = ":02123200112287\n:00000001FF\n";
};

TEST_F(SeLoad, UpgradeOf4096AndAppEndingAt0x1234GiveTheDocumentedSizesAndSummary) {
    upgrade(4096);
    const std::string app = write("x_se_fw_app_1v2.hex", kApp1234);
    ASSERT_TRUE(LoadSeFirmware(*host, app));
    const ImageBuffers& im = Core(*host).images;
    EXPECT_EQ(im.seImageLoaded, 1);
    // 4096 / 256 gives 16 upgrade blocks. An application ending at 0x1233 gets 32 blocks (0x2000
    // bytes). At 16 bytes per row that is 256 + 512 rows, and addresses restart at 0x00000 at row
    // 256, where the application part begins.
    EXPECT_EQ(im.seUpgradeBlocks, 16u);
    EXPECT_EQ(im.seAppBlocks, 0x2000u / 256);
    EXPECT_EQ(im.seVersionWords[0], 0x0211);
    EXPECT_EQ(im.seVersionWords[1], 0x0001);
    EXPECT_EQ(im.hseView.rowCount(), 256u + 512u);
    EXPECT_EQ(im.hseView.cellText(1, 0), "0x00010");
    EXPECT_EQ(im.hseView.cellText(256, 0), "0x00000");
    EXPECT_EQ(im.seAppImage()[0x1232], 0x11);
    EXPECT_TRUE(hasLine("Load SE Upgrade Firmware file of \"" + appDir + "x_se_fw_1v2.seu\"."));
    EXPECT_TRUE(hasLine("SE Firmware 目标文件尾地址 = 0x0FFF."));
    EXPECT_TRUE(hasLine("SE Upgrade APP 目标文件尾地址 = 0x1233."));
    EXPECT_TRUE(hasLine("Current SE Firmware Version is : 00010211"));
    EXPECT_TRUE(op.boxes.empty()) << op.boxes.front();
}

TEST_F(SeLoad, RefusalsAndMessagesOfTheFailureTable) {
    // No part: nothing changes.
    Core(*host).state.chipSelected = 0;
    // With chipSelected at 0, only an info box appears.
    EXPECT_FALSE(LoadSeFirmware(*host, write("x_se_app_1.hex", kApp1234)));
    EXPECT_EQ(op.boxes, std::vector<std::string>{"info:请选择并确认芯片型号！"});
    Core(*host).state.chipSelected = 1;

    // Bad name and missing upgrade image: both reported, buffers erased.
    Core(*host).images.seUpgradeImage()[0] = 0;
    op.boxes.clear();
    // The two characters after "_" are "ap", so the name check fails, and the paired xqq_1.seu was
    // never written. Both errors appear, in that order.
    const std::string bad = write("xqq_app_1.hex", kApp1234);
    EXPECT_FALSE(LoadSeFirmware(*host, bad));
    EXPECT_EQ(op.boxes, (std::vector<std::string>{"error:Select file is not SE upgrade file,please confirm!",
                                                  "error:file of \"" + appDir + "xqq_1.seu\"is not exists,please confirm!"}));
    EXPECT_EQ(Core(*host).images.seUpgradeImage()[0], 0xFF);
    EXPECT_EQ(Core(*host).images.seImageLoaded, 0);
}

TEST_F(SeLoad, OversizedUpgradeIsRefusedEvenAfterAGoodAppAndNothingIsCut) {
    // 0x20000 bytes end at 0x1FFFF, which the loader refuses as too large.
    upgrade(0x20000);
    // from marks the log length, so linesFrom shows that the refused load still logged.
    const std::size_t from = host->log.lines().size();
    EXPECT_FALSE(LoadSeFirmware(*host, write("x_se_fw_app_1v2.hex", kApp1234)));
    EXPECT_EQ(op.boxes, std::vector<std::string>{"error:SE Firmware file out of buffer size!"});
    EXPECT_EQ(Core(*host).images.seImageLoaded, 0);
    const auto lines = linesFrom(from);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(hasLine("SE Firmware 目标文件尾地址 = 0x1FFFF."));
    // The application step still ran and reported; no summary followed.
    EXPECT_TRUE(hasLine("SE Upgrade APP 目标文件尾地址 = 0x1233."));
    EXPECT_FALSE(hasLine("Current SE Firmware Version"));
}

TEST_F(SeLoad, EmptyUpgradeCountsAsTheLargestEnd) {
    // The load returns true even though the size error box is shown. There are no upgrade blocks,
    // so the view holds only the 512 application rows.
    upgrade(0);
    ASSERT_TRUE(LoadSeFirmware(*host, write("x_se_fw_app_1v2.hex", kApp1234)));
    EXPECT_EQ(op.boxes, std::vector<std::string>{"error:SE Firmware file out of buffer size!"});
    EXPECT_EQ(Core(*host).images.seUpgradeBlocks, 0u);
    EXPECT_EQ(Core(*host).images.hseView.rowCount(), 512u);
}

TEST_F(SeLoad, AppWithOnlyTheEndLineKeepsItsStartEndAndIsTooLarge) {
    upgrade(4096);
    // With only the end record, the logged application end is 0x40000, and the load is refused as
    // too large.
    EXPECT_FALSE(LoadSeFirmware(*host, write("x_se_fw_app_1v2.hex", ":00000001FF\n")));
    EXPECT_EQ(op.boxes, std::vector<std::string>{"error:SE Upgrade APP file out of buffer size!"});
    EXPECT_TRUE(hasLine("SE Upgrade APP 目标文件尾地址 = 0x40000."));
    EXPECT_EQ(Core(*host).images.seImageLoaded, 0);
    EXPECT_FALSE(hasLine("Current SE Firmware Version"));
}

TEST_F(SeLoad, AppWithOnlyAnExtendedAddressRecordEndsAtZero) {
    upgrade(4096);
    // With only an extended address record, the end is 0x0000 and 16 blocks (0x1000 bytes) are
    // still reserved.
    ASSERT_TRUE(LoadSeFirmware(*host, write("x_se_fw_app_1v2.hex", ":020000040000FA\n:00000001FF\n")));
    EXPECT_TRUE(hasLine("SE Upgrade APP 目标文件尾地址 = 0x0000."));
    EXPECT_EQ(Core(*host).images.seAppBlocks, 16u);
    EXPECT_TRUE(op.boxes.empty());
}

TEST_F(SeLoad, AppThatIsNotHexFails) {
    upgrade(4096);
    // A .bin file holding "abc" fails, with exactly one box.
    EXPECT_FALSE(LoadSeFirmware(*host, write("x_se_fw_app_1v2.bin", "abc")));
    EXPECT_EQ(Core(*host).images.seImageLoaded, 0);
    EXPECT_EQ(op.boxes.size(), 1u);
}

}  // namespace
}  // namespace velcor::testing
