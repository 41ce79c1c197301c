// SIGINT and SIGTERM as an event on the Qt thread, so that a program runs its
// normal shutdown (ports closed in order, the session log written) instead of
// dying where it stands. One watch per process.
//
// The shutdown is bounded: when the event loop has not heard the signal
// within kSignalDeadlineSeconds (the thread waits in a call of its own), or
// its shutdown takes more than kShutdownDeadlineSeconds, or a second signal
// comes, the process ends with `exitCode` (the temporary file of a save in
// progress removed, the file it replaces untouched). A signal repeated within
// kRepeatGraceMilliseconds of the first is the same request (`timeout` and
// service managers signal the process and then its group), not a second one.
// A write past the file-size limit fails (EFBIG) instead of ending the process.
#pragma once
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace velcor {

class TerminationWatch : public QObject {
public:
    // `onSignal` runs on the thread that built the watch, once per signal.
    static constexpr unsigned kSignalDeadlineSeconds = 1;
    static constexpr unsigned kShutdownDeadlineSeconds = 10;
    static constexpr long kRepeatGraceMilliseconds = 1000;
    explicit TerminationWatch(std::function<void(int signal)> onSignal, int exitCode = 8);
    ~TerminationWatch() override;
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

private:
    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace velcor
