// Secure-boot key token files, the MCU-flag file, the key-area check bytes
// and the loaded flags as the job keeps them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/secure_files.h"
#include "images/key_files.h"
#include "link/packets.h"
#include "support/programmer_fixture.h"

namespace velcor::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds `count` two-digit uppercase hex pairs that count up from `first`, with `gap` between
// them. For example, Pairs(0x10, 3, " ") gives "10 11 12". The uint8 cast wraps the count past
// 0xFF back to 00. `buf` holds two digits and the terminator.
std::string Pairs(std::uint8_t first, int count, const char* gap = "") {
    std::string s;
    char buf[4];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", static_cast<std::uint8_t>(first + i));
        // The gap goes only between pairs, so there is none before the first pair or after the
        // last.
        if (i != 0) s += gap;
        s += buf;
    }
    return s;
}

// One row of the reader table, holding the kind, the file text and what the reader must leave in
// the area and report.
struct KeyCase {
    const char* name;
    KeyFileKind kind;
    std::string text;
    Bytes expected;             // bytes from the kind's start
    int boxes;                  // "Key Error!" boxes
    bool record;                // the loaded flag is set
};

// Runs the same check once per KeyCase row.
class KeyReaderTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyReaderTable, StoresBytesFromItsStartAndReportsBadLinesOnce) {
    const KeyCase& c = GetParam();
    // 0xEE marks untouched bytes, so they can be told apart from the 0xFF the reader writes when
    // it clears a field.
    std::array<std::uint8_t, 256> area{};
    area.fill(0xEE);
    const KeyReadResult r = ReadKeyText(c.kind, c.text, area.data());
    // The kind's field offset in the 256-byte area. The tables below use 128 for Aes, 0 for Sign
    // and 64 for Command.
    const std::size_t start = KeyFileFormatOf(c.kind).start;
    EXPECT_EQ(Bytes(area.begin() + static_cast<long>(start), area.begin() + static_cast<long>(start + c.expected.size())),
              c.expected);
    // A file with a record replaces its whole field (the rest of it is
    // cleared); nothing outside the field is touched.
    const std::size_t field = KeyFileFormatOf(c.kind).fieldBytes;
    // Covers the tail of the field after the stored bytes. For "runTogether" (Aes, start 128,
    // field 32, 6 bytes), bytes 134..159 must be 0xFF. With no record line they must still be
    // 0xEE.
    for (std::size_t i = start + c.expected.size(); i < start + field; ++i)
        EXPECT_EQ(area[i], c.record ? 0xFF : 0xEE) << i;
    // The byte just past the field must be untouched. The modulo only keeps the index inside the
    // area.
    EXPECT_EQ(area[(start + field) % 256], 0xEE);
    // Sign's field starts at 0, so it has no byte before it to check.
    if (start != 0) {
        EXPECT_EQ(area[start - 1], 0xEE);
    }
    // Each bad line yields exactly one box, so the count of boxes is the count of bad lines.
    EXPECT_EQ(static_cast<int>(r.boxes.size()), c.boxes);
    for (const OperatorBox& b : r.boxes) EXPECT_EQ(b.text, "Key Error!");
    EXPECT_EQ(r.recordFound, c.record);
    // bytesStored counts only bytes written. "tokenWithoutColon" stores none yet still counts as a
    // record.
    EXPECT_EQ(r.bytesStored, static_cast<int>(c.expected.size()));
}

