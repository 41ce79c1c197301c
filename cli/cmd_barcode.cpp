#include "cli/cmd_barcode.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <memory>

#include "app/setup.h"
#include "app/host_commands.h"
#include "common/input_file.h"
#include "common/terminal_text.h"
#include "cli/link_session.h"
#include "cli/cmd_records.h"
#include "cli/job.h"
#include "engine/serial_number.h"
#include "engine/operation.h"
#include "engine/station_programming.h"
#include "records/production_records.h"
#include "engine/ticks.h"
#include "link/packets.h"

namespace velcor::cli {

namespace {

constexpr int kForever = std::numeric_limits<int>::max();
constexpr std::size_t kCliLogLines = 1000;

void Emit(const QJsonObject& event) {
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The code as text: UTF-8 as it is; other bytes escaped ("\xNN").
QString CodeText(const std::string& code) { return QString::fromUtf8(TerminalSafe(code)); }
// The code's bytes exactly, in hexadecimal.
QString CodeHex(const std::string& code) {
    return QString::fromLatin1(QByteArray(code.data(), static_cast<qsizetype>(code.size())).toHex().toUpper());
}

// The exit code an attempt's end stands for.
int ExitOf(const Outcome& o) {
    switch (o.kind) {
        case OutcomeKind::Ok: return kExitOk;
        case OutcomeKind::UnitStatus: return kExitUnitStatus;
        case OutcomeKind::VerifyMismatch: return kExitVerify;
        case OutcomeKind::Timeout: return kExitTimeout;
        case OutcomeKind::LinkLost: return kExitLinkLost;
        case OutcomeKind::Refused: return kExitFailure;
        case OutcomeKind::Interrupted: return kExitInterrupted;
        case OutcomeKind::NotRecorded: return kExitNotRecorded;
    }
    return kExitFailure;
}

// Prints the dialog's memo and the chips' course: text lines, or JSON events.
class Printer : public StationListener {
public:
    explicit Printer(bool json) : json_(json) {}
    int done = 0;
    int worstExit = kExitOk;
    bool notRecorded = false;

    void fail(int rc) { worstExit = std::max(worstExit, rc); }
    void memoLine(const std::string& line) override {
        if (json_) Emit({{"event", "memo"}, {"text", QString::fromUtf8(TerminalSafe(line))}});
        else Print(TerminalSafe(line));
    }
    void memoAppend(const std::string& text) override {
        if (!json_) {
            std::fputs(TerminalSafe(text).c_str(), stdout);
            std::fflush(stdout);
        }
    }
    void codeReceived(int ch, const std::string& code) override {
        if (json_) Emit({{"event", "code"}, {"channel", ch + 1}, {"code", CodeText(code)}, {"code_hex", CodeHex(code)}});
    }
    void chipStarted(int ch, const std::string& code) override {
        if (json_)
            Emit({{"event", "chip-start"}, {"channel", ch + 1}, {"code", CodeText(code)}, {"code_hex", CodeHex(code)}});
    }
    void chipDone(int ch, const std::string& code, const Outcome& o) override {
        ++done;
        fail(ExitOf(o));
        if (o.kind == OutcomeKind::NotRecorded) notRecorded = true;
        if (json_) {
            QJsonObject e{{"event", "chip-done"},
                          {"channel", ch + 1},
                          {"code", CodeText(code)},
                          {"code_hex", CodeHex(code)},
                          {"outcome", OutcomeKindName(o.kind)},
                          {"status", o.status},
                          {"failed", o.failed()}};
            if (o.kind == OutcomeKind::NotRecorded) e.insert("ended", OutcomeKindName(o.ended));
            Emit(e);
        } else {
            std::fprintf(stderr, "velcor-cli: C%d: chip %s%s\n", ch + 1, OutcomeKindName(o.kind),
                         o.kind == OutcomeKind::NotRecorded ? (std::string(" (") + OutcomeKindName(o.ended) + ")").c_str()
                                                            : "");
        }
    }

private:
    static void Print(const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    bool json_;
};

// Processes events until `done` holds or `timeoutMs` passes, also after a
// signal (the chips in progress are finished first).
void RunEvents(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// --address, --length, --chips; false with a message on stderr.
bool ReadSettings(const Args& args, StationSettings& s, int& chips) {
    if (args.has("--address")) {
        const auto a = ParseOperatorInteger(args.value("--address"), IntegerWidth::Bits32);
        if (!a) {
            std::fprintf(stderr, "velcor-cli: --address takes an integer (decimal, 0x.. or $..), got '%s'\n",
                         args.value("--address").c_str());
            return false;
        }
        s.address = static_cast<std::uint32_t>(*a);
    }
    if (args.has("--length")) {
        const auto n = ParseOperatorInteger(args.value("--length"), IntegerWidth::Bits32);
        if (!n || *n < 1 || *n > 64) {
            std::fprintf(stderr, "velcor-cli: --length takes 1..64, got '%s'\n", args.value("--length").c_str());
            return false;
        }
        s.codeLength = static_cast<std::size_t>(*n);
    }
    chips = 0;
    if (args.has("--chips")) {
        const auto n = ParseOperatorInteger(args.value("--chips"), IntegerWidth::Bits32);
        if (!n || *n < 1 || *n > 100000000) {
            std::fprintf(stderr, "velcor-cli: --chips takes 1..100000000, got '%s'\n", args.value("--chips").c_str());
            return false;
        }
        chips = static_cast<int>(*n);
    }
    return true;
}

// The codes' input, a line at a time: a file, or standard input read as it
// becomes readable so that the event loop never waits on it.
class CodeLines {
public:
    ~CodeLines() {
        notifier_.reset();
        // Standard input's flags are shared with the shell that started us.
        if (fd_ >= 0 && flags_ >= 0) ::fcntl(fd_, F_SETFL, flags_);
        if (fd_ > STDIN_FILENO) ::close(fd_);
    }
    bool open(const std::string& source, std::string& error) {
        if (source == "-") {
            fd_ = STDIN_FILENO;
        } else {
            // A file by name is a regular file within the codes' size limit
            // (a pipe is given as "-").
            InputFile file;
            if (!file.open(source, InputKind::CodesFile, error)) return false;
            fd_ = file.release();
        }
        flags_ = ::fcntl(fd_, F_GETFL);
        if (flags_ >= 0) ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
        return true;
    }
    // The next line (without its end) into `line`; false at the end of the
    // input or when `wait` returns without one (a signal).
    bool next(std::string& line, const std::function<void(const std::function<bool()>&)>& wait) {
        for (;;) {
            const auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                line.assign(buffer_, 0, nl);
                buffer_.erase(0, nl + 1);
                return true;
            }
            if (ended_) {
                if (buffer_.empty()) return false;
                line.swap(buffer_);
                buffer_.clear();
                return true;
            }
            fill();
            if (buffer_.find('\n') != std::string::npos || ended_) continue;
            // The notifier needs the event loop, which exists only now.
            if (!notifier_ && QCoreApplication::instance() != nullptr) {
                notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
                QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { fill(); });
            }
            const std::size_t before = buffer_.size();
            // The input is also read on every check: its end is seen even
            // where no notifier fires (a regular file, a closed pipe).
            wait([&] {
                if (!ended_ && buffer_.size() == before) fill();
                return ended_ || buffer_.size() != before;
            });
            if (!ended_ && buffer_.size() == before) return false;  // interrupted
        }
    }

private:
    void fill() {
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n > 0) {
                buffer_.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0) {
                ended_ = true;
                if (notifier_) notifier_->setEnabled(false);
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                std::fprintf(stderr, "velcor-cli: reading the codes: %s\n", std::strerror(errno));
                ended_ = true;
                if (notifier_) notifier_->setEnabled(false);
            }
            return;
        }
    }

