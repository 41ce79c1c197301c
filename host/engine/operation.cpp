/*
 * Turns the unit's unsolicited reports into gauge moves and log lines, and keeps each channel's
 * attempt record from its start to its end. A progress report is checked and then either matched
 * to a row of the phase table, which moves the gauge and logs a fixed line, or handled by the
 * switch: completion, socket events and version or key steps. An attempt is either an operation
 * (StartOperation to EndOperation) or a barcode chip (BeginCodeChip, EndCodeChip, then
 * ReportCodeChip to free the slot). Every end is committed through EngineEvents::commitEnd before
 * it is shown on the gauge or announced, and a failed commit goes out as NotRecorded. LogTotals
 * writes the whole log to a file after every kReportsPerLogFile completion reports.
 */
#include "engine/operation.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "common/byte_order.h"
#include "engine/dispatch.h"
#include "engine/serial_number.h"
#include "engine/station_programming.h"
#include "link/status_codes.h"
#include "engine/engine.h"

namespace velcor {

namespace {

// Each helper makes one gauge update, so each sends exactly one gaugeChanged event.
void SetPercent(Engine& h, int ch, int percent) {
    h.gaugeState.update(ch, [percent](Gauge& g) {
        g.progress = percent;
        g.maximum = 100;
    });
}

void SetPercentBlue(Engine& h, int ch, int percent) {
    h.gaugeState.update(ch, [percent](Gauge& g) {
        g.progress = percent;
        g.maximum = 100;
        g.colour = GaugeColour::Blue;
    });
}

void SetPosition(Engine& h, int ch, int progress, int maximum) {
    h.gaugeState.update(ch, [progress, maximum](Gauge& g) {
        g.progress = progress;
        g.maximum = maximum;
    });
}

// Maps the report's argument byte to the key-programming step it announces; any other value gets
// the fallback line.
const char* KeyProgrammingStep(std::uint8_t a) {
    switch (a) {
        case 0: return "Start to Prog Public Key.......";
        case 3: return "Start to Prog Command Key.......";
        case 5: return "Start to Prog AES Decrypt Key.......";
        case 7: return "Start to Prog MCU Flags.......";
        default: return "Unknow operation......";
    }
}

const char* KeyCheckingStep(std::uint8_t a) {
    switch (a) {
        case 0: return "Start to Read Keys for Checking.......";
        case 3: return "Start to Verify Keys and MCU Flags.......";
        case 5: return "Start to Check Chip Status.......";
        case 7: return "Start to Modify Chip Debug Lock/Unlock Statu.......";
        default: return "Unknow operation......";
    }
}

// Only argument 6 counts as success; any other value is a failure whose code is logged, e.g. 0x15
// gives "Failed! Error Code=0x15.". Both the channel's counts and the run totals move, and then
// LogTotals may write the periodic log file.
void OnCompletion(Engine& h, int ch, std::uint8_t a) {
    ChannelLink& c = h.link.channel(ch);
    char text[96];
    const bool ok = a == 6;
    if (ok) {
        std::snprintf(text, sizeof text, "Progrmming Completed : Successed !");
        ++c.okCount;
        ++h.state.totalOkCount;
    } else {
        std::snprintf(text, sizeof text, "Progrmming Completed : Failed! Error Code=0x%02X.", a);
        ++c.ngCount;
        ++h.state.totalNgCount;
    }
    h.gaugeState.update(ch, [ok, a](Gauge& g) {
        g.colour = ok ? GaugeColour::Blue : GaugeColour::Red;
        g.state = ok ? GaugeState::Ok : GaugeState::Failed;
        g.outcome = ok ? Outcome::Success() : Outcome::Status(a);
        ++(ok ? g.chipsOk : g.chipsNg);
    });
    h.LogChannelLine(text, ch);
    std::snprintf(text, sizeof text, "OK=%u, NG=%u.", static_cast<unsigned>(c.okCount), static_cast<unsigned>(c.ngCount));
    h.LogChannelLine(text, ch);
    LogTotals(h);
    // A second update, made after the log lines, fills the gauge to its maximum, so a completion
    // sends two gaugeChanged events.
    h.gaugeState.update(ch, [](Gauge& g) { g.progress = g.maximum; });
    const ChannelAttempt& at = h.attempts[static_cast<std::size_t>(ch)];
    if (at.kind == AttemptKind::CodeChip) {
        // The unit's result code goes on record either way (6: good).
        Outcome o = ok ? Outcome::Success() : Outcome::Status(a);
        // Success() carries status -1, so the unit's code is set explicitly to put 6 on record as
        // well.
        o.status = a;
        EndCodeChip(h, ch, o);
        // In off-line monitoring nobody else frees the slot, so it is freed at once and the unit's
        // next stand-alone chip can begin a new attempt.
        if (OfflineMonitoring(h)) ReportCodeChip(h, ch);
    } else {
        // EndCodeChip sets the same value on the other branch, so each completion leaves
        // barcodeState at 3.
        c.barcodeState = 3;
    }
}

struct UnitEvent {
    std::uint8_t a;
    std::uint8_t tag[4];
    std::uint8_t state;
    const char* text;
};

// Socket and self-check events, by argument and the four tag bytes.
constexpr UnitEvent kUnitEvents[] = {
    {0, {'P', 'C', 'N', 'I'}, 3, "Chip is connected!"},
    {0, {'P', 'C', 'S', 'R'}, 2, "Chip is disconnected!"},
    {0, {'E', 'K', 'P', 'Y'}, 4, "Key Press is detected!"},
    {0, {'L', 'O', 'C', 'K'}, 6, "Socket is Locked!"},
    {1, {'W', 'P', 'K', 'O'}, 1, "Power On Self-Checking Is OK!"},
    {1, {'W', 'P', 'G', 'N'}, 0, "Power On Self-Checking Is NG or No data!"},
};

// p[2] is the argument and p[3..6] the four tag bytes; an argument of 2 or above is logged as
// unknown, and the tag bytes are not looked at.
void OnUnitEvent(Engine& h, int ch, const std::uint8_t* p) {
    const std::uint8_t a = p[2];
    if (a >= 2) {
        h.LogChannelLine("Unknow Status......", ch);
        return;
    }
    for (const UnitEvent& e : kUnitEvents) {
        if (e.a != a || p[3] != e.tag[0] || p[4] != e.tag[1] || p[5] != e.tag[2] || p[6] != e.tag[3]) continue;
        // The state is kept in both the channel link and the application state, so readers of
        // either see the same value.
        h.link.channel(ch).chipEventState = e.state;
        h.state.chipEventState[static_cast<std::size_t>(ch)] = e.state;
        // State 2 is the "disconnected" row: the gauge empties for the next chip.
        if (e.state == 2) h.gaugeState.update(ch, [](Gauge& g) { g.progress = 0; });
        h.LogChannelLine(e.text, ch);
        return;
    }
    // A known argument with unknown tag bytes: the state stays, the line is empty.
    h.LogChannelLine("", ch);
}

// The progress phases that move the gauge and log a fixed line.
enum class GaugeMove : std::uint8_t {
    Percent,       // progress = percent of 100
    PercentBlue,   // the same, and the gauge turns blue
    Position,      // progress = reported position + 2 of the reported total
    PositionBlue,  // the same, and the gauge turns blue
};

// One row for each phase code that moves the gauge and logs a fixed line; codes without a row go
// to the switch in OnProgressReport.
struct PhaseRow {
    std::uint8_t phase;
    GaugeStep step;  // what the unit is doing now (None: the gauge's step stays)
    GaugeMove move;
    int percent;
    const char* text;
    bool firstBlockOnly;  // the line only with the first block (position 0)
    bool gaugeAfterLine;
};

// Example: phase 0x40 with position 0 logs its line and sets the gauge to 2 of the reported total;
// later blocks only move it. The two rows with gaugeAfterLine log their line before moving the
// gauge.
constexpr PhaseRow kPhases[] = {
    {0x10, GaugeStep::None, GaugeMove::PercentBlue, 5, "Initial Programming Interface ....", false, false},
    {0x20, GaugeStep::BlankCheck, GaugeMove::Percent, 50, "Chip Blank Checking....", false, false},
    {0x30, GaugeStep::Erase, GaugeMove::Percent, 50, "Do Chip Erasing....", false, false},
    {0x40, GaugeStep::Program, GaugeMove::PositionBlue, 0, "Do Main Flash Programming....", true, false},
    {0x50, GaugeStep::Program, GaugeMove::Position, 0, "Do EEP Data Programming....", false, false},
    {0x52, GaugeStep::Program, GaugeMove::Position, 0, "Do BSL Data Programming....", false, false},
    {0x70, GaugeStep::Verify, GaugeMove::PercentBlue, 50, "Do Main Flash Verification....", false, false},
    {0x80, GaugeStep::Verify, GaugeMove::Percent, 50, "Do EEP Data Verification....", false, false},
    {0x90, GaugeStep::Program, GaugeMove::Percent, 30, "Program and Verify SE Firmware Image....", true, false},
    {0x93, GaugeStep::Program, GaugeMove::Percent, 60, "Program and Verify SE Upgrade APP....", true, false},
    {0x95, GaugeStep::Program, GaugeMove::Percent, 80, "Start SE Firmware Upgrade....", false, false},
    {0xA0, GaugeStep::Lock, GaugeMove::Percent, 50, "Do Chip Lock Data Programming....", false, false},
    {0xE7, GaugeStep::Program, GaugeMove::Percent, 60, "Start to Check Current XSE Version......", false, true},
    {0xEA, GaugeStep::Program, GaugeMove::Percent, 90, "Start to Upgrade XSE Firmware......", false, true},
};

// A linear search of the table; null means the phase is handled by the switch or ignored.
const PhaseRow* FindPhase(std::uint8_t phase) {
    for (const PhaseRow& row : kPhases)
        if (row.phase == phase) return &row;
    return nullptr;
}

void MoveGauge(Engine& h, int ch, const PhaseRow& row, int progress, int total) {
    // The unit is at work on the chip: the gauge says so, and in which step.
    const Gauge& now = h.gaugeState.at(ch);
    // The state and step are written only when they change, so a run of reports from the same step
    // sends one extra event at most.
    if (now.state != GaugeState::Running || (row.step != GaugeStep::None && now.step != row.step)) {
        h.gaugeState.update(ch, [&row](Gauge& g) {
            g.state = GaugeState::Running;
            if (row.step != GaugeStep::None) g.step = row.step;
            g.outcome = Outcome::Success();
        });
    }
    switch (row.move) {
        // The percent modes use the row's fixed value and ignore the reported position and total.
        case GaugeMove::Percent: return SetPercent(h, ch, row.percent);
        case GaugeMove::PercentBlue: return SetPercentBlue(h, ch, row.percent);
        case GaugeMove::Position: return SetPosition(h, ch, progress, total);
        case GaugeMove::PositionBlue:
            h.gaugeState.update(ch, [progress, total](Gauge& g) {
                g.progress = progress;
                g.maximum = total;
                g.colour = GaugeColour::Blue;
            });
            return;
    }
}

// Maps the pending operation code to the gauge step; any code not listed, idle included, shows as
// Read.
GaugeStep StepOf(std::uint8_t pendingOp) {
    switch (pendingOp) {
        case kOpDownload:
        case kOpBslDownload:
        case kOpSeDownload:
        case kOpSeAppDownload: return GaugeStep::Download;
        case kOpBlankCheck: return GaugeStep::BlankCheck;
        case kOpErase: return GaugeStep::Erase;
        case kOpProgram:
        case kOpDataFlash:
        case kOpProgramBsl:
        case kOpWriteUserData:
        case kOpSeUpgrade:
        case kOpProgramSe: return GaugeStep::Program;
        case kOpVerify: return GaugeStep::Verify;
        case kOpWriteLock: return GaugeStep::Lock;
        case kOpDynamicCode: return GaugeStep::Code;
        default: return GaugeStep::Read;
    }
}

}  // namespace

namespace {

// Commits an end; the outcome that goes out.
Outcome Committed(Engine& host, int channel, const std::string* code, const Outcome& outcome) {
    // commitEnd returns true when it is not overridden, so without a production store every end
    // goes out unchanged.
    if (host.events.commitEnd(channel, code, outcome)) return outcome;
    host.LogChannelLine(std::string("The end (") + OutcomeKindName(outcome.kind) +
                            ") could not be put on record: NOT RECORDED.",
                        channel);
    return Outcome::Unrecorded(outcome);
}

}  // namespace

// Refuses while the slot holds any attempt, including a code chip that has ended but not yet been
// freed by ReportCodeChip, so a chip is never overwritten before it is reported.
bool BeginCodeChip(Engine& host, int channel, const std::string& code) {
    ChannelAttempt& at = host.attempts[static_cast<std::size_t>(channel)];
    if (at.kind != AttemptKind::None) {
        host.LogChannelLine("The channel's previous chip is still open: code \"" + code + "\" not sent.", channel);
        return false;
    }
    at.kind = AttemptKind::CodeChip;
    at.ended = false;
    at.outcome = Outcome::Success();
    at.code = code;
    at.silenceTicks = 0;
    at.unitStarted = false;
    host.events.codeChipStarted(channel, code);
    return true;
}

// The first end wins: a later end, such as a time-out after the completion report, is logged and
// ignored, and the function returns false. Returns false as well when the channel's attempt is not
// a code chip.
bool EndCodeChip(Engine& host, int channel, const Outcome& outcome) {
    ChannelAttempt& at = host.attempts[static_cast<std::size_t>(channel)];
    if (at.kind != AttemptKind::CodeChip) return false;
    if (at.ended) {
        host.LogChannelLine(std::string("A later end (") + OutcomeKindName(outcome.kind) +
                                ") for the chip already ended as " + OutcomeKindName(at.outcome.kind) + " is ignored.",
                            channel);
        return false;
    }
    at.ended = true;
    at.silenceTicks = 0;
    ChannelLink& c = host.link.channel(channel);
    // A pending dynamic-code command belongs to this chip, so its busy state is cleared together
    // with the chip's end.
    if (c.pendingOp == kOpDynamicCode) {
        c.busy = 0;
        c.timedProgress = 0;
        c.pendingOp = kOpIdle;
    }
    c.barcodeState = 3;
    // Committed before codeChipEnded is called, so listeners see the outcome as it went on record.
    at.outcome = Committed(host, channel, &at.code, outcome);
    host.events.codeChipEnded(channel, at.code, at.outcome);
    return true;
}

// Frees the slot only for a code chip that has ended; an open one stays, so it cannot be lost.
void ReportCodeChip(Engine& host, int channel) {
    ChannelAttempt& at = host.attempts[static_cast<std::size_t>(channel)];
    if (at.kind != AttemptKind::CodeChip || !at.ended) return;
    at.kind = AttemptKind::None;
    at.ended = false;
    at.code.clear();
}

void StartOfflineMonitoring(Engine& host) {
    host.commandState.runName = kOfflineRunName;
    ++host.commandState.runCount;
}

// Compares the contents with strcmp, so any copy of the same name counts as off-line monitoring,
// not only the pointer that StartOfflineMonitoring stored.
bool OfflineMonitoring(const Engine& host) { return std::strcmp(host.commandState.runName, kOfflineRunName) == 0; }

// Only attempts that are begun and not yet ended are closed; each one is ended as Interrupted by
// the function that matches its kind.
void InterruptAttempts(Engine& host) {
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const ChannelAttempt& at = host.attempts[static_cast<std::size_t>(ch)];
        if (at.kind == AttemptKind::None || at.ended) continue;
        host.LogChannelLine("Stopped while the chip was in progress.", ch);
        if (at.kind == AttemptKind::CodeChip) EndCodeChip(host, ch, Outcome::Interruption());
        else EndOperation(host, ch, Outcome::Interruption());
    }
}

