// The serial port of one channel over QSerialPort: 1,000,000 baud, 8 data
// bits, no parity, 2 stop bits, no flow control, DTR and RTS off. Received
// chunks and line loss go to the core's PortListener on the Qt thread.
#pragma once
#include <QObject>
#include <QSerialPort>
#include <array>

#include "engine/interfaces.h"

namespace velcor {

class QtSerialPort : public QObject, public SerialPort {
    Q_OBJECT
public:
    QtSerialPort(int channel, PortListener* listener, QObject* parent = nullptr);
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
};

}  // namespace velcor
