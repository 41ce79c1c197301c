// One run of the programmer host with its window: the platform objects (clock,
// operator, port listing, the ten serial ports), the core Host and the main
// window, built in that order and torn down in reverse. Both editions' program
// entries and the GUI tests build the run through this class.
#pragma once
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/app_state.h"
#include "engine/interfaces.h"
#include "app/models.h"

namespace velcor {
class Host;
class QtClock;
class QtSerialPort;
class SysfsPortSystem;
}  // namespace velcor

namespace velcor::ui {

class QtOperator;
class TEFMProgrammer;

// The command line: Velcor200EFM [--app-dir DIR] [--part NAME [--series NAME]]
// [--load FILE] [--auto] [PROJECT [OFF]].
// Hidden options for documentation screenshots: --screenshot FILE grabs the
// window after --quit-after MS (default 2000) and then quits; --quit-after
// alone quits after MS.
struct LaunchOptions {
    QString appDir;                     // empty: the program's own directory
    std::vector<std::string> hostArgs;  // project path and "OFF"
    QString screenshotFile;
    int quitAfterMs = -1;
    // A job prepared at start, as the operator would: --part NAME
    // [--series NAME], --load FILE, and --auto (run Auto once every listed
    // unit has identified).
    QString part;
    QString series;
    QString load;
    bool autoRun = false;
    bool help = false;  // --help: print LaunchHelp and exit
};

// Parses the arguments after the program name. False with `error` set when an
// option lacks its value or a value is malformed.
bool ParseLaunchOptions(const QStringList& args, LaunchOptions& out, QString& error);
// The usage line and the full --help text, with the program's own name.
std::string LaunchUsage(const char* program);
std::string LaunchHelp(const char* program, Edition edition);

class AppSession {
public:
    // `op` replaces the message boxes (tests); nullptr: real boxes.
    AppSession(Edition edition, const LaunchOptions& options, Operator* op = nullptr);
    ~AppSession();
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    Host& host() { return *host_; }
    TEFMProgrammer& window() { return *window_; }
    const LaunchOptions& options() const { return options_; }

    // Shows the window and arms the screenshot / quit timer of the options.
    void start();

private:
    void prepareJob();
    void waitAndRunAuto(int triesLeft);

public:

private:
    // Hands port events to the Host once it exists (the ports are made first).
    class PortEvents : public PortListener {
    public:
        PortListener* target = nullptr;
        void onPortData(int channel, const std::uint8_t* data, std::size_t length) override {
            if (target != nullptr) target->onPortData(channel, data, length);
        }
        void onPortHangup(int channel) override {
            if (target != nullptr) target->onPortHangup(channel);
        }
        void onPortWarning(int channel, const std::string& text) override {
            if (target != nullptr) target->onPortWarning(channel, text);
        }
    };

    LaunchOptions options_;
    std::unique_ptr<QtClock> clock_;
    std::unique_ptr<QtOperator> qtOperator_;
    std::unique_ptr<SysfsPortSystem> portSystem_;
    PortEvents portEvents_;
    std::array<std::unique_ptr<QtSerialPort>, kChannelCount> ports_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<TEFMProgrammer> window_;
};

}  // namespace velcor::ui
