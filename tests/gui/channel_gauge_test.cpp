// The channel gauges as the operator reads them: each labelled with its
// channel; the step of a running channel, OK, or NG with the reason, in the
// edition's language and with a shape of its own; the text on a plate that
// reads the same over any fill; the socket's chip counts; a channel whose
// unit never answered drawn unlike an idle one; and the socket of an open
// verify box showing that it waits for the operator.
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <cstring>

#include "engine/dispatch.h"
#include "engine/operation.h"
#include "ui/main/qt_operator.h"
#include "gui_test_support.h"
#include "ui/main/captions.h"
#include "ui/main/form_widgets.h"
#include "ui/main/gauge_words.h"

namespace velcor::guitest {
namespace {

using ui::ChannelGauge;

const char* const kGaugeNames[] = {"Gauge1", "Gauge2", "Gauge3", "Gauge4", "Gauge5",
                                   "Gauge6", "Gauge7", "Gauge8", "Gauge9", "GaugeA"};

ChannelGauge* GaugeOf(HostRun& run, int channel) {
    return run.window().controlAs<ChannelGauge>(kGaugeNames[channel]);
}

// A unit answered on the channel: the engine enables its gauge.
void Answer(HostRun& run, int channel) {
    Core(run.host()).gaugeState.update(channel, [](Gauge& g) { g.enabled = true; });
}

TEST(ChannelGauges, EachIsLabelledWithItsChannel) {
    HostRun run(Edition::English);
    for (int ch = 0; ch < kChannelCount; ++ch) {
        ChannelGauge* g = GaugeOf(run, ch);
        ASSERT_NE(g, nullptr) << kGaugeNames[ch];
        Answer(run, ch);
        Core(run.host()).gaugeState.update(ch, [](Gauge& gauge) {
            gauge.maximum = 200;
            gauge.progress = 50;
        });
        EXPECT_EQ(g->text(), QString("C%1  25%").arg(ch + 1));
    }
}

struct ReasonCase {
    Outcome outcome;
    const char* english;
    const char* chinese;
};

// A kind this front-end was not built with (a later engine's) reads as "failed".
const Outcome kUnknownKind{static_cast<OutcomeKind>(200), -1, 0};

const ReasonCase kReasons[] = {
    {Outcome::Status(0x02), "NG  no chip", "NG  无芯片"},
    {Outcome::Status(0x07), "NG  no chip", "NG  无芯片"},
    {Outcome::TimedOut(), "NG  time-out", "NG  超时"},
    {Outcome::Mismatch(0x1234, 0x31), "NG  verify @0x1234", "NG  校验错误 @0x1234"},
    {Outcome::Mismatch(0x08000100, 0x31), "NG  verify @0x08000100", "NG  校验错误 @0x08000100"},
    {Outcome::Status(0xAB), "NG  status 0xAB", "NG  状态 0xAB"},
    {Outcome::Lost(), "NG  link lost", "NG  连接断开"},
    {Outcome::Refusal(), "NG  refused", "NG  已拒绝"},
    {kUnknownKind, "NG  failed", "NG  失败"},
};

class GaugeReasons : public ::testing::TestWithParam<Edition> {};
INSTANTIATE_TEST_SUITE_P(Editions, GaugeReasons, ::testing::Values(Edition::English, Edition::Chinese),
                         [](const auto& info) { return std::string(EditionName(info.param)); });

TEST_P(GaugeReasons, AFailedOperationShowsNgWithWhyAndTheNextStartClearsIt) {
    HostRun run(GetParam());
    const bool english = GetParam() == Edition::English;
    const int ch = 2;
    ChannelGauge* g = GaugeOf(run, ch);
    Answer(run, ch);
    for (const auto& c : kReasons) {
        SCOPED_TRACE(c.english);
        Core(run.host()).link.channel(ch).pendingOp = kOpErase;
        StartOperation(Core(run.host()), ch, 500);
        EndOperation(Core(run.host()), ch, c.outcome);
        EXPECT_TRUE(g->failed());
        EXPECT_EQ(g->barColour(), ChannelGauge::kRed);
        EXPECT_EQ(g->value(), g->maximum());
        EXPECT_EQ(g->text(), "C3  " + QString::fromUtf8(english ? c.english : c.chinese));
    }
    // The next operation starts clean, running with its step; a success reads OK on green.
    Core(run.host()).link.channel(ch).pendingOp = kOpErase;
    StartOperation(Core(run.host()), ch, 500);
    EXPECT_FALSE(g->failed());
    EXPECT_EQ(g->state(), GaugeState::Running);
    EXPECT_EQ(g->text(), QString::fromUtf8(english ? "C3  erase 0%" : "C3  擦除 0%"));
    EndOperation(Core(run.host()), ch, Outcome::Success());
    EXPECT_EQ(g->text(), "C3  OK");
    EXPECT_EQ(g->barColour(), ChannelGauge::kGreen);
    EXPECT_EQ(ui::FailureWords(Outcome::Success(), GetParam()), "");
}

struct StepCase {
    std::uint8_t pendingOp;
    const char* english;
    const char* chinese;
};

// The steps of the automatic sequence as the engine moves through them.
TEST_P(GaugeReasons, ARunningChannelNamesItsStep) {
    HostRun run(GetParam());
    const bool english = GetParam() == Edition::English;
    Answer(run, 0);
    ChannelGauge* g = GaugeOf(run, 0);
    const StepCase steps[] = {
        {kOpBlankCheck, "blank check", "查空"}, {kOpErase, "erase", "擦除"}, {kOpProgram, "program", "编程"},
        {kOpVerify, "verify", "校验"},          {kOpWriteLock, "lock", "写锁定位"}, {kOpDownload, "download", "下载"},
        {kOpReadFlash, "read", "读取"},
    };
    for (const StepCase& c : steps) {
        SCOPED_TRACE(c.english);
        Core(run.host()).link.channel(0).pendingOp = c.pendingOp;
        StartOperation(Core(run.host()), 0, 200);
        Core(run.host()).gaugeState.update(0, [](Gauge& gauge) { gauge.progress = 100; });
        EXPECT_EQ(g->text(), QString("C1  %1 50%").arg(QString::fromUtf8(english ? c.english : c.chinese)));
    }
}

// A progress report of the unit's own (stand-alone) programming: phase, a, p, q.
void Report(Host& host, int ch, std::uint8_t phase, std::uint8_t a, std::uint16_t p = 0, std::uint16_t q = 0) {
    std::uint8_t* b = Core(host).link.channel(ch).packet.data();
    const std::uint8_t bytes[7] = {0xFD, phase, a, static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                                   static_cast<std::uint8_t>(q), static_cast<std::uint8_t>(q >> 8)};
    std::memcpy(b, bytes, 7);
    std::uint8_t sum = 0;
    for (std::uint8_t x : bytes) sum = static_cast<std::uint8_t>(sum + x);
    b[7] = static_cast<std::uint8_t>(-sum);
    OnProgressReport(Core(host), ch, 8);
}

TEST_P(GaugeReasons, OffLineMonitoringShowsTheUnitsStepsItsResultAndTheSocketsCounts) {
    HostRun run(GetParam());
    const bool english = GetParam() == Edition::English;
    Answer(run, 4);
    ChannelGauge* g = GaugeOf(run, 4);
    Report(run.host(), 4, 0x30, 0);
    EXPECT_EQ(g->text(), QString::fromUtf8(english ? "C5  erase 50%" : "C5  擦除 50%"));
    Report(run.host(), 4, 0x40, 0, 10, 100);
    EXPECT_EQ(g->text(), QString::fromUtf8(english ? "C5  program 12%" : "C5  编程 12%"));
    Report(run.host(), 4, 0x70, 0);
    EXPECT_EQ(g->text(), QString::fromUtf8(english ? "C5  verify 50%" : "C5  校验 50%"));
    Report(run.host(), 4, 0xA0, 0);
    EXPECT_EQ(g->text(), QString::fromUtf8(english ? "C5  lock 50%" : "C5  写锁定位 50%"));
    Report(run.host(), 4, 0xF0, 6);
    EXPECT_EQ(g->text(), "C5  OK");
    EXPECT_EQ(g->counts(), "OK 1  NG 0");
    // The next chip: no chip in the socket, as the unit's result code says.
    Report(run.host(), 4, 0x10, 0);
    EXPECT_EQ(g->state(), GaugeState::Running);
    Report(run.host(), 4, 0xF0, 0x02);
    EXPECT_EQ(g->text(), QString::fromUtf8(english ? "C5  NG  no chip" : "C5  NG  无芯片"));
    EXPECT_EQ(g->counts(), "OK 1  NG 1");
    // Taking the chip out empties the bar; the result stays readable.
    Report(run.host(), 4, 0xFA, 0, 0x4350, 0x5253);  // P C S R: chip disconnected
    EXPECT_EQ(g->value(), 0);
    EXPECT_EQ(g->text(), QString::fromUtf8(english ? "C5  NG  no chip" : "C5  NG  无芯片"));
    // The totals beside the counter.
    auto* totals = run.window().controlAs<QLabel>("StatusBarX.Totals");
    ASSERT_NE(totals, nullptr);
    EXPECT_EQ(totals->text(), QString::fromUtf8(english ? "Total OK 1  NG 1" : "总计 OK 1  NG 1"));
}

TEST_P(GaugeReasons, OnLineChipsAreCountedPerSocketAndReadsAreNot) {
    HostRun run(GetParam());
    Host& h = run.host();
    for (int ch : {0, 1}) Answer(run, ch);
    auto runOnce = [&h](int ch, std::uint8_t op, bool autoSequence, const Outcome& end) {
        Core(h).link.channel(ch).pendingOp = op;
        Core(h).link.channel(ch).autoSequence = autoSequence ? 1 : 0;
        StartOperation(Core(h), ch, 500);
        EndOperation(Core(h), ch, end);
    };
    runOnce(0, kOpWriteLock, true, Outcome::Success());       // Auto's last step: a chip
    runOnce(0, kOpErase, true, Outcome::Status(0x02));        // Auto ending at its erase: a chip that failed
    runOnce(0, kOpReadFlash, true, Outcome::Success());       // a read after an Auto: no chip
    runOnce(1, kOpProgram, false, Outcome::Success());        // Program on its own: a chip
    runOnce(1, kOpErase, false, Outcome::Success());          // Erase on its own: no chip
    runOnce(1, kOpVerify, false, Outcome::TimedOut());        // Verify on its own: no chip
    EXPECT_EQ(h.gauges.at(0).chipsOk, 1u);
    EXPECT_EQ(h.gauges.at(0).chipsNg, 1u);
    EXPECT_EQ(h.gauges.at(1).chipsOk, 1u);
    EXPECT_EQ(h.gauges.at(1).chipsNg, 0u);
    EXPECT_EQ(GaugeOf(run, 0)->counts(), "OK 1  NG 1");
    EXPECT_EQ(h.gauges.totalOk(), 2u);
    EXPECT_EQ(h.gauges.totalNg(), 1u);
    EXPECT_EQ(run.window().controlAs<QLabel>("StatusBarX.Totals")->text(),
              ui::ChipTotalsText(2, 1, GetParam()));
}

// The verify box names its channel; while it is open that socket's gauge says so.
TEST_P(GaugeReasons, TheSocketOfAnOpenVerifyBoxShowsItWaitsForTheOperator) {
    HostRun run(GetParam());
    const bool english = GetParam() == Edition::English;
    Host& h = run.host();
    const int ch = 1;
    Answer(run, ch);
    Core(h).chip.programSizeKB = 4;
    ChannelLink& c = Core(h).link.channel(ch);
    c.pendingOp = kOpVerify;
    c.autoSequence = 1;
    StartOperation(Core(h), ch, 4);
    c.blockTotal = 4;
    // The chip's first block, one byte off at 0x0ABC.
    std::memcpy(c.packet.data() + 8, Core(h).images.mainImage(), 4096);
    c.packet[8 + 0x0ABC] = static_cast<std::uint8_t>(~c.packet[8 + 0x0ABC]);
    Core(h).dispatch.replyLength[ch] = 8 + 4096 + 2;
    QString whileOpen;
    QColor colourWhileOpen;
    run.op.onQuestion = [&] {
        whileOpen = GaugeOf(run, ch)->text();
        colourWhileOpen = GaugeOf(run, ch)->barColour();
    };
    run.op.answers = {velcor::Answer::Abort};
    OnVerifyReply(Core(h), 0x00, ch);
    EXPECT_EQ(whileOpen, QString::fromUtf8(english ? "C2  answer the box: verify @0x0ABC"
                                                   : "C2  请回答对话框：校验错误 @0x0ABC"));
    EXPECT_EQ(colourWhileOpen, ChannelGauge::kAmber);
    EXPECT_EQ(GaugeOf(run, ch)->text(),
              QString::fromUtf8(english ? "C2  NG  verify @0x0ABC" : "C2  NG  校验错误 @0x0ABC"));
    EXPECT_EQ(h.gauges.at(ch).chipsNg, 1u);
}

TEST(ChannelGauges, TheVerifyBoxTitleNamesTheChannel) {
    ui::QtOperator op;
    QString title;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            box->button(QMessageBox::Abort)->click();
        }
    });
    poll.start(10);
    const auto answer = op.channelQuestion(2, "Buffer Address 0x00001234 = 0xFF, Chip = 0x00", Buttons::YesAbort);
    EXPECT_EQ(answer, velcor::Answer::Abort);
    EXPECT_EQ(title, "C3 - Velcor200-EFM32x_X4  Flash MCU Programmer");
}

