// The object-file readers: Intel HEX and S-record lines of every kind, the
// windows into the buffers, the damaged-line results and the binary reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <cctype>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/child_process.h"
#include "images/image_buffers.h"
#include "images/object_readers.h"

namespace velcor {
namespace {

// One Intel HEX record with a correct check byte unless `checkDelta` spoils it.
std::string Hex(int n, unsigned address, int type, const std::vector<int>& data, int checkDelta = 0) {
    // The check byte is the two's complement of the low byte of the sum of count, both address
    // bytes, type and data. For example, Hex(1, 0, 0, {0x55}) sums to 0x56, so the check is 0x100
    // - 0x56 = 0xAA and the line is ":0100000055AA".
    char buf[16];
    std::string line = ":";
    unsigned sum = static_cast<unsigned>(n) + (address >> 8) + (address & 0xFF) + static_cast<unsigned>(type);
    // Only the low 16 bits of the address go into the line, so higher bits must come from an
    // extended address record.
    std::snprintf(buf, sizeof buf, "%02X%04X%02X", n, address & 0xFFFF, type);
    line += buf;
    for (int b : data) {
        std::snprintf(buf, sizeof buf, "%02X", b & 0xFF);
        line += buf;
        sum += static_cast<unsigned>(b);
    }
    // The final mask turns 0x100 into 0x00 when the sum's low byte is zero. A checkDelta of 1
    // makes the check one too high, so the reader reports the line with code 4.
    std::snprintf(buf, sizeof buf, "%02X", (0x100 - (sum & 0xFF) + checkDelta) & 0xFF);
    return line + buf;
}

// One S-record (type 1, 2 or 3) with a correct check byte unless spoiled.
std::string Srec(int type, unsigned address, const std::vector<int>& data, int checkDelta = 0) {
    char buf[16];
    // S1, S2 and S3 carry 2, 3 and 4 address bytes, so type + 1 gives the width.
    const int addressBytes = type + 1;
    // The count field covers the address bytes, the data and the check byte itself.
    const int count = addressBytes + static_cast<int>(data.size()) + 1;
    std::string line = "S" + std::to_string(type);
    std::snprintf(buf, sizeof buf, "%02X", count);
    line += buf;
    // S-record checks are the ones' complement of the summed bytes. For example, Srec(1, 0x20, {9,
    // 8}) has count 5, sums to 5 + 0x20 + 9 + 8 = 0x36, and gets the check 0xFF - 0x36 = 0xC9.
    unsigned sum = static_cast<unsigned>(count);
    // Address bytes are written most significant first.
    for (int i = addressBytes - 1; i >= 0; --i) {
        const unsigned b = (address >> (8 * i)) & 0xFF;
        std::snprintf(buf, sizeof buf, "%02X", b);
        line += buf;
        sum += b;
    }
    for (int b : data) {
        std::snprintf(buf, sizeof buf, "%02X", b & 0xFF);
        line += buf;
        sum += static_cast<unsigned>(b);
    }
    std::snprintf(buf, sizeof buf, "%02X", (0xFF - (sum & 0xFF) + checkDelta) & 0xFF);
    return line + buf;
}

// A name in the temporary folder that no other test process uses.
std::string PrivateTempPath(const std::string& name) {
    // The process id prefix keeps test processes running at the same time from sharing one file.
    return (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "-" + name)).string();
}

// Every line gets `eol`, the last one too, so the text always ends with a line break.
std::string Lines(const std::vector<std::string>& lines, const char* eol = "\n") {
    std::string text;
    for (const auto& l : lines) text += l + eol;
    return text;
}

// The expected contents of one run of bytes in an image after a read.
struct Stored {
    bool info;  // false: destination window
    // The offset into the chosen image, not the record's address.
    std::uint32_t offset;
    std::vector<int> bytes;  // -1: must still be erased
};

// One table row: the input text, the questions the handler must see, and the images, range and sum
// it must leave.
struct ReaderCase {
    const char* what;
    bool srec;
    std::uint32_t base;
    std::string text;
    // The reader numbers lines from 1 and counts blank lines.
    std::vector<std::pair<int, int>> damaged;  // (line, code) asked, in order
    int abortAt;                                // damaged line answered Abort, 0: OK to all
    std::vector<Stored> stored;
    std::uint32_t start, end;                   // handed back (initial 0x11111111 / 0x22222222 when untouched)
    // The sum covers only the bytes stored. Dropped bytes do not count, but bytes of a line with a
    // wrong check byte that were kept do.
    std::uint32_t sum;
};

// The tests treat 0xFF in either image as a byte the reader never wrote.
class ReaderTest : public ::testing::Test {
protected:
    ReaderTest() { FillAllImages(images); }
    // The reader stores into the main image within kMainWindow bytes above `base`, and sends
    // information-block data to the info image.
    ReadTarget MainTarget(std::uint32_t base) {
        return ReadTarget{base, images.mainImage(), kMainWindow, images.infoImage()};
    }
    ImageBuffers images;
};

std::vector<ReaderCase> Cases() {
    std::vector<ReaderCase> c;
    const std::uint32_t untouchedStart = 0x11111111, untouchedEnd = 0x22222222;
    // Three bytes at 0x10 give the inclusive range 0x10..0x12 and the sum 1 + 2 + 3 = 6.
    c.push_back({"data at the base", false, 0, Lines({Hex(3, 0x0010, 0, {1, 2, 3})}), {}, 0,
                 {{false, 0x10, {1, 2, 3}}}, 0x10, 0x12, 6});
    // Byte 1 must stay 0xFF, which shows that the line after the end record was never read.
    c.push_back({"the end line stops reading", false, 0,
                 Lines({Hex(1, 0, 0, {0x55}), ":00000001FF", Hex(1, 1, 0, {0x66})}), {}, 0,
                 {{false, 0, {0x55, -1}}}, 0, 0, 0x55});
    c.push_back({"the other end line stops too", false, 0,
                 Lines({Hex(1, 0, 0, {0x55}), ":00FFFF0101", Hex(1, 1, 0, {0x66})}), {}, 0,
                 {{false, 0, {0x55, -1}}}, 0, 0, 0x55});
    // The end line is only recognised in upper case. Here it is read over without a question, so
    // the sum is 0x55 + 0x66 = 0xBB.
    c.push_back({"an end line in lower case is read over", false, 0,
                 Lines({Hex(1, 0, 0, {0x55}), ":00000001ff", Hex(1, 1, 0, {0x66})}), {}, 0,
                 {{false, 0, {0x55, 0x66}}}, 0, 1, 0xBB});
    c.push_back({"an end line with trailing blanks is read over", false, 0,
                 Lines({":00000001FF  ", Hex(1, 1, 0, {0x66})}), {}, 0, {{false, 1, {0x66}}}, 1, 1, 0x66});
    // The check byte is 0x41, since 0x100 - (2 + 0x12 + 0xAB) = 0x41. Stored is 0x12 + 0xAB =
    // 0xBD.
    c.push_back({"lower-case digits are data", false, 0, Lines({":0200000012ab41"}), {}, 0,
                 {{false, 0, {0x12, 0xAB}}}, 0, 1, 0xBD});
    // The linear record gives 0x0800 << 16 = 0x08000000. Minus the base that is offset 0, while
    // the range stays in absolute addresses.
    c.push_back({"extended linear address moves data to the flash base", false, 0x08000000,
                 Lines({Hex(2, 0, 4, {0x08, 0x00}), Hex(2, 0x0000, 0, {0xA1, 0xA2})}), {}, 0,
                 {{false, 0, {0xA1, 0xA2}}}, 0x08000000, 0x08000001, 0x143});
    // The data lies below the base, so it is dropped before its spoiled check byte is looked at,
    // and no question is asked.
    c.push_back({"without it the data lies below the base", false, 0x08000000,
                 Lines({Hex(2, 0x0000, 0, {0xA1, 0xA2}, 1)}), {}, 0, {{false, 0, {-1, -1}}}, 0xFFFFFFFF, 0, 0});
    // The segment value 0x1000 is multiplied by 16 to 0x10000, and 0x10000 + 0x10 gives 0x10010.
    c.push_back({"extended segment address", false, 0,
                 Lines({Hex(2, 0, 2, {0x10, 0x00}), Hex(1, 0x0010, 0, {0x77})}), {}, 0,
                 {{false, 0x10010, {0x77}}}, 0x10010, 0x10010, 0x77});
    // The linear 0x10000 plus the segment 0x1000 * 16 = 0x10000 plus 4 gives 0x20004.
    c.push_back({"segment and linear bases add up", false, 0,
                 Lines({Hex(2, 0, 4, {0x00, 0x01}), Hex(2, 0, 2, {0x10, 0x00}), Hex(1, 0x0004, 0, {0x78})}), {}, 0,
                 {{false, 0x20004, {0x78}}}, 0x20004, 0x20004, 0x78});
    // The upper bits 0x0FE0 send the data to the info image at offset 0x100. The sum counts 0x5A +
    // 0xA5 = 0xFF, but the range stays empty and main offset 0x100 stays 0xFF.
    c.push_back({"information-block data goes to the info image and leaves the range", false, 0,
                 Lines({Hex(2, 0, 4, {0x0F, 0xE0}), Hex(2, 0x0100, 0, {0x5A, 0xA5})}), {}, 0,
                 {{true, 0x100, {0x5A, 0xA5}}, {false, 0x100, {-1}}}, 0xFFFFFFFF, 0, 0xFF});
    // The routing to the info image works from the absolute address; the flash base takes no part
    // in it.
    c.push_back({"information-block data with the flash at 0x08000000", false, 0x08000000,
                 Lines({Hex(2, 0, 4, {0x0F, 0xE1}), Hex(1, 0x0000, 0, {0x42})}), {}, 0, {{true, 0x10000, {0x42}}},
                 0xFFFFFFFF, 0, 0x42});
    // Only the two bytes at 0x1FFFE and 0x1FFFF are expected, so the sum is 1 + 2 = 3.
    c.push_back({"the info image keeps its end: only what fits is stored", false, 0,
                 Lines({Hex(2, 0, 4, {0x0F, 0xE1}), Hex(4, 0xFFFE, 0, {1, 2, 3, 4})}), {}, 0,
                 {{true, 0x1FFFE, {1, 2}}}, 0xFFFFFFFF, 0, 3});
    // The address 0x0FE30000 maps past the info image, so nothing is stored anywhere and the sum
    // stays 0.
    c.push_back({"routed info data beyond the image is dropped", false, 0,
                 Lines({Hex(2, 0, 4, {0x0F, 0xE3}), Hex(1, 0x0000, 0, {9})}), {}, 0, {}, 0xFFFFFFFF, 0, 0});
    // The range covers all four bytes of the record (0x3FFFFE..0x400001), while only the two below
    // the window's end are stored and summed.
    c.push_back({"a record that starts just below the window's end stores what fits", false, 0,
                 Lines({Hex(2, 0, 4, {0x00, 0x3F}), Hex(4, 0xFFFE, 0, {1, 2, 3, 4})}), {}, 0,
                 {{false, 0x3FFFFE, {1, 2}}}, 0x3FFFFE, 0x400001, 3});
    // The record lies wholly past the window, so its spoiled check byte raises no question.
    c.push_back({"data past the window is dropped unchecked", false, 0,
                 Lines({Hex(2, 0, 4, {0x00, 0x40}), Hex(1, 0x0000, 0, {1}, 1)}), {}, 0, {}, 0xFFFFFFFF, 0, 0});
    c.push_back({"a wrong check byte on line 7 keeps the bytes", false, 0,
                 Lines({"", "x", ":0", ":00000000", Hex(1, 0, 0, {1}), Hex(1, 1, 0, {2}), Hex(1, 2, 0, {3}, 5)}),
                 {{7, 4}}, 0, {{false, 0, {1, 2, 3}}}, 0, 2, 6});
    // The wrong start character gives code 1, and reading goes on with the next line.
    c.push_back({"a wrong start character", false, 0, Lines({";0100000001FE", Hex(1, 0, 0, {0x11})}), {{1, 1}}, 0,
                 {{false, 0, {0x11}}}, 0, 0, 0x11});
    // An extended address record whose address field is not 0000 gives code 3 and sets no base.
    c.push_back({"an extended address record with an address field", false, 0, Lines({":02000104080072"}),
                 {{1, 3}}, 0, {}, 0xFFFFFFFF, 0, 0});
    // The base of 0x10000 still applies to the next line, although the check byte raised code 4.
    c.push_back({"an extended address record with a wrong check byte still sets the base", false, 0,
                 Lines({Hex(2, 0, 4, {0x00, 0x01}, 1), Hex(1, 0, 0, {0x21})}), {{1, 4}}, 0,
                 {{false, 0x10000, {0x21}}}, 0x10000, 0x10000, 0x21});
    // A type above 5 gives code 5.
    c.push_back({"record type 6", false, 0, Lines({Hex(1, 0, 6, {0})}), {{1, 5}}, 0, {}, 0xFFFFFFFF, 0, 0});
    c.push_back({"record types 1, 3 and 5 with data are ignored", false, 0,
                 Lines({Hex(1, 0, 1, {0}), Hex(4, 0, 3, {0, 0, 0, 0}), Hex(4, 0, 5, {0, 0, 0, 0})}), {}, 0, {},
                 0xFFFFFFFF, 0, 0});
    // Cutting at 11 characters leaves one of the two announced data bytes. The line gives code 4,
    // and offset 0 stays 0xFF.
    c.push_back({"a line shorter than its length field stores nothing", false, 0,
                 Lines({Hex(2, 0, 0, {1, 2}).substr(0, 11)}), {{1, 4}}, 0, {{false, 0, {-1}}}, 0xFFFFFFFF, 0, 0});
    c.push_back({"Abort ends the read and keeps the range of the lines before", false, 0,
                 Lines({Hex(1, 4, 0, {1}), Hex(1, 8, 0, {2}, 1), Hex(1, 12, 0, {3})}), {{2, 4}}, 2,
                 {{false, 4, {1}}, {false, 8, {2}}, {false, 12, {-1}}}, 4, 4, 3});
    c.push_back({"CR LF line ends", false, 0, Lines({Hex(1, 0, 0, {0x31}), ":00000001FF"}, "\r\n"), {}, 0,
                 {{false, 0, {0x31}}}, 0, 0, 0x31});
    c.push_back({"a last line without a line break", false, 0, Hex(1, 0, 0, {0x31}), {}, 0, {{false, 0, {0x31}}}, 0,
                 0, 0x31});
    // With no line to read, start and end keep the caller's values instead of the empty range
    // 0xFFFFFFFF..0.
    c.push_back({"an empty file leaves the caller's range", false, 0, "", {}, 0, {}, untouchedStart, untouchedEnd, 0});
    c.push_back({"only an end line leaves the caller's range", false, 0, ":00000001FF\n", {}, 0, {}, untouchedStart,
                 untouchedEnd, 0});

    // S-records.
    c.push_back({"S1, S2 and S3 data", true, 0,
                 Lines({"S00600004844521B", Srec(1, 0x0010, {1, 2}), Srec(2, 0x012345, {3}), Srec(3, 0x00020000, {4}),
                        "S9030000FC"}),
                 {}, 0, {{false, 0x10, {1, 2}}, {false, 0x12345, {3}}, {false, 0x20000, {4}}}, 0x10, 0x20000, 10});
    // The S9 line does not stop the read, so the S1 after it is stored.
    c.push_back({"S5, S7 and S8 are ignored and there is no end line", true, 0,
                 Lines({"S5030001FB", "S70500000000FA", "S804000000FB", "S9030000FC", Srec(1, 0, {0x44})}), {}, 0,
                 {{false, 0, {0x44}}}, 0, 0, 0x44});
    c.push_back({"a line not starting with S", true, 0, Lines({":0100000001FE", Srec(1, 0, {7})}), {{1, 1}}, 0,
                 {{false, 0, {7}}}, 0, 0, 7});
    // S-record types 4, 6 and non-digits give code 2.
    c.push_back({"types 4, 6 and a letter are refused", true, 0, Lines({"S4030000FC", "S6030000FC", "SA030000FC"}),
                 {{1, 2}, {2, 2}, {3, 2}}, 0, {}, 0xFFFFFFFF, 0, 0});
    c.push_back({"a wrong check byte keeps the bytes", true, 0, Lines({Srec(1, 0x20, {9, 8}, 1)}), {{1, 4}}, 0,
                 {{false, 0x20, {9, 8}}}, 0x20, 0x21, 17});
    // Data below the base is dropped with no question, in spite of its wrong check byte.
    c.push_back({"below the base nothing is stored", true, 0x08000000, Lines({Srec(3, 0x07FFFFFF, {1}, 1)}), {}, 0, {},
                 0xFFFFFFFF, 0, 0});
    // 0x08000100 minus the base gives offset 0x100, and the sum is 5 + 6 = 11.
    c.push_back({"above the base", true, 0x08000000, Lines({Srec(3, 0x08000100, {5, 6})}), {}, 0,
                 {{false, 0x100, {5, 6}}}, 0x08000100, 0x08000101, 11});
    // Unlike the Intel HEX cases, information-block S-record data also widens the range.
    c.push_back({"information-block data goes by its address with the flash at 0x08000000", true, 0x08000000,
                 Lines({Srec(3, 0x0FE00004, {0xC3})}), {}, 0, {{true, 4, {0xC3}}}, 0x0FE00004, 0x0FE00004, 0xC3});
    c.push_back({"information-block data with the flash at 0", true, 0, Lines({Srec(3, 0x0FE04000, {0xC4})}), {}, 0,
                 {{true, 0x4000, {0xC4}}}, 0x0FE04000, 0x0FE04000, 0xC4});
    // Only 0x3FFFFF fits. The record at 0x500000 stores nothing, yet the expected end moves to
    // 0x500000.
    c.push_back({"data past the window is dropped", true, 0, Lines({Srec(3, 0x003FFFFF, {1, 2}), Srec(3, 0x500000, {3})}),
                 {}, 0, {{false, 0x3FFFFF, {1}}}, 0x3FFFFF, 0x500000, 1});
    // The 10 characters hold one of three data bytes and give code 4. The bare "S1" raises no
    // question.
    c.push_back({"a short line", true, 0, Lines({Srec(1, 0, {1, 2, 3}).substr(0, 10), "S1"}), {{1, 4}}, 0,
                 {{false, 0, {-1}}}, 0xFFFFFFFF, 0, 0});
    // A count of 2 cannot hold two address bytes plus a check byte, so the line gives code 4.
    c.push_back({"a count too small for the address", true, 0, Lines({"S1020000FD"}), {{1, 4}}, 0, {}, 0xFFFFFFFF, 0, 0});
    // The check byte is 0x82, since 0xFF - ((5 + 0xAB + 0xCD) & 0xFF) = 0xFF - 0x7D = 0x82. The
    // sum is 0xAB + 0xCD = 0x178.
    c.push_back({"lower-case digits", true, 0, Lines({"S1050000abcd82"}), {}, 0, {{false, 0, {0xAB, 0xCD}}}, 0, 1, 0x178});
    return c;
}

// Each case runs on freshly filled images, and the number of changed bytes is checked against the
// listed ones, so stray writes are caught.
TEST_F(ReaderTest, TextFormatsLineByLine) {
    for (const ReaderCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        FillAllImages(images);
        // These start and end values match the untouched values in the case table.
        std::uint32_t sum = 0, start = 0x11111111, end = 0x22222222;
        std::vector<std::pair<int, int>> asked;
        const LineErrorHandler onError = [&](int line, int code) {
            asked.emplace_back(line, code);
            // Returning false for the abortAt line asks the reader to abort; every other line
            // answers go on.
            return line != c.abortAt;
        };
        const ReadTarget target = MainTarget(c.base);
        const ReadResult r = c.srec ? ParseSRecord(c.text, target, sum, start, end, onError)
                                    : ParseIntelHex(c.text, target, sum, start, end, onError);
        EXPECT_EQ(c.damaged, asked);
        EXPECT_EQ(c.abortAt != 0, r.aborted);
        EXPECT_EQ(c.start, start);
        EXPECT_EQ(c.end, end);
        EXPECT_EQ(c.sum, sum);
        std::size_t touched = 0;
        for (const Stored& s : c.stored) {
            const std::uint8_t* buf = s.info ? images.infoImage() : images.mainImage();
            for (std::size_t i = 0; i < s.bytes.size(); ++i) {
                // A -1 in the table means the byte must still hold the fill value 0xFF.
                const int want = s.bytes[i] < 0 ? 0xFF : s.bytes[i];
                EXPECT_EQ(want, buf[s.offset + i]) << (s.info ? "info" : "main") << " offset " << s.offset + i;
                if (s.bytes[i] >= 0) ++touched;
            }
        }
        // Nothing else was written anywhere.
        std::size_t changed = 0;
        // Every byte of both images that differs from 0xFF counts, so any write outside the listed
        // runs raises the count.
        for (std::size_t i = 0; i < kMainImageSize; ++i) changed += images.mainImage()[i] != 0xFF;
        for (std::size_t i = 0; i < kInfoImageSize; ++i) changed += images.infoImage()[i] != 0xFF;
        EXPECT_EQ(touched, changed);
    }
}

// The line (type 1 data, one byte at 0x10) whose check byte a CR would
// complete: its check byte is written as one digit d with 16 * d + ('\r' -
// 0x30) equal to the right check byte in 8 bits. Read with the CR of a CR LF
// as its last digit it would pass its check.
std::string CheckCompletedByCr(bool srec) {
    // Tries each data byte until the line's check byte ends in the hex digit D. Only then does a
    // CR, taken as digit value 13 - 0x30, complete it in 8 bits.
    for (int v = 0; v < 256; ++v) {
        const std::string good = srec ? Srec(1, 0x10, {v}) : Hex(1, 0x10, 0, {v});
        const int check = std::stoi(good.substr(good.size() - 2), nullptr, 16);
        // For example, a check of 0x2D gives 0x2D + 0x30 - 13 = 0x50, which is a multiple of 16.
        if ((check + 0x30 - '\r') % 16 != 0) continue;
        // That example gives the digit 5, and 16 * 5 + (13 - 0x30) = 0x2D.
        const int digit = ((check + 0x30 - '\r') / 16) & 0xF;
        return good.substr(0, good.size() - 2) + "0123456789ABCDEF"[digit];
    }
    // The empty result is caught by the ASSERT_FALSE in the test below.
    return {};
}

// A line one character shorter than its length field announces is a damaged
// line (result 4) that stores nothing and sets no base, whatever ends it: LF,
// CR LF, a lone CR, or the end of the file. The CR of a line break is never
// read as the line's last digit. The lines around it are read as usual. Text
// in memory and a file go the same way.
TEST_F(ReaderTest, ALineOneCharacterShortIsDamagedWhateverEndsIt) {
    struct Damaged {
        const char* what;
        bool srec;
        std::string line;
    };
    // Removes the one character at index `at`, taking a copy of the line.
    auto dropAt = [](std::string line, std::size_t at) { return line.erase(at, 1); };
    const std::string hexData = Hex(4, 0x20, 0, {0x12, 0x34, 0x56, 0x78});
    const std::string srecData = Srec(1, 0x20, {0x12, 0x34, 0x56, 0x78});
    const std::string hexBase = Hex(2, 0, 4, {0x00, 0x01});
    // Each line loses one character: in the second data byte, in the check byte, or at the end
    // where only a CR could fill it.
    const Damaged damaged[] = {
        {"HEX: an address record a digit short", false, dropAt(hexBase, 11)},
        {"HEX: the check byte's last digit missing", false, hexData.substr(0, hexData.size() - 1)},
        {"HEX: a data digit missing", false, dropAt(hexData, 12)},
        {"HEX: a check byte that a CR would complete", false, CheckCompletedByCr(false)},
        {"S-record: the check byte's last digit missing", true, srecData.substr(0, srecData.size() - 1)},
        {"S-record: a data digit missing", true, dropAt(srecData, 11)},
        {"S-record: a check byte that a CR would complete", true, CheckCompletedByCr(true)},
    };
    const struct {
        const char* what;
        const char* eol;
        bool last;  // the damaged line ends the file
    } endings[] = {
        {"LF", "\n", false},
        {"CR LF", "\r\n", false},
        {"CR", "\r", false},
        {"the end of the file", "", true},
        {"a CR at the end of the file", "\r", true},
    };
    // Only the file runs use this path, and each writes it again before reading.
    const std::string path = PrivateTempPath("velcor-readers-short.txt");
    for (const Damaged& d : damaged) {
        ASSERT_FALSE(d.line.empty());
        const std::string before = d.srec ? Srec(1, 0x100, {0x5A}) : Hex(1, 0x100, 0, {0x5A});
        const std::string after = d.srec ? Srec(1, 0x200, {0x3C}) : Hex(1, 0x200, 0, {0x3C});
        for (const auto& e : endings) {
            for (const bool fromFile : {false, true}) {
                SCOPED_TRACE(std::string(d.what) + ", ended by " + e.what + (fromFile ? ", from a file" : ", from text"));
                std::string text = before + (e.last ? "\n" : e.eol) + d.line + e.eol;
                if (!e.last) text += after + e.eol;
                FillAllImages(images);
                std::uint32_t sum = 0, start = 0, end = 0;
                std::vector<std::pair<int, int>> asked;
                const LineErrorHandler onError = [&](int line, int code) {
                    asked.emplace_back(line, code);
                    return true;
                };
                ReadResult r;
                if (fromFile) {
                    // Binary mode writes the CR characters exactly as they are in the text.
                    std::ofstream(path, std::ios::binary) << text;
                    r = d.srec ? ReadSRecord(path, MainTarget(0), sum, start, end, onError)
                               : ReadIntelHex(path, MainTarget(0), sum, start, end, onError);
                } else {
                    r = d.srec ? ParseSRecord(text, MainTarget(0), sum, start, end, onError)
                               : ParseIntelHex(text, MainTarget(0), sum, start, end, onError);
                }
                EXPECT_TRUE(r.ok());
                EXPECT_EQ((std::vector<std::pair<int, int>>{{2, 4}}), asked);
                const std::uint32_t wantSum = e.last ? 0x5A : 0x5A + 0x3C;
                EXPECT_EQ(wantSum, sum);
                EXPECT_EQ(0x5A, images.mainImage()[0x100]);
                EXPECT_EQ(e.last ? 0xFF : 0x3C, images.mainImage()[0x200]);
                // The damaged line stored nothing, shifted or not.
                std::size_t changed = 0;
                for (std::size_t i = 0; i < kMainImageSize; ++i) changed += images.mainImage()[i] != 0xFF;
                for (std::size_t i = 0; i < kInfoImageSize; ++i) changed += images.infoImage()[i] != 0xFF;
                // Only the before line, plus the after line if there is one, may have changed a
                // byte.
                EXPECT_EQ(e.last ? 1u : 2u, changed);
            }
        }
    }
    std::filesystem::remove(path);
}

// Well-formed lines are decoded in one pass, every other line by the general
// rules. Both must agree: the same random lines, damaged or not, read with LF,
// CR LF or CR line ends, and read with LF and a blank behind every line that
// holds all it announces (which sends every line to the general rules), leave
// the same images, sums, ranges and questions. Some rounds end the file
// without a line break.
TEST_F(ReaderTest, OnePassAndGeneralRulesAgree) {
    // The fixed seed makes every run build the same lines.
    std::mt19937 rng(7);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 60; ++round) {
        const bool srec = round % 2 == 1;
        // The rounds alternate between formats and between bases in pairs: rounds 0 and 1 use base
        // 0, rounds 2 and 3 use 0x08000000, and so on.
        const std::uint32_t base = round % 4 < 2 ? 0 : 0x08000000;
        std::vector<std::string> lines;
        for (int i = 0; i < 200; ++i) {
            // Data lengths run from 0 to 39 bytes.
            std::vector<int> data(static_cast<std::size_t>(pick(40)));
            for (int& b : data) b = pick(256);
            std::string line;
            if (srec) {
                const int type = 1 + pick(3);
                // About a quarter of the addresses lie in the information block
                // 0x0FE00000..0x0FE2FFFF. The rest lie up to 0x4FFFFF above the base, some of them
                // past the window.
                const unsigned address = pick(4) == 0 ? 0x0FE00000u + static_cast<unsigned>(pick(0x30000))
                                                      : base + static_cast<unsigned>(rng()) % 0x500000u;
                line = Srec(type, address, data, pick(8) == 0 ? 1 : 0);
                // One line in 20 gets a random type digit 0..9, which keeps the rest of the line.
                if (pick(20) == 0) line = "S" + std::to_string(pick(10)) + line.substr(2);
            } else {
                const int kind = pick(10);
                // Intel HEX lines are 10% extended linear records (a third of them in the
                // information block), 10% segment records, 10% random types 0..6 and the rest
                // data, of which one in eight has a wrong check byte.
                if (kind == 0)
                    line = pick(3) == 0 ? Hex(2, 0, 4, {0x0F, 0xE0 + pick(5)}, pick(8) == 0 ? 1 : 0)
                                        : Hex(2, 0, 4, {static_cast<int>(base >> 24), pick(0x50)}, pick(8) == 0 ? 1 : 0);
                else if (kind == 1) line = Hex(2, 0, 2, {pick(256), pick(256)});
                else if (kind == 2) line = Hex(static_cast<int>(data.size()), static_cast<unsigned>(rng()), pick(7), data);
                else line = Hex(static_cast<int>(data.size()), static_cast<unsigned>(rng()), 0, data, pick(8) == 0 ? 1 : 0);
            }
            // Damage: a changed character, a cut line, a line break inside,
            // lower case, one character missing (the last one or any).
            const int damage = pick(12);
            // The first character is never changed, so the start character is damaged only by the
            // other kinds.
            if (damage == 0 && line.size() > 2) line[static_cast<std::size_t>(1 + pick(static_cast<int>(line.size()) - 1))] = static_cast<char>(pick(256));
            if (damage == 1) line = line.substr(0, static_cast<std::size_t>(pick(static_cast<int>(line.size()) + 1)));
            // The LF or CR is inserted at 1..size-2, so the line is split in two physical lines
            // further down.
            if (damage == 2 && line.size() > 4) line.insert(static_cast<std::size_t>(1 + pick(static_cast<int>(line.size()) - 2)), pick(2) == 0 ? "\n" : "\r");
            if (damage == 3)
                for (char& ch : line) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            // At most one damage applies, and every built line has its check byte, so the line is
            // not empty here.
            if (damage == 4) line.pop_back();
            if (damage == 5 && line.size() > 2) line.erase(static_cast<std::size_t>(1 + pick(static_cast<int>(line.size()) - 1)), 1);
            // One physical line per entry (an LF or a CR inside breaks it).
            std::size_t from = 0;
            // Each piece between breaks becomes its own line, so that all four texts hold the same
            // lines.
            for (std::size_t nl; (nl = line.find_first_of("\r\n", from)) != std::string::npos; from = nl + 1)
                lines.push_back(line.substr(from, nl - from));
            lines.push_back(line.substr(from));
        }
        // An end line would stop the read in one text and not behind a blank.
        std::erase_if(lines, [](const std::string& l) { return l == ":00000001FF" || l == ":00FFFF0101"; });
        // A blank changes nothing behind a line that holds all it announces
        // (the general rules read no further); shorter lines stay as they are.
        auto digit = [](char ch) {
            const int c = static_cast<unsigned char>(ch);
            // Letters map from 10 upward and everything else to c - 0x30, so damaged characters
            // still give some count.
            return c >= 'A' && c <= 'Z' ? c - 'A' + 10 : c >= 'a' && c <= 'z' ? c - 'a' + 10 : c - 0x30;
        };
        auto announced = [&](const std::string& l) -> std::size_t {
            const std::size_t at = srec ? 2 : 1;
            if (l.size() < at + 2) return std::string::npos;
            const std::size_t count = static_cast<std::size_t>((16 * digit(l[at]) + digit(l[at + 1])) & 0xFF);
            // Intel HEX needs the colon, 8 header digits and 2 check digits around the data: a
            // count of 3 announces 17 characters. An S-record announces "S", the type, 2 count
            // digits and then count bytes.
            return srec ? 4 + 2 * count : 11 + 2 * count;
        };
        // In 12 of the 60 rounds the last line has no line break.
        const bool lastLineBroken = round % 5 != 4;
        std::string withLf, withCrLf, withCr, padded;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& l = lines[i];
            const bool broken = i + 1 < lines.size() || lastLineBroken;
            withLf += l + (broken ? "\n" : "");
            withCrLf += l + (broken ? "\r\n" : "");
            withCr += l + (broken ? "\r" : "");
            const std::size_t want = announced(l);
            // The blank goes only behind lines that hold all they announce. A blank behind a
            // shorter line would change how it is read.
            padded += l + (want != std::string::npos && l.size() >= want ? " " : "") + (broken ? "\n" : "");
        }
        // Each outcome carries its own images, so the runs cannot affect one another.
        struct Outcome {
            std::uint32_t sum = 0, start = 0x11111111, end = 0x22222222;
            std::vector<std::pair<int, int>> asked;
            ImageBuffers images;
        };
        auto run = [&](const std::string& text, Outcome& o) {
            FillAllImages(o.images);
            const ReadTarget t{base, o.images.mainImage(), kMainWindow, o.images.infoImage()};
            const LineErrorHandler h = [&o](int line, int code) {
                o.asked.emplace_back(line, code);
                return true;
            };
            if (srec) ParseSRecord(text, t, o.sum, o.start, o.end, h);
            else ParseIntelHex(text, t, o.sum, o.start, o.end, h);
        };
        Outcome general;
        // The padded text forces every line through the general rules and serves as the reference.
        run(padded, general);
        SCOPED_TRACE(round);
        for (const std::string* text : {&withLf, &withCrLf, &withCr}) {
            SCOPED_TRACE(text == &withLf ? "LF" : text == &withCrLf ? "CR LF" : "CR");
            Outcome o;
            run(*text, o);
            EXPECT_EQ(general.asked, o.asked);
            EXPECT_EQ(general.sum, o.sum);
            EXPECT_EQ(general.start, o.start);
            EXPECT_EQ(general.end, o.end);
            EXPECT_EQ(0, std::memcmp(general.images.mainImage(), o.images.mainImage(), kMainImageSize));
            EXPECT_EQ(0, std::memcmp(general.images.infoImage(), o.images.infoImage(), kInfoImageSize));
        }
        // Something was stored and something was refused, so the round tested both.
        EXPECT_NE(0u, general.sum);
        EXPECT_FALSE(general.asked.empty());
    }
}

