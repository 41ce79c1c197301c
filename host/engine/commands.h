// The operation commands behind the tool buttons, the Command menu and the
// keyboard: each checks its preconditions, collects the control settings,
// picks its channels, marks each channel's operation state, logs a start line,
// starts the gauge and sends the first packet. Everything after the first
// packet is the reply handling.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace velcor {

class Engine;

struct CommandState {
    // Multi-channel commands still waiting to start their next channel.
    int starting = 0;
    // The command run whose channels start now: its name ("auto", "program",
    // "download", ...) and a count that goes up with every run, so the chips
    // of one run can be told from the next run's.
    const char* runName = "";
    std::uint64_t runCount = 0;
};

enum class Command : std::uint8_t {
    Download,
    Auto,
    BlankCheck,
    Erase,
    Program,
    Verify,
    WriteLock,
    ReadChecksum,
    ReadMemory,
    ReadUserData,
    ReadAddress,
    WriteUserData,
    ReadLock,
    ReadChipInfo,
    ReadKeys,
    ReadBsl,
    WriteBsl,
    SeUpgrade,
    ProgramSe,
};

// "download", "auto", "blank-check", "erase", "program", "verify", ...
const char* CommandName(Command command);

// Runs one command as its button, menu item or key would. Multi-channel
// commands start channels 0..9 in ascending order; the pauses between them
// (30 ms for Download, 100 ms for Auto) are scheduled on the clock, so the
// window stays responsive. Returns false when the command was refused or
// abandoned before any channel started.
bool RunCommand(Engine& host, Command command);

// Download to every connected, idle channel without the part and image checks
// (the unattended start, after a project was opened).
void DownloadAllChannels(Engine& host);

// The automatic sequence on channel 1, for the dynamic-code dialog: no
// preconditions are checked.
void AutoSequenceChannel1(Engine& host);

// The data-flag rule the commands that write the image apply after the
// collection (bits 0 to 2 of DataFlags); ChipCode 0xC4 takes its own rule.
void ApplyDataFlags(Engine& host);

// True while a multi-channel command is still starting its channels.
bool CommandStarting(const Engine& host);
// True while a command starts channels or any channel's operation runs: the
// job (part, images) must not change under it.
bool JobBusy(const Engine& host);

// Texts of the refusals.
inline constexpr const char* kNoChipSelected = "请选择并确认芯片型号！";
inline constexpr const char* kNoImageLoaded = "请加载目标文件！";
inline constexpr const char* kConnectUnits = "请连接好设备！";
inline constexpr const char* kNoSeImage = "Load SE Image File First@";
inline constexpr const char* kJobBusy = "Channels are still working: wait until they finish, then change the part or load files.";

}  // namespace velcor
