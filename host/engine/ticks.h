// The two ticks the front-end drives: every 10 ms the channel tick (timed
// progress, time-outs, close-when-done, the totals) and every 100 ms the
// unattended-start tick (wait until every listed port has identified, then
// the unattended download).
#pragma once
#include <string>

namespace velcor {

class Engine;

struct TickState {
    // The unattended-start tick still waits for its moment; it runs once.
    bool unattendedStartPending = true;
    // The totals last announced.
    int announcedOkTotal = -1;
    // Unattended mode: ticks spent waiting for the listed ports to identify,
    // and the download started from the command line still running.
    int identifyWaitTicks = 0;
    bool unattendedDownloadRunning = false;
};

// How long (100 ms ticks) an unattended run waits for every listed port to
// identify before it ends as failed.
inline constexpr int kUnattendedIdentifyTicks = 300;

inline constexpr const char* kResultFileName = "ResDW.Txt";

void TickChannels(Engine& engine);
void TickUnattendedStart(Engine& engine);
// Ends an unattended run as failed: `why` in the log (when not empty),
// "Download Failed." in the result file, and the window closed when "OFF" was
// given.
void EndUnattendedRun(Engine& engine, const std::string& why);
// Writes "Download Failed." or "Download Success." to ResDW.Txt; an error box
// when the file cannot be written.
void WriteResultFile(Engine& engine);

}  // namespace velcor