    int fd_ = -1;
    int flags_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::string buffer_;
    bool ended_ = false;
};

// What barcode and station share before their dialog starts: search and
// identify, the production records (every chip's row is committed before the
// printer reports its end), and the job on record (the units run the job they
// hold; --part or --project names it). The exit code; on a failure the host
// is shut down.
int StartCodeSession(LinkSession& s, const Args& args, ProductionRecords& records) {
    Host& h = s.host();
    InstallSubsystems(h);
    // A long-lived command: every line goes to the output and the session
    // log file as it comes; the model keeps only a short tail.
    h.log.setMaxLines(kCliLogLines);
    if (args.has("--json"))
        h.log.lineAdded.connect([](const std::string& line) { Emit({{"event", "log"}, {"text", QString::fromStdString(line)}}); });
    int rc = kExitOk;
    if (!s.start()) {
        rc = kExitBadInput;
    } else {
        s.runUntil([] { return false; }, 60);
        s.runUntil([&] { return s.connectedCount() == s.openedCount(); }, 2000);
        if (s.interrupted()) {
            rc = kExitInterrupted;
        } else if (h.engine().state.unitCount == 0) {
            std::fprintf(stderr, "velcor-cli: no programmer unit found (%d port(s) opened)\n", s.openedCount());
            rc = kExitNoUnit;
        } else if (!OpenRecords(records, h, args)) {
            rc = RecordsOpenFailure(records);
        } else {
            rc = PrepareJob(h, args);
        }
    }
    if (rc != kExitOk) h.Shutdown();
    return rc;
}

bool PortOpen(Host& h, int ch) {
    const ChannelLink& c = h.engine().link.channel(ch);
    return c.port != nullptr && c.port->isOpen();
}

}  // namespace

