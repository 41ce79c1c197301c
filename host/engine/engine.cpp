/*
 * Builds the engine from its parts and turns port and link events into calls on the reply
 * handlers. The constructor hands each channel its port and registers the engine as the link's
 * frame router, so data from onPortData goes through Link::OnChannelData and comes back as
 * onIdentifyFrame or onReplyFrame. It also has the text names of outcome kinds and gauge steps,
 * the gauge layout, the time-stamped log lines and the reset of chip settings to their defaults.
 */
#include "engine/engine.h"

#include <cstdio>
#include <cstdlib>

#include "engine/discovery.h"

namespace velcor {

namespace {

// Used in the member initializers so that the clock, operator and port-listing reference members
// are never bound to a null pointer; a missing part prints its name and aborts before any member
// can use it.
template <class T>
T& Required(T* part, const char* what) {
    if (part == nullptr) {
        std::fprintf(stderr, "engine: built without its %s\n", what);
        std::abort();
    }
    return *part;
}

}  // namespace

const char* OutcomeKindName(OutcomeKind kind) {
    switch (kind) {
        case OutcomeKind::Ok: return "ok";
        case OutcomeKind::UnitStatus: return "unit-status";
        case OutcomeKind::VerifyMismatch: return "verify-mismatch";
        case OutcomeKind::Timeout: return "timeout";
        case OutcomeKind::LinkLost: return "link-lost";
        case OutcomeKind::Refused: return "refused";
        case OutcomeKind::Interrupted: return "interrupted";
        case OutcomeKind::NotRecorded: return "not-recorded";
    }
    // Reached only for a value outside the enumerators, since the switch covers every one.
    return "unknown";
}

const char* GaugeStepName(GaugeStep step) {
    switch (step) {
        case GaugeStep::None: return "none";
        case GaugeStep::Download: return "download";
        case GaugeStep::BlankCheck: return "blank-check";
        case GaugeStep::Erase: return "erase";
        case GaugeStep::Program: return "program";
        case GaugeStep::Verify: return "verify";
        case GaugeStep::Lock: return "lock";
        case GaugeStep::Read: return "read";
        case GaugeStep::Code: return "code";
    }
    return "none";
}

// Rounds the port count up to an even gauge count, capped at ten: 5 ports give 6 gauges, 9 or more
// give 10, and 0 or 1 give 1.
int VisibleGauges(int portsFound) {
    if (portsFound >= 9) return 10;
    if (portsFound >= 7) return 8;
    if (portsFound >= 5) return 6;
    if (portsFound >= 3) return 4;
    if (portsFound == 2) return 2;
    return 1;
}

void ChannelGauges::layOut(int portsFound) {
    const int visible = VisibleGauges(portsFound);
    visible_ = visible;
    // Only the visibility flags change here; one gaugesLaidOut event reports the count instead of
    // a gaugeChanged for each gauge.
    for (int i = 0; i < kChannelCount; ++i) gauges_[static_cast<std::size_t>(i)].visible = i < visible;
    events_.gaugesLaidOut(visible);
}

Engine::Engine(Edition edition, const EngineParts& parts, EngineEvents& events, JobHost& job)
    : gaugeState(events),
      clock(Required(parts.clock, "clock")),
      op(Required(parts.op, "operator")),
      portSystem(Required(parts.portSystem, "port listing")),
      events(events),
      job(job),
      edition_(edition) {
    // Ports may be null; CloseAllPorts and openedPortCount skip those channels.
    for (int ch = 0; ch < kChannelCount; ++ch) link.channel(ch).port = parts.ports[static_cast<std::size_t>(ch)];
    // Without this the link would cut frames but have nowhere to send them.
    link.setRouter(this);
    // Uses the constructor argument, which is the same value as edition_.
    state.languageFlag = edition == Edition::English ? 1 : 0;
}

Engine::~Engine() = default;

// The 16-byte buffer holds "HH:mm:ss"; snprintf truncates rather than overflows if a field is out
// of range.
std::string Engine::timeText() const {
    const WallTime t = clock.wallTime();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return buf;
}

std::string Engine::dateText() const {
    const WallTime t = clock.wallTime();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
    return buf;
}

void Engine::LogLine(const std::string& text) { events.logLine("> " + timeText() + " " + text); }

void Engine::LogChannelLine(const std::string& text, int channel) {
    // Channels are zero-based inside the engine and one-based in the log: channel 0 prints as
    // "C1".
    events.logLine("> " + timeText() + " C" + std::to_string(channel + 1) + ": " + text);
}

void Engine::MemoLine(const std::string& text) { events.logLine(text); }

void Engine::CloseAllPorts() {
    for (int ch = 0; ch < kChannelCount; ++ch) {
        SerialPort* p = link.channel(ch).port;
        if (p == nullptr || !p->isOpen()) continue;
        // Drains with kPortDrainMs before closing, so bytes still queued are written out.
        p->drain(kPortDrainMs);
        p->close();
    }
}

void Engine::onPortData(int channel, const std::uint8_t* data, std::size_t length) {
    link.OnChannelData(channel, data, length);
}

void Engine::onPortHangup(int channel) {
    // Hangups and warnings for channel numbers outside 0..kChannelCount-1 are dropped.
    if (channel >= 0 && channel < kChannelCount) OnPortHangup(*this, channel);
}

void Engine::onPortWarning(int channel, const std::string& text) {
    if (channel >= 0 && channel < kChannelCount) LogChannelLine(text, channel);
}

void Engine::onIdentifyFrame(int channel) { OnIdentifyReply(*this, channel); }

void Engine::onReplyFrame(int channel) { DispatchReply(*this, channel); }

int Engine::openedPortCount() const {
    int n = 0;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const SerialPort* p = link.channel(ch).port;
        if (p != nullptr && p->isOpen()) ++n;
    }
    return n;
}