int OpenAttempts(const Engine& host) {
    int n = 0;
    for (const ChannelAttempt& at : host.attempts) n += at.kind != AttemptKind::None && !at.ended ? 1 : 0;
    return n;
}

// Precondition: the caller has set pendingOp, because it chooses the gauge step. The block index,
// time-out counter and block total start over at each stage. The gauge starts at 2, the same
// offset that progress reports add to the unit's position.
void StartOperation(Engine& host, int channel, int gaugeMaximum) {
    ChannelLink& c = host.link.channel(channel);
    // Every caller sets the pending code first: it names the step.
    const GaugeStep step = StepOf(c.pendingOp);
    // The first stage begins the attempt; later stages run on in it.
    ChannelAttempt& at = host.attempts[static_cast<std::size_t>(channel)];
    if (at.kind == AttemptKind::None) {
        at.kind = AttemptKind::Operation;
        at.ended = false;
        at.outcome = Outcome::Success();
    }
    c.downloadStarted = 0;
    c.blockIndex = 0;
    c.timeoutCounter = kOperationTimeoutTicks;
    c.busy = 1;
    c.blockTotal = host.chip.programSizeKB;
    host.gaugeState.update(channel, [gaugeMaximum, step](Gauge& g) {
        g.progress = 2;
        g.maximum = gaugeMaximum;
        g.colour = GaugeColour::Blue;
        g.step = step;
        g.state = GaugeState::Running;
        g.outcome = Outcome::Success();
    });
    c.linkLost = 0;
    // Cleared so that a later successful end carries only a status that this operation's replies
    // set.
    host.dispatch.replyStatus[static_cast<std::size_t>(channel)] = -1;
    host.events.channelStarted(channel);
}

