// Byte transport of the upgrade link: what the tool needs of the USB
// interface of a programmer unit.
//
// Two implementations exist: FtdiTransport talks to the unit's FTDI chip
// through libftdi1 (devices are named by their USB serial number), and
// SerialTransport opens a tty path (a pseudo-terminal of the simulated boot
// loader, or an FTDI device held by the kernel's serial driver). Tests use a
// fake. Every call is made from one thread and none of them blocks for longer
// than the write time-out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velcor::fwup {

// Purge flags (the driver's transmit-abort, receive-abort, transmit-clear and
// receive-clear).
enum PurgeFlag : unsigned {
    kPurgeTxAbort = 1u,
    kPurgeRxAbort = 2u,
    kPurgeTxClear = 4u,
    kPurgeRxClear = 8u,
};
inline constexpr unsigned kPurgeAll = kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear;
inline constexpr unsigned kPurgeReceive = kPurgeRxAbort | kPurgeRxClear;

enum class Parity : std::uint8_t { kNone, kOdd, kEven };

struct LineSettings {
    std::uint32_t baudRate = 9600;
    std::uint8_t dataBits = 8;
    Parity parity = Parity::kNone;
    std::uint8_t stopBits = 1;
};

// Time-outs in milliseconds. Reads never wait for data that is not queued;
// the read values only bound one driver transfer. A write gives up after
// writeConstantMs + writeMultiplierMs * bytes.
struct Timeouts {
    std::uint32_t readIntervalMs = 0;
    std::uint32_t readMultiplierMs = 0;
    std::uint32_t readConstantMs = 0;
    std::uint32_t writeMultiplierMs = 0;
    std::uint32_t writeConstantMs = 0;
};

class Transport {
public:
    virtual ~Transport() = default;

    // Names of the devices present (serial numbers or paths). False when the
    // list cannot be taken at all.
    virtual bool ListDevices(std::vector<std::string>& names) = 0;

    // Opens the named device exclusively. False when it is absent or busy.
    virtual bool Open(const std::string& name) = 0;
    virtual bool IsOpen() const = 0;
    // Driver queue sizes.
    virtual bool SetupBuffers(std::uint32_t rxBytes, std::uint32_t txBytes) = 0;
    virtual bool SetTimeouts(const Timeouts& timeouts) = 0;
    virtual bool GetLineSettings(LineSettings& settings) = 0;
    virtual bool SetLineSettings(const LineSettings& settings) = 0;
    // flags: PurgeFlag bits.
    virtual bool Purge(unsigned flags) = 0;
    virtual void ClearRts() = 0;
    virtual void ClearDtr() = 0;
    // Bytes waiting in the receive queue; negative on a transport error.
    virtual long BytesWaiting() = 0;
    // Reads at most `capacity` of the bytes already queued, without waiting;
    // returns the number read, negative on error.
    virtual long Read(std::uint8_t* buffer, std::size_t capacity) = 0;
    // Writes the bytes, waiting at most the write time-out; returns the number written.
    virtual std::size_t Write(const std::uint8_t* bytes, std::size_t count) = 0;
    // Waits until written bytes have left the host (bounded by the write time-out).
    virtual void Flush() = 0;
    virtual void Close() = 0;
};

}  // namespace velcor::fwup
