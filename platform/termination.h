// SIGINT and SIGTERM as an event on the Qt thread, so that a program runs its
// normal shutdown (ports closed in order, the session log written) instead of
// dying where it stands. One watch per process.
#pragma once
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace velcor {

class TerminationWatch : public QObject {
public:
    // `onSignal` runs on the thread that built the watch, once per signal.
    explicit TerminationWatch(std::function<void(int signal)> onSignal);
    ~TerminationWatch() override;
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

private:
    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace velcor
