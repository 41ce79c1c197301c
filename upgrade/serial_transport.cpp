/*
 * Implements Transport over a POSIX terminal descriptor. Open takes the tty non-blocking and under
 * an exclusive flock, and SetLineSettings puts it in raw mode without flow control. Read returns
 * only what is already queued, while Write and Flush wait by polling against the write values of
 * the stored time-outs. An fd_ below 0 marks the closed state, and each call checks it first.
 */
#include "upgrade/serial_transport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace velcor::fwup {

namespace {

struct SpeedEntry {
    std::uint32_t baud;
    speed_t code;
};

// Baud rates that SetLineSettings accepts; any other rate is refused, and a port speed outside the
// table reads back as 0.
constexpr SpeedEntry kSpeeds[] = {
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {921600, B921600},   {1000000, B1000000}, {2000000, B2000000}, {3000000, B3000000},
};

bool SpeedCode(std::uint32_t baud, speed_t& code) {
    for (const auto& e : kSpeeds) {
        if (e.baud == baud) {
            code = e.code;
            return true;
        }
    }
    return false;
}

std::uint32_t SpeedBaud(speed_t code) {
    for (const auto& e : kSpeeds) {
        if (e.code == code) return e.baud;
    }
    return 0;
}

std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

SerialTransport::SerialTransport(std::vector<std::string> paths) : paths_(std::move(paths)) {}

SerialTransport::~SerialTransport() { Close(); }

bool SerialTransport::ListDevices(std::vector<std::string>& names) {
    // Offers only the configured paths the process may read and write; names is appended to, not
    // cleared, and the call never fails.
    for (const auto& p : paths_) {
        if (::access(p.c_str(), R_OK | W_OK) == 0) names.push_back(p);
    }
    return true;
}

bool SerialTransport::Open(const std::string& name) {
    Close();
    // O_NONBLOCK keeps read and write from waiting, and O_NOCTTY keeps the tty from becoming the
    // controlling terminal.
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // isatty rejects a path that is not a terminal. The non-blocking flock makes a port already
    // locked by another flock user count as busy, and the lock is released when the descriptor is
    // closed.
    if (!::isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

// A tty has no settable queue sizes; the call only reports whether the port is open.
bool SerialTransport::SetupBuffers(std::uint32_t, std::uint32_t) { return fd_ >= 0; }

bool SerialTransport::SetTimeouts(const Timeouts& timeouts) {
    if (fd_ < 0) return false;
    timeouts_ = timeouts;
    return true;
}

bool SerialTransport::GetLineSettings(LineSettings& settings) {
    termios tio{};
    if (fd_ < 0 || ::tcgetattr(fd_, &tio) != 0) return false;
    settings.baudRate = SpeedBaud(::cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE) {
        case CS5: settings.dataBits = 5; break;
        case CS6: settings.dataBits = 6; break;
        case CS7: settings.dataBits = 7; break;
        default: settings.dataBits = 8; break;
    }
    settings.parity = (tio.c_cflag & PARENB) == 0 ? Parity::kNone
                      : (tio.c_cflag & PARODD) != 0 ? Parity::kOdd
                                                    : Parity::kEven;
    settings.stopBits = (tio.c_cflag & CSTOPB) != 0 ? 2 : 1;
    return true;
}

bool SerialTransport::SetLineSettings(const LineSettings& settings) {
    termios tio{};
    if (fd_ < 0 || ::tcgetattr(fd_, &tio) != 0) return false;
    speed_t speed{};
    // An unlisted rate fails here, before tcsetattr, so the port keeps its old settings.
    if (!SpeedCode(settings.baudRate, speed)) return false;
    ::cfmakeraw(&tio);
    // cfmakeraw drops line editing and echo, and clearing CRTSCTS here and the IX flags below
    // turns off hardware and software flow control.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
    switch (settings.dataBits) {
        case 5: tio.c_cflag |= CS5; break;
        case 6: tio.c_cflag |= CS6; break;
        case 7: tio.c_cflag |= CS7; break;
        default: tio.c_cflag |= CS8; break;
    }
    if (settings.stopBits == 2) tio.c_cflag |= CSTOPB;
    if (settings.parity != Parity::kNone) tio.c_cflag |= PARENB;
    if (settings.parity == Parity::kOdd) tio.c_cflag |= PARODD;
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // VMIN and VTIME of 0 make read return at once with whatever is queued, possibly nothing.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) return false;
    return ::tcsetattr(fd_, TCSANOW, &tio) == 0;
}

bool SerialTransport::Purge(unsigned flags) {
    if (fd_ < 0) return false;
    // Abort and clear bits are treated alike; flags with neither receive nor transmit bits do
    // nothing and succeed.
    const bool rx = (flags & (kPurgeRxAbort | kPurgeRxClear)) != 0;
    const bool tx = (flags & (kPurgeTxAbort | kPurgeTxClear)) != 0;
    if (rx && tx) return ::tcflush(fd_, TCIOFLUSH) == 0;
    if (rx) return ::tcflush(fd_, TCIFLUSH) == 0;
    if (tx) return ::tcflush(fd_, TCOFLUSH) == 0;
    return true;
}

void SerialTransport::ClearRts() {
    // Pseudo-terminals have no modem lines; the request is then refused, which is fine.
    int bits = TIOCM_RTS;
    if (fd_ >= 0) (void)::ioctl(fd_, TIOCMBIC, &bits);
}

void SerialTransport::ClearDtr() {
    int bits = TIOCM_DTR;
    if (fd_ >= 0) (void)::ioctl(fd_, TIOCMBIC, &bits);
}

long SerialTransport::BytesWaiting() {
    if (fd_ < 0) return -1;
    int n = 0;
    if (::ioctl(fd_, FIONREAD, &n) != 0) return -1;
    return n;
}

long SerialTransport::Read(std::uint8_t* buffer, std::size_t capacity) {
    if (fd_ < 0) return -1;
    if (capacity == 0) return 0;
    const ssize_t n = ::read(fd_, buffer, capacity);
    if (n >= 0) return static_cast<long>(n);
    // An empty queue reports EAGAIN; that and an interrupted call count as 0 bytes rather than an
    // error.
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
}

std::size_t SerialTransport::Write(const std::uint8_t* bytes, std::size_t count) {
    if (fd_ < 0) return 0;
    // Example: writeConstantMs 100, writeMultiplierMs 2 and 50 bytes give a deadline 200 ms from
    // now.
    const std::int64_t deadline = NowMs() + timeouts_.writeConstantMs +
                                  static_cast<std::int64_t>(timeouts_.writeMultiplierMs) * static_cast<std::int64_t>(count);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, bytes + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // While the queue is full, the loop waits in poll slices of at most 50 ms until the
        // deadline; past it, the returned count falls short of count.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
        const std::int64_t left = deadline - NowMs();
        if (left <= 0) break;
        pollfd pfd{fd_, POLLOUT, 0};
        (void)::poll(&pfd, 1, static_cast<int>(std::min<std::int64_t>(left, 50)));
    }
    return done;
}

void SerialTransport::Flush() {
    if (fd_ < 0) return;
    // Wait for the output queue to drain, but never longer than the write
    // time-out (tcdrain could wait for ever on a line nobody reads).
    const std::int64_t deadline = NowMs() + timeouts_.writeConstantMs;
    for (;;) {
        int queued = 0;
        // An ioctl failure is taken as an empty queue.
        if (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
        if (NowMs() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void SerialTransport::Close() {
    if (fd_ < 0) return;
    ::close(fd_);
    // Reset so that a second Close, such as the one from the destructor, does nothing.
    fd_ = -1;
}

}  // namespace velcor::fwup
