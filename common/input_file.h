// The one way a file given by the operator is opened for reading. The open
// never waits (a named pipe without a writer, a device), only a regular file
// is taken (a FIFO, a device, a folder or a socket is refused with what it
// is), and every kind of input has a size above which it is refused before a
// byte is read, so a huge or endless file never fills the memory. Reads are
// bounded by the size the file had when it was opened.
//
// The reasons are written without the path ("it is a named pipe (FIFO), not
// a regular file"); the caller names the file and the option.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace velcor {

enum class InputKind {
    ObjectFile,      // Intel HEX, S-record, raw binary images
    Project,         // *.PJV project files
    KeyFile,         // secure-boot key tokens and MCU-flag JSON files
    SeFirmware,      // secure-element upgrade image and application
    ConnectionFile,  // ConfigRtq.ini
    CodesFile,       // barcode codes, one a line
    SettingsFile,    // Records/records.ini
};

// The largest file of each kind that is read (README "Input files").
std::uint64_t InputSizeLimit(InputKind kind);
// "object file", "project file", ... for messages.
const char* InputKindName(InputKind kind);
// "it is a folder, not a regular file" and the like, for a st_mode that is
// not a regular file.
std::string NotRegularFileText(mode_t mode);

class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens `path` without waiting, refuses anything but a regular file and a
    // file over the kind's limit. False with `error` set (the reason only).
    bool open(const std::string& path, InputKind kind, std::string& error);
    bool isOpen() const { return fd_ >= 0; }
    // The size at open time; reads never go past it.
    std::uint64_t size() const { return size_; }
    // Up to `n` bytes; 0 at the end (or at the size at open time), -1 with
    // `error` set when the read failed.
    long read(void* buffer, std::size_t n, std::string& error);
    // Reads until `n` bytes or the end; the count read, or -1.
    long readFull(void* buffer, std::size_t n, std::string& error);
    void close();
    // Hands the descriptor over (the caller closes it); reads from it are
    // no longer bounded by the size at open time.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        size_ = done_ = 0;
        return fd;
    }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t done_ = 0;
};

// The whole file (at most the kind's limit, refused above it).
bool ReadInputFile(const std::string& path, InputKind kind, std::string& out, std::string& error);

// Whether `path` names a regular file that could be opened for reading now.
bool CanReadInputFile(const std::string& path, InputKind kind, std::string& error);

}  // namespace velcor
