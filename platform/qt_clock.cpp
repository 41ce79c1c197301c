/*
 * Gives the core's Clock on Qt: milliseconds since construction, the local wall time, and delayed
 * actions run by the event loop.
 */
#include "platform/qt_clock.h"

#include <QDateTime>
#include <QTimer>

namespace velcor {

QtClock::QtClock(QObject* parent) : QObject(parent) { elapsed_.start(); }

std::int64_t QtClock::nowMs() const { return elapsed_.elapsed(); }

WallTime QtClock::wallTime() const {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return WallTime{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
}

void QtClock::after(int ms, std::function<void()> action) {
    // With this as the context object, a pending action is dropped when the clock is destroyed
    // first.
    QTimer::singleShot(ms, Qt::PreciseTimer, this, [a = std::move(action)] { a(); });
}

}  // namespace velcor