// Decides whether a chip was counted before pendingOp is cleared, because that decision reads it.
// Example: in the automatic sequence an end while the gauge shows Verify counts a chip; a
// read-back, with step Read, does not.
void EndOperation(Engine& host, int channel, const Outcome& outcome) {
    ChannelLink& c = host.link.channel(channel);
    c.busy = 0;
    c.timedProgress = 0;
    // A chip was programmed (or failed to be): a step of the automatic
    // sequence, or programming on its own; reads and single steps are not chips.
    const GaugeStep step = host.gaugeState.at(channel).step;
    const bool programming = c.pendingOp == kOpProgram || c.pendingOp == kOpDataFlash || c.pendingOp == kOpProgramBsl;
    const bool chip = programming || (c.autoSequence != 0 && (step == GaugeStep::BlankCheck || step == GaugeStep::Erase ||
                                                               step == GaugeStep::Program || step == GaugeStep::Verify ||
                                                               step == GaugeStep::Lock));
    // The gauge shows the end as it went on record (a failed commit is "not recorded").
    const auto showEnd = [&host, channel, chip](const Outcome& shown) {
        const bool failed = shown.failed();
        host.gaugeState.update(channel, [failed, chip, &shown](Gauge& g) {
            g.colour = failed ? GaugeColour::Red : GaugeColour::Blue;
            g.progress = g.maximum;
            g.state = failed ? GaugeState::Failed : GaugeState::Ok;
            g.outcome = shown;
            if (chip) ++(failed ? g.chipsNg : g.chipsOk);
        });
    };
    ChannelAttempt& at = host.attempts[static_cast<std::size_t>(channel)];
    // A dynamic-code command's end is its chip's.
    if (at.kind == AttemptKind::CodeChip) {
        const bool first = EndCodeChip(host, channel, outcome);
        c.pendingOp = kOpIdle;
        // When the chip had already ended, the raw outcome is shown, because at.outcome belongs to
        // the earlier end.
        showEnd(first ? at.outcome : outcome);
        return;
    }
    c.pendingOp = kOpIdle;
    // A success carries the status the unit answered with last.
    Outcome ended = outcome;
    // Example: Success() has status -1, so the status of the last reply to this operation goes on
    // record with it.
    if (ended.kind == OutcomeKind::Ok && ended.status < 0)
        ended.status = host.dispatch.replyStatus[static_cast<std::size_t>(channel)];
    // Runs before the attempt check, so serial-number bookkeeping happens even when no attempt was
    // begun.
    FinishChannelSerial(host, channel, ended);
    if (at.kind != AttemptKind::Operation) {  // nothing was begun: nothing to end
        showEnd(outcome);
        return;
    }
    // The slot is freed before the commit, so an end that cannot be recorded still leaves the
    // channel free for its next operation.
    at.kind = AttemptKind::None;
    const Outcome recorded = Committed(host, channel, nullptr, ended);
    showEnd(recorded);
    // The gauge shows the end before channelEnded is announced.
    host.events.channelEnded(channel, recorded);
}

