#include "line/line_store.h"

#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimeZone>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <filesystem>

namespace velcor::line {

namespace {

QString ConnectionName() {
    return QStringLiteral("velcor-line-%1").arg(reinterpret_cast<quintptr>(QThread::currentThread()));
}

QJsonObject Failure(const QString& error) { return QJsonObject{{"ok", false}, {"error", error}}; }

// The calling thread's connection, opened read-only when it is not open.
bool ThreadConnection(const StoreConfig& c, QSqlDatabase& db, QString& error) {
    const QString name = ConnectionName();
    if (QSqlDatabase::contains(name)) {
        db = QSqlDatabase::database(name, false);
        if (db.isOpen()) return true;
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    db = QSqlDatabase::addDatabase(c.sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), name);
    if (!db.isValid()) {
        error = c.sqlite ? QStringLiteral("the SQLite driver of Qt is not installed")
                         : QStringLiteral("the PostgreSQL driver of Qt is not installed");
        return false;
    }
    if (c.sqlite) {
        db.setDatabaseName(c.path);
        // Read-only: the file is never created, written or its journal changed.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(c.statementTimeoutMs));
    } else {
        db.setHostName(c.host);
        if (c.port > 0) db.setPort(c.port);
        db.setUserName(c.user);
        if (!c.password.isEmpty()) db.setPassword(c.password);
        db.setDatabaseName(c.database);
        db.setConnectOptions(
            QStringLiteral("connect_timeout=%1;application_name=velcor-line").arg(c.connectTimeoutS));
    }
    if (!db.open()) {
        error = QStringLiteral("cannot open ") + c.description + QStringLiteral(": ") + db.lastError().text().trimmed();
        db.close();
        return false;
    }
    QSqlQuery q(db);
    const QStringList setup =
        c.sqlite ? QStringList{QStringLiteral("PRAGMA query_only=1")}
                 : QStringList{QStringLiteral("SET default_transaction_read_only = on"),
                               QStringLiteral("SET statement_timeout = %1").arg(c.statementTimeoutMs),
                               // A day's rows of a line sort for grouping in memory.
                               QStringLiteral("SET work_mem = '32MB'"),
                               QStringLiteral("SET client_min_messages TO WARNING")};
    for (const QString& sql : setup) {
        if (!q.exec(sql)) {
            error = QStringLiteral("cannot set up ") + c.description + QStringLiteral(": ") + q.lastError().text().trimmed();
            db.close();
            return false;
        }
    }
    return true;
}

// A query that ran, or the reason it did not (the connection is dropped
// then, so the next question opens it afresh).
bool Run(QSqlDatabase& db, QSqlQuery& q, const QString& sql, const QVariantList& binds, QString& error) {
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        error = QStringLiteral("records: ") + q.lastError().text().trimmed();
        db.close();
        return false;
    }
    for (const QVariant& v : binds) q.addBindValue(v);
    if (!q.exec()) {
        error = QStringLiteral("records: ") + q.lastError().text().trimmed();
        db.close();
        return false;
    }
    return true;
}

QJsonValue Num(const QVariant& v) { return v.isNull() ? QJsonValue() : QJsonValue(v.toLongLong()); }

const char* const kOkCount = "SUM(CASE WHEN outcome = 'ok' THEN 1 ELSE 0 END)";

QJsonObject Stations(QSqlDatabase& db, const Question& w) {
    QString error;
    QSqlQuery q(db);
    if (!Run(db, q,
             QStringLiteral("SELECT station, COUNT(*), %1, MAX(started_at) FROM chip_records"
                            " WHERE started_at >= ? AND started_at < ? GROUP BY station ORDER BY station LIMIT %2")
                 .arg(QLatin1String(kOkCount))
                 .arg(kMaxRows),
             {w.since, w.until}, error))
        return Failure(error);
    QJsonArray rows;
    while (q.next())
        rows.append(QJsonObject{{"station", q.value(0).toString()},
                                {"total", q.value(1).toLongLong()},
                                {"ok", q.value(2).toLongLong()},
                                {"last", q.value(3).toString()}});
    q.finish();
    // What each station ran last: its part, image and project.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QJsonObject row = rows[i].toObject();
        QSqlQuery last(db);
        if (!Run(db, last,
                 QStringLiteral("SELECT part, sha256_main, project_file, command, code FROM chip_records"
                                " WHERE started_at = ? AND station = ? ORDER BY channel DESC LIMIT 1"),
                 {row["last"].toString(), row["station"].toString()}, error))
            return Failure(error);
        if (last.next()) {
            row["part"] = last.value(0).toString();
            row["sha256_main"] = last.value(1).toString();
            row["project_file"] = last.value(2).toString();
            row["command"] = last.value(3).toString();
        }
        rows[i] = row;
    }
    return QJsonObject{{"ok", true}, {"since", w.since}, {"until", w.until}, {"stations", rows}};
}

