/*
 * Holds each frame a unit sends in a fixed ring until Flush writes it to a non-blocking
 * descriptor; Send only appends or drops, Flush only drains, and head_ with used_ is all the state
 * they share.
 */
#include "port_output.h"

#include <cerrno>
#include <unistd.h>

namespace velcor::sim {

PortOutput::PortOutput() : ring_(kCapacity) {}

void PortOutput::Send(const std::uint8_t* bytes, std::size_t count) {
    if (count > kCapacity - used_) {
        ++framesDropped_;
        return;
    }
    std::size_t tail = (head_ + used_) % kCapacity;
    for (std::size_t i = 0; i < count; ++i) {
        ring_[tail] = bytes[i];
        tail = (tail + 1) % kCapacity;
    }
    used_ += count;
}

bool PortOutput::Flush(int fd, std::size_t maxBytes) {
    while (used_ != 0 && maxBytes != 0) {
        // Writes only the contiguous part up to the ring's end: with head_ at 262140 and 10 bytes
        // used, the first write takes 4 bytes and the next, after head_ wraps to 0, takes 6.
        std::size_t run = (head_ + used_ <= kCapacity) ? used_ : kCapacity - head_;
        if (run > maxBytes) run = maxBytes;
        const ssize_t n = ::write(fd, ring_.data() + head_, run);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        if (n == 0) return true;
        head_ = (head_ + static_cast<std::size_t>(n)) % kCapacity;
        used_ -= static_cast<std::size_t>(n);
        maxBytes -= static_cast<std::size_t>(n);
    }
    if (used_ == 0) head_ = 0;
    return true;
}

}  // namespace velcor::sim