// Called at start-up and before a project is read, so nothing from the previous part or image
// survives into the next job.
void ResetChipSettings(Engine& host) {
    ChipRecord& chip = host.chip;
    ImageBuffers& images = host.images;
    // 1.
    images.lockSettings.fill(0xFF);
    images.keyArea.fill(0xFF);
    // 2.
    chip.isEfm8 = 0;
    host.state.imageLoaded = 0;
    host.state.chipSelected = 0;
    images.bslHasData = 0;
    images.lockPageHasData = 0;
    images.signKeyLoaded = 0;
    images.aesKeyLoaded = 0;
    images.commandKeyLoaded = 0;
    images.mcuFlagsLoaded = 0;
    // 3.
    chip.dataFlags = 0;
    host.settings.postProgFlags = 0;
    host.settings.interfaceOptions = 0;
    host.settings.lockOptions = 0;
    chip.keyFlagBits = 0;
    host.settings.efm8LockByte = 0xFF;
    host.settings.efm8LockByte2 = 0xFF;
    chip.reserved30 = 0;
    chip.reserved31 = 0;
    chip.modeBits = 0;
    chip.seOptionBits = 0;
    // Runs only after the option and flag fields above are cleared, so it sees their reset values.
    TakePartOptionBytes(host.settings, chip);
    // 4.
    chip.pageSize = 512;
    chip.pageCount = 64;
    chip.dataFlashSize = 512;
    chip.flashSizeKB = 4;
    chip.pageRangeLimit = 8;
    chip.chipCode = 0;
    chip.chipFlags = 0;
    // 5.
    chip.flashStart = 0;
    // The last address of a 4 KB range, matching flashSizeKB = 4.
    chip.flashEnd = 0xFFF;
    // 6.
    host.settings.readAddressLength = 256;
    host.settings.readAddressStart = 0;
    // 7.
    images.seVersionWords = {0x0211, 0x0001};
    // 8.
    for (int ch = 0; ch < kChannelCount; ++ch) {
        ChannelLink& c = host.link.channel(ch);
        c.connected = 0;
        c.autoSequence = 0;
        c.busy = 0;
        c.blockTotal = 0;
        c.blockIndex = 0;
        c.pendingOp = kOpIdle;
    }
}

}  // namespace velcor
