// The serial port of one channel over QSerialPort: 1,000,000 baud, 8 data
// bits, no parity, 2 stop bits, no flow control, DTR and RTS off. Received
// chunks and line loss go to the core's PortListener on the Qt thread. On open
// the port asks the driver for low latency and reports an adapter whose
// latency timer holds replies back (onPortWarning, once per tty and run).
#pragma once
#include <QObject>
#include <QSerialPort>
#include <array>

#include "engine/interfaces.h"
#include "platform/port_latency.h"

namespace velcor {

class QtSerialPort : public QObject, public SerialPort {
    Q_OBJECT
public:
    // `latency` asks for low latency on every open and warns about a slow
    // USB adapter; the ports of a program share one (SharedLatencyCheck()).
    QtSerialPort(int channel, PortListener* listener, QObject* parent = nullptr);
    QtSerialPort(int channel, PortListener* listener, LatencyCheck& latency, QObject* parent = nullptr);
    bool open(const std::string& name, std::string& error) override;
    void close() override;
    bool isOpen() const override;
    bool drain(int timeoutMs) override;
    long write(const std::uint8_t* data, std::size_t length) override;

private:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError e);

    int channel_;
    PortListener* listener_;
    QSerialPort port_;
    std::array<char, 16384> chunk_{};
    bool hangupReported_ = false;
    LatencyCheck& latency_;
};

}  // namespace velcor
