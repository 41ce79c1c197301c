#include "platform/iso_time.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

namespace velcor {

bool ParseIsoTime(const QString& text, QString& stored) {
    QDateTime d = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!d.isValid()) d = QDateTime::fromString(text, Qt::ISODate);
    // A date alone, and nothing after it (Qt reads the date at the head of
    // "2026-12-13T25:00" or "2026-12-13 junk" and drops the rest).
    if (!d.isValid() && text.size() == 10) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        if (day.isValid()) d = QDateTime(day, QTime(0, 0), QTimeZone::utc());
    }
    if (!d.isValid()) return false;
    if (d.timeSpec() == Qt::LocalTime) d.setTimeZone(QTimeZone::utc());
    const QDateTime utc = d.toUTC();
    if (utc.date().year() < 1970 || utc.date().year() > 9999) return false;
    stored = utc.toString(Qt::ISODateWithMs);
    return true;
}

}  // namespace velcor
