/*
 * Turns upgrade-link packets into escaped, delimited frames and back through the slip helpers.
 * HasCompleteFrame lets a reader wait until a whole frame has arrived before DecodeFrame takes out
 * the first one.
 */
#include "upgrade/fwup_codec.h"

#include "upgrade/fwup_status.h"

namespace velcor::fwup {

std::size_t EncodeFrame(const std::uint8_t* packet, std::size_t count, std::uint8_t* dest, std::size_t capacity) {
    // Both limits are checked before anything is written, so a 0 return leaves dest untouched;
    // capacity is compared with the worst-case size, not the actual one.
    if (count > kMaxFramedPacket || capacity < slip::MaxEncodedSize(count, kFrameTrailer)) return 0;
    return slip::Encode(packet, count, dest, kFrameTrailer);
}

DecodeResult DecodeFrame(const std::uint8_t* bytes, std::size_t count, std::uint8_t* packet, std::size_t capacity) {
    DecodeResult result;
    std::size_t i = 0;
    while (i < count && bytes[i] != slip::kEnd) ++i;
    if (i + 1 >= count) {  // no start delimiter, or nothing after it
        result.status = kStatusBadLength;
        return result;
    }
    ++i;
    std::size_t o = 0;
    // Example: C0 01 DB DC 02 C0 decodes to 01 C0 02, length 3, status 0; without the closing C0
    // the same packet comes back.
    while (i < count && bytes[i] != slip::kEnd) {
        std::uint8_t b = bytes[i++];
        if (b == slip::kEsc) {
            if (i >= count) {  // the escape is the last byte read
                result.status = kStatusBadFormat;
                break;
            }
            const std::uint8_t next = bytes[i++];
            if (next == slip::kEscEnd) {
                b = slip::kEnd;
            } else if (next == slip::kEscEsc) {
                b = slip::kEsc;
            } else {
                b = next;
                result.status = kStatusBadFormat;
            }
        }
        if (o >= capacity) {
            result.status = kStatusBadLength;
            break;
        }
        packet[o++] = b;
    }
    result.length = o;
    return result;
}

bool HasCompleteFrame(const std::uint8_t* bytes, std::size_t count) {
    std::size_t i = 0;
    while (i < count && bytes[i] != slip::kEnd) ++i;
    for (++i; i < count; ++i) {
        if (bytes[i] == slip::kEnd) return true;
    }
    return false;
}

}  // namespace velcor::fwup