// Rows show the parsing rules. Hex digits of either case are accepted. Blanks and colons inside a
// value are skipped, and CRLF is accepted. A lone last digit becomes a byte of its own ("123"
// gives 12 03). A bad character ends its line with one box, keeping the bytes read before it
// ("12G4" stores 12, and the lone 0 of "0x" stores 00), and later lines append. Comment lines,
// other tokens and lowercase or indented tokens are not records. A token without a colon is a
// record with no bytes. Sign does not accept the AES token.
INSTANTIATE_TEST_SUITE_P(
    Lines, KeyReaderTable,
    ::testing::Values(
        KeyCase{"runTogether", KeyFileKind::Aes, "TOKEN_MFG_SECURE_BOOTLOADER_KEY: 0011AAbbCCdd\n",
                {0x00, 0x11, 0xAA, 0xBB, 0xCC, 0xDD}, 0, true},
        KeyCase{"blanksAndColons", KeyFileKind::Aes, "TOKEN_MFG_SECURE_BOOTLOADER_KEY:00 11:AA: b b :CC dd\r\n",
                {0x00, 0x11, 0xAA, 0xBB, 0xCC, 0xDD}, 0, true},
        KeyCase{"oddDigit", KeyFileKind::Command, "MFG_SIGNED_BOOTLOADER_KEY_X : 123\n", {0x12, 0x03}, 0, true},
        KeyCase{"zeroX", KeyFileKind::Sign, "MFG_SIGNED_BOOTLOADER_KEY:0x1234\nMFG_SIGNED_BOOTLOADER_KEY:56\n",
                {0x00, 0x56}, 1, true},
        KeyCase{"badInsideGoesOn", KeyFileKind::Sign,
                "MFG_SIGNED_BOOTLOADER_KEY:12G4 zz\nMFG_SIGNED_BOOTLOADER_KEY:QQ\nMFG_SIGNED_BOOTLOADER_KEY:AB\n",
                {0x12, 0xAB}, 2, true},
        KeyCase{"commentsBlanksOthers", KeyFileKind::Aes,
                "# TOKEN_MFG_SECURE_BOOTLOADER_KEY: 11\n\nTOKEN_MFG_SECURE_BOOT: 22\n token_mfg_secure_bootloader_key:33\n"
                "TOKEN_MFG_SECURE_BOOTLOADER_KEY: 44",
                {0x44}, 0, true},
        KeyCase{"tokenWithoutColon", KeyFileKind::Aes, "TOKEN_MFG_SECURE_BOOTLOADER_KEY 0011\n", {}, 0, true},
        KeyCase{"noRecord", KeyFileKind::Command, "SOMETHING_ELSE: 0011\n", {}, 0, false},
        KeyCase{"aesTokenIsNotPublic", KeyFileKind::Sign, "TOKEN_MFG_SECURE_BOOTLOADER_KEY: 0011\n", {}, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The Y line continues where the X line stopped, so X fills bytes 0..31 and Y fills 32..63. The
// log prints each half as 32 pairs with no gaps.
TEST(KeyReader, TwoSigningLinesFillXThenYAndTheLogShowsEach) {
    std::array<std::uint8_t, 256> area{};
    area.fill(0xFF);
    // X is written with blanks between pairs and Y without, so both forms are checked in one file.
    const std::string text = "MFG_SIGNED_BOOTLOADER_KEY_X : " + Pairs(0x10, 32, " ") +
                             "\nMFG_SIGNED_BOOTLOADER_KEY_Y : " + Pairs(0x80, 32) + "\n";
    ReadKeyText(KeyFileKind::Sign, text, area.data());
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(area[static_cast<std::size_t>(i)], 0x10 + i);
        EXPECT_EQ(area[static_cast<std::size_t>(32 + i)], 0x80 + i);
    }
    EXPECT_EQ(area[64], 0xFF);
    const auto lines = KeyFileLogLines(KeyFileKind::Sign, area.data(), 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "> Load PubKey X: " + Pairs(0x10, 32));
    EXPECT_EQ(lines[1], "> Load PubKey Y: " + Pairs(0x80, 32));
}

// A key file replaces the whole key it loads: a shorter key after a longer
// one leaves no byte of the old key behind, and nothing outside the field moves.
TEST(KeyReader, AKeyReplacesItsWholeFieldAndNothingElse) {
    // start, field and secondBytes give the field's place and size, and how many bytes the shorter
    // second key writes.
    struct Case {
        KeyFileKind kind;
        std::string first, second;
        std::size_t start, field, secondBytes;
    };
    const Case cases[] = {
        {KeyFileKind::Aes, "TOKEN_MFG_SECURE_BOOTLOADER_KEY:" + Pairs(1, 32), "TOKEN_MFG_SECURE_BOOTLOADER_KEY:" + Pairs(0x40, 16),
         128, 32, 16},
        {KeyFileKind::Sign, "MFG_SIGNED_BOOTLOADER_KEY_X:" + Pairs(1, 32) + "\nMFG_SIGNED_BOOTLOADER_KEY_Y:" + Pairs(0x21, 32),
         "MFG_SIGNED_BOOTLOADER_KEY_X:" + Pairs(0x90, 32), 0, 64, 32},
        {KeyFileKind::Command, "MFG_SIGNED_BOOTLOADER_KEY:" + Pairs(1, 64), "MFG_SIGNED_BOOTLOADER_KEY:AABB", 64, 64, 2},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 256> area{};
        area.fill(0xEE);
        // The first key fills its whole field. This makes any byte the second key fails to clear
        // visible.
        ReadKeyText(c.kind, c.first, area.data());
        const KeyReadResult r = ReadKeyText(c.kind, c.second, area.data());
        EXPECT_FALSE(r.tooLong);
        for (std::size_t i = 0; i < area.size(); ++i) {
            std::uint8_t want = 0xEE;
            // The new key's own values are checked only for Aes, below.
            if (i >= c.start && i < c.start + c.secondBytes) continue;  // the new key's bytes
            // Between the new key's end and the field's end, each byte must be 0xFF. Everything
            // outside the field must still be 0xEE.
            if (i >= c.start && i < c.start + c.field) want = 0xFF;     // the rest of the field: cleared
            ASSERT_EQ(area[i], want) << "byte " << i << " of kind " << static_cast<int>(c.kind);
        }
        // aesKeyLength follows the latest key (16 bytes), not the earlier 32-byte one.
        if (c.kind == KeyFileKind::Aes) {
            ASSERT_TRUE(r.aesKeyLength.has_value());
            EXPECT_EQ(*r.aesKeyLength, 16);
            EXPECT_EQ(area[128], 0x40);
        }
    }
}

// A key longer than its field would run into the settings bytes behind it
// (or wrap to the start of the area): refused whole, the area untouched.
TEST(KeyReader, AKeyLongerThanItsFieldIsRefusedWhole) {
    struct Case {
        KeyFileKind kind;
        std::string text;
        bool refused;
    };
    // Each limit is probed at exactly full and at one byte over. The 130-byte AES row runs past
    // the end of the 256-byte area when started at 128. The second Sign row reaches 65 bytes
    // across two lines, so the limit counts the whole file, not each line.
    const Case cases[] = {
        {KeyFileKind::Aes, "TOKEN_MFG_SECURE_BOOTLOADER_KEY:" + Pairs(1, 32), false},
        {KeyFileKind::Aes, "TOKEN_MFG_SECURE_BOOTLOADER_KEY:" + Pairs(1, 33), true},
        {KeyFileKind::Aes, "TOKEN_MFG_SECURE_BOOTLOADER_KEY:" + Pairs(1, 130), true},
        {KeyFileKind::Sign, "MFG_SIGNED_BOOTLOADER_KEY:" + Pairs(1, 64), false},
        {KeyFileKind::Sign, "MFG_SIGNED_BOOTLOADER_KEY:" + Pairs(1, 64) + "\nMFG_SIGNED_BOOTLOADER_KEY:7", true},
        {KeyFileKind::Command, "MFG_SIGNED_BOOTLOADER_KEY:" + Pairs(1, 65), true},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 256> area{};
        area.fill(0xEE);
        // A full copy, so the refused load can be compared byte for byte.
        const auto before = area;
        const KeyReadResult r = ReadKeyText(c.kind, c.text, area.data());
        EXPECT_EQ(r.tooLong, c.refused) << c.text.size();
        // Accepted keys are only checked for the flag. The field contents are covered by the tests
        // above.
        if (!c.refused) continue;
        EXPECT_EQ(area, before);
        EXPECT_FALSE(r.recordFound);
        EXPECT_FALSE(r.aesKeyLength.has_value());
        ASSERT_FALSE(r.boxes.empty());
        // The last box is the too-long message, built from r.bytesStored and the kind's limit (32
        // for Aes, 64 otherwise).
        EXPECT_EQ(r.boxes.back().text,
                  KeyTooLongText(r.bytesStored, c.kind == KeyFileKind::Aes ? 32 : 64));
    }
}

TEST(KeyAreaCheck, NegatedSixteenBitSumOfTheFirst200Bytes) {
    std::array<std::uint8_t, 256> area{};
    // A non-constant pattern (i*7+3 wrapped to a byte), so the sum is not trivially zero.
    for (std::size_t i = 0; i < 256; ++i) area[i] = static_cast<std::uint8_t>(i * 7 + 3);
    KeyAreaCheck(area.data());
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 200; ++i) sum += area[i];
    // The check word is stored little-endian at bytes 200 and 201.
    const std::uint16_t check = static_cast<std::uint16_t>(area[200] | (area[201] << 8));
    // Check plus sum must wrap to zero in 16 bits, which makes the check the two's-complement
    // negation of the sum.
    EXPECT_EQ(static_cast<std::uint16_t>(sum + check), 0);
    // Bytes 202 on stay as they were.
    EXPECT_EQ(area[202], static_cast<std::uint8_t>(202 * 7 + 3));
    // A zero sum gives 0x10000 kept in 16 bits: 0.
    area.fill(0);
    // All bytes are zero, so the sum and its negation are both 0 and both check bytes stay 0.
    KeyAreaCheck(area.data());
    EXPECT_EQ(area[200], 0);
    EXPECT_EQ(area[201], 0);
}

TEST(AesKeyLog, ShowsLengthEndsAndFingerprintButNeverTheKey) {
    std::array<std::uint8_t, 256> area{};
    area.fill(0xFF);
    // The 16 key bytes 30..3F land at the Aes start, byte 128.
    ReadKeyText(KeyFileKind::Aes, "TOKEN_MFG_SECURE_BOOTLOADER_KEY:" + Pairs(0x30, 16), area.data());
    const std::string line = AesKeyLogLine(area.data(), 16);
    // rfind with position 0 is a prefix test. The line shows the length and the first and last key
    // bytes.
    EXPECT_EQ(line.rfind("> Load Encrypt Key are : 16 bytes, first 30, last 3F, SHA-256 ", 0), 0u) << line;
    // No run of three key bytes appears in it.
    for (int i = 0; i + 3 <= 16; ++i) EXPECT_EQ(line.find(Pairs(static_cast<std::uint8_t>(0x30 + i), 3)), std::string::npos);
    // The first four bytes of the key's SHA-256 (sha256sum of the bytes 30..3F).
    EXPECT_EQ(line, "> Load Encrypt Key are : 16 bytes, first 30, last 3F, SHA-256 816B9E7C");
    // Keys of the same ends differ in the fingerprint.
    area[135] ^= 1;
    EXPECT_NE(AesKeyLogLine(area.data(), 16), line);
    // A zero length gives the short form, with no ends and no fingerprint.
    EXPECT_EQ(AesKeyLogLine(area.data(), 0), "> Load Encrypt Key are : 0 bytes");
}

TEST(McuFlags, OptionsFromTheirLinesOnlyExactTrueCountsAndMcuFlagsNeverCounts) {
    // 9 marks flags the file never sets.
    std::array<std::uint8_t, 5> flags{9, 9, 9, 9, 9};
    const std::string text =
        "{\n"
        "  \"mcu_flags\": {\n"
        "    \"SECURE_BOOT_PAGE_LOCK_FULL\": true,\n"
        "    \"other\": true,\n"
        "    \"SECURE_BOOT_ENABLE\" : true\n"
        "    \"SECURE_BOOT_ANTI_ROLLBACK\":false,\n"
        "    \"SECURE_BOOT_VERIFY_CERTIFICATE\": true}\n"
        "  }\n"
        "}\n";
    // "other" and the "mcu_flags" line are not options. "false" writes 0, as does "true}", which
    // is not an exact true.
    const McuFlagsResult r = ReadMcuFlagsText(text, flags);
    // ENABLE: "true" to the end of the line; VERIFY: "true}" is not "true";
    // PAGE_LOCK_NARROW is not mentioned and keeps its value.
    EXPECT_EQ(flags, (std::array<std::uint8_t, 5>{1, 0, 0, 9, 1}));
    // Four lines name a known option, and only these are counted.
    EXPECT_EQ(r.optionLines, 4);
    // A heading, then each option line copied with a "> " prefix.
    ASSERT_EQ(r.lines.size(), 5u);
    EXPECT_EQ(r.lines[0], "> Load MCU Flag Setting as Below: ");
    EXPECT_EQ(r.lines[1], "> " + std::string("    \"SECURE_BOOT_PAGE_LOCK_FULL\": true,"));
    EXPECT_TRUE(r.boxes.empty());
}

TEST(McuFlags, FileWithoutOptionLinesAsksForAFlagFile) {
    std::array<std::uint8_t, 5> flags{1, 1, 1, 1, 1};
    // The "mcu_flags" and "x" lines name no option, so the file has zero option lines.
    const McuFlagsResult r = ReadMcuFlagsText("{\n \"mcu_flags\": {}\n \"x\": true\n}", flags);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].text, "请检查文件是否为芯片配置文件！");
    // With no option line, every flag keeps its value and only the heading is logged.
    EXPECT_EQ(flags, (std::array<std::uint8_t, 5>{1, 1, 1, 1, 1}));
    EXPECT_EQ(r.lines.size(), 1u);
}

