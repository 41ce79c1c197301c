// One simulated programmer unit, seen from the unit's side: it takes the bytes
// the host writes, cuts and decodes frames, answers them and writes its
// replies through a small output interface. It knows nothing of pseudo-
// terminals, so tests drive it directly.
//
// The unit's frames are 0xC0, the escaped packet, 0xC0, without a trailer of
// 0xFF bytes (the host skips bytes outside frames anyway).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/slip.h"
#include "delay_line.h"
#include "frame_reader.h"
#include "unit_config.h"

namespace velcor::sim {

class Firmware;

// Where a unit's bytes go (a pseudo-terminal in the simulator, a buffer in tests).
class UnitOutput {
public:
    virtual ~UnitOutput() = default;
    // One encoded frame, possibly preceded by noise bytes.
    virtual void Send(const std::uint8_t* bytes, std::size_t count) = 0;
    // The unit is pulled out: its port goes away.
    virtual void Unplug() = 0;
};

struct UnitStats {
    std::uint32_t framesReceived = 0;
    std::uint32_t frameErrors = 0;
    std::uint32_t repliesSent = 0;     // replies handed to the output (or to the delay)
    std::uint32_t repliesDropped = 0;  // by a fault or for lack of room
    std::uint32_t reportsSent = 0;     // unsolicited reports
};

class Unit : private FrameSink {
public:
    // Largest packet a unit sends: header, 4096 data bytes, room for a
    // settings header, check value.
    static constexpr std::size_t kMaxPacket = 8 + 4096 + 64 + 2;
    static constexpr std::size_t kMaxFrame = slip::MaxEncodedSize(kMaxPacket, 0) + 8;

    // number: 1-based, used in messages and dump file names.
    Unit(int number, UnitConfig config, UnitOutput& output);
    ~Unit() override;
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    // Bytes received from the host at time nowMs (any monotonic milliseconds).
    void OnBytes(const std::uint8_t* data, std::size_t count, std::uint64_t nowMs);
    // Runs what is due at nowMs: delayed replies, stand-alone reports.
    void Tick(std::uint64_t nowMs);
    // Earliest time at which Tick has something to do (UINT64_MAX: nothing).
    std::uint64_t NextDueMs() const;

    // Operator commands (from the simulator's stdin).
    void Unplug();
    void SetSilent(bool silent) { config_.faults.silent = silent; }
    void ChipIn(std::uint64_t nowMs);
    void ChipOut(std::uint64_t nowMs);
    void KeyPress(std::uint64_t nowMs);

    bool unplugged() const { return unplugged_; }
    int number() const { return number_; }
    const UnitConfig& config() const { return config_; }
    const UnitStats& stats() const { return stats_; }
    Firmware& firmware() { return *firmware_; }
    const Firmware& firmware() const { return *firmware_; }

    // Sends a finished packet of n bytes (check value already appended where
    // the packet has one). replyToHost: counts as a reply for the faults.
    void EmitPacket(std::uint8_t* packet, std::size_t n, bool replyToHost, bool hasCheck);
    // Appends the check value (CrcSum16 of bytes 0..n-1, low byte first) and
    // sends the packet as a reply; returns the length with check value.
    std::size_t SendReply(std::uint8_t* packet, std::size_t n);

private:
    void OnFrame(const std::uint8_t* packet, std::size_t length) override;
    void OnFrameError(FrameError error) override;
    void SendIdentifyReply();
    void Deliver(const std::uint8_t* bytes, std::size_t count);
    static bool Listed(const std::vector<std::uint32_t>& list, std::uint32_t n);

    int number_;
    UnitConfig config_;
    UnitOutput& output_;
    FrameReader reader_;
    DelayLine delay_;
    std::unique_ptr<Firmware> firmware_;
    bool unplugged_ = false;
    std::uint64_t nowMs_ = 0;
    UnitStats stats_;
    std::uint32_t replyNumber_ = 0;
    std::uint8_t scratch_[300] = {};   // identify reply
    std::uint8_t tx_[kMaxFrame] = {};  // encoded frame
};

}  // namespace velcor::sim
