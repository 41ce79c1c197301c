#include "records/production_records.h"

#include <QStringDecoder>

#include <QDir>
#include <QFileInfo>
#include <QHostInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "engine/commands.h"

namespace velcor {

namespace {

std::atomic<int> connectionCount{0};

QString Iso(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs); }

QString Hex(const std::unique_ptr<QCryptographicHash>& h) {
    return h ? QString::fromLatin1(h->result().toHex()) : QString();
}

// The unit answers identify with "<name> - H/W V<n>".
void SplitUnit(const std::string& text, QString& unit, QString& hardware) {
    const QString t = QString::fromStdString(text);
    const int at = t.indexOf(QStringLiteral(" - "));
    unit = at < 0 ? t : t.left(at);
    hardware = at < 0 ? QString() : t.mid(at + 3);
}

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
};

}  // namespace

QStringList RecordColumns() {
    return {"started_at", "ended_at",    "station",     "channel",      "port",          "unit",
            "hardware",   "part",        "command",     "sha256_main",  "sha256_user",   "sha256_bsl",
            "serial_number", "code", "project_file", "outcome", "unit_status", "mismatch_address", "duration_ms",
            "job_id",     "record_key"};
}

QStringList RecordValues(const ProductionRecord& r) {
    auto n = [](qint64 v) { return v < 0 ? QString() : QString::number(v); };
    return {r.startedAt, r.endedAt, r.station, QString::number(r.channel), r.port, r.unit, r.hardware, r.part,
            r.command, r.sha256Main, r.sha256User, r.sha256Bsl, n(r.serialNumber), r.code, r.projectFile, r.outcome,
            n(r.unitStatus), n(r.mismatchAddress), QString::number(r.durationMs), r.jobId, r.key};
}

ProductionRecords::ProductionRecords()
    : connection_(QStringLiteral("velcor-records-%1").arg(connectionCount.fetch_add(1))),
      station_(QHostInfo::localHostName()) {}

ProductionRecords::~ProductionRecords() {
    // The host no longer commits ends here.
    if (attached_ != nullptr) {
        attached_->recordEnd = nullptr;
        attached_->recordsWritable = nullptr;
    }
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        if (db.isValid()) db.close();
    }
    if (QSqlDatabase::contains(connection_)) QSqlDatabase::removeDatabase(connection_);
}

void ProductionRecords::setStation(const QString& station) {
    station_ = station.isEmpty() ? QHostInfo::localHostName() : station;
}

QString ProductionRecords::DefaultSqlitePath(const QString& dataDir) {
    return QDir(dataDir.isEmpty() ? QStringLiteral(".") : dataDir).filePath(QStringLiteral("Records/production.sqlite"));
}

bool ProductionRecords::isOpen() const {
    return QSqlDatabase::contains(connection_) && QSqlDatabase::database(connection_, false).isOpen();
}

