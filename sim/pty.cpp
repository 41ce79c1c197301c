/*
 * Creates and owns one pseudo-terminal pair. open allocates the master, opens the slave path, sets
 * both to raw mode and the master to non-blocking, and only then stores the descriptors, so a
 * failed open leaves the object closed. close and the destructor release both descriptors, and the
 * move operations hand them over, leaving the source at -1.
 */
#include "pty.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace velcor::sim {

namespace {

std::string ErrnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool MakeRaw(int fd, std::string& error) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        error = ErrnoText("tcgetattr");
        return false;
    }
    cfmakeraw(&tio);
    // VMIN 1 with VTIME 0 makes a blocking read return as soon as one byte has arrived, with no
    // inter-byte timer.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        error = ErrnoText("tcsetattr");
        return false;
    }
    return true;
}

}  // namespace

Pty::~Pty() { close(); }

// The source is left at -1 so its destructor closes nothing the new owner now holds.
Pty::Pty(Pty&& other) noexcept
    : master_(other.master_), slave_(other.slave_), slavePath_(std::move(other.slavePath_)) {
    other.master_ = -1;
    other.slave_ = -1;
    other.slavePath_.clear();
}

Pty& Pty::operator=(Pty&& other) noexcept {
    if (this != &other) {
        close();
        master_ = other.master_;
        slave_ = other.slave_;
        slavePath_ = std::move(other.slavePath_);
        other.master_ = -1;
        other.slave_ = -1;
        other.slavePath_.clear();
    }
    return *this;
}

bool Pty::open(std::string& error) {
    // Any pair held from an earlier open is released first, so reopening never leaks descriptors.
    close();
    const int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0) {
        error = ErrnoText("posix_openpt");
        return false;
    }
    if (grantpt(m) != 0 || unlockpt(m) != 0) {
        error = ErrnoText("grantpt/unlockpt");
        ::close(m);
        return false;
    }
    char name[128] = {};
    if (ptsname_r(m, name, sizeof name) != 0) {
        error = ErrnoText("ptsname_r");
        ::close(m);
        return false;
    }
    const int s = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (s < 0) {
        error = ErrnoText("open slave");
        ::close(m);
        return false;
    }
    if (!MakeRaw(s, error) || !MakeRaw(m, error)) {
        ::close(s);
        ::close(m);
        return false;
    }
    const int flags = fcntl(m, F_GETFL);
    if (flags < 0 || fcntl(m, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = ErrnoText("fcntl O_NONBLOCK");
        ::close(s);
        ::close(m);
        return false;
    }
    // Close-on-exec keeps both descriptors out of any program started through exec.
    fcntl(m, F_SETFD, FD_CLOEXEC);
    fcntl(s, F_SETFD, FD_CLOEXEC);
    master_ = m;
    slave_ = s;
    slavePath_ = name;
    return true;
}

void Pty::close() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    slave_ = -1;
    master_ = -1;
    slavePath_.clear();
}

}  // namespace velcor::sim