// Pixels of the gauge image, counted over its inner area.
struct Ink {
    int light = 0;  // near white
    int dark = 0;   // near black
};
Ink InkOn(const QImage& image, const QColor& ground) {
    Ink ink;
    for (int y = 2; y < image.height() - 2; ++y) {
        for (int x = 2; x < image.width() - 2; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c == ground) continue;
            const int l = (c.red() * 299 + c.green() * 587 + c.blue() * 114) / 1000;
            if (l > 200) ++ink.light;
            if (l < 60) ++ink.dark;
        }
    }
    return ink;
}

// The text plate looks the same whatever the bar beneath it: full, half or
// empty, blue, green or red.
TEST(ChannelGauges, TheTextReadsTheSameOverAnyFill) {
    HostRun run(Edition::English);
    ChannelGauge* g = GaugeOf(run, 0);
    g->resize(418, 18);
    Answer(run, 0);
    for (const bool failed : {false, true}) {
        SCOPED_TRACE(failed ? "NG" : "OK");
        StartOperation(Core(run.host()), 0, 100);
        EndOperation(Core(run.host()), 0, failed ? Outcome::TimedOut() : Outcome::Success());
        const QRect plate = g->plateRect();
        ASSERT_GT(plate.width(), 20);
        QImage reference;
        for (const int progress : {100, 50, 3, 0}) {
            Core(run.host()).gaugeState.update(0, [progress](Gauge& gauge) { gauge.progress = progress; });
            const QImage image = g->grab().toImage().copy(plate);
            if (reference.isNull()) reference = image;
            EXPECT_EQ(image, reference) << "progress " << progress;
        }
        // Dark text on the light plate.
        const Ink ink = InkOn(reference, ChannelGauge::kPlate);
        EXPECT_GT(ink.dark, 20);
    }
}