// --- the job's side -----------------------------------------------------------------

class KeyFilesHost : public ProgrammerFixture {
protected:
    // Writes `text` to a file in appDir and returns its path. The temporary stream is closed at
    // the end of the statement, so the file is complete before use.
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = appDir + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Copies the log so later loads cannot change what a test already took.
    std::vector<std::string> lines() const { return {host->log.lines().begin(), host->log.lines().end()}; }
};

TEST_F(KeyFilesHost, LoadedFlagsReachTheHeaderAndClearOnPartConfirmation) {
    SelectPart(*host, "EFR32MG21A010F512IM32");
    ASSERT_TRUE(LoadKeyFile(*host, KeyFileKind::Aes, write("aes.txt", "TOKEN_MFG_SECURE_BOOTLOADER_KEY:" + Pairs(0xA0, 16))));
    ASSERT_TRUE(LoadKeyFile(*host, KeyFileKind::Sign, write("s.txt", "MFG_SIGNED_BOOTLOADER_KEY:" + Pairs(1, 64))));
    ASSERT_TRUE(LoadKeyFile(*host, KeyFileKind::Command, write("c.txt", "MFG_SIGNED_BOOTLOADER_KEY:" + Pairs(2, 64))));
    // A flags file needs no braces, only option lines.
    ASSERT_TRUE(LoadMcuFlags(*host, write("f.json", "\"SECURE_BOOT_ENABLE\": true,\n\"SECURE_BOOT_PAGE_LOCK_FULL\": true\n")));
    EXPECT_EQ(Core(*host).images.aesKeyLength, 16);
    // The AES key never reaches the log whole.
    for (const std::string& l : lines()) EXPECT_EQ(l.find(Pairs(0xA0, 16)), std::string::npos) << l;
    // collectSettings must succeed before the header is built from the core state.
    ASSERT_TRUE(host->collectSettings());
    Bytes h(64);
    BuildSettingsHeader(Core(*host), h.data());
    // With all four loaded flags set, the header's byte 37 has its high nibble full.
    EXPECT_EQ(h[37] & 0xF0, 0xF0);
    EXPECT_EQ(h[39] & 0x1F, 0x11);
    const auto& key = Core(*host).images.keyArea;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 200; ++i) sum += key[i];
    // Building the header leaves a valid check word in the key area, so bytes 0..199 plus the word
    // wrap to zero.
    EXPECT_EQ((sum + static_cast<std::uint32_t>(key[200] | (key[201] << 8))) & 0xFFFF, 0u);
    EXPECT_EQ(key[162], 0x11);

    // A new part forgets the flags but keeps the bytes.
    SelectPart(*host, "EFR32MG21A010F768IM32");
    // The four loaded flags must add to zero after the part change.
    EXPECT_EQ(Core(*host).images.aesKeyLoaded + Core(*host).images.signKeyLoaded + Core(*host).images.commandKeyLoaded +
                  Core(*host).images.mcuFlagsLoaded,
              0);
    EXPECT_EQ(key[128], 0xA0);
    ASSERT_TRUE(host->collectSettings());
    BuildSettingsHeader(Core(*host), h.data());
    // With the flags forgotten, the same header nibble is empty.
    EXPECT_EQ(h[37] & 0xF0, 0);
    // Only resetChipSettings refills the key area, here turning byte 128 back to 0xFF.
    host->resetChipSettings();
    EXPECT_EQ(key[128], 0xFF);
}

