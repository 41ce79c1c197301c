/*
 * Drives code programming for the four-channel station dialog and the single-channel barcode
 * dialog, on top of the engine's channel links and attempts. StationProgramming takes station
 * messages through OnChunk, keeps each channel's code in code_ and sets its barcode state. Timer2
 * then starts or refuses a channel when its unit reports a chip connected. Timer1 reports each
 * ended attempt and takes the next chip's state from waiting_. BarcodeProgramming starts channel 0
 * straight from a typed code and polls for its end in Timer1. Both start a chip in the same order:
 * barcode state Started, MarkDynamicCodeStart, BeginCodeChip, chipStarted, then SendDynamicCode.
 */
#include "engine/station_programming.h"

#include <algorithm>
#include <cstdio>

#include "engine/engine.h"
#include "engine/operation.h"
#include "link/packets.h"

namespace velcor {

namespace {

// The two Show methods write these to settings.barcodeModeByte: 0x55 for the station dialog, 0x33
// for the single-channel one.
constexpr std::uint8_t kStationModeByte = 0x55;
constexpr std::uint8_t kSingleModeByte = 0x33;
// These are chipEventState values. Timer2 acts on 3, and TakeUpChip writes 1 so the same report is
// not acted on twice.
constexpr std::uint8_t kChipConnected = 3;
constexpr std::uint8_t kChipTakenUp = 1;

std::string Channel(const char* format, int channel) {
    // snprintf cuts output past 63 characters. Channels are shown one-based, so channel 0 is C1.
    char text[64];
    std::snprintf(text, sizeof text, format, channel + 1);
    return text;
}

}  // namespace

const char* ChipResultName(ChipResult r) {
    switch (r) {
        case ChipResult::Ok: return "ok";
        case ChipResult::Failed: return "failed";
        case ChipResult::TimedOut: return "timeout";
        case ChipResult::InvalidCode: return "invalid-code";
    }
    // Reached only for a value outside the enum.
    return "failed";
}

Outcome ChipOutcome(ChipResult r) {
    // Each result sets only kind; the other fields keep Outcome's defaults.
    Outcome o;
    switch (r) {
        case ChipResult::Ok: o.kind = OutcomeKind::Ok; break;
        case ChipResult::Failed: o.kind = OutcomeKind::UnitStatus; break;
        case ChipResult::TimedOut: o.kind = OutcomeKind::Timeout; break;
        case ChipResult::InvalidCode: o.kind = OutcomeKind::Refused; break;
    }
    return o;
}

void MarkDynamicCodeStart(Engine& engine, int channel) {
    ChannelLink& c = engine.link.channel(channel);
    c.receiveFill = 0;
    c.timeoutCounter = kDynamicCodeStartTicks;
    c.pendingOp = kOpDynamicCode;
    c.busy = 1;
    c.autoSequence = 0;
}

StationProgramming::StationProgramming(Engine& engine, StationListener& listener)
    : engine_(engine), listener_(listener) {}

bool StationProgramming::english() const { return engine_.state.languageFlag != 0; }

void TakeUpChip(Engine& engine, int channel) {
    // Channels out of range are ignored instead of indexing past the arrays.
    if (channel < 0 || channel >= kChannelCount) return;
    // Both the engine state, which Timer2 tests, and the link's copy are set, so Timer2 does not
    // start the same chip again.
    engine.state.chipEventState[static_cast<std::size_t>(channel)] = kChipTakenUp;
    engine.link.channel(channel).chipEventState = kChipTakenUp;
}

void StationProgramming::Memo(const std::string& line) { listener_.memoLine(line); }

void StationProgramming::Show() {
    // Each call starts a new run, so runCount grows by one per Show.
    engine_.settings.barcodeModeByte = kStationModeByte;
    // One command run: the chips of this session share a job on record.
    engine_.commandState.runName = "station";
    ++engine_.commandState.runCount;
}

void StationProgramming::OnChunk(const std::uint8_t* data, std::size_t count) {
    // The length is read for each chunk, so a change of SpinEditLEN applies to the next message.
    // Feed may call OnMessage several times or, while a message is held, not at all.
    const std::size_t length = settings.codeLength;
    receiver_.Feed(data, count, length, [&](const StationChunkReport& r) { OnMessage(r); });
}

void StationProgramming::OnMessage(const StationChunkReport& r) {
    // Every report empties the memo, so after a read the memo shows only its last message.
    listener_.memoCleared();
    // The byte count and the message; the channel lines follow the new states.
    for (std::size_t i = 0; i < r.lines.size() && i < 2; ++i) Memo(TerminalSafe(r.lines[i]));
    // A zero-length chunk leaves codes, states and waiting_ as they were.
    if (!r.parsed) return;
    for (std::size_t c = 0; c < kStationChannels; ++c) {
        const int ch = static_cast<int>(c);
        ChannelLink& link = engine_.link.channel(ch);
        const bool inProgress = engine_.attempts[c].kind != AttemptKind::None;
        // A valid code is kept even while a chip is in progress. A message without one leaves
        // code_ unchanged, and only the barcode state marks the channel as having none.
        if (r.codes.code[c]) code_[c] = *r.codes.code[c];
        if (inProgress) {
            // The chip in the socket keeps its code and its end; the new
            // code (or none) is for the next chip.
            waiting_[c] = r.codes.code[c].has_value();
            if (waiting_[c])
                engine_.LogChannelLine("Code \"" + TerminalSafe(code_[c]) +
                                           "\" received while the chip is in progress: kept for the next chip.",
                                       ch);
            else
                engine_.LogChannelLine("Message without a valid code while the chip is in progress: the next chip has none.",
                                       ch);
            continue;
        }
        // With no chip open, the state follows this message at once: a chip connected later starts
        // (Received) or is refused (None).
        waiting_[c] = false;
        link.barcodeState = r.codes.code[c] ? kBarcodeReceived : kBarcodeNone;
    }
    for (std::size_t i = 2; i < r.lines.size(); ++i) Memo(TerminalSafe(r.lines[i]));
    for (std::size_t c = 0; c < kStationChannels; ++c)
        if (r.codes.code[c]) listener_.codeReceived(static_cast<int>(c), code_[c]);
}

void StationProgramming::Timer1() {
    // A message the station split: what arrived is read after a while.
    receiver_.Tick(settings.codeLength, [&](const StationChunkReport& r) { OnMessage(r); });
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        ChannelLink& c = engine_.link.channel(ch);
        ChannelAttempt& at = engine_.attempts[i];
        if (at.kind == AttemptKind::CodeChip && at.ended) {
            // The end is latched and on record: reported once, here.
            const std::string code = at.code;
            const Outcome outcome = at.outcome;
            ReportCodeChip(engine_, ch);
            // A code that came during the chip lets the next chip start; without one, the next
            // chip is refused.
            c.barcodeState = waiting_[i] ? kBarcodeReceived : kBarcodeNone;
            waiting_[i] = false;
            Memo(Channel("> C%d : Programming End!", ch));
            listener_.chipDone(ch, code, outcome);
            continue;
        }
        // Only a Finished state with no attempt open reaches the reset below.
        if (c.barcodeState != kBarcodeFinished || at.kind != AttemptKind::None) continue;
        // A completion for a chip this dialog did not start.
        c.barcodeState = kBarcodeNone;
        Memo(Channel("> C%d : Programming End!", ch));
    }
}