bool ProductionRecords::open(const QString& url, const QString& dataDir, QString& error) {
    // Opened again (another store): what the last store left goes.
    if (QSqlDatabase::contains(connection_)) {
        {
            QSqlDatabase old = QSqlDatabase::database(connection_, false);
            if (old.isValid()) old.close();
        }
        QSqlDatabase::removeDatabase(connection_);
    }
    outbox_.reset();
    sharedUp_ = true;
    notice_.clear();
    QString sqlitePath;
    QUrl u;
    if (url.isEmpty()) {
        sqlitePath = DefaultSqlitePath(dataDir);
    } else {
        u = QUrl(url, QUrl::StrictMode);
        const QString scheme = url.section(':', 0, 0).toLower();
        if (scheme == "sqlite" && u.path().isEmpty()) {
            error = QStringLiteral("records: the sqlite URL names no file");
            return false;
        }
        if (!u.isValid() || (scheme != "postgresql" && scheme != "postgres" && scheme != "sqlite")) {
            error = QStringLiteral("records: not a postgresql://user@host/db or sqlite:///file URL");
            return false;
        }
        if (scheme == "sqlite") {
            sqlitePath = u.path();
            if (sqlitePath.isEmpty()) {
                error = QStringLiteral("records: the sqlite URL names no file");
                return false;
            }
        }
    }
    if (!sqlitePath.isEmpty()) {
        if (!QDir().mkpath(QFileInfo(sqlitePath).absolutePath())) {
            error = QStringLiteral("records: cannot create the folder of ") + sqlitePath;
            return false;
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
        if (!db.isValid()) {
            error = QStringLiteral("records: the SQLite driver of Qt is not installed");
            return false;
        }
        db.setDatabaseName(sqlitePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        description_ = QStringLiteral("SQLite ") + sqlitePath;
    } else {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection_);
        if (!db.isValid()) {
            error = QStringLiteral("records: the PostgreSQL driver of Qt is not installed");
            return false;
        }
        QString host = u.host();
        const QUrlQuery q(u);
        if (q.hasQueryItem(QStringLiteral("host"))) host = q.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
        db.setHostName(host);
        if (u.port() > 0) db.setPort(u.port());
        db.setUserName(u.userName());
        if (!u.password().isEmpty()) db.setPassword(u.password());
        QString name = u.path();
        if (name.startsWith('/')) name.remove(0, 1);
        db.setDatabaseName(name);
        description_ = QStringLiteral("PostgreSQL ") + (host.isEmpty() ? QStringLiteral("local") : host) + '/' + name;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (sqlitePath.isEmpty()) {
        // Beside a shared database, the local outbox takes the records while it cannot be reached.
        db.setConnectOptions(QStringLiteral("connect_timeout=3"));
        outbox_ = std::make_unique<ProductionRecords>();
        const QString outboxPath = QFileInfo(DefaultSqlitePath(dataDir)).absolutePath() + QStringLiteral("/outbox.sqlite");
        if (!outbox_->open(QStringLiteral("sqlite://") + outboxPath, QString(), error)) {
            outbox_.reset();
            return false;
        }
        if (!db.open()) {
            sharedUp_ = false;
            lastTryMs_ = QDateTime::currentMSecsSinceEpoch();
            notice_ = QStringLiteral("records: ") + description_ + QStringLiteral(" cannot be reached (") +
                      db.lastError().text().trimmed() + QStringLiteral("); records queue in ") + outboxPath +
                      QStringLiteral(" until it is back");
            return true;
        }
    } else if (!db.open()) {
        error = QStringLiteral("records: cannot open ") + description_ + QStringLiteral(": ") + db.lastError().text();
        return false;
    }
    if (!sqlitePath.isEmpty()) {
        QSqlQuery wal(db);
        if (!wal.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !wal.next() ||
            wal.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0) {
            error = QStringLiteral("records: ") + description_ + QStringLiteral(" refuses the WAL journal");
            db.close();
            return false;
        }
        // Every commit reaches the disk before the chip's end is reported: a
        // power cut keeps the record of every chip the operator saw end.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=FULL"));
        // Rows are appended: a small page cache does, and a station's memory
        // stays flat over a shift.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA cache_size=-512"));
    }
    if (sqlitePath.isEmpty()) {
        // The server's notices ("already exists, skipping") are no news to the operator.
        QSqlQuery(db).exec(QStringLiteral("SET client_min_messages TO WARNING"));
    }
    if (!createSchema(error)) {
        db.close();
        return false;
    }
    return true;
}

bool ProductionRecords::createSchema(QString& error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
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
    const int version = q.next() && !q.value(0).isNull() ? q.value(0).toInt() : 0;
    if (version > kSchemaVersion) {
        error = QStringLiteral("records: the database holds schema version %1; this program knows up to %2")
                    .arg(version)
                    .arg(kSchemaVersion);
        db.rollback();
        return false;
    }
    // Version 1 stores had no code column; a new store got it from CREATE.
    if (version == 1 && !q.exec(QStringLiteral("ALTER TABLE chip_records ADD COLUMN code TEXT NOT NULL DEFAULT ''"))) {
        error = QStringLiteral("records: cannot upgrade the schema: ") + q.lastError().text();
        db.rollback();
        return false;
    }
    if (version < kSchemaVersion) {
        q.prepare(QStringLiteral("INSERT INTO records_schema (version) VALUES (?)"));
        q.addBindValue(kSchemaVersion);
        if (!q.exec()) {
            error = QStringLiteral("records: ") + q.lastError().text();
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        error = QStringLiteral("records: ") + db.lastError().text();
        return false;
    }
    return true;
}

bool ProductionRecords::insert(const ProductionRecord& r, QString& error) {
    if (!outbox_) return insertHere(r, error);
    if (!sharedUp_) reconnect();
    if (sharedUp_ && forwardQueued()) {
        QString why;
        if (insertHere(r, why)) return true;
        lost(why);
    }
    return outbox_->insertHere(r, error);
}

QString ProductionRecords::takeNotice() {
    QString n;
    n.swap(notice_);
    return n;
}

std::size_t ProductionRecords::queuedCount() {
    if (!outbox_) return 0;
    QString error;
    return outbox_->query({}, error).size();
}

void ProductionRecords::lost(const QString& why) {
    sharedUp_ = false;
    lastTryMs_ = QDateTime::currentMSecsSinceEpoch();
    QSqlDatabase::database(connection_, false).close();
    notice_ = QStringLiteral("records: ") + description_ + QStringLiteral(" was lost (") + why.trimmed() +
              QStringLiteral("); records queue locally until it is back");
}

bool ProductionRecords::reconnect() {
    // At most one attempt a second: an unreachable server costs the line nothing more.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - lastTryMs_ < 1000) return false;
    lastTryMs_ = now;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.open()) return false;
    QSqlQuery(db).exec(QStringLiteral("SET client_min_messages TO WARNING"));
    QString error;
    if (!createSchema(error)) {
        db.close();
        return false;
    }
    sharedUp_ = true;
    return true;
}

bool ProductionRecords::forwardQueued() {
    QString error;
    const auto queued = outbox_->query({}, error);
    if (!error.isEmpty()) return true;  // the outbox is unreadable: go on with the shared database
    std::size_t sent = 0;
    for (const auto& r : queued) {
        // The key makes a record sent twice (a crash between insert and remove) one row.
        if (!insertHere(r, error)) {
            lost(error);
            return false;
        }
        outbox_->remove(r.key);
        ++sent;
    }
    if (sent != 0)
        notice_ = QStringLiteral("records: %1 is back; %2 queued record(s) forwarded").arg(description_).arg(sent);
    return true;
}

bool ProductionRecords::remove(const QString& key) {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("DELETE FROM chip_records WHERE record_key = ?"));
    q.addBindValue(key);
    return q.exec();
}

bool ProductionRecords::insertHere(const ProductionRecord& r, QString& error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery q(db);
    // The key makes a second write of the same attempt a no-op on both drivers.
    q.prepare(QStringLiteral(
        "INSERT INTO chip_records (record_key, job_id, started_at, ended_at, station, channel, port, unit, hardware,"
        " part, command, sha256_main, sha256_user, sha256_bsl, serial_number, code, project_file, outcome,"
        " unit_status, mismatch_address, duration_ms) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"
        " ON CONFLICT (record_key) DO NOTHING"));
    auto opt = [](qint64 v) { return v < 0 ? QVariant(QMetaType(QMetaType::LongLong)) : QVariant(v); };
    // Text columns hold '' rather than NULL for "none".
    auto txt = [](const QString& v) { return QVariant(v.isNull() ? QStringLiteral("") : v); };
    for (const QVariant& v :
         {txt(r.key), txt(r.jobId), txt(r.startedAt), txt(r.endedAt), txt(r.station),
          QVariant(r.channel), txt(r.port), txt(r.unit), txt(r.hardware), txt(r.part),
          txt(r.command), txt(r.sha256Main), txt(r.sha256User), txt(r.sha256Bsl),
          opt(r.serialNumber), txt(r.code), txt(r.projectFile), txt(r.outcome), opt(r.unitStatus),
          opt(r.mismatchAddress), QVariant(r.durationMs)})
        q.addBindValue(v);
    if (!q.exec()) {
        error = QStringLiteral("records: cannot write the record of C%1: ").arg(r.channel) + q.lastError().text();
        return false;
    }
    return true;
}

bool ProductionRecords::reserveSerials(const QString& jobKey, std::uint32_t& value, int count, std::uint32_t gain,
                                       QString& error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    const bool sqlite = db.driverName() == QLatin1String("QSQLITE");
    QSqlQuery q(db);
    auto failed = [&](const QString& what) {
        error = QStringLiteral("records: cannot reserve serial numbers: ") + what;
        q.exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    // SQLite takes the write lock at once; PostgreSQL locks the job's row.
    if (!q.exec(QString::fromLatin1(sqlite ? "BEGIN IMMEDIATE" : "BEGIN"))) return failed(q.lastError().text());
    q.prepare(QStringLiteral("INSERT INTO serial_blocks (job_key, next_serial) VALUES (?, 0)"
                             " ON CONFLICT (job_key) DO NOTHING"));
    q.addBindValue(jobKey);
    if (!q.exec()) return failed(q.lastError().text());
    q.prepare(QString::fromLatin1(sqlite ? "SELECT next_serial FROM serial_blocks WHERE job_key = ?"
                                         : "SELECT next_serial FROM serial_blocks WHERE job_key = ? FOR UPDATE"));
    q.addBindValue(jobKey);
    if (!q.exec() || !q.next()) return failed(q.lastError().text());
    const qint64 taken = q.value(0).toLongLong();
    const qint64 base = std::max<qint64>(value, taken);
    const qint64 next = base + static_cast<qint64>(count) * gain;
    if (next > 0xFFFFFFFFLL) return failed(QStringLiteral("the job's numbers are used up"));
    q.prepare(QStringLiteral("UPDATE serial_blocks SET next_serial = ? WHERE job_key = ?"));
    q.addBindValue(next);
    q.addBindValue(jobKey);
    if (!q.exec()) return failed(q.lastError().text());
    if (!q.exec(QStringLiteral("COMMIT"))) return failed(q.lastError().text());
    value = static_cast<std::uint32_t>(base);
    return true;
}

QString ProductionRecords::JobKey(const Host& host) {
    if (!host.projectFile.empty())
        return QStringLiteral("project:") + QFileInfo(QString::fromStdString(host.projectFile)).fileName();
    const std::size_t bytes = std::min<std::size_t>(static_cast<std::size_t>(host.chip.programSizeKB) * 1024u,
                                                    kMainImageSize);
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(host.images.mainImage()), static_cast<qsizetype>(bytes)),
        QCryptographicHash::Sha256);
    return QStringLiteral("part:") + QString::fromStdString(host.chip.partName) + ':' +
           QString::fromLatin1(digest.toHex());
}