QJsonObject Yield(QSqlDatabase& db, const Question& w) {
    QString keys;
    if (w.by == QLatin1String("station")) keys = QStringLiteral("station");
    else if (w.by == QLatin1String("socket")) keys = QStringLiteral("station, channel");
    else if (w.by == QLatin1String("part")) keys = QStringLiteral("part");
    else keys = QStringLiteral("substr(started_at, 1, 13)");  // the hour, "2026-12-13T08"
    constexpr int kMaxGroups = 1000;
    QString error;
    QSqlQuery q(db);
    if (!Run(db, q,
             QStringLiteral("SELECT %1, COUNT(*), %2 FROM chip_records WHERE started_at >= ? AND started_at < ?"
                            " GROUP BY %1 ORDER BY %1 LIMIT %3")
                 .arg(keys, QLatin1String(kOkCount))
                 .arg(kMaxGroups + 1),
             {w.since, w.until}, error))
        return Failure(error);
    QJsonArray rows;
    const bool socket = w.by == QLatin1String("socket");
    bool truncated = false;
    while (q.next()) {
        if (rows.size() == kMaxGroups) {
            truncated = true;
            break;
        }
        QJsonObject row;
        int col = 0;
        if (socket) {
            row["station"] = q.value(col++).toString();
            row["channel"] = q.value(col++).toInt();
        } else {
            QString key = q.value(col++).toString();
            if (w.by == QLatin1String("hour")) key += QStringLiteral(":00:00Z");
            row[w.by] = key;
        }
        row["total"] = q.value(col++).toLongLong();
        row["ok"] = q.value(col++).toLongLong();
        rows.append(row);
    }
    return QJsonObject{{"ok", true}, {"by", w.by}, {"since", w.since}, {"until", w.until},
                       {"rows", rows}, {"truncated", truncated}};
}

QJsonObject Failures(QSqlDatabase& db, const Question& w) {
    QString error;
    QSqlQuery q(db);
    if (!Run(db, q,
             QStringLiteral("SELECT outcome, unit_status, COUNT(*) FROM chip_records"
                            " WHERE started_at >= ? AND started_at < ? AND outcome <> 'ok'"
                            " GROUP BY outcome, unit_status ORDER BY 3 DESC, 1, 2 LIMIT %1")
                 .arg(kMaxRows),
             {w.since, w.until}, error))
        return Failure(error);
    QJsonArray rows;
    while (q.next())
        rows.append(QJsonObject{{"outcome", q.value(0).toString()},
                                {"unit_status", Num(q.value(1))},
                                {"count", q.value(2).toLongLong()}});
    return QJsonObject{{"ok", true}, {"since", w.since}, {"until", w.until}, {"rows", rows}};
}

