// Where the window keeps its production records: the station's settings file
// (no password in it), the environment over the file, the reservation check
// box beside the S/N controls and the records state in the status bar.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStatusBar>

#include "gui_test_support.h"
#include "ui/main/records_settings.h"

namespace velcor::guitest {
namespace {

using ui::LoadRecordsSettings;
using ui::RecordsSettings;
using ui::SaveRecordsSettings;

TEST(RecordsSettings, KeptInTheDataDirectoryWithoutAPassword) {
    QTemporaryDir dir;
    QString error;
    const RecordsSettings kept{"postgresql://line@db.example/production", "line-3", true};
    ASSERT_TRUE(SaveRecordsSettings(dir.path(), kept, error)) << error.toStdString();
    RecordsSettings back = LoadRecordsSettings(dir.path());
    EXPECT_EQ(back.url, kept.url);
    EXPECT_EQ(back.station, kept.station);
    EXPECT_TRUE(back.reserveSerials);

    // A password would sit in the file in the clear: refused, the file as it was.
    const QByteArray before = [&] {
        QFile f(ui::RecordsSettingsPath(dir.path()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_FALSE(SaveRecordsSettings(dir.path(), {"postgresql://line:s3cret@db/production", "", false}, error));
    EXPECT_TRUE(error.contains("~/.pgpass")) << error.toStdString();
    QFile f(ui::RecordsSettingsPath(dir.path()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_FALSE(before.contains("s3cret"));

    // The environment wins over the file, as --records does for the CLI.
    qputenv("VELCOR_RECORDS", "sqlite:///tmp/other.sqlite");
    qputenv("VELCOR_STATION", "bench-1");
    back = ui::EffectiveRecordsSettings(dir.path());
    qunsetenv("VELCOR_RECORDS");
    qunsetenv("VELCOR_STATION");
    EXPECT_EQ(back.url, "sqlite:///tmp/other.sqlite");
    EXPECT_EQ(back.station, "bench-1");
    EXPECT_TRUE(back.reserveSerials);
}

TEST(WindowRecords, TheReservationCheckBoxReservesAndIsRememberedAndTheStatusBarNamesTheStore) {
    QString dataDir;
    {
        HostRun run{Edition::English};
        WriteEmptyConnectionFile(run.appDir());
        run.start();
        auto* box = run.window().controlAs<QCheckBox>("ChkBoxSNRsv");
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(WaitFor([&] { return box->isEnabled(); }, 3000)) << "the records did not open";
        EXPECT_EQ(box->text(), "Reserve S/N");
        const QString message = run.window().controlAs<QLabel>("StatusBarX.Records")->toolTip();
        EXPECT_TRUE(message.startsWith("Records: SQLite ")) << message.toStdString();
        EXPECT_FALSE(run.host().serialReservation);

        box->click();
        ASSERT_TRUE(box->isChecked());
        ASSERT_TRUE(run.host().serialReservation);
        // A run's block comes from the store, and the next run's block after
        // it (for a placement the part takes).
        Core(run.host()).chip.flashSizeKB = 64;
        Core(run.host()).settings.sn.snAddress = 0x1000;
        std::uint32_t first = 0x100, second = 0x100;
        ASSERT_TRUE(run.host().serialReservation(first, 4, 1));
        ASSERT_TRUE(run.host().serialReservation(second, 4, 1));
        EXPECT_EQ(first, 0x100u);
        EXPECT_EQ(second, 0x104u);
        dataDir = QString::fromStdString(Core(run.host()).dataDir);
        EXPECT_TRUE(LoadRecordsSettings(dataDir).reserveSerials);
    }
    // Unchecked, the runs hand out numbers as before.
    HostRun again{Edition::Chinese};
    WriteEmptyConnectionFile(again.appDir());
    QString error;
    // The data directory is the program's own when it can be written.
    ASSERT_TRUE(SaveRecordsSettings(again.appDir(), {{}, {}, true}, error));
    again.start();
    auto* box = again.window().controlAs<QCheckBox>("ChkBoxSNRsv");
    ASSERT_TRUE(WaitFor([&] { return box->isEnabled(); }, 3000));
    EXPECT_TRUE(box->isChecked()) << "the setting was not remembered";
    EXPECT_EQ(box->text(), "记录库预留序列号");
    EXPECT_TRUE(again.host().serialReservation);
    box->click();
    EXPECT_FALSE(again.host().serialReservation);
    EXPECT_FALSE(LoadRecordsSettings(QString::fromStdString(Core(again.host()).dataDir)).reserveSerials);
}

TEST(WindowRecords, AStoreThatRefusesItsConfigurationStopsProductionAndNothingIsReserved) {
    struct Case {
        const char* url;  // null: a settings file that cannot be read
        const char* says;
    };
    const Case cases[] = {
        {"mysql://nobody@nowhere/db", "records: not a postgresql://"},
        {"postgresql://line:s3cret@db/production", "holds a password"},
        {"postgresql://line@db/production?sslmodee=require", "'sslmodee' is not supported"},
        {nullptr, "records.ini not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url != nullptr ? c.url : "unreadable records.ini");
        HostRun run{Edition::English};
        WriteEmptyConnectionFile(run.appDir());
        // A folder where the settings file belongs: the defaults would send
        // the rows to another store than the station's.
        if (c.url == nullptr) ASSERT_TRUE(QDir().mkpath(run.appDir() + "/Records/records.ini"));
        else qputenv("VELCOR_RECORDS", c.url);
        run.start();
        auto* panel = run.window().controlAs<QLabel>("StatusBarX.Records");
        const bool shown = WaitFor(
            [&] { return panel->toolTip() == "Records: configuration refused, production stopped"; }, 3000);
        qunsetenv("VELCOR_RECORDS");
        EXPECT_TRUE(shown) << panel->toolTip().toStdString();
        EXPECT_EQ(panel->text(), "Records off");
        EXPECT_FALSE(run.window().controlAs<QCheckBox>("ChkBoxSNRsv")->isEnabled());
        EXPECT_EQ(run.logLinesContaining(c.says), 1);
        // No command collects its settings, so none starts a chip.
        ASSERT_TRUE(run.host().productionGate);
        const std::size_t before = run.op.boxes.size();
        EXPECT_FALSE(run.host().collectSettings());
        ASSERT_EQ(run.op.boxes.size(), before + 1);
        EXPECT_NE(run.op.boxes.back().find("error:Production is stopped"), std::string::npos) << run.op.boxes.back();
    }
}

TEST(WindowRecords, WithoutAStoreTheCommandsThatProgramChipsAreRefused) {
    HostRun run{Edition::English};
    WriteEmptyConnectionFile(run.appDir());
    qputenv("VELCOR_RECORDS", "mysql://nobody@nowhere/db");
    run.start();
    auto* panel = run.window().controlAs<QLabel>("StatusBarX.Records");
    // Not a store this program opens: the records are off (the configuration refused).
    const bool closed = WaitFor([&] { return panel->text() == "Records off"; }, 3000);
    qunsetenv("VELCOR_RECORDS");
    ASSERT_TRUE(closed);
    for (const char* handler :
         {"AutoSpdBtnClick", "SpdBtnDownLoadClick", "SpdBtnProgClick", "MStrBarPrgClick", "MStrBarPrgX4Click",
          "OffLinMN8Click"}) {
        run.op.boxes.clear();
        ASSERT_TRUE(run.window().runHandler(handler)) << handler;
        ASSERT_EQ(run.op.boxes.size(), 1u) << handler;
        EXPECT_NE(run.op.boxes[0].find("records store is not open"), std::string::npos) << run.op.boxes[0];
    }
    EXPECT_EQ(run.logLinesContaining("chips are not programmed without a record"), 6);
    // Off-line monitoring did not start: no unit was told to run.
    EXPECT_EQ(run.logLinesContaining("启动脱机烧写监控模式！"), 0);
    // A read is not production: it runs to its own checks (no part chosen).
    run.op.boxes.clear();
    ASSERT_TRUE(run.window().runHandler("BitBtnRdLockBitClick"));
    for (const auto& box : run.op.boxes) EXPECT_EQ(box.find("records store"), std::string::npos) << box;
}

}  // namespace
}  // namespace velcor::guitest