// A record of any length up to 255 bytes is stored byte for byte, whole
// when it fits and cut at the window's end when it does not, and nothing
// beside it changes, in both formats.
TEST_F(ReaderTest, RecordsOfEveryLengthStoreExactlyWhatFits) {
    // The destination has 512 spare bytes past this window, filled with 0xEE, so any write beyond
    // the window shows.
    constexpr std::uint32_t kWindow = 0x1000;
    for (const bool srec : {false, true}) {
        // An S2 count is 3 + n + 1, which stays within one byte up to n = 250.
        for (int n = 1; n <= (srec ? 250 : 255); ++n) {
            std::vector<int> data(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) data[static_cast<std::size_t>(i)] = (n * 31 + i * 7) & 0xFF;
            // Fitting whole, and running over the window's end by 1, by all
            // but one byte, and from the last byte of the window on.
            for (const int over : {0, 1, n - 1, n}) {
                SCOPED_TRACE(::testing::Message() << (srec ? "S-record" : "HEX") << ", " << n << " bytes, " << over
                                                  << " past the window");
                // For example, n = 4 and over = 1 give at = 0xFFD. That stores 0xFFD..0xFFF and
                // drops one byte. With over = n the record starts at 0x1000 and stores nothing.
                const std::uint32_t at = kWindow - static_cast<std::uint32_t>(n - over);
                std::vector<std::uint8_t> dest(kWindow + 512, 0xEE);
                ImageBuffers info;
                const ReadTarget t{0, dest.data(), kWindow, info.infoImage()};
                const std::string text = (srec ? Srec(2, at, data) : Hex(n, at, 0, data)) + "\n";
                std::uint32_t sum = 0, start = 0, end = 0;
                const ReadResult r = srec ? ParseSRecord(text, t, sum, start, end, nullptr)
                                          : ParseIntelHex(text, t, sum, start, end, nullptr);
                EXPECT_EQ(0, r.damagedLines);
                std::uint32_t want = 0;
                for (std::uint32_t i = 0; i < dest.size(); ++i) {
                    // A byte belongs to the record only if it is also below the window's end; the
                    // rest must keep 0xEE.
                    const bool inRecord = i >= at && i < at + static_cast<std::uint32_t>(n) && i < kWindow;
                    const int expected = inRecord ? data[i - at] : 0xEE;
                    if (inRecord) want += static_cast<std::uint32_t>(expected);
                    // ASSERT stops at the first wrong byte instead of reporting thousands.
                    ASSERT_EQ(expected, dest[i]) << "at " << i;
                }
                // Only the bytes stored are summed, so dropped bytes lower the expected sum.
                EXPECT_EQ(want, sum);
            }
        }
    }
}

