/*
 * Ends the process at once on SIGINT, SIGTERM and, when armed, SIGALRM: EndNow removes the pending
 * temporary files and calls _exit with the code most recently stored in gExitCode, running no
 * atexit handlers.
 */
#include "common/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include "common/atomic_file.h"

namespace velcor {

namespace {

volatile sig_atomic_t gExitCode = 1;

[[noreturn]] void EndNow(int) {
    RemovePendingTemporaryFiles();
    ::_exit(gExitCode);
}

void Install(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

void ExitOnStopSignals(int exitCode) {
    gExitCode = exitCode;
    Install(SIGINT, EndNow);
    Install(SIGTERM, EndNow);
}

void FailWritesPastFileSizeLimit() { Install(SIGXFSZ, SIG_IGN); }

void ArmStopDeadline(unsigned seconds, int exitCode) {
    gExitCode = exitCode;
    // Zero cancels any pending alarm but leaves the SIGALRM handler in place; gExitCode has still
    // been overwritten above.
    if (seconds == 0) {
        ::alarm(0);
        return;
    }
    Install(SIGALRM, EndNow);
    ::alarm(seconds);
}

}  // namespace velcor
