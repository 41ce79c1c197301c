// Progress dialog of the program and verify operations (TProgressForm). It
// shows ProgressOperation and drives its two timers (TimerTx 40 ms, TimerRx
// 20 ms); it closes itself when the operation ends.
#pragma once
#include <QDialog>

class QLabel;
class QProgressBar;
class QTimer;

namespace velcor::fwup {
class Clock;
class ProgressOperation;
}  // namespace velcor::fwup

class TProgressForm : public QDialog {
    Q_OBJECT

public:
    TProgressForm(velcor::fwup::ProgressOperation& op, velcor::fwup::Clock& clock, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private slots:
    void TimerTick();

private:
    void Sync();
    void Schedule();

    velcor::fwup::ProgressOperation& op_;
    velcor::fwup::Clock& clock_;
    bool started_ = false;
    QLabel* Label1 = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QTimer* pump_ = nullptr;
};
