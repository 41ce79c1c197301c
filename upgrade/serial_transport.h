// Transport over a tty device: the pseudo-terminal of the simulated boot
// loader, or an FTDI adapter that the kernel's serial driver holds
// (/dev/ttyUSB0 ...). The device is opened exclusively and non-blocking,
// in raw mode without flow control.
#pragma once
#include <string>
#include <vector>

#include "upgrade/fwup_transport.h"

namespace velcor::fwup {

class SerialTransport final : public Transport {
public:
    // `paths`: the devices ListDevices reports (for instance the one given
    // with --port). Any tty path can still be opened by name.
    explicit SerialTransport(std::vector<std::string> paths);
    ~SerialTransport() override;
    SerialTransport(const SerialTransport&) = delete;
    SerialTransport& operator=(const SerialTransport&) = delete;

    bool ListDevices(std::vector<std::string>& names) override;
    bool Open(const std::string& name) override;
    bool IsOpen() const override { return fd_ >= 0; }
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
    std::vector<std::string> paths_;
    int fd_ = -1;
    Timeouts timeouts_;
};

}  // namespace velcor::fwup
