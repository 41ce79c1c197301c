#include "platform/termination.h"

#include "common/stop_signals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace velcor {

namespace {

int gPipe[2] = {-1, -1};

volatile sig_atomic_t gSignals = 0;
volatile sig_atomic_t gExitCode = 8;
// When the first signal came (only the handler touches it; the handlers of
// SIGINT and SIGTERM block each other).
timespec gFirstSignal{};

long MillisecondsSince(const timespec& then) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - then.tv_sec) * 1000L + (now.tv_nsec - then.tv_nsec) / 1000000L;
}

void OnSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // Nothing else is safe here: the byte wakes the event loop. The event
    // loop may be far away (an open or a read that waits), so a deadline
    // ends the process unless the shutdown gets going before it; a second
    // stop request ends it at once.
    if (gSignals != 0) {
        // The same request may come twice: `timeout`, a shell or a service
        // manager signal the process and then its whole group. A repeat that
        // close to the first is not a second request; ending at once there
        // would lose the shutdown (the attempts it records as interrupted).
        if (MillisecondsSince(gFirstSignal) >= TerminationWatch::kRepeatGraceMilliseconds) {
            ArmStopDeadline(1, gExitCode);
            ::raise(SIGALRM);
        }
        errno = saved;
        return;
    }
    gSignals = 1;
    ::clock_gettime(CLOCK_MONOTONIC, &gFirstSignal);
    ArmStopDeadline(TerminationWatch::kSignalDeadlineSeconds, gExitCode);
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

TerminationWatch::TerminationWatch(std::function<void(int)> onSignal, int exitCode)
    : onSignal_(std::move(onSignal)) {
    gExitCode = exitCode;
    if (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(gPipe[0], &byte, 1) == 1) {
            // The event loop heard it: the shutdown has a little longer than
            // the first deadline, but not for ever.
            ArmStopDeadline(TerminationWatch::kShutdownDeadlineSeconds, gExitCode);
            if (onSignal_) onSignal_(byte);
        }
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = 0;  // a waiting read or open returns EINTR
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // Records and logs written past a file-size limit fail and say so.
    FailWritesPastFileSizeLimit();
}

TerminationWatch::~TerminationWatch() {
    // After a stop request the process is on its way out with its own exit
    // code: a late repeat of the request does not change that.
    const auto after = gSignals != 0 ? SIG_IGN : SIG_DFL;
    std::signal(SIGINT, after);
    std::signal(SIGTERM, after);
}

}  // namespace velcor
