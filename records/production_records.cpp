/*
 * Builds one ProductionRecord per chip attempt from the host's signals and writes it to a records
 * store: a local SQLite file, or a shared PostgreSQL database with a local outbox in front of it.
 * started opens a per-channel Pending, sent hashes the bytes sent per area, and ended turns these
 * into a row that insert writes at once or queues behind older rows. With PostgreSQL, PgOutage
 * sorts a failed write into an outage (the connection closes, rows queue, tick probes with
 * backoff) or refused data (a dead letter); forward drains the queue in batches on open, after
 * chip ends, when idle and on flush. Serial numbers are reserved per job in the same store, in a
 * transaction that advances a per-job counter. backlog_, sharedUp_ and notices_ are shared by all
 * paths, and report hands notices to the host's log and onError.
 */
#include "records/production_records.h"

#include <QCoreApplication>
#include <QStringDecoder>

#include <QDir>
#include <QFileInfo>
#include <QHostInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "engine/commands.h"
#include "engine/serial_number.h"
#include "records/outbox.h"
#include "records/pg_target.h"
#include "records/record_sql.h"

namespace velcor {

namespace {

// Each instance takes its own Qt connection name from this counter, so several stores can exist in
// one process.
std::atomic<int> connectionCount{0};

// UTC with milliseconds, so the text timestamps sort in time order.
QString Iso(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs); }

// An area that never received bytes has no hash and is recorded as ''.
QString Hex(const std::unique_ptr<QCryptographicHash>& h) {
    return h ? QString::fromLatin1(h->result().toHex()) : QString();
}

// The unit answers identify with "<name> - H/W V<n>".
void SplitUnit(const std::string& text, QString& unit, QString& hardware) {
    // "Unit A - H/W V2" gives unit "Unit A" and hardware "H/W V2"; text without " - " is all unit,
    // with empty hardware.
    const QString t = QString::fromStdString(text);
    const int at = t.indexOf(QStringLiteral(" - "));
    unit = at < 0 ? t : t.left(at);
    hardware = at < 0 ? QString() : t.mid(at + 3);
}

// name, SQL type; the order BindRecord binds in.
struct Column {
    const char* name;
    const char* type;
};
// Must match the chip_records columns in kCreate, and the value order of BindRecord,
// InsertValuesSql and ReadRecord's offsets. A column added in one place and not the others shifts
// every value after it.
const Column kColumns[] = {
    {"record_key", "TEXT NOT NULL"},   {"job_id", "TEXT NOT NULL"},      {"started_at", "TEXT NOT NULL"},
    {"ended_at", "TEXT NOT NULL"},     {"station", "TEXT NOT NULL"},     {"channel", "INTEGER NOT NULL"},
    {"port", "TEXT NOT NULL"},         {"unit", "TEXT NOT NULL"},        {"hardware", "TEXT NOT NULL"},
    {"part", "TEXT NOT NULL"},         {"command", "TEXT NOT NULL"},     {"sha256_main", "TEXT NOT NULL"},
    {"sha256_user", "TEXT NOT NULL"},  {"sha256_bsl", "TEXT NOT NULL"},  {"serial_number", "BIGINT"},
    {"code", "TEXT NOT NULL DEFAULT ''"}, {"project_file", "TEXT NOT NULL"}, {"outcome", "TEXT NOT NULL"},
    {"unit_status", "INTEGER"},        {"mismatch_address", "BIGINT"},   {"duration_ms", "BIGINT NOT NULL"},
};

// Run in order inside createSchema's transaction; IF NOT EXISTS makes them no-ops on an existing
// store.
const char* const kCreate[] = {
    "CREATE TABLE IF NOT EXISTS records_schema (version INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS chip_records ("
    " record_key TEXT PRIMARY KEY,"
    " job_id TEXT NOT NULL,"
    " started_at TEXT NOT NULL,"
    " ended_at TEXT NOT NULL,"
    " station TEXT NOT NULL,"
    " channel INTEGER NOT NULL,"
    " port TEXT NOT NULL,"
    " unit TEXT NOT NULL,"
    " hardware TEXT NOT NULL,"
    " part TEXT NOT NULL,"
    " command TEXT NOT NULL,"
    " sha256_main TEXT NOT NULL,"
    " sha256_user TEXT NOT NULL,"
    " sha256_bsl TEXT NOT NULL,"
    " serial_number BIGINT,"
    " code TEXT NOT NULL DEFAULT '',"
    " project_file TEXT NOT NULL,"
    " outcome TEXT NOT NULL,"
    " unit_status INTEGER,"
    " mismatch_address BIGINT,"
    " duration_ms BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS chip_records_started ON chip_records (started_at)",
    "CREATE INDEX IF NOT EXISTS chip_records_serial ON chip_records (serial_number)",
    "CREATE TABLE IF NOT EXISTS serial_blocks (job_key TEXT PRIMARY KEY, next_serial BIGINT NOT NULL)",
    // Every block a run took, for the record of which numbers went where.
    "CREATE TABLE IF NOT EXISTS serial_reservations (job_key TEXT NOT NULL, first_serial BIGINT NOT NULL,"
    " count INTEGER NOT NULL, gain BIGINT NOT NULL, station TEXT NOT NULL, reserved_at TEXT NOT NULL)",
};

}  // namespace

namespace {

// "INSERT ... VALUES (...),(...) ON CONFLICT DO NOTHING" for rows [from, to)
// of a batch, the values written by the driver (quoted and escaped as its
// server takes them).
QString InsertValuesSql(const QSqlDatabase& db, const std::vector<const RecordsOutbox::Item*>& batch,
                        std::size_t from, std::size_t to) {
    // One multi-row INSERT; the caller decides which range, the whole batch or a single row.
    QString sql = QStringLiteral("INSERT INTO chip_records (") + RecordColumnNames() + QStringLiteral(") VALUES ");
    const QSqlDriver* driver = db.driver();
    for (std::size_t i = from; i < to; ++i) {
        const ProductionRecord& r = batch[i]->record;
        auto text = [&](const QString& v) {
            QSqlField f(QString(), QMetaType(QMetaType::QString));
            // A null string goes as '', which the NOT NULL text columns accept.
            f.setValue(v.isNull() ? QStringLiteral("") : v);
            // The driver quotes and escapes the value as its server takes it, so no bind
            // placeholders are needed.
            return driver->formatValue(f);
        };
        // A negative value means "none" and is written as NULL.
        auto num = [](qint64 v) { return v < 0 ? QStringLiteral("NULL") : QString::number(v); };
        const QStringList values = {text(r.key), text(r.jobId), text(r.startedAt), text(r.endedAt), text(r.station),
                                    QString::number(r.channel), text(r.port), text(r.unit), text(r.hardware),
                                    text(r.part), text(r.command), text(r.sha256Main), text(r.sha256User),
                                    text(r.sha256Bsl), num(r.serialNumber), text(r.code), text(r.projectFile),
                                    text(r.outcome), num(r.unitStatus), num(r.mismatchAddress), QString::number(r.durationMs)};
        if (i != from) sql += ',';
        sql += '(' + values.join(',') + ')';
    }
    // A row whose key is already stored is skipped without an error, so a resent row still counts
    // as sent.
    return sql + QStringLiteral(" ON CONFLICT (record_key) DO NOTHING");
}

}  // namespace

