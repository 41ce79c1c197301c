// The programmer host's core: the single, long-lived records of a run and the
// entry points the front-ends call. Plain C++; the window and the CLI are thin
// layers over it, and tests drive it with fake ports and a manual clock.
//
// How an event travels: a port implementation calls onPortData(channel, ...)
// on the core's thread -> Link::OnChannelData re-arms the time-out, appends the
// chunk to the channel's receive buffer and cuts frames -> each frame goes to
// onIdentifyFrame (channel not connected: OnIdentifyReply) or onReplyFrame
// (the reply dispatcher) -> a handler may build the next packet in the
// channel's packet area and Link::SendPacket frames it into the transmit area
// and writes it to the same port.
#pragma once
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/chip_record.h"
#include "images/image_buffers.h"
#include "link/dispatch_hooks.h"
#include "link/frame_codec.h"
#include "link/packets.h"
#include "shell/app_state.h"
#include "shell/commands.h"
#include "shell/timers.h"
#include "shell/control_settings.h"
#include "shell/interfaces.h"
#include "shell/models.h"

namespace velcor {

struct HostPlatform {
    Clock* clock = nullptr;
    Operator* op = nullptr;
    PortSystem* portSystem = nullptr;
    std::array<SerialPort*, kChannelCount> ports{};
};

class Host : public PortListener, public FrameRouter {
public:
    Host(Edition edition, const HostPlatform& platform);
    ~Host() override;

    // --- job-wide records and models --------------------------------------
    AppState state;
    Link link;
    LogModel log;
    GaugeModel gauges;
    OptionsModel options;
    PortListModel portList;
    PanelModel panels;
    // Directory that receives log and result files: `appDir`, or the user's
    // data directory when `appDir` cannot be written.
    std::string dataDir;
    // Where the port list comes from, when not the defaults: a connection file
    // other than AppDir + "ConfigRtq.ini", or ports given directly in channel
    // order (taken like the lines of a connection file: unsorted, unprobed).
    std::string connectionFile;
    std::vector<std::string> fixedPorts;

    // --- subsystems (each added by its own module; keep one line each) ----
    // (catalogue, images, control settings, serial numbers are added here)
    ChipRecord chip;       // the confirmed part (catalogue/)
    ImageBuffers images;   // memory images, figures, hex views (images/)
    ControlSettings settings;   // option bytes, delays, lock data, count limit, S/N (shell/control_settings)
    PacketRandom packetRandom;  // random bytes of the settings headers (link/packets)
    ReplyHooks replyHooks;   // what the reply handling calls elsewhere (link/dispatch)
    DispatchState dispatch;  // reply-handling bookkeeping (link/dispatch)
    TimerState timerState;      // the two window timers' hooks (shell/timers)
    CommandState commandState;  // operation commands in progress, read-address dialog (shell/commands)

    Clock& clock;
    Operator& op;
    PortSystem& portSystem;

    // --- message log -------------------------------------------------------
    // "> HH:mm:ss text"
    void LogLine(const std::string& text);
    // "> HH:mm:ss C%d: text"
    void LogChannelLine(const std::string& text, int channel);
    // text unchanged, without time
    void MemoLine(const std::string& text);
    std::string timeText() const;  // "HH:mm:ss"
    std::string dateText() const;  // "yyyy-MM-dd"

    // --- life cycle --------------------------------------------------------
    // Start-up: runs once, when the main window is first shown. `appDir` is the
    // program's directory (with or without a trailing '/'); `args` are the
    // command-line arguments (project path, "OFF").
    void FormShow(const std::string& appDir, const std::vector<std::string>& args);
    // Shutdown: closes the ports and writes the session log.
    void FormClose();
    // Closes every open channel port (the Exit button and menu).
    void CloseAllPorts();

    // --- hooks the later subsystems fill ----------------------------------
    // Start-up step 3 (reset of the chip settings) and step 10 (image fill).
    std::function<void()> resetChipSettings;
    std::function<void()> fillImages;
    // Replies of connected channels.
    std::function<void(int channel)> dispatchReply;

    // --- operation outcomes, for front-ends that report them ---------------
    // A status code was reported for a channel (its text is in the log).
    Signal<int, std::uint8_t> statusReported;
    // A channel's operation started / ended (failed or not).
    Signal<int> operationStarted;
    Signal<int, bool> operationEnded;

    // --- events in ----------------------------------------------------------
    void onPortData(int channel, const std::uint8_t* data, std::size_t length) override;
    void onPortHangup(int channel) override;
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

}  // namespace velcor
