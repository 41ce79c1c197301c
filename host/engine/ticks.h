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
};

inline constexpr const char* kResultFileName = "ResDW.Txt";

void TickChannels(Engine& engine);
void TickUnattendedStart(Engine& engine);
// Writes "Download Failed." or "Download Success." to ResDW.Txt; an error box
// when the file cannot be written.
void WriteResultFile(Engine& engine);

}  // namespace velcor
