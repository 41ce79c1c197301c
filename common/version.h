// The version every program reports: "<program> <version>" on --version.
// VersionText() lives in velcor_version.cpp, which the build writes from
// `git describe` of the source tree (cmake/WriteVersion.cmake) and rewrites
// only when the version changes, so a new commit relinks the programs without
// recompiling them.
#pragma once
#include <cstdio>
#include <cstring>

namespace velcor {

// The build's version, e.g. "5.53+166.g1a2b3c4" or "5.54": the Debian
// package's version too (cmake/WriteVersion.cmake).
const char* VersionText();

// When one of the arguments (before a "--") is "--version", prints
// "<program> <version>" on standard output and returns true: the caller then
// exits with status 0 and does nothing else (no window, no port).
inline bool AnswerVersion(int argc, char** argv, const char* program) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return false;
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", program, VersionText());
            std::fflush(stdout);
            return true;
        }
    }
    return false;
}

}  // namespace velcor