void StationProgramming::Refuse(int ch) {
    // A chip without a valid code is an attempt of its own, refused at once.
    if (!BeginCodeChip(engine_, ch, std::string())) return;
    engine_.gaugeState.update(ch, [](Gauge& g) {
        g.progress = g.maximum;
        g.colour = GaugeColour::Red;
    });
    EndCodeChip(engine_, ch, Outcome::Refusal());
}

void StationProgramming::Timer2() {
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        if (engine_.state.chipEventState[i] != kChipConnected) continue;
        // While the records cannot be written the chip waits in its socket.
        if (engine_.attempts[i].kind == AttemptKind::None && !engine_.job.recordsReady()) continue;
        // From here the connection is spent, even when the chip is ignored below.
        TakeUpChip(engine_, ch);
        ChannelLink& c = engine_.link.channel(ch);
        if (engine_.attempts[i].kind != AttemptKind::None) {
            engine_.LogChannelLine("Chip connected while the chip before is still open: ignored.", ch);
            continue;
        }
        // Only Received starts and only None refuses; a Started or Finished state leaves the
        // taken-up chip alone.
        if (c.barcodeState == kBarcodeReceived) {
            StartChannelProgramming(ch);
        } else if (c.barcodeState == kBarcodeNone) {
            Memo(Channel("> C%d : Invalid Barcode!", ch));
            engine_.LogChannelLine("Invalid Bar Code!", ch);
            Refuse(ch);
        }
    }
}

void StationProgramming::StartChannelProgramming(int ch) {
    const auto i = static_cast<std::size_t>(ch);
    ChannelLink& c = engine_.link.channel(ch);
    // The code is copied before code_ is cleared, and SendDynamicCode sends the copy.
    const std::uint32_t address = settings.address;
    const std::string code = code_[i];
    if (engine_.attempts[i].kind != AttemptKind::None) return;
    // The length is checked against the current setting. Example: a 16-character code received
    // before SpinEditLEN was set to 12 is refused here.
    if (code.size() == settings.codeLength && !code.empty()) {
        c.barcodeState = kBarcodeStarted;
        MarkDynamicCodeStart(engine_, ch);
        const std::string safe = TerminalSafe(code);
        engine_.LogChannelLine("Current Bar Code is \"" + safe + "\".", ch);
        // Text over 399 bytes is cut by snprintf.
        char text[400];
        std::snprintf(text, sizeof text,
                      english() ? "> C%d : Start to Burn Chip, SN= %s, Please waiting ...."
                                : "> C%d : 开始烧写芯片，SN=%s, 请等待 ....",
                      ch + 1, safe.c_str());
        Memo(text);
        BeginCodeChip(engine_, ch, code);
        listener_.chipStarted(ch, code);
        // The code is used for this chip only.
        code_[i].clear();
        SendDynamicCode(engine_, ch, reinterpret_cast<const std::uint8_t*>(code.data()), address, code.size());
    } else {
        // A code that does not fit the set length: refused at once (nothing
        // is sent, and nothing waits for a time-out).
        Memo(Channel(english() ? "> C%d : Incvalid SN BarCode!" : "> C%d : 无效的SN BarCode！", ch));
        engine_.LogChannelLine("Invalid Bar Code of \"" + TerminalSafe(code) + "\".", ch);
        Refuse(ch);
    }
}

