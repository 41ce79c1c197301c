// The core's outward interfaces. The core is plain C++: it never touches a
// widget, a Qt object or a real device. Front-ends (the Qt window, the CLI)
// and tests provide these.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velcor {

// Events a serial port delivers to the core, on the core's thread, in arrival
// order per port.
class PortListener {
public:
    virtual ~PortListener() = default;
    virtual void onPortData(int channel, const std::uint8_t* data, std::size_t length) = 0;
    // The line was lost (unit unplugged, device removed, read error).
    virtual void onPortHangup(int channel) = 0;
};

// One serial port bound to one channel for the whole run. Implementations:
// QSerialPort (platform/), an in-memory fake (tests/).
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
};

// Where the system's serial devices are listed (sysfs on Linux, a fake in tests).
class PortSystem {
public:
    virtual ~PortSystem() = default;
    // Device paths of USB serial adapters the units use (ftdi_sio, cp210x).
    virtual std::vector<std::string> listUnitDevices() = 0;
    // True when the device can be opened exclusively right now (nobody else holds it).
    virtual bool probe(const std::string& path) = 0;
};

// Local calendar time, as the log and file names use it.
struct WallTime {
    int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Time and deferred work. The front-end also calls the core's 10 ms and 100 ms
// tick entry points from its timers; a manual clock in tests does the same.
class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds.
    virtual std::int64_t nowMs() const = 0;
    virtual WallTime wallTime() const = 0;
    // Runs `action` on the core's thread after at least `ms` milliseconds,
    // without blocking the window meanwhile.
    virtual void after(int ms, std::function<void()> action) = 0;
};

enum class Buttons { Ok, YesAbort, OkAbort, YesNo };
enum class Answer { Ok, Yes, No, Abort };

// The person at the machine: message boxes, questions, file choices, beep.
// The GUI shows real modal boxes; the CLI prints and answers by its flags;
// tests script the answers.
class Operator {
public:
    virtual ~Operator() = default;
    virtual void information(const std::string& text) = 0;
    virtual void error(const std::string& text) = 0;
    virtual Answer question(const std::string& text, Buttons buttons) = 0;
    virtual void beep() = 0;
    // File dialogs; nullopt when cancelled. `filter` uses the Qt filter syntax
    // ("Hex files (*.hex);;All files (*.*)").
    virtual std::optional<std::string> chooseOpenFile(const std::string& title, const std::string& filter) = 0;
    virtual std::optional<std::string> chooseSaveFile(const std::string& title, const std::string& filter) = 0;
};

}  // namespace velcor
