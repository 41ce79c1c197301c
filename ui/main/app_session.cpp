/*
 * Turns the command line into LaunchOptions, builds the usage and help texts, and assembles one
 * run of the programmer: the clock, operator, port system, one serial port per channel, the core
 * Host and the main window. The ports are made before the Host and report to a forwarding
 * listener, which is pointed at the Host's listener once the Host exists. start shows the window
 * and uses single-shot Qt timers to prepare an optional job (part, object file, Auto) and an
 * optional screenshot and quit. The destructor unhooks the window and the port events before
 * releasing the Host.
 */
#include "ui/main/app_session.h"

#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include "platform/sysfs_ports.h"
#include "platform/qt_clock.h"
#include "platform/qt_serial_port.h"
#include "app/host.h"
#include "app/setup.h"
#include "engine/commands.h"
#include "app/part_by_name.h"
#include "app/object_files.h"
#include "ui/main/MainEFM_X4.h"
#include "ui/main/qt_operator.h"
#include "ui/main/window_modules.h"

namespace velcor::ui {

bool ParseLaunchOptions(const QStringList& args, LaunchOptions& out, QString& error) {
    // Resetting first means no field from an earlier parse survives, whether this parse succeeds
    // or fails.
    out = LaunchOptions{};
    bool optionsDone = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // After a bare "--", every word, even one starting with "--", is kept as a positional
        // argument.
        if (!optionsDone && a == "--") {
            optionsDone = true;
            continue;
        }
        if (!optionsDone && a.startsWith("--")) {
            QString name = a;
            QString value;
            bool hasValue = false;
            // The "--name=value" form splits at the first '=': "--part=A=B" gives the name
            // "--part" and the value "A=B".
            if (const int eq = a.indexOf('='); eq > 0) {
                name = a.left(eq);
                value = a.mid(eq + 1);
                hasValue = true;
            }
            if (name == "--auto") {
                out.autoRun = true;
                continue;
            }
            if (name == "--help") {
                out.help = true;
                continue;
            }
            // Any other word starting with "--" is an error; a single-dash word such as "-x" is
            // not an option here and falls through to hostArgs.
            if (name != "--app-dir" && name != "--screenshot" && name != "--quit-after" && name != "--part" &&
                name != "--series" && name != "--load") {
                error = QString("unknown option %1").arg(name);
                return false;
            }
            // In the separate-word form the next argument is taken as the value even if it starts
            // with "--", and ++i keeps the loop from reading it again.
            if (!hasValue) {
                if (i + 1 >= args.size()) {
                    error = QString("option %1 needs a value").arg(name);
                    return false;
                }
                value = args.at(++i);
            }
            // Both "--load=" and an empty next argument end up here.
            if (value.isEmpty()) {
                error = QString("option %1 needs a value").arg(name);
                return false;
            }
            if (name == "--app-dir") {
                out.appDir = value;
            } else if (name == "--part") {
                out.part = value;
            } else if (name == "--series") {
                out.series = value;
            } else if (name == "--load") {
                out.load = value;
            } else if (name == "--screenshot") {
                out.screenshotFile = value;
            } else {
                // Only --quit-after reaches this branch. A negative value is refused so that -1
                // stays the "not given" default; "--quit-after 1500" stores 1500.
                bool ok = false;
                const int ms = value.toInt(&ok);
                if (!ok || ms < 0) {
                    error = QString("--quit-after needs a number of milliseconds, not \"%1\"").arg(value);
                    return false;
                }
                out.quitAfterMs = ms;
            }
            continue;
        }
        // The project path and "OFF"; further words are ignored by the start-up.
        out.hostArgs.push_back(a.toStdString());
    }
    return true;
}

std::string LaunchUsage(const char* program) {
    return std::string("usage: ") + program +
           " [--app-dir DIR] [--part NAME [--series NAME]] [--load FILE] [--auto] [PROJECT [OFF]]\n";
}

std::string LaunchHelp(const char* program, Edition edition) {
    std::string text = LaunchUsage(program);
    // The edition changes only this description line; the option text below is the same for both.
    text += edition == Edition::English
                ? "The programmer window of the Velcor200EFM gang programmer (English edition).\n"
                : "The programmer window of the Velcor200EFM gang programmer (Chinese edition).\n";
    text +=
        "It searches the USB serial adapters for programmer units at start and drives up to ten of them.\n"
        "\n"
        "options:\n"
        "  --app-dir DIR       the program directory: where ConfigRtq.ini is looked for (default: the\n"
        "                      directory of the program itself)\n"
        "  --part NAME         select this part at start, as the chip selection dialog would\n"
        "  --series NAME       the series of --part, where a name is in more than one series\n"
        "  --load FILE         load this object file (Intel HEX, S-record, binary) at start\n"
        "  --auto              run Auto once every listed unit has identified\n"
        "  --help              show this help and exit\n"
        "  --version           show the version and exit\n"
        "\n"
        "arguments:\n"
        "  PROJECT             a project file: unattended mode downloads it to every unit once all\n"
        "                      have identified, and writes ResDW.Txt when all downloads completed\n"
        "  OFF                 (after PROJECT, any case) close the window when the download is done\n"
        "\n"
        "files:\n"
        "  Logs (Log/), production records (Records/) and ResDW.Txt go to the data directory: the\n"
        "  program directory when it is writable and not under /usr, else\n"
        "  ~/.local/share/Velcor200EFM; VELCOR_DATA_DIR or DataDir in /etc/velcor200efm/velcor200efm.conf\n"
        "  name a shared one (a station's /var/lib/velcor200efm).\n"
        "  Records/records.ini in the data directory (else /etc/velcor200efm/records.ini) names the\n"
        "  records store; VELCOR_RECORDS and VELCOR_STATION override it.\n";
    return text;
}

