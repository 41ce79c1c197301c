// The scanning station's messages under random bytes: the parser and the
// receive handling (chunks of at most the client's buffer, every one on its
// own); nothing may read outside the input or grow with it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/station_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the expected code length (1..64, as the dialog allows).
    const std::size_t length = 1 + data[0] % 64;
    ++data;
    --size;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const velcor::StationCodes codes = velcor::ParseStationMessage(text, length);
    int present = 0;
    for (const auto& c : codes.code) {
        if (!c) continue;
        ++present;
        if (c->size() != length) std::abort();
    }
    if (present > codes.valid) std::abort();

    static velcor::StationReceiver receiver;
    receiver.Feed(data, size, length, [&](const velcor::StationChunkReport& r) {
        if (r.length > velcor::kStationChunkMax || r.lines.size() > 6) std::abort();
        if (r.length != 0 && r.lines.size() != 6) std::abort();
    });
    return 0;
}
