/*
 * Runs the byte-by-byte state machine behind the frame reader. Feed walks each received byte
 * through the hunting, in-frame, escape and discard states and collects decoded bytes in the fixed
 * buffer. It calls the sink when a closing delimiter ends a non-empty frame. The state and any
 * partial frame carry over between Feed calls, and Reset drops them.
 */
#include "frame_reader.h"

#include "common/slip.h"

namespace velcor::sim {

// Back to hunting with an empty buffer: a half-received frame is lost, and the next delimiter
// opens a fresh one.
void FrameReader::Reset() {
    state_ = State::kHunting;
    length_ = 0;
}

void FrameReader::Feed(const std::uint8_t* data, std::size_t count, FrameSink& sink) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = data[i];
        switch (state_) {
        // Bytes outside a frame are skipped, and a closed frame returns here, so every frame needs
        // its own opening delimiter: in C0 A C0 B C0 the byte B is ignored.
        case State::kHunting:
            if (b == slip::kEnd) {
                state_ = State::kInFrame;
                length_ = 0;
            }
            break;
        case State::kDiscard:
            // After an error, wait for the delimiter that ends the damaged
            // frame; the next delimiter after it opens a new frame.
            if (b == slip::kEnd) {
                state_ = State::kHunting;
                length_ = 0;
            }
            break;
        case State::kInFrame:
            if (b == slip::kEnd) {
                if (length_ == 0) break;  // C0 C0: the second delimiter opens the frame
                state_ = State::kHunting;
                // The packet points into the reader's own buffer, which the next byte reuses, so
                // the sink must copy whatever it keeps before returning.
                sink.OnFrame(buffer_, length_);
                length_ = 0;
            } else if (b == slip::kEsc) {
                state_ = State::kEscape;
            } else if (length_ < kCapacity) {
                buffer_[length_++] = b;
            } else {
                state_ = State::kDiscard;
                length_ = 0;
                sink.OnFrameError(FrameError::kOverflow);
            }
            break;
        case State::kEscape: {
            std::uint8_t decoded = 0;
            if (b == slip::kEscEnd) {
                decoded = slip::kEnd;
            } else if (b == slip::kEscEsc) {
                decoded = slip::kEsc;
            } else {
                // A raw delimiter here closes the damaged frame at once.
                state_ = (b == slip::kEnd) ? State::kHunting : State::kDiscard;
                length_ = 0;
                sink.OnFrameError(FrameError::kBadEscape);
                break;
            }
            if (length_ < kCapacity) {
                buffer_[length_++] = decoded;
                state_ = State::kInFrame;
            } else {
                state_ = State::kDiscard;
                length_ = 0;
                sink.OnFrameError(FrameError::kOverflow);
            }
            break;
        }
        }
    }
}

}  // namespace velcor::sim
