// Holds encoded frames back until their time has come (the reply-delay fault).
// Fixed storage: a byte ring and a ring of frame records, both allocated once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velcor::sim {

class DelayLine {
public:
    static constexpr std::size_t kByteCapacity = 1u << 17;
    static constexpr std::size_t kFrameCapacity = 64;

    DelayLine();
    // Queues a frame due at dueMs. False (frame dropped) when it does not fit.
    bool Push(const std::uint8_t* bytes, std::size_t count, std::uint64_t dueMs);
    // The due time of the oldest frame, or UINT64_MAX when empty.
    std::uint64_t NextDueMs() const;
    // Pops the oldest frame when it is due; copies it to dest (which must hold
    // the largest frame ever pushed) and returns its length, else 0.
    std::size_t PopDue(std::uint64_t nowMs, std::uint8_t* dest);
    bool Empty() const { return frames_ == 0; }
    void Clear();

private:
    struct Record {
        std::uint64_t dueMs;
        std::size_t start;
        std::size_t count;
    };
    std::vector<std::uint8_t> bytes_;
    Record records_[kFrameCapacity] = {};
    std::size_t firstRecord_ = 0;
    std::size_t frames_ = 0;
    std::size_t byteHead_ = 0;  // where the next frame's bytes go
    std::size_t bytesUsed_ = 0;
};

}  // namespace velcor::sim
