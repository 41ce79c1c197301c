// Test doubles of the upgrade link: a transport whose receive queue runs on
// the given clock (the manual one in most tests), and a boot loader on the far side of it written from the
// unit's side (it decodes the tool's frames itself).
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "upgrade/fwup_clock.h"
#include "upgrade/fwup_transport.h"

namespace velcor::fwup::test {

using Bytes = std::vector<std::uint8_t>;

// Which step of opening the device fails.
enum class FailStep { kNone, kOpen, kSetupBuffers, kTimeouts, kGetLine, kSetLine, kPurge };

class FakeTransport final : public Transport {
public:
    explicit FakeTransport(Clock& clock) : clock_(clock) {}

    // Devices listed; a name can be opened when it is listed or in `extraOpenable`.
    std::vector<std::string> devices;
    std::set<std::string> extraOpenable;
    FailStep failAt = FailStep::kNone;
    // Called with every whole write (one frame).
    std::function<void(const Bytes&)> onWrite;

    // Bytes that arrive in the receive queue `delayMs` from now.
    void Deliver(const Bytes& bytes, std::uint64_t delayMs = 0);

    bool ListDevices(std::vector<std::string>& names) override;
    bool Open(const std::string& name) override;
    bool IsOpen() const override { return open_; }
    bool SetupBuffers(std::uint32_t rx, std::uint32_t tx) override;
    bool SetTimeouts(const Timeouts& t) override;
    bool GetLineSettings(LineSettings& s) override;
    bool SetLineSettings(const LineSettings& s) override;
    bool Purge(unsigned flags) override;
    void ClearRts() override { calls.push_back("ClearRts"); }
    void ClearDtr() override { calls.push_back("ClearDtr"); }
    long BytesWaiting() override;
    long Read(std::uint8_t* buffer, std::size_t capacity) override;
    std::size_t Write(const std::uint8_t* bytes, std::size_t count) override;
    void Flush() override {}
    void Close() override;

    // What happened, in order ("Open:NAME", "Purge:15", "Write", "Close", ...).
    std::vector<std::string> calls;
    std::vector<Bytes> writes;
    std::string openedName;
    LineSettings line;
    Timeouts timeouts;
    std::uint32_t rxQueueSize = 0;
    std::uint32_t txQueueSize = 0;

private:
    struct Pending {
        std::uint64_t at;
        std::uint8_t byte;
    };
    Clock& clock_;
    bool open_ = false;
    std::deque<Pending> queue_;
};

// Frames a packet the way the unit does: C0, escaped bytes, C0, four FF.
Bytes UnitFrame(const Bytes& packet);
// Undoes the framing of one frame written by the tool; empty on a bad frame.
Bytes UnitDecode(const Bytes& frame);
// Identify reply with `name` at offset 27 (n = name length - 1), padded to 65 bytes.
Bytes IdentifyReply(const std::string& name, std::uint8_t n = 0xFF);
// Block reply: request head, length field 1, status, check value.
Bytes BlockReply(std::uint16_t address, std::uint8_t index, std::uint8_t status);
// Verify reply carrying the four check words (30 bytes with its check value).
Bytes VerifyReply(std::uint16_t w8, std::uint16_t w10, std::uint16_t w24, std::uint16_t w26);
// A 28,672-byte image holding every byte value, 0xC0 and 0xDB included.
Bytes PatternImage(std::uint8_t seed = 0);

// A boot loader behind the fake transport. Replies arrive `replyDelayMs`
// after the tool's frame.
class FakeBootloader {
public:
    FakeBootloader(FakeTransport& transport);

    std::string name = "Velcor200EFM V3";
    std::uint8_t identifyN = 0xFF;  // 0xFF: name length - 1
    std::uint64_t replyDelayMs = 3;
    int identifyAnswers = -1;  // answer only this many identify requests (-1: all)
    int silentBlock = -1;
    int failBlock = -1;
    std::uint8_t failStatus = 0x49;
    int badCheckBlock = -1;  // block k is written but its reply carries a wrong check value
    bool silentVerify = false;
    // Overrides of the verify words (empty: the flash's true check values).
    std::vector<std::uint16_t> verifyWords;

    struct Block {
        std::uint16_t address;
        std::uint8_t index;
        std::uint8_t count;
        std::uint8_t tag;
        std::uint16_t length;
        bool checkOk;
    };
    std::vector<Block> blocks;
    int identifyRequests = 0;
    int verifyRequests = 0;
    Bytes flash;

private:
    void OnFrame(const Bytes& frame);
    FakeTransport& transport_;
};

}  // namespace velcor::fwup::test
