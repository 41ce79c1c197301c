// Runs a piece of a test in a forked child: for what would hang the test
// (a read that blocks), limit or kill the process, or change its user.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace velcor::testing {

struct ChildOutcome {
    bool finished = false;  // false: still running after the time allowed, then killed
    int exitCode = -1;      // when it exited
    int signal = 0;         // when a signal ended it
    std::string output;     // what the child wrote to its output descriptor
};

// `body` runs in the child with a descriptor to write its findings to; its
// return value is the child's exit code.
inline ChildOutcome RunInChild(const std::function<int(int out)>& body, std::chrono::seconds allowed = std::chrono::seconds(10)) {
    ChildOutcome outcome;
    int fds[2];
    if (::pipe(fds) != 0) return outcome;
    const pid_t pid = ::fork();
    if (pid < 0) return outcome;
    if (pid == 0) {
        ::close(fds[0]);
        const int rc = body(fds[1]);
        ::close(fds[1]);
        ::_exit(rc);
    }
    ::close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + allowed;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            outcome.finished = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    char buf[512];
    for (ssize_t got; (got = ::read(fds[0], buf, sizeof buf)) > 0;) outcome.output.append(buf, static_cast<std::size_t>(got));
    ::close(fds[0]);
    return outcome;
}

inline void WriteOut(int out, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t put = ::write(out, text.data() + done, text.size() - done);
        if (put <= 0) return;
        done += static_cast<std::size_t>(put);
    }
}

}  // namespace velcor::testing