int StationProgramming::chipsInProgress() const {
    int n = 0;
    // Ended attempts that Timer1 has not yet reported still count, and every engine attempt is
    // checked.
    for (const ChannelAttempt& at : engine_.attempts) n += at.kind == AttemptKind::CodeChip ? 1 : 0;
    return n;
}

BarcodeProgramming::BarcodeProgramming(Engine& engine, StationListener& listener)
    : engine_(engine), listener_(listener) {}

bool BarcodeProgramming::english() const { return engine_.state.languageFlag != 0; }

std::string BarcodeProgramming::InvalidDataMessage() const {
    return english() ? "Invalid Data, Please confirm!" : "无效的数据，请确认！";
}

std::string BarcodeProgramming::TooLongMessage(std::size_t length) const {
    return (english() ? "BarCode longer than the set length of " : "条码长度超过设定长度 ") + std::to_string(length) +
           (english() ? ", Please confirm!" : "，请确认！");
}

void BarcodeProgramming::Show() {
    engine_.settings.barcodeModeByte = kSingleModeByte;
    engine_.link.channel(0).barcodeState = kBarcodeNone;
    engine_.commandState.runName = "barcode";
    ++engine_.commandState.runCount;
}

bool BarcodeProgramming::TextChanged(const std::string& text) {
    // Only the exact set length starts a chip: with codeLength 16, the sixteenth character typed
    // starts it. Any refusal returns false.
    if (text.size() != settings.codeLength) return false;
    return StartBarcodeProgramming(text) == Start::Started;
}

BarcodeProgramming::Start BarcodeProgramming::StartBarcodeProgramming(const std::string& code) {
    // The checks run in this order, so a 5-character code gives TooShort even while busy. With
    // codeLength below 7, TextChanged can never start a chip.
    if (code.size() < kBarcodeMinLength) return Start::TooShort;
    // Never more than the set length: the field holds no more.
    if (code.size() > settings.codeLength || code.size() > kDynamicCodeMaxBytes) return Start::TooLong;
    // timerEnabled_ stays set until Timer1 sees the end, so a second code cannot start while the
    // first waits for its report.
    if (timerEnabled_ || engine_.attempts[0].kind != AttemptKind::None) return Start::Busy;
    if (!engine_.job.recordsReady()) return Start::NotRecording;
    ChannelLink& c = engine_.link.channel(0);
    c.barcodeState = kBarcodeStarted;
    const std::string safe = TerminalSafe(code);
    listener_.memoCleared();
    listener_.memoLine("> Programming BarCode SN: " + safe);
    engine_.LogChannelLine("Current Bar Code is \"" + safe + "\".", 0);
    const std::uint32_t address = settings.address;
    // From here the dialog is busy. The first dot appears after 20 ticks (1 s at 50 ms), then one
    // every 10 ticks.
    timerEnabled_ = true;
    dots_ = 20;
    MarkDynamicCodeStart(engine_, 0);
    listener_.memoLine(english() ? "> Start to Burn Chip, Please waiting ...." : "> 开始烧写芯片，请等待 ....");
    BeginCodeChip(engine_, 0, code);
    listener_.chipStarted(0, code);
    SendDynamicCode(engine_, 0, reinterpret_cast<const std::uint8_t*>(code.data()), address, code.size());
    return Start::Started;
}

void BarcodeProgramming::Timer1() {
    if (!timerEnabled_) return;
    ChannelAttempt& at = engine_.attempts[0];
    if (at.kind == AttemptKind::CodeChip && at.ended) {
        timerEnabled_ = false;
        const std::string code = at.code;
        const Outcome outcome = at.outcome;
        // Taken from the attempt before ReportCodeChip, like code and outcome.
        lastStarted_ = at.unitStarted;
        ReportCodeChip(engine_, 0);
        listener_.memoLine("> End of Programming Command!");
        listener_.chipDone(0, code, outcome);
        return;
    }
    // While the timer runs, dots_ never rests at 0: it is set to 20 at start and back to 10 after
    // each dot.
    if (dots_ > 0 && --dots_ == 0) {
        listener_.memoAppend(".");
        dots_ = 10;
    }
}

}  // namespace velcor
