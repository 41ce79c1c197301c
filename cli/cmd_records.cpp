/*
 * Opens the production records store for the CLI commands and implements the records command. The
 * settings come from the records settings files, with --records, --station and --sn-reserve laid
 * over them. OpenRecords uses them to open the store, name its station and attach it to a chip
 * command's host; RecordsOpenFailure maps a failed open to an exit code. RunRecords validates its
 * filters, opens the store in the chosen data directory, optionally puts dead letters back in the
 * queue, flushes what waits and reports the outbox. It then prints the dead letters, the serial
 * blocks or the filtered records as a table, CSV or JSON lines.
 */
#include "cli/cmd_records.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "app/host.h"
#include "common/terminal_text.h"
#include "cli/link_session.h"
#include "platform/iso_time.h"
#include "records/production_records.h"
#include "records/records_settings.h"

namespace velcor::cli {

namespace {

// The records settings as the window reads them (the user's records.ini,
// else the station's, then VELCOR_RECORDS / VELCOR_STATION), with the
// command line over them. False when a settings file stands there but cannot
// be read: the defaults would send the records to another store.
bool CommandRecordsSettings(const Args& args, const std::string& dataDir, RecordsSettings& s) {
    // A non-empty error means a settings file exists but could not be read; that stops here rather
    // than falling back to the defaults.
    QString error;
    s = EffectiveRecordsSettings(QString::fromStdString(dataDir),
                                 QString::fromStdString(SystemConfigDir(ProgramDir(args))), &error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "velcor-cli: %s\n", TerminalSafe(error.toStdString()).c_str());
        return false;
    }
    // Options replace the file values; --sn-reserve can only turn reserving on, never off.
    if (args.has("--records")) s.url = QString::fromStdString(args.value("--records"));
    if (args.has("--station")) s.station = QString::fromStdString(args.value("--station"));
    if (args.has("--sn-reserve")) s.reserveSerials = true;
    return true;
}

void PrintTable(const std::vector<ProductionRecord>& rows) {
    // The table's columns; each row below gives one value per column, in this order.
    const QStringList head = {"started_at", "station", "ch", "port", "part", "command", "serial", "outcome",
                              "status", "ms", "sha256_main"};
    std::vector<QStringList> lines{head};
    // Negative serial and status values show as a dash, and the main hash is cut to its first 16
    // characters.
    for (const auto& r : rows)
        lines.push_back({r.startedAt, r.station, QString::number(r.channel), r.port, r.part, r.command,
                         r.serialNumber < 0 ? "-" : QString::number(r.serialNumber), r.outcome,
                         r.unitStatus < 0 ? "-" : QString::number(r.unitStatus), QString::number(r.durationMs),
                         r.sha256Main.isEmpty() ? "-" : r.sha256Main.left(16)});
    // Each column's width is its longest entry over the header and every row.
    std::vector<qsizetype> width(static_cast<std::size_t>(head.size()), 0);
    for (const auto& l : lines)
        for (qsizetype i = 0; i < l.size(); ++i)
            width[static_cast<std::size_t>(i)] = std::max(width[static_cast<std::size_t>(i)], l[i].size());
    for (const auto& l : lines) {
        QString out;
        for (qsizetype i = 0; i < l.size(); ++i) {
            if (i != 0) out += QStringLiteral("  ");
            // Every column but the last is padded to its width, so lines carry no trailing spaces;
            // two spaces separate the columns.
            out += i + 1 == l.size() ? l[i] : l[i].leftJustified(width[static_cast<std::size_t>(i)]);
        }
        // Cells come from the records and go through TerminalSafe before printing.
        std::printf("%s\n", TerminalSafe(out.toStdString()).c_str());
    }
    std::printf("%zu record(s)\n", rows.size());
}

}  // namespace

bool OpenRecords(ProductionRecords& records, Host& host, const Args& args) {
    QString error;
    RecordsSettings settings;
    if (!CommandRecordsSettings(args, host.engine().dataDir, settings)) return false;
    // A station from the settings wins over the one the store already holds. The name is checked
    // before the store is opened, so a bad name sends nothing.
    const QString station = settings.station.isEmpty() ? records.station() : settings.station;
    if (!ProductionRecords::ValidStation(station, error)) {
        std::fprintf(stderr, "velcor-cli: %s\n", error.toUtf8().constData());
        return false;
    }
    if (!records.open(settings.url, QString::fromStdString(host.engine().dataDir), error)) {
        std::fprintf(stderr, "velcor-cli: %s\n", error.toUtf8().constData());
        return false;
    }
    // Any notice from opening is split into lines, and each goes both to the host log and to
    // stderr.
    if (const QString notice = records.takeNotice(); !notice.isEmpty()) {
        for (const QString& line : notice.split('\n')) {
            host.LogLine(line.toStdString());
            std::fprintf(stderr, "velcor-cli: %s\n", line.toUtf8().constData());
        }
    }
    // The station, error handler and attachment are set only after a successful open. Serials are
    // reserved last, once the store is attached to the host.
    records.setStation(station);
    records.onError = [](const QString& e) { std::fprintf(stderr, "velcor-cli: %s\n", e.toUtf8().constData()); };
    records.attach(host);
    if (settings.reserveSerials) records.reserveSerialsFor(host);
    return true;
}

