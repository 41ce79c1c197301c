#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "records/pg_target.h"
#include "records/production_records.h"
#include "records/record_sql.h"

namespace velcor {

namespace {

// The WHERE clause of a filter and the values it binds.
QString Where(const RecordFilter& f, QVariantList& binds) {
    QString sql = QStringLiteral(" WHERE 1=1");
    // Times are stored as UTC ISO 8601 text, which sorts as time does.
    if (!f.since.isEmpty()) {
        sql += QStringLiteral(" AND started_at >= ?");
        binds << f.since;
    }
    if (!f.until.isEmpty()) {
        sql += QStringLiteral(" AND started_at < ?");
        binds << f.until;
    }
    if (!f.part.isEmpty()) {
        sql += QStringLiteral(" AND part = ?");
        binds << f.part;
    }
    if (f.outcome == QLatin1String("ok")) sql += QStringLiteral(" AND outcome = 'ok'");
    else if (f.outcome == QLatin1String("fail")) sql += QStringLiteral(" AND outcome <> 'ok'");
    if (f.serial >= 0) {
        sql += QStringLiteral(" AND serial_number = ?");
        binds << f.serial;
    }
    return sql;
}

}  // namespace

qint64 ProductionRecords::count(const RecordFilter& f, QString& error) const {
    QVariantList binds;
    PgGuard guard(*this);
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM chip_records") + Where(f, binds));
    for (const QVariant& v : binds) q.addBindValue(v);
    if (!q.exec() || !q.next()) {
        error = QStringLiteral("records: ") + q.lastError().text();
        return 0;
    }
    return q.value(0).toLongLong();
}

std::vector<std::pair<QString, qint64>> ProductionRecords::outcomeCounts(const QString& since, QString& error) const {
    std::vector<std::pair<QString, qint64>> out;
    PgGuard guard(*this);
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // Chips only: programming attempts (auto, program, a chip that took a
    // barcode or station code), not reads or single steps.
    q.prepare(QStringLiteral(
        "SELECT outcome, COUNT(*) FROM chip_records WHERE started_at >= ?"
        " AND (command IN ('auto', 'program') OR COALESCE(code, '') <> '')"
        " GROUP BY outcome ORDER BY outcome"));
    q.addBindValue(since);
    if (!q.exec()) {
        error = QStringLiteral("records: ") + q.lastError().text();
        return out;
    }
    while (q.next()) out.emplace_back(q.value(0).toString(), q.value(1).toLongLong());
    return out;
}

std::vector<ProductionRecord> ProductionRecords::query(const RecordFilter& f, QString& error) const {
    std::vector<ProductionRecord> out;
    QVariantList binds;
    QString sql = QStringLiteral("SELECT ") + RecordColumnNames() + QStringLiteral(" FROM chip_records") + Where(f, binds);
    if (f.newest > 0) sql += QStringLiteral(" ORDER BY started_at DESC, channel DESC LIMIT %1").arg(f.newest);
    else sql += QStringLiteral(" ORDER BY started_at, channel");
    PgGuard guard(*this);
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& v : binds) q.addBindValue(v);
    if (!q.exec()) {
        error = QStringLiteral("records: ") + q.lastError().text();
        return out;
    }
    while (q.next()) out.push_back(ReadRecord(q, 0));
    return out;
}

namespace {

// A spreadsheet takes a cell that starts with = + - @ (or a tab or carriage
// return before one) as a formula: such a cell gets a leading single quote,
// which shows as text and runs nothing.
QString CsvField(const QString& value) {
    QString v = value;
    if (!v.isEmpty() && (v[0] == '=' || v[0] == '+' || v[0] == '-' || v[0] == '@' || v[0] == '\t' || v[0] == '\r'))
        v.prepend('\'');
    if (!v.contains(',') && !v.contains('"') && !v.contains('\n') && !v.contains('\r')) return v;
    QString q = v;
    q.replace('"', QStringLiteral("\"\""));
    return '"' + q + '"';
}

}  // namespace

QString RecordsToCsv(const std::vector<ProductionRecord>& records) {
    QString out = RecordColumns().join(',') + '\n';
    for (const auto& r : records) {
        QStringList v = RecordValues(r);
        for (QString& x : v) x = CsvField(x);
        out += v.join(',') + '\n';
    }
    return out;
}

}  // namespace velcor
