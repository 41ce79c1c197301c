// The command line of the programmer host and the message boxes of the window.
#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "gui_test_support.h"
#include "ui/main/qt_operator.h"

namespace velcor::guitest {
namespace {

// One command line and what it must give. The expected fields are checked only when `ok` holds.
struct ArgsCase {
    const char* name;
    QStringList args;
    bool ok;
    QString appDir;
    std::vector<std::string> hostArgs;
    QString screenshot;
    int quitAfter;
};

// Words that are not options reach hostArgs unchanged, capitals included. "--" ends the options,
// so a later "--app-dir" is a plain word, and quitAfter stays -1 when it is not given.
const ArgsCase kArgsCases[] = {
    {"none", {}, true, "", {}, "", -1},
    {"project", {"job.PJV"}, true, "", {"job.PJV"}, "", -1},
    {"project and off", {"job.PJV", "off"}, true, "", {"job.PJV", "off"}, "", -1},
    {"extra words kept for the start-up to ignore", {"a", "OFF", "c"}, true, "", {"a", "OFF", "c"}, "", -1},
    {"app dir before the project", {"--app-dir", "/opt/v", "job.PJV"}, true, "/opt/v", {"job.PJV"}, "", -1},
    {"app dir with equals", {"--app-dir=/opt/v"}, true, "/opt/v", {}, "", -1},
    {"screenshot and quit", {"--screenshot", "a.png", "--quit-after", "1500"}, true, "", {}, "a.png", 1500},
    {"double dash ends the options", {"--", "--app-dir"}, true, "", {"--app-dir"}, "", -1},
    {"app dir without value", {"--app-dir"}, false, "", {}, "", -1},
    {"empty app dir", {"--app-dir="}, false, "", {}, "", -1},
    {"quit after not a number", {"--quit-after", "soon"}, false, "", {}, "", -1},
    {"negative quit after", {"--quit-after", "-5"}, false, "", {}, "", -1},
    {"unknown option", {"--frobnicate"}, false, "", {}, "", -1},
};

TEST(LaunchOptions, ParsesTheCommandLine) {
    for (const auto& c : kArgsCases) {
        SCOPED_TRACE(c.name);
        ui::LaunchOptions o;
        QString error;
        // The result must match `ok`, and every refused line must leave a message in `error`.
        ASSERT_EQ(ui::ParseLaunchOptions(c.args, o, error), c.ok) << error.toStdString();
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_EQ(o.appDir, c.appDir);
        EXPECT_EQ(o.hostArgs, c.hostArgs);
        EXPECT_EQ(o.screenshotFile, c.screenshot);
        EXPECT_EQ(o.quitAfterMs, c.quitAfter);
    }
}

TEST(LaunchOptions, ProjectArgumentsReachTheStartUp) {
    // The project path does not exist; the test checks only the start-up state that the two
    // arguments set.
    HostRun run(Edition::English, {"/nowhere/job.PJV", "off"});
    WriteEmptyConnectionFile(run.appDir());
    run.start();
    EXPECT_EQ(Core(run.host()).state.unattendedMode, 1);
    EXPECT_EQ(Core(run.host()).state.closeWhenDone, 1);
    EXPECT_EQ(Core(run.host()).state.cmdProjectPath, "/nowhere/job.PJV");
}

// Presses `button` of the next message box and reports what the box showed.
struct BoxSeen {
    // What the box showed: its text, its standard buttons, and its icon.
    QString text;
    QList<QMessageBox::StandardButton> buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Every 20 ms the timer looks for a modal message box, inside the event loop that the box itself
// runs during call(). It stops on the first box found, so only one box is answered, records the
// box, then presses `press`.
template <class Call>
BoxSeen AnswerBox(QMessageBox::StandardButton press, Call call) {
    BoxSeen seen;
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        probe.stop();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton* b : box->buttons()) seen.buttons << box->standardButton(b);
        if (press == QMessageBox::NoButton) box->reject();  // the close box / Escape
        else box->button(press)->click();
    });
    probe.start();
    call();
    return seen;
}

struct QuestionCase {
    Buttons buttons;
    QList<QMessageBox::StandardButton> shown;
    QMessageBox::StandardButton press;
    Answer expected;
};

TEST(QtOperator, QuestionsShowTheirButtonsAndReturnTheAnswer) {
    // Closing the box without a button gives Abort when Abort is offered and No for YesNo.
    const QuestionCase cases[] = {
        {Buttons::Ok, {QMessageBox::Ok}, QMessageBox::Ok, Answer::Ok},
        {Buttons::YesAbort, {QMessageBox::Yes, QMessageBox::Abort}, QMessageBox::Yes, Answer::Yes},
        {Buttons::YesAbort, {QMessageBox::Yes, QMessageBox::Abort}, QMessageBox::Abort, Answer::Abort},
        {Buttons::YesAbort, {QMessageBox::Yes, QMessageBox::Abort}, QMessageBox::NoButton, Answer::Abort},
        {Buttons::OkAbort, {QMessageBox::Ok, QMessageBox::Abort}, QMessageBox::Ok, Answer::Ok},
        {Buttons::OkAbort, {QMessageBox::Ok, QMessageBox::Abort}, QMessageBox::NoButton, Answer::Abort},
        {Buttons::YesNo, {QMessageBox::Yes, QMessageBox::No}, QMessageBox::No, Answer::No},
        {Buttons::YesNo, {QMessageBox::Yes, QMessageBox::No}, QMessageBox::NoButton, Answer::No},
    };
    ui::QtOperator op;
    for (const auto& c : cases) {
        Answer got = Answer::Ok;
        const BoxSeen seen = AnswerBox(c.press, [&] { got = op.question("校验出错，继续吗？", c.buttons); });
        EXPECT_EQ(seen.text, "校验出错，继续吗？");
        auto shown = seen.buttons;
        auto want = c.shown;
        // Both lists are sorted so that the check does not depend on the order in which the box
        // lists its buttons.
        std::sort(shown.begin(), shown.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(shown, want) << static_cast<int>(c.buttons);
        EXPECT_EQ(got, c.expected) << static_cast<int>(c.buttons) << " pressing " << c.press;
    }
}

TEST(QtOperator, InformationAndErrorBoxesCarryTheText) {
    ui::QtOperator op;
    // An information box must carry the Information icon and only an Ok button; an error box must
    // carry the Critical icon.
    const BoxSeen info = AnswerBox(QMessageBox::Ok, [&] { op.information("请选择并确认芯片型号！"); });
    EXPECT_EQ(info.text, "请选择并确认芯片型号！");
    EXPECT_EQ(info.icon, QMessageBox::Information);
    EXPECT_EQ(info.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    const BoxSeen err = AnswerBox(QMessageBox::Ok, [&] { op.error("Write Log File error!"); });
    EXPECT_EQ(err.text, "Write Log File error!");
    EXPECT_EQ(err.icon, QMessageBox::Critical);
}

}  // namespace
}  // namespace velcor::guitest
