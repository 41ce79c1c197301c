// The "Production Records" dialog over a store of a few hundred chips:
// filtered to failures, today's counts, the CSV export of what it shows.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QColor>
#include <QTemporaryDir>

#include "ui/main/records_dialog.h"

namespace velcor::ui {
namespace {

TEST(ProductionRecordsDialog, FiltersToFailuresCountsTodayAndExportsWhatItShows) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ProductionRecords store;
    QString error;
    ASSERT_TRUE(store.open({}, dir.path(), error)) << error.toStdString();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const char* failures[] = {"unit-status", "verify-mismatch", "timeout", "link-lost"};
    for (int i = 0; i < 300; ++i) {
        ProductionRecord r;
        r.startedAt = r.endedAt = now.addMSecs(-i * 10).toString(Qt::ISODateWithMs);
        r.key = QString("st/job/%1").arg(i);
        r.jobId = "job";
        r.station = "st";
        r.channel = i % 10 + 1;
        r.port = QString("/dev/ttyUSB%1").arg(i % 10);
        r.unit = "Velcor200EFM";
        r.hardware = "H/W V2";
        r.part = "EFM32GG990F1024";
        r.command = "auto";
        r.serialNumber = 1000 + i;
        r.outcome = i % 10 == 3 ? failures[(i / 10) % 4] : "ok";
        r.sha256Main = QString(64, 'a');
        ASSERT_TRUE(store.insert(r, error)) << error.toStdString();
    }
    // A hundred shown of three hundred: the newest, newest first.
    ProductionRecordsDialog dialog(store, nullptr, 100);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Production Records");
    auto* model = dialog.model();
    ASSERT_EQ(model->rowCount(), 100);
    EXPECT_EQ(model->records().front().serialNumber, 1000);
    EXPECT_EQ(model->records().back().serialNumber, 1099);
    EXPECT_EQ(dialog.statusLine()->text().toStdString(), "300 record(s); the newest 100 shown");
    EXPECT_EQ(dialog.todayCounts()->text().toStdString(),
              "Today: link-lost 7, ok 270, timeout 7, unit-status 8, verify-mismatch 8");

    dialog.outcomeFilter()->setCurrentIndex(dialog.outcomeFilter()->findData(QStringLiteral("fail")));
    ASSERT_EQ(model->rowCount(), 30);
    EXPECT_EQ(dialog.statusLine()->text().toStdString(), "30 record(s)");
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
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 31);
    EXPECT_TRUE(lines[0].startsWith("started_at,ended_at,station,channel,"));
    for (qsizetype i = 1; i < lines.size(); ++i) EXPECT_FALSE(lines[i].contains(",ok,")) << lines[i].constData();
    // The export writes every record the filter selects, not only those shown.
    dialog.outcomeFilter()->setCurrentIndex(dialog.outcomeFilter()->findData(QString()));
    ASSERT_EQ(model->rowCount(), 100);
    const QString everything = QDir(dir.path()).filePath("all.csv");
    ASSERT_TRUE(dialog.exportCsv(everything, error)) << error.toStdString();
    QFile all(everything);
    ASSERT_TRUE(all.open(QIODevice::ReadOnly));
    EXPECT_EQ(all.readAll().trimmed().split('\n').size(), 301);
    // A folder that does not exist is reported, nothing is written.
    EXPECT_FALSE(dialog.exportCsv(QDir(dir.path()).filePath("missing/x.csv"), error));
    EXPECT_FALSE(error.isEmpty());

    if (const QByteArray shot = qgetenv("VELCOR_SCREENSHOT_DIR"); !shot.isEmpty()) {
        dialog.outcomeFilter()->setCurrentIndex(dialog.outcomeFilter()->findData(QStringLiteral("fail")));
        dialog.show();
        dialog.grab().save(QDir(QString::fromLocal8Bit(shot)).filePath("production-records.png"));
    }
}

}  // namespace
}  // namespace velcor::ui
