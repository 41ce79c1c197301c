/*
 * Shows a ProgressOperation in a modal dialog that only mirrors the operation's caption, label and
 * position and pumps its timers through one single-shot QTimer. The first show queues FormShow.
 * Each later tick calls RunDue, then Sync copies the state into the widgets, and Schedule either
 * arms the pump for the next due time or accepts the dialog. It accepts once the operation is
 * closed or has nothing due.
 */
#include "upgrade/ui/ProgFwUpEFM.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "upgrade/fwup_clock.h"
#include "upgrade/progress_operation.h"

using namespace velcor::fwup;

TProgressForm::TProgressForm(ProgressOperation& op, Clock& clock, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), op_(op), clock_(clock) {
    setObjectName("ProgressForm");
    setModal(true);
    setCursor(Qt::WaitCursor);
    auto* column = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label1->setWordWrap(true);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    column->addWidget(Label1);
    column->addWidget(ProgressBar);
    pump_ = new QTimer(this);
    pump_->setSingleShot(true);
    connect(pump_, &QTimer::timeout, this, &TProgressForm::TimerTick);
    setFixedSize(420, 120);
}

void TProgressForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (started_) return;
    started_ = true;
    // Let the dialog paint first; the identity check at the start takes a moment.
    QTimer::singleShot(0, this, [this] {
        op_.FormShow();
        Sync();
        Schedule();
    });
}

void TProgressForm::reject() {
    // No title-bar buttons and no Escape: the dialog closes when the operation ends.
    if (op_.Closed()) QDialog::reject();
}

void TProgressForm::TimerTick() {
    op_.RunDue();
    Sync();
    Schedule();
}

void TProgressForm::Sync() {
    setWindowTitle(QString::fromStdString(op_.Caption()));
    Label1->setText(QString::fromStdString(op_.Label()));
    ProgressBar->setRange(0, op_.Maximum());
    // Position is clamped to 0..Maximum, so an out-of-range value shows as an empty or full bar
    // instead of being ignored by the bar.
    ProgressBar->setValue(std::clamp(op_.Position(), 0, op_.Maximum()));
}

// Past due times give a 0 ms shot and waits are capped at 1000 ms, as in the main window's
// Reschedule.
void TProgressForm::Schedule() {
    const auto due = op_.NextDue();
    if (op_.Closed() || !due) {
        pump_->stop();
        // accept ends the exec in RunProgress; reject only closes once the operation is closed, so
        // this is the usual way out.
        accept();
        return;
    }
    const std::uint64_t now = clock_.NowMs();
    const std::uint64_t wait = *due > now ? *due - now : 0;
    pump_->start(static_cast<int>(std::min<std::uint64_t>(wait, 1000)));
}
