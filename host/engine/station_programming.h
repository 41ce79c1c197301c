// Four-channel barcode programming (dialog TBarCodPrgFrmX4) as plain code:
// the scanning station's messages give C1..C4 one code each; the units run
// stand-alone, and when a unit reports a chip connected the channel's code
// goes to it in a CmdDynamicCode packet. The dialog (or velcor-cli station)
// owns the TCP client and the two timers and calls OnChunk, Timer1 and
// Timer2; what the dialog's memo shows and what happens to each chip come
// back through StationListener.
#pragma once
#include "common/terminal_text.h"
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/events.h"
#include "engine/station_message.h"
#include "link/channel.h"

namespace velcor {

class Engine;

// The chip in the channel's socket is taken up by a code: its connection is
// spent, and the unit's next chip-connected report is a new chip.
void TakeUpChip(Engine& engine, int channel);

class Engine;

// Dynamic-code start marking of a channel: receive fill 0, time-out 300
// ticks, pending code 0x55, busy, no auto sequence.
void MarkDynamicCodeStart(Engine& engine, int channel);
inline constexpr std::uint16_t kDynamicCodeStartTicks = 300;

// Barcode states of a channel.
inline constexpr std::uint8_t kBarcodeNone = 0;
inline constexpr std::uint8_t kBarcodeReceived = 1;
inline constexpr std::uint8_t kBarcodeStarted = 2;
inline constexpr std::uint8_t kBarcodeFinished = 3;

// How one chip ended.
enum class ChipResult : std::uint8_t {
    Ok,           // the unit reported the chip programmed
    Failed,       // the unit reported a failure (status in `status`)
    TimedOut,     // the unit did not start within the dynamic code's time-out
    InvalidCode,  // no valid code for the channel when the chip came
};
const char* ChipResultName(ChipResult r);
// How a chip's end goes on record: Ok, UnitStatus (the unit counted it
// failed; its status is not reported), Timeout, or Refused (no valid code).
Outcome ChipOutcome(ChipResult r);

class StationListener {
public:
    virtual ~StationListener() = default;
    virtual void memoCleared() {}
    virtual void memoLine(const std::string& line) { (void)line; }
    // Text appended to the memo's last line (the waiting dots).
    virtual void memoAppend(const std::string& text) { (void)text; }
    virtual void codeReceived(int channel, const std::string& code) { (void)channel, (void)code; }
    virtual void chipStarted(int channel, const std::string& code) { (void)channel, (void)code; }
    // A chip's end, as it is on record (NotRecorded when it could not be
    // committed); `code` is empty for a chip refused for want of a code.
    virtual void chipDone(int channel, const std::string& code, const Outcome& outcome) {
        (void)channel, (void)code, (void)outcome;
    }
};


struct StationSettings {
    std::uint32_t address = 0x0FE0008C;  // AdrEditBSN
    std::size_t codeLength = 16;         // SpinEditLEN, 1..64
};

class StationProgramming {
public:
    StationProgramming(Engine& engine, StationListener& listener);

    StationSettings settings;

    // FormShow: BarcodeModeByte 0x55.
    void Show();
    // One chunk from the TCP client, as it arrived (more than the client's
    // buffer is handled as several chunks).
    void OnChunk(const std::uint8_t* data, std::size_t count);
    // Timer1Timer (50 ms): finished channels back to 0, "Programming End!".
    void Timer1();
    // Timer2Timer (20 ms): a chip connected starts its channel or is refused.
    void Timer2();
    // Starts channel c with its station code.
    void StartChannelProgramming(int channel);

    const std::string& code(int channel) const { return code_[static_cast<std::size_t>(channel)]; }
    // Chips started and not yet reported done.
    int chipsInProgress() const;
    // A code that came while its channel's chip was in progress waits for
    // the next chip.
    bool codeWaiting(int channel) const { return waiting_[static_cast<std::size_t>(channel)]; }

private:
    void Memo(const std::string& line);
    bool english() const;
    void Refuse(int channel);
    void OnMessage(const StationChunkReport& report);

    Engine& engine_;
    StationListener& listener_;
    StationReceiver receiver_;
    std::array<std::string, kChannelCount> code_{};
    std::array<bool, kChannelCount> waiting_{};
};

// Single-channel barcode programming on C1 (dialog TBarSnPrgFrmX): a typed
// or scanned code goes to the unit at once in a CmdDynamicCode packet; the
// dialog is busy until the unit reports the chip finished or the command
// times out.
class BarcodeProgramming {
public:
    BarcodeProgramming(Engine& engine, StationListener& listener);

    StationSettings settings;

    // Started; TooShort (under 7 characters); TooLong (more than the set
    // length: never sent past the field); Busy (the chip before is still
    // open); NotRecording (the production records cannot be written).
    enum class Start : std::uint8_t { Started, TooShort, TooLong, Busy, NotRecording };
    // FormShow: BarcodeModeByte 0x33, C1's barcode state 0.
    void Show();
    // StartBarcodeProgramming with the text of the code edit.
    Start StartBarcodeProgramming(const std::string& code);
    // EditDatBCSNChange: starts when the text has the set length.
    bool TextChanged(const std::string& text);
    // Timer1Timer (50 ms, while busy).
    void Timer1();
    // The code edit and the start button are disabled while this holds.
    bool busy() const { return timerEnabled_; }
    // The last chip's unit started programming it (false: the unit refused
    // the code or never answered, and the chip in the socket is untouched).
    bool lastChipStarted() const { return lastStarted_; }
    // The message of a code shorter than 7 characters.
    std::string InvalidDataMessage() const;
    // The message of a code longer than the set length.
    std::string TooLongMessage(std::size_t length) const;

private:
    bool english() const;

    Engine& engine_;
    StationListener& listener_;
    bool timerEnabled_ = false;
    int dots_ = 0;
    bool lastStarted_ = false;
};

inline constexpr std::size_t kBarcodeMinLength = 7;

}  // namespace velcor
