// Start-up against simulated programmer units: the search finds them, the
// log reports them and the gauges are laid out for their number.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QToolButton>

#include "gui_test_support.h"

namespace velcor::guitest {
namespace {

struct LayoutCase {
    int units;
    Edition edition;
    // The number of shown gauges is not always the unit count: 3 units show four gauges and 5 show
    // six. Neighbouring tops differ by 20 or 21, e.g. 450, 471, 491, 512.
    std::vector<int> tops;  // of Gauge1 upwards; the others are hidden
    // The memo shrinks as gauges are added: 478 with one gauge, 378 with six.
    int memoHeight;
};

// Lets gtest print a failing case as "3 units, " plus the edition name instead of raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.units << " units, " << EditionName(c.edition); }

class UnitSearch : public ::testing::TestWithParam<LayoutCase> {};

// Both editions with 3 units expect the same layout.
INSTANTIATE_TEST_SUITE_P(
    Units, UnitSearch,
    ::testing::Values(LayoutCase{1, Edition::English, {512}, 478},
                      LayoutCase{2, Edition::Chinese, {491, 512}, 460},
                      LayoutCase{3, Edition::English, {450, 471, 491, 512}, 418},
                      LayoutCase{3, Edition::Chinese, {450, 471, 491, 512}, 418},
                      LayoutCase{5, Edition::English, {409, 430, 450, 471, 491, 512}, 378}),
    [](const auto& info) {
        // The name joins the unit count, "Units" and the edition name.
        return std::to_string(info.param.units) + "Units" + EditionName(info.param.edition);
    });

TEST_P(UnitSearch, FindsTheUnitsAndLaysOutTheGauges) {
    if (!HaveSimulator()) GTEST_SKIP() << "velcor-unitsim is not built";
    const LayoutCase& c = GetParam();
    HostRun run(c.edition);
    UnitSimulator sim(c.units, QDir(run.appDir()).filePath("ConfigRtq.ini"));
    ASSERT_TRUE(sim.ready()) << "the simulator did not start";

    run.start();
    // Waits up to 5000 ms for exactly one found-device log line per unit; on timeout the message
    // shows how many were found.
    ASSERT_TRUE(WaitFor([&] { return run.logLinesContaining("Found Device : Velcor200EFM") == c.units; }, 5000))
        << "found " << run.logLinesContaining("Found Device") << " of " << c.units;
    // The search raises no message box; front() runs only when the check fails.
    EXPECT_TRUE(run.op.boxes.empty()) << run.op.boxes.front();

    ui::TEFMProgrammer& w = run.window();
    static const char* const kGauges[] = {"Gauge1", "Gauge2", "Gauge3", "Gauge4", "Gauge5",
                                          "Gauge6", "Gauge7", "Gauge8", "Gauge9", "GaugeA"};
    // All ten gauges are checked: the first tops.size() must be shown at their tops, the rest
    // hidden.
    for (int i = 0; i < 10; ++i) {
        auto* g = w.controlAs<QProgressBar>(kGauges[i]);
        const bool shown = i < static_cast<int>(c.tops.size());
        EXPECT_EQ(g->isVisible(), shown) << kGauges[i];
        if (!shown) continue;
        EXPECT_EQ(g->y(), c.tops[static_cast<std::size_t>(i)]) << kGauges[i];
        EXPECT_EQ(g->height(), 18) << kGauges[i];
        EXPECT_EQ(g->parentWidget(), w.control("TabSheetChipSet"));
        // Every visible gauge lies inside its page.
        EXPECT_LE(g->geometry().bottom(), g->parentWidget()->height() - 1) << kGauges[i];
    }
    // Only the first c.units gauges are checked as enabled; an extra shown gauge, such as the
    // fourth with 3 units, is not.
    for (int i = 0; i < c.units; ++i) EXPECT_TRUE(w.controlAs<QProgressBar>(kGauges[i])->isEnabled()) << i;

    auto* memo = w.controlAs<QWidget>("InfoMemo");
    EXPECT_EQ(memo->height(), c.memoHeight);
    // With 3 units the memo's bottom must lie above Gauge1's top at 450.
    EXPECT_LT(memo->geometry().bottom(), w.controlAs<QWidget>("Gauge1")->y()) << "the memo overlaps the gauges";
    EXPECT_TRUE(w.controlAs<QLabel>("InfoPanel")->text().startsWith("Velcor200EFM"));

    auto* combo = w.controlAs<QComboBox>("ComboBoxCOM");
    EXPECT_EQ(combo->count(), c.units);
    // One port entry per unit, with the last one selected.
    EXPECT_EQ(combo->currentText(), combo->itemText(c.units - 1));
    EXPECT_EQ(static_cast<int>(Core(run.host()).state.unitCount), c.units);
}

TEST(UnitSearchSession, ClosingAfterTheSearchWritesTheSessionLog) {
    if (!HaveSimulator()) GTEST_SKIP() << "velcor-unitsim is not built";
    HostRun run(Edition::English);
    UnitSimulator sim(3, QDir(run.appDir()).filePath("ConfigRtq.ini"));
    ASSERT_TRUE(sim.ready());
    run.start();
    // Three search lines must be logged before the window is closed.
    ASSERT_TRUE(WaitFor([&] { return run.logLinesContaining("Found Device") == 3; }));
    // Greeting, three search lines and three units: more than six lines.
    run.window().controlAs<QAction>("Exit1")->trigger();
    EXPECT_FALSE(run.window().isVisible());
    // Exit leaves no port open.
    EXPECT_EQ(Core(run.host()).openedPortCount(), 0);
    // Exit writes exactly one session log into appDir/Log.
    const QStringList logs = QDir(run.appDir() + "/Log").entryList({"EFM_*.log"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    QFile f(run.appDir() + "/Log/" + logs.front());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The log file holds each unit's found line once: three in all.
    EXPECT_EQ(QString::fromUtf8(f.readAll()).count("Found Device"), 3);
}

TEST(UnitSearchSession, SearchAgainFindsTheUnitsAgain) {
    if (!HaveSimulator()) GTEST_SKIP() << "velcor-unitsim is not built";
    HostRun run(Edition::Chinese);
    UnitSimulator sim(2, QDir(run.appDir()).filePath("ConfigRtq.ini"));
    ASSERT_TRUE(sim.ready());
    run.start();
    ASSERT_TRUE(WaitFor([&] { return run.logLinesContaining("Found Device") == 2; }));
    // Disconnecting clears the unit count and closes every port before the new search.
    run.window().controlAs<QAction>("DisConnectX")->trigger();
    EXPECT_EQ(Core(run.host()).state.unitCount, 0);
    EXPECT_EQ(Core(run.host()).openedPortCount(), 0);
    run.window().controlAs<QAbstractButton>("BitBtnFindDev")->click();
    // The log keeps the first search's two lines, so a second search of 2 units brings the count
    // to 4.
    ASSERT_TRUE(WaitFor([&] { return run.logLinesContaining("Found Device") == 4; }));
    EXPECT_EQ(Core(run.host()).state.unitCount, 2);
}

}  // namespace
}  // namespace velcor::guitest
