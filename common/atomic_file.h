// Files written whole or not at all. The new content goes to a temporary file
// in the target's own folder, is flushed to the disk, and only then renamed
// over the target, so a failed or killed write never damages the old file:
// it stays as it was until the new one is complete. On any failure the
// temporary is removed and the reason is kept for the operator.
//
// The new file keeps the permissions of the file it replaces; a new file gets
// the usual ones (0666 less the umask), or the given mode (0600 for a file
// that only its owner may read). A symbolic link as target stays a link: the
// file it points to is replaced (created when it does not exist yet), with
// the temporary in that file's folder. Only a regular file is ever replaced:
// a device node, a named pipe, a socket or a folder of that name is refused
// before a byte is written.
#pragma once
#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>

namespace velcor {

class AtomicFileWriter {
public:
    // kKeepMode: the old file's permissions, or 0666 less the umask.
    static constexpr int kKeepMode = -1;

    explicit AtomicFileWriter(std::string path, int mode = kKeepMode);
    // Removes the temporary file unless commit() succeeded.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary file; false with error() set when it cannot be
    // created (an unwritable or missing folder, for instance).
    bool open();
    // Appends bytes; false with error() set when the disk refuses them.
    bool write(const void* data, std::size_t size);
    bool write(std::string_view text) { return write(text.data(), text.size()); }
    // Flushes the file to the disk and puts it in place of the target.
    bool commit();
    // Gives the write up: the temporary goes, the target stays untouched.
    void discard();

    const std::string& error() const { return error_; }
    // The temporary file while the write is open (empty otherwise).
    const std::string& temporaryPath() const { return tempPath_; }

private:
    bool fail(const std::string& what, int err);

    std::string path_;   // the file to replace (a link resolved)
    int mode_;
    int fd_ = -1;
    std::string tempPath_;
    std::string error_;
    bool failed_ = false;
    int pendingSlot_ = -1;
    std::uint64_t written_ = 0;  // bytes written so far
};

// Removes the temporary files of the saves in progress; async-signal-safe,
// for a signal that ends the process (their targets stay as they were).
void RemovePendingTemporaryFiles() noexcept;

// The whole content in one go; false with `error` set when the file could not
// be written, the old file then being whole.
bool WriteFileAtomically(const std::string& path, std::string_view content, std::string& error,
                         int mode = AtomicFileWriter::kKeepMode);
bool WriteFileAtomically(const std::string& path, const void* data, std::size_t size, std::string& error,
                         int mode = AtomicFileWriter::kKeepMode);

}  // namespace velcor
