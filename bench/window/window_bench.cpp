// The whole window against simulated units, driven from outside the way an
// operator drives it: the part and the main image given at launch, the units
// found through ConfigRtq.ini, the Auto button clicked again and again, every
// channel's end heard through the Host's signals.
//
//   velcor_window_bench shift --unitsim PATH --load FILE [--units 10] [--chips 10000]
//     Endurance: Auto until CHIPS chips are done, with an on-line serial number
//     and the production records on SQLite in the temporary data directory.
//     The resident set (VmRSS) and the open files (/proc/self/fd) after the
//     first 100 chips and at the end; then the records in the store and their
//     serial numbers. Goals: RSS grows by less than 5 MiB, the open files stay
//     the same, one record a chip, no serial number twice.
//
//   velcor_window_bench probe --unitsim PATH --load FILE [--units 10]
//     Responsiveness: one Auto on paced units (velcor-unitsim --pace) while a
//     5 ms timer in the window's thread measures how late the event loop
//     serves it. Goals: p99 under 16 ms, max under 50 ms; the worst moments are
//     printed with the log line the host wrote just before them.
//
// Exits 0 when every goal is met, 1 when one is missed, 2 on a setup error.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/host.h"
#include "engine/commands.h"
#include "records/production_records.h"
#include "ui/main/MainEFM_X4.h"
#include "ui/main/app_session.h"

namespace {

using namespace velcor;

constexpr const char* kPart = "EFM32GG990F1024";
constexpr std::uint32_t kFirstSerial = 0x1000;
constexpr const char* kSerialAddress = "0x00002000";

// Answers every box at once and keeps only the last text: a long run must not
// keep what it was told.
class QuietOperator : public Operator {
public:
    void information(const std::string& text) override { note("info: " + text); }
    void error(const std::string& text) override { note("error: " + text); }
    Answer question(const std::string& text, Buttons) override {
        note("question: " + text);
        return Answer::Abort;
    }
    void beep() override {}
    std::optional<std::string> chooseOpenFile(const std::string&, const std::string&) override { return {}; }
    std::optional<std::string> chooseSaveFile(const std::string&, const std::string&) override { return {}; }

    long boxes = 0;
    std::string last;

private:
    void note(std::string text) {
        ++boxes;
        last = std::move(text);
    }
};

struct Options {
    QString mode;
    QString unitsim;
    QString load;
    int units = 10;
    long chips = 10000;
    // Ends the process without tearing anything down once the figures are
    // out, so a heap profiler reports every block still held as not freed.
    bool keepHeap = false;
};

void Usage() {
    std::fprintf(stderr,
                 "usage: velcor_window_bench shift|probe --unitsim PATH --load FILE [--units N] [--chips N] [--keep-heap]\n");
}

bool Parse(const QStringList& args, Options& o) {
    if (args.size() < 2) return false;
    o.mode = args[1];
    if (o.mode != "shift" && o.mode != "probe") return false;
    for (int i = 2; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--keep-heap") {
            o.keepHeap = true;
            continue;
        }
        if (i + 1 >= args.size()) return false;
        const QString v = args[++i];
        bool ok = true;
        if (a == "--unitsim") o.unitsim = v;
        else if (a == "--load") o.load = v;
        else if (a == "--units") o.units = v.toInt(&ok);
        else if (a == "--chips") o.chips = v.toLong(&ok);
        else return false;
        if (!ok) return false;
    }
    return !o.unitsim.isEmpty() && !o.load.isEmpty() && o.units >= 1 && o.units <= kChannelCount && o.chips >= 1;
}

// Runs the event loop until `done` holds or `ms` pass; returns `done()`.
bool WaitFor(const std::function<bool()>& done, int ms) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

long ResidentKiB() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

