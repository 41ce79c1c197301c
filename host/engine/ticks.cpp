#include "engine/ticks.h"

#include <cstdio>
#include <fstream>

#include "common/atomic_file.h"
#include "engine/commands.h"
#include "engine/dispatch.h"
#include "engine/engine.h"
#include "engine/operation.h"

namespace velcor {

void TickChannels(Engine& h) {
    for (int ch = 0; ch < kChannelCount; ++ch) {
        ChannelLink& c = h.link.channel(ch);
        ChannelAttempt& at = h.attempts[static_cast<std::size_t>(ch)];
        // A code chip the unit runs by itself: a unit silent for too long
        // ends it as a time-out.
        if (c.busy == 0 && at.kind == AttemptKind::CodeChip && !at.ended && at.silenceTicks > 0 && --at.silenceTicks == 0) {
            h.LogChannelLine("操作超时！", ch);
            EndCodeChip(h, ch, c.linkLost != 0 ? Outcome::Lost() : Outcome::TimedOut());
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
        WriteResultFile(h);
        h.job.closeMainWindow();
    }
    if (h.ticks.announcedOkTotal != h.state.totalOkCount) {
        h.ticks.announcedOkTotal = h.state.totalOkCount;
        h.events.totalsChanged(h.state.totalOkCount);
    }
}

void TickUnattendedStart(Engine& h) {
    if (!h.ticks.unattendedStartPending) return;
    if (h.portList.items().size() > h.state.unitCount) return;
    h.ticks.unattendedStartPending = false;
    if (h.state.unattendedMode == 0) return;
    const std::string& path = h.state.cmdProjectPath;
    std::ifstream probe(path);
    if (!probe) {
        h.state.unattendedFailed = 1;
        h.LogLine("File of " + path + " is not found!");
        return;
    }
    h.state.downloadDoneCount = 0;
    if (h.job.openProject(path) != 0) {
        h.LogLine("Open Project Error, Download exit!");
        return;
    }
    DownloadAllChannels(h);
}

void WriteResultFile(Engine& h) {
    const std::string path = (h.dataDir.empty() ? h.state.appDir : h.dataDir) + kResultFileName;
    const std::string text = std::string(h.state.unattendedFailed ? "Download Failed." : "Download Success.") + "\n";
    std::string error;
    if (!WriteFileAtomically(path, text, error)) h.op.error("Cannot write " + path + ": " + error);
}

}  // namespace velcor