// The file readers go through a fixed buffer; the same text read from a file
// gives the same result, also when lines straddle the buffer's end.
TEST_F(ReaderTest, FilesReadLikeText) {
    const std::string path = (std::filesystem::temp_directory_path() / "velcor-readers-file.hex").string();
    std::string text;
    std::uint32_t address = 0;
    std::uint32_t wantSum = 0;
    // About 3 MiB of text: the buffer refills many times.
    while (text.size() < (3u << 20)) {
        std::vector<int> data;
        // Each byte equals its absolute address times 7, masked to 8 bits, which the spot checks
        // below rely on.
        for (int i = 0; i < 32; ++i) data.push_back(static_cast<int>((address + static_cast<std::uint32_t>(i)) * 7 & 0xFF));
        for (int b : data) wantSum += static_cast<std::uint32_t>(b);
        // Whenever the low 16 bits wrap to 0, an extended linear record sets the upper address
        // bits before the next data line.
        if ((address & 0xFFFF) == 0) text += Hex(2, 0, 4, {static_cast<int>(address >> 24), static_cast<int>((address >> 16) & 0xFF)}) + "\r\n";
        text += Hex(32, address & 0xFFFF, 0, data) + "\r\n";
        address += 32;
    }
    text += ":00000001FF\r\n";
    {
        std::ofstream f(path, std::ios::binary);
        f << text;
    }
    std::uint32_t sum = 0, start = 0, end = 0;
    const ReadResult r = ReadIntelHex(path, MainTarget(0), sum, start, end, nullptr);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(0, r.damagedLines);
    EXPECT_EQ(wantSum, sum);
    EXPECT_EQ(0u, start);
    // The end is inclusive: the last byte written is address - 1.
    EXPECT_EQ(address - 1, end);
    // The stride of 4093 falls at changing positions within the 32-byte records.
    for (std::uint32_t a = 0; a < address; a += 4093)
        ASSERT_EQ((a * 7) & 0xFF, images.mainImage()[a]) << a;
    // The first byte past the data must still hold the fill value.
    EXPECT_EQ(0xFF, images.mainImage()[address]);
    std::filesystem::remove(path);
}

