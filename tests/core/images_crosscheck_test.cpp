// velcor-cli against an independent converter: generated Intel HEX and S37
// files (contiguous and scattered, 16 and 32 data bytes per record, up to
// 4 MiB) saved as a main-flash binary must match, byte for byte, what
// srec_cat makes of the same range filled with 0xFF.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Finds the CLI. VELCOR_CLI takes precedence; otherwise the path is cli/velcor-cli two folders
// above the running test binary, found through /proc/self/exe. An empty result makes the tests
// skip.
std::string CliPath() {
    if (const char* p = std::getenv("VELCOR_CLI")) return p;
    char self[4096];
    // readlink adds no terminator, so one byte is kept free and the terminator is written right
    // after the n bytes returned.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    self[n] = '\0';
    return (fs::path(self).parent_path().parent_path() / "cli" / "velcor-cli").string();
}

// system returns 0 only when the shell ran srec_cat and it exited with 0, so a missing tool reads
// as false.
bool HaveSrecCat() { return std::system("srec_cat -version >/dev/null 2>&1") == 0; }

// A run of consecutive bytes starting at an absolute address. The writers emit the blocks in the
// order given.
struct Block {
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
};

// Appends one formatted number. Every format used here (%02X, %04X, %08X) fits the 16-byte buffer.
void Put(std::string& out, const char* fmt, unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, fmt, v);
    out += buf;
}

// Writes the blocks as Intel HEX with `perRecord` data bytes per record.
void WriteHex(const std::string& path, const std::vector<Block>& blocks, unsigned perRecord) {
    std::string out;
    // The start value can never equal a >> 16, so the first data record is always preceded by an
    // extended linear address (type 04) record.
    std::uint32_t upper = 0xFFFFFFFF;
    for (const Block& b : blocks) {
        for (std::size_t i = 0; i < b.bytes.size();) {
            const std::uint32_t a = b.address + static_cast<std::uint32_t>(i);
            if ((a >> 16) != upper) {
                upper = a >> 16;
                // The type 04 checksum is built from length 2, type 4 and the two bytes of the
                // upper address. For upper 0x0800 the sum is 14, so the check byte is 0xF2.
                const unsigned s = 2 + 4 + (upper >> 8) + (upper & 0xFF);
                out += ":02000004";
                Put(out, "%04X", upper);
                Put(out, "%02X", (0x100 - (s & 0xFF)) & 0xFF);
                out += "\n";
            }
            // A record never crosses a 64 KiB boundary.
            const std::size_t room = 0x10000 - (a & 0xFFFF);
            // Example: at a = 0xFFF8 with 32 bytes per record, only 8 bytes fit. The next pass
            // then emits a new type 04 record for the following segment.
            const std::size_t n = std::min<std::size_t>({perRecord, b.bytes.size() - i, room});
            // The type byte is left out of the sum because it is 00. The check byte is the two's
            // complement of the sum's low byte.
            unsigned s = static_cast<unsigned>(n) + ((a >> 8) & 0xFF) + (a & 0xFF);
            out += ":";
            Put(out, "%02X", static_cast<unsigned>(n));
            Put(out, "%04X", a & 0xFFFF);
            out += "00";
            for (std::size_t k = 0; k < n; ++k) {
                Put(out, "%02X", b.bytes[i + k]);
                s += b.bytes[i + k];
            }
            Put(out, "%02X", (0x100 - (s & 0xFF)) & 0xFF);
            out += "\n";
            i += n;
        }
    }
    // Intel HEX end-of-file record.
    out += ":00000001FF\n";
    std::ofstream(path, std::ios::binary) << out;
}

