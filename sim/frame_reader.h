// Unit-side frame cutter: takes the bytes the host writes, cuts frames at the
// delimiter 0xC0, removes the escaping and hands every complete packet to a
// sink. Bytes outside frames (the host's 0xFF trailers, line noise) are
// skipped. The reader works as a stream: a frame may arrive in any number of
// chunks, and one chunk may hold several frames.
//
// Two adjacent delimiters do not make an empty frame: the second one starts
// the frame. A bad escape or a frame longer than the buffer is reported as an
// error and the reader resynchronises on the next delimiter. No allocation:
// the decoded packet lives in a fixed buffer inside the reader.
#pragma once
#include <cstddef>
#include <cstdint>

namespace velcor::sim {

enum class FrameError : std::uint8_t {
    kBadEscape,  // 0xDB followed by something other than 0xDC or 0xDD
    kOverflow,   // the decoded frame does not fit the buffer
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // A complete decoded packet (check bytes included, if the sender added any).
    virtual void OnFrame(const std::uint8_t* packet, std::size_t length) = 0;
    virtual void OnFrameError(FrameError error) = 0;
};

class FrameReader {
public:
    // Large enough for the biggest host packet (the 5160-byte set-up packet
    // plus its check bytes) with room to spare.
    static constexpr std::size_t kCapacity = 8192;

    // Feeds a chunk of received bytes; complete frames go to sink in order.
    void Feed(const std::uint8_t* data, std::size_t count, FrameSink& sink);
    // Forgets any partial frame.
    void Reset();
    // True while a frame has been opened and not yet closed.
    bool InFrame() const { return state_ != State::kHunting; }

private:
    enum class State : std::uint8_t { kHunting, kInFrame, kEscape, kDiscard };
    State state_ = State::kHunting;
    std::size_t length_ = 0;
    std::uint8_t buffer_[kCapacity] = {};
};

}  // namespace velcor::sim