// A CR LF split by the reader's buffer refill is one line break: the line
// numbers behind it stay right. The CR falls on the buffer's last byte, behind
// a line the one-pass path reads, or one with a blank behind it that the
// general path reads.
TEST_F(ReaderTest, ACrLfAcrossTheBufferEdgeIsOneLineBreak) {
    const std::string path = PrivateTempPath("velcor-readers-edge.hex");
    // kEdge is 256 KiB, which this test assumes to be the size of the reader's buffer.
    constexpr std::size_t kEdge = 256 << 10;  // the reader's buffer
    for (const char* tail : {"", " "}) {
        SCOPED_TRACE(*tail == '\0' ? "one-pass path" : "general path");
        FillAllImages(images);
        std::string text;
        int lines = 0;
        // 16-byte records take 45 characters each with CR LF. They are added until at most 300
        // characters remain before the edge.
        while (kEdge - 1 - text.size() > 300) {
            text += Hex(16, 0, 0, std::vector<int>(16, 0x11)) + "\r\n";
            ++lines;
        }
        // The edge line ends just before byte kEdge - 1; a lone LF line
        // first when the room left does not fit a whole record.
        const std::size_t fixed = 11 + std::strlen(tail);
        // The data digits come in pairs, so odd room is taken up by a blank line, which still
        // counts as a line.
        if ((kEdge - 1 - text.size() - fixed) % 2 != 0) {
            text += "\n";
            ++lines;
        }
        // The room left is at most about 300 characters, so n stays well below 255.
        const int n = static_cast<int>((kEdge - 1 - text.size() - fixed) / 2);
        text += Hex(n, 0x100, 0, std::vector<int>(static_cast<std::size_t>(n), 0x22)) + tail + "\r\n";
        ++lines;
        ASSERT_EQ('\r', text[kEdge - 1]);
        ASSERT_EQ('\n', text[kEdge]);
        // The line after the edge has a wrong check byte. If the split CR LF counted as two
        // breaks, it would be reported as lines + 2.
        text += Hex(1, 0x8000, 0, {0x33}, 1) + "\r\n" + Hex(1, 0x8001, 0, {0x44}) + "\r\n";
        std::ofstream(path, std::ios::binary) << text;
        std::uint32_t sum = 0, start = 0, end = 0;
        std::vector<std::pair<int, int>> asked;
        const ReadResult r = ReadIntelHex(path, MainTarget(0), sum, start, end, [&](int line, int code) {
            asked.emplace_back(line, code);
            return true;
        });
        EXPECT_TRUE(r.ok());
        // Only the spoiled line is reported, and with the right number.
        EXPECT_EQ((std::vector<std::pair<int, int>>{{lines + 1, 4}}), asked);
        EXPECT_EQ(0x11, images.mainImage()[0xF]);
        // The last byte of the edge record shows that the record itself was read in full.
        EXPECT_EQ(0x22, images.mainImage()[0x100 + n - 1]);
        EXPECT_EQ(0x44, images.mainImage()[0x8001]);
    }
    std::filesystem::remove(path);
}