long OpenFiles() {
    return static_cast<long>(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

bool AnyBusy(const Host& h) {
    if (CommandStarting(h.engine())) return true;
    for (int ch = 0; ch < kChannelCount; ++ch)
        if (h.engine().link.channel(ch).busy) return true;
    return false;
}

// The simulated units, stopped with the bench.
class Units {
public:
    bool start(const Options& o, const QString& configOut, bool paced) {
        QStringList args{"--units", QString::number(o.units), "--config-out", configOut};
        if (paced) args << "--pace";
        process_.setProgram(o.unitsim);
        process_.setArguments(args);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start();
        if (!process_.waitForStarted(5000)) return false;
        const QByteArray last = "DEV" + QByteArray::number(o.units);
        return WaitFor(
            [&] {
                QFile f(configOut);
                return f.open(QIODevice::ReadOnly) && f.readAll().contains(last);
            },
            10000);
    }
    ~Units() { stop(); }
    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }

private:
    QProcess process_;
};

// The window with its job prepared and every unit identified.
class Bench {
public:
    explicit Bench(const Options& o) : o_(o) {}

    bool setUp(bool paced) {
        if (!dir_.isValid()) return fail("no temporary directory");
        if (!units_.start(o_, QDir(dir_.path()).filePath("ConfigRtq.ini"), paced)) return fail("the units did not start");
        ui::LaunchOptions launch;
        launch.appDir = dir_.path();
        launch.part = kPart;
        launch.load = o_.load;
        session_ = std::make_unique<ui::AppSession>(Edition::English, launch, &op_);
        Host& h = host();
        h.operationEnded.connect([this](int, const Outcome& outcome) {
            ++ended_;
            if (outcome.failed()) ++failed_;
        });
        session_->start();
        const bool ready = WaitFor(
            [&] {
                return h.engine().state.unitCount >= o_.units && logHas("Load object file of") && !AnyBusy(h);
            },
            30000);
        if (!ready)
            return fail("the window did not find " + std::to_string(o_.units) + " units or load the image (" +
                        std::to_string(h.engine().state.unitCount) + " found)");
        auto* button = window().controlAs<QAbstractButton>("AutoSpdBtn");
        if (button == nullptr) return fail("no AutoSpdBtn");
        autoButton_ = button;
        return true;
    }

    // Every chip gets the next on-line serial number.
    void serialNumbersOn() {
        OptionsModel& o = host().options;
        o.setChecked("CheckBoxSN", true);
        o.setChecked("ChkBoxPCSN", true);
        o.setText("AddrEdit", kSerialAddress);
        char first[16];
        std::snprintf(first, sizeof first, "0x%08X", kFirstSerial);
        o.setText("SNEdit", first);
    }

    // One click on Auto; true when every unit's channel ended.
    bool runAuto(int timeoutMs) {
        Host& h = host();
        const long before = ended_;
        if (!autoButton_->isEnabled()) return fail("the Auto button is disabled");
        autoButton_->click();
        const bool done = WaitFor([&] { return ended_ - before >= o_.units && !AnyBusy(h); }, timeoutMs);
        if (!done) return fail("Auto did not end on every channel (" + std::to_string(ended_ - before) + " ended)");
        return true;
    }

    bool fail(const std::string& why) {
        std::fprintf(stderr, "velcor_window_bench: %s\n", why.c_str());
        if (op_.boxes > 0) std::fprintf(stderr, "  last message box: %s\n", op_.last.c_str());
        if (session_) {
            const auto& lines = host().log.lines();
            const std::size_t from = lines.size() > 8 ? lines.size() - 8 : 0;
            for (std::size_t i = from; i < lines.size(); ++i) std::fprintf(stderr, "  log: %s\n", lines[i].c_str());
        }
        return false;
    }

    bool logHas(const std::string& text) {
        for (const auto& l : host().log.lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    Host& host() { return session_->host(); }
    ui::TEFMProgrammer& window() { return session_->window(); }
    long ended() const { return ended_; }
    long failed() const { return failed_; }
    const QuietOperator& op() const { return op_; }
    QString dataDir() { return QString::fromStdString(host().engine().dataDir); }

    // Stops the units, removes the data directory and ends the process as it
    // stands.
    [[noreturn]] void abandon() {
        units_.stop();
        dir_.remove();
        _exit(0);
    }

    void close() {
        if (session_ && window().isVisible()) window().close();
    }

private:
    const Options& o_;
    QTemporaryDir dir_;
    Units units_;
    QuietOperator op_;
    std::unique_ptr<ui::AppSession> session_;
    QAbstractButton* autoButton_ = nullptr;
    long ended_ = 0;
    long failed_ = 0;
};

int Shift(const Options& o) {
    Bench b(o);
    if (!b.setUp(false)) return 2;
    b.serialNumbersOn();
    const long runs = (o.chips + o.units - 1) / o.units;
    const long chips = runs * o.units;
    QElapsedTimer clock;
    clock.start();
    long rssFirst = -1, fdFirst = -1;
    // The message log keeps its last LogModel::kMaxLines lines: until it is
    // full, what it holds grows by design.
    long rssLogFull = -1, chipsLogFull = -1;
    for (long run = 0; run < runs; ++run) {
        if (!b.runAuto(60000)) return 2;
        if (rssFirst < 0 && b.ended() >= 100) {
            rssFirst = ResidentKiB();
            fdFirst = OpenFiles();
            std::fprintf(stderr, "after %ld chips: RSS %ld KiB, %ld open files\n", b.ended(), rssFirst, fdFirst);
        }
        if (rssLogFull < 0 && b.host().log.size() >= LogModel::kMaxLines) {
            rssLogFull = ResidentKiB();
            chipsLogFull = b.ended();
            std::fprintf(stderr, "the log is full after %ld chips: RSS %ld KiB\n", chipsLogFull, rssLogFull);
        }
        if ((run + 1) % 100 == 0)
            std::fprintf(stderr, "%ld chips, %.0f s, RSS %ld KiB\n", b.ended(), clock.elapsed() / 1000.0, ResidentKiB());
    }
    if (rssFirst < 0) {
        rssFirst = ResidentKiB();
        fdFirst = OpenFiles();
    }
    const long rssEnd = ResidentKiB();
    const long fdEnd = OpenFiles();
    const double seconds = clock.elapsed() / 1000.0;
    if (o.keepHeap) {
        std::printf("window shift: %ld chips in %.1f s; RSS %ld KiB after the first 100, %ld at the end\n", b.ended(),
                    seconds, rssFirst, rssEnd);
        std::fflush(stdout);
        b.abandon();
    }
    const long failed = b.failed();
    const QString dataDir = b.dataDir();
    b.close();

    // What the store holds, through a connection of its own.
    ProductionRecords store;
    QString error;
    std::vector<ProductionRecord> rows;
    if (!store.open({}, dataDir, error) || (rows = store.query({}, error), !error.isEmpty())) {
        std::fprintf(stderr, "velcor_window_bench: the records: %s\n", qPrintable(error));
        return 2;
    }
    std::set<qint64> serials;
    long withoutSerial = 0;
    for (const auto& r : rows) {
        if (r.serialNumber < 0) ++withoutSerial;
        else serials.insert(r.serialNumber);
    }
    const long twice = static_cast<long>(rows.size()) - withoutSerial - static_cast<long>(serials.size());

    const long growth = rssEnd - rssFirst;
    const bool rssOk = growth < 5 * 1024;
    const bool fdOk = fdEnd <= fdFirst;
    const bool recordsOk = static_cast<long>(rows.size()) == chips;
    const bool serialsOk = twice == 0 && withoutSerial == 0;
    const bool chipsOk = failed == 0 && b.ended() == chips;
    std::printf("window shift: %ld chips on %d units (%ld Auto runs) in %.1f s, %ld failed\n", b.ended(), o.units,
                runs, seconds, failed);
    std::printf("%-22s %12s %12s %10s  %s\n", "", "first 100", "end", "change", "goal");
    std::printf("%-22s %12ld %12ld %10ld  %s\n", "RSS KiB", rssFirst, rssEnd, growth,
                rssOk ? "met (< 5120)" : "MISSED (< 5120)");
    std::printf("%-22s %12ld %12ld %10ld  %s\n", "open files", fdFirst, fdEnd, fdEnd - fdFirst,
                fdOk ? "met (flat)" : "MISSED (flat)");
    std::printf("records %zu for %ld chips: %s; serial numbers: %zu distinct, %ld twice, %ld without: %s\n",
                rows.size(), chips, recordsOk ? "met" : "MISSED", serials.size(), twice, withoutSerial,
                serialsOk ? "met" : "MISSED");
    if (rssLogFull >= 0)
        std::printf("the message log reached its %zu lines after %ld chips (RSS %ld KiB); since then RSS grew %ld KiB\n",
                    LogModel::kMaxLines, chipsLogFull, rssLogFull, rssEnd - rssLogFull);
    if (b.op().boxes > 0) std::printf("message boxes: %ld, the last: %s\n", b.op().boxes, b.op().last.c_str());
    return rssOk && fdOk && recordsOk && serialsOk && chipsOk ? 0 : 1;
}

int Probe(const Options& o) {
    Bench b(o);
    if (!b.setUp(true)) return 2;

    // The log line the host wrote last, to name what ran before a late tick.
    std::string lastLine;
    b.host().log.lineAdded.connect([&](const std::string& line) { lastLine = line; });
    struct Late {
        double ms;
        double at;
        std::string before;
    };
    std::vector<double> lateness;
    std::vector<Late> worst;
    QElapsedTimer clock;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    qint64 previous = 0;
    std::string lineAtPrevious;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double late = (now - previous) / 1e6 - 5.0;
        lateness.push_back(late);
        worst.push_back({late, now / 1e9, lineAtPrevious});
        std::sort(worst.begin(), worst.end(), [](const Late& a, const Late& x) { return a.ms > x.ms; });
        if (worst.size() > 5) worst.pop_back();
        previous = now;
        lineAtPrevious = lastLine;
    });
    clock.start();
    probe.start(5);
    const bool done = b.runAuto(15 * 60 * 1000);
    probe.stop();
    const double seconds = clock.elapsed() / 1000.0;
    const long failed = b.failed();
    b.close();
    if (!done || lateness.empty()) return 2;

    std::vector<double> sorted = lateness;
    std::sort(sorted.begin(), sorted.end());
    auto pct = [&](double p) {
        const auto i = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
        return sorted[std::min(i, sorted.size() - 1)];
    };
    const double p50 = pct(0.50), p99 = pct(0.99), max = sorted.back();
    const bool ok = p99 < 16.0 && max < 50.0 && failed == 0;
    std::printf("window probe: one Auto on %d paced units in %.1f s, %ld failed; %zu ticks of a 5 ms timer\n", o.units,
                seconds, failed, lateness.size());
    std::printf("event-loop lateness ms: p50 %.2f, p99 %.2f, max %.2f (goal: p99 < 16, max < 50): %s\n", p50, p99, max,
                ok ? "met" : "MISSED");
    std::printf("the latest ticks:\n");
    for (const auto& w : worst)
        std::printf("  %7.2f ms late at %7.3f s, after \"%s\"\n", w.ms, w.at, w.before.c_str());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Options o;
    if (!Parse(app.arguments(), o)) {
        Usage();
        return 2;
    }
    return o.mode == "shift" ? Shift(o) : Probe(o);
}
