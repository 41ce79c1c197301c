// The session log file: every log line of the run, written and flushed as it
// is produced, so a crash or a killed process keeps the file up to its last
// line. The file is named when the log directory is known (start-up) and
// takes the lines logged before then first. At a normal close a session of
// six lines or fewer leaves no file.
#pragma once
#include <cstdio>
#include <cstdint>
#include <string>

namespace velcor {

class SessionLog {
public:
    static constexpr std::uint64_t kLinesKeptOnlyAbove = 6;

    SessionLog() = default;
    ~SessionLog();
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

    // Creates the file at `path`; false when it cannot (the lines are then
    // only counted, and `failed()` says so).
    bool open(const std::string& path);
    bool isOpen() const { return file_ != nullptr; }
    // Writes one line and flushes it to the system.
    void write(const std::string& line);
    // Closes the file; a file of six lines or fewer is removed. False when
    // the file could not be created or a line could not be written.
    bool close();

    const std::string& path() const { return path_; }
    std::uint64_t linesWritten() const { return lines_; }
    bool failed() const { return failed_; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::uint64_t lines_ = 0;
    bool failed_ = false;
};

}  // namespace velcor