int RecordsOpenFailure(const ProductionRecords& records) {
    // A configuration the line cannot work with (or a station name refused
    // before the store was opened) is bad input; nothing was sent.
    return records.errorKind() == RecordsError::Other ? kExitFailure : kExitBadInput;
}

namespace {

// What waits in the local outbox, and for where (on stderr: the output
// stays the records).
void PrintOutbox(ProductionRecords& records) {
    QString error;
    // One entry per destination; the waiting and dead-letter counts are reported separately, and
    // each only when above zero. A summary error is printed after whatever entries were returned.
    for (const auto& w : records.outboxSummary(error)) {
        // An empty destination is shown as the fixed text instead of a blank.
        const QString where = w.destination.isEmpty() ? QStringLiteral("an unknown database (queued by an older version)")
                                                      : w.destination;
        if (w.waiting > 0)
            std::fprintf(stderr, "velcor-cli: %lld record(s) wait in %s for %s\n", static_cast<long long>(w.waiting),
                         records.outboxPath().toUtf8().constData(), where.toUtf8().constData());
        if (w.deadLetters > 0)
            std::fprintf(stderr, "velcor-cli: %lld record(s) refused by %s are kept aside in %s (dead letters)\n",
                         static_cast<long long>(w.deadLetters), where.toUtf8().constData(),
                         records.outboxPath().toUtf8().constData());
    }
    if (!error.isEmpty()) std::fprintf(stderr, "velcor-cli: %s\n", error.toUtf8().constData());
}

// The rows the shared databases refused, oldest first, with the reason.
int PrintDeadLetters(ProductionRecords& records) {
    QString error;
    // A read error gives exit 1, and no rows are printed.
    const auto dead = records.deadLetters(error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "velcor-cli: %s\n", error.toUtf8().constData());
        return kExitFailure;
    }
    for (const auto& d : dead) {
        // One line per dead letter: when it moved, where to, C plus the channel, the station,
        // start time and key, and the reason with its whitespace collapsed so that it stays on one
        // line.
        const QString line = QStringLiteral("%1  %2  C%3  %4  %5  %6  %7")
                                 .arg(d.movedAt, d.destination)
                                 .arg(d.record.channel)
                                 .arg(d.record.station, d.record.startedAt, d.record.key, d.reason.simplified());
        std::printf("%s\n", TerminalSafe(line.toStdString()).c_str());
    }
    std::printf("%zu dead letter(s)\n", dead.size());
    return kExitOk;
}

int PrintSerialBlocks(const ProductionRecords& records) {
    QString error;
    const auto blocks = records.serialBlocks(error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "velcor-cli: %s\n", error.toUtf8().constData());
        return kExitFailure;
    }
    for (const auto& b : blocks) {
        // The last number of a block is first plus count - 1 steps of gain, e.g. first 0x100,
        // count 10 and gain 2 give 0x112.
        const qint64 last = b.first + (b.count - 1) * b.gain;
        std::printf("%s  %s  0x%08llX..0x%08llX  %d number(s), gain %lld, %lld on record",
                    b.reservedAt.toUtf8().constData(), b.station.toUtf8().constData(),
                    static_cast<unsigned long long>(b.first), static_cast<unsigned long long>(last), b.count,
                    static_cast<long long>(b.gain), static_cast<long long>(b.used));
        // A block with fewer used numbers than reserved says how many were never on record.
        if (b.used < b.count)
            std::printf(", %lld never reached a chip on record (run stopped, channel not started, or its record"
                        " still queued)",
                        static_cast<long long>(b.count - b.used));
        std::printf("  %s\n", b.jobKey.toUtf8().constData());
    }
    std::printf("%zu block(s)\n", blocks.size());
    return kExitOk;
}

}  // namespace

