// The channel gauges as the operator reads them: each labelled with its
// channel, the reason of a failure instead of "100%" in the edition's
// language, the text legible on the blue and the red bar, and a channel whose
// unit never answered drawn unlike an idle one.
#include <QImage>
#include <QProgressBar>

#include "engine/operation.h"
#include "gui_test_support.h"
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
    run.host().gaugeState.update(channel, [](Gauge& g) { g.enabled = true; });
}

TEST(ChannelGauges, EachIsLabelledWithItsChannel) {
    HostRun run(Edition::English);
    for (int ch = 0; ch < kChannelCount; ++ch) {
        ChannelGauge* g = GaugeOf(run, ch);
        ASSERT_NE(g, nullptr) << kGaugeNames[ch];
        Answer(run, ch);
        run.host().gaugeState.update(ch, [](Gauge& gauge) {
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

const ReasonCase kReasons[] = {
    {Outcome::TimedOut(), "time-out", "超时"},
    {Outcome::Mismatch(0x08000100, 0x1C), "verify", "校验错误"},
    {Outcome::Status(0x23), "status 0x23", "状态 0x23"},
    {Outcome::Status(0xAB), "status 0xAB", "状态 0xAB"},
    {Outcome::Lost(), "no unit", "无设备"},
    {Outcome::Refusal(), "refused", "已拒绝"},
};

class GaugeReasons : public ::testing::TestWithParam<Edition> {};
INSTANTIATE_TEST_SUITE_P(Editions, GaugeReasons, ::testing::Values(Edition::English, Edition::Chinese),
                         [](const auto& info) { return std::string(EditionName(info.param)); });

TEST_P(GaugeReasons, AFailedOperationShowsWhyAndTheNextStartClearsIt) {
    HostRun run(GetParam());
    const bool english = GetParam() == Edition::English;
    const int ch = 2;
    ChannelGauge* g = GaugeOf(run, ch);
    Answer(run, ch);
    for (const auto& c : kReasons) {
        SCOPED_TRACE(c.english);
        StartOperation(run.host(), ch, 500);
        EndOperation(run.host(), ch, c.outcome);
        EXPECT_TRUE(g->failed());
        EXPECT_EQ(g->value(), g->maximum());
        EXPECT_EQ(g->text(), "C3  " + QString::fromUtf8(english ? c.english : c.chinese));
    }
    // The next operation starts clean and a success reads 100%.
    StartOperation(run.host(), ch, 500);
    EXPECT_FALSE(g->failed());
    EXPECT_EQ(g->text(), "C3  0%");
    EndOperation(run.host(), ch, Outcome::Success());
    EXPECT_EQ(g->text(), "C3  100%");
    EXPECT_EQ(ui::FailureWords(Outcome::Success(), GetParam()), "");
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

TEST(ChannelGauges, TextReadsOnTheBlueAndTheRedBar) {
    HostRun run(Edition::English);
    ChannelGauge* g = GaugeOf(run, 0);
    g->resize(418, 18);
    Answer(run, 0);
    for (const bool failed : {false, true}) {
        SCOPED_TRACE(failed ? "red" : "blue");
        StartOperation(run.host(), 0, 100);
        EndOperation(run.host(), 0, failed ? Outcome::TimedOut() : Outcome::Success());
        const QImage image = g->grab().toImage();
        const Ink ink = InkOn(image, failed ? ChannelGauge::kRed : ChannelGauge::kBlue);
        // A full bar: the text is light on the bar's colour, not dark.
        EXPECT_GT(ink.light, 20);
        EXPECT_EQ(ink.dark, 0);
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
