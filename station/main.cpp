// velcor-station: a scanning station for tests and the demo. It listens on a
// TCP port and sends the messages it is given to the host that connects, one
// after another with a pause between them. It never reads what the host
// sends (the host sends nothing).
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/version.h"
#include "platform/termination.h"
#include "station/messages.h"

namespace {

using velcor::station::CodesMessage;

// Prints the help text to the given stream: standard output when asked for with --help, standard
// error when it follows a command-line error.
void Usage(std::FILE* out) {
    std::fputs(
        "usage: velcor-station [OPTION | MESSAGE]...\n"
        "  Listens on a TCP port and sends the messages, in the order given, to the host\n"
        "  that connects, with a pause between them.\n"
        "  MESSAGE               a message sent as it is\n"
        "  --codes C1,C2,C3,C4   a message with the codes of SN1..SN4 (an empty code: no entry)\n"
        "  --file FILE           every non-empty line of FILE is a message (- for standard input)\n"
        "  --malformed           a message that is not in the station's format\n"
        "  --oversized BYTES     the last --codes message, padded to BYTES bytes with a filler entry\n"
        "  --cut-off             the last --codes message, cut in the middle of its last entry\n"
        "  --port N              the TCP port (default 6000; 0: a free port, printed)\n"
        "  --listen ADDR         the address to listen on (default 127.0.0.1)\n"
        "  --pause MS            the pause before each message (default 500)\n"
        "  --pause-max MS        each pause is drawn between --pause and MS (default: --pause)\n"
        "  --split-at N          every message goes out in two writes 20 ms apart, the first of N bytes\n"
        "  --drop-after N        close the connection after every N messages; the next connection\n"
        "                        gets the messages that follow\n"
        "  --exit-when-sent      exit once every message has been sent\n"
        "  --version             print the program's version and exit\n"
        "Status lines go to standard output: \"listening on ADDR:PORT\", \"connected\", \"sent N bytes\",\n"
        "\"dropped\", \"disconnected\", \"all sent\".\n",
        out);
}

// Every status line carries the program's prefix and is flushed at once, so a process reading
// standard output through a pipe sees each line as soon as it happens rather than when a buffer
// fills.
void Say(const std::string& line) {
    std::fprintf(stdout, "velcor-station: %s\n", line.c_str());
    std::fflush(stdout);
}

// Accepts only a whole decimal number in lo..hi. Empty text, trailing characters ("12x" leaves end
// on 'x') and overflow (errno set by strtoll) all give false, and out is left unchanged on
// failure.
bool ParseCount(const std::string& text, long long lo, long long hi, long long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

// The zero and negative defaults switch features off: pauseMaxMs -1 never exceeds pauseMs, so
// pauses stay fixed; splitAt 0 sends each message in one write; dropAfter 0 never drops.
struct Options {
    std::vector<QByteArray> messages;
    quint16 port = 6000;
    QString listen = "127.0.0.1";
    int pauseMs = 500;
    int pauseMaxMs = -1;
    int splitAt = 0;
    int dropAfter = 0;
    bool exitWhenSent = false;
};

// Returns 0 when the program should run, else the exit code.
int ParseArgs(int argc, char** argv, Options& o) {
    // The codes of the most recent --codes, so that a later --oversized or --cut-off builds on
    // them; before any --codes it is an empty list.
    QStringList lastCodes;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string value;
        bool inlineValue = false;
        // Only "--" options may carry "=value". The text is split at the first '=', so "--port=0"
        // gives option "--port" and value "0", and need() then takes nothing from the next
        // argument.
        if (a.rfind("--", 0) == 0) {
            const auto eq = a.find('=');
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
                inlineValue = true;
            }
        }
        // Without an inline value this consumes the next argument and advances i, so the loop does
        // not also treat that value as a message.
        auto need = [&]() -> bool {
            if (inlineValue) return true;
            if (i + 1 >= argc) {
                std::fprintf(stderr, "velcor-station: %s needs a value\n", a.c_str());
                return false;
            }
            value = argv[++i];
            return true;
        };
        // Reports a bad value and returns exit code 2, so a branch can simply return its result.
        auto bad = [&](const char* what) {
            std::fprintf(stderr, "velcor-station: %s takes %s, got '%s'\n", a.c_str(), what, value.c_str());
            return 2;
        };
        long long n = 0;
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            // -1 tells main to exit with 0 without starting the station.
            return -1;
        } else if (a == "--codes") {
            if (!need()) return 2;
            lastCodes = QString::fromStdString(value).split(',');
            // Up to four codes are allowed, one for each of SN1..SN4. Too many codes end the parse
            // with code 2 before any message is added.
            if (lastCodes.size() > 4) return bad("at most four codes");
            o.messages.push_back(CodesMessage(lastCodes));
        } else if (a == "--file") {
            if (!need()) return 2;
            QFile f;
            // "-" reads standard input. Otherwise the comma expression sets the file name first
            // and then opens the file.
            const bool opened = value == "-" ? f.open(stdin, QIODevice::ReadOnly)
                                             : (f.setFileName(QString::fromStdString(value)), f.open(QIODevice::ReadOnly));
            if (!opened) {
                std::fprintf(stderr, "velcor-station: cannot read %s: %s\n", value.c_str(),
                             f.errorString().toLocal8Bit().constData());
                return 2;
            }
            while (!f.atEnd()) {
                QByteArray line = f.readLine();
                while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
                if (!line.isEmpty()) o.messages.push_back(line);
            }
        } else if (a == "--malformed") {
            o.messages.push_back(velcor::station::MalformedMessage());
        } else if (a == "--oversized") {
            if (!need()) return 2;
            if (!ParseCount(value, 1, 16 * 1024 * 1024, n)) return bad("1..16777216 bytes");
            // Uses the codes of the last --codes seen so far; with none yet, the message holds
            // only the filler entry.
            o.messages.push_back(velcor::station::OversizedMessage(lastCodes, static_cast<int>(n)));
        } else if (a == "--cut-off") {
            o.messages.push_back(velcor::station::CutOffMessage(lastCodes));
        } else if (a == "--port") {
            if (!need()) return 2;
            if (!ParseCount(value, 0, 65535, n)) return bad("0..65535");
            o.port = static_cast<quint16>(n);
        } else if (a == "--listen") {
            if (!need()) return 2;
            // A null QHostAddress means the text is not an IP literal, so host names are refused
            // here.
            if (QHostAddress(QString::fromStdString(value)).isNull()) return bad("an IP address");
            o.listen = QString::fromStdString(value);
        } else if (a == "--pause") {
            if (!need()) return 2;
            if (!ParseCount(value, 0, 3600 * 1000, n)) return bad("0..3600000 ms");
            o.pauseMs = static_cast<int>(n);
        } else if (a == "--pause-max") {
            if (!need()) return 2;
            if (!ParseCount(value, 0, 3600 * 1000, n)) return bad("0..3600000 ms");
            o.pauseMaxMs = static_cast<int>(n);
        } else if (a == "--split-at") {
            if (!need()) return 2;
            if (!ParseCount(value, 1, 1000000, n)) return bad("1..1000000");
            o.splitAt = static_cast<int>(n);
        } else if (a == "--drop-after") {
            if (!need()) return 2;
            if (!ParseCount(value, 1, 1000000, n)) return bad("1..1000000");
            o.dropAfter = static_cast<int>(n);
        } else if (a == "--exit-when-sent") {
            o.exitWhenSent = true;
        } else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "velcor-station: unknown option '%s'\n", a.c_str());
            Usage(stderr);
            return 2;
        } else {
            o.messages.push_back(QByteArray::fromStdString(a));
        }
    }
    return 0;
}