void ProductionRecords::reserveSerialsFor(Host& host) {
    host.serialReservation = [this, &host](std::uint32_t& value, int count, std::uint32_t gain) {
        QString error;
        const std::uint32_t asked = value;
        if (!reserveSerials(JobKey(host), value, count, gain, error)) {
            host.op.error(error.toStdString());
            return false;
        }
        char text[128];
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
    host.recordsWritable = [this] { return writeUnwritten(); };
    attached_ = &host;
}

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
    if (host.commandState.runCount != lastRun_ || jobId_.isEmpty()) {
        lastRun_ = host.commandState.runCount;
        jobId_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
        attempts_ = 0;
    }
    p.open = true;
    p.started = QDateTime::currentDateTimeUtc();
    p.timer.start();
    p.jobId = jobId_;
    p.attempt = ++attempts_;
    p.command = QString::fromLatin1(host.commandState.runName);
    for (auto& h : p.hashes) h.reset();
    p.serial = host.channelSerial(channel);
}

void ProductionRecords::sent(int channel, SentArea area, const std::uint8_t* bytes, std::size_t count) {
    if (channel < 0 || channel >= kChannelCount) return;
    Pending& p = pending_[static_cast<std::size_t>(channel)];
    if (!p.open) return;
    auto& h = p.hashes[static_cast<std::size_t>(area)];
    if (!h) h = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
    h->addData(QByteArrayView(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count)));
}

