// The program and verify operations of the progress dialog (TProgressForm),
// without the dialog: the window shows Caption(), Label(), Maximum() and
// Position() and closes itself when Closed() turns true.
//
// Program: after the identity check and a 200 ms pause, TimerTx (40 ms)
// sends block 0x2000; TimerRx (20 ms) polls for its acknowledgement up to 100
// times; each acknowledged block is followed 40 ms later by the next, up to
// block 0x5400 (14 blocks). Verify: one verify command, a reply within 100
// polls, whose four check words must match the image's check values.
//
// A step that is not acknowledged within 100 polls ends the operation with
// the status as it stands: 15 when the unit never answered, or the failure
// the unit answered with (0x49, 0x23, ...), which later empty polls keep.
// StatusFromUnit() tells a status the unit reported in its answer from one
// the tool found itself (no answer, a damaged answer, differing check values).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "upgrade/fwup_clock.h"

namespace velcor::fwup {

class UpgradeLink;
class FirmwareImage;

enum class OperationMode { kProgram, kVerify };

class ProgressOperation {
public:
    static constexpr std::uint32_t kTxIntervalMs = 40;
    static constexpr std::uint32_t kRxIntervalMs = 20;
    static constexpr unsigned kMaxPolls = 100;
    static constexpr std::uint32_t kPauseAfterIdentityMs = 200;
    static constexpr int kVerifyMaximum = 100;

    // `status` is the operation status the dialog starts with (the wizard
    // passes 3, "串口同通讯错误！"); it stands when the operation ends early.
    ProgressOperation(UpgradeLink& link, Clock& clock, const FirmwareImage& image, OperationMode mode,
                      std::uint8_t status);

    // The dialog is shown: checks the unit's identity (a failed check closes
    // the dialog with the starting status before anything is sent), sets the
    // captions and arms the send timer.
    void FormShow();
    // Fires the timers whose time has come.
    void RunDue();
    // When the next timer comes due; empty once the dialog is closed.
    std::optional<std::uint64_t> NextDue() const;

    bool Closed() const { return closed_; }
    std::uint8_t Status() const { return status_; }
    // True when Status() is a failure status the unit reported itself.
    bool StatusFromUnit() const { return statusFromUnit_; }
    OperationMode Mode() const { return mode_; }
    const std::string& Caption() const { return caption_; }
    const std::string& Label() const { return label_; }
    int Maximum() const { return maximum_; }
    int Position() const { return position_; }
    std::uint16_t CurrentBlockAddress() const { return blockAddress_; }
    unsigned PollCount() const { return polls_; }
    // True when the identity check at the start passed.
    bool IdentityPassed() const { return identityPassed_; }

private:
    void TimerTxTimer();
    void TimerRxTimer();
    void Close(std::uint8_t status, bool fromUnit = false);
    std::uint8_t KeepAnswer(std::uint8_t status);

    UpgradeLink& link_;
    Clock& clock_;
    const FirmwareImage& image_;
    OperationMode mode_;
    std::uint8_t status_;
    SoftTimer timerTx_{kTxIntervalMs};
    SoftTimer timerRx_{kRxIntervalMs};
    bool closed_ = false;
    bool identityPassed_ = false;
    std::string caption_;
    std::string label_;
    int maximum_ = 100;
    int position_ = 0;
    std::uint16_t blockAddress_;
    std::uint8_t blockCount_;
    unsigned polls_ = 0;
    // Failure status of the unit's answer in the current step (0: none yet).
    std::uint8_t answer_ = 0;
    bool answerFromUnit_ = false;
    bool statusFromUnit_ = false;
};

}  // namespace velcor::fwup
