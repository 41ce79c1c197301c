/*
 * Implements the two timer ticks and the result file. Timer1Timer advances the gauges of busy
 * channels and counts down their time-outs. It ends any operation whose count reaches zero and,
 * when asked to, closes the window once every unit is done. Timer2Timer waits until the port list
 * is no longer than unitCount and then stops itself. In unattended mode it then opens the
 * command-line project and downloads to all channels.
 */
#include "shell/timers.h"

#include <cstdio>
#include <fstream>

#include "link/dispatch.h"
#include "link/operation.h"
#include "shell/commands.h"
#include "shell/host.h"

namespace velcor {

void Timer1Timer(Host& h) {
    for (int ch = 0; ch < kChannelCount; ++ch) {
        ChannelLink& c = h.link.channel(ch);
        if (c.busy == 0) continue;
        if (c.timedProgress != 0) h.gauges.update(ch, [](Gauge& g) { ++g.progress; });
        if (c.timeoutCounter > 0) --c.timeoutCounter;
        // A counter already at zero also ends the operation, so a busy channel with no time-out
        // set ends on the next tick.
        if (c.timeoutCounter == 0) {
            h.LogChannelLine("操作超时！", ch);
            // A timed-out dynamic-code operation sets barcodeState to 3 before the operation ends.
            if (c.pendingOp == kOpDynamicCode) c.barcodeState = 3;
            EndOperation(h, ch, true);
        }
    }
    // Needs the OFF argument, at least one finished unit, and every counted unit finished.
    if (h.state.closeWhenDone != 0 && h.state.downloadDoneCount != 0 &&
        h.state.downloadDoneCount == h.state.unitCount) {
        WriteResultFile(h);
        if (h.timerState.closeMainWindow) h.timerState.closeMainWindow();
    }
    const std::string counter = "Counter:  " + std::to_string(h.state.totalOkCount);
    // The panel is set only when its text changes, so observers are not notified on every tick.
    if (h.panels.statusPanel(3) != counter) h.panels.setStatusPanel(3, counter);
}

void Timer2Timer(Host& h) {
    if (!h.timerState.timer2Running) return;
    // While more ports are listed than units counted, the timer keeps waiting; unattended mode is
    // checked only after it stops.
    if (h.portList.items().size() > h.state.unitCount) return;
    h.timerState.timer2Running = false;
    if (h.state.unattendedMode == 0) return;
    const std::string& path = h.state.cmdProjectPath;
    std::ifstream probe(path);
    // A missing project file marks the run failed, which WriteResultFile later reports.
    if (!probe) {
        h.state.unattendedFailed = 1;
        h.LogLine("File of " + path + " is not found!");
        return;
    }
    h.state.downloadDoneCount = 0;
    // Without an openProject hook the result is 1, so no download starts.
    const int result = h.timerState.openProject ? h.timerState.openProject(path) : 1;
    if (result != 0) {
        h.LogLine("Open Project Error, Download exit!");
        return;
    }
    DownloadAllChannels(h);
}

void WriteResultFile(Host& h) {
    // Uses the same directory choice as FormClose; an error box appears when opening or writing
    // fails.
    const std::string path = (h.dataDir.empty() ? h.state.appDir : h.dataDir) + kResultFileName;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (f) f << (h.state.unattendedFailed ? "Download Failed." : "Download Success.") << "\n";
    if (!f) h.op.error("Cannot write " + path);
}

}  // namespace velcor