// Writes the blocks as S3 records with a header and an S7 end record.
void WriteS37(const std::string& path, const std::vector<Block>& blocks, unsigned perRecord) {
    // Fixed S0 header record. Only the S3 data records and the S7 end record carry addresses.
    std::string out = "S00F000068656C6C6F202020202000003C\n";
    for (const Block& b : blocks) {
        for (std::size_t i = 0; i < b.bytes.size();) {
            const std::uint32_t a = b.address + static_cast<std::uint32_t>(i);
            // No 64 KiB split is needed, since each S3 record carries the full 32-bit address.
            const std::size_t n = std::min<std::size_t>(perRecord, b.bytes.size() - i);
            // The S3 byte count covers four address bytes, the data and the checksum byte, hence n
            // + 5.
            const unsigned count = static_cast<unsigned>(n) + 5;
            unsigned s = count + (a >> 24) + ((a >> 16) & 0xFF) + ((a >> 8) & 0xFF) + (a & 0xFF);
            out += "S3";
            Put(out, "%02X", count);
            Put(out, "%08X", a);
            for (std::size_t k = 0; k < n; ++k) {
                Put(out, "%02X", b.bytes[i + k]);
                s += b.bytes[i + k];
            }
            // The S-record check byte is the ones' complement of the sum's low byte, unlike the
            // two's complement used for Intel HEX.
            Put(out, "%02X", 0xFF - (s & 0xFF));
            out += "\n";
            i += n;
        }
    }
    // S7 record with address 0: a count of 5 gives the check byte 0xFF - 5 = 0xFA.
    out += "S70500000000FA\n";
    std::ofstream(path, std::ios::binary) << out;
}

std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// One cross-check case: the part (plus a series where the catalogue needs one), the flash window,
// the file format and record size, and whether the data is one block or scattered runs.
struct CrossCase {
    const char* what;
    const char* part;
    const char* series;  // "" for a catalogue name
    std::uint32_t flashStart;
    std::uint32_t flashBytes;
    bool s37;
    unsigned perRecord;
    bool scattered;
    std::uint32_t span;  // bytes covered (contiguous) or range scattered over
};

// Random data is written as HEX or S37. The CLI saves main flash, srec_cat crops and fills the
// same range, and the two binaries must match in size and content.
TEST(ImagesCrossCheck, SavedMainFlashMatchesSrecCat) {
    const std::string cli = CliPath();
    if (cli.empty() || !fs::exists(cli)) GTEST_SKIP() << "velcor-cli is not built (" << cli << ")";
    // A missing srec_cat fails the test, while a missing CLI only skips it.
    ASSERT_TRUE(HaveSrecCat()) << "srec_cat (Debian package srecord) is needed for this check";
    // The folder is named after the process id, so concurrent runs do not share files.
    const fs::path dir = fs::temp_directory_path() / ("velcor-crosscheck-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    const CrossCase cases[] = {
        {"4 MiB contiguous HEX, 16 per record", "EFM32GG11B820F4096", "EFM32GG1xxFxx", 0, 4u << 20, false, 16, false, 4u << 20},
        {"4 MiB contiguous S37, 32 per record", "EFM32GG11B820F4096", "EFM32GG1xxFxx", 0, 4u << 20, true, 32, false, 4u << 20},
        {"4 MiB contiguous HEX, 32 per record", "EFM32GG11B820F4096", "EFM32GG1xxFxx", 0, 4u << 20, false, 32, false, 4u << 20},
        {"scattered HEX at 0x08000000, 32 per record", "EFR32MG24B310F1536IM48", "", 0x08000000, 1536u << 10, false, 32, true, 1536u << 10},
        {"scattered S37 at 0x08000000, 16 per record", "EFM32PG26B501F3200IM68", "", 0x08000000, 3200u << 10, true, 16, true, 3200u << 10},
        {"small contiguous S37 not on a block boundary", "EFM32GG990F1024", "", 0, 1024u << 10, true, 16, false, 70001},
        {"scattered HEX from 0, 16 per record", "EFM32GG990F1024", "", 0, 1024u << 10, false, 16, true, 1024u << 10},
    };
    // A fixed seed makes every run generate the same files, so any failure can be reproduced.
    std::mt19937 rng(20261212);
    for (const CrossCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Block> blocks;
        if (!c.scattered) {
            Block b{c.flashStart, std::vector<std::uint8_t>(c.span)};
            for (auto& x : b.bytes) x = static_cast<std::uint8_t>(rng());
            blocks.push_back(std::move(b));
        } else {
            // Disjoint runs of random length at random places, in address order.
            std::uint32_t at = 0;
            while (true) {
                // Gaps of at least one byte keep the runs apart. The loop stops at the first run
                // that would pass the span.
                at += 1 + rng() % 60000;
                const std::uint32_t len = 1 + rng() % 5000;
                if (at + len > c.span) break;
                Block b{c.flashStart + at, std::vector<std::uint8_t>(len)};
                for (auto& x : b.bytes) x = static_cast<std::uint8_t>(rng() % 255);  // never 0xFF: the end is known
                blocks.push_back(std::move(b));
                at += len;
            }
        }
        const std::string in = (dir / (c.s37 ? "in.s37" : "in.hex")).string();
        if (c.s37) WriteS37(in, blocks, c.perRecord);
        else WriteHex(in, blocks, c.perRecord);

        // The saved range ends at the 4 KiB block of the last data byte.
        const Block& last = blocks.back();
        // Offset of the last data byte. Example: 70001 contiguous bytes from 0 give 70000
        // (0x11170), which the next line rounds up to 0x12000 = 73728 bytes.
        const std::uint32_t lastOffset = last.address - c.flashStart + static_cast<std::uint32_t>(last.bytes.size()) - 1;
        // OR-ing with 0xFFF and adding one rounds up to the end of the 4 KiB block that holds that
        // byte.
        const std::uint32_t size = (lastOffset | 0xFFF) + 1;
        ASSERT_LE(size, c.flashBytes);

        const std::string ours = (dir / "ours.bin").string();
        const std::string theirs = (dir / "theirs.bin").string();
        std::string cmd = "'" + cli + "' --part " + c.part;
        if (*c.series) cmd += std::string(" --series '") + c.series + "'";
        cmd += " --load '" + in + "' --save-main '" + ours + "' image >/dev/null";
        ASSERT_EQ(0, std::system(cmd.c_str())) << cmd;
        char range[96];
        // Hex start and exclusive end of the range, used for both the crop and the fill.
        std::snprintf(range, sizeof range, "0x%X 0x%X", c.flashStart, c.flashStart + size);
        // srec_cat keeps only the range, fills its gaps with 0xFF and shifts it down by the flash
        // start. Byte 0 of its output is therefore the first flash byte, as in the CLI's file.
        const std::string ref = "srec_cat '" + in + "' " + (c.s37 ? "-motorola" : "-intel") + " -crop " + range +
                                " -fill 0xFF " + range + " -offset -" + std::to_string(c.flashStart) + " -o '" + theirs +
                                "' -binary";
        ASSERT_EQ(0, std::system(ref.c_str())) << ref;
        const std::string a = Slurp(ours), b = Slurp(theirs);
        // Sizes are compared first, so the mismatch search below cannot run past the end of the
        // shorter string.
        ASSERT_EQ(b.size(), a.size());
        EXPECT_TRUE(a == b) << "first difference at offset "
                            << (std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
    }
    fs::remove_all(dir);
}

}  // namespace

