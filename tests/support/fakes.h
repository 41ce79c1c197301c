// Fakes of the core's outward interfaces, shared by the core tests.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/interfaces.h"

namespace velcor::testing {

// An in-memory serial port: records what the core writes.
class FakePort : public SerialPort {
public:
    // Every call is counted, even one made to fail. A failed open leaves the port closed and does
    // not record the name.
    bool open(const std::string& name, std::string& error) override {
        ++openCalls;
        if (failOpen) {
            error = "Error opening serial port:" + name;
            return false;
        }
        openName = name;
        isOpen_ = true;
        return true;
    }
    void close() override { isOpen_ = false; }
    bool isOpen() const override { return isOpen_; }
    // Ignores the timeout and always succeeds.
    bool drain(int) override {
        ++drainCalls;
        return true;
    }
    // Each call is also kept as a separate entry in `writes`, so that DecodedPackets can decode
    // each write as one packet. It reports the full length, so the core never sees a partial
    // write.
    long write(const std::uint8_t* data, std::size_t length) override {
        written.insert(written.end(), data, data + length);
        writes.emplace_back(data, data + length);
        return static_cast<long>(length);
    }

    bool failOpen = false;
    int openCalls = 0;
    int drainCalls = 0;
    std::string openName;
    std::vector<std::uint8_t> written;
    std::vector<std::vector<std::uint8_t>> writes;

private:
    bool isOpen_ = false;
};

// A clock that moves only when the test says so.
class ManualClock : public Clock {
public:
    std::int64_t nowMs() const override { return now_; }
    WallTime wallTime() const override { return wall; }
    // The sequence number breaks ties between actions due at the same time, so they run in the
    // order they were scheduled.
    void after(int ms, std::function<void()> action) override {
        pending_.push_back({now_ + ms, seq_++, std::move(action)});
    }
    // Advances time, running every deferred action that falls due, in order.
    void advance(std::int64_t ms) {
        const std::int64_t end = now_ + ms;
        for (;;) {
            auto best = pending_.end();
            for (auto it = pending_.begin(); it != pending_.end(); ++it)
                if (it->due <= end && (best == pending_.end() || it->due < best->due ||
                                       (it->due == best->due && it->seq < best->seq)))
                    best = it;
            if (best == pending_.end()) break;
            // Time is set to the action's due time before the action runs, so it reads that time;
            // max keeps time from going backwards when an action was already overdue.
            now_ = std::max(now_, best->due);
            auto action = std::move(best->action);
            pending_.erase(best);
            action();
        }
        now_ = end;
    }
    std::size_t pendingCount() const { return pending_.size(); }

    WallTime wall{2026, 12, 12, 14, 3, 22};

private:
    struct Item {
        std::int64_t due;
        std::uint64_t seq;
        std::function<void()> action;
    };
    std::int64_t now_ = 0;
    std::uint64_t seq_ = 0;
    std::deque<Item> pending_;
};

// The operator with scripted answers; records every box.
class ScriptedOperator : public Operator {
public:
    void information(const std::string& text) override { boxes.push_back("info:" + text); }
    void error(const std::string& text) override { boxes.push_back("error:" + text); }
    // With no scripted answer left, every question is answered with Abort.
    Answer question(const std::string& text, Buttons) override {
        boxes.push_back("question:" + text);
        if (onQuestion) onQuestion();
        if (answers.empty()) return Answer::Abort;
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    void beep() override { ++beeps; }
    // Both file pickers take from one shared queue; an empty queue acts like the operator
    // cancelling.
    std::optional<std::string> chooseOpenFile(const std::string&, const std::string&) override { return nextFile(); }
    std::optional<std::string> chooseSaveFile(const std::string&, const std::string&) override { return nextFile(); }

    std::vector<std::string> boxes;
    std::deque<Answer> answers;
    std::deque<std::optional<std::string>> files;
    std::function<void()> onQuestion;  // runs while the "modal box" is open
    int beeps = 0;

private:
    std::optional<std::string> nextFile() {
        if (files.empty()) return std::nullopt;
        auto f = files.front();
        files.pop_front();
        return f;
    }
};

class FakePortSystem : public PortSystem {
public:
    std::vector<std::string> listUnitDevices() override { return devices; }
    // Any path present in `busy`, whatever value it maps to, probes as unavailable.
    bool probe(const std::string& path) override { return busy.count(path) == 0; }
    std::vector<std::string> devices;
    std::map<std::string, bool> busy;
};

}  // namespace velcor::testing
