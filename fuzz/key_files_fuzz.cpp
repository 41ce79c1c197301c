// The key token reader and the MCU-flag reader under any text: they write
// only inside the 256-byte key area (nothing at all for a key longer than its
// field) and the five option flags, every option
// ends 0 or 1 or as it was, and the reader's counts agree with what it did.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "images/key_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // A guard byte on either side of the area catches a write outside it.
    std::array<std::uint8_t, 258> area{};
    area.fill(0xA5);
    const auto kind = static_cast<velcor::KeyFileKind>(data[0] % 3);
    const velcor::KeyReadResult r = velcor::ReadKeyText(kind, text, area.data() + 1);
    if (area[0] != 0xA5 || area[257] != 0xA5) std::abort();
    if (!r.recordFound && !r.tooLong && (r.bytesStored != 0 || !r.boxes.empty())) std::abort();
    // A key longer than its field is refused whole: the area is as it was.
    if (r.tooLong)
        for (std::size_t i = 1; i < 257; ++i)
            if (area[i] != 0xA5) std::abort();
    const auto start = velcor::KeyFileFormatOf(kind).start;
    if (static_cast<std::uint8_t>(start + r.bytesStored) != r.position) std::abort();
    (void)velcor::KeyFileLogLines(kind, area.data() + 1, r.aesKeyLength.value_or(0));

    std::array<std::uint8_t, 5> flags{7, 7, 7, 7, 7};
    const velcor::McuFlagsResult m = velcor::ReadMcuFlagsText(text, flags);
    for (std::uint8_t f : flags)
        if (f > 1 && f != 7) std::abort();
    if (m.lines.size() != static_cast<std::size_t>(m.optionLines) + 1) std::abort();
    if ((m.optionLines == 0) != (m.boxes.size() == 1)) std::abort();
    return 0;
}
