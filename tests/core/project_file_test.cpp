// Project files: the byte layout, the round trip of a whole job, the result
// codes of damaged and short files, and the save's file handling.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/control_settings.h"
#include "app/image_views.h"
#include "app/object_files.h"
#include "app/option_controls.h"
#include "app/project_file.h"
#include "app/secure_files.h"
#include "engine/commands.h"
#include "images/image_buffers.h"
#include "images/project_format.h"
#include "images/project_store.h"
#include "support/programmer_fixture.h"

namespace velcor::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()),
                                                                  static_cast<std::streamsize>(b.size()));
}
// The top byte is widened to 32 bits before its shift, because a byte of 0x80 or more promoted to
// int and shifted left by 24 would overflow.
std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Settings-image bytes that differ between two builds of the same job: the
// header's random bytes and the block's two check values over them.
bool VaryingSettingsByte(std::size_t i) { return i == 10 || i == 14 || i == 15 || (i >= 508 && i <= 511); }

// Fixture for saving and loading project files through the host: write places text files in
// appDir, prepareFullJob builds a job, save goes through the Save As handler and reports the last
// message box on failure, and Decode parses bytes expecting success.
class ProjectFile : public ProgrammerFixture {
protected:
    // A restore sets all five secure-boot options of these parts, so a job
    // that round-trips byte for byte has them all set.
    static constexpr const char* kAllFlags =
        "\"SECURE_BOOT_ENABLE\": true,\n\"SECURE_BOOT_VERIFY_CERTIFICATE\": true,\n"
        "\"SECURE_BOOT_ANTI_ROLLBACK\": true,\n\"SECURE_BOOT_PAGE_LOCK_NARROW\": true,\n"
        "\"SECURE_BOOT_PAGE_LOCK_FULL\": true\n";
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = appDir + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A Series-2 job with a main image, user data, keys, flags and SE firmware,
    // and options away from their defaults.
    void prepareFullJob() {
        SelectPart(*host, "EFR32MG21A010F512IM32");
        std::string hex;
        hex += ":10000000000102030405060708090A0B0C0D0E0F78\n";
        hex += ":0412300011223344A0\n";
        hex += ":00000001FF\n";
        MainLoad(*host, write("main.hex", hex));
        ASSERT_EQ(Core(*host).state.imageLoaded, 1);
        for (std::size_t i = 0; i < 2048; ++i) Core(*host).images.infoImage()[i] = static_cast<std::uint8_t>(i * 3);
        ShowInfoImage(*host);
        std::string aes = "TOKEN_MFG_SECURE_BOOTLOADER_KEY:";
        for (int i = 0; i < 16; ++i) aes += "A5";
        ASSERT_TRUE(LoadKeyFile(*host, KeyFileKind::Aes, write("aes.txt", aes)));
        ASSERT_TRUE(LoadMcuFlags(*host, write("f.json", kAllFlags)));
        std::string seu(4096, '\x5C');
        ASSERT_TRUE((std::ofstream(appDir + "x_se_fw_1v2.seu", std::ios::binary) << seu).good());
        ASSERT_TRUE(LoadSeFirmware(*host, write("x_se_fw_app_1v2.hex", ":02123200112287\n:00000001FF\n")));
        host->options.setChecked("ChkBoxPow", true);
        host->options.setValue("SpinEditIn", 600);
        host->options.setChecked("CheckBoxCtrl", true);
        host->options.setValue("SpinEditNum", 1234);
        host->options.setChecked("CheckBoxSN", true);
        host->options.setText("SNEdit", "0x00001000");
        host->options.setText("AddrEdit", "0x0000FFF0");
        host->options.setText("GainEdit", "3");
        host->options.setChecked("ChkBoxSNDP", true);
        op.boxes.clear();
    }
    std::string save(const std::string& name) {
        const std::string path = appDir + name;
        EXPECT_TRUE(SaveasprojectFile1Click(*host, path)) << (op.boxes.empty() ? "" : op.boxes.back());
        return path;
    }
    // A failed decode marks the test through EXPECT_EQ but still returns whatever DecodeProject
    // filled in.
    static ProjectImage Decode(const Bytes& b) {
        ProjectImage p;
        EXPECT_EQ(DecodeProject(b, p), kProjectOk);
        return p;
    }
    // Both images arrive by value, so zeroing the bytes that differ between builds leaves the
    // callers' copies intact; the byte loop after the whole comparison names each settings byte
    // that still differs.
    static void ExpectSameJob(ProjectImage a, ProjectImage b) {
        for (std::size_t i = 0; i < a.settingsImage.size(); ++i)
            if (VaryingSettingsByte(i)) a.settingsImage[i] = b.settingsImage[i] = 0;
        EXPECT_TRUE(a == b);
        EXPECT_EQ(a.mainFlash, b.mainFlash);
        EXPECT_EQ(a.partName, b.partName);
        for (std::size_t i = 0; i < a.settingsImage.size(); ++i)
            EXPECT_EQ(a.settingsImage[i], b.settingsImage[i]) << "settings image byte " << i;
    }
};

