// Throughput of the check function, the encoder and the receive path.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "common/crc_sum16.h"
#include "link/frame_codec.h"

namespace {

using velcor::Link;

std::vector<std::uint8_t> Pattern(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    // The i * 131 term alone repeats every 256 bytes. Adding i >> 7 shifts it every 128, so i=256
    // yields 2 instead of 0.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 131 + (i >> 7));
    return v;
}

void BM_CrcSum16(benchmark::State& state) {
    const auto data = Pattern(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // The last two arguments are the first and last index of the range, both inclusive, as
        // BM_ReceivePath's use shows.
        benchmark::DoNotOptimize(velcor::CrcSum16(data.data(), 0, static_cast<std::uint32_t>(data.size() - 1)));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// 4170 bytes is the size of the packet BM_ReceivePath builds; the other two sizes cover
// whole-image checks.
BENCHMARK(BM_CrcSum16)->Arg(4170)->Arg(1 << 20)->Arg(4 << 20);

// The main image's two figures over 4 MiB: the check function and the byte
// sum in one pass.
void BM_CrcSum16WithByteSum(benchmark::State& state) {
    const auto data = Pattern(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(velcor::CrcSum16WithByteSum(data.data(), 0, static_cast<std::uint32_t>(data.size() - 1)));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CrcSum16WithByteSum)->Arg(4 << 20);

void BM_SlipEncode(benchmark::State& state) {
    const auto data = Pattern(4170);
    // The output buffer allows every input byte to double on escaping, plus 7 bytes.
    std::vector<std::uint8_t> out(2 * data.size() + 7);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Link::SlipEncode(data.data(), data.size(), out.data()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_SlipEncode);

class CountingRouter : public velcor::FrameRouter {
public:
    explicit CountingRouter(Link& l) : link(l) {}
    void onIdentifyFrame(int) override {}
    // A frame counts only if it decodes into the channel's packet buffer and then passes
    // CheckReply. The bool result adds 0 or 1.
    void onReplyFrame(int ch) override {
        std::size_t n = 0;
        if (link.SlipDecodeChannel(ch, n) == velcor::kStatusOk)
            frames += Link::CheckReply(link.channel(ch).packet.data(), n) == velcor::kStatusOk;
    }
    Link& link;
    std::size_t frames = 0;
};

// 4 KB data replies delivered in chunks of the given size, decoded and checked.
void BM_ReceivePath(benchmark::State& state) {
    const std::size_t chunk = static_cast<std::size_t>(state.range(0));
    auto packet = Pattern(4170);
    // The length field is little-endian: 0x1042 is 4162, the packet's 4170 bytes minus the 8
    // header bytes.
    packet[6] = 0x42;  // a data reply: length field above 2
    packet[7] = 0x10;
    // The CRC covers every byte but the last two and is stored low byte first, as the dispatch
    // benchmark's Frame does.
    const std::uint16_t crc = velcor::CrcSum16(packet.data(), 0, static_cast<std::uint32_t>(packet.size() - 3));
    packet[packet.size() - 2] = static_cast<std::uint8_t>(crc & 0xFF);
    packet[packet.size() - 1] = static_cast<std::uint8_t>(crc >> 8);
    std::vector<std::uint8_t> frame(2 * packet.size() + 7);
    frame.resize(Link::SlipEncode(packet.data(), packet.size(), frame.data()));
    auto link = std::make_unique<Link>();
    CountingRouter router(*link);
    link->setRouter(&router);
    link->channel(0).connected = 1;
    for (auto _ : state) {
        // The last chunk is cut short by std::min. This splits the frame at arbitrary points, so
        // the receive path must carry its state across calls.
        for (std::size_t off = 0; off < frame.size(); off += chunk)
            link->OnChannelData(0, frame.data() + off, std::min(chunk, frame.size() - off));
    }
    // Each iteration delivers exactly one frame, so any frame lost to a chunk split makes the
    // count fall short of the iterations.
    if (router.frames != static_cast<std::size_t>(state.iterations())) state.SkipWithError("frames lost");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_ReceivePath)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace
