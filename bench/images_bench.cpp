// Object-file readers and the main-flash view over a full 4 MiB image.
//   BM_ReadIntelHexFile/16, /32   Intel HEX file, 16 or 32 data bytes per record
//   BM_ReadS37File/16, /32        the same image as S3 records
//   BM_ParseIntelHexText/32       the HEX reader over text already in memory
//   BM_MainViewOpenAndScreen      ShowMainImage of 4 MiB plus every cell of one screen
// Bytes per second are bytes of file text.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "images/image_buffers.h"
#include "app/image_views.h"
#include "images/object_readers.h"
#include "app/host.h"
#include "app/host_internal.h"
#include "support/fakes.h"

namespace {

using namespace velcor;

// The generated image fills the whole 4 MiB window (0x400000 bytes), so a clean read ends at
// address 0x3FFFFF.
constexpr std::uint32_t kImageBytes = 4u << 20;

// The product wraps modulo 2^32 and the top 8 bits become the byte. Every generator and the view
// fill derive a byte from its address alone, so the image needs no stored copy. For example,
// Byte(0) is 0.
std::uint8_t Byte(std::uint32_t a) { return static_cast<std::uint8_t>((a * 2654435761u) >> 24); }

std::string MakeHex(unsigned perRecord) {
    std::string out;
    out.reserve(kImageBytes / perRecord * (12 + 2 * perRecord));
    char buf[8];
    for (std::uint32_t a = 0; a < kImageBytes; a += perRecord) {
        // A type 04 record is emitted at each 64 KiB boundary. This relies on perRecord dividing
        // 0x10000, as 16 and 32 do, so that `a` lands exactly on every boundary.
        if ((a & 0xFFFF) == 0) {
            const unsigned upper = a >> 16;
            std::snprintf(buf, sizeof buf, "%04X", upper);
            out += ":02000004";
            out += buf;
            // The checksum is the two's complement of the record's byte sum: 02+00+00+04 gives 6,
            // plus the two upper bytes. At a=0x10000, upper is 1, the sum is 7 and the checksum is
            // 0xF9.
            std::snprintf(buf, sizeof buf, "%02X", (0x100 - ((6 + (upper >> 8) + (upper & 0xFF)) & 0xFF)) & 0xFF);
            out += buf;
            out += "\r\n";
        }
        // The sum starts from the length byte and both address bytes. Record type 00 adds nothing,
        // and the data bytes are added as they are written.
        unsigned s = perRecord + ((a >> 8) & 0xFF) + (a & 0xFF);
        std::snprintf(buf, sizeof buf, ":%02X", perRecord);
        out += buf;
        std::snprintf(buf, sizeof buf, "%04X", a & 0xFFFF);
        out += buf;
        out += "00";
        for (unsigned k = 0; k < perRecord; ++k) {
            std::snprintf(buf, sizeof buf, "%02X", Byte(a + k));
            out += buf;
            s += Byte(a + k);
        }
        // The final & 0xFF turns a zero sum into 00 rather than 0x100.
        std::snprintf(buf, sizeof buf, "%02X", (0x100 - (s & 0xFF)) & 0xFF);
        out += buf;
        out += "\r\n";
    }
    // The end-of-file record: 01 plus its checksum FF sums to zero modulo 256.
    out += ":00000001FF\r\n";
    return out;
}

std::string MakeS37(unsigned perRecord) {
    std::string out;
    out.reserve(kImageBytes / perRecord * (16 + 2 * perRecord));
    char buf[16];
    for (std::uint32_t a = 0; a < kImageBytes; a += perRecord) {
        // The S3 count covers the 4 address bytes, the data and the 1 checksum byte, so it is
        // perRecord + 5.
        const unsigned count = perRecord + 5;
        unsigned s = count + (a >> 24) + ((a >> 16) & 0xFF) + ((a >> 8) & 0xFF) + (a & 0xFF);
        std::snprintf(buf, sizeof buf, "S3%02X%08X", count, a);
        out += buf;
        for (unsigned k = 0; k < perRecord; ++k) {
            std::snprintf(buf, sizeof buf, "%02X", Byte(a + k));
            out += buf;
            s += Byte(a + k);
        }
        // S-record checksums are the ones' complement of the byte sum, unlike the HEX two's
        // complement.
        std::snprintf(buf, sizeof buf, "%02X", 0xFF - (s & 0xFF));
        out += buf;
        out += "\r\n";
    }
    // The termination record has count 5 and start address 0, so its checksum is 0xFF - 5 = 0xFA.
    out += "S70500000000FA\r\n";
    return out;
}

// The generated files live for the whole run, in the temporary directory.
const std::string& TextFile(bool s37, unsigned perRecord, std::string* text = nullptr) {
    // The map is keyed by (format, bytes per record) and holds (path, text). An empty path marks
    // an entry not yet generated, so each combination is built and written once per run.
    static std::map<std::pair<bool, unsigned>, std::pair<std::string, std::string>> files;
    auto& f = files[{s37, perRecord}];
    if (f.first.empty()) {
        f.second = s37 ? MakeS37(perRecord) : MakeHex(perRecord);
        // The process id keeps concurrent runs apart. HEX names carry "-hex-", so they never match
        // an S37 file with the same record size.
        f.first = (std::filesystem::temp_directory_path() /
                   ("velcor-bench-" + std::to_string(::getpid()) + (s37 ? "-" : "-hex-") + std::to_string(perRecord) +
                    (s37 ? ".s37" : ".hex")))
                      .string();
        // Binary mode writes the CRLF line ends byte for byte, so the file size equals the text
        // size.
        std::ofstream(f.first, std::ios::binary) << f.second;
    }
    // The text is copied out only for callers that parse it from memory.
    if (text != nullptr) *text = f.second;
    return f.first;
}

// A global object whose destructor runs at exit and rebuilds all four names the way TextFile does.
// The error_code overload keeps the removal of a file never generated, because its benchmark was
// filtered out, from throwing.
struct Cleanup {
    ~Cleanup() {
        for (bool s37 : {false, true})
            for (unsigned n : {16u, 32u}) {
                std::error_code ec;
                std::filesystem::remove(std::filesystem::temp_directory_path() /
                                            ("velcor-bench-" + std::to_string(::getpid()) + (s37 ? "-" : "-hex-") +
                                             std::to_string(n) + (s37 ? ".s37" : ".hex")),
                                        ec);
            }
    }
} cleanup;

void ReadFileBench(benchmark::State& state, bool s37) {
    const unsigned perRecord = static_cast<unsigned>(state.range(0));
    const std::string& path = TextFile(s37, perRecord);
    // The file size, not the image size, is the basis for bytes per second.
    const auto size = std::filesystem::file_size(path);
    ImageBuffers images;
    const ReadTarget target{0, images.mainImage(), kMainWindow, images.infoImage()};
    for (auto _ : state) {
        std::uint32_t sum = 0, start = 0, end = 0;
        const ReadResult r = s37 ? ReadSRecord(path, target, sum, start, end, nullptr)
                                 : ReadIntelHex(path, target, sum, start, end, nullptr);
        // Besides success, the read must report no damaged lines and must have reached the image's
        // last byte.
        if (!r.ok() || r.damagedLines != 0 || end != kImageBytes - 1) state.SkipWithError("the file did not read cleanly");
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}

void BM_ReadIntelHexFile(benchmark::State& state) { ReadFileBench(state, false); }
void BM_ReadS37File(benchmark::State& state) { ReadFileBench(state, true); }
BENCHMARK(BM_ReadIntelHexFile)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadS37File)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_ParseIntelHexText(benchmark::State& state) {
    std::string text;
    // The text comes from the same cache as the file benchmarks, so this measures parsing without
    // file I/O.
    TextFile(false, static_cast<unsigned>(state.range(0)), &text);
    ImageBuffers images;
    const ReadTarget target{0, images.mainImage(), kMainWindow, images.infoImage()};
    for (auto _ : state) {
        std::uint32_t sum = 0, start = 0, end = 0;
        ParseIntelHex(text, target, sum, start, end, nullptr);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseIntelHexText)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

// Opening the main-flash view of a 4 MiB image and formatting every cell of
// one screen (40 rows of 18 cells), at the top and at the bottom.
void BM_MainViewOpenAndScreen(benchmark::State& state) {
    velcor::testing::ManualClock clock;
    velcor::testing::ScriptedOperator op;
    velcor::testing::FakePortSystem ports;
    HostPlatform p;
    p.clock = &clock;
    p.op = &op;
    p.portSystem = &ports;
    auto host = std::make_unique<Host>(Edition::English, p);
    // The image is filled once, before timing, with the same bytes the file generators use.
    for (std::uint32_t a = 0; a < kImageBytes; ++a) Core(*host).images.mainImage()[a] = Byte(a);
    std::size_t chars = 0;
    for (auto _ : state) {
        ShowMainImage(*host, 0, kImageBytes - 1);
        const HexView& v = Core(*host).images.mainView;
        char cell[HexView::kCellCapacity];
        // The first screen starts at row 0 and the last at rowCount() - 40. A 4 MiB image at 16
        // bytes a row gives 262144 rows, well above 40.
        for (std::uint32_t first : {0u, v.rowCount() - 40})
            for (std::uint32_t r = first; r < first + 40; ++r)
                for (int c = 0; c < HexView::kColumns; ++c) chars += v.formatCell(r, c, cell);
        benchmark::DoNotOptimize(chars);
    }
    // One row per 16 bytes is expected, so 4 MiB must give exactly kImageBytes / 16 rows.
    if (Core(*host).images.mainView.rowCount() != kImageBytes / 16) state.SkipWithError("wrong row count");
}
BENCHMARK(BM_MainViewOpenAndScreen)->Unit(benchmark::kMicrosecond);

}  // namespace
