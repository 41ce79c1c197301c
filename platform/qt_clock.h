// The core's clock on the Qt event loop.
#pragma once
#include <QElapsedTimer>
#include <QObject>

#include "engine/interfaces.h"

namespace velcor {

class QtClock : public QObject, public Clock {
    Q_OBJECT
public:
    explicit QtClock(QObject* parent = nullptr);
    std::int64_t nowMs() const override;
    WallTime wallTime() const override;
    void after(int ms, std::function<void()> action) override;

private:
    QElapsedTimer elapsed_;
};

}  // namespace velcor
