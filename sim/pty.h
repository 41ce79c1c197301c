// A pseudo-terminal that stands in for one programmer unit's USB serial port.
//
// The simulator keeps the master side; the host opens the slave path like a
// serial port. The slave side is kept open by the simulator too, so a host
// that closes and re-opens the port never makes the master report a hang-up,
// and both sides are in raw mode so the line discipline never alters a byte.
// The master is non-blocking: a unit that writes while nobody reads never
// stalls the simulator.
#pragma once
#include <string>

namespace velcor::sim {

class Pty {
public:
    Pty() = default;
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    Pty(Pty&& other) noexcept;
    Pty& operator=(Pty&& other) noexcept;

    // Opens a new pseudo-terminal. On failure returns false and sets error.
    bool open(std::string& error);
    // The master side (non-blocking), or -1 when not open.
    int masterFd() const { return master_; }
    // The path the host opens, such as /dev/pts/5; empty when not open.
    const std::string& slavePath() const { return slavePath_; }
    bool isOpen() const { return master_ >= 0; }
    // Closes both sides; the host then sees a hang-up. Safe to call twice.
    void close();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace velcor::sim
