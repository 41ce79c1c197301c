// The production records: every chip attempt as one row of a database, fed
// from the host's typed events (never from log text). SQLite by default
// ("Records/production.sqlite" in the data directory, WAL journal), or a
// shared PostgreSQL database named by a URL ("postgresql://user@host/db").
// One code path serves both drivers; the schema is created and versioned
// when the store opens. A chip's row is committed before its channel's end
// goes out to the front-end.
#pragma once
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/host.h"

class QTimer;

namespace velcor {

class RecordsOutbox;
class StatementWatchdog;
class PgProbe;
struct PgTarget;

// Why a store could not be opened.
enum class RecordsError {
    None,
    Config,   // a malformed URL, a password in it, a wrong password, an unknown role or database
    Corrupt,  // an SQLite file that is not a usable database
    Other,    // the folder cannot be made, a driver is missing, a newer schema
};

// One chip attempt as it is on record.
struct ProductionRecord {
    QString key;         // idempotent: station, job and channel
    QString jobId;       // shared by the chips of one command run
    QString startedAt;   // UTC, ISO 8601 with milliseconds
    QString endedAt;
    QString station;
    int channel = 0;     // 1..10, as the log numbers channels
    QString port;
    QString unit;        // the unit's name
    QString hardware;    // its hardware version as identify reports it
    QString part;
    QString command;     // "auto", "program", "download", ...
    QString sha256Main;  // of the bytes sent, empty when none were
    QString sha256User;
    QString sha256Bsl;
    qint64 serialNumber = -1;  // -1: none placed
    QString code;        // the barcode or station code the chip took, if any
    QString projectFile;
    QString outcome;     // "ok", "unit-status", "verify-mismatch", "timeout", "link-lost", "refused"
    int unitStatus = -1;
    qint64 mismatchAddress = -1;
    qint64 durationMs = 0;
};

// What a query selects; empty fields select all.
struct RecordFilter {
    QString since;    // ISO 8601, inclusive
    QString until;    // ISO 8601, exclusive
    QString part;
    QString outcome;  // "ok" or "fail"
    qint64 serial = -1;
    // 0: every matching record, oldest first; otherwise at most this many,
    // the newest, newest first.
    int newest = 0;
};

class ProductionRecords {
public:
    // 2: the code column (barcode and station programming).
    // 3: the serial-number reservations, block by block.
    static constexpr int kSchemaVersion = 3;

    ProductionRecords();
    ~ProductionRecords();
    ProductionRecords(const ProductionRecords&) = delete;
    ProductionRecords& operator=(const ProductionRecords&) = delete;

    // The SQLite file a data directory holds the records in.
    static QString DefaultSqlitePath(const QString& dataDir);

    // Opens the store: `url` empty means SQLite in `dataDir`; otherwise
    // "postgresql://user@host[:port]/db[?param=value...]" (host= names a
    // Unix-socket directory; every libpq parameter of pg_target.h is honoured,
    // any other refused by name; never a password: ~/.pgpass or PGPASSFILE
    // holds it), or "sqlite:///path/file.sqlite". False with `error` set when
    // it cannot be opened (errorKind() says why) or its schema is newer than
    // this program's. A shared database that cannot be reached now is no
    // error: the records queue locally (takeNotice() says so).
    bool open(const QString& url, const QString& dataDir, QString& error);
    RecordsError errorKind() const { return errorKind_; }
    bool isOpen() const;
    // "SQLite <path>" or "PostgreSQL <host>/<db>" (no password).
    QString description() const { return description_; }
    // The shared database's normalised URL (no password); empty for SQLite.
    QString destination() const { return destination_; }

    // Station name on every row (the host name when empty).
    void setStation(const QString& station);
    // A station name is printable text of at most 64 characters (no line
    // breaks or control characters). False with `error` set.
    static bool ValidStation(const QString& station, QString& error);
    QString station() const { return station_; }

    // Listens to the host's events: a chip's row is written when its end is
    // reported, before the front-end hears of it.
    void attach(Host& host);
    // A row could not be written (the reason goes to the host's log too).
    std::function<void(const QString&)> onError;

    // Writes a record. With a shared database that cannot be reached (or
    // while older records wait for it) the record goes to the local outbox
    // ("Records/outbox.sqlite") under this store's destination instead; the
    // outbox is forwarded to that database only, in order and each record
    // once, between chips in small batches. A record the database refuses as
    // such (not an outage) moves to the outbox's dead letters with the reason,
    // reported once; it blocks nothing behind it.
    bool insert(const ProductionRecord& record, QString& error);
    // What the operator should hear about the store since the last call
    // (the shared database lost or back, records queued, forwarded or
    // refused), one line a notice.
    QString takeNotice();
    // Records waiting in the local outbox for this store's database.
    std::size_t queuedCount();
    // Every destination with records waiting or refused in the local outbox.
    struct Waiting {
        QString destination;  // empty: queued by an older version, destination unknown
        qint64 waiting = 0;
        qint64 deadLetters = 0;
    };
    std::vector<Waiting> outboxSummary(QString& error);
    QString outboxPath() const;
    // The rows the shared databases refused (every destination's), with why.
    struct DeadLetter {
        QString destination;
        QString reason;
        QString movedAt;
        ProductionRecord record;
    };
    std::vector<DeadLetter> deadLetters(QString& error);
    // Puts this store's dead letters back in its queue, to be forwarded
    // again once the cause is mended (a row refused again returns to the
    // dead letters). How many, or -1 with `error`.
    qint64 resendDeadLetters(QString& error);
    // A shared database that does not answer now (its records queue locally).
    bool sharedDown() const { return outbox_ && !sharedUp_; }
    // Forwards waiting records for at most `budgetMs` (reconnecting first
    // when the database was lost); true when none wait any more.
    bool flush(int budgetMs);

