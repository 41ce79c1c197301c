// The receive path under random bytes and random chunk boundaries: frames are
// cut, decoded, checked and (for unconnected channels) taken as identify
// replies; nothing may read or write outside a buffer.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "link/frame_codec.h"

namespace {

class Router : public velcor::FrameRouter {
public:
    explicit Router(velcor::Link& l) : link(l) {}
    void onIdentifyFrame(int ch) override { decode(ch); }
    void onReplyFrame(int ch) override {
        std::size_t n = decode(ch);
        if (n >= 8) (void)velcor::Link::CheckReply(link.channel(ch).packet.data(), n);
    }
    std::size_t decode(int ch) {
        std::size_t n = 0;
        (void)link.SlipDecodeChannel(ch, n);
        return n;
    }
    velcor::Link& link;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto link = std::make_unique<velcor::Link>();
    static Router router(*link);
    link->setRouter(&router);
    std::size_t i = 0;
    while (i < size) {
        // First byte of each step: channel (low nibble), connected flag, chunk length.
        const std::uint8_t ctl = data[i++];
        const int ch = ctl % velcor::kChannelCount;
        link->channel(ch).connected = (ctl & 0x80) ? 1 : 0;
        std::size_t len = (ctl & 0x70) == 0x70 ? size - i : static_cast<std::size_t>(((ctl >> 4) & 7) + 1) * 37;
        if (len > size - i) len = size - i;
        link->OnChannelData(ch, data + i, len);
        i += len;
    }
    return 0;
}