// A field byte XORed with its constant must never become zero, since the padding after a field's
// text is zero and has to stay distinct from it; '/' is left out because it never appears in a
// stored name.
TEST(ProjectScrambling, NoCharacterOfAFieldScramblesToZero) {
    // Part names and file names (without their folder) hold any byte but "/"
    // and zero; the tags are their own three letters.
    for (int c = 1; c < 256; ++c)
        if (c != '/') {
            EXPECT_NE(c ^ kProjectNameConstant, 0) << c;
        }
    for (char c : std::string("Velcor200EFM")) EXPECT_NE(c ^ kProjectNameConstant, 0);
    for (char c : std::string("CFG")) EXPECT_NE(c ^ kProjectCfgConstant, 0);
    for (char c : std::string("MFM")) EXPECT_NE(c ^ kProjectMfmConstant, 0);
    for (char c : std::string("EEP")) EXPECT_NE(c ^ kProjectEepConstant, 0);
    // Width rules: cut to the width, zero padding stays zero.
    const auto part = ScrambleText("EFR32MG21A010F512IM32XX", 20, kProjectNameConstant);
    // 23 characters in a 20-byte field keep the first 20.
    EXPECT_EQ(UnscrambleText(part, kProjectNameConstant), "EFR32MG21A010F512IM3");
    const auto shortName = ScrambleText("ab", 6, kProjectNameConstant);
    EXPECT_EQ(Bytes(shortName.begin() + 2, shortName.end()), Bytes(4, 0));
}

// The five cases agree with n + n / 1024 + 1 bytes for a block of n bytes and none for an empty
// one: 1024 gives 1026 and 4096 gives 4101.
TEST(ProjectBlocks, SizeOfAScrambledBlock) {
    EXPECT_EQ(ProjectBlockSize(0), 0u);
    EXPECT_EQ(ProjectBlockSize(1), 2u);
    EXPECT_EQ(ProjectBlockSize(1024), 1026u);
    EXPECT_EQ(ProjectBlockSize(4096), 4096u + 4 + 1);
    EXPECT_EQ(ProjectBlockSize(4097), 4097u + 5);
}

