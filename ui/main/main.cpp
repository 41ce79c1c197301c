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

int main(int argc, char** argv) {
    if (velcor::AnswerVersion(argc, argv, VELCOR_ENGLISH_EDITION ? "Velcor200EFM" : "Velcor200EFM_CN")) return 0;
    QApplication app(argc, argv);
    QApplication::setApplicationName(velcor::ui::kApplicationTitle);
    QApplication::setWindowIcon(velcor::ui::ApplicationIcon());

    velcor::ui::LaunchOptions options;
    QString error;
    QStringList args = QApplication::arguments();
    args.removeFirst();
    if (!velcor::ui::ParseLaunchOptions(args, options, error)) {
        std::fprintf(stderr, "%s: %s\n%s", argv[0], qPrintable(error), velcor::ui::LaunchUsage());
        return 2;
    }
    constexpr auto kEdition = VELCOR_ENGLISH_EDITION ? velcor::Edition::English : velcor::Edition::Chinese;
    velcor::ui::AppSession session(kEdition, options);
    // SIGINT and SIGTERM close the window as its Exit would: the ports are
    // closed in order and the session log is written.
    velcor::TerminationWatch termination([](int) { QApplication::closeAllWindows(); QApplication::quit(); });
    session.start();
    const int rc = app.exec();
    // An unattended run that failed (project not loaded, a download that did
    // not complete) ends with a non-zero exit code; ResDW.Txt says so too.
    if (rc == 0 && session.host().state.unattendedMode != 0 && session.host().state.unattendedFailed != 0) return 1;
    return rc;
}