namespace {

// Exit code plus the captured stdout and stderr of one CLI run.
struct CliRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the CLI through the shell with stdout and stderr sent to files in dir, then reads both
// back. A run that did not exit normally reports status -1. Each call overwrites the previous
// run's files.
CliRun RunCli(const std::string& cli, const std::string& arguments, const fs::path& dir) {
    const std::string out = (dir / "out.txt").string(), err = (dir / "err.txt").string();
    const std::string cmd = "'" + cli + "' " + arguments + " >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
}

// Covers the part listing, chip records looked up with and without a series, and how the image
// command handles a damaged HEX line, a binary offset and a missing file.
TEST(ImagesCli, CatalogueChipRecordAndDamagedLines) {
    const std::string cli = CliPath();
    if (cli.empty() || !fs::exists(cli)) GTEST_SKIP() << "velcor-cli is not built (" << cli << ")";
    const fs::path dir = fs::temp_directory_path() / ("velcor-cli-images-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    CliRun r = RunCli(cli, "parts", dir);
    EXPECT_EQ(0, r.status);
    // One part per line, as name, tab, series. The test expects 613 lines, EFM32TG108F4 first, and
    // a series ending in a space for EFM32G200F16.
    EXPECT_EQ(613, std::count(r.out.begin(), r.out.end(), '\n'));
    EXPECT_EQ(0u, r.out.find("EFM32TG108F4\tEFM32TG1xxFxx\n"));
    EXPECT_NE(std::string::npos, r.out.find("EFM32G200F16\tEFM32G2xxFxx \n"));
    r = RunCli(cli, "parts --family EFM8xx", dir);
    EXPECT_EQ(35, std::count(r.out.begin(), r.out.end(), '\n'));
    // An unknown family exits with status 2, as do the unresolved part names below.
    EXPECT_EQ(2, RunCli(cli, "parts --family EFM9xx", dir).status);

    r = RunCli(cli, "--part EFR32MG24B010F1024IM48 chip", dir);
    EXPECT_EQ(0, r.status);
    for (const char* line : {"ChipCode = 0xC8\n", "ChipFlags = 0x80\n", "PageSize = 8192\n", "PageCount = 128\n",
                             "FlashStart = 0x08000000\n", "FlashEnd = 0x080FFFFF\n", "ProgramSizeKB = 1024\n"})
        EXPECT_NE(std::string::npos, r.out.find(line)) << line;
    // A name in two lists needs its series; a typed name needs one too.
    EXPECT_EQ(2, RunCli(cli, "--part EFM32PG22C200F64IM40 chip", dir).status);
    // With the series given, the name resolves and its chip record is printed.
    r = RunCli(cli, "--part EFM32PG22C200F64IM40 --series EFM32PGxxxFxx chip", dir);
    EXPECT_NE(std::string::npos, r.out.find("ChipCode = 0x60\n"));
    EXPECT_EQ(2, RunCli(cli, "--part EFM32GG11B820F4096 chip", dir).status);
    r = RunCli(cli, "--part EFM32GG11B820F4096 --series EFM32TG1xxFxx chip", dir);
    EXPECT_NE(std::string::npos, r.out.find("ChipCode = 0x00\n"));
    EXPECT_NE(std::string::npos, r.out.find("FlashSizeKB = 4096\n"));

    // A damaged second line: the read stops and the command fails, unless
    // every line error is answered with OK.
    const std::string bad = (dir / "bad.hex").string();
    // The first record sums to 0x12, so EE is correct, and the third sums to 0x36, so CA is
    // correct. The second sums to 0x24 and would need DC, so its DD fails.
    std::ofstream(bad, std::ios::binary) << ":0100000011EE\n:0100010022DD\n:0100020033CA\n:00000001FF\n";
    const std::string save = (dir / "bad.bin").string();
    r = RunCli(cli, "--part EFM32ZG108F4 --load '" + bad + "' --save-main '" + save + "' image", dir);
    EXPECT_NE(0, r.status);
    EXPECT_NE(std::string::npos, r.err.find("Line 2 Data Error : 4."));
    r = RunCli(cli, "--part EFM32ZG108F4 --ignore-line-errors --load '" + bad + "' --save-main '" + save + "' image", dir);
    EXPECT_EQ(0, r.status) << r.err;
    const std::string saved = Slurp(save);
    // The three data bytes at offsets 0 to 2 round up to one 4 KiB block. The second line's byte
    // is still kept once its error is accepted.
    ASSERT_EQ(4096u, saved.size());
    EXPECT_EQ(std::string("\x11\x22\x33\xFF"), saved.substr(0, 4));
    // The printed end address is the last byte of that 4 KiB block.
    EXPECT_NE(std::string::npos, r.out.find("Actual Data End Address   = 0x000FFF."));
    // A binary file at the offset the dialog would take.
    const std::string bin = (dir / "five.bin").string();
    std::ofstream(bin, std::ios::binary) << "ABCDE";
    // This part's flash starts at 0x08000000, as in the cross-check case, so offset 0x08001000
    // lands 0x1000 bytes into the saved main-flash file.
    r = RunCli(cli, "--part EFR32MG24B310F1536IM48 --bin-offset 0x08001000 --load '" + bin + "' --save-main '" + save +
                        "' image", dir);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("ABCDE", Slurp(save).substr(0x1000, 5));
    // A missing file names itself and the reason.
    r = RunCli(cli, "--part EFM32ZG108F4 --load '" + (dir / "missing.hex").string() + "' image", dir);
    EXPECT_NE(0, r.status);
    // The error quotes the path and then gives the system's reason.
    EXPECT_NE(std::string::npos, r.err.find("missing.hex\": No such file or directory"));
    fs::remove_all(dir);
}

}  // namespace
