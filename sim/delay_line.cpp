/*
 * Holds frames until their due time in two fixed rings. records_ keeps each frame's due time,
 * start and length, and bytes_ keeps the frame bytes, wrapping at kByteCapacity. Frames always
 * leave in push order, so a later frame with an earlier due time waits behind older ones.
 */
#include "delay_line.h"

#include <limits>

namespace velcor::sim {

DelayLine::DelayLine() : bytes_(kByteCapacity) {}

void DelayLine::Clear() {
    firstRecord_ = 0;
    frames_ = 0;
    byteHead_ = 0;
    bytesUsed_ = 0;
}

bool DelayLine::Push(const std::uint8_t* bytes, std::size_t count, std::uint64_t dueMs) {
    // A frame is refused when either ring is full. The byte check uses bytesUsed_, so free space
    // that wraps past the end still counts.
    if (frames_ == kFrameCapacity || count > kByteCapacity - bytesUsed_) return false;
    Record& r = records_[(firstRecord_ + frames_) % kFrameCapacity];
    r.dueMs = dueMs;
    r.start = byteHead_;
    r.count = count;
    for (std::size_t i = 0; i < count; ++i) {
        bytes_[byteHead_] = bytes[i];
        byteHead_ = (byteHead_ + 1) % kByteCapacity;
    }
    bytesUsed_ += count;
    ++frames_;
    return true;
}

std::uint64_t DelayLine::NextDueMs() const {
    return frames_ == 0 ? std::numeric_limits<std::uint64_t>::max() : records_[firstRecord_].dueMs;
}

std::size_t DelayLine::PopDue(std::uint64_t nowMs, std::uint8_t* dest) {
    // Only the oldest frame is tested, which keeps release in push order.
    if (frames_ == 0 || records_[firstRecord_].dueMs > nowMs) return 0;
    const Record r = records_[firstRecord_];
    for (std::size_t i = 0; i < r.count; ++i) dest[i] = bytes_[(r.start + i) % kByteCapacity];
    firstRecord_ = (firstRecord_ + 1) % kFrameCapacity;
    --frames_;
    bytesUsed_ -= r.count;
    return r.count;
}

}  // namespace velcor::sim
