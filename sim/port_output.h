// A unit's output towards its pseudo-terminal: frames wait in a fixed ring
// until the master accepts them, so a slow or absent reader never blocks the
// simulator. A frame that does not fit the ring is dropped whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "unit.h"

namespace velcor::sim {

class PortOutput : public UnitOutput {
public:
    static constexpr std::size_t kCapacity = 1u << 18;

    PortOutput();
    void Send(const std::uint8_t* bytes, std::size_t count) override;
    void Unplug() override { unplugRequested_ = true; }

    // Writes as much as the file descriptor takes (non-blocking).
    // Returns false on a write error other than "try again".
    bool Flush(int fd, std::size_t maxBytes = static_cast<std::size_t>(-1));
    std::size_t used() const { return used_; }
    bool Pending() const { return used_ != 0; }
    bool unplugRequested() const { return unplugRequested_; }
    std::uint32_t framesDropped() const { return framesDropped_; }
    void Clear() { head_ = used_ = 0; }

private:
    std::vector<std::uint8_t> ring_;
    std::size_t head_ = 0;  // oldest byte
    std::size_t used_ = 0;
    std::uint32_t framesDropped_ = 0;
    bool unplugRequested_ = false;
};

}  // namespace velcor::sim
