// What the engine tells the world: one event sink with typed calls, and the
// few things it asks of the application around it. The window, the CLI and
// the tests implement these; nothing in the engine reads a widget or parses
// its own log text back.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "link/channel.h"

namespace velcor {

// How a channel's operation ended.
enum class OutcomeKind : std::uint8_t {
    Ok,              // the unit did what was asked
    UnitStatus,      // the unit (or the reply check) answered with a failure status
    VerifyMismatch,  // the chip's bytes differ from the image
    Timeout,         // the unit went silent
    LinkLost,        // the port hung up while the operation ran
    Refused,         // the host refused to go on (nothing more was sent)
    Interrupted,     // the program was stopped (signal, Exit) while the attempt ran
    NotRecorded,     // the end could not be committed to the production records
};

struct Outcome {
    OutcomeKind kind = OutcomeKind::Ok;
    int status = -1;            // the unit's status code, -1 when none came
    std::uint32_t address = 0;  // VerifyMismatch: image address of the first differing byte
    // NotRecorded: how the attempt itself ended (its status and address stay above).
    OutcomeKind ended = OutcomeKind::Ok;

    bool failed() const { return kind != OutcomeKind::Ok; }
    static Outcome Success() { return {}; }
    static Outcome Status(std::uint8_t code) { return {OutcomeKind::UnitStatus, code, 0}; }
    static Outcome Mismatch(std::uint32_t at, std::uint8_t code) { return {OutcomeKind::VerifyMismatch, code, at}; }
    static Outcome TimedOut() { return {OutcomeKind::Timeout, -1, 0}; }
    static Outcome Lost() { return {OutcomeKind::LinkLost, -1, 0}; }
    static Outcome Refusal() { return {OutcomeKind::Refused, -1, 0}; }
    static Outcome Interruption() { return {OutcomeKind::Interrupted, -1, 0}; }
    // `chip` could not go on record: the attempt's outcome is "not recorded".
    static Outcome Unrecorded(const Outcome& chip) {
        Outcome o = chip;
        o.kind = OutcomeKind::NotRecorded;
        o.ended = chip.kind == OutcomeKind::NotRecorded ? chip.ended : chip.kind;
        return o;
    }
};

// "ok", "unit-status", "verify-mismatch", "timeout", "link-lost", "refused",
// "interrupted", "not-recorded".
const char* OutcomeKindName(OutcomeKind kind);

enum class GaugeColour : std::uint8_t { Blue, Red };

// The step a channel's operation (or its unit, programming stand-alone) is in.
enum class GaugeStep : std::uint8_t {
    None,
    Download,    // image and settings to the unit
    BlankCheck,
    Erase,
    Program,     // main flash, data flash, BSL, secure-element image
    Verify,
    Lock,        // lock bits
    Read,        // a read-back or chip report
    Code,        // a barcode chip: waiting for the unit to start it
};

// What a gauge tells of its channel's last operation.
enum class GaugeState : std::uint8_t {
    Idle,     // nothing ran since the unit answered
    Running,  // `step` says which
    Ok,
    Failed,   // `outcome` says why
    Asking,   // a question about this channel waits for the operator
};

// One channel's progress gauge, as values (the front-end places and draws it).
struct Gauge {
    int progress = 0;
    int maximum = 100;
    GaugeColour colour = GaugeColour::Blue;
    bool visible = false;
    bool enabled = false;
    GaugeStep step = GaugeStep::None;
    GaugeState state = GaugeState::Idle;
    Outcome outcome{};       // why the last operation failed (state Failed)
    std::uint32_t chipsOk = 0;  // chips programmed on this socket since start-up
    std::uint32_t chipsNg = 0;  // chips that failed on it
};

// "none", "download", "blank-check", "erase", "program", "verify", "lock", "read", "code".
const char* GaugeStepName(GaugeStep step);

// The memory areas a read-back or a serial-number placement rewrites.
enum class ImageArea : std::uint8_t { MainFlash, UserData, Bsl };

class EngineEvents {
public:
    virtual ~EngineEvents() = default;
    // One finished log line, as the log shows it ("> 12:00:00 C1: ...").
    virtual void logLine(const std::string& line) = 0;
    virtual void channelStarted(int channel) = 0;
    // A gauge moved, changed colour, or was enabled or disabled.
    virtual void gaugeChanged(int channel, const Gauge& gauge) = 0;
    // The first `visible` gauges show (after a port search).
    virtual void gaugesLaidOut(int visible) = 0;
    virtual void channelEnded(int channel, const Outcome& outcome) = 0;
    // A status code was reported for a channel (its text is in the log).
    virtual void statusReported(int channel, std::uint8_t code) = 0;
    // A unit answered identify; `text` names it and its hardware.
    virtual void unitIdentified(int channel, const std::string& text) = 0;
    // Image bytes in [start, end] of an area were rewritten (read-back, S/N).
    virtual void imageChanged(ImageArea area, std::uint32_t start, std::uint32_t end) = 0;
    // The next on-line serial number to hand out.
    virtual void serialAdvanced(std::uint32_t next) = 0;
    // Chips programmed successfully since start-up.
    virtual void totalsChanged(std::int32_t okTotal) = 0;
    // Barcode and station programming: the units program stand-alone and the
    // host gives each chip its code. A chip took its code...
    virtual void codeChipStarted(int channel, const std::string& code) = 0;
    // ...and ended: Ok, UnitStatus (the unit counted it failed), Timeout (the
    // unit never started) or Refused (no valid code for the chip). Called
    // before the front-end hears of the chip's end.
    virtual void codeChipEnded(int channel, const std::string& code, const Outcome& outcome) = 0;
    // Every attempt's end (an operation's: `code` null; a code chip's: its
    // code) is committed here before it is announced; false when it could not
    // be put on record (the end then goes out as NotRecorded).
    virtual bool commitEnd(int channel, const std::string* code, const Outcome& outcome) {
        (void)channel;
        (void)code;
        (void)outcome;
        return true;
    }
};

// What the engine asks of the application that runs the job.
class JobHost {
public:
    virtual ~JobHost() = default;
    // Reads the operator's choices into the job settings; false when they
    // cannot be used (the operator was told why) and the command must stop.
    virtual bool collectSettings() = 0;
    // Before a command that sends the settings header without collecting the
    // job (nothing is refused or logged): the header's option bytes are
    // composed afresh from the part and the job the operator sees.
    virtual void composeHeader() {}
    // Writes every log line so far to `path`; false when it cannot.
    virtual bool writeLog(const std::string& path) = 0;
    // Asks for the address and length of a read-specified-address command
    // (into the job settings); false when the operator cancelled.
    virtual bool chooseReadAddress() = 0;
    // Opens a project by path for the unattended start; 0 on success.
    virtual int openProject(const std::string& path) = 0;
    // The unattended run is done and asked to close the program.
    virtual void closeMainWindow() = 0;
    // Before a run places on-line serial numbers: takes a block of `count`
    // numbers `gain` apart, starting at `value` or later (moved there); false
    // when none can be had (the operator was told why) and the run must stop.
    // Without a shared store every number is free.
    // Whether new chips may start: false while the production records
    // cannot be written (an end went out as NotRecorded and the store has
    // not taken a row since). Commands and the barcode dialogs start no chip
    // then; the operator was told why.
    virtual bool recordsReady() { return true; }
    virtual bool reserveSerials(std::uint32_t& value, int count, std::uint32_t gain) {
        (void)value;
        (void)count;
        (void)gain;
        return true;
    }
};

// How many gauges show for `portsFound` listed ports: 1, 2, 4, 6, 8 or 10.
int VisibleGauges(int portsFound);

// The ten gauges' values; every change goes out as an event.
class ChannelGauges {
public:
    explicit ChannelGauges(EngineEvents& events) : events_(events) {}
    const Gauge& at(int channel) const { return gauges_[static_cast<std::size_t>(channel)]; }
    template <class F>
    void update(int channel, F&& edit) {
        Gauge& g = gauges_[static_cast<std::size_t>(channel)];
        edit(g);
        events_.gaugeChanged(channel, g);
    }
    // Shows the gauges for `portsFound` listed ports (1, 2, 4, 6, 8 or 10).
    void layOut(int portsFound);
    int visibleCount() const { return visible_; }

private:
    EngineEvents& events_;
    std::array<Gauge, kChannelCount> gauges_{};
    int visible_ = 1;
};

}  // namespace velcor
