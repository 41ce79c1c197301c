// The "Production Records" dialog over a store of a few hundred chips, one
// socket worn: filtered to failures and by command, today's chip counts (reads
// are not chips), the charts of yield per socket (the worn socket in red) and
// failures by reason, the CSV export of what it shows, both editions.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QColor>
#include <QTemporaryDir>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QStackedBarSeries>

#include "ui/main/form_widgets.h"
#include "ui/main/records_dialog.h"

namespace velcor::ui {
namespace {

// 300 Auto chips on ten sockets (C7 worn: every other chip there fails with
// no chip; three time-outs on C4), 40 reads and 5 barcode chips, older.
class RecordsDialogTest : public ::testing::Test {
protected:
    // Fills an empty store in a temporary folder with 345 rows. Each row's age in milliseconds
    // sets both its start and end time back from now, which fixes the order: the Auto chips are
    // newest (age i*10, up to 2990), then the 40 reads (from 10000), then the 5 barcode chips
    // (from 20000).
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QString error;
        ASSERT_TRUE(store.open({}, dir.path(), error)) << error.toStdString();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        int n = 0;
        // The counter n gives every row a unique key. Only channel, command, outcome, unit status,
        // age, serial and code vary; all other fields are the same for every row.
        auto add = [&](int channel, const char* command, const char* outcome, int status, qint64 ageMs,
                       qint64 serial, const QString& code = {}) {
            ProductionRecord r;
            r.startedAt = r.endedAt = now.addMSecs(-ageMs).toString(Qt::ISODateWithMs);
            r.key = QString("st/job/%1").arg(n++);
            r.jobId = "job";
            r.station = "st";
            r.channel = channel;
            r.port = QString("/dev/ttyUSB%1").arg(channel - 1);
            r.unit = "Velcor200EFM";
            r.hardware = "H/W V2";
            r.part = "EFM32GG990F1024";
            r.command = command;
            r.serialNumber = serial;
            r.code = code;
            r.outcome = outcome;
            r.unitStatus = status;
            r.sha256Main = QString(64, 'a');
            QString e;
            ASSERT_TRUE(store.insert(r, e)) << e.toStdString();
        };
        for (int i = 0; i < 300; ++i) {
            const int channel = i % 10 + 1;
            // Channel 7 fails when i/10 is even, which is 15 of its 30 chips: i=66 fails and i=76
            // passes. Channel 4 times out when i/10 is 0, 10 or 20, that is i=3, 103 and 203. The
            // two rules fall on different channels, so the order of the ternary never matters.
            const bool worn = channel == 7 && (i / 10) % 2 == 0;
            const bool late = channel == 4 && (i / 10) % 10 == 0;
            add(channel, "auto", worn ? "unit-status" : late ? "timeout" : "ok", worn ? 0x02 : 6, i * 10, 1000 + i);
        }
        // Reads and barcode chips carry serial -1, and only the barcode chips get a code.
        for (int j = 0; j < 40; ++j) add(1, "read-memory", "ok", 0, 10000 + j, -1);
        for (int j = 0; j < 5; ++j) add(2, "download", "ok", 6, 20000 + j, -1, QString("CODE%1ABCDEF").arg(j));
    }

