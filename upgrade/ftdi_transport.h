// Transport over the programmer unit's FTDI USB chip through libftdi1.
//
// Devices are listed and opened by their USB serial number. The chip sends
// what it has received in USB packets; the transport pulls them into a fixed
// queue of its own, so "bytes waiting" and "read what is queued" behave as
// the vendor driver's receive queue does.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "upgrade/fwup_transport.h"

struct ftdi_context;

namespace velcor::fwup {

class FtdiTransport final : public Transport {
public:
    FtdiTransport();
    ~FtdiTransport() override;
    FtdiTransport(const FtdiTransport&) = delete;
    FtdiTransport& operator=(const FtdiTransport&) = delete;

    bool ListDevices(std::vector<std::string>& names) override;
    bool Open(const std::string& serial) override;
    bool IsOpen() const override { return open_; }
    bool SetupBuffers(std::uint32_t rxBytes, std::uint32_t txBytes) override;
    bool SetTimeouts(const Timeouts& timeouts) override;
    bool GetLineSettings(LineSettings& settings) override;
    bool SetLineSettings(const LineSettings& settings) override;
    bool Purge(unsigned flags) override;
    void ClearRts() override;
    void ClearDtr() override;
    long BytesWaiting() override;
    long Read(std::uint8_t* buffer, std::size_t capacity) override;
    std::size_t Write(const std::uint8_t* bytes, std::size_t count) override;
    void Flush() override;
    void Close() override;

private:
    // Moves what the chip has received into the queue; false on a USB error.
    bool Pump();

    ftdi_context* ctx_ = nullptr;
    bool open_ = false;
    LineSettings line_;
    std::array<std::uint8_t, 8192> queue_{};
    std::size_t queued_ = 0;
};

}  // namespace velcor::fwup
