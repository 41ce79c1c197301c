/*
 * Routes each decoded reply on a channel to the handler for the operation that channel waits on,
 * and drives the multi-step operations one reply at a time. DispatchReply decodes the packet,
 * records its length and checked status in the engine's dispatch tables, and switches on the
 * channel's pendingOp. Each handler tests the status, moves the channel's blockIndex on by 4 (one
 * 4096-byte block, counted in KB), updates the gauge, and either sends the next block or starts
 * the next stage. Stage changes always set pendingOp before the first send, so that the following
 * reply reaches the right handler. Every failure ends the operation and reports its status.
 */
#include "engine/dispatch.h"
#include "engine/serial_number.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/chip_reports.h"
#include "engine/operation.h"
#include "link/packets.h"
#include "link/status_codes.h"
#include "engine/engine.h"

namespace velcor {

namespace {

// Bytes of chip data one read reply carries after its 8-byte header.
constexpr std::size_t kReplyDataOffset = 8;
// One block is 4 KB: every block handler moves blockIndex by 4, and MainImageOffset counts
// blockIndex in 1024-byte units.
constexpr std::size_t kBlockBytes = 4096;
// Verification compares and reports in lines of this many bytes, so 256 lines make one block.
constexpr std::size_t kLineBytes = 16;
// Position in the read-user-data reply where the lock page is taken from; it is copied to
// kLockPageOffset of the info image.
constexpr std::size_t kLockPageReplyOffset = 2056;

ChannelLink& Chan(Engine& h, int ch) { return h.link.channel(ch); }

// Two status codes count as success for most replies; verify and read-flash accept kStatusSuccess
// alone.
bool Accepted(std::uint8_t status) { return status == kStatusSuccess || status == kStatusUnitOk; }

// The common failure step: end the operation as failed and log the status.
void Fail(Engine& h, int ch, std::uint8_t status) {
    // The operation is ended before the status is reported.
    EndOperation(h, ch, Outcome::Status(status));
    ReportStatus(h, ch, status);
}

// Like Fail, but keeps a richer outcome such as a mismatch address; the logged status is the
// outcome's status narrowed to a byte.
void FailWith(Engine& h, int ch, const Outcome& outcome) {
    EndOperation(h, ch, outcome);
    ReportStatus(h, ch, static_cast<std::uint8_t>(outcome.status));
}

// True when the reply holds `bytes` bytes of data after its header (its
// check value follows them). A shorter reply would leave the handler reading
// whatever the packet area held before.
bool ReplyCarries(const Engine& h, int ch, std::size_t bytes) {
    // Length comes from DispatchReply, which stores it before any handler runs. Example: a full
    // 4096-byte block needs a reply of at least 8 + 4096 + 2 = 4106 bytes.
    return h.dispatch.replyLength[static_cast<std::size_t>(ch)] >= kReplyDataOffset + bytes + 2;
}

void SetProgress(Engine& h, int ch, int progress) {
    h.gaugeState.update(ch, [progress](Gauge& g) { g.progress = progress; });
}

void SetMaximum(Engine& h, int ch, int maximum) {
    h.gaugeState.update(ch, [maximum](Gauge& g) { g.maximum = maximum; });
}

// BSL size in KB, the unit blockIndex and blockTotal use; 8192 bytes give 8.
std::uint16_t BslKB(const Engine& h) { return static_cast<std::uint16_t>(h.chip.bslSize / 1024); }
// The SE stages divide their block counts by 4 to get the value they compare blockIndex against.
std::uint16_t SeUpgradeKB(const Engine& h) { return static_cast<std::uint16_t>(h.images.seUpgradeBlocks / 4); }
std::uint16_t SeAppKB(const Engine& h) { return static_cast<std::uint16_t>(h.images.seAppBlocks / 4); }

// Main-image offset of a block's first byte for verify and read-back.
std::size_t MainImageOffset(const Engine& h, std::uint16_t blockIndex) {
    // The flash start is rounded down to a multiple of 16. Example: blockIndex 8 with flashStart
    // 0x4005 gives 8 * 1024 + 0x4000 = 0x6000.
    return static_cast<std::size_t>(blockIndex) * 1024u + (h.chip.flashStart & 0xFFFFF0u);
}

// A successful download: counted for the unattended mode, whatever its last stage.
void FinishDownload(Engine& h, int ch) {
    // The counter rises before the operation ends, then the unit is told to run.
    ++h.state.downloadDoneCount;
    EndOperation(h, ch, Outcome::Success());
    h.LogChannelLine("Download Success!", ch);
    SendRun(h, ch);
}

// The later stages of a download after the main flash: each sends its own
// image's blocks from the first.
struct StageRow {
    // Set on the channel so that the stage's replies reach its handler in DispatchReply.
    std::uint8_t pendingOp;
    const char* line;
    // Size of the stage's image in KB; it becomes both the operation size and blockTotal.
    std::uint16_t (*kb)(const Engine&);
    // Sends one block, given its blockIndex; each stage starts at 0.
    long (*send)(PacketRecords&, int, std::uint16_t);
};

constexpr StageRow kBslStage{kOpBslDownload, "Download BSL Data......", BslKB, SendBslData};
constexpr StageRow kSeStage{kOpSeDownload, "Download SE Firmware Data......", SeUpgradeKB, SendSeData};
constexpr StageRow kSeAppStage{kOpSeAppDownload, "Download SE Upgrade APP Data......", SeAppKB, SendSeAppData};

// pendingOp is set before the send, so the first reply of the stage is routed to the new handler.
void StartDownloadStage(Engine& h, int ch, const StageRow& stage) {
    ChannelLink& c = Chan(h, ch);
    c.pendingOp = stage.pendingOp;
    h.LogChannelLine(stage.line, ch);
    const std::uint16_t kb = stage.kb(h);
    StartOperation(h, ch, kb);
    c.blockTotal = kb;
    stage.send(h, ch, 0);
}

// After main flash (and the data flash when flagged): serial number, BSL
// area, then verification in the automatic sequence.
void ProgrammingTail(Engine& h, int ch) {
    ChannelLink& c = Chan(h, ch);
    // Programming goes on to the BSL area only when the loaded image has BSL data; otherwise an
    // automatic sequence goes to verification and a manual one ends here.
    if (h.images.bslHasData) {
        c.pendingOp = kOpProgramBsl;
        StartOperation(h, ch, BslKB(h));
        c.blockTotal = BslKB(h);
        h.LogChannelLine("Programming BSL......", ch);
        SendProgramBsl(h, ch, 0);
    } else if (c.autoSequence) {
        StartVerification(h, ch);
    } else {
        EndOperation(h, ch, Outcome::Success());
    }
}

// The read-only reports (lock bits, chip information, ...): called after the common status test.
void RunReadOnlyReport(Engine& h, int ch, std::uint8_t status, void (*report)(Engine&, int)) {
    // A failing status ends the operation and the report function never runs.
    if (!Accepted(status)) return Fail(h, ch, status);
    report(h, ch);
}

}  // namespace

void DispatchReply(Engine& host, int channel) {
    // Out-of-range channels are ignored before any table is indexed.
    if (channel < 0 || channel >= kChannelCount) return;
    ChannelLink& c = Chan(host, channel);
    std::size_t n = 0;
    std::uint8_t status = host.link.SlipDecodeChannel(channel, n);
    // Stored for ReplyCarries, which the handlers use to check that the reply holds the data they
    // copy.
    host.dispatch.replyLength[static_cast<std::size_t>(channel)] = n;
    if (status != kStatusOk) {
        // A frame that fails to decode ends whatever operation the channel had pending.
        Fail(host, channel, status);
        return;
    }
    const std::uint8_t code = c.packet[0];
    // Progress and readout reports come unasked, so they bypass the reply check and the pendingOp
    // switch.
    if (code == kProgressReportCode) return OnProgressReport(host, channel, n);
    if (code == kReadoutReportCode) return OnReadoutReport(host, channel, n);

    // The checked status is kept per channel and passed to the handler; handlers decide which
    // codes they accept.
    status = Link::CheckReply(c.packet.data(), n);
    host.dispatch.replyStatus[static_cast<std::size_t>(channel)] = status;
    switch (c.pendingOp) {
        case kOpDownload: return OnDownloadReply(host, status, channel);
        case kOpErase: return OnEraseReply(host, status, channel);
        case kOpBlankCheck: return OnBlankCheckReply(host, status, channel);
        case kOpProgram: return OnProgramReply(host, status, channel);
        case kOpVerify: return OnVerifyReply(host, status, channel);
        case kOpReadFlash: return OnReadFlashReply(host, status, channel);
        case kOpReadUserData: return OnReadUserDataReply(host, status, channel);
        case kOpWriteLock: return OnWriteLockReply(host, status, channel);
        case kOpReadLock:
            // The same pending code reads the security page on EFM8 chips and the lock bits on
            // others.
            return RunReadOnlyReport(host, channel, status, host.chip.isEfm8 ? ReportSecurityPage : ReportLockBits);
        case kOpChipInfo: return RunReadOnlyReport(host, channel, status, ReportChipInfo);
        case kOpDataFlash: return OnDataFlashReply(host, status, channel);
        case kOpReadChecksum: return RunReadOnlyReport(host, channel, status, ReportChipChecksum);
        case kOpWriteUserData: return OnWriteUserDataReply(host, status, channel);
        case kOpBslDownload: return OnBslDownloadReply(host, status, channel);
        case kOpProgramBsl: return OnProgramBslReply(host, status, channel);
        case kOpReadBsl: return OnReadBslReply(host, status, channel);
        case kOpReadKeys: return RunReadOnlyReport(host, channel, status, ReportKeysAndStatus);
        case kOpReadAddress: return RunReadOnlyReport(host, channel, status, ReportAddressData);
        case kOpSeDownload: return OnSeDownloadReply(host, status, channel);
        case kOpSeAppDownload: return OnSeAppDownloadReply(host, status, channel);
        case kOpSeUpgrade: return OnSeUpgradeReply(host, status, channel);
        case kOpProgramSe: return OnProgramSeReply(host, status, channel);
        case kOpDynamicCode: return OnDynamicCodeReply(host, status, channel);
        default: return;  // idle, or a code nobody waits for: dropped
    }
}

void SendNextDownload(Engine& host, int channel) {
    ChannelLink& c = Chan(host, channel);
    // The time-out is reloaded before every packet, set-up or data, so it runs from the latest
    // send.
    c.timeoutCounter = kDownloadTimeoutTicks;
    // Until the unit accepts the set-up packet, the set-up is what is sent; afterwards the block
    // at blockIndex is sent.
    if (c.downloadStarted == 0) SendSetup(host, channel);
    else SendFlashData(host, channel, c.blockIndex);
}

// --- download -----------------------------------------------------------------

void OnDownloadReply(Engine& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    ChannelLink& c = Chan(host, channel);
    if (c.downloadStarted == 0) {
        // The set-up packet was taken: the main-flash data follows.
        c.blockIndex = 0;
        // Setting this flag makes SendNextDownload send flash data from now on, starting at block
        // 0.
        c.downloadStarted = 1;
        c.timedProgress = 0;
        SetMaximum(host, channel, c.blockTotal);
        SetProgress(host, channel, c.blockIndex + 1);
        SendNextDownload(host, channel);
        return;
    }
    // Example: with blockTotal 16, replies come for blocks 0, 4, 8 and 12; after the fourth,
    // blockIndex is 16 and the next stage starts.
    c.blockIndex = static_cast<std::uint16_t>(c.blockIndex + 4);
    SetProgress(host, channel, c.blockIndex + 1);
    // Stage order after the main flash: BSL when it has data, then SE firmware when an SE image is
    // loaded, then the SE application, then finish.
    if (c.blockIndex < c.blockTotal) SendNextDownload(host, channel);
    else if (host.images.bslHasData) StartDownloadStage(host, channel, kBslStage);
    else if (host.images.seImageLoaded) StartDownloadStage(host, channel, kSeStage);
    else FinishDownload(host, channel);
}

void OnBslDownloadReply(Engine& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    ChannelLink& c = Chan(host, channel);
    c.blockIndex = static_cast<std::uint16_t>(c.blockIndex + 4);
    // The BSL and SE stages show blockIndex + 4 on the gauge, where the main-flash stages show
    // blockIndex + 1.
    SetProgress(host, channel, c.blockIndex + 4);
    if (c.blockIndex < c.blockTotal) SendBslData(host, channel, c.blockIndex);
    else if (host.images.seImageLoaded) StartDownloadStage(host, channel, kSeStage);
    else FinishDownload(host, channel);
}

void OnSeDownloadReply(Engine& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    ChannelLink& c = Chan(host, channel);
    c.blockIndex = static_cast<std::uint16_t>(c.blockIndex + 4);
    SetProgress(host, channel, c.blockIndex + 4);
    // Ends against the SE upgrade size directly; the SE stage always continues with the SE
    // application stage.
    if (c.blockIndex < SeUpgradeKB(host)) SendSeData(host, channel, c.blockIndex);
    else StartDownloadStage(host, channel, kSeAppStage);
}

void OnSeAppDownloadReply(Engine& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    ChannelLink& c = Chan(host, channel);
    c.blockIndex = static_cast<std::uint16_t>(c.blockIndex + 4);
    SetProgress(host, channel, c.blockIndex + 4);
    if (c.blockIndex < SeAppKB(host)) SendSeAppData(host, channel, c.blockIndex);
    else FinishDownload(host, channel);
}

// --- erase, blank check, programming --------------------------------------------

void StartErase(Engine& host, int channel) {
    Chan(host, channel).pendingOp = kOpErase;
    // The erase runs as one command, so the operation is started with a fixed value instead of a
    // block count.
    StartOperation(host, channel, 500);
    SendControl(host, channel, kCmdControl, kSubErase);
}

void StartProgramming(Engine& host, int channel) {
    ChannelLink& c = Chan(host, channel);
    host.LogChannelLine("Start to Program...", channel);
    c.timedProgress = 0;
    c.pendingOp = kOpProgram;
    // Programming starts at the channel's current blockIndex, so the caller must have set it.
    StartOperation(host, channel, host.chip.programSizeKB);
    SendProgramFlash(host, channel, c.blockIndex);
}

void StartVerification(Engine& host, int channel) {
    host.LogChannelLine("Do Data Verification......", channel);
    Chan(host, channel).pendingOp = kOpVerify;
    StartOperation(host, channel, host.chip.programSizeKB);
    // Verification asks for block 0 first; each verify reply asks for the next.
    SendControl(host, channel, kCmdReadFlash, 0);
}

void OnEraseReply(Engine& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    host.LogChannelLine("Chip has been erased!", channel);
    // In an automatic sequence a successful erase goes straight on to programming.
    if (Chan(host, channel).autoSequence) StartProgramming(host, channel);
    else EndOperation(host, channel, Outcome::Success());
}

void OnBlankCheckReply(Engine& host, std::uint8_t status, int channel) {
    const bool autoSequence = Chan(host, channel).autoSequence != 0;
    if (Accepted(status)) {
        host.LogChannelLine("Chip is Blank!", channel);
        if (autoSequence) StartProgramming(host, channel);
        else EndOperation(host, channel, Outcome::Success());
        return;
    }
    // A chip that is not blank is erased in an automatic sequence; a manual blank check ends with
    // the not-blank status.
    if (status == kStatusNotBlank) {
        host.LogChannelLine("Chip is not blank!", channel);
        if (autoSequence) {
            host.LogChannelLine("Erase Chip......", channel);
            StartErase(host, channel);
        } else {
            EndOperation(host, channel, Outcome::Status(kStatusNotBlank));
        }
        return;
    }
    // A protected chip is erased only in an automatic sequence; in a manual check it falls through
    // to Fail.
    if ((status == kStatusWriteProtected || status == kStatusReadProtected) && autoSequence) {
        host.LogChannelLine("Chip ihas protected, Do chip Erasing...", channel);
        StartErase(host, channel);
        return;
    }
    Fail(host, channel, status);
}

void OnProgramReply(Engine& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    ChannelLink& c = Chan(host, channel);
    c.blockIndex = static_cast<std::uint16_t>(c.blockIndex + 4);
    SetProgress(host, channel, c.blockIndex + 1);
    if (c.blockIndex < c.blockTotal) {
        SendProgramFlash(host, channel, c.blockIndex);
        return;
    }
    host.LogChannelLine("Programming Success!", channel);
    // Bit 0 of dataFlags asks for the data flash to be written after the main flash.
    if (host.chip.dataFlags & 0x01) {
        // The data flash follows within the same operation: time-out and gauge run on.
        c.pendingOp = kOpDataFlash;
        host.LogChannelLine("Programming Data Flash......", channel);
        SendWriteUserData(host, channel);
        return;
    }
    ProgrammingTail(host, channel);
}

void OnDataFlashReply(Engine& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    host.LogChannelLine("Data FlashProgramming Success!", channel);
    ProgrammingTail(host, channel);
}

void OnProgramBslReply(Engine& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    ChannelLink& c = Chan(host, channel);
    c.blockIndex = static_cast<std::uint16_t>(c.blockIndex + 4);
    SetProgress(host, channel, c.blockIndex + 1);
    if (c.blockIndex < c.blockTotal) {
        SendProgramBsl(host, channel, c.blockIndex);
        return;
    }
    host.LogChannelLine("Programming BSL Success!", channel);
    // After the BSL, an automatic sequence verifies the main flash; a manual BSL programming ends
    // here.
    if (c.autoSequence) StartVerification(host, channel);
    else EndOperation(host, channel, Outcome::Success());
}

// --- verification and lock bits -----------------------------------------------

void OnVerifyReply(Engine& host, std::uint8_t status, int channel) {
    // Only kStatusSuccess counts here, because the reply carries the chip data to compare.
    if (status != kStatusSuccess) return Fail(host, channel, status);
    ChannelLink& c = Chan(host, channel);

    // A full block is 4096 / 16 = 256 lines.
    std::size_t lines = kBlockBytes / kLineBytes;
    if (host.chip.isEfm8) {
        if (c.blockTotal < 4) {
            // An EFM8 image shorter than one block compares only what it has: blockTotal 2 gives
            // 128 lines, 2048 bytes.
            lines = static_cast<std::size_t>(c.blockTotal) * 64;
        } else if (c.blockIndex + 4 == c.blockTotal) {
            // The last block leaves out the lines the key flags reserve.
            lines -= 16u * std::min<std::size_t>(host.chip.keyFlagBits, 16);
        }
    }
    const std::size_t base = MainImageOffset(host, c.blockIndex);
    // The reply is checked to hold every compared byte, and the image to contain them, before
    // either is read.
    if (!ReplyCarries(host, channel, lines * kLineBytes)) return Fail(host, channel, kStatusBadFrame);
    if (base + lines * kLineBytes > kMainImageSize) return Fail(host, channel, kStatusOutOfRange);

    const std::uint8_t* chip = c.packet.data() + kReplyDataOffset;
    const std::uint8_t* image = host.images.mainImage() + base;
    for (std::size_t k = 0; k < lines; ++k) {
        const std::size_t at = k * kLineBytes;
        // The channel's own on-line serial number stands over the image.
        std::uint8_t expected[kLineBytes];
        std::memcpy(expected, image + at, kLineBytes);
        // The expected bytes are copied first, so the overlay changes only this copy and never the
        // loaded image.
        OverlayChannelSerial(host, channel, SnRegion::MainFlash, expected, static_cast<std::uint32_t>(base + at),
                             kLineBytes);
        if (std::memcmp(chip + at, expected, kLineBytes) == 0) continue;
        // One box per differing byte of the first differing line; Abort stops
        // the boxes. The line is kept aside: the packet area must not be read
        // while a box is open.
        std::uint8_t chipLine[kLineBytes];
        std::uint8_t imageLine[kLineBytes];
        std::memcpy(chipLine, chip + at, kLineBytes);
        std::memcpy(imageLine, expected, kLineBytes);
        // The address of the first differing byte goes into the gauge and the final outcome; it
        // stays 0 only if no byte differs.
        std::uint32_t firstDiffering = 0;
        for (std::size_t i = 0; i < kLineBytes; ++i) {
            if (chipLine[i] != imageLine[i]) {
                firstDiffering = static_cast<std::uint32_t>(base + at + i);
                break;
            }
        }
        // While the boxes are open the channel's gauge says it waits for the operator.
        host.gaugeState.update(channel, [firstDiffering](Gauge& g) {
            g.state = GaugeState::Asking;
            g.colour = GaugeColour::Red;
            g.outcome = Outcome::Mismatch(firstDiffering, kStatusVerifyError);
        });
        for (std::size_t i = 0; i < kLineBytes; ++i) {
            if (chipLine[i] == imageLine[i]) continue;
            char text[96];
            std::snprintf(text, sizeof text, "Buffer Address 0x%08X = 0x%02X, Chip = 0x%02X",
                          static_cast<unsigned>(base + at + i), imageLine[i], chipLine[i]);
            // Any answer but Yes stops the boxes; the operation fails either way.
            if (host.op.channelQuestion(channel, text, Buttons::YesAbort) != Answer::Yes) break;
        }
        // Only the first differing line is reported; the rest of the block is not compared.
        FailWith(host, channel, Outcome::Mismatch(firstDiffering, kStatusVerifyError));
        return;
    }

    c.blockIndex = static_cast<std::uint16_t>(c.blockIndex + 4);
    SetProgress(host, channel, c.blockIndex + 1);
    if (c.blockIndex < c.blockTotal) {
        SendControl(host, channel, kCmdReadFlash, c.blockIndex);
        return;
    }
    host.LogChannelLine("Main Program Verify Success!", channel);
    if (c.autoSequence) {
        host.LogChannelLine("Write Lock Bit......", channel);
        c.pendingOp = kOpWriteLock;
        // The lock write is counted by time, not by blocks, and its operation is started with the
        // fixed value also used for erase.
        c.timedProgress = 1;
        StartOperation(host, channel, 500);
        SendWriteLock(host, channel);
    } else {
        EndOperation(host, channel, Outcome::Success());
    }
}

void OnWriteLockReply(Engine& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    host.LogChannelLine("Write Lock Bit Success!", channel);
    if (Chan(host, channel).autoSequence) {
        host.LogChannelLine("Auto-Program Success!", channel);
        host.MemoLine("------------------------------------");
        EndOperation(host, channel, Outcome::Success());
        // Only a completed automatic sequence is counted, after the operation has ended.
        ++host.state.totalOkCount;
    } else {
        EndOperation(host, channel, Outcome::Success());
    }
}

// --- read-back ------------------------------------------------------------------

void OnReadFlashReply(Engine& host, std::uint8_t status, int channel) {
    // The reply data goes straight into the main image, so only kStatusSuccess is accepted.
    if (status != kStatusSuccess) return Fail(host, channel, status);
    ChannelLink& c = Chan(host, channel);
    const std::size_t base = MainImageOffset(host, c.blockIndex);
    if (!ReplyCarries(host, channel, kBlockBytes)) return Fail(host, channel, kStatusBadFrame);
    if (base + kBlockBytes > kMainImageSize) return Fail(host, channel, kStatusOutOfRange);
    // The read-back overwrites the loaded main image block by block; an operation that fails
    // midway leaves it partly overwritten.
    std::memcpy(host.images.mainImage() + base, c.packet.data() + kReplyDataOffset, kBlockBytes);

    c.blockIndex = static_cast<std::uint16_t>(c.blockIndex + 4);
    SetProgress(host, channel, c.blockIndex + 1);
    if (c.blockIndex < c.blockTotal) {
        SendControl(host, channel, kCmdReadFlash, c.blockIndex);
        return;
    }
    host.LogChannelLine("Read Chip Memory Success!", channel);
    EndOperation(host, channel, Outcome::Success());
    // Once every block is in, the image's address range becomes the chip's flash range and the
    // image counts as loaded.
    host.images.fileStartAddress = host.chip.flashStart;
    host.images.fileEndAddress = host.chip.flashEnd;
    host.state.imageLoaded = 1;
    host.events.imageChanged(ImageArea::MainFlash, host.chip.flashStart, host.chip.flashEnd);
}

void OnReadUserDataReply(Engine& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    ChannelLink& c = Chan(host, channel);
    // User data is capped at kLockPageOffset so that it cannot reach the lock page area of the
    // info image.
    const std::size_t userBytes = std::min<std::size_t>(host.chip.dataFlashSize, kLockPageOffset);
    // The reply must reach whichever ends later: the user data, or the lock page at offset 2056
    // relative to the packet.
    const std::size_t needed = std::max(userBytes, kLockPageReplyOffset - kReplyDataOffset + kLockPageSize);
    if (!ReplyCarries(host, channel, needed)) return Fail(host, channel, kStatusBadFrame);
    std::memcpy(host.images.infoImage(), c.packet.data() + kReplyDataOffset, userBytes);
    std::memcpy(host.images.infoImage() + kLockPageOffset, c.packet.data() + kLockPageReplyOffset, kLockPageSize);
    EndOperation(host, channel, Outcome::Success());
    host.LogChannelLine("Read User Data Success!", channel);
    host.events.imageChanged(ImageArea::UserData, 0, host.chip.dataFlashSize);
}

void OnWriteUserDataReply(Engine& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    host.LogChannelLine("Write User Data Success!", channel);
    EndOperation(host, channel, Outcome::Success());
}

void OnReadBslReply(Engine& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    ChannelLink& c = Chan(host, channel);
    // BSL blocks are stored from kBslOffset of the info image, 1024 bytes per blockIndex unit.
    const std::size_t at = kBslOffset + static_cast<std::size_t>(c.blockIndex) * 1024u;
    if (!ReplyCarries(host, channel, kBlockBytes)) return Fail(host, channel, kStatusBadFrame);
    // The bounds test comes before the copy, so a reply past the end of the info image fails with
    // kStatusOutOfRange.
    if (at + kBlockBytes > kInfoImageSize) return Fail(host, channel, kStatusOutOfRange);
    std::memcpy(host.images.infoImage() + at, c.packet.data() + kReplyDataOffset, kBlockBytes);

    c.blockIndex = static_cast<std::uint16_t>(c.blockIndex + 4);
    SetProgress(host, channel, c.blockIndex + 1);
    if (c.blockIndex < c.blockTotal) {
        SendReadBsl(host, channel, c.blockIndex);
        return;
    }
    host.LogChannelLine("Read Chip BSL Success!", channel);
    EndOperation(host, channel, Outcome::Success());
    host.events.imageChanged(ImageArea::Bsl, 0, host.chip.bslSize);
}

// --- secure element and dynamic code ----------------------------------------------

void OnProgramSeReply(Engine& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    ChannelLink& c = Chan(host, channel);
    c.blockIndex = static_cast<std::uint16_t>(c.blockIndex + 4);
    SetProgress(host, channel, c.blockIndex + 4);
    // This loop ends against the SE upgrade size instead of blockTotal.
    if (c.blockIndex < SeUpgradeKB(host)) {
        SendProgramSe(host, channel, c.blockIndex);
        return;
    }
    EndOperation(host, channel, Outcome::Success());
    host.LogChannelLine("Programming SEx Image Success!", channel);
}

void OnSeUpgradeReply(Engine& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    host.LogChannelLine("SE Firmware has been upgrated!", channel);
    EndOperation(host, channel, Outcome::Success());
}

void OnDynamicCodeReply(Engine& host, std::uint8_t status, int channel) {
    // On success the unit goes on by itself and reports its progress.
    if (Accepted(status)) return;
    ChannelLink& c = Chan(host, channel);
    c.busy = 0;
    // On failure the channel is freed and its time-out counter is loaded with the failure value.
    c.timeoutCounter = kDynamicCodeFailTicks;
    // Unlike Fail, the status is reported before the operation ends.
    ReportStatus(host, channel, status);
    EndOperation(host, channel, Outcome::Status(status));
}

}  // namespace velcor
