// Reply dispatch: every decoded frame of a connected channel comes here.
// Unsolicited reports go to the operation-state module; every other frame
// answers the packet the channel sent last, and the channel's pending
// operation code picks the completion handler. The handlers report success
// or failure, send the next block of a transfer, or chain the next step of a
// sequence (download, automatic programming), all from inside the receive
// path and on the core's thread.
#pragma once
#include <cstdint>

#include <array>
#include <cstddef>

#include "link/channel.h"

namespace velcor {

class Engine;

struct DispatchState {
    // Completion reports since the last periodic log file.
    std::uint32_t reportCounter = 0;
    // Decoded length of the frame each channel's handlers are looking at.
    std::array<std::size_t, kChannelCount> replyLength{};
    // Status of the last reply each channel's operation received (-1: none yet).
    std::array<int, kChannelCount> replyStatus{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// Time-out counter loaded before every download packet: 300 ticks (3 s).
inline constexpr std::uint16_t kDownloadTimeoutTicks = 300;
// Time-out counter left by a failed dynamic-code reply.
inline constexpr std::uint16_t kDynamicCodeFailTicks = 200;

// Decodes the channel's frame buffer and routes the frame: progress and
// read-out reports, or the completion handler of the pending operation.
void DispatchReply(Engine& host, int channel);

// The next download packet: the set-up packet until its reply has come,
// then the main-flash data block at the channel's block index.
void SendNextDownload(Engine& host, int channel);

// Completion handlers, each (status, channel). A status they do not accept
// ends the operation as failed with the status text.
void OnDownloadReply(Engine& host, std::uint8_t status, int channel);
void OnBslDownloadReply(Engine& host, std::uint8_t status, int channel);
void OnSeDownloadReply(Engine& host, std::uint8_t status, int channel);
void OnSeAppDownloadReply(Engine& host, std::uint8_t status, int channel);
void OnEraseReply(Engine& host, std::uint8_t status, int channel);
void OnBlankCheckReply(Engine& host, std::uint8_t status, int channel);
void OnProgramReply(Engine& host, std::uint8_t status, int channel);
void OnDataFlashReply(Engine& host, std::uint8_t status, int channel);
void OnProgramBslReply(Engine& host, std::uint8_t status, int channel);
void OnVerifyReply(Engine& host, std::uint8_t status, int channel);
void OnWriteLockReply(Engine& host, std::uint8_t status, int channel);
void OnReadFlashReply(Engine& host, std::uint8_t status, int channel);
void OnReadUserDataReply(Engine& host, std::uint8_t status, int channel);
void OnWriteUserDataReply(Engine& host, std::uint8_t status, int channel);
void OnReadBslReply(Engine& host, std::uint8_t status, int channel);
void OnProgramSeReply(Engine& host, std::uint8_t status, int channel);
void OnSeUpgradeReply(Engine& host, std::uint8_t status, int channel);
void OnDynamicCodeReply(Engine& host, std::uint8_t status, int channel);

// Steps that start a later stage of a sequence.
void StartErase(Engine& host, int channel);
void StartProgramming(Engine& host, int channel);
void StartVerification(Engine& host, int channel);

}  // namespace velcor
