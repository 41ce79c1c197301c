#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velcor {

namespace {

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// The folder of a path ("." for a bare name) and the name in it.
void SplitPath(const std::string& path, std::string& dir, std::string& name) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        dir = ".";
        name = path;
    } else {
        dir = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// A symbolic link is followed to the file it names, so that the link stays
// and the file behind it gets the new content; a link to a file that does
// not exist yet creates that file. Relative links are read from the link's
// folder; a loop (or a chain of more than 40) is left as it is, and the open
// then refuses it as not a regular file.
std::string ResolveLink(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(current.c_str(), target, sizeof target - 1);
        if (n <= 0) return current;
        target[n] = '\0';
        if (target[0] == '/') {
            current = target;
        } else {
            const std::size_t slash = current.rfind('/');
            current = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + target;
        }
    }
    return current;
}

// The temporary files of saves in progress, for RemovePendingTemporaryFiles
// (a signal handler): fixed slots, no allocation.
constexpr int kPendingSlots = 8;
char gPending[kPendingSlots][PATH_MAX];
std::atomic<int> gPendingUsed[kPendingSlots];

int RememberPending(const std::string& temp) {
    if (temp.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kPendingSlots; ++i) {
        int expected = 0;
        if (gPendingUsed[i].compare_exchange_strong(expected, 2)) {
            std::memcpy(gPending[i], temp.c_str(), temp.size() + 1);
            gPendingUsed[i].store(1);
            return i;
        }
    }
    return -1;
}

void ForgetPending(int slot) {
    if (slot >= 0) gPendingUsed[slot].store(0);
}

// A name for the temporary file: hidden, next to the target, unlikely to
// meet another writer's (the process, a counter and the clock).
std::string TemporaryName(const std::string& dir, const std::string& name) {
    static std::atomic<unsigned> counter{0};
    const auto ticks = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld-%u-%llx.tmp", static_cast<long>(::getpid()),
                  counter.fetch_add(1, std::memory_order_relaxed), ticks & 0xFFFFFFFFull);
    return (dir == "/" ? std::string("/") : dir + "/") + "." + name + suffix;
}

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a file";
}

void SyncFolder(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);  // the rename is made durable where the file system allows it
    ::close(fd);
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::string path, int mode) : path_(ResolveLink(path)), mode_(mode) {}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

bool AtomicFileWriter::fail(const std::string& what, int err) {
    error_ = what + ": " + std::strerror(err);
    failed_ = true;
    discard();
    return false;
}

void AtomicFileWriter::discard() {
    ForgetPending(pendingSlot_);
    pendingSlot_ = -1;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

bool AtomicFileWriter::open() {
    discard();
    failed_ = false;
    error_.clear();
    std::string dir, name;
    SplitPath(path_, dir, name);
    if (name.empty()) return fail("no file name in " + Quoted(path_), EISDIR);
    // Only a regular file is replaced: a device, a pipe or a folder of that
    // name stays what it is.
    struct stat old {};
    const bool exists = ::lstat(path_.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        error_ = Quoted(path_) + " is not a regular file (" + KindOf(old.st_mode) + "); it was left as it is";
        failed_ = true;
        return false;
    }
    // Created private; the final permissions are set once it exists.
    const bool setMode = mode_ != kKeepMode || exists;
    const mode_t createMode = setMode ? 0600 : 0666;
    for (int attempt = 0; attempt < 16; ++attempt) {
        tempPath_ = TemporaryName(dir, name);
        fd_ = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, createMode);
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) {
        const int err = errno;
        tempPath_.clear();
        return fail("cannot create a file in the folder " + Quoted(dir), err);
    }
    pendingSlot_ = RememberPending(tempPath_);
    if (setMode) {
        // Of the old file's mode only the permission bits carry over (no
        // set-user-ID on a freshly written file).
        const mode_t mode = mode_ != kKeepMode ? static_cast<mode_t>(mode_) & 07777 : old.st_mode & 0777;
        if (exists && mode_ == kKeepMode && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
            // The owner too, where the process may give it away (a refusal
            // leaves the writer as the owner).
            if (::fchown(fd_, old.st_uid, old.st_gid) != 0) errno = 0;
        }
        if (::fchmod(fd_, mode) != 0) return fail("cannot set the permissions of the new file", errno);
    }
    return true;
}

bool AtomicFileWriter::write(const void* data, std::size_t size) {
    if (failed_) return false;
    if (fd_ < 0) {
        error_ = "the file is not open for writing";
        failed_ = true;
        return false;
    }
    // Large contents go in steps of 1 MiB, and the disk is set to work on
    // each step at once (sync_file_range starts the writing and does not
    // wait): the fsync of the commit then waits for the last steps only,
    // not for all of it after the last byte was copied.
    constexpr std::size_t kStep = std::size_t{1} << 20;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const std::size_t step = size > kStep ? kStep : size;
        const ssize_t put = ::write(fd_, p, step);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return fail("writing failed, the old file is unchanged", put < 0 ? errno : EIO);
        if (static_cast<std::size_t>(put) == kStep)
            (void)::sync_file_range(fd_, static_cast<off_t>(written_), put, SYNC_FILE_RANGE_WRITE);
        written_ += static_cast<std::uint64_t>(put);
        p += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

bool AtomicFileWriter::commit() {
    if (failed_) return false;
    if (fd_ < 0) {
        error_ = "the file is not open for writing";
        failed_ = true;
        return false;
    }
    if (::fsync(fd_) != 0) return fail("writing failed, the old file is unchanged", errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail("writing failed, the old file is unchanged", errno);
    // The target may have changed since the open: a device, a pipe or a
    // folder put there meanwhile is still not replaced.
    struct stat now {};
    if (::lstat(path_.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) {
        error_ = Quoted(path_) + " is no longer a regular file; it was left as it is";
        failed_ = true;
        discard();
        return false;
    }
    if (::rename(tempPath_.c_str(), path_.c_str()) != 0)
        return fail("cannot put the new file in place, the old file is unchanged", errno);
    ForgetPending(pendingSlot_);
    pendingSlot_ = -1;
    tempPath_.clear();
    std::string dir, name;
    SplitPath(path_, dir, name);
    SyncFolder(dir);
    return true;
}

void RemovePendingTemporaryFiles() noexcept {
    for (int i = 0; i < kPendingSlots; ++i)
        if (gPendingUsed[i].load() == 1) (void)::unlink(gPending[i]);
}

bool WriteFileAtomically(const std::string& path, const void* data, std::size_t size, std::string& error, int mode) {
    AtomicFileWriter w(path, mode);
    if (w.open() && w.write(data, size) && w.commit()) return true;
    error = w.error();
    return false;
}

bool WriteFileAtomically(const std::string& path, std::string_view content, std::string& error, int mode) {
    return WriteFileAtomically(path, content.data(), content.size(), error, mode);
}

}  // namespace velcor
