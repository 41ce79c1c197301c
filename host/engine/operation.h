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

// One attempt per channel at a time: begun once, ended once. An operation
// (a command and the steps it chains) begins at its first StartOperation and
// ends at EndOperation; a code chip (barcode, station: the unit programs
// stand-alone with the code the host sent) begins when its code goes out and
// ends with the unit's completion, its failure reply, a time-out, a lost port,
// a refusal or an interruption. The first end is latched: a later report or
// tick for the same attempt is logged and changes nothing. Every end is
// committed to the records (EngineEvents::commitEnd) before it is announced;
// one that cannot be put on record goes out as NotRecorded.
enum class AttemptKind : std::uint8_t { None, Operation, CodeChip };
struct ChannelAttempt {
    AttemptKind kind = AttemptKind::None;
    // Code chips: the end is latched and on record, and waits for the dialog
    // to report it (ReportCodeChip).
    bool ended = false;
    Outcome outcome;
    std::string code;
    // Code chips once the unit started: ticks of silence left before the
    // chip ends as a time-out (re-armed by every report from the unit).
    std::uint16_t silenceTicks = 0;
    // Code chips: the unit reported that it started programming the chip.
    bool unitStarted = false;
};
// A unit that started a code chip and then says nothing for 10 s.
inline constexpr std::uint16_t kCodeChipSilenceTicks = 1000;

// Begins a code chip on `channel` with `code` (announced as codeChipStarted);
// false (logged) while the channel's previous attempt is still open.
bool BeginCodeChip(Engine& host, int channel, const std::string& code);
// Latches the end of the channel's code chip, commits it and announces it
// (codeChipEnded); the barcode state becomes 3. False when no code chip is
// open on the channel or its end is already latched (a late report: logged).
bool EndCodeChip(Engine& host, int channel, const Outcome& outcome);
// The dialog has reported the latched end: the channel is free for the next chip.
void ReportCodeChip(Engine& host, int channel);

// Off-line monitoring: the units program chips stand-alone once told to run,
// and the host watches. Every chip a unit reports work on (a progress report
// or its completion) while no attempt is open on its channel is a code chip
// without a code, begun there and ended by its completion (the unit's result
// code), by the unit's silence or a lost link, and put on record through the
// same end as a barcode chip; its channel is free again right after. The
// mode lasts until the next run of any other command.
inline constexpr const char* kOfflineRunName = "offline";
void StartOfflineMonitoring(Engine& host);
bool OfflineMonitoring(const Engine& host);
// Ends every open attempt as Interrupted (a signal, the window's Exit), each
// on record before the program goes.
void InterruptAttempts(Engine& host);
// Attempts begun and not yet ended.
int OpenAttempts(const Engine& host);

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
