// The host's turnaround per block: from a unit's reply arriving on the port
// to the next packet written, in process (a Host over a port that only counts
// what it is given, answered with prepared replies). Time per iteration is
// the time per block.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <memory>
#include <vector>

#include "common/crc_sum16.h"
#include "engine/dispatch.h"
#include "engine/operation.h"
#include "app/host.h"
#include "app/host_internal.h"
#include "support/fakes.h"

// Every allocation of the program is counted, so that the benchmarks can
// show that the reply path allocates nothing per block.
namespace {
std::atomic<std::size_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace velcor;

// Takes the frames the host writes and keeps nothing.
class CountingPort : public SerialPort {
public:
    bool open(const std::string&, std::string&) override {
        open_ = true;
        return true;
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    bool drain(int) override { return true; }
    long write(const std::uint8_t*, std::size_t length) override {
        ++frames;
        bytes += length;
        return static_cast<long>(length);
    }
    std::size_t frames = 0;
    std::size_t bytes = 0;

private:
    bool open_ = false;
};

std::vector<std::uint8_t> Frame(std::vector<std::uint8_t> packet) {
    const std::uint16_t crc = CrcSum16(packet.data(), 0, static_cast<std::uint32_t>(packet.size() - 1));
    packet.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    packet.push_back(static_cast<std::uint8_t>(crc >> 8));
    std::vector<std::uint8_t> out(2 * packet.size() + 7);
    out.resize(Link::SlipEncode(packet.data(), packet.size(), out.data()));
    return out;
}

std::vector<std::uint8_t> StatusFrame(std::uint8_t status) {
    return Frame({0x93, 0x00, 0x00, 0x15, 0x00, 0x00, 0x01, 0x00, status});
}

std::vector<std::uint8_t> DataFrame(const std::uint8_t* data, std::size_t n) {
    std::vector<std::uint8_t> p{0x9B, 0x00, 0x00, 0x15, 0x00, 0x00, static_cast<std::uint8_t>(n & 0xFF),
                                static_cast<std::uint8_t>(n >> 8)};
    p.insert(p.end(), data, data + n);
    return Frame(std::move(p));
}

struct Rig {
    Rig() {
        HostPlatform p;
        p.clock = &clock;
        p.op = &op;
        p.portSystem = &portSystem;
        p.ports[0] = &port;
        host = std::make_unique<Host>(Edition::English, p);
        std::string error;
        port.open("bench", error);
        Core(*host).link.channel(0).connected = 1;
        Core(*host).chip.programSizeKB = 4096;
        Core(*host).chip.flashSizeKB = 4096;
        Core(*host).chip.flashEnd = 0x3FFFFF;
        std::uint8_t* image = Core(*host).images.mainImage();
        for (std::size_t i = 0; i < 0x400000; ++i) image[i] = static_cast<std::uint8_t>(i * 13 + (i >> 9));
    }
    ChannelLink& chan() { return Core(*host).link.channel(0); }
    // Arms channel 0 for `op` at block 0 of a 4 MB transfer.
    void arm(std::uint8_t op) {
        chan().pendingOp = op;
        StartOperation(Core(*host), 0, 4096);
        chan().blockTotal = 4096;
    }
    void feed(const std::vector<std::uint8_t>& frame) { Core(*host).onPortData(0, frame.data(), frame.size()); }

    testing::ManualClock clock;
    testing::ScriptedOperator op;
    testing::FakePortSystem portSystem;
    CountingPort port;
    std::unique_ptr<Host> host;
};

void Report(benchmark::State& state, const Rig& rig, std::size_t framesBefore, std::size_t allocationsBefore) {
    const double blocks = static_cast<double>(state.iterations());
    state.counters["allocs/block"] =
        static_cast<double>(g_allocations.load(std::memory_order_relaxed) - allocationsBefore) / (blocks > 0 ? blocks : 1);
    state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["written B/block"] =
        static_cast<double>(rig.port.bytes) / static_cast<double>(rig.port.frames > 0 ? rig.port.frames : 1);
    if (rig.port.frames - framesBefore != static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("not every reply produced the next packet");
}

// Programming: a status reply, then the next 4 KB block (4168-byte packet).
void BM_ProgramBlockTurnaround(benchmark::State& state) {
    Rig rig;
    const auto ok = StatusFrame(0x06);
    rig.arm(kOpProgram);
    const std::size_t before = rig.port.frames;
    const std::size_t allocations = g_allocations.load();
    for (auto _ : state) {
        if (rig.chan().blockIndex + 4 >= rig.chan().blockTotal) rig.chan().blockIndex = 0;
        rig.feed(ok);
    }
    Report(state, rig, before, allocations);
}
BENCHMARK(BM_ProgramBlockTurnaround);

// Download: a status reply, then the next 4 KB data block (4104-byte packet).
void BM_DownloadBlockTurnaround(benchmark::State& state) {
    Rig rig;
    const auto ok = StatusFrame(0x06);
    rig.arm(kOpDownload);
    rig.chan().downloadStarted = 1;
    const std::size_t before = rig.port.frames;
    const std::size_t allocations = g_allocations.load();
    for (auto _ : state) {
        if (rig.chan().blockIndex + 4 >= rig.chan().blockTotal) rig.chan().blockIndex = 0;
        rig.feed(ok);
    }
    Report(state, rig, before, allocations);
}
BENCHMARK(BM_DownloadBlockTurnaround);

// Verification: a 4 KB data reply decoded and compared with the image, then
// the read request for the next block.
void BM_VerifyBlockTurnaround(benchmark::State& state) {
    Rig rig;
    const auto block0 = DataFrame(Core(*rig.host).images.mainImage(), 4096);
    rig.arm(kOpVerify);
    const std::size_t before = rig.port.frames;
    const std::size_t allocations = g_allocations.load();
    for (auto _ : state) {
        rig.chan().blockIndex = 0;  // every reply answers block 0
        rig.feed(block0);
    }
    if (rig.chan().pendingOp != kOpVerify) state.SkipWithError("verify ended");
    Report(state, rig, before, allocations);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_VerifyBlockTurnaround);

// Read-back: a 4 KB data reply copied into the image, then the next request.
void BM_ReadBlockTurnaround(benchmark::State& state) {
    Rig rig;
    std::vector<std::uint8_t> chip(4096);
    for (std::size_t i = 0; i < chip.size(); ++i) chip[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    const auto data = DataFrame(chip.data(), chip.size());
    rig.arm(kOpReadFlash);
    const std::size_t before = rig.port.frames;
    const std::size_t allocations = g_allocations.load();
    for (auto _ : state) {
        if (rig.chan().blockIndex + 4 >= rig.chan().blockTotal) rig.chan().blockIndex = 0;
        rig.feed(data);
    }
    Report(state, rig, before, allocations);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_ReadBlockTurnaround);

}  // namespace
