#include "engine/ticks.h"

#include <cstdio>
#include <sys/stat.h>

#include "common/atomic_file.h"
#include "engine/commands.h"
#include "engine/dispatch.h"
#include "engine/engine.h"
#include "engine/operation.h"

namespace velcor {

namespace {

bool NoChannelBusy(const Engine& h) {
    for (int ch = 0; ch < kChannelCount; ++ch)
        if (h.link.channel(ch).busy != 0) return false;
    return true;
}

}  // namespace

void TickChannels(Engine& h) {
    for (int ch = 0; ch < kChannelCount; ++ch) {
        ChannelLink& c = h.link.channel(ch);
        ChannelAttempt& at = h.attempts[static_cast<std::size_t>(ch)];
        // A code chip the unit runs by itself: a unit silent for too long
        // ends it as a time-out.
        if (c.busy == 0 && at.kind == AttemptKind::CodeChip && !at.ended && at.silenceTicks > 0 && --at.silenceTicks == 0) {
            h.LogChannelLine("操作超时！", ch);
            EndCodeChip(h, ch, c.linkLost != 0 ? Outcome::Lost() : Outcome::TimedOut());
            // Nobody else reports it. A unit that fell silent may still finish
            // the chip: its end stays latched until the unit's completion, so a
            // late report is that chip's, logged, never a second chip on record.
            // A lost unit comes back as a new connection: its channel is free.
            if (OfflineMonitoring(h) && c.linkLost != 0) ReportCodeChip(h, ch);
            continue;
        }
        if (c.busy == 0) continue;
        // A channel whose handler waits on the operator (a verify difference
        // box) is not timed out under the box.
        if (h.link.inHandler(ch)) continue;
        if (c.timedProgress != 0) h.gaugeState.update(ch, [](Gauge& g) { ++g.progress; });
        if (c.timeoutCounter > 0) --c.timeoutCounter;
        if (c.timeoutCounter == 0) {
            h.LogChannelLine("操作超时！", ch);
            if (c.pendingOp == kOpDynamicCode) c.barcodeState = 3;
            EndOperation(h, ch, c.linkLost != 0 ? Outcome::Lost() : Outcome::TimedOut());
        }
    }
    if (h.state.closeWhenDone != 0 && h.state.downloadDoneCount != 0 &&
        h.state.downloadDoneCount == h.state.unitCount) {
        h.ticks.unattendedDownloadRunning = false;
        WriteResultFile(h);
        h.job.closeMainWindow();
    } else if (h.ticks.unattendedDownloadRunning && h.commandState.starting == 0 && NoChannelBusy(h)) {
        // Every channel of the unattended download has ended. When some
        // did not complete (a failure, a time-out, a lost unit, or no unit
        // at all) the result says so at once instead of never.
        h.ticks.unattendedDownloadRunning = false;
        if (h.state.downloadDoneCount == 0 || h.state.downloadDoneCount != h.state.unitCount)
            EndUnattendedRun(h, "Download did not complete on every unit: " + std::to_string(h.state.downloadDoneCount) +
                                    " of " + std::to_string(h.state.unitCount) + " done.");
    }
    if (h.ticks.announcedOkTotal != h.state.totalOkCount) {
        h.ticks.announcedOkTotal = h.state.totalOkCount;
        h.events.totalsChanged(h.state.totalOkCount);
    }
}

void TickUnattendedStart(Engine& h) {
    if (!h.ticks.unattendedStartPending) return;
    if (h.portList.items().size() > h.state.unitCount) {
        // The unattended run waits for the listed ports to identify, but not
        // for ever: a port that never answers ends the run as failed.
        if (h.state.unattendedMode == 0 || ++h.ticks.identifyWaitTicks < kUnattendedIdentifyTicks) return;
        h.ticks.unattendedStartPending = false;
        EndUnattendedRun(h, "Not every listed port identified a unit within " +
                                std::to_string(kUnattendedIdentifyTicks / 10) + " s, Download exit!");
        return;
    }
    h.ticks.unattendedStartPending = false;
    if (h.state.unattendedMode == 0) return;
    const std::string& path = h.state.cmdProjectPath;
    // Only whether the name is there: the project reader opens it (without
    // waiting on a pipe or a device) and reports what is wrong with it.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        h.LogLine("File of " + path + " is not found!");
        EndUnattendedRun(h, "");
        return;
    }
    h.state.downloadDoneCount = 0;
    if (h.job.openProject(path) != 0) {
        h.LogLine("Open Project Error, Download exit!");
        EndUnattendedRun(h, "");
        return;
    }
    h.ticks.unattendedDownloadRunning = true;
    DownloadAllChannels(h);
}

void EndUnattendedRun(Engine& h, const std::string& why) {
    h.state.unattendedFailed = 1;
    h.ticks.unattendedDownloadRunning = false;
    if (!why.empty()) h.LogLine(why);
    WriteResultFile(h);
    if (h.state.closeWhenDone != 0) h.job.closeMainWindow();
}

void WriteResultFile(Engine& h) {
    const std::string path = (h.dataDir.empty() ? h.state.appDir : h.dataDir) + kResultFileName;
    const std::string text = std::string(h.state.unattendedFailed ? "Download Failed." : "Download Success.") + "\n";
    std::string error;
    if (!WriteFileAtomically(path, text, error)) h.op.error("Cannot write " + path + ": " + error);
}

}  // namespace velcor
