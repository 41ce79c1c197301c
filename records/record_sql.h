// The columns of a record row as SQL, shared by the store, the local outbox
// and its dead letters: one list, bound and read in one order.
#pragma once
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include "records/pg_target.h"
#include "records/production_records.h"

namespace velcor {

// "record_key TEXT NOT NULL, job_id TEXT NOT NULL, ..." (no key constraint).
QString RecordColumnDefs();
// "record_key, job_id, ..." in the order BindRecord binds and ReadRecord reads.
QString RecordColumnNames();
// "?,?,..." for RecordColumnNames().
QString RecordPlaceholders();
void BindRecord(QSqlQuery& q, const ProductionRecord& r);
// The record whose columns start at `first` in a row selected with RecordColumnNames().
ProductionRecord ReadRecord(const QSqlQuery& q, int first);
// A text field with a NUL character (PostgreSQL text cannot hold one), or empty.
QString NulField(const ProductionRecord& r);
// SQLite's "file is not a database" or "database disk image is malformed".
bool SqliteCorrupt(const QSqlError& e);

// Bounds every statement on the shared database: armed while it runs.
class PgGuard {
public:
    explicit PgGuard(const ProductionRecords& r) : dog_(r.watchdog_.get()) {
        if (dog_ == nullptr || !r.target_) return;
        dog_->arm(PgSocket(QSqlDatabase::database(r.connection_, false)), r.target_->statementTimeoutMs + 1500);
    }
    ~PgGuard() {
        if (dog_ != nullptr) dog_->disarm();
    }
    PgGuard(const PgGuard&) = delete;
    PgGuard& operator=(const PgGuard&) = delete;

private:
    StatementWatchdog* dog_;
};

}  // namespace velcor
