// Time source of the upgrade tool.
//
// The wizard and the progress dialog pace the boot-loader protocol with
// timers and short waits. They take the time from a Clock, so the program
// runs on the system clock and the tests on a manual one.
#pragma once
#include <cstdint>

namespace velcor::fwup {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; never goes backwards.
    virtual std::uint64_t NowMs() const = 0;
    // Waits the given time (the manual clock just moves on by that much).
    virtual void SleepMs(std::uint32_t ms) = 0;
};

class SystemClock final : public Clock {
public:
    std::uint64_t NowMs() const override;
    void SleepMs(std::uint32_t ms) override;
};

// A clock that moves only when told to (or when something sleeps on it).
class ManualClock final : public Clock {
public:
    std::uint64_t NowMs() const override { return now_; }
    void SleepMs(std::uint32_t ms) override { now_ += ms; }
    void Advance(std::uint64_t ms) { now_ += ms; }
    // Moves to `t` if that is later than now.
    void AdvanceTo(std::uint64_t t) {
        if (t > now_) now_ = t;
    }

private:
    std::uint64_t now_ = 0;
};

// A window timer driven by a Clock: enabled, it comes due `interval` ms after
// it was enabled and then every `interval` ms after each firing.
class SoftTimer {
public:
    explicit SoftTimer(std::uint32_t intervalMs) : interval_(intervalMs) {}

    std::uint32_t Interval() const { return interval_; }
    // Takes effect from the next time the timer is enabled or fires.
    void SetInterval(std::uint32_t ms) { interval_ = ms; }
    bool Enabled() const { return enabled_; }
    // Enabling a timer that already runs keeps its phase, as a window timer does.
    void Enable(std::uint64_t now) {
        if (!enabled_) {
            enabled_ = true;
            due_ = now + interval_;
        }
    }
    void Disable() { enabled_ = false; }
    std::uint64_t Due() const { return due_; }
    bool IsDue(std::uint64_t now) const { return enabled_ && now >= due_; }
    // Called when the timer fires at `now`: the next firing is one interval later.
    void Rearm(std::uint64_t now) { due_ = now + interval_; }

private:
    std::uint32_t interval_;
    bool enabled_ = false;
    std::uint64_t due_ = 0;
};

}  // namespace velcor::fwup

namespace velcor::fwup {

// Drives `target` (anything with NextDue() and RunDue()) on the clock until
// done() holds or no timer of it is left running.
template <class Target, class Done>
void RunOnClock(Target& target, Clock& clock, Done done) {
    while (!done()) {
        const auto due = target.NextDue();
        if (!due) break;
        const std::uint64_t now = clock.NowMs();
        if (*due > now) clock.SleepMs(static_cast<std::uint32_t>(*due - now));
        target.RunDue();
    }
}

}  // namespace velcor::fwup