TEST_F(ProjectFile, LayoutOfTheHeaderAndSections) {
    prepareFullJob();
    const Bytes b = ReadAll(save("job.PJV"));
    ASSERT_GT(b.size(), 3434u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "Tarnix");
    EXPECT_EQ(b[6], 1);
    EXPECT_EQ(b[7], 21);
    EXPECT_EQ(UnscrambleText(std::span(b).subspan(8, 16), kProjectNameConstant), "Velcor200EFM");
    EXPECT_EQ(UnscrambleText(std::span(b).subspan(24, 20), kProjectNameConstant), "EFR32MG21A010F512IM3");
    EXPECT_EQ(UnscrambleText(std::span(b).subspan(44, 48), kProjectNameConstant), "main.hex");
    EXPECT_EQ(b[256], 0x11);  // S/N decimal display, SE image loaded
    const std::uint32_t mainLength = Le32(b, 258);
    // The main section holds the whole program area, programSizeKB × 1024 bytes, not only the 20
    // bytes the hex loaded.
    EXPECT_EQ(mainLength, Core(*host).chip.programSizeKB * 1024u);
    EXPECT_EQ(Le32(b, 156), 1234u);
    EXPECT_EQ(b[305] & kProjectIsSeries2, kProjectIsSeries2);
    EXPECT_EQ(b[2403] ^ kProjectCfgConstant, 'C');
    // The main block starts at 3434, right after the three MFM tag bytes at 3431; the EEP tag
    // follows it, then its 16-bit length 2048.
    const std::size_t eep = 3434 + ProjectBlockSize(mainLength);
    EXPECT_EQ(b[eep] ^ kProjectEepConstant, 'E');
    EXPECT_EQ(b[eep + 3] | (b[eep + 4] << 8), 2048);
    // The file sum sits after the SE section and covers everything before
    // it; 256 filler bytes follow, then the SE application section: its tag,
    // length, block and a sum of its own started from the file sum.
    const std::size_t seLen = eep + 3 + 2 + ProjectBlockSize(2048) + 2 + 2;
    ASSERT_EQ(Le32(b, seLen), 4096u);
    const std::size_t sumAt = seLen + 4 + ProjectBlockSize(4096);
    std::uint32_t sum = 0;
    // The file sum is a plain 32-bit sum of every byte before it.
    for (std::size_t i = 0; i < sumAt; ++i) sum += b[i];
    EXPECT_EQ(Le32(b, sumAt), sum);
    const std::size_t sea = sumAt + 4 + 256;
    ASSERT_GT(b.size(), sea + 7);
    EXPECT_EQ(b[sea] ^ kProjectSeaConstant, 'S');
    const std::uint32_t appLength = Le32(b, sea + 3);
    EXPECT_EQ(appLength, 0x2000u);
    ASSERT_EQ(b.size(), sea + 3 + 4 + ProjectBlockSize(appLength) + 4);
    // The application section's sum starts from the file sum and adds only the section's own
    // bytes, so the 256 filler bytes count in neither sum.
    std::uint32_t sectionSum = sum;
    for (std::size_t i = sea; i < b.size() - 4; ++i) sectionSum += b[i];
    EXPECT_EQ(Le32(b, b.size() - 4), sectionSum);
    // Random bytes are 0 to 254.
    for (std::size_t i = 354; i < 354 + 2049; ++i) ASSERT_NE(b[i], 0xFF);
}

