#include "app/session_log.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace velcor {

SessionLog::~SessionLog() { close(); }

bool SessionLog::open(const std::string& path) {
    close();
    path_ = path;
    lines_ = 0;
    failed_ = false;
    // A new file only: an existing file or a link of that name is never
    // written through. The umask decides the permissions (a shared
    // station's data directory lets its group write).
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        failed_ = true;
        return false;
    }
    file_ = ::fdopen(fd, "w");
    if (file_ == nullptr) {
        ::close(fd);
        ::unlink(path.c_str());
        failed_ = true;
        return false;
    }
    return true;
}

void SessionLog::write(const std::string& line) {
    ++lines_;
    if (file_ == nullptr) return;
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fputc('\n', file_) == EOF ||
        std::fflush(file_) != 0)
        failed_ = true;
}

bool SessionLog::close() {
    if (file_ == nullptr) return !failed_;
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    if (lines_ <= kLinesKeptOnlyAbove) ::unlink(path_.c_str());
    return !failed_;
}

}  // namespace velcor
