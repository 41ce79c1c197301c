// The upgrade link: one programmer unit in boot-loader mode, reached through
// a Transport.
//
// The link keeps the open device, one packet buffer (the packet being sent,
// and after a receive the decoded reply, which overwrites it), the raw bytes
// of the last read and the frame being written. All of them are fixed arrays
// of the link; nothing is allocated per packet.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bootloader_keys.h"
#include "upgrade/fwup_clock.h"
#include "upgrade/fwup_codec.h"
#include "upgrade/fwup_transport.h"

namespace velcor::fwup {

class FirmwareImage;

// The device list as the wizard's combo box holds it.
struct DeviceList {
    std::vector<std::string> entries;
    std::string text;
};

inline constexpr const char* kNoUsbDevice = "无可用的USB设备";
// The name a programmer unit reports at identify offset 27 (it may go on,
// e.g. with a version suffix).
inline constexpr const char* kUnitName = "Velcor200EFM";
inline constexpr std::size_t kUnitNameLength = 12;
inline constexpr std::size_t kIdentifyNameOffset = 27;
inline constexpr std::size_t kProgramBlockPacket = 8 + bootloader::kBlockBytes + 2;  // 2058
inline constexpr std::size_t kCommandPacket = 10;

// Settings the link gives the device when it opens it.
inline constexpr std::uint32_t kBaudRate = 1000000;
inline constexpr std::uint32_t kQueueBytes = 600;
// Read time-outs of the driver: interval 10 ms, 10 ms per byte, 50 ms constant.
// Writes give up after one second: a program-block frame (at most 4,126
// bytes, about 45 ms at 1,000,000 baud 8N2) finishes far within it, and a
// unit that stopped taking bytes shows up as a failed send instead of a hang.
inline constexpr Timeouts kLinkTimeouts{10, 10, 50, 0, 1000};

// XORs the 2048 data bytes of block k with its key bytes (the same call
// undoes it). k must be below bootloader::kBlockCount.
void ScrambleBlock(std::uint8_t* data, std::size_t count, std::uint8_t blockIndex);

class UpgradeLink {
public:
    static constexpr std::size_t kReceiveCapacity = 8192;
    static constexpr std::size_t kPacketCapacity = kReceiveCapacity;

    UpgradeLink(Transport& transport, Clock& clock) : transport_(transport), clock_(clock) {}

    // Adds the name of every device to the list (sorted, as the combo box
    // sorts); its text becomes the first entry, or "无可用的USB设备".
    void ListDevices(DeviceList& list);
    // Closes the open device, lists the devices afresh and opens `preferred`
    // (when given) or else the first entry (an empty name when there is none).
    // Returns the status of the open; the name opened is in DeviceName().
    std::uint8_t RefreshDeviceList(DeviceList& list, const std::string& preferred = std::string());
    // 0, or 5 (no such device / busy), 7 (set-up, time-outs or line settings
    // refused), 11 (line settings unreadable), 9 (purge refused). A failed
    // open leaves no device open.
    std::uint8_t OpenDevice(const std::string& name);
    void CloseDevice();
    bool DeviceOpen() const { return transport_.IsOpen(); }
    const std::string& DeviceName() const { return deviceName_; }

    // Frames the packet (at most 4000 bytes) and writes it after a purge of
    // both directions. True when the whole frame was written.
    bool SendFrame(const std::uint8_t* packet, std::size_t length);
    // Reads every queued byte when at least `minimum` are waiting, purges the
    // receive side and returns the number read; 0 otherwise. A frame caught
    // half-way is given a few milliseconds to complete; if its end has still
    // not come, the bytes are kept (unpurged, returning 0) and later reads
    // append to them, for up to 100 ms, after which they are returned as they
    // stand. Sending a frame drops kept bytes.
    std::size_t ReceiveBytes(std::size_t minimum);
    // Decodes the bytes of the last read into the packet buffer.
    DecodeResult DecodeReceived();

    void SendIdentify();
    // Waits delayMs, then reads a reply of at least 30 bytes: 13 when nothing
    // came, else the decode status. The caller checks the bytes.
    std::uint8_t ReceiveIdentify(std::uint32_t delayMs);
    // Sends identify and checks the reply: 15 when none comes within about
    // 100 ms, a decode status, 0x5F when the reply is not A3 A5 35 with n > 0
    // and the unit name at offset 27; 0 for a unit in upgrade mode.
    std::uint8_t CheckIdentity();
    // Ten-byte command: code, address (low byte first), five zero bytes, check value.
    bool SendCommand(std::uint8_t code, std::uint16_t address);
    // One 2058-byte program block for word address `address` (0x2000, 0x2400,
    // ... 0x5400) from the image. False, and nothing sent, for an address that
    // is not the start of a block inside the region.
    bool SendProgramBlock(std::uint16_t address, std::uint8_t blockCount, const FirmwareImage& image);
    // 15, a decode status, 0x25, 0x2B, 0x23 or the unit's status byte.
    std::uint8_t ReadBlockReply();
    // 15, a decode status, 0x25, 0x2B (length field 0), the unit's failure
    // status (length field 1), or 0 with the four check words in the packet
    // (see ReplyWord).
    std::uint8_t ReadVerifyReply(std::size_t minimum);
    // True when the last ReadBlockReply or ReadVerifyReply returned the
    // unit's own status byte from a well-formed reply (a code such as 0x23
    // can be the unit's word on what it received, or the link's finding on
    // the reply itself); false for anything the link found by itself.
    bool LastStatusFromUnit() const { return lastFromUnit_; }

    // The packet buffer: last packet built or last reply decoded.
    const std::uint8_t* Packet() const { return packet_.data(); }
    std::size_t PacketLength() const { return packetLength_; }
    // 16-bit word of the decoded reply at `offset`, low byte first (0 beyond the reply).
    std::uint16_t ReplyWord(std::size_t offset) const;
    // The raw bytes of the last read.
    const std::uint8_t* Received() const { return receive_.data(); }
    std::size_t ReceivedCount() const { return receivedCount_; }
    // The raw bytes of the last frame written.
    const std::uint8_t* LastFrame() const { return frame_.data(); }
    std::size_t LastFrameLength() const { return frameLength_; }

private:
    std::size_t ReadQueued(std::size_t offset);

    Transport& transport_;
    Clock& clock_;
    std::string deviceName_;
    std::array<std::uint8_t, kPacketCapacity> packet_{};
    std::size_t packetLength_ = 0;
    std::array<std::uint8_t, kReceiveCapacity> receive_{};
    std::size_t receivedCount_ = 0;
    // The first carried_ bytes of receive_ are a frame's start kept for the
    // next read, until carriedUntil_ (clock milliseconds).
    std::size_t carried_ = 0;
    std::uint64_t carriedUntil_ = 0;
    std::array<std::uint8_t, kMaxFrameBytes> frame_{};
    std::size_t frameLength_ = 0;
    bool lastFromUnit_ = false;
};

}  // namespace velcor::fwup