// Another part, reset settings and images and changed options sit between save and load, so every
// value checked afterwards must have come from the file.
TEST_F(ProjectFile, RoundTripRestoresTheWholeJob) {
    prepareFullJob();
    const std::string first = save("a.PJV");
    const ChipRecord chip = Core(*host).chip;
    const JobSettings cs = Core(*host).settings;
    const auto key = Core(*host).images.keyArea;
    const Bytes main(Core(*host).images.mainImage() + chip.flashStart, Core(*host).images.mainImage() + chip.flashStart + 0x2000);
    const Bytes user(Core(*host).images.infoImage(), Core(*host).images.infoImage() + 2048);
    const Bytes se(Core(*host).images.seUpgradeImage(), Core(*host).images.seUpgradeImage() + 4096);
    const auto controls = host->options.all();

    // A different job in between.
    SelectPart(*host, "EFM32ZG108F4");
    host->resetChipSettings();
    host->fillImages();
    host->options.setChecked("ChkBoxPow", false);
    host->options.setChecked("CheckBoxSN", false);
    host->options.setChecked("ChkBoxSNDP", false);
    op.boxes.clear();

    ASSERT_EQ(*LoadFromProjectFile1Click(*host, first), kProjectOk);
    // A successful interactive load shows exactly one box, the info message.
    EXPECT_EQ(op.boxes, std::vector<std::string>{"info:Project File Open Success!"});
    EXPECT_EQ(Core(*host).state.chipSelected, 1);
    EXPECT_EQ(Core(*host).state.imageLoaded, 1);
    // The part name is stored in 20 bytes, so this 21-character name comes back without its last
    // character.
    EXPECT_EQ(Core(*host).chip.partName, chip.partName.substr(0, 20));
    EXPECT_EQ(Core(*host).chip.chipCode, chip.chipCode);
    EXPECT_EQ(Core(*host).chip.programSizeKB, chip.programSizeKB);
    EXPECT_EQ(Core(*host).settings.lockOptions, cs.lockOptions);
    EXPECT_EQ(Core(*host).settings.seOptionBits, cs.seOptionBits);
    EXPECT_EQ(Core(*host).settings.keyFlagBits, cs.keyFlagBits);
    EXPECT_EQ(Core(*host).settings.chipInDelay, cs.chipInDelay);
    EXPECT_EQ(Core(*host).settings.countLimit, 1234u);
    EXPECT_EQ(Core(*host).settings.sn.snValue, 0x1000u);
    EXPECT_EQ(Core(*host).settings.sn.snGain, 3);
    EXPECT_EQ(Bytes(Core(*host).images.mainImage() + chip.flashStart, Core(*host).images.mainImage() + chip.flashStart + 0x2000), main);
    EXPECT_EQ(Bytes(Core(*host).images.infoImage(), Core(*host).images.infoImage() + 2048), user);
    EXPECT_EQ(Bytes(Core(*host).images.seUpgradeImage(), Core(*host).images.seUpgradeImage() + 4096), se);
    for (std::size_t i = 0; i < 204; ++i) EXPECT_EQ(Core(*host).images.keyArea[i], key[i]) << i;
    EXPECT_EQ(Core(*host).images.seImageLoaded, 1);
    EXPECT_EQ(Core(*host).images.aesKeyLoaded, 1);
    EXPECT_EQ(Core(*host).images.mcuFlagsLoaded, 1);
    // Only an AES key was loaded, so the signing-key flag stays 0 after the restore.
    EXPECT_EQ(Core(*host).images.signKeyLoaded, 0);
    for (const char* name : {"ChkBoxPow", "SpinEditIn", "CheckBoxCtrl", "SpinEditNum", "CheckBoxSN", "SNEdit",
                             "AddrEdit", "ChkBoxSNDP", "ChkBoxBarPrg"}) {
        EXPECT_EQ(host->options.get(name).checked, controls.at(name).checked) << name;
        EXPECT_EQ(host->options.get(name).value, controls.at(name).value) << name;
    }
    // ChkBoxSNDP asks for decimal display, so the serial 0x1000 comes back as "4096".
    EXPECT_EQ(host->options.get("SNEdit").text, "4096");

    // Saved again, the file holds the same job byte for byte.
    const std::string second = save("b.PJV");
    ExpectSameJob(Decode(ReadAll(first)), Decode(ReadAll(second)));
}

TEST_F(ProjectFile, TwoSavesDifferButLoadIdentically) {
    prepareFullJob();
    const Bytes a = ReadAll(save("a.PJV"));
    const Bytes b = ReadAll(save("b.PJV"));
    EXPECT_EQ(a.size(), b.size());
    // Two saves of one job differ only in the random bytes and the check values over them; with
    // those masked the jobs are equal.
    EXPECT_NE(a, b);
    ExpectSameJob(Decode(a), Decode(b));
}