// Each state has a shape of its own beside its word, not only a colour:
// the plates differ in grey too.
TEST(ChannelGauges, EachStateHasItsOwnShape) {
    HostRun run(Edition::English);
    ChannelGauge* g = GaugeOf(run, 0);
    g->resize(418, 18);
    Answer(run, 0);
    std::vector<QImage> marks;
    for (const GaugeState state : {GaugeState::Running, GaugeState::Ok, GaugeState::Failed, GaugeState::Asking}) {
        g->setShown(state, "x");
        QImage mark = g->grab().toImage().copy(QRect(g->plateRect().left() + 3, 2, 14, 14));
        mark = mark.convertToFormat(QImage::Format_Grayscale8);
        for (const QImage& other : marks) EXPECT_NE(mark, other) << static_cast<int>(state);
        marks.push_back(mark);
    }
}

TEST(ChannelGauges, AChannelWithoutAnAnsweringUnitLooksUnlikeAnIdleOne) {
    HostRun run(Edition::Chinese);
    ChannelGauge* idle = GaugeOf(run, 0);
    ChannelGauge* silent = GaugeOf(run, 1);
    idle->resize(418, 18);
    silent->resize(418, 18);
    Answer(run, 0);
    EXPECT_TRUE(idle->answered());
    EXPECT_FALSE(silent->answered());
    EXPECT_EQ(idle->text(), "C1  0%");
    EXPECT_EQ(silent->text(), QString::fromUtf8("C2  无设备"));
    const QImage a = idle->grab().toImage();
    const QImage b = silent->grab().toImage();
    // The grounds differ away from the text (left end, middle row).
    EXPECT_NE(a.pixelColor(6, 9), b.pixelColor(6, 9));
    // A unit that answers later turns the gauge into an idle one.
    Answer(run, 1);
    EXPECT_EQ(silent->text(), "C2  0%");
    EXPECT_EQ(silent->grab().toImage().pixelColor(6, 9), a.pixelColor(6, 9));
}

}  // namespace
}  // namespace velcor::guitest
