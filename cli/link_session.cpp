/*
 * Builds the CLI's live host over real serial ports and runs the two commands that need only it,
 * ports and search. The constructor creates the Qt application, the clock and one port per channel
 * before the Host, and the forwarder carries port events into the host once it exists. start()
 * sets the port source and runs the host's start-up. runUntil() then turns the Qt event loop in
 * short slices until a condition holds, a time-out passes or a stop signal arrives.
 */
#include "cli/link_session.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

#include "cli/json_events.h"
#include "common/input_file.h"
#include "common/terminal_text.h"
#include "engine/serial_number.h"
#include "engine/discovery.h"
#include "app/host_commands.h"

namespace velcor::cli {

// Ports are created before the host; events reach the host through this.
class LinkSession::Forwarder : public PortListener {
public:
    // Null until the Host is built; data and warnings that arrive earlier are dropped rather than
    // forwarded.
    Host* host = nullptr;
    int* hangups = nullptr;
    std::function<void(int)>* onHangup = nullptr;
    void onPortData(int ch, const std::uint8_t* data, std::size_t n) override {
        if (host != nullptr) host->portListener().onPortData(ch, data, n);
    }
    void onPortHangup(int ch) override {
        // Counted even before the host exists, so hangupSeen() reflects every lost port.
        ++*hangups;
        if (host != nullptr) {
            host->LogChannelLine("port " + host->engine().link.channel(ch).portName + " lost", ch);
            host->portListener().onPortHangup(ch);
        }
        // The session's callback runs last, after the core has logged and handled the loss.
        if (onHangup != nullptr && *onHangup) (*onHangup)(ch);
    }
    void onPortWarning(int ch, const std::string& text) override {
        if (host != nullptr) host->portListener().onPortWarning(ch, text);
    }
};

// An explicit --app-dir wins; otherwise the folder of the running executable, and "." when
// /proc/self/exe cannot be read.
std::string ProgramDir(const Args& args) {
    if (args.has("--app-dir")) return args.value("--app-dir");
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

LinkSession::LinkSession(const Args& args, bool json) : args_(args) {
    // argc_ and argv_ are members declared before app_, so they outlive the QCoreApplication that
    // keeps a reference to argc; the application must also exist before the Qt ports and timers
    // below are made.
    app_ = std::make_unique<QCoreApplication>(argc_, argv_);
    clock_ = std::make_unique<QtClock>();
    forwarder_ = std::make_unique<Forwarder>();
    forwarder_->hangups = &hangups_;
    forwarder_->onHangup = &onHangup;
    HostPlatform p;
    p.clock = clock_.get();
    p.op = &op_;
    p.portSystem = &portSystem_;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        // Each port reports to the forwarder rather than to the host, because the host is built
        // from these very ports a few lines later.
        ports_[static_cast<std::size_t>(ch)] = std::make_unique<QtSerialPort>(ch, forwarder_.get());
        p.ports[static_cast<std::size_t>(ch)] = ports_[static_cast<std::size_t>(ch)].get();
    }
    host_ = std::make_unique<Host>(Edition::English, p);
    forwarder_->host = host_.get();
    if (!json) host_->log.lineAdded.connect([](const std::string& raw) {
        // Names from files and codes from the network, printable only.
        const std::string line = TerminalSafe(raw);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    });
    // Operator boxes become ordinary log lines, which the echo above prints unless json was
    // requested.
    op_.print = [this](const std::string& text) { host_->LogLine(text); };
    termination_ = std::make_unique<TerminationWatch>([this](int signal) {
        // Only the first signal logs and sets the flag; runUntil sees the flag and stops waiting.
        if (interrupted_) return;
        interrupted_ = true;
        host_->LogLine("Stopped by signal " + std::to_string(signal) + ": shutting down.");
    });
}

bool LinkSession::portCountFits() {
    // The enumeration is only counted and then cleared, so the host's port list is empty again for
    // the real start-up. With ten channels, eleven listed ports print the message and return
    // false.
    EnumeratePorts(*host_);
    const std::size_t listed = host_->engine().portList.items().size();
    host_->clearPortList();
    if (listed <= static_cast<std::size_t>(kChannelCount)) return true;
    std::fprintf(stderr, "velcor-cli: %zu ports are listed, at most %d units can be driven\n", listed, kChannelCount);
    return false;
}

LinkSession::~LinkSession() {
    if (host_) host_->CloseAllPorts();
}

bool LinkSession::start() {
    std::vector<std::string> fixedPorts;
    std::string connectionFile;
    if (args_.has("--ports")) {
        std::stringstream ss(args_.value("--ports"));
        std::string item;
        // Empty items are skipped: "a,,b," gives a and b, while "," alone lists nothing and is
        // refused below.
        while (std::getline(ss, item, ','))
            if (!item.empty()) fixedPorts.push_back(item);
        if (fixedPorts.empty()) {
            std::fprintf(stderr, "velcor-cli: --ports lists no port\n");
            return false;
        }
    }
    if (args_.has("--config")) {
        connectionFile = args_.value("--config");
        std::string why;
        // Checked here so that an unreadable connection file stops the command before any port is
        // opened.
        if (!CanReadInputFile(connectionFile, InputKind::ConnectionFile, why)) {
            std::fprintf(stderr, "velcor-cli: --config %s: %s\n", TerminalSafe(connectionFile).c_str(), why.c_str());
            return false;
        }
    }
    host_->setPortSource(std::move(fixedPorts), std::move(connectionFile));
    host_->setProgramDir(ProgramDir(args_));
    // The count check needs the port source set just above, and Startup runs only when it passes.
    if (!portCountFits()) return false;
    host_->Startup(ProgramDir(args_), {});
    return true;
}

bool LinkSession::runUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    // Each pass runs a nested event loop for at most 10 ms, then rechecks done and the stop flag.
    // With timeoutMs 2000 and 1995 ms gone, left is 5 and the last slice lasts 5 ms.
    while (!done() && !interrupted_) {
        const qint64 left = timeoutMs - t.elapsed();
        if (left <= 0) break;
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(std::min<qint64>(left, 10)), &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Evaluated once more, so a time-out or an interruption returns false unless the condition
    // happens to hold by then.
    return done();
}

int LinkSession::openedCount() const { return host_->engine().openedPortCount(); }

int LinkSession::connectedCount() const {
    int n = 0;
    for (int ch = 0; ch < kChannelCount; ++ch) n += host_->engine().link.channel(ch).connected;
    return n;
}

int RunPorts(const Args& args) {
    // This command never calls start(): it sets the port source itself and only enumerates, so no
    // port is opened and no search runs.
    LinkSession s(args);
    auto& h = s.host();
    h.setProgramDir(ProgramDir(args));
    std::vector<std::string> fixedPorts;
    if (args.has("--ports")) {
        std::stringstream ss(args.value("--ports"));
        std::string item;
        while (std::getline(ss, item, ','))
            if (!item.empty()) fixedPorts.push_back(item);
    }
    h.setPortSource(std::move(fixedPorts), args.has("--config") ? args.value("--config") : std::string());
    if (!args.operands.empty()) {
        std::fprintf(stderr, "velcor-cli: ports takes no argument\n");
        return kExitBadInput;
    }
    // More ports than channels are refused here as by every chip command.
    if (!s.portCountFits()) return kExitBadInput;
    // A connection file that is there but cannot be read (a pipe, a folder,
    // too large) is bad input, not an empty list.
    if (s.op().errors > 0) return kExitBadInput;
    EnumeratePorts(h);
    const bool json = args.has("--json");
    int channel = 0;
    for (const auto& item : h.engine().portList.items()) {
        // Channels are numbered from 1 in list order, so the first path is C1.
        if (json) EmitJson({{"event", "port"}, {"channel", ++channel}, {"path", QString::fromStdString(item)}});
        else std::printf("%s\n", TerminalSafe(item).c_str());
    }
    // The list's own text explains an empty result on stderr; standard output stays empty.
    if (h.engine().portList.items().empty()) std::fprintf(stderr, "%s\n", h.engine().portList.text().c_str());
    if (json) EmitSummary("ports", kExitOk, {{"count", channel}});
    return kExitOk;
}

int RunSearch(const Args& args) {
    const bool json = args.has("--json");
    LinkSession s(args, json);
    // The session was built with json set, so the text echo is off and each log line becomes a log
    // event instead.
    if (json)
        s.host().log.lineAdded.connect(
            [](const std::string& line) { EmitJson({{"event", "log"}, {"text", QString::fromStdString(line)}}); });
    if (!args.operands.empty()) {
        std::fprintf(stderr, "velcor-cli: search takes no argument\n");
        return kExitBadInput;
    }
    int waitMs = 2000;
    if (args.has("--wait-ms")) {
        const auto ms = ParseOperatorInteger(args.value("--wait-ms"), IntegerWidth::Bits32);
        // Anything unparsable or outside 100..600000 is bad input; the raw value is made printable
        // before it is echoed.
        if (!ms || *ms < 100 || *ms > 600000) {
            std::fprintf(stderr, "velcor-cli: --wait-ms takes 100..600000 milliseconds, got '%s'\n",
                         TerminalSafe(args.value("--wait-ms")).c_str());
            return kExitBadInput;
        }
        waitMs = static_cast<int>(*ms);
    }
    if (!s.start()) return kExitBadInput;
    // The identify requests leave 50 ms after the ports open; then wait until
    // every opened port has identified, or the wait is over.
    s.runUntil([] { return false; }, 60);
    // With three ports opened and two identified the wait goes on; it ends when the counts match
    // or waitMs runs out.
    s.runUntil([&] { return s.connectedCount() == s.openedCount(); }, waitMs);
    const int found = s.host().engine().state.unitCount;
    const int opened = s.openedCount();  // before the shutdown closes them
    s.host().Shutdown();
    // An interrupted search returns before any summary is emitted, whatever was found.
    if (s.interrupted()) return kExitInterrupted;
    if (json) EmitSummary("search", found == 0 ? kExitNoUnit : kExitOk, {{"units", found}, {"opened", opened}});
    if (found == 0) {
        std::fprintf(stderr, "velcor-cli: no programmer unit found (%d port(s) opened)\n", opened);
        return kExitNoUnit;
    }
    std::fprintf(stderr, "velcor-cli: %d unit(s) found\n", found);
    return kExitOk;
}

}  // namespace velcor::cli