int RunRecords(const Args& args) {
    if (!args.operands.empty()) {
        std::fprintf(stderr, "velcor-cli: records takes no arguments\n");
        return kExitBadInput;
    }
    RecordFilter f;
    // --since and --until are parsed the same way; the first one that does not parse stops the
    // command.
    for (const auto& [opt, field] : {std::pair{"--since", &f.since}, std::pair{"--until", &f.until}}) {
        if (!args.has(opt)) continue;
        if (!ParseIsoTime(QString::fromStdString(args.value(opt)), *field)) {
            std::fprintf(stderr, "velcor-cli: %s takes an ISO 8601 time (2026-12-13 or 2026-12-13T08:00:00Z), got '%s'\n",
                         opt, args.value(opt).c_str());
            return kExitBadInput;
        }
    }
    f.part = QString::fromStdString(args.value("--part"));
    f.outcome = QString::fromStdString(args.value("--outcome"));
    // --outcome accepts only ok or fail.
    if (args.has("--outcome") && f.outcome != "ok" && f.outcome != "fail") {
        std::fprintf(stderr, "velcor-cli: --outcome takes ok or fail\n");
        return kExitBadInput;
    }
    if (args.has("--serial")) {
        bool ok = false;
        // Base 0 lets the serial be given in decimal, in hex with 0x or in octal with a leading 0,
        // e.g. 0x1F gives 31; negative numbers are refused.
        f.serial = QString::fromStdString(args.value("--serial")).toLongLong(&ok, 0);
        if (!ok || f.serial < 0) {
            std::fprintf(stderr, "velcor-cli: --serial takes a number, got '%s'\n", args.value("--serial").c_str());
            return kExitBadInput;
        }
    }
    // An explicit --format wins; otherwise --json picks json, and the default is table.
    const std::string format = args.value("--format", args.has("--json") ? "json" : "table");
    if (format != "table" && format != "csv" && format != "json") {
        std::fprintf(stderr, "velcor-cli: --format takes table, csv or json\n");
        return kExitBadInput;
    }
    bool fellBack = false;
    // The data directory is chosen from the program directory, and the records store opens in it.
    const std::string dataDir = ChooseDataDir(ProgramDir(args), fellBack);
    ProductionRecords records;
    QString error;
    RecordsSettings settings;
    // Unreadable settings are bad input; a failed open is mapped to its exit code by
    // RecordsOpenFailure.
    if (!CommandRecordsSettings(args, dataDir, settings)) return kExitBadInput;
    if (!records.open(settings.url, QString::fromStdString(dataDir), error)) {
        std::fprintf(stderr, "velcor-cli: %s\n", error.toUtf8().constData());
        return RecordsOpenFailure(records);
    }
    // Dead letters put back in the queue once their cause is mended: they go
    // with the rest (a row refused again returns to the dead letters).
    if (args.has("--resend-dead-letters")) {
        // Putting dead letters back needs a shared destination; with none, the request is refused
        // before anything moves.
        if (records.destination().isEmpty()) {
            std::fprintf(stderr, "velcor-cli: --resend-dead-letters takes a shared database (--records postgresql://...)\n");
            return kExitBadInput;
        }
        const qint64 moved = records.resendDeadLetters(error);
        // A negative count signals failure, with error filled in.
        if (moved < 0) {
            std::fprintf(stderr, "velcor-cli: %s\n", error.toUtf8().constData());
            return kExitFailure;
        }
        std::fprintf(stderr, "velcor-cli: %lld dead letter(s) put back in the queue for %s\n", static_cast<long long>(moved),
                     records.destination().toUtf8().constData());
    }
    // The records waiting for this database go first (a bounded while),
    // so that the answer holds them.
    records.flush(5000);
    if (const QString notice = records.takeNotice(); !notice.isEmpty())
        for (const QString& line : notice.split('\n')) std::fprintf(stderr, "velcor-cli: %s\n", line.toUtf8().constData());
    PrintOutbox(records);
    // Dead letters are read before the reachability check, so they can be listed while the shared
    // database is down; the serial blocks and the records query need it reachable.
    if (args.has("--dead-letters")) return PrintDeadLetters(records);
    if (records.sharedDown()) {
        std::fprintf(stderr, "velcor-cli: the records of %s cannot be read while it cannot be reached\n",
                     records.description().toUtf8().constData());
        return kExitFailure;
    }
    if (args.has("--serials")) return PrintSerialBlocks(records);
    // A query error gives exit 1, with nothing printed on stdout.
    const auto rows = records.query(f, error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "velcor-cli: %s\n", error.toUtf8().constData());
        return kExitFailure;
    }
    if (format == "table") {
        PrintTable(rows);
    } else if (format == "csv") {
        // RecordsToCsv builds the whole text, which is printed as it is, with no newline added.
        std::printf("%s", RecordsToCsv(rows).toUtf8().constData());
    } else {
        // JSON lines: one record a line, then the summary.
        const QStringList cols = RecordColumns();
        // Each record first gets every column as its text value. The fields inserted next replace
        // any column of the same name with a number, or with null for a negative value.
        for (const auto& r : rows) {
            QJsonObject o{{"event", "record"}};
            const QStringList v = RecordValues(r);
            for (qsizetype i = 0; i < cols.size(); ++i) o.insert(cols[i], v[i]);
            o.insert("channel", r.channel);
            o.insert("duration_ms", static_cast<double>(r.durationMs));
            o.insert("serial_number", r.serialNumber < 0 ? QJsonValue() : QJsonValue(static_cast<double>(r.serialNumber)));
            o.insert("unit_status", r.unitStatus < 0 ? QJsonValue() : QJsonValue(r.unitStatus));
            o.insert("mismatch_address",
                     r.mismatchAddress < 0 ? QJsonValue() : QJsonValue(static_cast<double>(r.mismatchAddress)));
            std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
        }
        // Ends with a summary event that holds the row count and exit code 0.
        std::printf("%s\n", QJsonDocument(QJsonObject{{"event", "summary"},
                                                      {"command", "records"},
                                                      {"count", static_cast<qint64>(rows.size())},
                                                      {"exit", kExitOk}})
                                .toJson(QJsonDocument::Compact)
                                .constData());
    }
    return kExitOk;
}

}  // namespace velcor::cli
