/*
 * Parses a typed address and copies the typed code bytes into the host's own memory image at that
 * address, then shows the image again and calls AutoSequenceChannel1. Addresses inside the chip's
 * flash range go into the main image, and others go into the information image. A parse failure,
 * empty code or a write past the end of either image is reported to the operator and returns
 * early, before anything is copied.
 */
#include "app/dynamic_code.h"
#include "app/host_internal.h"

#include <cstring>

#include "app/host.h"
#include "app/image_views.h"
#include "engine/commands.h"
#include "engine/serial_number.h"

namespace velcor {

DynamicCodeWrite WriteDynamicCode(Host& host, const std::string& addressText, const std::string& code) {
    const auto parsed = ParseOperatorInteger(addressText, IntegerWidth::Bits32);
    if (!parsed) {
        Core(host).op.error(InvalidIntegerMessage(addressText));
        return DynamicCodeWrite::BadAddress;
    }
    // The parsed value was limited to 32 bits, so this cast keeps it whole.
    const auto a = static_cast<std::uint32_t>(*parsed);
    if (code.empty()) {
        Core(host).op.information(kEmptyCodeMessage);
        return DynamicCodeWrite::EmptyCode;
    }
    const std::uint32_t flashStart = Core(host).chip.flashStart;
    const std::uint32_t flashEnd = Core(host).chip.flashEnd;
    // The sum is taken in 64 bits, so a large offset plus the code length cannot wrap. For
    // example, offset 0x10 with 4 code bytes fits only when 0x14 <= size.
    auto fits = [&](std::uint64_t offset, std::size_t size) { return offset + code.size() <= size; };
    if (a >= flashStart && a < flashEnd) {
        const std::uint64_t offset = a - flashStart;
        if (!fits(offset, kMainImageSize)) {
            Core(host).op.information(kOutOfChipMessage);
            return DynamicCodeWrite::OutOfChip;
        }
        std::memcpy(Core(host).images.mainImage() + offset, code.data(), code.size());
        ReportMainChecksums(host, flashStart, flashEnd);
        ShowMainImage(host, flashStart, flashEnd);
    } else {
        // The lower-bound test comes first, so the subtraction never wraps. For example, address
        // 0x0FE00010 with 4 bytes gives offset 0x10 and needs kInfoImageSize >= 0x14.
        if (a < kInfoImageBase || !fits(a - kInfoImageBase, kInfoImageSize)) {
            Core(host).op.information(kOutOfChipMessage);
            return DynamicCodeWrite::OutOfChip;
        }
        std::memcpy(Core(host).images.infoImage() + (a - kInfoImageBase), code.data(), code.size());
        ShowInfoImage(host);
    }
    AutoSequenceChannel1(Core(host));
    return DynamicCodeWrite::Started;
}

}  // namespace velcor
