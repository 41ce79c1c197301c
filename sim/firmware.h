// The unit's firmware: interprets the command packets the host sends and
// drives the simulated chip. (Identify is answered by the Unit itself.)
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace velcor::sim {

class Unit;

class Firmware {
public:
    explicit Firmware(Unit& unit);
    ~Firmware();
    // A decoded packet that is not an identify request.
    void HandlePacket(const std::uint8_t* packet, std::size_t length, std::uint64_t nowMs);
    void Tick(std::uint64_t nowMs);
    std::uint64_t NextDueMs() const;
    void ChipIn(std::uint64_t nowMs);
    void ChipOut(std::uint64_t nowMs);
    void KeyPress(std::uint64_t nowMs);
    // Chip memory dumps (unitN.main.bin, ...) go to this folder; empty: none.
    void SetDumpDir(const std::string& dir) { dumpDir_ = dir; }
    void DumpNow() {}

private:
    Unit& unit_;
    std::string dumpDir_;
};

}  // namespace velcor::sim
