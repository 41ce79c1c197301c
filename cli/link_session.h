// A host over real ports for the CLI: the Qt event loop, the ten channel
// ports, a clock, an operator that prints, and the log echoed to stdout.
#pragma once
#include <QCoreApplication>
#include <array>
#include <functional>
#include <memory>

#include "cli/cli.h"
#include "platform/sysfs_ports.h"
#include "platform/termination.h"
#include "platform/qt_clock.h"
#include "platform/qt_serial_port.h"
#include "app/host.h"

namespace velcor::cli {

// Prints boxes as log lines; answers questions with preset answers.
class CliOperator : public Operator {
    // Errors go to standard error as well as into the log.
public:
    std::function<void(const std::string&)> print;
    Answer defaultAnswer = Answer::Abort;    // Yes/No and Yes/Abort questions (verify differences)
    Answer lineErrorAnswer = Answer::Abort;  // OK/Abort questions (damaged object-file lines)
    void information(const std::string& text) override { print("[information] " + text); }
    int errors = 0;  // error boxes so far
    void error(const std::string& text) override {
        ++errors;
        print("[error] " + text);
        std::fprintf(stderr, "velcor-cli: %s\n", text.c_str());
    }
    Answer question(const std::string& text, Buttons buttons) override {
        const Answer a = buttons == Buttons::OkAbort ? lineErrorAnswer : defaultAnswer;
        print("[question] " + text + (a == Answer::Abort ? " -> Abort" : a == Answer::Ok ? " -> OK" : " -> Yes"));
        return a;
    }
    void beep() override {}
    std::optional<std::string> chooseOpenFile(const std::string&, const std::string&) override { return std::nullopt; }
    std::optional<std::string> chooseSaveFile(const std::string&, const std::string&) override { return std::nullopt; }
};

class LinkSession {
public:
    // `json`: log lines are not echoed as text (the caller prints JSON).
    explicit LinkSession(const Args& args, bool json = false);
    // Called for each lost port, after the core has handled it.
    std::function<void(int channel)> onHangup;
    ~LinkSession();

    Host& host() { return *host_; }
    CliOperator& op() { return op_; }
    // Runs the start-up (greeting, search). Returns false with a message on
    // stderr when the options are unusable.
    bool start();
    // Processes events until `done` holds or `timeoutMs` passes; returns `done()`.
    bool runUntil(const std::function<bool()>& done, int timeoutMs);
    // Channels whose port opened, and how many of them identified.
    int openedCount() const;
    int connectedCount() const;
    bool hangupSeen() const { return hangups_ > 0; }
    // SIGINT or SIGTERM arrived: runUntil returns at once from then on.
    bool interrupted() const { return interrupted_; }
    // Refuses more ports than channels (listed by --ports or the connection
    // file); false with a message on stderr.
    bool portCountFits();

private:
    class Forwarder;
    const Args& args_;
    int argc_ = 1;
    char* argv_[2] = {const_cast<char*>("velcor-cli"), nullptr};
    std::unique_ptr<QCoreApplication> app_;
    std::unique_ptr<QtClock> clock_;
    CliOperator op_;
    SysfsPortSystem portSystem_;
    std::unique_ptr<Forwarder> forwarder_;
    std::array<std::unique_ptr<QtSerialPort>, kChannelCount> ports_;
    std::unique_ptr<Host> host_;
    int hangups_ = 0;
    bool interrupted_ = false;
    std::unique_ptr<TerminationWatch> termination_;
};

// The program directory: --app-dir, else the directory of the executable.
std::string ProgramDir(const Args& args);

}  // namespace velcor::cli
