// The local outbox beside a shared database ("Records/outbox.sqlite"): the
// rows the database could not take yet, each with its destination (the
// database URL without password, normalised) so that it is forwarded only
// there, and the dead letters: rows a database refused as such (not an
// outage), kept with the reason, never blocking the rows behind them.
// Rows an older outbox held without a destination wait under the empty
// destination and are never forwarded by guess.
#pragma once
#include <QString>

#include <utility>
#include <vector>

#include "records/production_records.h"

namespace velcor {

class RecordsOutbox {
public:
    RecordsOutbox();
    ~RecordsOutbox();
    RecordsOutbox(const RecordsOutbox&) = delete;
    RecordsOutbox& operator=(const RecordsOutbox&) = delete;

    // False with `error` set (and `corrupt` when the file is not a usable
    // SQLite database).
    bool open(const QString& path, QString& error, bool& corrupt);
    QString path() const { return path_; }

    bool enqueue(const QString& destination, const ProductionRecord& r, QString& error);
    struct Item {
        qint64 seq = 0;
        ProductionRecord record;
    };
    // The oldest `limit` rows waiting for `destination`, oldest first.
    std::vector<Item> head(const QString& destination, int limit, QString& error);
    // In one transaction: the forwarded rows leave; the refused ones move to
    // the dead letters with their reasons.
    bool settle(const QString& destination, const std::vector<qint64>& forwarded,
                const std::vector<std::pair<Item, QString>>& refused, QString& error);
    // Puts a row straight among the dead letters.
    bool deadLetter(const QString& destination, const ProductionRecord& r, const QString& reason, QString& error);
    qint64 waiting(const QString& destination);

    struct Summary {
        QString destination;  // empty: queued by an older version, destination unknown
        qint64 waiting = 0;
        qint64 deadLetters = 0;
    };
    std::vector<Summary> summary(QString& error);
    struct DeadLetter {
        QString destination;
        QString reason;
        QString movedAt;
        ProductionRecord record;
    };
    std::vector<DeadLetter> deadLetters(QString& error);
    // Puts the dead letters of `destination` back at the end of its queue,
    // oldest first (once the cause is mended); how many, or -1 with `error`.
    qint64 requeueDeadLetters(const QString& destination, QString& error);

private:
    QString connection_;
    QString path_;
};

}  // namespace velcor
