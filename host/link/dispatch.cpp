/*
 * Routes each decoded reply of a channel to the handler of the operation the channel waits for,
 * and chains the stages of multi-stage jobs. DispatchReply decodes the frame, records its length
 * for ReplyCarries, passes progress and read-out reports on directly, and otherwise checks the
 * reply and switches on pendingOp. Block handlers share the channel's blockIndex and blockTotal,
 * counted in kilobytes: each reply covers 4096 bytes, so the index steps by 4 until it reaches the
 * total. A download runs set-up, main flash, BSL area, SE upgrade image and SE application in that
 * order. The automatic sequence runs blank check, erase, programming, data flash, BSL,
 * verification and lock bits. InstallReplyDispatch must run first, so that replies reach
 * DispatchReply and the redisplay hooks exist.
 */
#include "link/dispatch.h"
#include "serial/serial_number.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "images/image_views.h"
#include "link/operation.h"
#include "link/packets.h"
#include "link/status_codes.h"
#include "shell/host.h"

namespace velcor {

namespace {

// Bytes of chip data one read reply carries after its 8-byte header.
constexpr std::size_t kReplyDataOffset = 8;
// One reply carries 4096 bytes, that is 4 KB. Offsets are blockIndex * 1024, so each reply adds 4
// to blockIndex.
constexpr std::size_t kBlockBytes = 4096;
constexpr std::size_t kLineBytes = 16;
// The 8-byte header plus 2048 bytes of user data: the lock page follows the user data in the
// read-user-data reply.
constexpr std::size_t kLockPageReplyOffset = 2056;

// Pending codes of the read-only reports (their module declares them too).
constexpr std::uint8_t kReadLockOp = 0x15;
constexpr std::uint8_t kChipInfoOp = 0x16;
constexpr std::uint8_t kReadChecksumOp = 0x1A;
constexpr std::uint8_t kReadKeysOp = 0x29;
constexpr std::uint8_t kReadAddressOp = 0x2F;

ChannelLink& Chan(Host& h, int ch) { return h.link.channel(ch); }

// Unit-OK counts as success here. Verification and flash read-back accept kStatusSuccess only.
bool Accepted(std::uint8_t status) { return status == kStatusSuccess || status == kStatusUnitOk; }

// The common failure step: end the operation as failed and log the status.
void Fail(Host& h, int ch, std::uint8_t status) {
    // The operation ends as failed first; the status is logged after.
    EndOperation(h, ch, true);
    ReportStatus(h, ch, status);
}

// True when the reply holds `bytes` bytes of data after its header (its
// check value follows them). A shorter reply would leave the handler reading
// whatever the packet area held before.
bool ReplyCarries(const Host& h, int ch, std::size_t bytes) {
    // Example: 4096 data bytes need a reply length of at least 8 + 4096 + 2 = 4106.
    return h.dispatch.replyLength[static_cast<std::size_t>(ch)] >= kReplyDataOffset + bytes + 2;
}

void SetProgress(Host& h, int ch, int progress) {
    // gauges.update changes only this one field of the channel's gauge.
    h.gauges.update(ch, [progress](Gauge& g) { g.progress = progress; });
}

void SetMaximum(Host& h, int ch, int maximum) {
    h.gauges.update(ch, [maximum](Gauge& g) { g.maximum = maximum; });
}

bool OnlineSerialNumbers(const Host& h) {
    // On-line serial numbers need both boxes checked.
    return h.options.get("CheckBoxSN").checked && h.options.get("ChkBoxPCSN").checked;
}

// Example: bslSize 8192 gives 8 KB, sent as packets at blockIndex 0 and 4.
std::uint16_t BslKB(const Host& h) { return static_cast<std::uint16_t>(h.chip.bslSize / 1024); }
// seUpgradeBlocks are 256-byte blocks, four per KB: 512 blocks give 128 KB. The result is cut to
// 16 bits.
std::uint16_t SeUpgradeKB(const Host& h) { return static_cast<std::uint16_t>(h.images.seUpgradeBlocks / 4); }
std::uint16_t SeAppKB(const Host& h) { return static_cast<std::uint16_t>(h.images.seAppBlocks / 4); }

// Main-image offset of a block's first byte for verify and read-back.
std::size_t MainImageOffset(const Host& h, std::uint16_t blockIndex) {
    // The low four bits of flashStart are cleared, aligning to a 16-byte line. Example: flashStart
    // 0x8005 with blockIndex 4 gives 0x8000 + 4096 = 0x9000.
    return static_cast<std::size_t>(blockIndex) * 1024u + (h.chip.flashStart & 0xFFFFF0u);
}

// A successful download: counted for the unattended mode, whatever its last stage.
void FinishDownload(Host& h, int ch) {
    // Counted before EndOperation; SendRun follows the log line.
    ++h.state.downloadDoneCount;
    EndOperation(h, ch, false);
    h.LogChannelLine("Download Success!", ch);
    SendRun(h, ch);
}

void StartBslDownload(Host& h, int ch) {
    ChannelLink& c = Chan(h, ch);
    // The pending code is set before the first packet, so its reply reaches OnBslDownloadReply.
    c.pendingOp = kOpBslDownload;
    h.LogChannelLine("Download BSL Data......", ch);
    StartOperation(h, ch, BslKB(h));
    c.blockTotal = BslKB(h);
    SendBslData(h, ch, 0);
}

void StartSeDownload(Host& h, int ch) {
    ChannelLink& c = Chan(h, ch);
    c.pendingOp = kOpSeDownload;
    h.LogChannelLine("Download SE Firmware Data......", ch);
    StartOperation(h, ch, SeUpgradeKB(h));
    c.blockTotal = SeUpgradeKB(h);
    SendSeData(h, ch, 0);
}

void StartSeAppDownload(Host& h, int ch) {
    ChannelLink& c = Chan(h, ch);
    c.pendingOp = kOpSeAppDownload;
    h.LogChannelLine("Download SE Upgrade APP Data......", ch);
    StartOperation(h, ch, SeAppKB(h));
    c.blockTotal = SeAppKB(h);
    SendSeAppData(h, ch, 0);
}

// After main flash (and the data flash when flagged): serial number, BSL
// area, then verification in the automatic sequence.
void ProgrammingTail(Host& h, int ch) {
    ChannelLink& c = Chan(h, ch);
    // The serial number advances once per programmed channel, before the BSL or verification step.
    // This happens only when on-line numbers are on and a hook is installed.
    if (OnlineSerialNumbers(h) && h.replyHooks.advanceSerialNumber) h.replyHooks.advanceSerialNumber();
    // When the BSL area holds data, its programming comes first. OnProgramBslReply starts
    // verification after it in the automatic sequence.
    if (h.images.bslHasData) {
        c.pendingOp = kOpProgramBsl;
        StartOperation(h, ch, BslKB(h));
        c.blockTotal = BslKB(h);
        h.LogChannelLine("Programming BSL......", ch);
        SendProgramBsl(h, ch, 0);
    } else if (c.autoSequence) {
        StartVerification(h, ch);
    } else {
        EndOperation(h, ch, false);
    }
}

// The read-only reports (lock bits, chip information, ...): called after the common status test.
void RunReadOnlyReport(Host& h, int ch, std::uint8_t status, const std::function<void(int)>& report) {
    // A refused status fails the operation. An accepted one with no hook installed still ends the
    // operation, so the channel does not stay pending.
    if (!Accepted(status)) return Fail(h, ch, status);
    if (report) report(ch);
    else EndOperation(h, ch, false);
}

}  // namespace

void InstallReplyDispatch(Host& host) {
    // The lambdas capture host by reference, so the host must outlive the installed function
    // objects.
    host.dispatchReply = [&host](int channel) { DispatchReply(host, channel); };
    // The redisplays after a read-back (the serial-number constant uses them too).
    ReplyHooks& hooks = host.replyHooks;
    hooks.showMainImage = [&host](std::uint32_t start, std::uint32_t end) {
        // EFM8 parts use their own view; checksums are reported over the same range either way.
        if (host.chip.isEfm8) ShowEfm8Image(host, start, end);
        else ShowMainImage(host, start, end);
        ReportMainChecksums(host, start, end);
    };
    hooks.showInfoImage = [&host] { ShowInfoImage(host); };
    hooks.showBslArea = [&host] { ShowBslArea(host); };
}

void DispatchReply(Host& host, int channel) {
    // Out-of-range channel numbers are ignored before any link is touched.
    if (channel < 0 || channel >= kChannelCount) return;
    ChannelLink& c = Chan(host, channel);
    std::size_t n = 0;
    std::uint8_t status = host.link.SlipDecodeChannel(channel, n);
    // Recorded before the status test, so every handler's ReplyCarries sees this reply's length.
    host.dispatch.replyLength[static_cast<std::size_t>(channel)] = n;
    if (status != kStatusOk) {
        Fail(host, channel, status);
        return;
    }
    const std::uint8_t code = c.packet[0];
    // Reports known by their first byte bypass CheckReply and pendingOp, so they are handled
    // whatever operation is pending.
    if (code == kProgressReportCode) return OnProgressReport(host, channel, n);
    if (code == kReadoutReportCode) return OnReadoutReport(host, channel, n);

    // The checked reply's status replaces the decode status and is what each handler judges.
    status = Link::CheckReply(c.packet.data(), n);
    const ReplyHooks& hooks = host.replyHooks;
    switch (c.pendingOp) {
        case kOpDownload: return OnDownloadReply(host, status, channel);
        case kOpErase: return OnEraseReply(host, status, channel);
        case kOpBlankCheck: return OnBlankCheckReply(host, status, channel);
        case kOpProgram: return OnProgramReply(host, status, channel);
        case kOpVerify: return OnVerifyReply(host, status, channel);
        case kOpReadFlash: return OnReadFlashReply(host, status, channel);
        case kOpReadUserData: return OnReadUserDataReply(host, status, channel);
        case kOpWriteLock: return OnWriteLockReply(host, status, channel);
        // One pending code serves both part families: EFM8 parts report their security page,
        // others their lock bits.
        case kReadLockOp:
            return RunReadOnlyReport(host, channel, status,
                                     host.chip.isEfm8 ? hooks.reportSecurityPage : hooks.reportLockBits);
        case kChipInfoOp: return RunReadOnlyReport(host, channel, status, hooks.reportChipInfo);
        case kOpDataFlash: return OnDataFlashReply(host, status, channel);
        case kReadChecksumOp: return RunReadOnlyReport(host, channel, status, hooks.reportChipChecksum);
        case kOpWriteUserData: return OnWriteUserDataReply(host, status, channel);
        case kOpBslDownload: return OnBslDownloadReply(host, status, channel);
        case kOpProgramBsl: return OnProgramBslReply(host, status, channel);
        case kOpReadBsl: return OnReadBslReply(host, status, channel);
        case kReadKeysOp: return RunReadOnlyReport(host, channel, status, hooks.reportKeysAndStatus);
        case kReadAddressOp: return RunReadOnlyReport(host, channel, status, hooks.reportAddressData);
        case kOpSeDownload: return OnSeDownloadReply(host, status, channel);
        case kOpSeAppDownload: return OnSeAppDownloadReply(host, status, channel);
        case kOpSeUpgrade: return OnSeUpgradeReply(host, status, channel);
        case kOpProgramSe: return OnProgramSeReply(host, status, channel);
        case kOpDynamicCode: return OnDynamicCodeReply(host, status, channel);
        default: return;  // idle, or a code nobody waits for: dropped
    }
}

void SendNextDownload(Host& host, int channel) {
    ChannelLink& c = Chan(host, channel);
    // Every packet reloads the download time-out.
    c.timeoutCounter = kDownloadTimeoutTicks;
    // The set-up packet goes until its reply is accepted; after that, the flash data at
    // blockIndex.
    if (c.downloadStarted == 0) SendSetup(host, channel);
    else SendFlashData(host, channel, c.blockIndex);
}

// --- download -----------------------------------------------------------------

void OnDownloadReply(Host& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    ChannelLink& c = Chan(host, channel);
    // The first accepted reply answers the set-up packet: the index restarts at 0, the gauge
    // maximum becomes blockTotal and progress shows 1.
    if (c.downloadStarted == 0) {
        // The set-up packet was taken: the main-flash data follows.
        c.blockIndex = 0;
        c.downloadStarted = 1;
        c.timedProgress = 0;
        SetMaximum(host, channel, c.blockTotal);
        SetProgress(host, channel, c.blockIndex + 1);
        SendNextDownload(host, channel);
        return;
    }
    // Example: with blockTotal 64, data replies come for indices 0, 4, ..., 60. After the
    // sixteenth the index is 64 and main flash is done.
    c.blockIndex = static_cast<std::uint16_t>(c.blockIndex + 4);
    SetProgress(host, channel, c.blockIndex + 1);
    // Next comes more main data, else the BSL area when it holds data, else the SE image when
    // loaded, else the end.
    if (c.blockIndex < c.blockTotal) SendNextDownload(host, channel);
    else if (host.images.bslHasData) StartBslDownload(host, channel);
    else if (host.images.seImageLoaded) StartSeDownload(host, channel);
    else FinishDownload(host, channel);
}

void OnBslDownloadReply(Host& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    ChannelLink& c = Chan(host, channel);
    c.blockIndex = static_cast<std::uint16_t>(c.blockIndex + 4);
    SetProgress(host, channel, c.blockIndex + 4);
    // After the BSL area the SE images still follow when loaded, so a download with both ends
    // after the SE application.
    if (c.blockIndex < c.blockTotal) SendBslData(host, channel, c.blockIndex);
    else if (host.images.seImageLoaded) StartSeDownload(host, channel);
    else FinishDownload(host, channel);
}

void OnSeDownloadReply(Host& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    ChannelLink& c = Chan(host, channel);
    c.blockIndex = static_cast<std::uint16_t>(c.blockIndex + 4);
    SetProgress(host, channel, c.blockIndex + 4);
    // The limit is read from the images on each reply, not from blockTotal.
    if (c.blockIndex < SeUpgradeKB(host)) SendSeData(host, channel, c.blockIndex);
    else StartSeAppDownload(host, channel);
}

void OnSeAppDownloadReply(Host& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    ChannelLink& c = Chan(host, channel);
    c.blockIndex = static_cast<std::uint16_t>(c.blockIndex + 4);
    SetProgress(host, channel, c.blockIndex + 4);
    // The SE application is the last stage of a download.
    if (c.blockIndex < SeAppKB(host)) SendSeAppData(host, channel, c.blockIndex);
    else FinishDownload(host, channel);
}

// --- erase, blank check, programming --------------------------------------------

void StartErase(Host& host, int channel) {
    Chan(host, channel).pendingOp = kOpErase;
    StartOperation(host, channel, 500);
    SendControl(host, channel, kCmdControl, kSubErase);
}

void StartProgramming(Host& host, int channel) {
    ChannelLink& c = Chan(host, channel);
    host.LogChannelLine("Start to Program...", channel);
    c.timedProgress = 0;
    c.pendingOp = kOpProgram;
    // The gauge maximum is programSizeKB. The first packet uses the channel's current blockIndex.
    StartOperation(host, channel, host.chip.programSizeKB);
    SendProgramFlash(host, channel, c.blockIndex);
}

void StartVerification(Host& host, int channel) {
    host.LogChannelLine("Do Data Verification......", channel);
    Chan(host, channel).pendingOp = kOpVerify;
    StartOperation(host, channel, host.chip.programSizeKB);
    // Asks for the first block; each reply is compared in OnVerifyReply.
    SendControl(host, channel, kCmdReadFlash, 0);
}

void OnEraseReply(Host& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    host.LogChannelLine("Chip has been erased!", channel);
    // In the automatic sequence erase leads to programming; a lone erase just ends.
    if (Chan(host, channel).autoSequence) StartProgramming(host, channel);
    else EndOperation(host, channel, false);
}

void OnBlankCheckReply(Host& host, std::uint8_t status, int channel) {
    const bool autoSequence = Chan(host, channel).autoSequence != 0;
    if (Accepted(status)) {
        host.LogChannelLine("Chip is Blank!", channel);
        if (autoSequence) StartProgramming(host, channel);
        else EndOperation(host, channel, false);
        return;
    }
    // A chip that is not blank is erased in the automatic sequence. A lone blank check ends as
    // failed without a logged status.
    if (status == kStatusNotBlank) {
        host.LogChannelLine("Chip is not blank!", channel);
        if (autoSequence) {
            host.LogChannelLine("Erase Chip......", channel);
            StartErase(host, channel);
        } else {
            EndOperation(host, channel, true);
        }
        return;
    }
    // Protected chips are erased only in the automatic sequence; otherwise the status fails the
    // operation.
    if ((status == kStatusWriteProtected || status == kStatusReadProtected) && autoSequence) {
        host.LogChannelLine("Chip ihas protected, Do chip Erasing...", channel);
        StartErase(host, channel);
        return;
    }
    Fail(host, channel, status);
}

void OnProgramReply(Host& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    ChannelLink& c = Chan(host, channel);
    c.blockIndex = static_cast<std::uint16_t>(c.blockIndex + 4);
    SetProgress(host, channel, c.blockIndex + 1);
    if (c.blockIndex < c.blockTotal) {
        SendProgramFlash(host, channel, c.blockIndex);
        return;
    }
    host.LogChannelLine("Programming Success!", channel);
    // Bit 0 of dataFlags marks a data flash to program.
    if (host.chip.dataFlags & 0x01) {
        // The data flash follows within the same operation: time-out and gauge run on.
        c.pendingOp = kOpDataFlash;
        host.LogChannelLine("Programming Data Flash......", channel);
        SendWriteUserData(host, channel);
        return;
    }
    ProgrammingTail(host, channel);
}

void OnDataFlashReply(Host& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    host.LogChannelLine("Data FlashProgramming Success!", channel);
    ProgrammingTail(host, channel);
}

void OnProgramBslReply(Host& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    ChannelLink& c = Chan(host, channel);
    c.blockIndex = static_cast<std::uint16_t>(c.blockIndex + 4);
    SetProgress(host, channel, c.blockIndex + 1);
    if (c.blockIndex < c.blockTotal) {
        SendProgramBsl(host, channel, c.blockIndex);
        return;
    }
    host.LogChannelLine("Programming BSL Success!", channel);
    if (c.autoSequence) StartVerification(host, channel);
    else EndOperation(host, channel, false);
}

// --- verification and lock bits -----------------------------------------------

void OnVerifyReply(Host& host, std::uint8_t status, int channel) {
    // Only kStatusSuccess passes here; unit-OK fails verification.
    if (status != kStatusSuccess) return Fail(host, channel, status);
    ChannelLink& c = Chan(host, channel);

    // A 4096-byte block is 256 lines of 16 bytes.
    std::size_t lines = kBlockBytes / kLineBytes;
    if (host.chip.isEfm8) {
        if (c.blockTotal < 4) {
            // Example: blockTotal 2 gives 128 lines, which is 2 KB.
            lines = static_cast<std::size_t>(c.blockTotal) * 64;
        } else if (c.blockIndex + 4 == c.blockTotal) {
            // The last block leaves out the lines the key flags reserve.
            lines -= 16u * std::min<std::size_t>(host.chip.keyFlagBits, 16);
        }
    }
    const std::size_t base = MainImageOffset(host, c.blockIndex);
    // Reply length and image bounds are checked before either buffer is read.
    if (!ReplyCarries(host, channel, lines * kLineBytes)) return Fail(host, channel, kStatusBadFrame);
    if (base + lines * kLineBytes > kMainImageSize) return Fail(host, channel, kStatusOutOfRange);

    const std::uint8_t* chip = c.packet.data() + kReplyDataOffset;
    const std::uint8_t* image = host.images.mainImage() + base;
    for (std::size_t k = 0; k < lines; ++k) {
        const std::size_t at = k * kLineBytes;
        // The channel's own on-line serial number stands over the image.
        std::uint8_t expected[kLineBytes];
        std::memcpy(expected, image + at, kLineBytes);
        // The overlay is placed at the line's image offset, base + at.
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
        for (std::size_t i = 0; i < kLineBytes; ++i) {
            if (chipLine[i] == imageLine[i]) continue;
            char text[96];
            std::snprintf(text, sizeof text, "Buffer Address 0x%08X = 0x%02X, Chip = 0x%02X",
                          static_cast<unsigned>(base + at + i), imageLine[i], chipLine[i]);
            // Yes moves on to the next differing byte; any other answer stops the boxes.
            if (host.op.question(text, Buttons::YesAbort) != Answer::Yes) break;
        }
        // The first differing line fails the operation whatever the answers; later lines are not
        // compared.
        Fail(host, channel, kStatusVerifyError);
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
        // The lock write runs as timed progress with a maximum of 500.
        c.timedProgress = 1;
        StartOperation(host, channel, 500);
        SendWriteLock(host, channel);
    } else {
        EndOperation(host, channel, false);
    }
}

void OnWriteLockReply(Host& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    host.LogChannelLine("Write Lock Bit Success!", channel);
    if (Chan(host, channel).autoSequence) {
        host.LogChannelLine("Auto-Program Success!", channel);
        host.MemoLine("------------------------------------");
        EndOperation(host, channel, false);
        // Counted only for the automatic sequence, after the operation has ended.
        ++host.state.totalOkCount;
    } else {
        EndOperation(host, channel, false);
    }
}

// --- read-back ------------------------------------------------------------------

void OnReadFlashReply(Host& host, std::uint8_t status, int channel) {
    if (status != kStatusSuccess) return Fail(host, channel, status);
    ChannelLink& c = Chan(host, channel);
    const std::size_t base = MainImageOffset(host, c.blockIndex);
    if (!ReplyCarries(host, channel, kBlockBytes)) return Fail(host, channel, kStatusBadFrame);
    if (base + kBlockBytes > kMainImageSize) return Fail(host, channel, kStatusOutOfRange);
    // The copy lands at the same offset that verification compares against.
    std::memcpy(host.images.mainImage() + base, c.packet.data() + kReplyDataOffset, kBlockBytes);

    c.blockIndex = static_cast<std::uint16_t>(c.blockIndex + 4);
    SetProgress(host, channel, c.blockIndex + 1);
    if (c.blockIndex < c.blockTotal) {
        SendControl(host, channel, kCmdReadFlash, c.blockIndex);
        return;
    }
    host.LogChannelLine("Read Chip Memory Success!", channel);
    EndOperation(host, channel, false);
    // The image now spans the chip's flash range, and imageLoaded is set before the redisplay.
    host.images.fileStartAddress = host.chip.flashStart;
    host.images.fileEndAddress = host.chip.flashEnd;
    host.state.imageLoaded = 1;
    if (host.replyHooks.showMainImage) host.replyHooks.showMainImage(host.chip.flashStart, host.chip.flashEnd);
}

void OnReadUserDataReply(Host& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    ChannelLink& c = Chan(host, channel);
    // Example: dataFlashSize 1024 copies 1024 bytes. The reply must still reach past the lock page
    // at reply offset 2056.
    const std::size_t userBytes = std::min<std::size_t>(host.chip.dataFlashSize, kLockPageOffset);
    const std::size_t needed = std::max(userBytes, kLockPageReplyOffset - kReplyDataOffset + kLockPageSize);
    if (!ReplyCarries(host, channel, needed)) return Fail(host, channel, kStatusBadFrame);
    std::memcpy(host.images.infoImage(), c.packet.data() + kReplyDataOffset, userBytes);
    std::memcpy(host.images.infoImage() + kLockPageOffset, c.packet.data() + kLockPageReplyOffset, kLockPageSize);
    EndOperation(host, channel, false);
    host.LogChannelLine("Read User Data Success!", channel);
    if (host.replyHooks.showInfoImage) host.replyHooks.showInfoImage();
}

void OnWriteUserDataReply(Host& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    host.LogChannelLine("Write User Data Success!", channel);
    EndOperation(host, channel, false);
}

void OnReadBslReply(Host& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    ChannelLink& c = Chan(host, channel);
    // BSL blocks are placed from kBslOffset by their KB index.
    const std::size_t at = kBslOffset + static_cast<std::size_t>(c.blockIndex) * 1024u;
    if (!ReplyCarries(host, channel, kBlockBytes)) return Fail(host, channel, kStatusBadFrame);
    if (at + kBlockBytes > kInfoImageSize) return Fail(host, channel, kStatusOutOfRange);
    std::memcpy(host.images.infoImage() + at, c.packet.data() + kReplyDataOffset, kBlockBytes);

    c.blockIndex = static_cast<std::uint16_t>(c.blockIndex + 4);
    SetProgress(host, channel, c.blockIndex + 1);
    if (c.blockIndex < c.blockTotal) {
        SendReadBsl(host, channel, c.blockIndex);
        return;
    }
    host.LogChannelLine("Read Chip BSL Success!", channel);
    EndOperation(host, channel, false);
    if (host.replyHooks.showBslArea) host.replyHooks.showBslArea();
}

// --- secure element and dynamic code ----------------------------------------------

void OnProgramSeReply(Host& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    ChannelLink& c = Chan(host, channel);
    c.blockIndex = static_cast<std::uint16_t>(c.blockIndex + 4);
    SetProgress(host, channel, c.blockIndex + 4);
    // The limit is the SE upgrade image's size in KB, read on each reply.
    if (c.blockIndex < SeUpgradeKB(host)) {
        SendProgramSe(host, channel, c.blockIndex);
        return;
    }
    EndOperation(host, channel, false);
    host.LogChannelLine("Programming SEx Image Success!", channel);
}

void OnSeUpgradeReply(Host& host, std::uint8_t status, int channel) {
    if (!Accepted(status)) return Fail(host, channel, status);
    host.LogChannelLine("SE Firmware has been upgrated!", channel);
    EndOperation(host, channel, false);
}

void OnDynamicCodeReply(Host& host, std::uint8_t status, int channel) {
    // On success the unit goes on by itself and reports its progress.
    if (Accepted(status)) return;
    ChannelLink& c = Chan(host, channel);
    c.busy = 0;
    // busy is cleared and the time-out reloaded with kDynamicCodeFailTicks before the status is
    // logged and the operation ends as failed.
    c.timeoutCounter = kDynamicCodeFailTicks;
    ReportStatus(host, channel, status);
    EndOperation(host, channel, true);
}

}  // namespace velcor