// Column names with their SQL types, in kColumns order.
QString RecordColumnDefs() {
    QStringList l;
    for (const Column& c : kColumns) l << QString::fromLatin1(c.name) + ' ' + QString::fromLatin1(c.type);
    return l.join(QStringLiteral(", "));
}

QString RecordColumnNames() {
    QStringList l;
    for (const Column& c : kColumns) l << QString::fromLatin1(c.name);
    return l.join(QStringLiteral(", "));
}

// One '?' per column, 21 in all.
QString RecordPlaceholders() {
    QStringList l;
    for (std::size_t i = 0; i < std::size(kColumns); ++i) l << QStringLiteral("?");
    return l.join(',');
}

void BindRecord(QSqlQuery& q, const ProductionRecord& r) {
    // A negative value becomes a typed null, so the driver binds NULL rather than -1.
    auto opt = [](qint64 v) { return v < 0 ? QVariant(QMetaType(QMetaType::LongLong)) : QVariant(v); };
    // Text columns hold '' rather than NULL for "none".
    auto txt = [](const QString& v) { return QVariant(v.isNull() ? QStringLiteral("") : v); };
    for (const QVariant& v :
         {txt(r.key), txt(r.jobId), txt(r.startedAt), txt(r.endedAt), txt(r.station), QVariant(r.channel),
          txt(r.port), txt(r.unit), txt(r.hardware), txt(r.part), txt(r.command), txt(r.sha256Main),
          txt(r.sha256User), txt(r.sha256Bsl), opt(r.serialNumber), txt(r.code), txt(r.projectFile),
          txt(r.outcome), opt(r.unitStatus), opt(r.mismatchAddress), QVariant(r.durationMs)})
        q.addBindValue(v);
}

// f is the result index of record_key; the 21 columns follow in kColumns order. NULL numbers read
// back as -1, the same "none" that BindRecord wrote as NULL.
ProductionRecord ReadRecord(const QSqlQuery& q, int f) {
    auto num = [&](int i) { return q.value(f + i).isNull() ? qint64{-1} : q.value(f + i).toLongLong(); };
    auto txt = [&](int i) { return q.value(f + i).toString(); };
    ProductionRecord r;
    r.key = txt(0);
    r.jobId = txt(1);
    r.startedAt = txt(2);
    r.endedAt = txt(3);
    r.station = txt(4);
    r.channel = q.value(f + 5).toInt();
    r.port = txt(6);
    r.unit = txt(7);
    r.hardware = txt(8);
    r.part = txt(9);
    r.command = txt(10);
    r.sha256Main = txt(11);
    r.sha256User = txt(12);
    r.sha256Bsl = txt(13);
    r.serialNumber = num(14);
    r.code = txt(15);
    r.projectFile = txt(16);
    r.outcome = txt(17);
    r.unitStatus = static_cast<int>(num(18));
    r.mismatchAddress = num(19);
    r.durationMs = num(20);
    return r;
}

// Gives the name of the first text field here that holds U+0000, or '' when none does. PostgreSQL
// text cannot store NUL, so such a row is set aside before it reaches the server.
QString NulField(const ProductionRecord& r) {
    const std::pair<const char*, const QString*> fields[] = {
        {"record_key", &r.key},   {"job_id", &r.jobId},         {"station", &r.station},
        {"port", &r.port},        {"unit", &r.unit},            {"hardware", &r.hardware},
        {"part", &r.part},        {"command", &r.command},      {"code", &r.code},
        {"project_file", &r.projectFile}, {"outcome", &r.outcome},
    };
    for (const auto& [name, value] : fields)
        if (value->contains(QChar(0))) return QString::fromLatin1(name);
    return {};
}

bool SqliteCorrupt(const QSqlError& e) {
    // SQLITE_CORRUPT (11) and SQLITE_NOTADB (26), with their extended codes.
    bool ok = false;
    // The low byte of an extended SQLite code is its primary code: 267 & 0xFF = 11, which counts
    // as corrupt.
    const int code = e.nativeErrorCode().toInt(&ok);
    if (ok && ((code & 0xFF) == 11 || (code & 0xFF) == 26)) return true;
    // When the error carries no numeric code, the message text decides.
    return e.text().contains(QLatin1String("not a database")) || e.text().contains(QLatin1String("malformed"));
}

// An order of its own: the times first, record_key last. RecordValues gives a record's values in
// this same order.
QStringList RecordColumns() {
    return {"started_at", "ended_at",    "station",     "channel",      "port",          "unit",
            "hardware",   "part",        "command",     "sha256_main",  "sha256_user",   "sha256_bsl",
            "serial_number", "code", "project_file", "outcome", "unit_status", "mismatch_address", "duration_ms",
            "job_id",     "record_key"};
}

QStringList RecordValues(const ProductionRecord& r) {
    // Absent numbers give '' rather than -1.
    auto n = [](qint64 v) { return v < 0 ? QString() : QString::number(v); };
    return {r.startedAt, r.endedAt, r.station, QString::number(r.channel), r.port, r.unit, r.hardware, r.part,
            r.command, r.sha256Main, r.sha256User, r.sha256Bsl, n(r.serialNumber), r.code, r.projectFile, r.outcome,
            n(r.unitStatus), n(r.mismatchAddress), QString::number(r.durationMs), r.jobId, r.key};
}

// The station defaults to the local host name.
ProductionRecords::ProductionRecords()
    : connection_(QStringLiteral("velcor-records-%1").arg(connectionCount.fetch_add(1))),
      station_(QHostInfo::localHostName()) {}

// The host's callbacks point into this object; clearing them first keeps them from calling in
// during teardown or after it.
ProductionRecords::~ProductionRecords() {
    // The host no longer commits ends here.
    if (attached_ != nullptr) {
        attached_->recordEnd = nullptr;
        attached_->recordsWritable = nullptr;
    }
    // What waits is forwarded now if the database answers, within a bound;
    // the rest stays in the outbox for the next run.
    if (outbox_ && sharedUp_ && backlog_ > 0) flush(2000);
    // The pump stops before the connection closes, so no tick runs on a removed connection; the
    // probe and the watchdog join their threads last.
    pump_.reset();
    closeConnection();
    probe_.reset();
    watchdog_.reset();
}