// Only regular files are read. A named pipe would wait for a writer forever;
// it, a folder and a device are refused at once with the reason. The reads
// run in a child that is killed if it blocks.
TEST_F(ReaderTest, AnythingButARegularFileIsRefusedAtOnce) {
    const std::filesystem::path dir = std::filesystem::path(PrivateTempPath("velcor-readers-special"));
    std::filesystem::remove_all(dir);
    // A folder and a FIFO carry the .hex name, so only their file type can set them apart.
    std::filesystem::create_directories(dir / "folder.hex");
    ASSERT_EQ(0, ::mkfifo((dir / "pipe.hex").c_str(), 0600));
    struct Special {
        std::string path;
        const char* reason;
    };
    std::vector<Special> specials = {{(dir / "pipe.hex").string(), "named pipe (FIFO)"},
                                     {(dir / "folder.hex").string(), "folder"}};
    // The device case runs only where /dev/zero exists as a character device.
    if (std::filesystem::is_character_file("/dev/zero")) specials.push_back({"/dev/zero", "device"});
    for (const Special& sp : specials) {
        SCOPED_TRACE(sp.path);
        const testing::ChildOutcome child = testing::RunInChild(
            [&](int out) {
                std::uint32_t sum = 0, start = 7, end = 9;
                std::string error;
                const bool canOpen = CanOpenForReading(sp.path, error);
                const ReadResult reads[] = {ReadIntelHex(sp.path, MainTarget(0), sum, start, end, nullptr),
                                            ReadSRecord(sp.path, MainTarget(0), sum, start, end, nullptr),
                                            ReadBinary(sp.path, images.mainImage(), kMainWindow, end, sum)};
                int refused = 0;
                for (const ReadResult& r : reads) refused += !r.opened;
                // The three error texts are joined with "|" so the parent can search one output
                // for the reason.
                testing::WriteOut(out, error + "|" + reads[0].error + "|" + reads[2].error);
                // The child exits with 0 only if all three reads refused to open and start, end
                // and sum kept their values.
                return !canOpen && refused == 3 && sum == 0 && start == 7 && end == 9 ? 0 : 1;
            },
            std::chrono::seconds(5));
        // finished is false when the child was killed after 5 seconds, which means a read blocked.
        ASSERT_TRUE(child.finished) << "a read blocked";
        EXPECT_EQ(0, child.exitCode) << child.output;
        EXPECT_NE(std::string::npos, child.output.find(std::string(sp.reason) + ", not a regular file"))
            << child.output;
    }
    // The pipe must still exist as a FIFO after the reads.
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "pipe.hex"));
    std::filesystem::remove_all(dir);
}

