/*
 * Drives one channel's QSerialPort for the core. open sets up the line and runs the shared latency
 * check. write and drain pass bytes out. Two signal handlers send received chunks and line loss to
 * the listener, tagged with the channel number. hangupReported_ limits line-loss reports to one
 * per open.
 */
#include "platform/qt_serial_port.h"

#include <QElapsedTimer>

#include <QTimer>

namespace velcor {

QtSerialPort::QtSerialPort(int channel, PortListener* listener, QObject* parent)
    : QtSerialPort(channel, listener, SharedLatencyCheck(), parent) {}

// Only a reference to latency is held, so it must outlive the port.
QtSerialPort::QtSerialPort(int channel, PortListener* listener, LatencyCheck& latency, QObject* parent)
    : QObject(parent), channel_(channel), listener_(listener), latency_(latency) {
    connect(&port_, &QSerialPort::readyRead, this, &QtSerialPort::onReadyRead);
    connect(&port_, &QSerialPort::errorOccurred, this, &QtSerialPort::onError);
}

bool QtSerialPort::open(const std::string& name, std::string& error) {
    if (port_.isOpen()) {
        error = "This serial port already opened";
        return false;
    }
    port_.setPortName(QString::fromStdString(name));
    if (!port_.open(QIODevice::ReadWrite)) {
        error = "Error opening serial port:" + name + " (" + port_.errorString().toStdString() + ")";
        return false;
    }
    // The setters stop at the first refusal, so errorString names that one. The port is then
    // closed so that a later open does not hit the already-opened check.
    const bool ok = port_.setBaudRate(1000000) && port_.setDataBits(QSerialPort::Data8) &&
                    port_.setParity(QSerialPort::NoParity) && port_.setStopBits(QSerialPort::TwoStop) &&
                    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!ok) {
        error = "Error opening serial port:" + name + " (" + port_.errorString().toStdString() + ")";
        port_.close();
        return false;
    }
    // Resets the error state so setup leaves none behind.
    port_.setDataTerminalReady(false);
    port_.setRequestToSend(false);
    port_.clearError();
    // A line opened again may be lost and reported again.
    hangupReported_ = false;
    // Low latency where the driver has it; a slow adapter is reported once.
    const std::string warning = latency_.onOpen(static_cast<int>(port_.handle()), name);
    if (!warning.empty()) listener_->onPortWarning(channel_, warning);
    return true;
}

bool QtSerialPort::drain(int timeoutMs) {
    if (!port_.isOpen()) return true;
    QElapsedTimer timer;
    timer.start();
    // waitForBytesWritten can return after part of the buffer, so the loop waits again with what
    // is left of timeoutMs; e.g. 100 ms with 30 spent allows 70 more.
    while (port_.bytesToWrite() > 0) {
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || !port_.waitForBytesWritten(static_cast<int>(left))) break;
    }
    return port_.bytesToWrite() == 0;
}

void QtSerialPort::close() {
    if (port_.isOpen()) port_.close();
}

bool QtSerialPort::isOpen() const { return port_.isOpen(); }

long QtSerialPort::write(const std::uint8_t* data, std::size_t length) {
    if (!port_.isOpen()) return -1;
    return static_cast<long>(port_.write(reinterpret_cast<const char*>(data), static_cast<qint64>(length)));
}

void QtSerialPort::onReadyRead() {
    for (;;) {
        // Reads until nothing is left, 16384 bytes at a time.
        const qint64 n = port_.read(chunk_.data(), static_cast<qint64>(chunk_.size()));
        if (n <= 0) break;
        listener_->onPortData(channel_, reinterpret_cast<const std::uint8_t*>(chunk_.data()),
                              static_cast<std::size_t>(n));
        // The listener may close the port inside onPortData, and reading on would then fail.
        if (!port_.isOpen()) break;
    }
}

void QtSerialPort::onError(QSerialPort::SerialPortError e) {
    // A vanished device or a failing read means the line is lost.
    if (e != QSerialPort::ResourceError && e != QSerialPort::ReadError && e != QSerialPort::DeviceNotFoundError)
        return;
    // One loss may raise several errors; only the first while the port is open is reported.
    if (hangupReported_ || !port_.isOpen()) return;
    hangupReported_ = true;
    // Report after the current signal returns; the core closes the port.
    QTimer::singleShot(0, this, [this] { listener_->onPortHangup(channel_); });
}

}  // namespace velcor
