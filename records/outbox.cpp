/*
 * Keeps production records waiting to be forwarded, per destination, in a SQLite file, with a
 * dead_letters table for records a destination refused. open creates or migrates the schema and
 * must succeed before any other call, since all of them use the connection it registers. Records
 * enter with enqueue and are read oldest first with head. They leave with settle, which deletes
 * forwarded rows and moves refused ones to dead_letters in one transaction. summary, deadLetters
 * and requeueDeadLetters report on dead letters and put them back.
 */
#include "records/outbox.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <map>

#include "records/record_sql.h"

namespace velcor {

namespace {
// Numbers each instance's connection name, since Qt's connection names are shared across the whole
// process.
std::atomic<int> outboxCount{0};
}

RecordsOutbox::RecordsOutbox() : connection_(QStringLiteral("velcor-outbox-%1").arg(outboxCount.fetch_add(1))) {}

// The inner block drops its handle first, so no handle of the connection is alive when it is
// removed.
RecordsOutbox::~RecordsOutbox() {
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        if (db.isValid()) db.close();
    }
    if (QSqlDatabase::contains(connection_)) QSqlDatabase::removeDatabase(connection_);
}

bool RecordsOutbox::open(const QString& path, QString& error, bool& corrupt) {
    corrupt = false;
    path_ = path;
    // mkpath also succeeds when the folder already exists; a relative path is resolved against the
    // working directory.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        error = QStringLiteral("records: cannot create the folder of ") + path;
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    if (!db.isValid()) {
        error = QStringLiteral("records: the SQLite driver of Qt is not installed");
        return false;
    }
    db.setDatabaseName(path);
    // When another process holds the write lock, a statement waits up to 5 s before failing as
    // busy.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        error = QStringLiteral("records: cannot open the outbox ") + path + QStringLiteral(": ") + db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    // Every schema failure goes through here. It flags a corrupt file so the caller can ask for it
    // to be moved aside, rolls back any open transaction and closes the connection.
    auto failed = [&](const QSqlError& e) {
        corrupt = SqliteCorrupt(e);
        error = corrupt ? QStringLiteral("records: the outbox %1 is corrupt (%2); move it aside to go on").arg(path, e.text())
                        : QStringLiteral("records: the outbox %1: %2").arg(path, e.text());
        q.exec(QStringLiteral("ROLLBACK"));
        db.close();
        return false;
    };
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) return failed(q.lastError());
    // FULL makes each committed enqueue durable before it returns.
    q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
    // IMMEDIATE takes the write lock at once, so two programs opening the same file do not both
    // migrate it.
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) return failed(q.lastError());
    const QString cols = RecordColumnDefs();
    // The UNIQUE pair lets a record key be queued at most once per destination.
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS outbox (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                               " destination TEXT NOT NULL, %1, UNIQUE (destination, record_key))")
                    .arg(cols)) ||
        !q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS dead_letters (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                               " destination TEXT NOT NULL, reason TEXT NOT NULL, moved_at TEXT NOT NULL, %1)")
                    .arg(cols)))
        return failed(q.lastError());
    // Serves head's oldest-first scan within one destination.
    if (!q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS outbox_order ON outbox (destination, seq)")))
        return failed(q.lastError());
    // An outbox of an older version held rows without their destination:
    // they wait under the empty one, never forwarded by guess.
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'chip_records'")) ||
        !q.next())
        return failed(q.lastError());
    if (q.value(0).toInt() != 0) {
        const QString names = RecordColumnNames();
        // OR IGNORE drops rows whose key is already queued under the empty destination. The ORDER
        // BY hands out sequence numbers by start time, then channel.
        if (!q.exec(QStringLiteral("INSERT OR IGNORE INTO outbox (destination, %1) SELECT '', %1 FROM chip_records"
                                   " ORDER BY started_at, channel")
                        .arg(names)) ||
            !q.exec(QStringLiteral("DROP TABLE chip_records")))
            return failed(q.lastError());
        q.exec(QStringLiteral("DROP TABLE IF EXISTS records_schema"));
        q.exec(QStringLiteral("DROP TABLE IF EXISTS serial_blocks"));
    }
    // Until this commit succeeds, a failure leaves the file as it was, old tables included.
    if (!q.exec(QStringLiteral("COMMIT"))) return failed(q.lastError());
    return true;
}

bool RecordsOutbox::enqueue(const QString& destination, const ProductionRecord& r, QString& error) {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // A record whose key already waits for this destination adds no row and still returns true, so
    // queuing the same chip twice is harmless.
    q.prepare(QStringLiteral("INSERT INTO outbox (destination, %1) VALUES (?, %2)"
                             " ON CONFLICT (destination, record_key) DO NOTHING")
                  .arg(RecordColumnNames(), RecordPlaceholders()));
    q.addBindValue(destination);
    BindRecord(q, r);
    if (!q.exec()) {
        error = QStringLiteral("records: cannot queue the record of C%1 in %2: %3")
                    .arg(r.channel)
                    .arg(path_, q.lastError().text());
        return false;
    }
    return true;
}

std::vector<RecordsOutbox::Item> RecordsOutbox::head(const QString& destination, int limit, QString& error) {
    std::vector<Item> out;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    // limit goes into the text as a number. Rows come back oldest first, with seq in column 0 and
    // the record from column 1 on.
    q.prepare(QStringLiteral("SELECT seq, %1 FROM outbox WHERE destination = ? ORDER BY seq LIMIT %2")
                  .arg(RecordColumnNames())
                  .arg(limit));
    q.addBindValue(destination);
    // error is only written on failure, so an empty result can also mean nothing waits.
    if (!q.exec()) {
        error = QStringLiteral("records: the outbox %1: %2").arg(path_, q.lastError().text());
        return out;
    }
    while (q.next()) out.push_back({q.value(0).toLongLong(), ReadRecord(q, 1)});
    return out;
}

