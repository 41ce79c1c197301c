// Helpers of the GUI tests: waiting on the event loop, a program directory of
// its own per test, the unit simulator as a child process, and one host run
// with its window.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/host.h"
#include "app/host_internal.h"
#include "ui/main/MainEFM_X4.h"
#include "ui/main/app_session.h"
#include "support/fakes.h"

namespace velcor::guitest {

// Processes events until `done` holds or `ms` pass; returns `done()`.
inline bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

// Processes the events that are due now and those queued by them.
inline void Settle(int ms = 50) { QTest::qWait(ms); }

inline bool HaveSimulator() {
#ifdef VELCOR_UNITSIM_PATH
    return QFile::exists(VELCOR_UNITSIM_PATH);
#else
    return false;
#endif
}

// velcor-unitsim serving `units` units; the connection file goes to `configOut`.
class UnitSimulator {
public:
    // `extra`: further options ("--chip", "3:absent", ...).
    UnitSimulator(int units, const QString& configOut, const QStringList& extra = {}) {
#ifdef VELCOR_UNITSIM_PATH
        process_.setProgram(VELCOR_UNITSIM_PATH);
        process_.setArguments(QStringList{"--units", QString::number(units), "--config-out", configOut} + extra);
        process_.start();
        ready_ = process_.waitForStarted(5000) && WaitFor([&] { return QFile::exists(configOut); }, 5000);
#else
        (void)units;
        (void)configOut;
        (void)extra;
#endif
    }
    ~UnitSimulator() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(3000)) {
                process_.kill();
                process_.waitForFinished(3000);
            }
        }
    }
    bool ready() const { return ready_; }
    QString output() { return QString::fromUtf8(process_.readAllStandardOutput()); }

private:
    QProcess process_;
    bool ready_ = false;
};

// A connection file that lists no port: the search finds nothing and touches
// no device of the machine.
inline void WriteEmptyConnectionFile(const QString& dir) {
    QFile f(QDir(dir).filePath("ConfigRtq.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Connection]\r\nTOTDEV=0\r\n");
}

// The scripted operator that also keeps the title and filter of every file
// dialog it was asked to show.
class DialogRecordingOperator : public testing::ScriptedOperator {
public:
    struct Dialog {
        bool save = false;
        std::string title;
        std::string filter;
    };
    std::optional<std::string> chooseOpenFile(const std::string& title, const std::string& filter) override {
        dialogs.push_back({false, title, filter});
        return ScriptedOperator::chooseOpenFile(title, filter);
    }
    std::optional<std::string> chooseSaveFile(const std::string& title, const std::string& filter) override {
        dialogs.push_back({true, title, filter});
        return ScriptedOperator::chooseSaveFile(title, filter);
    }
    std::vector<Dialog> dialogs;
};

// One run of the host: its own program directory, scripted message boxes.
class HostRun {
public:
    explicit HostRun(Edition edition, std::vector<std::string> args = {}) {
        ui::LaunchOptions options;
        options.appDir = dir.path();
        options.hostArgs = std::move(args);
        session = std::make_unique<ui::AppSession>(edition, options, &op);
    }
    ~HostRun() {
        if (session && window().isVisible()) window().close();
        session.reset();
    }
    ui::TEFMProgrammer& window() { return session->window(); }
    Host& host() { return session->host(); }
    QString appDir() const { return dir.path(); }
    // Shows the window and waits until the start-up has run.
    void start() {
        window().show();
        ASSERT_TRUE(WaitFor([&] { return !host().log.lines().empty(); }, 3000)) << "the start-up did not run";
    }
    int logLinesContaining(const std::string& text) const {
        int n = 0;
        for (const auto& l : session->host().log.lines())
            if (l.find(text) != std::string::npos) ++n;
        return n;
    }

    QTemporaryDir dir;
    DialogRecordingOperator op;
    std::unique_ptr<ui::AppSession> session;
};

inline const char* EditionName(Edition e) { return e == Edition::English ? "English" : "Chinese"; }

}  // namespace velcor::guitest