QJsonObject Serials(QSqlDatabase& db, const Question& w) {
    QString error;
    QSqlQuery q(db);
    if (!Run(db, q,
             QStringLiteral("SELECT station, part, MIN(serial_number), MAX(serial_number), COUNT(*) FROM chip_records"
                            " WHERE started_at >= ? AND started_at < ? AND serial_number IS NOT NULL"
                            " GROUP BY station, part ORDER BY station, part LIMIT %1")
                 .arg(kMaxRows),
             {w.since, w.until}, error))
        return Failure(error);
    QJsonArray ranges;
    while (q.next())
        ranges.append(QJsonObject{{"station", q.value(0).toString()},
                                  {"part", q.value(1).toString()},
                                  {"first", q.value(2).toLongLong()},
                                  {"last", q.value(3).toLongLong()},
                                  {"count", q.value(4).toLongLong()}});
    q.finish();
    QSqlQuery b(db);
    if (!Run(db, b, QStringLiteral("SELECT job_key, next_serial FROM serial_blocks ORDER BY job_key LIMIT %1").arg(kMaxRows),
             {}, error))
        return Failure(error);
    QJsonArray blocks;
    while (b.next())
        blocks.append(QJsonObject{{"job_key", b.value(0).toString()}, {"next_serial", b.value(1).toLongLong()}});
    return QJsonObject{{"ok", true}, {"since", w.since}, {"until", w.until}, {"ranges", ranges}, {"blocks", blocks}};
}

const char* const kRecordColumns =
    "started_at, ended_at, station, channel, port, unit, part, command, serial_number, code, sha256_main,"
    " project_file, outcome, unit_status, mismatch_address, duration_ms, job_id";

QJsonArray RecordRows(QSqlQuery& q) {
    QJsonArray rows;
    while (q.next() && rows.size() < kMaxRows)
        rows.append(QJsonObject{{"started_at", q.value(0).toString()},
                                {"ended_at", q.value(1).toString()},
                                {"station", q.value(2).toString()},
                                {"channel", q.value(3).toInt()},
                                {"port", q.value(4).toString()},
                                {"unit", q.value(5).toString()},
                                {"part", q.value(6).toString()},
                                {"command", q.value(7).toString()},
                                {"serial_number", Num(q.value(8))},
                                {"code", q.value(9).toString()},
                                {"sha256_main", q.value(10).toString()},
                                {"project_file", q.value(11).toString()},
                                {"outcome", q.value(12).toString()},
                                {"unit_status", Num(q.value(13))},
                                {"mismatch_address", Num(q.value(14))},
                                {"duration_ms", q.value(15).toLongLong()},
                                {"job_id", q.value(16).toString()}});
    return rows;
}

QJsonObject Search(QSqlDatabase& db, const Question& w) {
    constexpr int kMaxHits = 50;
    QString error;
    QSqlQuery q(db);
    bool isNumber = false;
    const qint64 serial = w.text.toLongLong(&isNumber, 0);
    QString sql = QStringLiteral("SELECT %1 FROM chip_records WHERE code = ? AND code <> ''").arg(QLatin1String(kRecordColumns));
    QVariantList binds{w.text};
    if (isNumber && serial >= 0) {
        sql += QStringLiteral(" UNION SELECT %1 FROM chip_records WHERE serial_number = ?").arg(QLatin1String(kRecordColumns));
        binds << serial;
    }
    sql += QStringLiteral(" ORDER BY 1 DESC LIMIT %1").arg(kMaxHits);
    if (!Run(db, q, sql, binds, error)) return Failure(error);
    return QJsonObject{{"ok", true}, {"q", w.text}, {"rows", RecordRows(q)}};
}

QJsonObject Recent(QSqlDatabase& db, const Question& w) {
    QString error;
    QSqlQuery q(db);
    if (!Run(db, q,
             QStringLiteral("SELECT %1 FROM chip_records ORDER BY started_at DESC, channel DESC LIMIT %2")
                 .arg(QLatin1String(kRecordColumns))
                 .arg(w.limit),
             {}, error))
        return Failure(error);
    return QJsonObject{{"ok", true}, {"rows", RecordRows(q)}};
}