void ProductionRecords::closeConnection() {
    {
        // The QSqlDatabase copy lives in its own block, so it is gone before removeDatabase runs.
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        if (db.isValid()) db.close();
    }
    if (QSqlDatabase::contains(connection_)) QSqlDatabase::removeDatabase(connection_);
}

void ProductionRecords::setStation(const QString& station) {
    station_ = station.isEmpty() ? QHostInfo::localHostName() : station;
}

bool ProductionRecords::ValidStation(const QString& station, QString& error) {
    // Checks the length and that every character is printable; an empty name passes, and
    // setStation turns it into the host name.
    if (station.size() > 64) {
        error = QStringLiteral("records: a station name takes at most 64 characters");
        return false;
    }
    for (const QChar c : station) {
        if (!c.isPrint()) {
            error = QStringLiteral("records: a station name is printable text (no line break or control character)");
            return false;
        }
    }
    return true;
}

QString ProductionRecords::DefaultSqlitePath(const QString& dataDir) {
    // dataDir "/data" gives "/data/Records/production.sqlite"; an empty dataDir resolves against
    // the working directory.
    return QDir(dataDir.isEmpty() ? QStringLiteral(".") : dataDir).filePath(QStringLiteral("Records/production.sqlite"));
}

bool ProductionRecords::isOpen() const {
    return QSqlDatabase::contains(connection_) && QSqlDatabase::database(connection_, false).isOpen();
}

QString ProductionRecords::outboxPath() const { return outbox_ ? outbox_->path() : QString(); }

// True also when the shared database cannot be reached, since records then queue in the outbox.
// False only for configuration and local failures, with errorKind_ telling which.
bool ProductionRecords::open(const QString& url, const QString& dataDir, QString& error) {
    // Opened again (another store): what the last store left goes.
    pump_.reset();
    closeConnection();
    outbox_.reset();
    target_.reset();
    probe_.reset();
    sharedUp_ = true;
    backlog_ = 0;
    forwardedRun_ = 0;
    backoffMs_ = 1000;
    notices_.clear();
    errorKind_ = RecordsError::None;
    destination_.clear();
    auto refuse = [&](RecordsError kind, const QString& why) {
        errorKind_ = kind;
        error = why;
        // Closed, not removed: the caller's handle on the connection is
        // still alive here; the next open or the destructor removes it.
        if (QSqlDatabase::contains(connection_)) QSqlDatabase::database(connection_, false).close();
        outbox_.reset();
        return false;
    };
    QString sqlitePath;
    if (url.isEmpty()) {
        sqlitePath = DefaultSqlitePath(dataDir);
    } else {
        // The scheme is the text before the first ':', lower-cased, so "SQLite:..." counts as
        // sqlite.
        const QString scheme = url.section(':', 0, 0).toLower();
        if (scheme == "sqlite") {
            const QUrl u(url, QUrl::StrictMode);
            sqlitePath = u.path();
            if (!u.isValid() || sqlitePath.isEmpty())
                return refuse(RecordsError::Config, QStringLiteral("records: the sqlite URL names no file"));
        } else if (scheme == "postgresql" || scheme == "postgres") {
            auto t = std::make_unique<PgTarget>();
            if (!ParsePgUrl(url, *t, error)) return refuse(RecordsError::Config, error);
            target_ = std::move(t);
        } else {
            return refuse(RecordsError::Config,
                          QStringLiteral("records: not a postgresql://user@host/db or sqlite:///file URL"));
        }
    }
    if (!sqlitePath.isEmpty()) {
        // The folder is made first; SQLite cannot create the file in a missing folder.
        if (!QDir().mkpath(QFileInfo(sqlitePath).absolutePath()))
            return refuse(RecordsError::Other, QStringLiteral("records: cannot create the folder of ") + sqlitePath);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
        if (!db.isValid())
            return refuse(RecordsError::Other, QStringLiteral("records: the SQLite driver of Qt is not installed"));
        db.setDatabaseName(sqlitePath);
        // While another connection holds the write lock, a statement waits up to 5 s instead of
        // failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        description_ = QStringLiteral("SQLite ") + sqlitePath;
        if (!db.open())
            return refuse(RecordsError::Other,
                          QStringLiteral("records: cannot open ") + description_ + QStringLiteral(": ") + db.lastError().text());
        QString walError;
        bool walCorrupt = false;
        bool walRefused = false;
        {
            QSqlQuery wal(db);
            if (!wal.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !wal.next()) {
                walCorrupt = SqliteCorrupt(wal.lastError());
                walError = wal.lastError().text();
                if (walError.isEmpty()) walError = QStringLiteral("no answer");
            } else {
                walRefused = wal.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0;
            }
        }
        // Corruption is tested first, so it gets its own kind and tells the caller to move the
        // file aside.
        if (walCorrupt)
            return refuse(RecordsError::Corrupt,
                          QStringLiteral("records: %1 is corrupt (%2); move it aside to go on").arg(sqlitePath, walError));
        if (!walError.isEmpty())
            return refuse(RecordsError::Other,
                          QStringLiteral("records: ") + description_ + QStringLiteral(" cannot be used: ") + walError);
        if (walRefused)
            return refuse(RecordsError::Other, QStringLiteral("records: ") + description_ + QStringLiteral(" refuses the WAL journal"));
        // Every commit reaches the disk before the chip's end is reported: a
        // power cut keeps the record of every chip the operator saw end.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=FULL"));
        // Rows are appended: a small page cache does, and a station's memory
        // stays flat over a shift.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA cache_size=-512"));
        // createSchema hands back text only, so the message text decides between Corrupt and
        // Other.
        if (!createSchema(error)) {
            return refuse(error.contains(QLatin1String("malformed")) || error.contains(QLatin1String("not a database"))
                              ? RecordsError::Corrupt
                              : RecordsError::Other,
                          error.contains(QLatin1String("malformed")) ? error + QStringLiteral(" (") + sqlitePath +
                                                                           QStringLiteral(" is corrupt)")
                                                                     : error);
        }
        return true;
    }

    // A shared database, with the local outbox beside it.
    const PgTarget& t = *target_;
    description_ = t.description;
    destination_ = t.destination;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection_);
    if (!db.isValid())
        return refuse(RecordsError::Other, QStringLiteral("records: the PostgreSQL driver of Qt is not installed"));
    ApplyPgTarget(db, t);
    outbox_ = std::make_unique<RecordsOutbox>();
    // dataDir "/data" gives "/data/Records/outbox.sqlite", beside the default SQLite store.
    const QString outboxPath = QFileInfo(DefaultSqlitePath(dataDir)).absolutePath() + QStringLiteral("/outbox.sqlite");
    bool corrupt = false;
    if (!outbox_->open(outboxPath, error, corrupt))
        return refuse(corrupt ? RecordsError::Corrupt : RecordsError::Other, error);
    // Counted before connecting, so the notices and tick know what waits even when the server is
    // down.
    backlog_ = outbox_->waiting(destination_);
    // VELCOR_RECORDS_TRACE names a file the forwarding's batches are timed
    // into (the benchmarks read it).
    if (const QByteArray trace = qgetenv("VELCOR_RECORDS_TRACE"); !trace.isEmpty())
        trace_.reset(std::fopen(trace.constData(), "a"));
    watchdog_ = std::make_unique<StatementWatchdog>();
    probe_ = std::make_unique<PgProbe>();
    // Without a Qt application there is no timer: nothing forwards in the background, and the
    // backlog moves only on open and on flush.
    if (QCoreApplication::instance() != nullptr) {
        pump_ = std::make_unique<QTimer>();
        pump_->setInterval(100);
        // Every 100 ms, tick probes a lost server and forwards while no chip is open.
        QObject::connect(pump_.get(), &QTimer::timeout, [this] { tick(); });
        pump_->start();
    }
    if (!db.open()) {
        const QString why = db.lastError().text().simplified();
        // A refusal that waiting will not mend fails open; any other failure counts as an outage
        // and open still succeeds.
        if (PgConfigError(why))
            return refuse(RecordsError::Config,
                          QStringLiteral("records: %1 refuses this station's connection: %2").arg(description_, why));
        // The first probe comes after backoffMs_, 1000 ms.
        sharedUp_ = false;
        nextProbeMs_ = QDateTime::currentMSecsSinceEpoch() + backoffMs_;
        notices_ << QStringLiteral("records: %1 cannot be reached (%2); records queue in %3 until it is back"
                                   " (%4 waiting for %5)")
                        .arg(description_, why, outboxPath)
                        .arg(backlog_)
                        .arg(destination_);
        return true;
    }
    if (!prepareShared(error)) {
        if (!PgConnectionOk(db)) {
            // Lost between the connection and the schema: an outage.
            lost(error);
            return true;
        }
        return refuse(RecordsError::Other, error);
    }
    if (backlog_ > 0) {
        notices_ << QStringLiteral("records: %1 record(s) wait in %2 for %3").arg(backlog_).arg(outboxPath, destination_);
        // Nothing runs yet: a first batch goes now.
        forward(1000, "open");
    }
    return true;
}

