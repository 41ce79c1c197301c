// Reply dispatch: every decoded frame of a connected channel comes here.
// Unsolicited reports go to the operation-state module; every other frame
// answers the packet the channel sent last, and the channel's pending
// operation code picks the completion handler. The handlers report success
// or failure, send the next block of a transfer, or chain the next step of a
// sequence (download, automatic programming), all from inside the receive
// path and on the core's thread.
#pragma once
#include <cstdint>

#include "link/channel.h"

namespace velcor {

class Host;

// Pending operation codes (one byte per channel). kOpIdle (0xF0) is set by
// the operation end; a reply while idle, or for a code not listed, is dropped.
// The codes of the read-only reports (0x15 lock bits, 0x16 chip information,
// 0x1A checksums, 0x29 keys, 0x2F address data) are declared with those
// reports (link/chip_reports.h); their replies reach them through
// Host::replyHooks.
inline constexpr std::uint8_t kOpDownload = 0x00;
inline constexpr std::uint8_t kOpErase = 0x03;
inline constexpr std::uint8_t kOpBlankCheck = 0x05;
inline constexpr std::uint8_t kOpProgram = 0x07;
inline constexpr std::uint8_t kOpVerify = 0x09;
inline constexpr std::uint8_t kOpReadFlash = 0x0D;
inline constexpr std::uint8_t kOpReadUserData = 0x0E;
inline constexpr std::uint8_t kOpWriteLock = 0x13;
inline constexpr std::uint8_t kOpDataFlash = 0x17;
inline constexpr std::uint8_t kOpWriteUserData = 0x1E;
inline constexpr std::uint8_t kOpBslDownload = 0x20;
inline constexpr std::uint8_t kOpProgramBsl = 0x23;
inline constexpr std::uint8_t kOpReadBsl = 0x25;
inline constexpr std::uint8_t kOpSeDownload = 0x30;
inline constexpr std::uint8_t kOpSeAppDownload = 0x33;
inline constexpr std::uint8_t kOpSeUpgrade = 0x35;
inline constexpr std::uint8_t kOpProgramSe = 0x39;
inline constexpr std::uint8_t kOpDynamicCode = 0x55;

// Time-out counter loaded before every download packet: 300 ticks (3 s).
inline constexpr std::uint16_t kDownloadTimeoutTicks = 300;
// Time-out counter left by a failed dynamic-code reply.
inline constexpr std::uint16_t kDynamicCodeFailTicks = 200;

// Sets Host::dispatchReply and the redisplay hooks of the read-back.
void InstallReplyDispatch(Host& host);

// Decodes the channel's frame buffer and routes the frame: progress and
// read-out reports, or the completion handler of the pending operation.
void DispatchReply(Host& host, int channel);

// The next download packet: the set-up packet until its reply has come,
// then the main-flash data block at the channel's block index.
void SendNextDownload(Host& host, int channel);

// Completion handlers, each (status, channel). A status they do not accept
// ends the operation as failed with the status text.
void OnDownloadReply(Host& host, std::uint8_t status, int channel);
void OnBslDownloadReply(Host& host, std::uint8_t status, int channel);
void OnSeDownloadReply(Host& host, std::uint8_t status, int channel);
void OnSeAppDownloadReply(Host& host, std::uint8_t status, int channel);
void OnEraseReply(Host& host, std::uint8_t status, int channel);
void OnBlankCheckReply(Host& host, std::uint8_t status, int channel);
void OnProgramReply(Host& host, std::uint8_t status, int channel);
void OnDataFlashReply(Host& host, std::uint8_t status, int channel);
void OnProgramBslReply(Host& host, std::uint8_t status, int channel);
void OnVerifyReply(Host& host, std::uint8_t status, int channel);
void OnWriteLockReply(Host& host, std::uint8_t status, int channel);
void OnReadFlashReply(Host& host, std::uint8_t status, int channel);
void OnReadUserDataReply(Host& host, std::uint8_t status, int channel);
void OnWriteUserDataReply(Host& host, std::uint8_t status, int channel);
void OnReadBslReply(Host& host, std::uint8_t status, int channel);
void OnProgramSeReply(Host& host, std::uint8_t status, int channel);
void OnSeUpgradeReply(Host& host, std::uint8_t status, int channel);
void OnDynamicCodeReply(Host& host, std::uint8_t status, int channel);

// Steps that start a later stage of a sequence.
void StartErase(Host& host, int channel);
void StartProgramming(Host& host, int channel);
void StartVerification(Host& host, int channel);

}  // namespace velcor