// A report needs 8 bytes whose sum modulo 256 is zero; otherwise it is dropped without a log line.
// Position and total are little-endian 16-bit values at bytes 3 and 5; for example, position 10 of
// 64 shows as 12 of 64.
void OnProgressReport(Engine& host, int channel, std::size_t length) {
    if (length < 8) return;
    ChannelLink& c = host.link.channel(channel);
    const std::uint8_t* p = c.packet.data();
    std::uint8_t sum = 0;
    for (int i = 0; i < 8; ++i) sum = static_cast<std::uint8_t>(sum + p[i]);
    if (sum != 0) return;

    const std::uint8_t phase = p[1];
    const std::uint8_t a = p[2];
    const std::uint16_t pos = Le16(p + 3);
    const std::uint16_t total = Le16(p + 5);
    const int progress = pos + 2;
    // After this the checks below treat the channel as idle, so the chip's silence counting can
    // start.
    if (phase == 0x10 && c.pendingOp == kOpDynamicCode) c.busy = 0;  // dynamic code: the unit goes on by itself
    ChannelAttempt& at = host.attempts[static_cast<std::size_t>(channel)];
    // Off-line monitoring: a unit working on a chip nobody began is one of
    // its stand-alone chips (its socket events are not).
    if (phase != 0xFA && at.kind == AttemptKind::None && c.busy == 0 && OfflineMonitoring(host))
        BeginCodeChip(host, channel, "");
    // A code chip's unit is heard: its silence is counted from here.
    if (at.kind == AttemptKind::CodeChip && !at.ended && c.busy == 0) {
        // Reloaded on every report, so only an unbroken silence of kCodeChipSilenceTicks can end
        // the chip.
        at.silenceTicks = kCodeChipSilenceTicks;
        at.unitStarted = true;
    }
    if (const PhaseRow* row = FindPhase(phase)) {
        if (!row->gaugeAfterLine) MoveGauge(host, channel, *row, progress, total);
        if (row->text != nullptr && (!row->firstBlockOnly || pos == 0)) host.LogChannelLine(row->text, channel);
        if (row->gaugeAfterLine) MoveGauge(host, channel, *row, progress, total);
        return;
    }
    char text[96];
    switch (phase) {
        case 0x59:
            // The total is printed negated as 16 bits: a total of 0x0010 shows as 0xFFF0.
            std::snprintf(text, sizeof text, "Current EEP Data CRC/ACC Sum : 0x%04X/0x%04X.", pos,
                          static_cast<std::uint16_t>(-total));
            host.LogChannelLine(text, channel);
            break;
        case 0xE3:
            host.LogChannelLine(KeyProgrammingStep(a), channel);
            break;
        case 0xE5:
            host.LogChannelLine(KeyCheckingStep(a), channel);
            break;
        case 0xE9:
            // The total is printed before the position: a total of 0x0002 and a position of 0x0001
            // give "0x0002.0001".
            std::snprintf(text, sizeof text, "Read Chip SEx Version is : 0x%04X.%04X.", total, pos);
            host.LogChannelLine(text, channel);
            break;
        case 0xF0:
        case 0xF1:
            OnCompletion(host, channel, a);
            break;
        case 0xFA:
            OnUnitEvent(host, channel, p);
            break;
        default:
            break;
    }
}