bool ProductionRecords::ended(Host& host, int channel, const Outcome& outcome, const std::string* code) {
    if (channel < 0 || channel >= kChannelCount) return true;
    Pending& p = pending_[static_cast<std::size_t>(channel)];
    if (!p.open) started(host, channel);
    p.open = false;
    ProductionRecord r;
    r.jobId = p.jobId;
    r.startedAt = Iso(p.started);
    r.endedAt = Iso(QDateTime::currentDateTimeUtc());
    r.station = station_;
    r.channel = channel + 1;
    // Unique per attempt, fixed once made: two attempts on one channel may
    // start within the same millisecond.
    r.key = r.station + '/' + r.jobId + '/' + QString::number(r.channel) + '/' + QString::number(p.attempt);
    r.port = QString::fromStdString(host.link.channel(channel).portName);
    SplitUnit(host.unitText[static_cast<std::size_t>(channel)], r.unit, r.hardware);
    r.part = QString::fromStdString(host.chip.partName);
    r.command = p.command;
    r.sha256Main = Hex(p.hashes[0]);
    r.sha256User = Hex(p.hashes[1]);
    r.sha256Bsl = Hex(p.hashes[2]);
    r.serialNumber = p.serial >= 0 ? p.serial : host.channelSerial(channel);
    if (code) r.code = CodeOnRecord(*code);
    r.projectFile = QString::fromStdString(host.projectFile);
    r.outcome = QString::fromLatin1(OutcomeKindName(outcome.kind));
    // A failure carries the unit's status code and, for a verify difference,
    // the failing address.
    r.unitStatus = outcome.status;
    r.mismatchAddress = outcome.kind == OutcomeKind::VerifyMismatch ? static_cast<qint64>(outcome.address) : -1;
    r.durationMs = p.timer.isValid() ? p.timer.elapsed() : 0;
    for (auto& h : p.hashes) h.reset();
    QString error;
    const bool written = insert(r, error);
    if (const QString notice = takeNotice(); !notice.isEmpty()) {
        host.LogLine(notice.toStdString());
        if (onError) onError(notice);
    }
    if (!written) {
        host.LogLine(error.toStdString());
        if (onError) onError(error);
        // Kept to be written when the store works again (bounded: a full
        // store refuses new chips, so only the chips in progress end here).
        if (unwritten_.size() < 4 * kChannelCount) unwritten_.push_back(r);
    }
    return written;
}

}  // namespace velcor