// Runs after every successful connection, reconnects included, because session settings end with
// the connection.
bool ProductionRecords::prepareShared(QString& error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    {
        PgGuard guard(*this);
        QSqlQuery q(db);
        // The server's notices ("already exists, skipping") are no news to the operator.
        q.exec(QStringLiteral("SET client_min_messages TO WARNING"));
        // The server ends a statement that waits too long (a lock, a full disk).
        if (!q.exec(QStringLiteral("SET statement_timeout = %1").arg(target_->statementTimeoutMs))) {
            error = QStringLiteral("records: ") + q.lastError().text();
            return false;
        }
    }
    return createSchema(error);
}

bool ProductionRecords::createSchema(QString& error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    PgGuard guard(*this);
    // A store of this version needs nothing made (and a role that may only
    // write rows must not have to own the tables).
    {
        // A read-only check first: at the current version, no transaction or DDL is tried. A
        // failed SELECT (no table yet) just leads on to creation.
        QSqlQuery probe(db);
        if (probe.exec(QStringLiteral("SELECT MAX(version) FROM records_schema")) && probe.next() &&
            probe.value(0).toInt() == kSchemaVersion)
            return true;
    }
    if (!db.transaction()) {
        error = QStringLiteral("records: ") + db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    // Stations starting together on a shared database create the schema one at a time.
    if (db.driverName() == QLatin1String("QPSQL") && !q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(72630013)"))) {
        error = QStringLiteral("records: ") + q.lastError().text();
        db.rollback();
        return false;
    }
    for (const char* sql : kCreate) {
        if (!q.exec(QString::fromLatin1(sql))) {
            error = QStringLiteral("records: cannot create the schema: ") + q.lastError().text();
            db.rollback();
            return false;
        }
    }
    if (!q.exec(QStringLiteral("SELECT MAX(version) FROM records_schema"))) {
        error = QStringLiteral("records: ") + q.lastError().text();
        db.rollback();
        return false;
    }
    // MAX over an empty records_schema (a new store) is NULL and reads as 0.
    const int version = q.next() && !q.value(0).isNull() ? q.value(0).toInt() : 0;
    q.finish();
    // A newer schema is refused rather than written to by this program.
    if (version > kSchemaVersion) {
        error = QStringLiteral("records: the database holds schema version %1; this program knows up to %2")
                    .arg(version)
                    .arg(kSchemaVersion);
        db.rollback();
        return false;
    }
    // Version 1 stores had no code column; a new store got it from CREATE.
    // Version 2 gains the reservations table from CREATE as it stands.
    if (version == 1 && !q.exec(QStringLiteral("ALTER TABLE chip_records ADD COLUMN code TEXT NOT NULL DEFAULT ''"))) {
        error = QStringLiteral("records: cannot upgrade the schema: ") + q.lastError().text();
        db.rollback();
        return false;
    }
    // Search by code (the line dashboard); after the upgrade, as version 1 had no code column.
    if (!q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS chip_records_code ON chip_records (code) WHERE code <> ''"))) {
        error = QStringLiteral("records: cannot create the schema: ") + q.lastError().text();
        db.rollback();
        return false;
    }
    // Adds a row rather than updating one; MAX(version) reads the newest.
    if (version < kSchemaVersion) {
        q.prepare(QStringLiteral("INSERT INTO records_schema (version) VALUES (?)"));
        q.addBindValue(kSchemaVersion);
        if (!q.exec()) {
            error = QStringLiteral("records: ") + q.lastError().text();
            db.rollback();
            return false;
        }
    }
    // The tables, the upgrade and the version row become visible together, or not at all.
    if (!db.commit()) {
        error = QStringLiteral("records: ") + db.lastError().text();
        return false;
    }
    return true;
}

bool ProductionRecords::insert(const ProductionRecord& r, QString& error) {
    // Without an outbox (SQLite), the row is written directly and a failure goes back to the
    // caller.
    if (!outbox_) return insertHere(r, error);
    // Older records wait: this one goes behind them, so they arrive in order.
    if (sharedUp_ && backlog_ == 0) {
        // Checked before the server is tried, since such a row can never be taken.
        if (const QString field = NulField(r); !field.isEmpty()) {
            deadLetter(r, QStringLiteral("the %1 field holds a NUL character, which PostgreSQL text cannot store").arg(field));
            return true;
        }
        QString why;
        if (insertHere(r, why)) return true;
        // Refused data goes to the dead letters and the call still succeeds, so the chip's end
        // goes on.
        if (!PgOutage(QSqlDatabase::database(connection_, false), lastInsertError_)) {
            deadLetter(r, lastInsertError_.text().trimmed());
            return true;
        }
        // On an outage the connection closes and this record falls through to the queue below.
        lost(why);
    }
    // Reached also when rows already wait, so this one goes behind them.
    bool ok = false;
    queue(r, error, ok);
    return ok;
}

void ProductionRecords::queue(const ProductionRecord& r, QString& error, bool& ok) {
    ok = outbox_->enqueue(destination_, r, error);
    // backlog_ is the in-memory count of rows waiting for this destination, kept in step with each
    // enqueue and settle.
    if (ok) ++backlog_;
}

// A failure to store the dead letter only becomes a notice; insert still returns true for that
// record.
void ProductionRecords::deadLetter(const ProductionRecord& r, const QString& reason) {
    QString error;
    if (!outbox_->deadLetter(destination_, r, reason, error)) {
        notices_ << error;
        return;
    }
    notices_ << QStringLiteral("records: %1 refused the record of C%2 (%3); it is kept aside in %4 (dead letters)")
                    .arg(description_)
                    .arg(r.channel)
                    .arg(reason.trimmed(), outbox_->path());
}

QString ProductionRecords::takeNotice() {
    const QString n = notices_.join('\n');
    notices_.clear();
    return n;
}

// A SQLite store has no queue and reports 0.
std::size_t ProductionRecords::queuedCount() { return outbox_ ? static_cast<std::size_t>(backlog_) : 0; }

std::vector<ProductionRecords::Waiting> ProductionRecords::outboxSummary(QString& error) {
    std::vector<Waiting> out;
    if (!outbox_) return out;
    for (const auto& s : outbox_->summary(error)) out.push_back({s.destination, s.waiting, s.deadLetters});
    return out;
}

std::vector<ProductionRecords::DeadLetter> ProductionRecords::deadLetters(QString& error) {
    std::vector<DeadLetter> out;
    if (!outbox_) return out;
    for (auto& d : outbox_->deadLetters(error)) out.push_back({d.destination, d.reason, d.movedAt, d.record});
    return out;
}

// Requeued rows rejoin backlog_ so forward picks them up; -1 on error leaves backlog_ as it was.
qint64 ProductionRecords::resendDeadLetters(QString& error) {
    if (!outbox_) return 0;
    const qint64 moved = outbox_->requeueDeadLetters(destination_, error);
    if (moved > 0) backlog_ += moved;
    return moved;
}

// A second call while down does nothing, so the first reason is the one reported; backoff restarts
// at 1 s.
void ProductionRecords::lost(const QString& why) {
    if (!sharedUp_) return;
    sharedUp_ = false;
    backoffMs_ = 1000;
    nextProbeMs_ = QDateTime::currentMSecsSinceEpoch() + backoffMs_;
    // Closed so the next open starts fresh; tick's probe decides when to try.
    QSqlDatabase::database(connection_, false).close();
    notices_ << QStringLiteral("records: %1 was lost (%2); records queue locally until it is back (%3 waiting)")
                    .arg(description_, why.simplified())
                    .arg(backlog_ + 1);
}

// Blocks on the connect itself, bounded by connect_timeout. tick calls it only after the probe saw
// the server answer; flush calls it directly.
bool ProductionRecords::reconnectNow() {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    db.close();
    if (!db.open()) return false;
    QString error;
    if (!prepareShared(error)) {
        db.close();
        return false;
    }
    sharedUp_ = true;
    backoffMs_ = 1000;
    notices_ << QStringLiteral("records: %1 is back; %2 queued record(s) are forwarded between chips")
                    .arg(description_)
                    .arg(backlog_);
    return true;
}

bool ProductionRecords::anyChipOpen() const {
    return std::any_of(pending_.begin(), pending_.end(), [](const Pending& p) { return p.open; });
}

void ProductionRecords::tick() {
    if (!outbox_) return;
    if (!sharedUp_) {
        // A connection is tried on a thread of its own, so a silent server
        // never holds the line; only once it answered is it opened here.
        bool reachable = false;
        // running() is true from start until done() has joined; done() returns true once per
        // probe.
        if (probe_->running()) {
            if (probe_->done(reachable)) {
                if (reachable && reconnectNow()) {
                    report();
                } else {
                    // Backoff runs 1 s, 2 s, 4 s, 8 s, then stays at the 15 s cap.
                    backoffMs_ = std::min(backoffMs_ * 2, 15000);
                    nextProbeMs_ = QDateTime::currentMSecsSinceEpoch() + backoffMs_;
                }
            }
        } else if (QDateTime::currentMSecsSinceEpoch() >= nextProbeMs_) {
            // An unreachable server costs one connection attempt per backoff period, off this
            // thread.
            probe_->start(PgConnInfo(*target_));
        }
    }
    // While chips run, the backlog moves only right after a chip's end;
    // between runs it moves in larger batches.
    if (sharedUp_ && backlog_ > 0 && !anyChipOpen()) forward(500, "idle");
    report();
}

// True when nothing waits. The budget bounds the forwarding loop, not the reconnect; a batch of up
// to 500 starts only while time remains, so the last batch may run past the budget.
bool ProductionRecords::flush(int budgetMs) {
    if (!outbox_) return true;
    QElapsedTimer t;
    t.start();
    // While down with a backlog, one reconnect attempt now; if it fails, the rows stay for the
    // next run.
    if (!sharedUp_ && backlog_ > 0 && !reconnectNow()) return false;
    while (sharedUp_ && backlog_ > 0 && t.elapsed() < budgetMs) forward(500, "flush");
    return backlog_ == 0;
}

void ProductionRecords::forward(int maxRows, const char* when) {
    if (!outbox_ || !sharedUp_ || backlog_ <= 0) return;
    // With a trace file, each batch's time on this (the core's) thread,
    // steady clock: "<when> <rows settled> <microseconds> <its start on the
    // steady clock, microseconds>".
    struct Trace {
        std::FILE* file;
        const char* when;
        // A reference, so the destructor sees backlog_ after the batch: 500 before and 0 after
        // records 500 rows settled.
        const qint64& backlog;
        qint64 before;
        std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
        // Runs on every return from forward, so early exits write a line too.
        ~Trace() {
            if (file == nullptr) return;
            using std::chrono::duration_cast;
            using std::chrono::microseconds;
            const auto us = duration_cast<microseconds>(std::chrono::steady_clock::now() - t0);
            std::fprintf(file, "%s %lld %lld %lld\n", when, static_cast<long long>(before - backlog),
                         static_cast<long long>(us.count()),
                         static_cast<long long>(duration_cast<microseconds>(t0.time_since_epoch()).count()));
            std::fflush(file);
        }
    } trace{trace_.get(), when, backlog_, backlog_};
    QString error;
    const auto items = outbox_->head(destination_, maxRows, error);
    if (!error.isEmpty()) {
        notices_ << error;
        return;
    }
    if (items.empty()) {
        // The outbox holds nothing for this destination, whatever backlog_ said; the count is set
        // to match.
        backlog_ = 0;
        return;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    std::vector<qint64> sent;
    std::vector<std::pair<RecordsOutbox::Item, QString>> refused;
    std::vector<const RecordsOutbox::Item*> batch;
    QString outage;
    // NUL-bearing rows are refused here; only the others go into the statement.
    for (const auto& item : items) {
        if (const QString field = NulField(item.record); !field.isEmpty())
            refused.push_back(
                {item, QStringLiteral("the %1 field holds a NUL character, which PostgreSQL text cannot store").arg(field)});
        else
            batch.push_back(&item);
    }
    {
        PgGuard guard(*this);
        // The batch as one statement (one round trip, atomic on its own);
        // only when the database refuses a row in it do the rows go one by
        // one, to keep the refused ones aside.
        QSqlQuery q(db);
        // When every row held a NUL, the batch is empty: no statement runs and only the refusals
        // are settled.
        bool whole = batch.empty() || q.exec(InsertValuesSql(db, batch, 0, batch.size()));
        if (!whole) {
            const QSqlError e = q.lastError();
            // An outage on the whole batch settles nothing, so the rows keep their order for after
            // the reconnect.
            if (PgOutage(db, e)) {
                lost(e.text());
                return;
            }
        }
        // After a refused batch, the rows go one by one. With three rows where the second breaks a
        // constraint, the first is sent, the second refused with its reason, the third sent.
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (whole) {
                sent.push_back(batch[i]->seq);
                continue;
            }
            if (q.exec(InsertValuesSql(db, batch, i, i + 1))) {
                sent.push_back(batch[i]->seq);
                continue;
            }
            const QSqlError e = q.lastError();
            if (PgOutage(db, e)) {
                // What went in is in; it leaves the outbox below.
                outage = e.text();
                // The rows after the outage stay queued in order; those sent before it settle
                // below.
                break;
            }
            refused.push_back({*batch[i], e.text().simplified()});
        }
    }
    // Were the outbox not settled now (a crash), the records would go again:
    // their keys make the second write a no-op.
    if (!outbox_->settle(destination_, sent, refused, error)) {
        // Nothing settled: backlog_ stays as it was and the rows go again next time, where their
        // keys make the repeat a no-op.
        notices_ << error;
        return;
    }
    // Marked lost only after settling, so the rows that went in leave the outbox first.
    if (!outage.isEmpty()) lost(outage);
    backlog_ -= static_cast<qint64>(sent.size() + refused.size());
    forwardedRun_ += static_cast<qint64>(sent.size());
    for (const auto& [item, reason] : refused)
        notices_ << QStringLiteral("records: %1 refused the record of C%2 (%3); it is kept aside in %4 (dead letters)")
                        .arg(description_)
                        .arg(item.record.channel)
                        .arg(reason, outbox_->path());
    // At zero the count is read again from the outbox; the summary notice comes once each time the
    // backlog is drained.
    if (backlog_ <= 0) {
        backlog_ = outbox_->waiting(destination_);
        if (backlog_ == 0 && forwardedRun_ > 0) {
            notices_ << QStringLiteral("records: %1 queued record(s) forwarded to %2").arg(forwardedRun_).arg(description_);
            forwardedRun_ = 0;
        }
    }
}

void ProductionRecords::report() {
    if (notices_.isEmpty()) return;
    // Taken and cleared before delivery, so notices a handler adds wait for the next report
    // instead of changing this loop.
    const QStringList lines = notices_;
    notices_.clear();
    for (const QString& n : lines) {
        if (host_ != nullptr) host_->LogLine(n.toStdString());
        if (onError) onError(n);
    }
}

bool ProductionRecords::insertHere(const ProductionRecord& r, QString& error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    PgGuard guard(*this);
    QSqlQuery q(db);
    // The key makes a second write of the same attempt a no-op on both drivers.
    q.prepare(QStringLiteral("INSERT INTO chip_records (%1) VALUES (%2) ON CONFLICT (record_key) DO NOTHING")
                  .arg(RecordColumnNames(), RecordPlaceholders()));
    BindRecord(q, r);
    if (!q.exec()) {
        error = QStringLiteral("records: cannot write the record of C%1: ").arg(r.channel) + q.lastError().text();
        // Kept so that insert can tell an outage from refused data with PgOutage.
        lastInsertError_ = q.lastError();
        return false;
    }
    return true;
}

// Reserves count numbers gain apart, starting at the larger of the caller's value and the job's
// counter. Value 100, counter 130, count 4, gain 2 give 130, 132, 134, 136; the counter becomes
// 138 and value is set to 130.
bool ProductionRecords::reserveSerials(const QString& jobKey, std::uint32_t& value, int count, std::uint32_t gain,
                                       QString& error) {
    if (gain == 0) {
        error = QStringLiteral("records: serial numbers with a gain of 0 would give every chip the same number;"
                               " nothing is reserved");
        return false;
    }
    // Reservations need the live store; they are never queued.
    if (!isOpen() || sharedDown()) {
        error = QStringLiteral("records: cannot reserve serial numbers: %1 cannot be reached").arg(description_);
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    const bool sqlite = db.driverName() == QLatin1String("QSQLITE");
    PgGuard guard(*this);
    QSqlQuery q(db);
    auto failed = [&](const QString& what) {
        error = QStringLiteral("records: cannot reserve serial numbers: ") + what;
        // Every failure after BEGIN sends ROLLBACK, so no partial reservation remains.
        q.exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    // SQLite takes the write lock at once; PostgreSQL locks the job's row.
    if (!q.exec(QString::fromLatin1(sqlite ? "BEGIN IMMEDIATE" : "BEGIN"))) return failed(q.lastError().text());
    // Creates the job's counter at 0 when it is new; an existing row is left as it is.
    q.prepare(QStringLiteral("INSERT INTO serial_blocks (job_key, next_serial) VALUES (?, 0)"
                             " ON CONFLICT (job_key) DO NOTHING"));
    q.addBindValue(jobKey);
    if (!q.exec()) return failed(q.lastError().text());
    // FOR UPDATE holds other stations on this job's row until COMMIT; on SQLite, BEGIN IMMEDIATE
    // already holds the whole database.
    q.prepare(QString::fromLatin1(sqlite ? "SELECT next_serial FROM serial_blocks WHERE job_key = ?"
                                         : "SELECT next_serial FROM serial_blocks WHERE job_key = ? FOR UPDATE"));
    q.addBindValue(jobKey);
    if (!q.exec() || !q.next()) return failed(q.lastError().text());
    const qint64 taken = q.value(0).toLongLong();
    const qint64 base = std::max<qint64>(value, taken);
    const qint64 next = base + static_cast<qint64>(count) * gain;
    // 0x100000000 is 2^32: the counter may reach it but not pass it. Base 0xFFFFFFF0, count 8,
    // gain 2 give exactly 2^32, which is accepted, with the last number 0xFFFFFFFE.
    if (next > 0x100000000LL) return failed(QStringLiteral("the job's numbers are used up"));
    q.prepare(QStringLiteral("UPDATE serial_blocks SET next_serial = ? WHERE job_key = ?"));
    q.addBindValue(next);
    q.addBindValue(jobKey);
    if (!q.exec()) return failed(q.lastError().text());
    q.prepare(QStringLiteral("INSERT INTO serial_reservations (job_key, first_serial, count, gain, station, reserved_at)"
                             " VALUES (?, ?, ?, ?, ?, ?)"));
    q.addBindValue(jobKey);
    q.addBindValue(base);
    q.addBindValue(count);
    q.addBindValue(static_cast<qint64>(gain));
    q.addBindValue(station_);
    q.addBindValue(Iso(QDateTime::currentDateTimeUtc()));
    if (!q.exec()) return failed(q.lastError().text());
    if (!q.exec(QStringLiteral("COMMIT"))) return failed(q.lastError().text());
    value = static_cast<std::uint32_t>(base);
    return true;
}

// The subquery counts records whose serial is first + k·gain for k from 0 to count−1: block 130,
// count 4, gain 2 counts serials 130, 132, 134 and 136.
std::vector<ProductionRecords::SerialBlock> ProductionRecords::serialBlocks(QString& error) const {
    std::vector<SerialBlock> out;
    PgGuard guard(*this);
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(
            "SELECT b.job_key, b.first_serial, b.count, b.gain, b.station, b.reserved_at,"
            " (SELECT COUNT(*) FROM chip_records r WHERE r.serial_number >= b.first_serial"
            "  AND r.serial_number <= b.first_serial + (b.count - 1) * b.gain"
            "  AND (r.serial_number - b.first_serial) % b.gain = 0)"
            " FROM serial_reservations b ORDER BY b.reserved_at, b.first_serial"))) {
        error = QStringLiteral("records: ") + q.lastError().text();
        return out;
    }
    while (q.next())
        out.push_back({q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toInt(), q.value(3).toLongLong(),
                       q.value(4).toString(), q.value(5).toString(), q.value(6).toLongLong()});
    return out;
}

namespace {

// Whether PlaceSerialNumber would refuse the address (it then writes no
// number on any chip, and the run must take none).
bool PlacementRefused(const Host& host) {
    const SerialNumberState& sn = host.engine().settings.sn;
    const std::uint32_t a = sn.snAddress;
    switch (SerialRegion(a)) {
        // The low 16 bits are the offset in data flash, and the four serial bytes must fit: offset
        // 0x0FFD in a 0x1000-byte area gives 0x1001 and is refused.
        case SnRegion::UserData: return (a & 0xFFFFu) + 4u > host.engine().chip.dataFlashSize;
        case SnRegion::MainFlash: return a + 4u > static_cast<std::uint32_t>(host.engine().chip.flashSizeKB) * 1024u;
        case SnRegion::Invalid: return true;
    }
    // A region value not listed in the switch is refused as well.
    return true;
}

}  // namespace

// The same part, serial-number address, byte order and programmed data give the same key, so
// successive runs of one job share one counter, whatever number the last run wrote.
QString ProductionRecords::JobKey(const Host& host) {
    const SerialNumberState& sn = host.engine().settings.sn;
    // The programmed length in bytes, capped at kMainImageSize.
    const std::size_t programmed = std::min<std::size_t>(
        std::max<std::size_t>(static_cast<std::size_t>(host.engine().chip.programSizeKB) * 1024u, 0), kMainImageSize);
    // The programmed data as the file gave it: the serial number's own bytes
    // (the last run's number, or none yet) count as erased, and so does the
    // range a placement grew past the data.
    QByteArray data(reinterpret_cast<const char*>(host.engine().images.mainImage()), static_cast<qsizetype>(programmed));
    if (SerialRegion(sn.snAddress) == SnRegion::MainFlash)
        for (std::uint32_t i = 0; i < 4; ++i)
            if (sn.snAddress + i < programmed) data[static_cast<qsizetype>(sn.snAddress + i)] = static_cast<char>(0xFF);
    qsizetype end = data.size();
    while (end > 0 && static_cast<unsigned char>(data[end - 1]) == 0xFF) --end;
    data.truncate(end);
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    // Gives "part:<part name>:sn@0x<8 hex digits>:msb|lsb:sha256:<64 hex digits>".
    return QStringLiteral("part:%1:sn@0x%2:%3:sha256:%4")
        .arg(QString::fromStdString(host.engine().chip.partName))
        .arg(sn.snAddress, 8, 16, QLatin1Char('0'))
        .arg(sn.msbFirst ? QStringLiteral("msb") : QStringLiteral("lsb"))
        .arg(QString::fromLatin1(digest.toHex()));
}

void ProductionRecords::reserveSerialsFor(Host& host) {
    host.serialReservation = [this, &host](std::uint32_t& value, int count, std::uint32_t gain) {
        QString error;
        const std::uint32_t asked = value;
        // Tested before reserving, so a run whose placement is refused takes no numbers.
        if (PlacementRefused(host)) {
            // The run goes on without numbers (the placement logs why):
            // nothing is taken from the job's numbers.
            host.LogLine("S/N placement refused: no serial numbers are reserved for this run");
            return true;
        }
        // A failed reservation is an operator error, and false stops the run.
        if (!reserveSerials(JobKey(host), value, count, gain, error)) {
            host.op().error(error.toStdString());
            return false;
        }
        char text[128];
        // The last number is value + (count−1)·gain, in 32-bit arithmetic.
        std::snprintf(text, sizeof text, "S/N 0x%08X to 0x%08X reserved in the production records%s",
                      static_cast<unsigned>(value), static_cast<unsigned>(value + (count - 1) * gain),
                      value != asked ? " (other runs took the numbers before)" : "");
        host.LogLine(text);
        return true;
    };
}

namespace {

// A code exactly as its bytes went out: UTF-8 text as it is; a code that is
// not UTF-8 with every byte outside printable ASCII as "\xNN" and a
// backslash as "\\", so the bytes can be read back from the record.
QString CodeOnRecord(const std::string& code) {
    // Kept as text only when the bytes decode as UTF-8 and re-encode to the same bytes; "AB12"
    // stays as it is. An empty code takes the escape path and gives "".
    const QByteArray bytes(code.data(), static_cast<qsizetype>(code.size()));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError() && !code.empty() && text.toUtf8() == bytes) return text;
    QString out;
    for (const char ch : code) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == '\\') out += QStringLiteral("\\\\");
        else if (b >= 0x20 && b < 0x7F) out += QChar(b);
        else out += QStringLiteral("\\x%1").arg(b, 2, 16, QChar('0')).toUpper().replace("\\X", "\\x");
    }
    return out;
}

}  // namespace