TEST_F(KeyFilesHost, KeyErrorOncePerBadLineAndAFileWithoutRecordKeepsTheFlag) {
    SelectPart(*host, "EFR32MG21A010F512IM32");
    op.boxes.clear();
    ASSERT_TRUE(LoadKeyFile(*host, KeyFileKind::Command,
                            write("c.txt", "MFG_SIGNED_BOOTLOADER_KEY:12 x4 y\nMFG_SIGNED_BOOTLOADER_KEY:34;\n")));
    EXPECT_EQ(op.boxes, (std::vector<std::string>{"error:Key Error!", "error:Key Error!"}));
    // The bytes land at Command's offset 64 and 65.
    EXPECT_EQ(Core(*host).images.keyArea[64], 0x12);
    EXPECT_EQ(Core(*host).images.keyArea[65], 0x34);
    EXPECT_EQ(Core(*host).images.commandKeyLoaded, 1);
    const auto before = lines().size();
    // A file with no record loads without failing, but the flag stays 0.
    ASSERT_TRUE(LoadKeyFile(*host, KeyFileKind::Sign, write("none.txt", "# nothing here\n")));
    EXPECT_EQ(Core(*host).images.signKeyLoaded, 0);
    // The log still shows the bytes at the key's place.
    ASSERT_EQ(lines().size(), before + 2);
    EXPECT_EQ(lines()[before], "> Load PubKey X: " + std::string(64, 'F'));
}

TEST_F(KeyFilesHost, UnreadableFileIsReportedAndChangesNothing) {
    SelectPart(*host, "EFR32MG21A010F512IM32");
    op.boxes.clear();
    // A missing key file returns false and sets no flag.
    EXPECT_FALSE(LoadKeyFile(*host, KeyFileKind::Aes, appDir + "missing.txt"));
    // A directory given as the flags file cannot be read either.
    EXPECT_FALSE(LoadMcuFlags(*host, appDir));
    // One box per failed load.
    ASSERT_EQ(op.boxes.size(), 2u);
    EXPECT_EQ(op.boxes[0].rfind("error:Cannot read file", 0), 0u);
    EXPECT_EQ(Core(*host).images.aesKeyLoaded, 0);
    EXPECT_EQ(Core(*host).images.mcuFlagsLoaded, 0);
    // A cancelled dialog does nothing.
    EXPECT_FALSE(LoadKeyFile(*host, KeyFileKind::Aes));
}

}  // namespace
}  // namespace velcor::testing
