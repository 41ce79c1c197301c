// SIGINT and SIGTERM for programs and moments without an event loop that
// could run a normal shutdown: the process ends at once with a given exit
// code, after removing the temporary file of a save in progress (the file
// being replaced stays as it was). Everything here is async-signal-safe.
#pragma once

namespace velcor {

// From now on SIGINT and SIGTERM end the process with `exitCode`.
void ExitOnStopSignals(int exitCode);

// A bounded wait for a shutdown that runs on an event loop: SIGALRM after
// `seconds` ends the process with `exitCode` (0 disarms). Safe to call from
// a signal handler.
void ArmStopDeadline(unsigned seconds, int exitCode);

// A write past the file-size limit (RLIMIT_FSIZE) fails with EFBIG and is
// reported like a full disk, instead of SIGXFSZ ending the process in the
// middle of it.
void FailWritesPastFileSizeLimit();

}  // namespace velcor
