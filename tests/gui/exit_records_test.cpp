// Leaving the window while a chip is in progress: however the operator leaves
// (the Exit button, File > Exit, the window's close box), the chip goes on
// record as interrupted, once, with its code, before the window is gone.
#include <QAction>
#include <QLineEdit>
#include <QToolButton>

#include "gui_test_support.h"
#include "records/production_records.h"
#include "ui/barcode/BarcodeDialogs.h"

namespace velcor {
namespace {

using guitest::HostRun;
using guitest::WaitFor;

// Pairs a name with one way of leaving the window; the name becomes the suffix of each test
// instance through the name generator at 62.
struct ExitWay {
    const char* name;
    void (*leave)(ui::TEFMProgrammer& w);
};

// Three routes into the window: the tool button SpdBtnExit is clicked, the action Exit1 is
// triggered, and close() stands for the close box.
const ExitWay kExitWays[] = {
    {"ExitButton", [](ui::TEFMProgrammer& w) { w.controlAs<QToolButton>("SpdBtnExit")->click(); }},
    {"FileExit", [](ui::TEFMProgrammer& w) { w.controlAs<QAction>("Exit1")->trigger(); }},
    {"CloseBox", [](ui::TEFMProgrammer& w) { w.close(); }},
};

class ExitWithAChipInProgress : public ::testing::TestWithParam<ExitWay> {};

TEST_P(ExitWithAChipInProgress, RecordsTheChipAsInterrupted) {
    HostRun run(Edition::English);
    guitest::WriteEmptyConnectionFile(run.appDir());
    run.start();
    ASSERT_TRUE(WaitFor([&] { return run.window().recordsReady(); })) << "the records store did not open";
    // The data directory is read while the window is still open, so that a store can be reopened
    // on the same directory after the window has gone.
    const QString dataDir = QString::fromStdString(Core(run.host()).dataDir);

    {
        // The single-code dialog belongs to this block, so it is destroyed at the closing brace,
        // before the records are read back.
        ui::TBarSnPrgFrmX single(run.host(), &run.window());
        single.show();
        auto* edit = single.findChild<QLineEdit*>("EditDatBCSN");
        ASSERT_NE(edit, nullptr);
        edit->setText("ABCDEFGHIJ");
        QTest::keyClick(edit, Qt::Key_Return);
        // After the code and Return, a disabled barcode field is the sign that the chip has
        // started; anything else stops the test here.
        ASSERT_FALSE(edit->isEnabled()) << "the chip did not start";
        GetParam().leave(run.window());
        EXPECT_FALSE(run.window().isVisible());
    }

    ProductionRecords store;
    QString error;
    // A store of its own, opened on the run's data directory, reads back what the run left there.
    ASSERT_TRUE(store.open(QString(), dataDir, error)) << error.toStdString();
    const std::vector<ProductionRecord> rows = store.query(RecordFilter{}, error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Zero rows would mean that leaving wrote nothing, and two or more would mean the interruption
    // was recorded more than once.
    ASSERT_EQ(rows.size(), 1u) << "the chip in progress is not on record exactly once";
    EXPECT_EQ(rows.front().outcome, "interrupted");
    EXPECT_EQ(rows.front().code, "ABCDEFGHIJ");
    EXPECT_EQ(rows.front().channel, 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, ExitWithAChipInProgress, ::testing::ValuesIn(kExitWays),
                         [](const ::testing::TestParamInfo<ExitWay>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velcor