// Each byte up to the end of the file sum is flipped alone and must fail with the code of the
// first check it breaks; length fields are skipped there, since a changed length moves every later
// section, and are tried in the last loop.
TEST_F(ProjectFile, EveryDamagedByteUpToTheSumFailsWithItsCodeAndFillerDoesNot) {
    prepareFullJob();
    const Bytes good = ReadAll(save("a.PJV"));
    const std::uint32_t mainLength = Le32(good, 258);
    const std::size_t eep = 3434 + ProjectBlockSize(mainLength);
    const std::size_t userLen = eep + 3;
    const std::size_t lockLen = userLen + 2 + ProjectBlockSize(2048);
    const std::size_t bslLen = lockLen + 2;  // no lock-page data
    const std::size_t seLen = bslLen + 2;    // no BSL data
    ProjectFileExtras extras;
    {
        ProjectImage p;
        ASSERT_EQ(DecodeProject(good, p, &extras), kProjectOk);
        ASSERT_TRUE(p.seAppStored);
    }
    // extras reports where the decoder found the file sum, so the loops need not recompute the SE
    // section's size.
    const std::size_t sumAt = extras.sumOffset;
    const std::size_t fillerEnd = sumAt + 4 + 256;
    ASSERT_GT(good.size(), fillerEnd) << "the SE application section follows the filler";
    // Offsets of the length fields: main at 258 (4 bytes), then the user, lock-page and BSL
    // lengths of 2 bytes and the SE length of 4.
    auto lengthField = [&](std::size_t i) {
        return (i >= 258 && i < 262) || (i >= userLen && i < userLen + 2) || (i >= lockLen && i < lockLen + 2) ||
               (i >= bslLen && i < bslLen + 2) || (i >= seLen && i < seLen + 4);
    };
    auto expected = [&](std::size_t i) -> std::uint8_t {
        if (i < 6) return kProjectNotTarnix;
        if (i >= 2403 && i < 2406) return kProjectBadCfgTag;
        if (i >= 3431 && i < 3434) return kProjectBadMfmTag;
        if (i >= eep && i < eep + 3) return kProjectBadEepTag;
        return kProjectCorrupted;
    };
    Bytes b = good;
    ProjectImage out;
    for (std::size_t i = 0; i < sumAt + 4; ++i) {
        if (lengthField(i)) continue;
        // XOR with 0x41 always changes the byte; outside the four tags and the lengths a change
        // shows only through the file sum, hence kProjectCorrupted.
        b[i] ^= 0x41;
        ASSERT_EQ(DecodeProject(b, out), expected(i)) << "byte " << i;
        b[i] = good[i];
    }
    for (std::size_t i = sumAt + 4; i < fillerEnd; ++i) {
        // The filler after the file sum is covered by neither sum, so even a fully inverted byte
        // still loads.
        b[i] ^= 0xFF;
        ASSERT_EQ(DecodeProject(b, out), kProjectOk) << "filler byte " << i;
        b[i] = good[i];
    }
    // The SE application section has a sum of its own: any damaged byte of
    // it, its length or its sum fails the load, so does a section cut short.
    for (std::size_t i = fillerEnd; i < good.size(); ++i) {
        b[i] ^= 0x41;
        ASSERT_EQ(DecodeProject(b, out), kProjectCorrupted) << "SE application byte " << i;
        b[i] = good[i];
    }
    // Cuts are sampled every 97 bytes through the application section, each of which must fail.
    for (std::size_t n = fillerEnd + 3; n < good.size(); n += 97) {
        const std::span<const std::uint8_t> cut(good.data(), n);
        ASSERT_EQ(DecodeProject(cut, out), kProjectCorrupted) << "cut at " << n;
    }
    // Cut short anywhere before the end of the sum: the first check that then fails.
    for (std::size_t n = 0; n < sumAt + 4; ++n) {
        const std::span<const std::uint8_t> cut(good.data(), n);
        const std::uint8_t code = DecodeProject(cut, out);
        std::uint8_t want = kProjectCorrupted;
        // E.g. a cut at 2405 leaves the CFG tag at 2403 incomplete, so the tag check fails first;
        // from eep + 3 on only the sum can catch a short file.
        if (n < 6) want = kProjectNotTarnix;
        else if (n < 2406) want = kProjectBadCfgTag;
        else if (n < 3434) want = kProjectBadMfmTag;
        else if (n < eep + 3) want = kProjectBadEepTag;
        ASSERT_EQ(code, want) << "cut at " << n;
    }
    // Damaged lengths never crash and never load.
    for (std::size_t i = 0; i < sumAt; ++i) {
        if (!lengthField(i)) continue;
        // Four values are tried per length byte, skipping the one already stored; the code
        // returned is not pinned, only that the load fails.
        for (std::uint8_t v : {0x00, 0x01, 0x7F, 0xFF}) {
            if (v == good[i]) continue;
            b[i] = v;
            EXPECT_NE(DecodeProject(b, out), kProjectOk) << "length byte " << i;
        }
        b[i] = good[i];
    }
}

