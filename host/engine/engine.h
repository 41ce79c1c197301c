// The engine: the records of a run and everything that happens on the wire.
// It is built from the link and the records (PacketRecords), the clock, the
// operator and the port listing, and it reports through one event sink
// (EngineEvents) and asks the application around it through JobHost. Plain
// C++; it never touches a widget.
//
// How an event travels: a port implementation calls onPortData(channel, ...)
// on the core's thread -> Link::OnChannelData re-arms the time-out, appends the
// chunk to the channel's receive buffer and cuts frames -> each frame goes to
// onIdentifyFrame (channel not connected: OnIdentifyReply) or onReplyFrame
// (DispatchReply) -> a handler may build the next packet in the channel's
// packet area and Link::SendPacket frames it into the transmit area and writes
// it to the same port; what the operator should see goes out as events
// (logLine, gaugeChanged, channelEnded with an Outcome, ...).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/app_state.h"
#include "engine/commands.h"
#include "engine/dispatch.h"
#include "engine/events.h"
#include "engine/interfaces.h"
#include "engine/operation.h"
#include "engine/port_list.h"
#include "engine/ticks.h"
#include "link/packets.h"

namespace velcor {

// What the engine is built from; every pointer is required.
struct EngineParts {
    Clock* clock = nullptr;
    Operator* op = nullptr;
    PortSystem* portSystem = nullptr;
    std::array<SerialPort*, kChannelCount> ports{};
};

// The interfaces come first: the records are megabytes, and an interface placed
// behind them would sit further from the object's start than the sanitizers allow.
class Engine : public PortListener, public FrameRouter, public PacketRecords {
public:
    // Aborts when a required part is missing: an engine without its clock,
    // operator or port listing cannot run a job.
    Engine(Edition edition, const EngineParts& parts, EngineEvents& events, JobHost& job);
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    AppState state;
    DispatchState dispatch;      // reply-handling bookkeeping
    TickState ticks;             // the two ticks' state
    CommandState commandState;   // multi-channel commands in progress
    PortListModel portList;      // ports of the last search, in channel order
    ChannelGauges gaugeState;    // the ten gauges' values
    // Each channel's chip attempt (operation.h): begun once, ended once.
    std::array<ChannelAttempt, kChannelCount> attempts{};
    // Directory that receives log and result files: `appDir`, or the user's
    // data directory when `appDir` cannot be written.
    std::string dataDir;
    // Where the port list comes from, when not the defaults: a connection file
    // other than AppDir + "ConfigRtq.ini", or ports given directly in channel
    // order (taken like the lines of a connection file: unsorted, unprobed).
    std::string connectionFile;
    std::vector<std::string> fixedPorts;

    Clock& clock;
    Operator& op;
    PortSystem& portSystem;
    EngineEvents& events;
    JobHost& job;

    // --- message log -------------------------------------------------------
    // "> HH:mm:ss text"
    void LogLine(const std::string& text);
    // "> HH:mm:ss C%d: text"
    void LogChannelLine(const std::string& text, int channel);
    // text unchanged, without time
    void MemoLine(const std::string& text);
    std::string timeText() const;  // "HH:mm:ss"
    std::string dateText() const;  // "yyyy-MM-dd"

    // Closes every open channel port; queued bytes reach the line first.
    void CloseAllPorts();

    // --- events in ----------------------------------------------------------
    void onPortData(int channel, const std::uint8_t* data, std::size_t length) override;
    void onPortHangup(int channel) override;
    void onPortWarning(int channel, const std::string& text) override;
    void onIdentifyFrame(int channel) override;
    void onReplyFrame(int channel) override;

    // Ports of the listed channels opened by the last search.
    int openedPortCount() const;

    Edition edition() const { return edition_; }
    // Bumped by every search and disconnect, so that a deferred step of an
    // older search does nothing.
    unsigned searchGeneration = 0;

private:
    Edition edition_;
};

// The reset of the chip settings to their defaults (start-up, before a
// project is read): lock settings and key area, flags, header bytes, the
// default geometry, the derived values, the job's read address and the
// channels.
void ResetChipSettings(Engine& engine);

}  // namespace velcor
