/*
 * Writes a SLIP frame in one pass: 0xC0, each byte copied or escaped, 0xC0, then the trailer.
 */
#include "slip.h"

namespace velcor::slip {

std::size_t Encode(const std::uint8_t* src, std::size_t count, std::uint8_t* dest, std::size_t trailer) {
    std::size_t o = 0;
    dest[o++] = kEnd;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = src[i];
        if (b == kEnd) {
            dest[o++] = kEsc;
            dest[o++] = kEscEnd;
        } else if (b == kEsc) {
            dest[o++] = kEsc;
            dest[o++] = kEscEsc;
        } else {
            dest[o++] = b;
        }
    }
    dest[o++] = kEnd;
    // The returned length counts the trailer: bytes 0x01 0xC0 0x02 with trailer 5 give 1 + 4 + 1 +
    // 5 = 11.
    for (std::size_t i = 0; i < trailer; ++i) dest[o++] = kTrailer;
    return o;
}

}  // namespace velcor::slip
