/*
 * Runs the program and verify exchanges on two soft timers. The send timer fires one packet and
 * arms the receive timer; the receive timer polls for the reply and then either re-arms the send
 * timer for the next block or closes. The owner calls FormShow once, then calls RunDue whenever
 * NextDue comes due, until Closed(). Close is the only place that sets closed_.
 */
#include "upgrade/progress_operation.h"

#include "common/bootloader_keys.h"
#include "upgrade/firmware_image.h"
#include "upgrade/fwup_status.h"
#include "upgrade/upgrade_link.h"

namespace velcor::fwup {

ProgressOperation::ProgressOperation(UpgradeLink& link, Clock& clock, const FirmwareImage& image,
                                     OperationMode mode, std::uint8_t status)
    : link_(link),
      clock_(clock),
      image_(image),
      mode_(mode),
      status_(status),
      blockAddress_(bootloader::kRegionStart),
      blockCount_(static_cast<std::uint8_t>(bootloader::kBlockCount)) {}

void ProgressOperation::FormShow() {
    position_ = 1;
    polls_ = 0;
    // Counts the blocks from kRegionStart to kRegionEnd, with the added kBlockWords rounding the
    // span up by one block; in program mode this count is also the progress maximum.
    blockCount_ = static_cast<std::uint8_t>(
        (bootloader::kRegionEnd - bootloader::kRegionStart + bootloader::kBlockWords) / bootloader::kBlockWords);
    blockAddress_ = bootloader::kRegionStart;
    if (!image_.Loaded()) {  // the wizard refuses before; nothing to send without an image
        Close(status_);
        return;
    }
    if (link_.CheckIdentity() != kStatusOk) {
        // Nothing has been sent yet: end here with the starting status.
        Close(status_);
        return;
    }
    identityPassed_ = true;
    if (mode_ == OperationMode::kProgram) {
        caption_ = "Firmware Program Dialog";
        label_ = "Programming the Block...";
        maximum_ = blockCount_;
    } else {
        caption_ = "Firmware Verification Dialog";
        label_ = "Verify the Program Block...";
        maximum_ = kVerifyMaximum;
    }
    position_ = 1;
    // The pause after the identity check runs on the send timer, so the
    // window stays responsive: the first packet goes 200 + 40 ms from now.
    answer_ = kStatusOk;
    answerFromUnit_ = false;
    timerTx_.SetInterval(kTxIntervalMs);
    timerTx_.Enable(clock_.NowMs() + kPauseAfterIdentityMs);
}

void ProgressOperation::RunDue() {
    if (closed_) return;
    const std::uint64_t now = clock_.NowMs();
    if (timerTx_.IsDue(now)) {
        // Rearmed before the handler runs, so a handler that disables or re-enables a timer
        // overrides the rearm.
        timerTx_.Rearm(now);
        TimerTxTimer();
    }
    if (!closed_ && timerRx_.IsDue(now)) {
        timerRx_.Rearm(now);
        TimerRxTimer();
    }
}

std::optional<std::uint64_t> ProgressOperation::NextDue() const {
    if (closed_) return std::nullopt;
    std::optional<std::uint64_t> due;
    if (timerTx_.Enabled()) due = timerTx_.Due();
    if (timerRx_.Enabled() && (!due || timerRx_.Due() < *due)) due = timerRx_.Due();
    return due;
}

void ProgressOperation::TimerTxTimer() {
    timerTx_.Disable();
    if (mode_ == OperationMode::kProgram) {
        link_.SendProgramBlock(blockAddress_, blockCount_, image_);
    } else {
        link_.SendCommand(bootloader::kCmdVerifyRegion, bootloader::kRegionEnd);
    }
    // Polling starts one receive interval, 20 ms, after the send, since Enable adds the interval
    // to the time it is given.
    timerRx_.Enable(clock_.NowMs());
}

void ProgressOperation::TimerRxTimer() {
    if (mode_ == OperationMode::kProgram) {
        status_ = KeepAnswer(link_.ReadBlockReply());
        if (status_ != kStatusOk) {
            // A step fails only after kMaxPolls failing polls; until then the send timer stays off
            // and the block is not resent.
            if (++polls_ >= kMaxPolls) Close(status_, statusFromUnit_);
            return;
        }
        timerRx_.Disable();
        timerTx_.Enable(clock_.NowMs());
        polls_ = 0;
        answer_ = kStatusOk;
        answerFromUnit_ = false;
        blockAddress_ = static_cast<std::uint16_t>(blockAddress_ + bootloader::kBlockWords);
        if (blockAddress_ >= bootloader::kRegionEnd) Close(kStatusOk);
        ++position_;
        return;
    }
    status_ = KeepAnswer(link_.ReadVerifyReply(28));
    if (status_ != kStatusOk) {
        ++polls_;
        // In verify mode the bar shows the poll count, since there is only one reply to wait for.
        position_ = static_cast<int>(polls_);
        if (polls_ >= kMaxPolls) Close(status_, statusFromUnit_);
        return;
    }
    position_ = maximum_;
    // Each check value is read twice from the reply: words 26 and 8 for CheckSum2, and 24 and 10
    // for CheckSum1. All four must match, else the result is 0x4D, which counts as the tool's own
    // finding.
    const bool sum2 = link_.ReplyWord(26) == image_.CheckSum2() && link_.ReplyWord(8) == image_.CheckSum2();
    const bool sum1 = link_.ReplyWord(24) == image_.CheckSum1() && link_.ReplyWord(10) == image_.CheckSum1();
    Close(sum1 && sum2 ? kStatusOk : kStatusSumMismatch);
}

std::uint8_t ProgressOperation::KeepAnswer(std::uint8_t status) {
    // A poll that reads nothing must not hide the failure the unit reported
    // on an earlier poll of the same step: the unit answers once.
    const bool fromUnit = link_.LastStatusFromUnit();
    // Example: poll 1 brings 0x49 from the unit, and poll 2 reads nothing (0x0F, not from the
    // unit). Poll 2 then returns 0x49 with statusFromUnit_ true, and if it was the 100th poll the
    // operation closes with 0x49.
    if (status == kStatusReceiveTimeout && !fromUnit) {
        statusFromUnit_ = answer_ != kStatusOk && answerFromUnit_;
        return answer_ != kStatusOk ? answer_ : status;
    }
    answer_ = status;
    answerFromUnit_ = fromUnit;
    statusFromUnit_ = fromUnit;
    return status;
}

void ProgressOperation::Close(std::uint8_t status, bool fromUnit) {
    status_ = status;
    statusFromUnit_ = fromUnit && status != kStatusOk;
    timerTx_.Disable();
    timerRx_.Disable();
    closed_ = true;
}

}  // namespace velcor::fwup
