#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "records/production_records.h"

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
    QString sql = QStringLiteral(
        "SELECT record_key, job_id, started_at, ended_at, station, channel, port, unit, hardware, part, command,"
        " sha256_main, sha256_user, sha256_bsl, serial_number, project_file, outcome, unit_status,"
        " mismatch_address, duration_ms, code FROM chip_records") + Where(f, binds);
    if (f.newest > 0) sql += QStringLiteral(" ORDER BY started_at DESC, channel DESC LIMIT %1").arg(f.newest);
    else sql += QStringLiteral(" ORDER BY started_at, channel");
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& v : binds) q.addBindValue(v);
    if (!q.exec()) {
        error = QStringLiteral("records: ") + q.lastError().text();
        return out;
    }
    auto num = [&](int i) { return q.value(i).isNull() ? qint64{-1} : q.value(i).toLongLong(); };
    while (q.next()) {
        ProductionRecord r;
        r.key = q.value(0).toString();
        r.jobId = q.value(1).toString();
        r.startedAt = q.value(2).toString();
        r.endedAt = q.value(3).toString();
        r.station = q.value(4).toString();
        r.channel = q.value(5).toInt();
        r.port = q.value(6).toString();
        r.unit = q.value(7).toString();
        r.hardware = q.value(8).toString();
        r.part = q.value(9).toString();
        r.command = q.value(10).toString();
        r.sha256Main = q.value(11).toString();
        r.sha256User = q.value(12).toString();
        r.sha256Bsl = q.value(13).toString();
        r.serialNumber = num(14);
        r.projectFile = q.value(15).toString();
        r.outcome = q.value(16).toString();
        r.unitStatus = static_cast<int>(num(17));
        r.mismatchAddress = num(18);
        r.durationMs = num(19);
        r.code = q.value(20).toString();
        out.push_back(std::move(r));
    }
    return out;
}

namespace {

QString CsvField(const QString& v) {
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
