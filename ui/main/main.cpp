// Program entry of the programmer host. The same source builds both editions:
// VELCOR_ENGLISH_EDITION is 1 for Velcor200EFM and 0 for Velcor200EFM_CN.
#include <QApplication>
#include <cstdio>

#include "common/version.h"
#include "platform/termination.h"
#include "app/host.h"
#include "ui/main/app_session.h"
#include "ui/main/captions.h"
#include "ui/main/glyphs.h"

#ifndef VELCOR_ENGLISH_EDITION
#error "VELCOR_ENGLISH_EDITION must be defined as 1 (English) or 0 (Chinese)"
#endif

namespace {

constexpr const char* kProgram = VELCOR_ENGLISH_EDITION ? "Velcor200EFM" : "Velcor200EFM_CN";
constexpr auto kEdition = VELCOR_ENGLISH_EDITION ? velcor::Edition::English : velcor::Edition::Chinese;

// The options as the program was given them, Qt's own (-platform, -style)
// included: they are not "--" options, so they pass as words here.
QStringList RawArguments(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    return args;
}

bool Parse(const QStringList& args, velcor::ui::LaunchOptions& options) {
    QString error;
    if (velcor::ui::ParseLaunchOptions(args, options, error)) return true;
    std::fprintf(stderr, "%s: %s\n%s", kProgram, qPrintable(error), velcor::ui::LaunchUsage(kProgram).c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (velcor::AnswerVersion(argc, argv, kProgram)) return 0;
    // --help and a bad option are answered before the application object
    // exists: without a display it would abort the program.
    velcor::ui::LaunchOptions options;
    if (!Parse(RawArguments(argc, argv), options)) return 2;
    if (options.help) {
        std::printf("%s", velcor::ui::LaunchHelp(kProgram, kEdition).c_str());
        return 0;
    }

    QApplication app(argc, argv);
    // The window class the desktop entry names (StartupWMClass); titles and
    // boxes keep the product title.
    QApplication::setApplicationName(kProgram);
    QApplication::setApplicationDisplayName(velcor::ui::kApplicationTitle);
    QGuiApplication::setDesktopFileName(VELCOR_ENGLISH_EDITION ? "velcor200efm" : "velcor200efm-cn");
    QApplication::setWindowIcon(velcor::ui::ApplicationIcon());

    // Again without the options QApplication took for itself.
    QStringList args = QApplication::arguments();
    args.removeFirst();
    if (!Parse(args, options)) return 2;
    velcor::ui::AppSession session(kEdition, options);
    // SIGINT and SIGTERM close the window as its Exit would: the ports are
    // closed in order and the session log is written.
    velcor::TerminationWatch termination([](int) { QApplication::closeAllWindows(); QApplication::quit(); });
    session.start();
    const int rc = app.exec();
    // An unattended run that failed (project not loaded, a download that did
    // not complete) ends with a non-zero exit code; ResDW.Txt says so too.
    const velcor::AppState& state = session.host().engine().state;
    if (rc == 0 && state.unattendedMode != 0 && state.unattendedFailed != 0) return 1;
    return rc;
}
