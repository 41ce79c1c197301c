// The records store as the line dashboard reads it: read-only, one database
// connection per worker thread, every answer a JSON object. The stations own
// the schema (records/production_records.cpp); nothing here writes.
#pragma once
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>

namespace velcor::line {

// Where the records are: a PostgreSQL database or an SQLite file.
struct StoreConfig {
    bool sqlite = false;
    QString path;  // SQLite file
    QString host;  // PostgreSQL: host name or Unix-socket directory
    int port = -1;
    QString user;
    QString password;
    QString database;
    QString description;  // "SQLite <path>" or "PostgreSQL <host>/<db>" (no password)
    int statementTimeoutMs = 3000;
    int connectTimeoutS = 3;
};

// "postgresql://user[:password]@host[:port]/db[?host=/socket/dir]",
// "sqlite:///path/file.sqlite" or a plain path to an SQLite file. False with
// `error` set when the text names neither or the SQLite file is not a
// regular file that exists.
bool ParseStore(const QString& text, StoreConfig& config, QString& error);

// The longest time range a dashboard query may cover.
constexpr qint64 kMaxRangeDays = 31;
// Rows a list answer holds at most.
constexpr int kMaxRows = 200;

// One dashboard question, already checked by the HTTP side.
struct Question {
    QString what;      // "stations", "yield", "failures", "serials", "search", "recent", "overview"
    QString by;        // yield: "station", "socket", "part", "hour"
    QString since;     // stored UTC form, inclusive
    QString until;     // exclusive
    QString text;      // search
    int limit = 20;    // recent
    QString hourSince; // overview: the start of the current hour
    int hours = 24;    // stations
};

// Runs a question on the calling thread's own read-only connection (opened
// on first use, opened again after a failure). On failure the object is
// {"ok": false, "error": "..."}.
QJsonObject Answer(const StoreConfig& config, const Question& question);

// Closes the calling thread's connection, if it has one.
void CloseThreadConnection();

}  // namespace velcor::line
