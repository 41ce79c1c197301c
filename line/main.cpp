// velcor-line: the production line at a glance in a browser. Reads the
// records the stations write (read-only) and serves one page plus a JSON API.
#include <QCoreApplication>
#include <QHostAddress>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/version.h"
#include "line/line_server.h"
#include "platform/termination.h"

namespace {

constexpr int kExitBadOption = 2;

void Usage(std::FILE* out) {
    std::fputs(
        "usage: velcor-line --records STORE [--listen ADDR:PORT] [--lang en|zh] [--timeout SECONDS]\n"
        "  Serves a read-only page and JSON API over the production records of every station:\n"
        "  yield by station, socket, part and hour, failures by reason, serial-number blocks,\n"
        "  and a search by serial number or code.\n"
        "  --records STORE     postgresql://user@host/db (a ?host=/dir item names a Unix-socket\n"
        "                      directory), sqlite:///path/production.sqlite or an SQLite file\n"
        "  --listen ADDR:PORT  the address to serve on (default 127.0.0.1:8280; port 0: a free\n"
        "                      port, printed; [::1]:8280 for IPv6)\n"
        "  --lang en|zh        the page's language at first (the page can switch; default en)\n"
        "  --timeout SECONDS   a database question's time limit, 1 to 60 (default 3); the page\n"
        "                      gets an error object when the database has not answered by then\n"
        "  --help              this text\n"
        "  --version           the program's version\n"
        "The first line on standard output is \"velcor-line: serving STORE on http://ADDR:PORT/\".\n",
        out);
}

int Bad(const std::string& message) {
    std::fprintf(stderr, "velcor-line: %s\n", message.c_str());
    std::fprintf(stderr, "Try 'velcor-line --help'.\n");
    return kExitBadOption;
}

bool ParseListen(const QString& text, QHostAddress& address, quint16& port) {
    const int colon = text.lastIndexOf(':');
    if (colon <= 0) return false;
    QString host = text.left(colon);
    if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
    bool ok = false;
    const int p = text.mid(colon + 1).toInt(&ok);
    if (!ok || p < 0 || p > 65535 || !address.setAddress(host)) return false;
    port = static_cast<quint16>(p);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (velcor::AnswerVersion(argc, argv, "velcor-line")) return 0;
    velcor::line::LineOptions options;
    QString records;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        }
        const bool takesValue = a == "--records" || a == "--listen" || a == "--lang" || a == "--timeout";
        if (!takesValue) return Bad("unknown option '" + a + "'");
        if (i + 1 >= argc) return Bad(a + " takes a value");
        const QString v = QString::fromLocal8Bit(argv[++i]);
        if (a == "--records") {
            records = v;
        } else if (a == "--listen") {
            if (!ParseListen(v, options.address, options.port))
                return Bad("--listen takes ADDR:PORT (127.0.0.1:8280, [::1]:8280), got '" + v.toStdString() + "'");
        } else if (a == "--lang") {
            if (v != "en" && v != "zh") return Bad("--lang takes en or zh");
            options.lang = v;
        } else {
            bool ok = false;
            const int s = v.toInt(&ok);
            if (!ok || s < 1 || s > 60) return Bad("--timeout takes 1 to 60 seconds");
            options.store.statementTimeoutMs = s * 1000;
        }
    }
    if (records.isEmpty()) return Bad("--records STORE is required");
    QString error;
    const int timeoutMs = options.store.statementTimeoutMs;
    if (!velcor::line::ParseStore(records, options.store, error)) return Bad(error.toStdString());
    options.store.statementTimeoutMs = timeoutMs;
    options.answerMs = timeoutMs + 2000;

    QCoreApplication app(argc, argv);
    velcor::line::LineServer server(options);
    if (!server.listen(error)) {
        std::fprintf(stderr, "velcor-line: %s\n", error.toUtf8().constData());
        return 1;
    }
    const QString host = options.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? '[' + options.address.toString() + ']'
                             : options.address.toString();
    std::printf("velcor-line: serving %s on http://%s:%u/\n", options.store.description.toUtf8().constData(),
                host.toUtf8().constData(), server.port());
    std::fflush(stdout);
    if (options.address != QHostAddress::LocalHost && options.address != QHostAddress::LocalHostIPv6)
        std::fprintf(stderr, "velcor-line: listening beyond this machine: anyone who reaches %s can read the records\n",
                     host.toUtf8().constData());
    velcor::TerminationWatch watch([&app](int) { app.quit(); });
    const int rc = app.exec();
    // A worker held by a database that does not answer does not hold the exit.
    if (!server.drain(2000)) std::_Exit(rc);
    return rc;
}
