// Operation state of a channel (start and end) and the reports a unit sends
// on its own while it programs by itself: progress phases, socket and
// self-check events, completion results with the OK/NG counts and the
// periodic log file, and read-out reports (serial-number text, chip UID).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/events.h"

namespace velcor {

class Engine;

// Time-out counter loaded by an operation start: 1000 ticks of 10 ms.
inline constexpr std::uint16_t kOperationTimeoutTicks = 1000;
// Completion reports between two periodic log files.
inline constexpr std::uint32_t kReportsPerLogFile = 2000;

// Unsolicited report codes (byte 0 of the decoded frame).
inline constexpr std::uint8_t kProgressReportCode = 0xFD;
inline constexpr std::uint8_t kReadoutReportCode = 0xFB;

// Arms the channel: busy, time-out 1000 ticks, download not started, block
// index 0, block total = ProgramSizeKB, gauge 2 of `gaugeMaximum`, blue.
void StartOperation(Engine& host, int channel, int gaugeMaximum);
// Settles the channel: not busy, no timed progress, gauge full (red when
// failed), pending operation idle.
void EndOperation(Engine& host, int channel, const Outcome& outcome);

// A progress report (0xFD) in the channel's packet area, `length` decoded
// bytes. A report whose eight bytes do not sum to 0 is ignored.
void OnProgressReport(Engine& host, int channel, std::size_t length);
// A read-out report (0xFB) in the channel's packet area.
void OnReadoutReport(Engine& host, int channel, std::size_t length);

// The totals memo line; every 2000th call also saves the log to a file.
// Writes the code's text as a channel log line and announces it; 0x00 and
// 0x06 also beep.
void ReportStatus(Engine& host, int channel, std::uint8_t code);

void LogTotals(Engine& host);
// "RuvOZi_<date>_<time>.log" with '-', '/' and ':' turned into '_'.
std::string PeriodicLogName(const std::string& date, const std::string& time);

}  // namespace velcor