bool RecordsOutbox::settle(const QString& destination, const std::vector<qint64>& forwarded,
                           const std::vector<std::pair<Item, QString>>& refused, QString& error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery q(db);
    auto failed = [&] {
        error = QStringLiteral("records: the outbox %1: %2").arg(path_, q.lastError().text());
        q.exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    // A row queued is on disk before its chip's end is reported; a row
    // settled need not be: were the settlement lost, the row would go again
    // (its key makes that a no-op) or be refused again.
    q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    // Its destructor runs on every return, the failed ones too, and puts synchronous back to FULL
    // for later enqueues.
    struct Full {
        QSqlDatabase& db;
        ~Full() { QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=FULL")); }
    } full{db};
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) return failed();
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    // Refused rows are copied into dead_letters before any delete, all in one transaction, so a
    // failure rolls back to both tables unchanged.
    for (const auto& [item, reason] : refused) {
        q.prepare(QStringLiteral("INSERT INTO dead_letters (destination, reason, moved_at, %1) VALUES (?, ?, ?, %2)")
                      .arg(RecordColumnNames(), RecordPlaceholders()));
        q.addBindValue(destination);
        q.addBindValue(reason);
        q.addBindValue(now);
        BindRecord(q, item.record);
        if (!q.exec()) return failed();
    }
    // One prepared delete is rebound for each forwarded seq.
    q.prepare(QStringLiteral("DELETE FROM outbox WHERE seq = ?"));
    for (qint64 seq : forwarded) {
        q.addBindValue(seq);
        if (!q.exec()) return failed();
    }
    for (const auto& [item, reason] : refused) {
        q.prepare(QStringLiteral("DELETE FROM outbox WHERE seq = ?"));
        q.addBindValue(item.seq);
        if (!q.exec()) return failed();
    }
    if (!q.exec(QStringLiteral("COMMIT"))) return failed();
    return true;
}

bool RecordsOutbox::deadLetter(const QString& destination, const ProductionRecord& r, const QString& reason,
                               QString& error) {
    Item item;
    // No outbox row has seq -1, so settle deletes nothing and only writes the dead letter.
    item.seq = -1;
    item.record = r;
    return settle(destination, {}, {{item, reason}}, error);
}

qint64 RecordsOutbox::waiting(const QString& destination) {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM outbox WHERE destination = ?"));
    q.addBindValue(destination);
    // A failed query also reads as 0.
    return q.exec() && q.next() ? q.value(0).toLongLong() : 0;
}

std::vector<RecordsOutbox::Summary> RecordsOutbox::summary(QString& error) {
    // The map merges both tables' counts per destination and orders the result by name, the empty
    // destination first.
    std::map<QString, Summary> by;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    for (const char* table : {"outbox", "dead_letters"}) {
        if (!q.exec(QStringLiteral("SELECT destination, COUNT(*) FROM %1 GROUP BY destination").arg(QLatin1String(table)))) {
            error = QStringLiteral("records: the outbox %1: %2").arg(path_, q.lastError().text());
            return {};
        }
        while (q.next()) {
            Summary& s = by[q.value(0).toString()];
            s.destination = q.value(0).toString();
            (qstrcmp(table, "outbox") == 0 ? s.waiting : s.deadLetters) = q.value(1).toLongLong();
        }
    }
    std::vector<Summary> out;
    for (auto& [k, s] : by) out.push_back(s);
    return out;
}

// Covers all destinations, in the order the letters were moved.
std::vector<RecordsOutbox::DeadLetter> RecordsOutbox::deadLetters(QString& error) {
    std::vector<DeadLetter> out;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT destination, reason, moved_at, %1 FROM dead_letters ORDER BY seq")
                    .arg(RecordColumnNames()))) {
        error = QStringLiteral("records: the outbox %1: %2").arg(path_, q.lastError().text());
        return out;
    }
    while (q.next())
        out.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), ReadRecord(q, 3)});
    return out;
}

qint64 RecordsOutbox::requeueDeadLetters(const QString& destination, QString& error) {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    auto failed = [&] {
        error = QStringLiteral("records: the outbox %1: %2").arg(path_, q.lastError().text());
        q.exec(QStringLiteral("ROLLBACK"));
        return -1;
    };
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) return failed();
    const QString names = RecordColumnNames();
    // Rows whose key already waits in outbox are skipped, yet the delete below removes every dead
    // letter of the destination.
    q.prepare(QStringLiteral("INSERT INTO outbox (destination, %1) SELECT destination, %1 FROM dead_letters"
                             " WHERE destination = ? ORDER BY seq ON CONFLICT (destination, record_key) DO NOTHING")
                  .arg(names));
    q.addBindValue(destination);
    if (!q.exec()) return failed();
    q.prepare(QStringLiteral("DELETE FROM dead_letters WHERE destination = ?"));
    q.addBindValue(destination);
    if (!q.exec()) return failed();
    // This counts the dead letters removed, so skipped duplicates are included; e.g. 3 letters
    // with 1 key already queued returns 3 while adding 2 rows.
    const qint64 moved = q.numRowsAffected();
    if (!q.exec(QStringLiteral("COMMIT"))) return failed();
    return moved;
}

}  // namespace velcor