// Byte 2 gives the data length n; bytes 1 to 3+n must sum to zero modulo 256. For n = 4 at least 8
// bytes are needed, and a frame shorter than 3 bytes always fails.
void OnReadoutReport(Engine& host, int channel, std::size_t length) {
    const std::uint8_t* p = host.link.channel(channel).packet.data();
    // Type, length, data and the check byte must all have arrived.
    const std::size_t n = length >= 3 ? p[2] : 0;
    bool good = length >= 4 + n;
    if (good) {
        std::uint8_t sum = 0;
        for (std::size_t i = 1; i <= 3 + n; ++i) sum = static_cast<std::uint8_t>(sum + p[i]);
        good = sum == 0;
    }
    if (!good) {
        host.LogChannelLine("Received Packet Data Error!", channel);
        return;
    }
    // Only types 0x48 (serial-number text) and 0xA5 (UID bytes in hex) are logged; any other type
    // passing the check is ignored.
    if (p[1] == 0x48) {
        std::string text = "Read Out Current Programmed SN Code Is : ";
        // The code as the unit read it: made safe for the log and a terminal.
        text += TerminalSafe(std::string_view(reinterpret_cast<const char*>(p + 3), n));
        host.LogChannelLine(text, channel);
    } else if (p[1] == 0xA5) {
        std::string text = "Read Out Chip UID :";
        char b[8];
        for (std::size_t i = 0; i < n; ++i) {
            std::snprintf(b, sizeof b, " %02X", p[3 + i]);
            text += b;
        }
        host.LogChannelLine(text, channel);
    }
}