    QTemporaryDir dir;
    ProductionRecords store;
};

TEST_F(RecordsDialogTest, FiltersToFailuresCountsTodaysChipsAndExportsWhatItShows) {
    QString error;
    // A hundred shown of the 345: the newest, newest first.
    ProductionRecordsDialog dialog(store, nullptr, 100);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Production Records");
    auto* model = dialog.model();
    // The 100 newest rows are the Auto chips i=0..99, so the serials run from 1000 to 1099, newest
    // first.
    ASSERT_EQ(model->rowCount(), 100);
    EXPECT_EQ(model->records().front().serialNumber, 1000);
    EXPECT_EQ(model->records().back().serialNumber, 1099);
    // 345 is 300 Auto chips, 40 reads and 5 barcode chips. In the counts below, ok 287 is the 282
    // passing Auto chips (300 minus 15 on C7 and 3 on C4) plus the 5 barcode chips.
    EXPECT_EQ(dialog.statusLine()->text().toStdString(), "345 record(s); the newest 100 shown");
    // Chips only: the 40 reads are not counted, the 5 barcode chips are.
    EXPECT_EQ(dialog.todayCounts()->text().toStdString(), "Today's chips: ok 287, timeout 3, unit-status 15");

    // The filter entry is picked by its item data, not its caption. "fail" leaves the 15 C7
    // failures and the 3 C4 time-outs, 18 rows, and here the status line shows only the count.
    dialog.outcomeFilter()->setCurrentIndex(dialog.outcomeFilter()->findData(QStringLiteral("fail")));
    ASSERT_EQ(model->rowCount(), 18);
    EXPECT_EQ(dialog.statusLine()->text().toStdString(), "18 record(s)");
    // The outcome column is found by its header text, and every failing row must be painted red.
    int outcomeColumn = -1;
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == "Outcome") outcomeColumn = c;
    ASSERT_GE(outcomeColumn, 0);
    for (int r = 0; r < model->rowCount(); ++r) {
        EXPECT_NE(model->index(r, outcomeColumn).data().toString(), "ok") << r;
        EXPECT_EQ(model->index(r, outcomeColumn).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red)) << r;
    }

    const QString csv = QDir(dir.path()).filePath("failures.csv");
    ASSERT_TRUE(dialog.exportCsv(csv, error)) << error.toStdString();
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // trimmed() drops the final newline so the split yields no empty last line; the 19 lines are
    // the header plus the 18 failures.
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 19);
    EXPECT_TRUE(lines[0].startsWith("started_at,ended_at,station,channel,"));
    for (qsizetype i = 1; i < lines.size(); ++i) EXPECT_FALSE(lines[i].contains(",ok,")) << lines[i].constData();
    // The export writes every record the filter selects, not only those shown.
    dialog.outcomeFilter()->setCurrentIndex(dialog.outcomeFilter()->findData(QString()));
    // With the outcome filter cleared the view is back to the 100 newest, yet the export below
    // writes 346 lines: the header plus all 345 records.
    ASSERT_EQ(model->rowCount(), 100);
    const QString everything = QDir(dir.path()).filePath("all.csv");
    ASSERT_TRUE(dialog.exportCsv(everything, error)) << error.toStdString();
    QFile all(everything);
    ASSERT_TRUE(all.open(QIODevice::ReadOnly));
    EXPECT_EQ(all.readAll().trimmed().split('\n').size(), 346);
    // A folder that does not exist is reported, nothing is written.
    EXPECT_FALSE(dialog.exportCsv(QDir(dir.path()).filePath("missing/x.csv"), error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(RecordsDialogTest, TheCommandFilterPicksReadsOrChips) {
    QString error;
    // The command filter is also chosen by item data; the 40 reads give a 41-line export including
    // the header.
    ProductionRecordsDialog dialog(store, nullptr, 100);
    QComboBox* command = dialog.commandFilter();
    command->setCurrentIndex(command->findData(QStringLiteral("read-memory")));
    ASSERT_EQ(dialog.model()->rowCount(), 40);
    EXPECT_EQ(dialog.statusLine()->text().toStdString(), "40 record(s)");
    for (const auto& r : dialog.model()->records()) EXPECT_EQ(r.command, "read-memory");
    // The export follows the command too.
    const QString csv = QDir(dir.path()).filePath("reads.csv");
    ASSERT_TRUE(dialog.exportCsv(csv, error)) << error.toStdString();
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().trimmed().split('\n').size(), 41);
    // Chips: Auto and the barcode chips, no reads.
    command->setCurrentIndex(command->findData(QStringLiteral("*chips")));
    // "*chips" selects the Auto and download rows, 300 plus 5. The filters combine, so ok together
    // with download leaves only the 5 barcode chips.
    EXPECT_EQ(dialog.statusLine()->text().toStdString(), "305 record(s); the newest 100 shown");
    dialog.outcomeFilter()->setCurrentIndex(dialog.outcomeFilter()->findData(QStringLiteral("ok")));
    command->setCurrentIndex(command->findData(QStringLiteral("download")));
    EXPECT_EQ(dialog.model()->rowCount(), 5);
}

TEST_F(RecordsDialogTest, TheChartsShowTheWornSocketAndTheReasons) {
    // A limit of 300 makes the shown rows exactly the 300 Auto chips, since every read and barcode
    // chip is older; the charts and the note use only these rows.
    ProductionRecordsDialog dialog(store, nullptr, 300);
    const auto& rows = dialog.model()->records();
    // Here the sockets come in channel order, so index 6 is C7 with 15 of 30 passing, 50.0. C4
    // passes 27 of 30, 90%, and is not flagged.
    const auto sockets = YieldPerSocket(rows);
    ASSERT_EQ(sockets.size(), 10u);
    EXPECT_EQ(sockets[6].channel, 7);
    EXPECT_DOUBLE_EQ(sockets[6].yield(), 50.0);
    EXPECT_EQ(WeakSockets(sockets), std::vector<int>{7}) << "C4's three time-outs are not a worn socket";
    // Few chips prove nothing.
    EXPECT_TRUE(WeakSockets({{1, 0, 4}, {2, 100, 0}}).empty());

    // The yield chart: the worn socket's bar in the red set, the others in the green one.
    auto* series = qobject_cast<QStackedBarSeries*>(dialog.yieldChart()->series().value(0));
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(series->count(), 2);
    // Each socket's yield sits in exactly one of the two stacked sets, with 0 in the other: C7 at
    // index 6 is 50 in the red set, and C1 at index 0 is 100 in the green one.
    QBarSet* fine = series->barSets().at(0);
    QBarSet* low = series->barSets().at(1);
    EXPECT_EQ(low->color(), ChannelGauge::kRed);
    EXPECT_DOUBLE_EQ(low->at(6), 50.0);
    EXPECT_DOUBLE_EQ(fine->at(6), 0.0);
    EXPECT_DOUBLE_EQ(fine->at(0), 100.0);

    // The 15 C7 unit-status failures count as "no chip" and the 3 time-outs as "time-out", the
    // larger count first here; the reason names follow the edition passed in.
    const auto reasons = FailuresByReason(rows, Edition::English);
    ASSERT_EQ(reasons.size(), 2u);
    EXPECT_EQ(reasons[0], std::make_pair(QString("no chip"), qint64{15}));
    EXPECT_EQ(reasons[1], std::make_pair(QString("time-out"), qint64{3}));
    const auto chinese = FailuresByReason(rows, Edition::Chinese);
    EXPECT_EQ(chinese[0].first, QString::fromUtf8("无芯片"));
    ASSERT_FALSE(dialog.failureChart()->series().isEmpty());
    EXPECT_EQ(dialog.failureChart()->title(), "Failures by reason");
    EXPECT_EQ(dialog.findChild<QLabel*>("RecordsChartsNote")->text(),
              "Charts over the 300 record(s) shown; well below the other sockets: C7 15/30 (50%)");

    // A screenshot is saved only when VELCOR_SCREENSHOT_DIR is set and non-empty, and nothing is
    // asserted about it.
    if (const QByteArray shot = qgetenv("VELCOR_SCREENSHOT_DIR"); !shot.isEmpty()) {
        dialog.show();
        dialog.grab().save(QDir(QString::fromLocal8Bit(shot)).filePath("production-records.png"));
    }
}

TEST_F(RecordsDialogTest, TheChineseEditionShowsTheDialogInChinese) {
    ProductionRecordsDialog dialog(store, nullptr, 100, Edition::Chinese);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("生产记录"));
    EXPECT_EQ(dialog.model()->headerData(9, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8("结果"));
    // The counts keep the outcome names as stored; only the text around them follows the edition.
    EXPECT_EQ(dialog.todayCounts()->text(), QString::fromUtf8("今日芯片：ok 287, timeout 3, unit-status 15"));
    EXPECT_EQ(dialog.statusLine()->text(), QString::fromUtf8("345 条记录；显示最新 100 条"));
    EXPECT_EQ(dialog.outcomeFilter()->itemText(2), QString::fromUtf8("失败"));
    EXPECT_EQ(dialog.yieldChart()->title(), QString::fromUtf8("各插座良率"));
    if (const QByteArray shot = qgetenv("VELCOR_SCREENSHOT_DIR"); !shot.isEmpty()) {
        dialog.show();
        dialog.grab().save(QDir(QString::fromLocal8Bit(shot)).filePath("production-records-cn.png"));
    }
}

}  // namespace
}  // namespace velcor::ui
