#include "firmware.h"

#include <limits>

#include "unit.h"

namespace velcor::sim {

Firmware::Firmware(Unit& unit) : unit_(unit) {}
Firmware::~Firmware() = default;

void Firmware::HandlePacket(const std::uint8_t*, std::size_t, std::uint64_t) {
    // Command packets are not understood yet: ignored.
}

void Firmware::Tick(std::uint64_t) {}

std::uint64_t Firmware::NextDueMs() const { return std::numeric_limits<std::uint64_t>::max(); }

void Firmware::ChipIn(std::uint64_t) {}
void Firmware::ChipOut(std::uint64_t) {}
void Firmware::KeyPress(std::uint64_t) {}

}  // namespace velcor::sim
