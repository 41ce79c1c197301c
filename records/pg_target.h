// A shared PostgreSQL database as a records URL names it: the URL read and
// checked (every parameter honoured or refused by name), the destination it
// comes to (the URL without password, normalised, so that two spellings of
// one database are one destination), the libpq connection options with
// bounded waits, and what a failure means (the server gone, or the row or
// the configuration refused).
#pragma once
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velcor {

struct PgTarget {
    QString user;
    QString host;      // a host name, or a Unix-socket directory (starts with '/')
    int port = 5432;
    QString dbname;
    // libpq keywords beyond host, port, user and dbname, as key=value pairs.
    QStringList options;
    int connectTimeoutS = 3;
    int statementTimeoutMs = 2000;
    // "postgresql://user@host:port/db" (socket directory as "?host=DIR"):
    // the same for every URL that names the same database.
    QString destination;
    QString description;  // "PostgreSQL host/db"
};

// Reads a postgresql:// (or postgres://) URL. False with `error` naming what
// is wrong: a malformed URL, a password (it belongs in ~/.pgpass or the file
// PGPASSFILE names), an unsupported parameter or an unusable value.
bool ParsePgUrl(const QString& url, PgTarget& target, QString& error);

// Applies the target to a QPSQL connection (host, port, user, database and
// the connect options with their time-outs).
void ApplyPgTarget(QSqlDatabase& db, const PgTarget& target);

// A libpq connection string for the target (for a probe on another thread).
QByteArray PgConnInfo(const PgTarget& target);

// Whether a failed connection attempt is the configuration's fault (wrong
// password, unknown role or database, no pg_hba entry): waiting will not help.
bool PgConfigError(const QString& message);

// The socket of an open QPSQL connection, or -1.
int PgSocket(const QSqlDatabase& db);
// Whether an open QPSQL connection is still usable after a failed statement.
bool PgConnectionOk(const QSqlDatabase& db);
// Whether a failed statement on a QPSQL connection is an outage (anything
// that holds every row alike: the server gone, a time-out, a full disk, a
// missing privilege) rather than the database refusing this row's data.
bool PgOutage(const QSqlDatabase& db, const QSqlError& error);

// Tries a connection on a thread of its own; done() tells when it has come
// back and whether the server answered.
class PgProbe {
public:
    ~PgProbe();
    void start(const QByteArray& conninfo);
    bool running() const { return thread_.joinable(); }
    // True once the attempt is over (the thread is joined); `reachable` set.
    bool done(bool& reachable);

private:
    std::thread thread_;
    std::mutex m_;
    bool finished_ = false;
    bool reachable_ = false;
};

// Bounds a statement on a connection whose server stops answering (a server
// stopped or a network gone silent, where neither the server's own
// statement_timeout nor keepalives act): when armed too long, it shuts the
// connection's socket down, and the statement fails as a lost connection.
class StatementWatchdog {
public:
    ~StatementWatchdog();
    void arm(int socket, int ms);
    void disarm();

private:
    void run();
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    int socket_ = -1;
    bool armed_ = false;
    bool quit_ = false;
    std::chrono::steady_clock::time_point deadline_;
};

}  // namespace velcor