int RunBarcode(const Args& args) {
    if (!args.operands.empty()) {
        std::fprintf(stderr, "velcor-cli: barcode takes no argument (codes come from --codes FILE or -)\n");
        return kExitBadInput;
    }
    StationSettings settings;
    int chips = 0;
    if (!ReadSettings(args, settings, chips)) return kExitBadInput;
    const std::string source = args.value("--codes", "-");
    CodeLines in;
    std::string why;
    if (!in.open(source, why)) {
        std::fprintf(stderr, "velcor-cli: --codes %s: %s\n", TerminalSafe(source).c_str(), why.c_str());
        return kExitBadInput;
    }

    const bool json = args.has("--json");
    LinkSession s(args, json);
    Host& h = s.host();
    Printer printer(json);
    ProductionRecords records;
    if (const int rc = StartCodeSession(s, args, records); rc != kExitOk) return rc;

    // MStrBarPrgClick: the run packet on C1, then the dialog.
    h.LogLine("启动脱机烧写监控模式！");
    if (PortOpen(h, 0)) SendRun(h, 0);
    h.LogLine("进如条码扫描控制烧写模式！");
    const auto logic = MakeBarcodeProgramming(h, printer);
    BarcodeProgramming& dialog = *logic;
    dialog.settings = settings;
    dialog.Show();

    QTimer t1, tDialog;
    t1.setTimerType(Qt::PreciseTimer);
    QObject::connect(&t1, &QTimer::timeout, [&h] { TickChannels(h); });
    QObject::connect(&tDialog, &QTimer::timeout, [&] { dialog.Timer1(); });
    t1.start(10);
    tDialog.start(50);

    auto portLost = [&] { return !PortOpen(h, 0); };
    // The next code of the input (upper case); none at the end of the input,
    // on a signal or when the unit's port is lost. A code under 7 characters
    // or of another length than --length is refused with a message (nothing
    // is sent, and the exit is not 0).
    auto nextCode = [&]() -> std::optional<std::string> {
        std::string code;
        // The event loop runs while the scanner is silent: the units are
        // heard, and a signal or a lost port ends the wait.
        while (in.next(code, [&](const std::function<bool()>& ready) {
            s.runUntil([&] { return ready() || portLost(); }, kForever);
        })) {
            while (!code.empty() && (code.back() == '\r' || code.back() == '\n')) code.pop_back();
            if (code.empty()) continue;
            std::transform(code.begin(), code.end(), code.begin(), [](unsigned char ch) {
                return static_cast<char>(ch < 0x80 ? std::toupper(ch) : ch);
            });
            const std::string shown = " (\"" + TerminalSafe(code) + "\")";
            if (code.size() < kBarcodeMinLength) {
                h.op().error(dialog.InvalidDataMessage() + shown);
            } else if (code.size() != settings.codeLength) {
                h.op().error("A code of " + std::to_string(code.size()) + " characters, the set length is " +
                           std::to_string(settings.codeLength) + ": refused" + shown);
            } else {
                return code;
            }
            printer.fail(kExitFailure);
        }
        return std::nullopt;
    };
    // The chip in the socket when the mode starts takes the first code at
    // once; after a chip, the next code waits for the next chip the unit
    // reports connected.
    bool freshChip = true;
    for (;;) {
        if (s.interrupted() || printer.notRecorded || (chips != 0 && printer.done >= chips)) break;
        if (portLost()) {
            printer.fail(kExitLinkLost);
            break;
        }
        const std::optional<std::string> code = nextCode();
        if (!code) break;
        s.runUntil([&] { return freshChip || h.engine().state.chipEventState[0] == 3 || portLost(); }, kForever);
        if (s.interrupted() || portLost()) continue;
        TakeUpChip(h, 0);
        freshChip = false;
        switch (dialog.StartBarcodeProgramming(*code)) {
            case BarcodeProgramming::Start::Started: break;
            case BarcodeProgramming::Start::NotRecording:
                h.op().error("The production records cannot be written: code \"" + TerminalSafe(*code) + "\" not sent.");
                printer.fail(kExitNotRecorded);
                printer.notRecorded = true;
                continue;
            default:
                h.op().error("Code \"" + TerminalSafe(*code) + "\" not sent.");
                printer.fail(kExitFailure);
                continue;
        }
        // Bounded by the engine: the unit's start time-out, its silence, a lost port.
        s.runUntil([&] { return !dialog.busy(); }, kForever);
        // A chip the unit never started (it refused the code) is still fresh.
        if (!dialog.busy() && !dialog.lastChipStarted() && h.engine().state.chipEventState[0] != 2) freshChip = true;
    }
    // A signal: the chip in progress is recorded as interrupted; otherwise
    // (never more than the engine's bounds) it is finished first.
    const bool interrupted = s.interrupted();
    if (!interrupted) RunEvents([&] { return !dialog.busy() || s.interrupted(); }, 15000);
    if (dialog.busy()) InterruptAttempts(h);
    dialog.Timer1();
    h.Shutdown();
    if (json) Emit({{"event", "summary"}, {"command", "barcode"}, {"chips", printer.done}, {"exit", printer.worstExit}});
    std::fprintf(stderr, "velcor-cli: barcode: %d chip(s) done\n", printer.done);
    if (s.interrupted()) return std::max<int>(kExitInterrupted, printer.worstExit);
    return printer.worstExit;
}

