// The serial ports the units hang on, as the link sees them. The Qt port
// (platform/) and the in-memory fakes (tests/) implement them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace velcor {

// Events a serial port delivers, on the core's thread, in arrival order per port.
class PortListener {
public:
    virtual ~PortListener() = default;
    virtual void onPortData(int channel, const std::uint8_t* data, std::size_t length) = 0;
    // The line was lost (unit unplugged, device removed, read error).
    virtual void onPortHangup(int channel) = 0;
    // The port works but something about it needs the operator's attention
    // (a USB adapter that holds replies back); the text names the fix. A port
    // gives each warning once per run.
    virtual void onPortWarning(int /*channel*/, const std::string& /*text*/) {}
};

// How long a close waits for queued bytes to reach the line.
inline constexpr int kPortDrainMs = 2000;

// One serial port bound to one channel for the whole run.
// Settings are fixed: 1,000,000 baud, 8 data bits, no parity, 2 stop bits,
// no flow control, DTR and RTS off.
class SerialPort {
public:
    virtual ~SerialPort() = default;
    // Opens the named device. On failure returns false and sets `error` to a
    // text fit for the operator.
    virtual bool open(const std::string& name, std::string& error) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Queues the bytes for writing; returns the number accepted (-1 on error).
    // Nobody waits on the result: a lost packet shows up as a time-out.
    virtual long write(const std::uint8_t* data, std::size_t length) = 0;
    // Waits up to `timeoutMs` until every queued byte has left; false when
    // bytes were still queued at the end. A close after this loses nothing.
    virtual bool drain(int timeoutMs) = 0;
};

}  // namespace velcor