TEST_F(ProjectFile, SectionPastItsImageIsCorruptedAndNothingIsRead) {
    prepareFullJob();
    Bytes b = ReadAll(save("a.PJV"));
    const std::uint32_t mainLength = Le32(b, 258);
    const std::size_t seLen = 3434 + ProjectBlockSize(mainLength) + 3 + 2 + ProjectBlockSize(2048) + 2 + 2;
    ASSERT_EQ(Le32(b, seLen), 4096u);
    Bytes wide = b;
    // Byte 261 is the top byte of the main length.
    wide[258 + 3] = 0x10;  // 256 MiB of main flash
    WriteAll(appDir + "wide.PJV", wide);
    Bytes se = b;
    // seLen + 2 is the third byte of the SE length, raising 0x1000 to 0x21000.
    se[seLen + 2] = 0x02;  // 0x21000 bytes of SE image
    WriteAll(appDir + "se.PJV", se);

    // A marker in the main image shows that a refused file writes nothing into the buffers.
    Core(*host).images.mainImage()[0x100] = 0x77;
    for (const char* name : {"wide.PJV", "se.PJV"}) {
        op.boxes.clear();
        EXPECT_EQ(LoadProject(*host, appDir + name), kProjectCorrupted) << name;
        EXPECT_EQ(op.boxes, std::vector<std::string>{"error:Project File Data Has Been Corrupted!"});
        EXPECT_EQ(Core(*host).images.mainImage()[0x100], 0x77);
    }
    op.boxes.clear();
    EXPECT_EQ(LoadProject(*host, appDir + "missing.PJV"), kProjectIoError);
    ASSERT_EQ(op.boxes.size(), 1u);
    // Six bytes with one letter off the magic give kProjectNotTarnix, not a short-file code.
    WriteAll(appDir + "not.PJV", Bytes{'T', 'a', 'r', 'n', 'i', 'y'});
    op.boxes.clear();
    EXPECT_EQ(LoadProject(*host, appDir + "not.PJV"), kProjectNotTarnix);
    EXPECT_EQ(op.boxes, std::vector<std::string>{"error:Not Valid Tarnix Project File"});
}