// Every '-', '/' and ':' from the date and time becomes '_', so "yyyy-MM-dd" and "HH:mm:ss" give a
// file name without those separators.
std::string PeriodicLogName(const std::string& date, const std::string& time) {
    std::string name = "RuvOZi_" + date + "_" + time + ".log";
    // Only the date and time carry separators; the fixed prefix is kept as is.
    for (std::size_t i = 6; i < name.size(); ++i)
        if (name[i] == '-' || name[i] == '/' || name[i] == ':') name[i] = '_';
    return name;
}

// Each call logs the totals and counts one report. When the count reaches kReportsPerLogFile it
// goes back to zero and the whole log is written to a time-stamped file. If the write fails the
// operator is told, and the next try comes only after another full count.
void LogTotals(Engine& host) {
    ++host.dispatch.reportCounter;
    char text[128];
    std::snprintf(text, sizeof text, ">---------- Total OK Number is : %d, NG is %d ----------",
                  static_cast<int>(host.state.totalOkCount), static_cast<int>(host.state.totalNgCount));
    host.MemoLine(text);
    if (host.dispatch.reportCounter < kReportsPerLogFile) return;
    host.dispatch.reportCounter = 0;
    const std::string dir = host.dataDir.empty() ? host.state.appDir : host.dataDir;
    // The name is appended without adding a separator, so the directory string must end with one.
    const std::string path = dir + PeriodicLogName(host.dateText(), host.timeText());
    if (!host.job.writeLog(path)) host.op.error("Cannot create file \"" + path + "\".");
    host.MemoLine("");
}

void ReportStatus(Engine& host, int channel, std::uint8_t code) {
    host.LogChannelLine(StatusText(code), channel);
    host.events.statusReported(channel, code);
    // Only the two success codes beep; every other code is only logged and reported.
    if (code == kStatusSuccess || code == kStatusUnitOk) host.op.beep();
}

}  // namespace velcor