TEST_F(ReaderTest, AnOverlongLineIsOneDamagedLine) {
    const std::string path = (std::filesystem::temp_directory_path() / "velcor-readers-long.s19").string();
    {
        std::ofstream f(path, std::ios::binary);
        // The middle line has more than 1 MiB of 'Z' characters with no S at its start.
        f << Srec(1, 0, {1}) << "\n" << std::string((1 << 20) + 100, 'Z') << "\n" << Srec(1, 1, {2}) << "\n";
    }
    std::uint32_t sum = 0, start = 0, end = 0;
    std::vector<std::pair<int, int>> asked;
    const ReadResult r = ReadSRecord(path, MainTarget(0), sum, start, end, [&](int line, int code) {
        asked.emplace_back(line, code);
        return true;
    });
    EXPECT_TRUE(r.ok());
    EXPECT_EQ((std::vector<std::pair<int, int>>{{2, 1}}), asked);
    EXPECT_EQ(1, images.mainImage()[0]);
    EXPECT_EQ(2, images.mainImage()[1]);
    std::filesystem::remove(path);
}

TEST_F(ReaderTest, MissingFilesAreReportedNotReadAsNothing) {
    std::uint32_t sum = 0, start = 7, end = 9;
    const std::string path = "/nonexistent-dir/velcor-missing.hex";
    // All three readers get the same missing path; each must report it instead of returning an
    // empty read.
    for (const ReadResult& r : {ReadIntelHex(path, MainTarget(0), sum, start, end, nullptr),
                                ReadSRecord(path, MainTarget(0), sum, start, end, nullptr),
                                ReadBinary(path, images.mainImage(), kMainWindow, end, sum)}) {
        EXPECT_FALSE(r.opened);
        EXPECT_FALSE(r.error.empty());
    }
    // The range and the sum keep the caller's values when no file was opened.
    EXPECT_EQ(7u, start);
    EXPECT_EQ(9u, end);
    EXPECT_EQ(0u, sum);
}