// One server, at most one host at a time, and one timer that calls sendNext after each pause.
// next_ is shared by all connections, so a host that reconnects after a drop gets the message that
// follows the last one sent.
class Station {
public:
    explicit Station(const Options& o) : o_(o) {
        timer_.setInterval(o_.pauseMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] { sendNext(); });
        QObject::connect(&server_, &QTcpServer::newConnection, [this] { accept(); });
    }

    // Port 0 lets the system choose a port. The status line prints serverPort(), the port actually
    // bound, so a test can read it.
    bool listen() {
        if (!server_.listen(QHostAddress(o_.listen), o_.port)) {
            std::fprintf(stderr, "velcor-station: cannot listen on %s:%u: %s\n", o_.listen.toLocal8Bit().constData(),
                         o_.port, server_.errorString().toLocal8Bit().constData());
            return false;
        }
        Say("listening on " + o_.listen.toStdString() + ":" + std::to_string(server_.serverPort()));
        return true;
    }

private:
    void accept() {
        while (server_.hasPendingConnections()) {
            QTcpSocket* s = server_.nextPendingConnection();
            // A second host is aborted at once while one is connected.
            if (client_ != nullptr) {  // one host at a time
                s->abort();
                s->deleteLater();
                continue;
            }
            client_ = s;
            // The --drop-after count is per connection, so it restarts with each host.
            sentHere_ = 0;
            Say("connected");
            // client_ is cleared only if it still points to this socket. The socket is freed with
            // deleteLater because this runs inside its own signal.
            QObject::connect(s, &QTcpSocket::disconnected, [this, s] {
                if (client_ == s) client_ = nullptr;
                s->deleteLater();
                Say("disconnected");
            });
            // What the host might send is read and dropped.
            QObject::connect(s, &QTcpSocket::readyRead, [s] { (void)s->readAll(); });
            // The first message goes out one full pause after connecting, not at once.
            timer_.start();
        }
    }

    void sendNext() {
        // With no host or no message left, the timer stops; the next accept starts it again.
        if (client_ == nullptr || next_ >= o_.messages.size()) {
            timer_.stop();
            return;
        }
        const QByteArray& m = o_.messages[next_++];
        // A message is split only when the split point lies inside it; one of splitAt bytes or
        // fewer goes out whole.
        if (o_.splitAt > 0 && o_.splitAt < m.size()) {
            // Two segments: the host must put the message back together.
            client_->write(m.left(o_.splitAt));
            client_->flush();
            // QPointer becomes null if the socket is deleted during the 20 ms, so the second write
            // is skipped instead of touching a freed socket.
            QPointer<QTcpSocket> c = client_;
            const QByteArray rest = m.mid(o_.splitAt);
            QTimer::singleShot(20, [c, rest] {
                if (c) {
                    c->write(rest);
                    c->flush();
                }
            });
        } else {
            client_->write(m);
            client_->flush();
        }
        // A new interval applies from the next pause. bounded(n) yields 0..n-1, hence the +1: for
        // a pause of 500 and a maximum of 800, bounded(301) gives 0..300, so pauses fall between
        // 500 and 800 inclusive.
        if (o_.pauseMaxMs > o_.pauseMs)
            timer_.setInterval(o_.pauseMs + static_cast<int>(QRandomGenerator::global()->bounded(o_.pauseMaxMs - o_.pauseMs + 1)));
        ++sentHere_;
        Say("sent " + std::to_string(m.size()) + " bytes");
        // The last message returns before the drop check, so it never also counts as a drop.
        if (next_ == o_.messages.size()) {
            Say("all sent");
            timer_.stop();
            if (o_.exitWhenSent) {
                QTcpSocket* c = client_;
                c->disconnectFromHost();
                // The quit waits at least 100 ms, or one pause if longer, so the disconnect
                // started above can go out before the event loop ends.
                QTimer::singleShot(std::max(100, o_.pauseMs), [] { QCoreApplication::quit(); });
            }
            return;
        }
        // Only the connection is closed. next_ keeps its place, so the next host continues the
        // sequence.
        if (o_.dropAfter != 0 && sentHere_ >= o_.dropAfter) {
            Say("dropped");
            timer_.stop();
            client_->disconnectFromHost();
        }
    }

    // A reference: the Options passed in must outlive the Station, as main's local variable does.
    const Options& o_;
    QTcpServer server_;
    QTcpSocket* client_ = nullptr;
    QTimer timer_;
    std::size_t next_ = 0;
    int sentHere_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (velcor::AnswerVersion(argc, argv, "velcor-station")) return 0;
    QCoreApplication app(argc, argv);
    Options o;
    // A negative code means help was printed, which is a successful exit.
    if (const int rc = ParseArgs(argc, argv, o); rc != 0) return rc < 0 ? 0 : rc;
    if (o.messages.empty()) {
        std::fprintf(stderr, "velcor-station: no message to send\n");
        Usage(stderr);
        return 2;
    }
    Station station(o);
    if (!station.listen()) return 1;
    // The watch's callback only ends the event loop, so exec returns and main exits normally.
    velcor::TerminationWatch watch([](int) { QCoreApplication::quit(); });
    return app.exec();
}
