#include "engine/station_programming.h"

#include <algorithm>
#include <cstdio>

#include "engine/engine.h"
#include "link/packets.h"

namespace velcor {

namespace {

constexpr std::uint8_t kStationModeByte = 0x55;
constexpr std::uint8_t kSingleModeByte = 0x33;
constexpr std::uint8_t kChipConnected = 3;
constexpr std::uint8_t kChipTakenUp = 1;

std::string Channel(const char* format, int channel) {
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
    return "failed";
}

Outcome ChipOutcome(ChipResult r) {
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

void StationProgramming::Memo(const std::string& line) { listener_.memoLine(line); }

void StationProgramming::Show() {
    engine_.chip.barcodeModeByte = kStationModeByte;
    // One command run: the chips of this session share a job on record.
    engine_.commandState.runName = "station";
    ++engine_.commandState.runCount;
}

void StationProgramming::OnChunk(const std::uint8_t* data, std::size_t count) {
    const std::size_t length = settings.codeLength;
    receiver_.Feed(data, count, length, [&](const StationChunkReport& r) {
        listener_.memoCleared();
        // The byte count and the message; the channel lines follow the new states.
        for (std::size_t i = 0; i < r.lines.size() && i < 2; ++i) Memo(r.lines[i]);
        if (!r.parsed) return;
        for (std::size_t c = 0; c < kStationChannels; ++c) {
            ChannelLink& link = engine_.link.channel(static_cast<int>(c));
            if (r.codes.code[c]) {
                link.barcodeState = kBarcodeReceived;
                code_[c] = *r.codes.code[c];
            } else {
                link.barcodeState = kBarcodeNone;
            }
        }
        for (std::size_t i = 2; i < r.lines.size(); ++i) Memo(r.lines[i]);
        for (std::size_t c = 0; c < kStationChannels; ++c)
            if (r.codes.code[c]) listener_.codeReceived(static_cast<int>(c), code_[c]);
    });
}

void StationProgramming::Timer1() {
    for (int ch = 0; ch < kChannelCount; ++ch) {
        ChannelLink& c = engine_.link.channel(ch);
        if (c.barcodeState != kBarcodeFinished) continue;
        c.barcodeState = kBarcodeNone;
        Memo(Channel("> C%d : Programming End!", ch));
        Track& t = track_[static_cast<std::size_t>(ch)];
        if (!t.active) continue;
        t.active = false;
        ChipResult r = ChipResult::TimedOut;
        if (t.invalid) r = ChipResult::InvalidCode;
        else if (c.okCount != t.okBefore) r = ChipResult::Ok;
        else if (c.ngCount != t.ngBefore) r = ChipResult::Failed;
        engine_.events.codeChipEnded(ch, t.code, ChipOutcome(r));
        listener_.chipDone(ch, t.code, r);
    }
}

void StationProgramming::Timer2() {
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        if (engine_.state.chipEventState[i] != kChipConnected) continue;
        engine_.state.chipEventState[i] = kChipTakenUp;
        engine_.link.channel(ch).chipEventState = kChipTakenUp;
        ChannelLink& c = engine_.link.channel(ch);
        if (c.barcodeState == kBarcodeReceived) {
            StartChannelProgramming(ch);
        } else if (c.barcodeState == kBarcodeNone) {
            c.barcodeState = kBarcodeFinished;
            Memo(Channel("> C%d : Invalid Barcode!", ch));
            engine_.LogChannelLine("Invalid Bar Code!", ch);
            engine_.gaugeState.update(ch, [](Gauge& g) {
                g.progress = g.maximum;
                g.colour = GaugeColour::Red;
            });
            Track& t = track_[i];
            t = Track{};
            t.active = true;
            t.invalid = true;
        }
    }
}

void StationProgramming::StartChannelProgramming(int ch) {
    const auto i = static_cast<std::size_t>(ch);
    ChannelLink& c = engine_.link.channel(ch);
    c.barcodeState = kBarcodeStarted;
    const std::uint32_t address = settings.address;
    MarkDynamicCodeStart(engine_, ch);
    Track& t = track_[i];
    t = Track{};
    t.active = true;
    t.code = code_[i];
    t.okBefore = c.okCount;
    t.ngBefore = c.ngCount;
    const std::string& code = code_[i];
    if (code.size() == settings.codeLength && !code.empty()) {
        engine_.LogChannelLine("Current Bar Code is \"" + code + "\".", ch);
        char text[160];
        std::snprintf(text, sizeof text,
                      english() ? "> C%d : Start to Burn Chip, SN= %s, Please waiting ...."
                                : "> C%d : 开始烧写芯片，SN=%s, 请等待 ....",
                      ch + 1, code.c_str());
        Memo(text);
        engine_.events.codeChipStarted(ch, code);
        listener_.chipStarted(ch, code);
        SendDynamicCode(engine_, ch, reinterpret_cast<const std::uint8_t*>(code.data()), address, code.size());
    } else {
        Memo(Channel(english() ? "> C%d : Incvalid SN BarCode!" : "> C%d : 无效的SN BarCode！", ch));
        engine_.LogChannelLine("Invalid Bar Code of \"" + code + "\".", ch);
        t.invalid = true;
    }
}

int StationProgramming::chipsInProgress() const {
    int n = 0;
    for (const Track& t : track_) n += t.active ? 1 : 0;
    return n;
}

BarcodeProgramming::BarcodeProgramming(Engine& engine, StationListener& listener)
    : engine_(engine), listener_(listener) {}

bool BarcodeProgramming::english() const { return engine_.state.languageFlag != 0; }

std::string BarcodeProgramming::InvalidDataMessage() const {
    return english() ? "Invalid Data, Please confirm!" : "无效的数据，请确认！";
}

void BarcodeProgramming::Show() {
    engine_.chip.barcodeModeByte = kSingleModeByte;
    engine_.link.channel(0).barcodeState = kBarcodeNone;
    engine_.commandState.runName = "barcode";
    ++engine_.commandState.runCount;
}

bool BarcodeProgramming::TextChanged(const std::string& text) {
    if (text.size() != settings.codeLength) return false;
    return StartBarcodeProgramming(text) == Start::Started;
}

BarcodeProgramming::Start BarcodeProgramming::StartBarcodeProgramming(const std::string& code) {
    if (code.size() < kBarcodeMinLength) return Start::TooShort;
    ChannelLink& c = engine_.link.channel(0);
    c.barcodeState = kBarcodeStarted;
    listener_.memoCleared();
    listener_.memoLine("> Programming BarCode SN: " + code);
    engine_.LogChannelLine("Current Bar Code is \"" + code + "\".", 0);
    const std::uint32_t address = settings.address;
    timerEnabled_ = true;
    dots_ = 20;
    MarkDynamicCodeStart(engine_, 0);
    listener_.memoLine(english() ? "> Start to Burn Chip, Please waiting ...." : "> 开始烧写芯片，请等待 ....");
    code_ = code;
    okBefore_ = c.okCount;
    ngBefore_ = c.ngCount;
    engine_.events.codeChipStarted(0, code);
    listener_.chipStarted(0, code);
    // At most what one packet carries; the edit holds at most 255 characters.
    const std::size_t n = std::min(code.size(), kDynamicCodeMaxBytes);
    SendDynamicCode(engine_, 0, reinterpret_cast<const std::uint8_t*>(code.data()), address, n);
    return Start::Started;
}

void BarcodeProgramming::Timer1() {
    if (!timerEnabled_) return;
    ChannelLink& c = engine_.link.channel(0);
    if (c.barcodeState == kBarcodeFinished) {
        timerEnabled_ = false;
        listener_.memoLine("> End of Programming Command!");
        ChipResult r = ChipResult::TimedOut;
        if (c.okCount != okBefore_) r = ChipResult::Ok;
        else if (c.ngCount != ngBefore_) r = ChipResult::Failed;
        engine_.events.codeChipEnded(0, code_, ChipOutcome(r));
        listener_.chipDone(0, code_, r);
        return;
    }
    if (dots_ > 0 && --dots_ == 0) {
        listener_.memoAppend(".");
        dots_ = 10;
    }
}

}  // namespace velcor