// Every byte read goes into the file byte sum, also the bytes beyond the
// destination that are not stored; nothing is read past the limit.
TEST_F(ReaderTest, BinaryFilesStoreWhatFitsUpToTheLimit) {
    const std::string path = (std::filesystem::temp_directory_path() / "velcor-readers.bin").string();
    // Each case gives the expected inclusive end, the count stored in the destination and the
    // count of bytes added to the sum.
    const struct {
        std::uint32_t fileSize;
        std::uint32_t capacity;
        std::uint32_t end;
        std::uint32_t stored;
        std::uint32_t summed;  // bytes added to the sum
    } cases[] = {
        {5, kMainWindow, 4, 5, 5},
        {0, kMainWindow, 0xFFFFFFFF, 0, 0},
        {kBinaryReadLimit + 1000, kMainWindow, kBinaryReadLimit - 1, kBinaryReadLimit, kBinaryReadLimit},
        {1000, 600, 999, 600, 1000},
        {1000, 0, 999, 0, 1000},
        {kBinaryReadLimit + 1000, 70000, kBinaryReadLimit - 1, 70000, kBinaryReadLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fileSize << " bytes into " << c.capacity);
        FillAllImages(images);
        std::vector<char> bytes(c.fileSize);
        for (std::uint32_t i = 0; i < c.fileSize; ++i) bytes[i] = static_cast<char>(i % 251);
        {
            std::ofstream f(path, std::ios::binary);
            f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        // The sum starts at 10 to show that the reader adds to it and does not overwrite it.
        std::uint32_t end = 0, sum = 10;
        const ReadResult r = ReadBinary(path, images.mainImage(), c.capacity, end, sum);
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(c.end, end);
        std::uint32_t want = 10;
        // The expected sum adds byte i % 251 for each byte summed.
        for (std::uint32_t i = 0; i < c.summed; ++i) want += i % 251;
        EXPECT_EQ(want, sum);
        if (c.stored > 0) {
            EXPECT_EQ((c.stored - 1) % 251, images.mainImage()[c.stored - 1]);
        }
        // The byte just past the stored ones still holds the fill value; with capacity 0 this is
        // offset 0.
        EXPECT_EQ(0xFF, images.mainImage()[c.stored]);
    }
    std::filesystem::remove(path);
}

TEST_F(ReaderTest, WriteBinaryWritesTheInclusiveRange) {
    const std::string path = (std::filesystem::temp_directory_path() / "velcor-write.bin").string();
    // Each image byte holds its own offset, so the file's first byte shows where writing began.
    for (std::uint32_t i = 0; i < 64; ++i) images.mainImage()[i] = static_cast<std::uint8_t>(i);
    const struct {
        std::int64_t first, last;
        std::size_t size;
    } cases[] = {{0, 63, 64}, {10, 10, 1}, {5, 4, 0}, {0, -1, 0}};
    for (const auto& c : cases) {
        std::string error;
        ASSERT_TRUE(WriteBinary(path, images.mainImage(), c.first, c.last, error)) << error;
        std::ifstream f(path, std::ios::binary);
        const std::string got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        ASSERT_EQ(c.size, got.size());
        if (c.size > 0) {
            EXPECT_EQ(static_cast<char>(c.first), got[0]);
        }
    }
    std::string error;
    // A path in a folder that does not exist makes WriteBinary return false and fill in the error
    // text.
    EXPECT_FALSE(WriteBinary("/nonexistent-dir/out.bin", images.mainImage(), 0, 1, error));
    EXPECT_FALSE(error.empty());
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace velcor