    // Takes a block of `count` serial numbers `gain` apart for the job
    // `jobKey` in one transaction: it starts at `value` or after every number
    // the job's earlier blocks took on any station (moved there). False with
    // `error` set when the store cannot be written.
    bool reserveSerials(const QString& jobKey, std::uint32_t& value, int count, std::uint32_t gain, QString& error);
    // The job a run's serial numbers belong to, the same however the job was
    // loaded: the part, the serial number's placement (address and byte
    // order) and the digest of the main image's programmed data with the
    // serial number's own four bytes left out.
    static QString JobKey(const Host& host);
    // The blocks reserved so far with how many of their numbers reached a
    // chip on record.
    struct SerialBlock {
        QString jobKey;
        qint64 first = 0;
        int count = 0;
        qint64 gain = 0;
        QString station;
        QString reservedAt;
        qint64 used = 0;  // records whose serial number is in the block
    };
    std::vector<SerialBlock> serialBlocks(QString& error) const;
    // Serial numbers of the host's runs come from reserveSerials.
    void reserveSerialsFor(Host& host);
    std::vector<ProductionRecord> query(const RecordFilter& filter, QString& error) const;
    // How many records match (the filter's `newest` aside).
    qint64 count(const RecordFilter& filter, QString& error) const;
    // Chips (programming attempts: auto, program, code chips) per outcome
    // that started at or after `since` (ISO 8601 UTC); reads are not chips.
    std::vector<std::pair<QString, qint64>> outcomeCounts(const QString& since, QString& error) const;

private:
    friend class PgGuard;
    struct Pending {
        bool open = false;
        QDateTime started;
        QElapsedTimer timer;
        QString jobId;
        std::uint64_t attempt = 0;  // within the job
        QString command;
        std::array<std::unique_ptr<QCryptographicHash>, 3> hashes;  // main, user page, BSL
        qint64 serial = -1;
    };
    void started(Host& host, int channel);
    void sent(int channel, SentArea area, const std::uint8_t* bytes, std::size_t count);
    bool ended(Host& host, int channel, const Outcome& outcome, const std::string* code = nullptr);
    // Retries the rows that could not be written; true when none is left.
    bool writeUnwritten();
    std::vector<ProductionRecord> unwritten_;  // at most one per channel and a few more
    Host* attached_ = nullptr;
    bool createSchema(QString& error);
    bool insertHere(const ProductionRecord& record, QString& error);
    // A shared database: prepares a connection just opened.
    bool prepareShared(QString& error);
    bool reconnectNow();
    void tick();
    // Forwards the oldest `maxRows` waiting records, as one statement;
    // `when` names the moment for the trace ("chip-end", "idle", ...).
    void forward(int maxRows, const char* when);
    void lost(const QString& why);
    void queue(const ProductionRecord& r, QString& error, bool& ok);
    void deadLetter(const ProductionRecord& r, const QString& reason);
    void report();
    bool anyChipOpen() const;
    void closeConnection();

    std::unique_ptr<RecordsOutbox> outbox_;  // only beside a shared database
    std::unique_ptr<PgTarget> target_;
    std::unique_ptr<StatementWatchdog> watchdog_;
    std::unique_ptr<PgProbe> probe_;
    std::unique_ptr<QTimer> pump_;
    struct CloseFile {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, CloseFile> trace_;  // VELCOR_RECORDS_TRACE
    bool sharedUp_ = true;
    qint64 backlog_ = 0;        // records waiting for this store's destination
    qint64 forwardedRun_ = 0;   // forwarded since the backlog last was empty
    qint64 nextProbeMs_ = 0;
    int backoffMs_ = 1000;
    QStringList notices_;
    RecordsError errorKind_ = RecordsError::None;
    Host* host_ = nullptr;
    QSqlError lastInsertError_;

    QString connection_;
    QString description_;
    QString destination_;
    QString station_;
    std::array<Pending, kChannelCount> pending_;
    std::uint64_t lastRun_ = 0;
    QString jobId_;
    std::uint64_t attempts_ = 0;
};

// The columns of a record, in the order the exports write them.
QStringList RecordColumns();
// A record's values in RecordColumns() order (numbers as text, -1 as empty).
QStringList RecordValues(const ProductionRecord& record);
// The records as CSV: a header line of RecordColumns(), then a line a record
// (fields with a comma, quote or line break quoted; a field a spreadsheet
// would take as a formula, starting with = + - @ tab or carriage return,
// gets a leading single quote).
QString RecordsToCsv(const std::vector<ProductionRecord>& records);

}  // namespace velcor
