// The engine's outward interfaces besides the ports (link/port.h): the port
// listing, the clock and the operator. The engine is plain C++: it never
// touches a widget, a Qt object or a real device. platform/, the front-ends
// and the tests provide these.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/port.h"

namespace velcor {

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
    // A question about one channel (its box names the channel).
    virtual Answer channelQuestion(int channel, const std::string& text, Buttons buttons) {
        (void)channel;
        return question(text, buttons);
    }
    virtual void beep() = 0;
    // File dialogs; nullopt when cancelled. `filter` uses the Qt filter syntax
    // ("Hex files (*.hex);;All files (*.*)").
    virtual std::optional<std::string> chooseOpenFile(const std::string& title, const std::string& filter) = 0;
    virtual std::optional<std::string> chooseSaveFile(const std::string& title, const std::string& filter) = 0;
};

}  // namespace velcor
