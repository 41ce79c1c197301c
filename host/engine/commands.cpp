/*
 * Starts every operation command from a table of rows. RunCommand checks the preconditions,
 * CollectFor gathers the settings (and for Auto reserves serial numbers), and BeginRun stamps the
 * run name and count. Then either channel 0 alone or every connected idle channel goes through
 * StartChannel, which sets the channel's pending code and flags, logs, starts the gauge and sends
 * the first packet. Multi-channel starts go through StartChannelsFrom, which may resume itself
 * from the clock between channels, holding commandState.starting raised so JobBusy stays true
 * until the last channel started. ApplyDataFlags derives chip.dataFlags bits from the settings and
 * the image contents.
 */
#include "engine/commands.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "engine/dispatch.h"
#include "engine/operation.h"
#include "link/packets.h"
#include "engine/serial_number.h"
#include "engine/engine.h"

namespace velcor {

namespace {

// All and AllNoLine both start every connected idle channel; they differ only in whether the
// connect-units line is logged when none started. C1 starts channel 0 alone. Collect builds up
// step by step: None only composes the header, Plain collects the settings, DataFlags adds
// ApplyDataFlags, and DataFlagsAndSn also reserves serial numbers and gives each started channel a
// slot.
enum class Scope : std::uint8_t { All, AllNoLine, C1 };
enum class Collect : std::uint8_t { None, Plain, DataFlags, DataFlagsAndSn };
// kKeep leaves the channel's autoSequence as the last command set it.
enum Flag : std::uint8_t { kOff = 0, kOn = 1, kKeep = 2 };

// pending goes into the channel's pendingOp, timed into timedProgress, pauseMs is waited before
// the next channel starts, and resetFill clears receiveFill first. The literal codes 0x1A, 0x2F,
// 0x15, 0x16 and 0x29 in the table equal kOpReadChecksum, kOpReadAddress, kOpReadLock, kOpChipInfo
// and kOpReadKeys, by which ChipReportFor picks a report, so each pair must change together. Only
// Download and Auto pause, and only ReadBsl and WriteBsl keep the receive fill.
struct Row {
    Command command;
    bool needsImage;
    Scope scope;
    Collect collect;
    std::uint8_t pending;
    std::uint8_t timed;
    Flag autoSeq;
    const char* logLine;  // "%d" is the channel number; the lock read picks its own
    int pauseMs;
    bool resetFill;
};

// One row per command: checks, channels, settings, pending code, flags, log
// line, pause after each channel.
constexpr Row kRows[] = {
    {Command::Download, true, Scope::AllNoLine, Collect::DataFlags, kOpDownload, 1, kKeep, "C%d ：下载数据......", 30, true},
    {Command::Auto, true, Scope::All, Collect::DataFlagsAndSn, kOpErase, 1, kOn, "C%d：开始芯片擦除......", 100, true},
    {Command::BlankCheck, false, Scope::All, Collect::Plain, kOpBlankCheck, 1, kOff, "C%d：开始芯片查空......", 0, true},
    {Command::Erase, false, Scope::All, Collect::Plain, kOpErase, 1, kOff, "C%d：开始芯片擦除......", 0, true},
    {Command::Program, true, Scope::All, Collect::DataFlags, kOpProgram, 0, kOff, "C%d：开始芯片编程......", 0, true},
    {Command::Verify, true, Scope::All, Collect::Plain, kOpVerify, 0, kOff, "C%d：开始数据校验......", 0, true},
    {Command::WriteLock, false, Scope::All, Collect::Plain, kOpWriteLock, 1, kOff, "C%d：写芯片Lock Bits......", 0, true},
    {Command::ReadChecksum, false, Scope::C1, Collect::Plain, 0x1A, 1, kOff, "C1：读取芯片校验和......", 0, true},
    {Command::ReadMemory, false, Scope::C1, Collect::Plain, kOpReadFlash, 0, kKeep, "C1: 读取芯片Main Flash......", 0, true},
    {Command::ReadUserData, false, Scope::C1, Collect::Plain, kOpReadUserData, 0, kKeep, "C1: 读取芯片User Data......", 0, true},
    {Command::ReadAddress, false, Scope::C1, Collect::Plain, 0x2F, 1, kKeep, "C1: 读取芯片指定地址数据......", 0, true},
    {Command::WriteUserData, false, Scope::C1, Collect::Plain, kOpWriteUserData, 0, kKeep, "C1 : Write Chip User Data......", 0, true},
    {Command::ReadLock, false, Scope::C1, Collect::Plain, 0x15, 1, kKeep, nullptr, 0, true},
    {Command::ReadChipInfo, false, Scope::C1, Collect::Plain, 0x16, 1, kKeep, "C1 : Read Chip Information......", 0, true},
    {Command::ReadKeys, false, Scope::C1, Collect::Plain, 0x29, 1, kKeep, "C1: 读取芯片Public Key & Encrypt Key......", 0, true},
    {Command::ReadBsl, false, Scope::C1, Collect::Plain, kOpReadBsl, 0, kKeep, "C1: 读取芯片BSL Flash......", 0, false},
    {Command::WriteBsl, true, Scope::All, Collect::Plain, kOpProgramBsl, 0, kOff, "C%d：开始芯片BSL编程......", 0, false},
    {Command::SeUpgrade, false, Scope::AllNoLine, Collect::None, kOpSeUpgrade, 0, kKeep, "C%d：开始芯片SE固件升级......", 0, true},
    {Command::ProgramSe, false, Scope::AllNoLine, Collect::None, kOpProgramSe, 0, kKeep, "C%d：开始芯片SE固件升级......", 0, true},
};

// A linear search, so the table order does not matter; each Command value has a row, and one
// without a row would run as Download.
const Row& RowOf(Command c) {
    for (const Row& r : kRows)
        if (r.command == c) return r;
    return kRows[0];
}

// Most commands have fixed maximums. Program and Verify scale with programSizeKB, ReadMemory with
// flashSizeKB, and the BSL commands with bslSize/1024 (4096 bytes give 4). Commands without a
// case, such as WriteLock, the C1 reads and ProgramSe, get 500.
int GaugeMaximum(const Engine& h, Command c) {
    switch (c) {
        case Command::Download: return 200;
        case Command::Auto: return 500;
        case Command::BlankCheck: return 500;
        case Command::Erase: return 1000;
        case Command::Program:
        case Command::Verify: return h.chip.programSizeKB;
        case Command::ReadMemory: return h.chip.flashSizeKB;
        case Command::ReadUserData:
        case Command::WriteUserData: return 200;
        case Command::ReadAddress: return 300;
        case Command::ReadBsl:
        case Command::WriteBsl: return h.chip.bslSize / 1024;
        case Command::SeUpgrade: return 1000;
        default: return 500;
    }
}

// The first packet of the command on channel `ch`, after its operation start.
void SendFirstPacket(Engine& h, Command c, int ch) {
    ChannelLink& link = h.link.channel(ch);
    switch (c) {
        case Command::Download: SendNextDownload(h, ch); break;
        case Command::Auto:
        case Command::Erase: SendControl(h, ch, kCmdControl, kSubErase); break;
        case Command::BlankCheck: SendControl(h, ch, kCmdControl, kSubBlankCheck); break;
        case Command::Program: SendProgramFlash(h, ch, 0); break;
        case Command::Verify: SendControl(h, ch, kCmdReadFlash, 0); break;
        case Command::WriteLock: SendWriteLock(h, ch); break;
        case Command::ReadChecksum: SendControl(h, ch, kCmdControl, kSubReadChecksum); break;
        case Command::ReadMemory:
            link.blockTotal = h.chip.flashSizeKB;
            SendControl(h, ch, kCmdReadFlash, 0);
            break;
        case Command::ReadUserData: SendControl(h, ch, kCmdReadUserData, 0); break;
        case Command::ReadAddress: SendReadAddress(h, ch); break;
        case Command::WriteUserData: SendWriteUserData(h, ch); break;
        case Command::ReadLock: SendControl(h, ch, kCmdControl, kSubReadLock); break;
        case Command::ReadChipInfo: SendControl(h, ch, kCmdControl, kSubChipInfo); break;
        case Command::ReadKeys: SendControl(h, ch, kCmdControl, kSubReadKeys); break;
        case Command::ReadBsl:
            link.blockTotal = static_cast<std::uint16_t>(h.chip.bslSize / 1024);
            SendReadBsl(h, ch, 0);
            break;
        case Command::WriteBsl:
            // The transfer covers the BSL area, not the main flash's size.
            link.blockTotal = static_cast<std::uint16_t>(h.chip.bslSize / 1024);
            SendProgramBsl(h, ch, 0);
            break;
        case Command::SeUpgrade: SendControl(h, ch, kCmdControl, kSubSeUpgrade); break;
        case Command::ProgramSe:
            // The block total is seAppBlocks divided by 4, rounded down, so 10 gives 2.
            link.blockTotal = static_cast<std::uint16_t>(h.images.seAppBlocks / 4);
            SendProgramSe(h, ch, 0);
            break;
    }
}

std::string LogLineFor(const Engine& h, const Row& r, int ch) {
    // The ReadLock row has no logLine, so it must return here before snprintf. For the other rows
    // ch + 1 fills "%d", so channel 0 logs as C1.
    if (r.command == Command::ReadLock)
        return h.chip.isEfm8 ? "C1: 读取芯片Security Page Data......." : "C1: 读取芯片Lock Bits.......";
    char buf[160];
    std::snprintf(buf, sizeof buf, r.logLine, ch + 1);
    return buf;
}

void StartChannel(Engine& h, const Row& r, int ch, int slot) {
    ChannelLink& link = h.link.channel(ch);
    // slot is the number of channels this run started earlier, 0 for the first.
    if (r.collect == Collect::DataFlagsAndSn) AssignSerialSlot(h, ch, slot);
    if (r.resetFill) link.receiveFill = 0;
    // The pending code and flags are in place before StartOperation and before the first packet is
    // sent.
    link.pendingOp = r.pending;
    link.timedProgress = r.timed;
    if (r.autoSeq != kKeep) link.autoSequence = r.autoSeq;
    h.LogLine(LogLineFor(h, r, ch));
    StartOperation(h, ch, GaugeMaximum(h, r.command));
    SendFirstPacket(h, r.command, ch);
}

bool Startable(const Engine& h, int ch) {
    const ChannelLink& c = h.link.channel(ch);
    // connected must be exactly 1 and busy 0.
    return c.connected == 1 && c.busy == 0;
}

// Starts the channels from `from` upwards, one at a time, with the row's
// pause scheduled between two started channels.
void StartChannelsFrom(Engine& h, const Row& r, int from, std::shared_ptr<int> started) {
    // started is shared, so the count survives across the clock callbacks that resume this loop; r
    // refers into kRows, which lives for the whole program. Example for Download with channels 0,
    // 2 and 5 connected: 0 starts, 30 ms later 2, another 30 ms later 5, and starting stays 1
    // during each wait.
    for (int ch = from; ch < kChannelCount; ++ch) {
        if (!Startable(h, ch)) continue;
        StartChannel(h, r, ch, *started);
        ++*started;
        bool later = false;
        // A pause is scheduled only if a later channel is startable now. The callback tests each
        // channel again, so one that became busy or disconnected during the pause is skipped.
        for (int next = ch + 1; next < kChannelCount; ++next) later = later || Startable(h, next);
        if (r.pauseMs > 0 && later) {
            // Raising starting before the wait keeps JobBusy true between two channels, even while
            // no channel is busy yet.
            ++h.commandState.starting;
            h.clock.after(r.pauseMs, [&h, &r, ch, started] {
                --h.commandState.starting;
                StartChannelsFrom(h, r, ch + 1, started);
            });
            return;
        }
    }
    // Reached only on the pass that returns without scheduling, so the line is logged at most
    // once, and only for Scope::All.
    if (*started == 0 && r.scope == Scope::All) h.LogLine(kConnectUnits);
}

bool AnyProgrammed(const std::uint8_t* bytes, std::size_t count) {
    // Any byte other than the erased 0xFF counts as programmed; a count of 0 gives false.
    return std::any_of(bytes, bytes + count, [](std::uint8_t b) { return b != 0xFF; });
}

// Returns false when the settings cannot be collected or the serial numbers cannot be reserved;
// the command then stops before BeginRun.
bool CollectFor(Engine& h, const Row& r) {
    if (r.collect == Collect::None) {
        h.job.composeHeader();
        return true;
    }
    if (!h.job.collectSettings()) return false;
    if (r.collect == Collect::DataFlags || r.collect == Collect::DataFlagsAndSn) ApplyDataFlags(h);
    if (r.collect == Collect::DataFlagsAndSn) {
        if (h.settings.sn.online) {
            int count = 0;
            // Connected channels are counted whether busy or not. With none connected nothing is
            // reserved, and value keeps the setting.
            for (int ch = 0; ch < (r.scope == Scope::C1 ? 1 : kChannelCount); ++ch)
                count += h.link.channel(ch).connected != 0 ? 1 : 0;
            std::uint32_t value = h.settings.sn.snValue;
            if (count > 0 && !h.job.reserveSerials(value, count, h.settings.sn.snGain)) return false;
            // reserveSerials may move the value; the new value is stored and announced through
            // serialAdvanced.
            if (value != h.settings.sn.snValue) {
                h.settings.sn.snValue = value;
                h.events.serialAdvanced(value);
            }
        }
        // The slots are cleared with true only when online serial numbers are in use and
        // PlaceSerialNumber succeeded.
        ClearSerialSlots(h, h.settings.sn.online && PlaceSerialNumber(h));
    }
    return true;
}

}  // namespace

void ApplyDataFlags(Engine& host) {
    ChipRecord& chip = host.chip;
    const std::uint8_t* info = host.images.infoImage();
    // ChipCode 0xC4 only adds bits 0 and 2, when bit 6 of the lock options is set, and leaves
    // every other bit as it was.
    if (chip.chipCode == 0xC4) {
        // Bit 6 of the lock options: erase the user data (collected just before).
        if ((host.settings.lockOptions & 0x40) != 0) chip.dataFlags |= 0x05;
        return;
    }
    // Only bits 0 and 1 are cleared, so bit 2 keeps its earlier value; EFM8 parts stop right after
    // the clear.
    chip.dataFlags &= static_cast<std::uint8_t>(~0x03u);
    if (chip.isEfm8 != 0) return;
    const SerialNumberState& sn = host.settings.sn;
    if (sn.snEnable != 0) {
        // With serial numbers enabled the image contents are not checked: bits 0 and 1 are set
        // only when the serial address lies in the user-data region.
        if (SerialRegion(sn.snAddress) == SnRegion::UserData) chip.dataFlags |= 0x03;
        return;
    }
    // Only the user-data part of the info image is scanned; its length is the smaller of the
    // chip's data flash and kInfoImageSize, so a data flash size of 0 scans nothing.
    const std::size_t userBytes = std::min<std::size_t>(chip.dataFlashSize, kInfoImageSize);
    if (AnyProgrammed(info, userBytes)) chip.dataFlags |= 0x05;
    if (host.images.lockPageHasData != 0 && AnyProgrammed(info + kLockPageOffset, kLockPageSize))
        chip.dataFlags |= 0x05;
}

bool CommandStarting(const Engine& h) { return h.commandState.starting > 0; }

// Combines the starting counter with every channel's busy flag.
bool JobBusy(const Engine& h) {
    if (CommandStarting(h)) return true;
    for (int ch = 0; ch < kChannelCount; ++ch)
        if (h.link.channel(ch).busy != 0) return true;
    return false;
}

const char* CommandName(Command command) {
    switch (command) {
        case Command::Download: return "download";
        case Command::Auto: return "auto";
        case Command::BlankCheck: return "blank-check";
        case Command::Erase: return "erase";
        case Command::Program: return "program";
        case Command::Verify: return "verify";
        case Command::WriteLock: return "write-lock";
        case Command::ReadChecksum: return "read-checksum";
        case Command::ReadMemory: return "read-memory";
        case Command::ReadUserData: return "read-user-data";
        case Command::ReadAddress: return "read-address";
        case Command::WriteUserData: return "write-user-data";
        case Command::ReadLock: return "read-lock";
        case Command::ReadChipInfo: return "read-chip-info";
        case Command::ReadKeys: return "read-keys";
        case Command::ReadBsl: return "read-bsl";
        case Command::WriteBsl: return "write-bsl";
        case Command::SeUpgrade: return "se-upgrade";
        case Command::ProgramSe: return "program-se";
    }
    // Values outside the enum get an empty name.
    return "";
}

namespace {

void BeginRun(Engine& h, Command command) {
    h.commandState.runName = CommandName(command);
    // runCount rises only after every refusal check passed. For ReadAddress it rises before the
    // address dialog, so a run abandoned there still advances it.
    ++h.commandState.runCount;
}

}  // namespace

constexpr const char* kRecordsDown =
    "The production records cannot be written: no chip is started until they can (see the log).";

bool RunCommand(Engine& h, Command command) {
    // The checks run in order: records, chip selection, the SE image for ProgramSe, then the main
    // image for rows that need it. The first check that fails shows its text, and nothing is
    // collected.
    const Row& r = RowOf(command);
    // A chip whose end cannot go on record is not started.
    if (!h.job.recordsReady()) {
        h.op.information(kRecordsDown);
        return false;
    }
    if (h.state.chipSelected == 0) {
        h.op.information(kNoChipSelected);
        return false;
    }
    if (command == Command::ProgramSe && h.images.seImageLoaded == 0) {
        h.op.information(kNoSeImage);
        return false;
    }
    if (r.needsImage && h.state.imageLoaded == 0) {
        h.op.information(kNoImageLoaded);
        return false;
    }
    if (r.scope == Scope::C1) {
        // Only channel 0's connection is checked here, and CollectFor runs after it.
        if (h.link.channel(0).connected == 0) {
            h.op.information(kConnectUnits);
            return false;
        }
        if (!CollectFor(h, r)) return false;
        BeginRun(h, command);
        if (command == Command::ReadUserData) {
            // The first 512 bytes of the info image are set to 0xFF before the read starts.
            for (int i = 0; i < 512; ++i) h.images.infoImage()[i] = 0xFF;
        }
        if (command == Command::ReadAddress && !h.job.chooseReadAddress()) return false;
        StartChannel(h, r, 0, 0);
        return true;
    }
    if (!CollectFor(h, r)) return false;
    BeginRun(h, command);
    // The download counter restarts before any channel starts.
    if (command == Command::Download) h.state.downloadDoneCount = 0;
    StartChannelsFrom(h, r, 0, std::make_shared<int>(0));
    // Returns true once starting is under way, even if no channel turns out startable.
    return true;
}

// Skips RunCommand's record, part and image checks.
void DownloadAllChannels(Engine& h) {
    const Row& r = RowOf(Command::Download);
    if (!CollectFor(h, r)) return;
    BeginRun(h, Command::Download);
    h.state.downloadDoneCount = 0;
    StartChannelsFrom(h, r, 0, std::make_shared<int>(0));
}

void AutoSequenceChannel1(Engine& h) {
    // Collection with the Auto row runs before channel 0's connection test. Serial numbers can
    // therefore be reserved for all connected channels even when channel 0 is absent and the
    // function then returns silently.
    if (!CollectFor(h, RowOf(Command::Auto))) return;
    ChannelLink& c = h.link.channel(0);
    if (c.connected == 0) return;
    BeginRun(h, Command::Auto);
    c.autoSequence = 1;
    c.receiveFill = 0;
    // This path bypasses StartChannel: no serial slot, no timedProgress change, and a fixed gauge
    // maximum of 500. ChipCode 0x90 starts with erase, every other code with blank check.
    StartOperation(h, 0, 500);
    if (h.chip.chipCode == 0x90) {
        c.pendingOp = kOpErase;
        h.LogLine("芯片1 ：开始自动编程，芯片擦除......");
        SendControl(h, 0, kCmdControl, kSubErase);
    } else {
        c.pendingOp = kOpBlankCheck;
        h.LogLine("芯片1 ：开始自动编程，芯片查空......");
        SendControl(h, 0, kCmdControl, kSubBlankCheck);
    }
}


}  // namespace velcor