void ProductionRecords::attach(Host& host) {
    host_ = &host;
    host.operationStarted.connect([this, &host](int ch) { started(host, ch); });
    host.bytesSent.connect([this](int ch, SentArea area, const std::uint8_t* bytes, std::size_t count) {
        sent(ch, area, bytes, count);
    });
    // Every attempt's end is written before it is announced; barcode and
    // station chips (the units program stand-alone; the host sends only the
    // code) carry the code instead of digests.
    host.barcodeChipStarted.connect([this, &host](int ch, const std::string&) { started(host, ch); });
    host.recordEnd = [this, &host](int ch, const std::string* code, const Outcome& o) {
        return ended(host, ch, o, code);
    };
    // Writes the records kept from failed ends before the host goes on.
    host.recordsWritable = [this] { return writeUnwritten(); };
    attached_ = &host;
}

// Oldest first; the first failure stops, leaving it and those after it for the next call. True
// only when all were written and the store is open.
bool ProductionRecords::writeUnwritten() {
    while (!unwritten_.empty()) {
        QString error;
        if (!insert(unwritten_.front(), error)) return false;
        unwritten_.erase(unwritten_.begin());
    }
    return isOpen();
}

void ProductionRecords::started(Host& host, int channel) {
    if (channel < 0 || channel >= kChannelCount) return;
    Pending& p = pending_[static_cast<std::size_t>(channel)];
    // A sequence's later stages start the channel again: the attempt runs on.
    if (p.open) return;
    // A new run (runCount changed), or the first start, gets a fresh job id and restarts the
    // attempt count; channels started within one run share the job id.
    if (host.engine().commandState.runCount != lastRun_ || jobId_.isEmpty()) {
        lastRun_ = host.engine().commandState.runCount;
        jobId_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
        attempts_ = 0;
    }
    p.open = true;
    p.started = QDateTime::currentDateTimeUtc();
    p.timer.start();
    p.jobId = jobId_;
    p.attempt = ++attempts_;
    p.command = QString::fromLatin1(host.engine().commandState.runName);
    for (auto& h : p.hashes) h.reset();
    // The serial is read at the start; ended prefers it to the channel's value at the end.
    p.serial = host.channelSerial(channel);
}