int RunStation(const Args& args) {
    if (args.operands.size() != 1) {
        std::fprintf(stderr, "velcor-cli: station takes HOST:PORT\n");
        return kExitBadInput;
    }
    const std::string target = args.operands[0];
    const auto colon = target.rfind(':');
    const auto port = colon == std::string::npos ? std::nullopt
                                                 : ParseOperatorInteger(target.substr(colon + 1), IntegerWidth::Bits32);
    if (colon == std::string::npos || colon == 0 || !port || *port < 1 || *port > 65535) {
        std::fprintf(stderr, "velcor-cli: station takes HOST:PORT (port 1..65535), got '%s'\n", target.c_str());
        return kExitBadInput;
    }
    const QString host = QString::fromStdString(target.substr(0, colon));
    StationSettings settings;
    int chips = 0;
    if (!ReadSettings(args, settings, chips)) return kExitBadInput;

    const bool json = args.has("--json");
    LinkSession s(args, json);
    Host& h = s.host();
    Printer printer(json);
    ProductionRecords records;
    if (const int rc = StartCodeSession(s, args, records); rc != kExitOk) return rc;

    // MStrBarPrgX4Click: the run packet on every open channel, 50 ms apart.
    h.LogLine("启动脱机烧写监控模式！");
    for (int ch = 0; ch < kChannelCount; ++ch) {
        if (PortOpen(h, ch)) SendRun(h, ch);
        if (ch < kChannelCount - 1) s.runUntil([] { return false; }, 50);
    }
    h.LogLine("进如条码扫描控制烧写模式！");
    const auto logic = MakeStationProgramming(h, printer);
    StationProgramming& dialog = *logic;
    dialog.settings = settings;
    dialog.Show();

    // The TCP client: nothing is ever sent to the station; each read of at
    // most the client's buffer is one chunk.
    QTcpSocket socket;
    QTimer reconnect;
    reconnect.setSingleShot(true);
    int attempt = 0;
    int backoffMs = 250;
    bool stopping = false;
    auto status = [&](const std::string& text) {
        if (json) Emit({{"event", "station"}, {"text", QString::fromStdString(text)}});
        else h.LogLine(text);
    };
    auto connectNow = [&] {
        ++attempt;
        status("Connecting to " + target + " (attempt " + std::to_string(attempt) + ")");
        socket.connectToHost(host, static_cast<quint16>(*port), QIODevice::ReadOnly);
    };
    auto retry = [&] {
        if (stopping || reconnect.isActive()) return;
        reconnect.start(backoffMs);
        backoffMs = std::min(backoffMs * 2, 5000);
    };
    QObject::connect(&reconnect, &QTimer::timeout, connectNow);
    QObject::connect(&socket, &QTcpSocket::connected, [&] {
        status("主机已连接!");
        backoffMs = 250;
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] {
        status("主机已断开!");
        retry();
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError) {
        if (socket.state() == QAbstractSocket::ConnectedState) return;
        status("Station connection: " + socket.errorString().toStdString());
        socket.abort();
        retry();
    });
    std::array<std::uint8_t, kStationChunkMax> chunk{};
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        while (socket.bytesAvailable() > 0) {
            const qint64 n = socket.read(reinterpret_cast<char*>(chunk.data()), static_cast<qint64>(chunk.size()));
            if (n <= 0) break;
            dialog.OnChunk(chunk.data(), static_cast<std::size_t>(n));
        }
    });

    QTimer t1, tDialog1, tDialog2;
    t1.setTimerType(Qt::PreciseTimer);
    QObject::connect(&t1, &QTimer::timeout, [&h] { TickChannels(h); });
    QObject::connect(&tDialog1, &QTimer::timeout, [&] { dialog.Timer1(); });
    QObject::connect(&tDialog2, &QTimer::timeout, [&] {
        if (!stopping) dialog.Timer2();
    });
    t1.start(10);
    tDialog1.start(50);
    tDialog2.start(20);
    connectNow();

    auto portsLeft = [&] {
        for (int ch = 0; ch < kChannelCount; ++ch)
            if (PortOpen(h, ch)) return true;
        return false;
    };
    s.runUntil([&] { return (chips != 0 && printer.done >= chips) || printer.notRecorded || !portsLeft(); }, kForever);
    if (!portsLeft()) printer.fail(kExitLinkLost);
    // No new chip is taken up. A signal records the chips in progress as
    // interrupted; otherwise they finish (within the engine's bounds).
    stopping = true;
    reconnect.stop();
    if (!s.interrupted()) RunEvents([&] { return dialog.chipsInProgress() == 0 || s.interrupted(); }, 15000);
    InterruptAttempts(h);
    dialog.Timer1();
    socket.abort();
    const bool interrupted = s.interrupted();
    h.Shutdown();
    if (json) Emit({{"event", "summary"}, {"command", "station"}, {"chips", printer.done}, {"exit", printer.worstExit}});
    std::fprintf(stderr, "velcor-cli: station: %d chip(s) done\n", printer.done);
    if (interrupted && !(chips != 0 && printer.done >= chips)) return std::max<int>(kExitInterrupted, printer.worstExit);
    return printer.worstExit;
}

}  // namespace velcor::cli
