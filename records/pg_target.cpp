/*
 * Parses a records URL into a PgTarget and puts that target to use. ParsePgUrl checks the URL and
 * collects the libpq options, adding bounded keepalive and time-out defaults. It also derives the
 * normalised destination string that the outbox keys its rows by. ApplyPgTarget passes the same
 * fields to a QPSQL connection, and PgConnInfo writes them as a raw libpq connection string. The
 * other helpers reach the libpq handle behind a QPSQL connection to read its socket and status,
 * and sort failures into outages, configuration errors and refused rows; PgProbe and
 * StatementWatchdog each share their state with their own thread only under their mutex.
 */
#include "records/pg_target.h"

#include <QSqlDriver>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <libpq-fe.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <pwd.h>

namespace velcor {

namespace {

// The parameters a records URL may carry, beside host, port, user and dbname.
// Integers are checked; the others pass to libpq as they stand.
struct Param {
    // The libpq keyword, compared exactly with the URL's query keys.
    const char* name;
    // When true, the value must parse as a non-negative int, and it is kept in an int rather than
    // passed on as text.
    bool integer;
};
// A query key not in this table (nor host, port, dbname or user) is refused by name, and the error
// lists the accepted names.
const Param kParams[] = {
    {"connect_timeout", true},   {"statement_timeout", true}, {"keepalives", true},
    {"keepalives_idle", true},   {"keepalives_interval", true}, {"keepalives_count", true},
    {"tcp_user_timeout", true},  {"sslmode", false},          {"sslrootcert", false},
    {"sslcert", false},          {"sslkey", false},           {"sslcrl", false},
    {"passfile", false},         {"application_name", false}, {"target_session_attrs", false},
};

// Builds the list for the unknown-parameter error: the four connection fields first, then the
// names of kParams in table order.
QString SupportedList() {
    QStringList names = {"host", "port", "dbname", "user"};
    for (const Param& p : kParams) names << QString::fromLatin1(p.name);
    return names.join(", ");
}

// The user name that the destination and the default dbname are derived from when the URL names no
// user: PGUSER, then the effective user's account name, then USER. It is never set on the
// connection itself.
QString LoginName() {
    if (const QString u = qEnvironmentVariable("PGUSER"); !u.isEmpty()) return u;
    if (const passwd* pw = getpwuid(geteuid()); pw != nullptr) return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

// A value that goes into libpq's connection string as it stands: no blank,
// quote, backslash, separator or control character.
bool PlainValue(const QString& v) {
    // An empty value is refused as well, so "key=" with nothing after it never reaches libpq.
    if (v.isEmpty()) return false;
    for (const QChar c : v)
        if (c.unicode() <= 0x20 || c == '\'' || c == '\\' || c == ';' || c == '"' || c == QChar(0x7F)) return false;
    return true;
}

}  // namespace

// Resets t first, so a failed parse leaves nothing from an earlier URL. Query keys are read in
// order, so a later host=, port=, dbname= or user= overrides what the authority or the path gave.
bool ParsePgUrl(const QString& url, PgTarget& t, QString& error) {
    t = PgTarget{};
    // In StrictMode, QUrl marks malformed input as invalid instead of repairing it, so the
    // validity check below catches it.
    const QUrl u(url, QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || (scheme != "postgresql" && scheme != "postgres")) {
        // RemovePassword keeps a password that is in the URL out of the error text.
        error = QStringLiteral("records: '%1' is not a postgresql://user@host/db URL").arg(u.toDisplayString(QUrl::RemovePassword));
        return false;
    }
    if (!u.password().isEmpty()) {
        error = QStringLiteral(
            "records: the records URL holds a password; put it in ~/.pgpass (or the file PGPASSFILE names) instead");
        return false;
    }
    // A comma in the host means several hosts; one URL must come to one destination.
    if (u.host().contains(',')) {
        error = QStringLiteral("records: a URL with several hosts is not supported");
        return false;
    }
    t.user = u.userName(QUrl::FullyDecoded);
    t.host = u.host(QUrl::FullyDecoded);
    // port() gives -1 when the URL has none, and then PgTarget's default of 5432 stays.
    if (u.port() > 0) t.port = u.port();
    QString db = u.path(QUrl::FullyDecoded);
    // "/db" gives "db"; an empty path leaves dbname empty, and it is filled in for the destination
    // below; "a/b" is refused.
    if (db.startsWith('/')) db.remove(0, 1);
    if (db.contains('/')) {
        error = QStringLiteral("records: '%1' is not a database name").arg(db);
        return false;
    }
    t.dbname = db;
    // Decides further down whether PGPORT may replace the port: only when neither the authority
    // nor port= gave one.
    bool portSet = u.port() > 0;
    QStringList options;
    // Liveness defaults that a URL may override: idle 5 s before the first keepalive, then probes
    // 2 s apart, 2 of them, and a 5000 ms TCP user time-out. So a silent peer is given up after
    // about 5 + 2×2 = 9 s.
    int keepalivesIdle = 5, keepalivesInterval = 2, keepalivesCount = 2, tcpUserTimeout = 5000, keepalives = 1;
    const QUrlQuery q(u);
    for (const auto& [key, rawValue] : q.queryItems(QUrl::FullyDecoded)) {
        const QString& value = rawValue;
        if (key == "password") {
            error = QStringLiteral(
                "records: the records URL holds a password; put it in ~/.pgpass (or the file PGPASSFILE names) instead");
            return false;
        }
        if (key == "host") {
            if (value.isEmpty() || value.contains(',')) {
                error = QStringLiteral("records: host= takes one host name or socket directory");
                return false;
            }
            t.host = value;
            continue;
        }
        if (key == "port") {
            bool ok = false;
            const int p = value.toInt(&ok);
            if (!ok || p < 1 || p > 65535) {
                error = QStringLiteral("records: port= takes 1..65535, got '%1'").arg(value);
                return false;
            }
            t.port = p;
            portSet = true;
            continue;
        }
        if (key == "dbname" || key == "user") {
            if (value.isEmpty()) {
                error = QStringLiteral("records: %1= is empty").arg(key);
                return false;
            }
            (key == "dbname" ? t.dbname : t.user) = value;
            continue;
        }
        // Linear search of the table; the names are distinct, so at most one entry matches.
        const Param* param = nullptr;
        for (const Param& p : kParams)
            if (key == QLatin1String(p.name)) param = &p;
        if (param == nullptr) {
            error = QStringLiteral("records: the URL parameter '%1' is not supported (supported: %2)").arg(key, SupportedList());
            return false;
        }
        // Checked before the integer parse, so a blank or a quote gets the unusable-value message
        // even for an integer key.
        if (!PlainValue(value)) {
            error = QStringLiteral("records: the URL parameter %1 has an unusable value '%2'").arg(key, value);
            return false;
        }
        // Stays 0 for text parameters; only the integer branches below read it.
        int n = 0;
        if (param->integer) {
            bool ok = false;
            n = value.toInt(&ok);
            if (!ok || n < 0) {
                error = QStringLiteral("records: the URL parameter %1 takes a whole number, got '%2'").arg(key, value);
                return false;
            }
        }
        // Zero would mean "wait for ever": the records never wait without a bound.
        if (key == "connect_timeout") {
            if (n == 0) {
                error = QStringLiteral("records: connect_timeout takes 1 second or more");
                return false;
            }
            t.connectTimeoutS = n;
        } else if (key == "statement_timeout") {
            if (n == 0) {
                error = QStringLiteral("records: statement_timeout takes 1 ms or more");
                return false;
            }
            t.statementTimeoutMs = n;
        } else if (key == "keepalives") {
            // The keepalive values are held back and appended once after the loop, so a URL value
            // replaces the default instead of appearing twice.
            keepalives = n;
        } else if (key == "keepalives_idle") {
            keepalivesIdle = n;
        } else if (key == "keepalives_interval") {
            keepalivesInterval = n;
        } else if (key == "keepalives_count") {
            keepalivesCount = n;
        } else if (key == "tcp_user_timeout") {
            tcpUserTimeout = n;
        } else {
            // Text parameters (sslmode, passfile, application_name and the rest) pass on as
            // key=value in the order the URL gives them.
            options << key + '=' + value;
        }
    }
    // Bounded waits: a connection attempt, a silent TCP peer (keepalives and
    // the TCP user time-out); statements are bounded by the server's
    // statement_timeout and, where the server itself is silent, by the
    // statement watchdog.
    options << QStringLiteral("connect_timeout=%1").arg(t.connectTimeoutS)
            << QStringLiteral("keepalives=%1").arg(keepalives)
            << QStringLiteral("keepalives_idle=%1").arg(keepalivesIdle)
            << QStringLiteral("keepalives_interval=%1").arg(keepalivesInterval)
            << QStringLiteral("keepalives_count=%1").arg(keepalivesCount)
            << QStringLiteral("tcp_user_timeout=%1").arg(tcpUserTimeout);
    // connect_timeout always comes from connectTimeoutS (3 by default). statement_timeout is not
    // put among the libpq options; it stays in statementTimeoutMs.
    t.options = options;

    // The destination: what libpq would connect to, defaults filled in.
    if (t.host.isEmpty()) t.host = qEnvironmentVariable("PGHOST");
    // An unparsable or out-of-range PGPORT leaves the port as it was.
    if (!portSet) {
        bool ok = false;
        const int p = qEnvironmentVariable("PGPORT").toInt(&ok);
        if (ok && p > 0 && p < 65536) t.port = p;
    }
    const QString user = t.user.isEmpty() ? LoginName() : t.user;
    QString dbname = t.dbname;
    if (dbname.isEmpty()) dbname = qEnvironmentVariable("PGDATABASE");
    // With no dbname anywhere, the user name serves, as libpq's own default does.
    if (dbname.isEmpty()) dbname = user;
    // A host that starts with '/' is a Unix-socket directory: the authority is left empty and the
    // directory goes into the query part.
    const bool socket = t.host.startsWith('/');
    // Lower-cased, so "Db-Host" and "db-host" come to one destination.
    QString host = socket ? QString() : t.host.toLower();
    if (host.isEmpty() && !socket) host = QStringLiteral("localhost");
    // Percent-encoding keeps an '@', ':' or '/' inside the user or dbname from being read as a
    // separator.
    t.destination = QStringLiteral("postgresql://") + QString::fromLatin1(QUrl::toPercentEncoding(user)) + '@' +
                    (socket ? QString() : host) + ':' + QString::number(t.port) + '/' +
                    QString::fromLatin1(QUrl::toPercentEncoding(dbname));
    // Trailing slashes are trimmed, so "/run/pg/" and "/run/pg" come to one destination; a bare
    // "/" is kept because its size is 1.
    if (socket) {
        QString dir = t.host;
        while (dir.size() > 1 && dir.endsWith('/')) dir.chop(1);
        t.destination += QStringLiteral("?host=") + dir;
    } else if (t.host.isEmpty()) {
        // Marks that libpq picks the host itself, which keeps it apart from an explicit localhost,
        // which gets no suffix.
        t.destination += QStringLiteral("?host=default");
    }
    // Shows the host as given (not lower-cased, a socket path whole) or "local", and the resolved
    // dbname.
    t.description = QStringLiteral("PostgreSQL ") + (t.host.isEmpty() ? QStringLiteral("local") : t.host) + '/' + dbname;
    return true;
}

// Only the raw user and dbname from the URL go to the driver; the defaults worked out for the
// destination are left to libpq to fill in again.
void ApplyPgTarget(QSqlDatabase& db, const PgTarget& t) {
    db.setHostName(t.host);
    db.setPort(t.port);
    db.setUserName(t.user);
    db.setDatabaseName(t.dbname);
    // QPSQL takes its connect options separated by ';'.
    db.setConnectOptions(t.options.join(';'));
}

QByteArray PgConnInfo(const PgTarget& t) {
    // Single-quoted libpq values: backslashes are doubled first, so that the backslashes added in
    // front of quotes next are not doubled again. O'Brien becomes 'O\'Brien'.
    auto quote = [](const QString& v) {
        QString e = v;
        e.replace('\\', QStringLiteral("\\\\"));
        e.replace('\'', QStringLiteral("\\'"));
        return '\'' + e + '\'';
    };
    QStringList parts;
    if (!t.host.isEmpty()) parts << "host=" + quote(t.host);
    parts << QStringLiteral("port=%1").arg(t.port);
    if (!t.user.isEmpty()) parts << "user=" + quote(t.user);
    if (!t.dbname.isEmpty()) parts << "dbname=" + quote(t.dbname);
    // Options go in unquoted; PlainValue kept their values free of blanks and quotes, and the
    // time-outs are numbers.
    parts << t.options;
    return parts.join(' ').toUtf8();
}

// A case-insensitive substring match on the error text. A hit means another attempt would fail the
// same way.
bool PgConfigError(const QString& message) {
    // The server's words for a configuration that will not work however long
    // the line waits, and libpq's for a password it was not given.
    static const char* const kConfig[] = {
        "password authentication failed",
        "authentication failed for user",
        "does not exist",
        "no pg_hba.conf entry",
        "no password supplied",
        "pg_hba.conf rejects",
        "permission denied for database",
        "invalid connection option",
        "invalid sslmode value",
        "invalid integer value",
        "invalid port number",
    };
    for (const char* k : kConfig)
        if (message.contains(QLatin1String(k), Qt::CaseInsensitive)) return true;
    return false;
}

namespace {

// QPSQL's handle() is a QVariant that holds the PGconn pointer. Its type name is checked in both
// spellings before the cast; any other handle gives nullptr.
PGconn* Conn(const QSqlDatabase& db) {
    if (!db.isValid() || db.driver() == nullptr) return nullptr;
    const QVariant h = db.driver()->handle();
    if (!h.isValid() || h.typeName() == nullptr || (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0))
        return nullptr;
    // constData points at the stored pointer, hence the cast to pointer-to-pointer and the
    // dereference.
    return *static_cast<PGconn* const*>(h.constData());
}

}  // namespace

int PgSocket(const QSqlDatabase& db) {
    PGconn* c = Conn(db);
    return c != nullptr ? PQsocket(c) : -1;
}

bool PgConnectionOk(const QSqlDatabase& db) {
    PGconn* c = Conn(db);
    return c != nullptr && PQstatus(c) == CONNECTION_OK;
}

bool PgOutage(const QSqlDatabase& db, const QSqlError& error) {
    // Once the connection is no longer OK, any failure is an outage, whatever code the error
    // carries.
    if (!PgConnectionOk(db)) return true;
    // Only the row's own data can be at fault: 22 data exception (an
    // encoding, a value out of range), 23 integrity constraint, 54 program
    // limit (a value too long). Anything else (the connection, a time-out,
    // a full disk, a missing privilege or table) holds every row alike: the
    // rows wait for it to be fixed, in order.
    const QString code = error.nativeErrorCode();
    // A SQLSTATE has five characters; an error without one holds the row back rather than setting
    // it aside. For example, 23505 (unique violation) is refused data, while 57014 (cancelled by
    // statement_timeout) is an outage.
    if (code.size() != 5) return true;
    return !(code.startsWith(QLatin1String("22")) || code.startsWith(QLatin1String("23")) ||
             code.startsWith(QLatin1String("54")));
}

// Joins without any stop signal, so destruction waits for the connection attempt to end, which
// connect_timeout in the connection string bounds.
PgProbe::~PgProbe() {
    if (thread_.joinable()) thread_.join();
}

void PgProbe::start(const QByteArray& conninfo) {
    // A probe that is running, or finished but not yet collected, is left alone; done() must join
    // it before start can run another.
    if (thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> l(m_);
        // Reset under the lock, so that a done() between start and the thread's end reads
        // finished_ as false.
        finished_ = false;
        reachable_ = false;
    }
    // conninfo is captured by value, so the caller's array may go away before the thread reads it.
    thread_ = std::thread([this, conninfo] {
        PGconn* c = PQconnectdb(conninfo.constData());
        const bool ok = c != nullptr && PQstatus(c) == CONNECTION_OK;
        // The connection only tests whether the server answers; it is closed at once.
        if (c != nullptr) PQfinish(c);
        std::lock_guard<std::mutex> l(m_);
        finished_ = true;
        reachable_ = ok;
    });
}

bool PgProbe::done(bool& reachable) {
    // False when nothing was started, or when the result was already collected.
    if (!thread_.joinable()) return false;
    {
        std::lock_guard<std::mutex> l(m_);
        if (!finished_) return false;
        reachable = reachable_;
    }
    // The thread sets finished_ as its last step, so this join only waits for it to return.
    thread_.join();
    return true;
}

// quit_ is set under the lock and then notified, so run leaves its wait before the join.
StatementWatchdog::~StatementWatchdog() {
    {
        std::lock_guard<std::mutex> l(m_);
        quit_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// A negative socket arms nothing. A second arm replaces the socket and the deadline; the thread
// starts on the first arm and runs until destruction.
void StatementWatchdog::arm(int socket, int ms) {
    if (socket < 0) return;
    {
        std::lock_guard<std::mutex> l(m_);
        socket_ = socket;
        armed_ = true;
        deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    // Wakes run, so it waits on the new deadline instead of an old one or an unarmed wait.
    cv_.notify_all();
}

// No notify: run wakes at the old deadline, sees armed_ false and goes back to waiting.
void StatementWatchdog::disarm() {
    std::lock_guard<std::mutex> l(m_);
    armed_ = false;
}

void StatementWatchdog::run() {
    std::unique_lock<std::mutex> l(m_);
    while (!quit_) {
        if (!armed_) {
            // Spurious wakeups only go round the loop again.
            cv_.wait(l);
            continue;
        }
        // Rechecked after waking: a re-arm, a disarm or quit_ may have changed the state, and a
        // later deadline set meanwhile must not fire on the earlier one.
        if (cv_.wait_until(l, deadline_) == std::cv_status::timeout && armed_ && !quit_ &&
            std::chrono::steady_clock::now() >= deadline_) {
            // The connection is given up: the blocked statement returns with
            // a lost connection, and the records queue locally.
            ::shutdown(socket_, SHUT_RDWR);
            // Disarmed after firing, so the same socket is not shut down twice.
            armed_ = false;
        }
    }
}

}  // namespace velcor
