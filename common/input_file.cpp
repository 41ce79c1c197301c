#include "common/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace velcor {

namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;

std::string SizeText(std::uint64_t bytes) {
    char text[48];
    if (bytes >= kMiB) std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / kMiB);
    else if (bytes >= kKiB) std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / kKiB);
    else std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    return text;
}

std::string LimitText(std::uint64_t bytes) {
    char text[32];
    if (bytes >= kMiB) std::snprintf(text, sizeof text, "%llu MiB", static_cast<unsigned long long>(bytes / kMiB));
    else std::snprintf(text, sizeof text, "%llu KiB", static_cast<unsigned long long>(bytes / kKiB));
    return text;
}

}  // namespace

std::uint64_t InputSizeLimit(InputKind kind) {
    switch (kind) {
    // 4 MiB of image data written one byte a record is about 52 MiB of HEX.
    case InputKind::ObjectFile: return 128 * kMiB;
    // The longest checked project is under 5 MiB; the rest is never read.
    case InputKind::Project: return 16 * kMiB;
    case InputKind::KeyFile: return 1 * kMiB;
    // The SE images are 64 KiB and less; their HEX form a few times that.
    case InputKind::SeFirmware: return 8 * kMiB;
    case InputKind::ConnectionFile: return 64 * kKiB;
    case InputKind::CodesFile: return 64 * kMiB;
    case InputKind::SettingsFile: return 64 * kKiB;
    }
    return 1 * kMiB;
}

const char* InputKindName(InputKind kind) {
    switch (kind) {
    case InputKind::ObjectFile: return "an object file";
    case InputKind::Project: return "a project file";
    case InputKind::KeyFile: return "a key or MCU-flag file";
    case InputKind::SeFirmware: return "an SE firmware file";
    case InputKind::ConnectionFile: return "a connection file";
    case InputKind::CodesFile: return "a codes file";
    case InputKind::SettingsFile: return "a settings file";
    }
    return "an input file";
}

std::string NotRegularFileText(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder, not a regular file";
    if (S_ISFIFO(mode)) return "it is a named pipe (FIFO), not a regular file";
    if (S_ISCHR(mode)) return "it is a character device, not a regular file";
    if (S_ISBLK(mode)) return "it is a block device, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    return "it is not a regular file";
}

InputFile::~InputFile() { close(); }

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), done_(other.done_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        done_ = other.done_;
    }
    return *this;
}

void InputFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
    done_ = 0;
}

bool InputFile::open(const std::string& path, InputKind kind, std::string& error) {
    close();
    if (path.empty()) {
        error = "no file name";
        return false;
    }
    // A device is never opened at all (opening a serial port can raise its
    // control lines): what the name is comes first from stat.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = NotRegularFileText(st.st_mode);
        return false;
    }
    // O_NONBLOCK: a pipe or a device answers the open at once instead of
    // waiting for a writer; the type is checked on what was opened, so a
    // name that changes meanwhile cannot slip a pipe in.
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    if (::fstat(fd, &st) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = NotRegularFileText(st.st_mode);
        ::close(fd);
        return false;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t limit = InputSizeLimit(kind);
    if (size > limit) {
        error = "it is " + SizeText(size) + ", more than the " + LimitText(limit) + " " + InputKindName(kind) +
                " may have";
        ::close(fd);
        return false;
    }
    // A regular file never waits; blocking reads keep the loops simple.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    fd_ = fd;
    size_ = size;
    done_ = 0;
    return true;
}

long InputFile::read(void* buffer, std::size_t n, std::string& error) {
    if (fd_ < 0) {
        error = "the file is not open";
        return -1;
    }
    // A file that grows while it is read is read as it was when opened.
    const std::uint64_t left = size_ - done_;
    if (n > left) n = static_cast<std::size_t>(left);
    if (n == 0) return 0;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, n);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = std::strerror(errno);
            return -1;
        }
        done_ += static_cast<std::uint64_t>(got);
        return static_cast<long>(got);
    }
}

long InputFile::readFull(void* buffer, std::size_t n, std::string& error) {
    char* p = static_cast<char*>(buffer);
    std::size_t total = 0;
    while (total < n) {
        const long got = read(p + total, n - total, error);
        if (got < 0) return -1;
        if (got == 0) break;  // the end, or the file shrank meanwhile
        total += static_cast<std::size_t>(got);
    }
    return static_cast<long>(total);
}

bool ReadInputFile(const std::string& path, InputKind kind, std::string& out, std::string& error) {
    InputFile file;
    if (!file.open(path, kind, error)) return false;
    out.assign(static_cast<std::size_t>(file.size()), '\0');
    const long got = file.readFull(out.data(), out.size(), error);
    if (got < 0) {
        out.clear();
        return false;
    }
    out.resize(static_cast<std::size_t>(got));
    return true;
}

bool CanReadInputFile(const std::string& path, InputKind kind, std::string& error) {
    InputFile file;
    return file.open(path, kind, error);
}

}  // namespace velcor