// Everything the page shows, from one connection in one go: the stations of
// the last `hours`, yield by station since `since` and since `hourSince`, by
// socket, hour and part, failures, serial numbers and the newest records.
QJsonObject Overview(QSqlDatabase& db, const Question& w) {
    QJsonObject out{{"ok", true}};
    Question s = w;
    s.since = QDateTime::currentDateTimeUtc().addSecs(-3600LL * w.hours).toString(Qt::ISODateWithMs);
    QJsonObject part = Stations(db, s);
    if (!part["ok"].toBool()) return part;
    out["stations"] = part;
    const std::pair<const char*, const char*> yields[] = {
        {"by_station", "station"}, {"by_socket", "socket"}, {"by_hour", "hour"}, {"by_part", "part"}};
    for (const auto& [name, by] : yields) {
        Question y = w;
        y.by = QLatin1String(by);
        part = Yield(db, y);
        if (!part["ok"].toBool()) return part;
        out[QLatin1String(name)] = part;
    }
    Question h = w;
    h.by = QStringLiteral("station");
    h.since = w.hourSince;
    part = Yield(db, h);
    if (!part["ok"].toBool()) return part;
    out["hour_by_station"] = part;
    part = Failures(db, w);
    if (!part["ok"].toBool()) return part;
    out["failures"] = part;
    part = Serials(db, w);
    if (!part["ok"].toBool()) return part;
    out["serials"] = part;
    part = Recent(db, w);
    if (!part["ok"].toBool()) return part;
    out["recent"] = part;
    return out;
}

}  // namespace

bool ParseStore(const QString& text, StoreConfig& c, QString& error) {
    c = StoreConfig{};
    const QString scheme = text.contains(QStringLiteral("://")) ? text.section(':', 0, 0).toLower() : QString();
    if (scheme.isEmpty() || scheme == QLatin1String("sqlite")) {
        c.sqlite = true;
        if (scheme.isEmpty()) {
            c.path = text;
        } else {
            const QUrl u(text, QUrl::StrictMode);
            c.path = u.isValid() ? u.path() : QString();
        }
        if (c.path.isEmpty()) {
            error = QStringLiteral("--records: the sqlite URL names no file");
            return false;
        }
        std::error_code ec;
        const auto status = std::filesystem::status(c.path.toStdString(), ec);
        if (ec || !std::filesystem::exists(status)) {
            error = QStringLiteral("--records: no records file at ") + c.path;
            return false;
        }
        if (!std::filesystem::is_regular_file(status)) {
            error = QStringLiteral("--records: ") + c.path + QStringLiteral(" is not a regular file");
            return false;
        }
        c.description = QStringLiteral("SQLite ") + c.path;
        return true;
    }
    if (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres")) {
        error = QStringLiteral("--records takes postgresql://user@host/db, sqlite:///file.sqlite or a file");
        return false;
    }
    const QUrl u(text, QUrl::StrictMode);
    if (!u.isValid()) {
        error = QStringLiteral("--records: not a valid postgresql:// URL");
        return false;
    }
    c.host = u.host();
    const QUrlQuery q(u);
    if (q.hasQueryItem(QStringLiteral("host"))) c.host = q.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    c.port = u.port();
    c.user = u.userName();
    c.password = u.password();
    c.database = u.path();
    if (c.database.startsWith('/')) c.database.remove(0, 1);
    if (c.database.isEmpty()) {
        error = QStringLiteral("--records: the postgresql:// URL names no database");
        return false;
    }
    c.description = QStringLiteral("PostgreSQL ") + (c.host.isEmpty() ? QStringLiteral("local") : c.host) + '/' + c.database;
    return true;
}

QJsonObject Answer(const StoreConfig& config, const Question& w) {
    QSqlDatabase db;
    QString error;
    if (!ThreadConnection(config, db, error)) return Failure(QStringLiteral("records: ") + error);
    if (w.what == QLatin1String("stations")) return Stations(db, w);
    if (w.what == QLatin1String("yield")) return Yield(db, w);
    if (w.what == QLatin1String("failures")) return Failures(db, w);
    if (w.what == QLatin1String("serials")) return Serials(db, w);
    if (w.what == QLatin1String("search")) return Search(db, w);
    if (w.what == QLatin1String("recent")) return Recent(db, w);
    if (w.what == QLatin1String("overview")) return Overview(db, w);
    return Failure(QStringLiteral("no such question"));
}

void CloseThreadConnection() {
    const QString name = ConnectionName();
    if (!QSqlDatabase::contains(name)) return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

}  // namespace velcor::line
