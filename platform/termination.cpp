#include "platform/termination.h"

#include "common/stop_signals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace velcor {

namespace {

int gPipe[2] = {-1, -1};

volatile sig_atomic_t gSignals = 0;
volatile sig_atomic_t gExitCode = 8;

void OnSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // Nothing else is safe here: the byte wakes the event loop. The event
    // loop may be far away (an open or a read that waits), so a deadline
    // ends the process unless the shutdown gets going before it; a second
    // signal ends it at once.
    const bool again = gSignals != 0;
    gSignals = 1;
    if (again) {
        ArmStopDeadline(1, gExitCode);
        ::raise(SIGALRM);
    } else {
        ArmStopDeadline(TerminationWatch::kSignalDeadlineSeconds, gExitCode);
    }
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
    action.sa_flags = 0;  // a waiting read or open returns EINTR
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

TerminationWatch::~TerminationWatch() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

}  // namespace velcor