AppSession::AppSession(Edition edition, const LaunchOptions& options, Operator* op) : options_(options) {
    clock_ = std::make_unique<QtClock>();
    qtOperator_ = std::make_unique<QtOperator>();
    portSystem_ = std::make_unique<SysfsPortSystem>();
    HostPlatform platform;
    platform.clock = clock_.get();
    // A test operator, when given, replaces QtOperator for every message, although QtOperator is
    // still created and parented below.
    platform.op = op != nullptr ? op : qtOperator_.get();
    platform.portSystem = portSystem_.get();
    for (int ch = 0; ch < kChannelCount; ++ch) {
        auto& port = ports_[static_cast<std::size_t>(ch)];
        // Each port gets its channel index and the shared portEvents_, whose target stays null
        // until the Host exists, so data arriving before then is dropped.
        port = std::make_unique<QtSerialPort>(ch, &portEvents_);
        platform.ports[static_cast<std::size_t>(ch)] = port.get();
    }
    // The Host keeps raw pointers into platform; clock_, qtOperator_, portSystem_ and the ports
    // are all owned here, and the destructor releases host_ before the ports while the other three
    // are declared before host_ and so outlive it.
    host_ = std::make_unique<Host>(edition, platform);
    portEvents_.target = &host_->portListener();

    WindowStart start;
    // A relative --app-dir is made absolute against the current directory.
    const QString appDir = options_.appDir.isEmpty() ? QCoreApplication::applicationDirPath() : options_.appDir;
    start.appDir = QDir(appDir).absolutePath().toStdString();
    start.args = options_.hostArgs;
    window_ = std::make_unique<TEFMProgrammer>(*host_, start);
    // Message boxes from the real operator are parented to the main window.
    qtOperator_->setParentWidget(window_.get());
    // The subsystems' defaults go over the form's designed states, so they
    // are installed once the window has bound its controls.
    InstallSubsystems(*host_);
    InstallWindowModules(*host_, *window_);
}

AppSession::~AppSession() {
    // The window goes first (it listens to the Host's models); port events
    // arriving during the teardown reach nobody.
    host_->readAddressDialog = nullptr;
    window_.reset();
    portEvents_.target = nullptr;
    // Ports are released before the Host; with the target already cleared, any late event they
    // report is dropped.
    for (auto& p : ports_) p.reset();
    host_.reset();
}

void AppSession::prepareJob() {
    Host& h = *host_;
    // A part that fails confirmation is reported, and the load and Auto steps are then skipped as
    // well.
    if (!options_.part.isEmpty()) {
        std::string error;
        if (!ConfirmPartByName(h, options_.part.toStdString(), options_.series.toStdString(), error)) {
            h.op().error(error);
            return;
        }
    }
    if (!options_.load.isEmpty()) MainLoad(h, options_.load.toStdString());
    // 60 tries at 50 ms each give the units about three seconds to identify.
    if (options_.autoRun) waitAndRunAuto(60);
}

void AppSession::waitAndRunAuto(int triesLeft) {
    Host& h = *host_;
    const std::vector<std::string>& listed = h.engine().portList.items();
    // With four listed ports and unitCount 4, Auto runs at once; an empty list never counts as
    // identified, so the wait runs out and Auto is tried anyway.
    const bool allIdentified = !listed.empty() && h.engine().state.unitCount >= listed.size();
    if (allIdentified || triesLeft <= 0) {
        // As the button would: refused without a records store.
        window_->runHandler("AutoSpdBtnClick");
        return;
    }
    // The window is the timer's context object, so a pending retry is dropped if the window is
    // destroyed first.
    QTimer::singleShot(50, window_.get(), [this, triesLeft] { waitAndRunAuto(triesLeft - 1); });
}

void AppSession::start() {
    window_->show();
    // Delayed 100 ms so that the start-up, which resets the chip settings, runs first and does not
    // undo the part or file chosen here.
    if (!options_.part.isEmpty() || !options_.load.isEmpty() || options_.autoRun) {
        // After the start-up (which resets the chip settings) has run.
        QTimer::singleShot(100, window_.get(), [this] { prepareJob(); });
    }
    // Nothing more is scheduled unless a screenshot or a quit time was asked for.
    if (options_.screenshotFile.isEmpty() && options_.quitAfterMs < 0) return;
    // A screenshot without --quit-after waits 2000 ms; "--quit-after 0" fires on the next pass of
    // the event loop.
    const int ms = options_.quitAfterMs >= 0 ? options_.quitAfterMs : 2000;
    const QString file = options_.screenshotFile;
    TEFMProgrammer* w = window_.get();
    // Captures the window pointer and file name rather than this, and the window is the timer's
    // context object.
    QTimer::singleShot(ms, w, [w, file] {
        // A failed save only warns; the window still closes and the application still quits.
        if (!file.isEmpty() && !w->grab().save(file, "PNG"))
            qWarning("cannot save the screenshot to %s", qPrintable(file));
        w->close();
        QCoreApplication::quit();
    });
}

}  // namespace velcor::ui