void ProductionRecords::sent(int channel, SentArea area, const std::uint8_t* bytes, std::size_t count) {
    if (channel < 0 || channel >= kChannelCount) return;
    Pending& p = pending_[static_cast<std::size_t>(channel)];
    if (!p.open) return;
    // One hash per area; ended reads indices 0, 1 and 2 as main, user and BSL.
    auto& h = p.hashes[static_cast<std::size_t>(area)];
    // Created on the first bytes, so an area that is never sent stays ''.
    if (!h) h = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
    h->addData(QByteArrayView(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count)));
}

// A channel out of range returns true, with nothing recorded.
bool ProductionRecords::ended(Host& host, int channel, const Outcome& outcome, const std::string* code) {
    if (channel < 0 || channel >= kChannelCount) return true;
    Pending& p = pending_[static_cast<std::size_t>(channel)];
    // An end without a start opens the attempt now, so the record still has a job id and an
    // attempt number.
    if (!p.open) started(host, channel);
    p.open = false;
    ProductionRecord r;
    r.jobId = p.jobId;
    r.startedAt = Iso(p.started);
    r.endedAt = Iso(QDateTime::currentDateTimeUtc());
    r.station = station_;
    // Stored 1-based: channel index 0 is C1, so the third attempt of a job on it has a key ending
    // "/1/3".
    r.channel = channel + 1;
    // Unique per attempt, fixed once made: two attempts on one channel may
    // start within the same millisecond.
    r.key = r.station + '/' + r.jobId + '/' + QString::number(r.channel) + '/' + QString::number(p.attempt);
    r.port = QString::fromStdString(host.engine().link.channel(channel).portName);
    SplitUnit(host.unitText[static_cast<std::size_t>(channel)], r.unit, r.hardware);
    r.part = QString::fromStdString(host.engine().chip.partName);
    r.command = p.command;
    r.sha256Main = Hex(p.hashes[0]);
    r.sha256User = Hex(p.hashes[1]);
    r.sha256Bsl = Hex(p.hashes[2]);
    // A serial that is -1 at the start is read again from the channel now.
    r.serialNumber = p.serial >= 0 ? p.serial : host.channelSerial(channel);
    if (code) r.code = CodeOnRecord(*code);
    r.projectFile = QString::fromStdString(host.projectFile);
    r.outcome = QString::fromLatin1(OutcomeKindName(outcome.kind));
    // A failure carries the unit's status code and, for a verify difference,
    // the failing address.
    r.unitStatus = outcome.status;
    // Only a verify mismatch carries an address; -1 is written as NULL.
    r.mismatchAddress = outcome.kind == OutcomeKind::VerifyMismatch ? static_cast<qint64>(outcome.address) : -1;
    r.durationMs = p.timer.isValid() ? p.timer.elapsed() : 0;
    for (auto& h : p.hashes) h.reset();
    QString error;
    const bool written = insert(r, error);
    // Sent at once, so what insert noted reaches the log at this chip's end.
    report();
    if (!written) {
        host.LogLine(error.toStdString());
        if (onError) onError(error);
        // Kept to be written when the store works again (bounded: a full
        // store refuses new chips, so only the chips in progress end here).
        if (unwritten_.size() < 4 * kChannelCount) unwritten_.push_back(r);
    }
    // The backlog moves right after this end, a small batch at a time, never
    // inside it.
    if (pump_ && sharedUp_ && backlog_ > 0)
        QTimer::singleShot(0, pump_.get(), [this] {
            forward(25, "chip-end");
            report();
        });
    return written;
}

}  // namespace velcor
