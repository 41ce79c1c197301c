// A host on the core alone, for the commands that need no unit: a plain
// clock, no ports, and an operator whose boxes become lines on stderr.
#pragma once
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/host.h"
#include "common/terminal_text.h"

namespace velcor::cli {

class PlainClock : public Clock {
public:
    std::int64_t nowMs() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    WallTime wallTime() const override {
        const std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    }
    // Nothing here waits for deferred work.
    void after(int, std::function<void()>) override {}
};

class NoPorts : public PortSystem {
public:
    std::vector<std::string> listUnitDevices() override { return {}; }
    bool probe(const std::string&) override { return false; }
};

// Boxes become lines on stderr; a damaged object-file line is answered by
// --ignore-line-errors (OK) or ends the read (Abort) and fails the command.
class ImageOperator : public Operator {
public:
    bool ignoreLineErrors = false;
    bool failed = false;
    bool errorSeen = false;  // an error box (a file that cannot be read or written)
    bool aborted = false;    // a damaged line ended a read
    void information(const std::string& text) override {
        std::fprintf(stderr, "velcor-cli: %s\n", text.c_str());
        // Every information box of these commands refuses the request.
        failed = true;
    }
    void error(const std::string& text) override {
        std::fprintf(stderr, "velcor-cli: %s\n", text.c_str());
        failed = true;
        errorSeen = true;
    }
    Answer question(const std::string& text, Buttons buttons) override {
        if (buttons == Buttons::OkAbort && ignoreLineErrors) {
            std::fprintf(stderr, "velcor-cli: %s (ignored)\n", text.c_str());
            return Answer::Ok;
        }
        std::fprintf(stderr, "velcor-cli: %s\n", text.c_str());
        failed = true;
        aborted = true;
        return Answer::Abort;
    }
    void beep() override {}
    std::optional<std::string> chooseOpenFile(const std::string&, const std::string&) override { return std::nullopt; }
    std::optional<std::string> chooseSaveFile(const std::string&, const std::string&) override { return std::nullopt; }
};

struct CoreHost {
    PlainClock clock;
    ImageOperator op;
    NoPorts ports;
    std::unique_ptr<Host> host;

    explicit CoreHost(bool echoLog) {
        HostPlatform p;
        p.clock = &clock;
        p.op = &op;
        p.portSystem = &ports;
        host = std::make_unique<Host>(Edition::English, p);
        host->resetChipSettings();
        // The images were filled with 0xFF when they were allocated.
        if (echoLog) {
            host->log.lineAdded.connect([](const std::string& line) {
                // Names from files reach a terminal only as printable text.
                std::fputs(TerminalSafe(line).c_str(), stdout);
                std::fputc('\n', stdout);
            });
        }
    }
};

}  // namespace velcor::cli