// A file of the original layout holds the SE upgrade image but not its
// application: it loads, but no command runs (an erased application would go
// out) until the SE firmware is loaded again.
TEST_F(ProjectFile, AFileWithoutTheSeApplicationRefusesToRunUntilTheFirmwareIsLoadedAgain) {
    prepareFullJob();
    const std::string app = appDir + "x_se_fw_app_1v2.hex";
    ProjectImage p = Decode(ReadAll(save("a.PJV")));
    ASSERT_TRUE(p.seAppStored);
    EXPECT_EQ(Bytes(p.seApp.begin() + 0x1232, p.seApp.begin() + 0x1234), (Bytes{0x11, 0x22}));
    // Clearing seAppStored makes WriteProjectBytes write the file without the application section.
    p.seAppStored = false;
    p.seApp.clear();
    ASSERT_TRUE(WriteProjectBytes(appDir + "old.PJV", p).ok);

    // Channel 0 is connected so that the empty port writes checked below come from the refusal.
    connect({0});
    host->resetChipSettings();
    ASSERT_EQ(LoadProject(*host, appDir + "old.PJV"), kProjectOk);
    EXPECT_EQ(Core(*host).images.seImageLoaded, 1);
    EXPECT_EQ(Core(*host).images.seAppMissing, 1);
    EXPECT_TRUE(std::any_of(host->log.lines().begin(), host->log.lines().end(), [](const std::string& l) {
        return l.find(kSeAppMissingRefused) != std::string::npos;
    }));
    // Earlier writes are dropped so the check below sees only what the refused commands could have
    // sent.
    clearWrites();
    for (Command c : {Command::Download, Command::Auto, Command::WriteLock}) {
        op.boxes.clear();
        EXPECT_FALSE(RunCommand(Core(*host), c));
        EXPECT_EQ(op.boxes, std::vector<std::string>{std::string("info:") + kSeAppMissingRefused});
    }
    EXPECT_TRUE(port(0).writes.empty());
    // Loaded again, the firmware lifts the refusal.
    ASSERT_TRUE(LoadSeFirmware(*host, app));
    EXPECT_EQ(Core(*host).images.seAppMissing, 0);
    op.boxes.clear();
    EXPECT_TRUE(RunCommand(Core(*host), Command::Download)) << (op.boxes.empty() ? "" : op.boxes.back());

    // The file as saved now brings the application back.
    host->resetChipSettings();
    // Zero rows are written over the application image first, so the 0x11 at 0x1232 and the 0xFF
    // at 0x1234 can only come from the file.
    FillRows(Core(*host).images.seAppImage(), kSeAppImageSize / 16 - 1, 0x00);
    ASSERT_EQ(LoadProject(*host, appDir + "a.PJV"), kProjectOk);
    EXPECT_EQ(Core(*host).images.seAppMissing, 0);
    EXPECT_EQ(Core(*host).images.seAppImage()[0x1232], 0x11);
    EXPECT_EQ(Core(*host).images.seAppImage()[0x1234], 0xFF);
}

// The page range comes back from the stored bitmap; a bitmap the range
// controls could not show is not taken.
TEST_F(ProjectFile, LockBitmapRestoresItsPageRangeOrIsRefused) {
    // A cleared bit locks a page, low bit first: 0xFB locks page 2, bytes 0xFF, 0x00, 0xFC lock 8
    // to 17, and 0xF5 locks pages 1 and 3, which no single start and end range can show.
    SelectPart(*host, "EFM32G210F128");
    MainLoad(*host, write("main.hex", ":0400000001020304F2\n:00000001FF\n"));
    ASSERT_EQ(Core(*host).state.imageLoaded, 1);
    ProjectImage p = Decode(ReadAll(save("a.PJV")));
    struct Case {
        std::uint8_t lockOptions;
        Bytes bitmapHead;  // bitmap bytes from 0; the rest 0xFF
        std::uint8_t code;
        long long first, last;
    };
    const Case cases[] = {
        {0x04, {0xFB}, kProjectOk, 2, 2},                 // --lock-main 2-2
        {0x04, {0xFF, 0x00, 0xFC}, kProjectOk, 8, 17},    // pages 8 to 17
        {0x04, {}, kProjectOk, 1, 0},                     // a range entered upside down: nothing locked
        {0x00, {}, kProjectOk, -1, -1},                   // no lock
        {0x04, {0xF5}, kProjectLockBitmapUnshown, 0, 0},  // pages 1 and 3
        {0x00, {0xFB}, kProjectLockBitmapUnshown, 0, 0},  // locked pages without Lock Main Flash
    };
    for (const Case& c : cases) {
        ProjectImage q = p;
        // Settings image byte 36 is header byte 32, the lock-options byte, since the block's
        // header starts at 4; bytes 112 to 239 are the bitmap, as in the settings block.
        q.settingsImage[36] = c.lockOptions;
        std::fill(q.settingsImage.begin() + 112, q.settingsImage.begin() + 240, std::uint8_t{0xFF});
        std::copy(c.bitmapHead.begin(), c.bitmapHead.end(), q.settingsImage.begin() + 112);
        ASSERT_TRUE(WriteProjectBytes(appDir + "c.PJV", q).ok);
        host->resetChipSettings();
        ASSERT_EQ(LoadProject(*host, appDir + "c.PJV"), c.code) << int(c.bitmapHead.empty() ? 0 : c.bitmapHead[0]);
        if (c.code != kProjectOk) continue;
        // The lock checkbox comes back checked exactly when the stored lock options are nonzero.
        EXPECT_EQ(host->options.get("ChkBoxLkMain").checked, c.lockOptions != 0);
        if (c.first >= 0) {
            EXPECT_EQ(host->options.get("SpinEditPS").value, c.first);
            EXPECT_EQ(host->options.get("SpinEditPE").value, c.last);
        }
        // Collected again, the bitmap is the stored one.
        ASSERT_TRUE(CollectControlSettings(*host));
        EXPECT_TRUE(std::equal(q.settingsImage.begin() + 112, q.settingsImage.begin() + 240,
                               Core(*host).images.lockSettings.begin()));
    }
}

