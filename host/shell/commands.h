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

class Host;

struct CommandState {
    // Multi-channel commands still waiting to start their next channel.
    int starting = 0;
    // Place of each channel in the current Auto run for on-line serial
    // numbers (-1: none); see OverlayChannelSerial.
    std::array<int, 10> serialSlot{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // The number placed for the run (slot 0); the display advances meanwhile.
    std::uint32_t serialBase = 0;
    // Shows the read-address dialog (the window) or sets the values (the CLI)
    // before a read of a specified address; the values live in the chip record.
    std::function<void()> askReadAddress;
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

// Runs one command as its button, menu item or key would. Multi-channel
// commands start channels 0..9 in ascending order; the pauses between them
// (30 ms for Download, 100 ms for Auto) are scheduled on the clock, so the
// window stays responsive. Returns false when the command was refused or
// abandoned before any channel started.
bool RunCommand(Host& host, Command command);

// Download to every connected, idle channel without the part and image checks
// (the unattended start, after a project was opened).
void DownloadAllChannels(Host& host);

// The automatic sequence on channel 1, for the dynamic-code dialog: no
// preconditions are checked.
void AutoSequenceChannel1(Host& host);

// FormKeyPress: a blank or Enter starts Auto while AutoSpdBtn is enabled.
// The key is not consumed (returns whether Auto was started).
bool FormKeyPress(Host& host, char key);

// True while a multi-channel command is still starting its channels.
bool CommandStarting(const Host& host);

// Texts of the refusals.
inline constexpr const char* kNoChipSelected = "请选择并确认芯片型号！";
inline constexpr const char* kNoImageLoaded = "请加载目标文件！";
inline constexpr const char* kConnectUnits = "请连接好设备！";
inline constexpr const char* kNoSeImage = "Load SE Image File First@";

}  // namespace velcor