TEST_F(ProjectFile, SaveReplacesAtomicallyAndKeysMakeItPrivate) {
    prepareFullJob();
    const std::string path = save("k.PJV");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::size_t files = 0;
    // Any name starting with a dot left in appDir counts as a leftover temporary file.
    for (const auto& e : fs::directory_iterator(appDir)) files += e.path().filename().string().front() == '.';
    EXPECT_EQ(files, 0u);  // no temporary file left behind

    // Without key material the usual mode for new files.
    host->resetChipSettings();
    SelectPart(*host, "EFM32ZG108F4");
    MainLoad(*host, write("m.hex", ":0400000001020304F2\n:00000001FF\n"));
    const std::string plain = save("p.PJV");
    ASSERT_EQ(::stat(plain.c_str(), &st), 0);
    // Only some group or other read bit is required here, not an exact mode.
    EXPECT_NE(st.st_mode & 0044, 0u);

    // A save into a folder that does not exist fails and says why.
    op.boxes.clear();
    EXPECT_FALSE(SaveasprojectFile1Click(*host, appDir + "no/such/x.PJV"));
    ASSERT_EQ(op.boxes.size(), 1u);
    // rfind from position 0 matches only at the start, so this checks that the message begins with
    // the prefix.
    EXPECT_EQ(op.boxes[0].rfind("error:Cannot write file", 0), 0u);
}

TEST_F(ProjectFile, SaveRefusesWithoutPartOrImage) {
    // Without a part the save stops at the part check, and with a part but no image at the image
    // check; each gives one info box, in that order, and no file is created.
    EXPECT_FALSE(SaveasprojectFile1Click(*host, appDir + "x.PJV"));
    SelectPart(*host, "EFM32ZG108F4");
    EXPECT_FALSE(SaveasprojectFile1Click(*host, appDir + "x.PJV"));
    EXPECT_EQ(op.boxes, (std::vector<std::string>{"info:请选择并确认芯片型号！", "info:请加载目标文件！"}));
    EXPECT_FALSE(fs::exists(appDir + "x.PJV"));
}

TEST_F(ProjectFile, UnattendedOpenLoadsAndLogsInsteadOfBoxes) {
    prepareFullJob();
    const std::string path = save("u.PJV");
    host->resetChipSettings();
    // With unattendedMode set, openProject returns 0, shows no box and writes the success message
    // to the log instead.
    Core(*host).state.unattendedMode = 1;
    op.boxes.clear();
    EXPECT_EQ(host->openProject(path), 0);
    EXPECT_TRUE(op.boxes.empty());
    EXPECT_EQ(Core(*host).state.imageLoaded, 1);
    EXPECT_NE(host->log.lines().back().find("Project File Open Success!"), std::string::npos);
}

}  // namespace
}  // namespace velcor::testing
