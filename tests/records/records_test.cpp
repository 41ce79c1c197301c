// The production records store: rows from the host's events, written before
// the end goes out, the digest of the bytes sent, the key that makes a second
// write harmless, the schema version, and stores that cannot be opened.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include "app/part_by_name.h"
#include "engine/station_programming.h"
#include "records/outbox.h"
#include "records/pg_target.h"
#include "records/production_records.h"
#include "support/host_fixture.h"

namespace velcor {
namespace {

using testing::HostFixture;

// Exercises the production records store as the host program uses it: each test drives the host
// fixture's events (a channel or code chip starting and ending, image bytes sent, serial
// reservations) or calls the store directly, then reads the rows back through query(). The fixture
// opens a default SQLite store in the test's data directory, names the station "st-9", attaches
// the store to the host and sets the part name, so host events land as rows carrying those values.
// Other tests open their own stores, including hand-built old-schema files, bad URLs, an
// unreachable PostgreSQL socket and a private server started per test, to check upgrades,
// refusals, the local outbox and dead letters.
class Records : public HostFixture {
protected:
    void SetUp() override {
        // The host fixture must be set up first: appDir and host used below come from it.
        HostFixture::SetUp();
        QString error;
        // An empty URL selects the default SQLite file under the data directory; the corrupt-file
        // test shows it lands at <dataDir>/Records/production.sqlite.
        ASSERT_TRUE(store.open({}, QString::fromStdString(appDir), error)) << error.toStdString();
        // Every row and serial block written from here on carries this station, as the tests
        // check.
        store.setStation("st-9");
        // Attached only after a successful open, so the host's events write into an open store.
        store.attach(*host);
        // Rows take their part from the host's chip state, so this value reappears as each row's
        // part.
        Core(*host).chip.partName = "EFM32GG990F1024";
    }
    // Reads every row with an empty filter and fails the test on any query error; callers index
    // the result in the order the rows were written.
    std::vector<ProductionRecord> all() {
        QString error;
        auto rows = store.query({}, error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return rows;
    }
    ProductionRecords store;
};

TEST_F(Records, EveryOutcomeIsOnRecordWithItsFields) {
    // -1 marks an outcome that carries no unit status or no mismatch address.
    struct Case {
        Outcome outcome;
        const char* kind;
        int status;
        qint64 address;
    };
    // Worked case: Mismatch(0x1234, 0x31) is expected as outcome "verify-mismatch" with address
    // 0x1234 and unit status 0x31; Status(0x02) gives status 2 and no address.
    const Case cases[] = {
        {Outcome::Success(), "ok", -1, -1},
        {Outcome::Status(0x02), "unit-status", 2, -1},
        {Outcome::Mismatch(0x1234, 0x31), "verify-mismatch", 0x31, 0x1234},
        {Outcome::TimedOut(), "timeout", -1, -1},
        {Outcome::Lost(), "link-lost", -1, -1},
        {Outcome::Refusal(), "refused", -1, -1},
    };
    // The port is set on channel index 3, the same index every event below uses.
    Core(*host).link.channel(3).portName = "/dev/ttyUSB3";
    // The identification string is split at " - " into unit "Velcor200EFM" and hardware "H/W V2",
    // as the field checks below show.
    host->unitIdentified(3, "Velcor200EFM - H/W V2");
    host->projectFile = "/jobs/a.PJV";
    Core(*host).commandState.runName = "program";
    for (const Case& c : cases) {
        // Bumping the run count before each attempt makes every case its own command run, which is
        // why the first two rows get different job ids.
        ++Core(*host).commandState.runCount;
        host->channelStarted(3);
        host->channelEnded(3, c.outcome);
    }
    const auto rows = all();
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        SCOPED_TRACE(cases[i].kind);
        EXPECT_EQ(r.outcome, cases[i].kind);
        EXPECT_EQ(r.unitStatus, cases[i].status);
        EXPECT_EQ(r.mismatchAddress, cases[i].address);
        // Channels are stored one-based: index 3 is recorded as channel 4.
        EXPECT_EQ(r.channel, 4);
        EXPECT_EQ(r.port, "/dev/ttyUSB3");
        EXPECT_EQ(r.unit, "Velcor200EFM");
        EXPECT_EQ(r.hardware, "H/W V2");
        EXPECT_EQ(r.part, "EFM32GG990F1024");
        EXPECT_EQ(r.command, "program");
        EXPECT_EQ(r.station, "st-9");
        EXPECT_EQ(r.projectFile, "/jobs/a.PJV");
        // No serial was placed and no image bytes were sent, so the serial is -1 and the digest is
        // empty.
        EXPECT_EQ(r.serialNumber, -1);
        EXPECT_TRUE(r.sha256Main.isEmpty());
    }
    // A job per command run.
    EXPECT_NE(rows[0].jobId, rows[1].jobId);
}

TEST_F(Records, DigestsAreOfTheBytesSentPerAreaAndOneJobSharesItsId) {
    // Two distinct images, a of 1024 bytes and b of 512, so a digest of the wrong area or length
    // cannot match by chance.
    std::vector<std::uint8_t> a(1024), b(512);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(i * 7);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    Core(*host).commandState.runName = "auto";
    ++Core(*host).commandState.runCount;
    // Both channels start within one run count, so their rows share one job id, checked below.
    for (int ch : {0, 1}) host->channelStarted(ch);
    // A later stage of the same sequence starts the channel again: one attempt.
    host->channelStarted(0);
    // Main flash arrives in two 512-byte pieces; the row must still hold SHA-256 of all 1024
    // bytes, so the digest runs across calls and is not reset by the repeated start above.
    host->imageBytesSent(0, SentArea::MainFlash, a.data(), 512);
    host->imageBytesSent(0, SentArea::MainFlash, a.data() + 512, 512);
    // User data and BSL bytes go to separate digests per area and per channel.
    host->imageBytesSent(0, SentArea::UserData, b.data(), b.size());
    host->imageBytesSent(1, SentArea::Bsl, b.data(), b.size());
    host->imageBytesSent(5, SentArea::MainFlash, a.data(), a.size());  // no attempt on C6: not kept
    for (int ch : {0, 1}) host->channelEnded(ch, Outcome::Success());
    // Lower-case hex SHA-256 of a whole buffer, the form the rows are compared against.
    auto hex = [](const std::vector<std::uint8_t>& v) {
        return QString::fromLatin1(QCryptographicHash::hash(
            QByteArrayView(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size())),
            QCryptographicHash::Sha256).toHex());
    };
    const auto rows = all();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].sha256Main, hex(a));
    EXPECT_EQ(rows[0].sha256User, hex(b));
    // An area that received no bytes keeps an empty digest rather than the hash of nothing.
    EXPECT_TRUE(rows[0].sha256Bsl.isEmpty());
    EXPECT_TRUE(rows[1].sha256Main.isEmpty());
    EXPECT_EQ(rows[1].sha256Bsl, hex(b));
    EXPECT_EQ(rows[0].jobId, rows[1].jobId);
    // The next attempt on a channel starts a fresh digest.
    ++Core(*host).commandState.runCount;
    host->channelStarted(0);
    host->imageBytesSent(0, SentArea::MainFlash, b.data(), b.size());
    host->channelEnded(0, Outcome::Success());
    const auto after = all();
    ASSERT_EQ(after.size(), 3u);
    // The new row is the one whose job id differs from the first run's.
    for (const auto& r : after)
        if (r.jobId != rows[0].jobId) {
            EXPECT_EQ(r.sha256Main, hex(b));
        }
}

TEST_F(Records, ARecordIsCommittedBeforeTheEndGoesOut) {
    // The front-end's listener is connected before the store attaches: the
    // row must be there when it hears of the end all the same.
    const QString url = "sqlite://" + QString::fromStdString(appDir) + "late.sqlite";
    std::size_t seen = 0;
    host->operationEnded.connect([&](int, const Outcome&) {
        // A second connection, as another process would see the file.
        ProductionRecords reader;
        QString error;
        ASSERT_TRUE(reader.open(url, {}, error)) << error.toStdString();
        // Counts the rows visible at the moment the end is announced.
        seen = reader.query({}, error).size();
    });
    ProductionRecords late;
    QString error;
    ASSERT_TRUE(late.open(url, {}, error)) << error.toStdString();
    late.attach(*host);
    host->channelStarted(2);
    host->channelEnded(2, Outcome::TimedOut());
    // One row seen from the other connection means the insert was committed before the end reached
    // a listener connected earlier than the store.
    EXPECT_EQ(seen, 1u);
}

TEST_F(Records, BarcodeAndStationChipsAreOnRecordWithTheirCode) {
    Core(*host).link.channel(1).portName = "/dev/ttyUSB1";
    host->unitIdentified(1, "Velcor200EFM - H/W V2");
    Core(*host).commandState.runName = "station";
    ++Core(*host).commandState.runCount;
    struct Case {
        ChipResult result;
        bool started;  // a chip without a valid code never starts
        const char* code;
        const char* kind;
    };
    // InvalidCode has no code and is never started; it still gets a row with outcome "refused".
    const Case cases[] = {
        {ChipResult::Ok, true, "AAAA1111BBBB2222", "ok"},
        {ChipResult::Failed, true, "AAAA1111BBBB2223", "unit-status"},
        {ChipResult::TimedOut, true, "AAAA1111BBBB2224", "timeout"},
        {ChipResult::InvalidCode, false, "", "refused"},
    };
    for (const Case& c : cases) {
        // Only chips with a valid code send a start; every case sends an end.
        if (c.started) host->codeChipStarted(1, c.code);
        host->codeChipEnded(1, c.code, ChipOutcome(c.result));
    }
    const auto rows = all();
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(cases[i].kind);
        EXPECT_EQ(rows[i].code, cases[i].code);
        EXPECT_EQ(rows[i].outcome, cases[i].kind);
        EXPECT_EQ(rows[i].command, "station");
        EXPECT_EQ(rows[i].port, "/dev/ttyUSB1");
        // Channel index 1 is recorded one-based as 2.
        EXPECT_EQ(rows[i].channel, 2);
        EXPECT_TRUE(rows[i].sha256Main.isEmpty());
        // One session of the dialog is one job.
        EXPECT_EQ(rows[i].jobId, rows[0].jobId);
    }
    // The code is in the exports too.
    const QString csv = RecordsToCsv(rows);
    // The failed chip's code must appear as a bare cell between two commas, unquoted and
    // unprefixed.
    EXPECT_TRUE(csv.contains(",AAAA1111BBBB2223,")) << csv.toStdString();
}

TEST_F(Records, AStoreOfTheFirstSchemaIsUpgradedAndKeepsItsRows) {
    const QString path = QString::fromStdString(appDir) + "v1.sqlite";
    {
        // A connection name of its own so it cannot clash with the store's connections.
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "v1");
        raw.setDatabaseName(path);
        ASSERT_TRUE(raw.open());
        QSqlQuery q(raw);
        ASSERT_TRUE(q.exec("CREATE TABLE records_schema (version INTEGER NOT NULL)"));
        ASSERT_TRUE(q.exec("INSERT INTO records_schema (version) VALUES (1)"));
        ASSERT_TRUE(q.exec(
            "CREATE TABLE chip_records (record_key TEXT PRIMARY KEY, job_id TEXT NOT NULL, started_at TEXT NOT NULL,"
            " ended_at TEXT NOT NULL, station TEXT NOT NULL, channel INTEGER NOT NULL, port TEXT NOT NULL,"
            " unit TEXT NOT NULL, hardware TEXT NOT NULL, part TEXT NOT NULL, command TEXT NOT NULL,"
            " sha256_main TEXT NOT NULL, sha256_user TEXT NOT NULL, sha256_bsl TEXT NOT NULL, serial_number BIGINT,"
            " project_file TEXT NOT NULL, outcome TEXT NOT NULL, unit_status INTEGER, mismatch_address BIGINT,"
            " duration_ms BIGINT NOT NULL)"));
        // Serial number 7 and unit status 6 in the old row are what the upgrade must keep.
        ASSERT_TRUE(q.exec("INSERT INTO chip_records VALUES ('k1','j1','2026-01-01T00:00:00.000Z',"
                           "'2026-01-01T00:00:01.000Z','st','1','/dev/ttyUSB0','Velcor200EFM','H/W V2',"
                           "'EFM8BB10F8G','auto','ab','','',7,'','ok',6,NULL,1000)"));
        raw.close();
    }
    // Removed only after the handle went out of scope at the brace above, since Qt keeps the
    // connection while a QSqlDatabase copy is alive.
    QSqlDatabase::removeDatabase("v1");
    ProductionRecords old;
    QString error;
    // Opening the old file runs the upgrade; a failure here means the schema could not be
    // migrated.
    ASSERT_TRUE(old.open("sqlite://" + path, {}, error)) << error.toStdString();
    ProductionRecord r;
    r.key = "k2";
    r.jobId = "j2";
    r.startedAt = r.endedAt = "2026-01-02T00:00:00.000Z";
    r.channel = 2;
    r.outcome = "ok";
    r.code = "CODE0002";
    // The insert sets a code, which succeeds only if the upgrade added the column.
    ASSERT_TRUE(old.insert(r, error)) << error.toStdString();
    const auto rows = old.query({}, error);
    ASSERT_EQ(rows.size(), 2u) << error.toStdString();
    EXPECT_EQ(rows[0].serialNumber, 7);
    // The row written before the upgrade reads back with an empty code.
    EXPECT_EQ(rows[0].code, "");
    EXPECT_EQ(rows[1].code, "CODE0002");
    // Opening it again finds it current.
    ProductionRecords again;
    // A second open must accept the already upgraded schema and not migrate again.
    EXPECT_TRUE(again.open("sqlite://" + path, {}, error)) << error.toStdString();
}

TEST_F(Records, TheSameAttemptWrittenTwiceIsOneRow) {
    ProductionRecord r;
    r.key = "st-9/job/1/2026-12-13T08:00:00.000Z";
    r.jobId = "job";
    r.startedAt = r.endedAt = "2026-12-13T08:00:00.000Z";
    r.channel = 1;
    r.outcome = "ok";
    QString error;
    // The second insert with the same key succeeds without adding a row, so writing an attempt
    // twice is harmless.
    ASSERT_TRUE(store.insert(r, error)) << error.toStdString();
    ASSERT_TRUE(store.insert(r, error)) << error.toStdString();
    EXPECT_EQ(all().size(), 1u);
}

TEST_F(Records, FiltersSelectByTimePartOutcomeAndSerial) {
    // The key is built from the time, so each of the three rows is distinct.
    auto row = [&](const char* at, const char* part, const char* outcome, qint64 serial) {
        ProductionRecord r;
        r.key = QString("k/") + at;
        r.jobId = "j";
        r.startedAt = r.endedAt = at;
        r.part = part;
        r.outcome = outcome;
        r.serialNumber = serial;
        QString error;
        ASSERT_TRUE(store.insert(r, error)) << error.toStdString();
    };
    row("2026-12-13T08:00:00.000Z", "A", "ok", 100);
    row("2026-12-13T09:00:00.000Z", "A", "timeout", 101);
    row("2026-12-13T10:00:00.000Z", "B", "ok", -1);
    struct Case {
        RecordFilter filter;
        std::size_t rows;
    };
    // Filter fields in order: since, until, part, outcome, serial; empty strings and -1 select
    // everything. Traced: since 09:00 keeps the 09:00 and 10:00 rows (bound inclusive); until
    // 09:00 keeps only 08:00 (bound exclusive); "fail" keeps only the timeout row; part B with
    // "fail" matches nothing.
    const Case cases[] = {
        {{}, 3},
        {{"2026-12-13T09:00:00.000Z", "", "", "", -1}, 2},
        {{"", "2026-12-13T09:00:00.000Z", "", "", -1}, 1},
        {{"", "", "A", "", -1}, 2},
        {{"", "", "", "ok", -1}, 2},
        {{"", "", "", "fail", -1}, 1},
        {{"", "", "", "", 101}, 1},
        {{"", "", "B", "fail", -1}, 0},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_EQ(store.query(c.filter, error).size(), c.rows)
            << c.filter.since.toStdString() << "|" << c.filter.until.toStdString() << "|" << c.filter.part.toStdString()
            << "|" << c.filter.outcome.toStdString() << "|" << c.filter.serial;
    }
}

TEST_F(Records, SerialBlocksOfOneJobNeverOverlap) {
    struct Case {
        const char* job;
        std::uint32_t asked;
        int count;
        std::uint32_t gain;
        std::uint32_t got;
    };
    // Traced: job a takes 100..103; asking 100 again yields 104; 500 with count 2 and gain 10
    // takes 500 and 510, so asking 0 next yields 520; job b starts at 100 on its own.
    const Case cases[] = {
        {"project:a.PJV", 100, 4, 1, 100},  // a new job starts where asked
        {"project:a.PJV", 100, 4, 1, 104},  // the same start again: after the first block
        {"project:a.PJV", 500, 2, 10, 500}, // a later start is honoured
        {"project:a.PJV", 0, 1, 1, 520},
        {"project:b.PJV", 100, 4, 1, 100},  // another job has its own numbers
    };
    for (const Case& c : cases) {
        std::uint32_t value = c.asked;
        QString error;
        ASSERT_TRUE(store.reserveSerials(c.job, value, c.count, c.gain, error)) << error.toStdString();
        EXPECT_EQ(value, c.got) << c.job << " " << c.asked;
    }
    // A block past the last number is refused and takes nothing.
    std::uint32_t value = 0xFFFFFFF0u;
    QString error;
    EXPECT_FALSE(store.reserveSerials("project:b.PJV", value, 100, 1, error));
    EXPECT_TRUE(error.contains("used up")) << error.toStdString();
    value = 0;
    // Job b still continues at 104, after its 100..103 block, showing the refused request reserved
    // nothing.
    ASSERT_TRUE(store.reserveSerials("project:b.PJV", value, 1, 1, error));
    EXPECT_EQ(value, 104u);
}

TEST_F(Records, CsvCellsThatASpreadsheetWouldRunAreNeutralised) {
    struct Case {
        const char* code;
        const char* cell;
    };
    // Cells starting with =, +, -, @, tab or CR get a leading apostrophe; a cell holding a quote
    // or CR is also wrapped in quotes with inner quotes doubled; a marker character later in the
    // cell leaves it alone.
    const Case cases[] = {
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", "'+1"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tX", "'\tX"},
        {"\rX", "\"'\rX\""},
        {"A=1", "A=1"},  // only the first character counts
        {"1234", "1234"},
    };
    for (const Case& c : cases) {
        ProductionRecord r;
        r.code = c.code;
        const QString csv = RecordsToCsv({r});
        const QStringList cols = RecordColumns();
        const qsizetype at = cols.indexOf("code");
        ASSERT_GE(at, 0);
        // The cell follows the 13 cells before it (none of them quoted here).
        const QString line = csv.section('\n', 1);
        // section(',', at) yields everything from the code cell onward, so startsWith ignores the
        // cells after it.
        EXPECT_TRUE(line.section(',', at).startsWith(QString::fromLatin1(c.cell))) << c.code << " -> " << line.toStdString();
    }
}

TEST_F(Records, StationNamesArePrintableText) {
    struct Case {
        QString name;
        bool ok;
    };
    // Non-ASCII text and an empty name are accepted; newline, CR, tab, NUL and a 65-character name
    // are refused.
    const Case cases[] = {
        {"line-4", true},   {QString::fromUtf8("线 4"), true}, {"", true},
        {"line\n4", false}, {"line\r4", false}, {"a\tb", false},
        {QString(65, 'x'), false}, {QString("x") + QChar(0), false},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_EQ(ProductionRecords::ValidStation(c.name, error), c.ok) << c.name.toStdString();
        // An error message is produced exactly when the name is refused.
        EXPECT_EQ(error.isEmpty(), c.ok);
    }
}

TEST_F(Records, AJobKeepsItsIdentityHoweverItWasLoadedAndWhateverNumberItHolds) {
    std::string err;
    // Confirming the part sets up the chip and images that JobKey reads.
    ASSERT_TRUE(ConfirmPartByName(*host, "EFM32GG990F1024", "", err)) << err;
    std::uint8_t* main = Core(*host).images.mainImage();
    // Fills 0x3000 bytes, the 12 KiB that programSizeKB declares below.
    for (std::uint32_t i = 0; i < 0x3000; ++i) main[i] = static_cast<std::uint8_t>(i * 7);
    Core(*host).chip.programSizeKB = 12;
    Core(*host).settings.sn.snAddress = 0x2000;
    const QString fresh = ProductionRecords::JobKey(*host);
    // A project file names nothing of the job.
    host->projectFile = "/jobs/line4.PJV";
    EXPECT_EQ(ProductionRecords::JobKey(*host), fresh);
    // The number an earlier run placed is not part of the job.
    main[0x2000] = 0x12;
    main[0x2003] = 0x34;
    EXPECT_EQ(ProductionRecords::JobKey(*host), fresh);
    // Nor the range a placement grew past the data.
    Core(*host).chip.programSizeKB = 16;
    EXPECT_EQ(ProductionRecords::JobKey(*host), fresh);
    // The data, the placement and its byte order are.
    main[0x10] ^= 0xFF;
    EXPECT_NE(ProductionRecords::JobKey(*host), fresh);
    main[0x10] ^= 0xFF;
    Core(*host).settings.sn.snAddress = 0x2004;
    EXPECT_NE(ProductionRecords::JobKey(*host), fresh);
    Core(*host).settings.sn.snAddress = 0x2000;
    // With the address restored, only the byte order differs, and that alone changes the key.
    Core(*host).settings.sn.msbFirst = true;
    EXPECT_NE(ProductionRecords::JobKey(*host), fresh);
}

TEST_F(Records, ReservationRefusesGainZeroAndTakesNothingForARefusedPlacement) {
    std::string err;
    ASSERT_TRUE(ConfirmPartByName(*host, "EFM32GG990F1024", "", err)) << err;
    std::uint32_t value = 5;
    QString error;
    // A gain of 0 is refused outright with a message naming it.
    EXPECT_FALSE(store.reserveSerials("job", value, 2, 0, error));
    EXPECT_TRUE(error.contains("gain of 0")) << error.toStdString();
    // From here on the host's serial reservations go through this store.
    store.reserveSerialsFor(*host);
    Core(*host).settings.sn.snAddress = 0x0FE10000;  // in neither region: the placement is refused
    value = 5;
    // The reservation call still reports true for a placement that was refused, but no block is
    // recorded.
    EXPECT_TRUE(host->serialReservation(value, 4, 1));
    EXPECT_TRUE(store.serialBlocks(error).empty());
    Core(*host).settings.sn.snAddress = 0x2000;
    // With a placement inside the data, one block is kept: first 5, count 4, station st-9, nothing
    // used yet.
    EXPECT_TRUE(host->serialReservation(value, 4, 1));
    const auto blocks = store.serialBlocks(error);
    ASSERT_EQ(blocks.size(), 1u) << error.toStdString();
    EXPECT_EQ(blocks[0].first, 5);
    EXPECT_EQ(blocks[0].count, 4);
    EXPECT_EQ(blocks[0].station, "st-9");
    EXPECT_EQ(blocks[0].used, 0);
}

TEST_F(Records, UrlsAreReadStrictlyAndOneDatabaseIsOneDestination) {
    struct Bad {
        QString url;
        const char* says;
    };
    // A password in the URL or its query is refused with a pointer to ~/.pgpass; unknown options,
    // a zero timeout, an out-of-range port, a percent-encoded space, several hosts, other schemes
    // and a sqlite URL without a path are all refused too.
    const Bad bad[] = {
        {"postgresql://u:pw@localhost/db", "~/.pgpass"},
        {"postgresql://u@localhost/db?password=pw", "~/.pgpass"},
        {"postgresql://u@localhost/db?sslmodee=require", "'sslmodee' is not supported"},
        {"postgresql://u@localhost/db?connect_timeout=0", "connect_timeout"},
        {"postgresql://u@localhost/db?port=99999", "port="},
        {"postgresql://u@localhost/db?application_name=a%20b", "unusable value"},
        {"postgresql://u@localhost/db?host=a,b", "host="},
        {"mysql://u@h/db", "postgresql://"},
        {"sqlite://", "names no file"},
    };
    for (const Bad& b : bad) {
        ProductionRecords other;
        QString error;
        EXPECT_FALSE(other.open(b.url, QString::fromStdString(appDir), error)) << b.url.toStdString();
        // Every one of these is classed as a configuration error, not a connection failure.
        EXPECT_EQ(other.errorKind(), RecordsError::Config) << b.url.toStdString();
        EXPECT_TRUE(error.contains(b.says)) << b.url.toStdString() << ": " << error.toStdString();
    }
    // Three spellings of one database: the host query parameter wins over the host in the
    // authority, the port defaults to 5432, a trailing slash is dropped and connect_timeout is
    // left out of the destination.
    const QString same[] = {
        "postgresql://u@localhost/db?host=/run/pg",
        "postgres://u@/db?host=/run/pg/&port=5432",
        "postgresql://u@otherhost:5432/db?host=/run/pg&connect_timeout=5",
    };
    std::vector<QString> dests;
    for (const QString& url : same) {
        PgTarget t;
        QString error;
        ASSERT_TRUE(ParsePgUrl(url, t, error)) << url.toStdString() << ": " << error.toStdString();
        dests.push_back(t.destination);
    }
    // The canonical form keeps user, port, database and socket directory but no host name.
    EXPECT_EQ(dests[0], "postgresql://u@:5432/db?host=/run/pg");
    EXPECT_EQ(dests[1], dests[0]);
    EXPECT_EQ(dests[2], dests[0]);
    PgTarget t;
    QString error;
    ASSERT_TRUE(ParsePgUrl("postgresql://u@localhost/db?host=/run/pg&port=5433", t, error));
    // A different port is a different destination.
    EXPECT_NE(t.destination, dests[0]);
    EXPECT_EQ(t.port, 5433);
    // Every wait is bounded, by default and as asked.
    EXPECT_TRUE(t.options.contains("connect_timeout=3"));
    ASSERT_TRUE(ParsePgUrl("postgresql://u@h/db?connect_timeout=7&statement_timeout=900&keepalives_idle=9", t, error));
    EXPECT_TRUE(t.options.contains("connect_timeout=7"));
    EXPECT_TRUE(t.options.contains("keepalives_idle=9"));
    // statement_timeout is held separately in milliseconds rather than passed along as a
    // connection option.
    EXPECT_EQ(t.statementTimeoutMs, 900);
}

TEST_F(Records, ACorruptFileIsNamedAsCorruptWithItsPath) {
    ProductionRecords other;
    // The default store path inside a separate data directory, "bad".
    const QString path = QString::fromStdString(appDir) + "bad/Records/production.sqlite";
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 8192 bytes of 'x' are not a SQLite database.
        f.write(QByteArray(8192, 'x'));
    }
    QString error;
    EXPECT_FALSE(other.open({}, QString::fromStdString(appDir) + "bad", error));
    // Classed as corrupt, and the message names the file so it can be found.
    EXPECT_EQ(other.errorKind(), RecordsError::Corrupt);
    EXPECT_TRUE(error.contains("corrupt")) << error.toStdString();
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
}

TEST_F(Records, StoresThatCannotBeUsedAreRefusedWithAReason) {
    // A database from a newer program.
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "raw");
        // The fixture's store already exists here, so its records_schema table is present to
        // receive a newer version row.
        raw.setDatabaseName(ProductionRecords::DefaultSqlitePath(QString::fromStdString(appDir)));
        ASSERT_TRUE(raw.open());
        ASSERT_TRUE(QSqlQuery(raw).exec("INSERT INTO records_schema (version) VALUES (99)"));
        raw.close();
    }
    QSqlDatabase::removeDatabase("raw");
    struct Case {
        QString url;
        const char* says;
    };
    // The stored version 99 is named in the refusal; bad URLs are refused the same way with their
    // own reasons.
    const Case cases[] = {
        {{}, "schema version 99"},
        {"mysql://u@h/db", "postgresql://"},
        {"sqlite://", "names no file"},
    };
    for (const Case& c : cases) {
        ProductionRecords other;
        QString error;
        EXPECT_FALSE(other.open(c.url, QString::fromStdString(appDir), error)) << c.url.toStdString();
        EXPECT_TRUE(error.contains(c.says)) << c.url.toStdString() << ": " << error.toStdString();
        // After any failed open the store reports itself closed.
        EXPECT_FALSE(other.isOpen());
    }
}

TEST_F(Records, AnUnreachableSharedDatabaseQueuesRecordsLocally) {
    ProductionRecords shared;
    QString error;
    // The socket directory does not exist, yet the open succeeds and leaves a notice instead of
    // failing.
    ASSERT_TRUE(shared.open("postgresql://nobody@localhost/db?host=/nonexistent-socket-dir",
                            QString::fromStdString(appDir), error))
        << error.toStdString();
    EXPECT_TRUE(shared.takeNotice().contains("cannot be reached"));
    ProductionRecord r;
    r.key = "k1";
    r.jobId = "j";
    r.startedAt = r.endedAt = "2026-12-13T08:00:00.000Z";
    r.outcome = "ok";
    // The insert succeeds by queueing the row in the local outbox under the data directory.
    ASSERT_TRUE(shared.insert(r, error)) << error.toStdString();
    EXPECT_EQ(shared.queuedCount(), 1u);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(appDir) + "Records/outbox.sqlite"));
    // The row waits for its own database, and says so.
    const auto waiting = shared.outboxSummary(error);
    ASSERT_EQ(waiting.size(), 1u) << error.toStdString();
    // The row is filed under the canonical destination, with the host name dropped and port 5432
    // added.
    EXPECT_EQ(waiting[0].destination, "postgresql://nobody@:5432/db?host=/nonexistent-socket-dir");
    EXPECT_EQ(waiting[0].waiting, 1);
    // Another database's store does not count it, nor forward it.
    ProductionRecords other;
    ASSERT_TRUE(other.open("postgresql://nobody@localhost/db2?host=/nonexistent-socket-dir",
                           QString::fromStdString(appDir), error));
    // The same server with database db2 is another destination, so this store sees none of the
    // queued rows.
    EXPECT_EQ(other.queuedCount(), 0u);
}

TEST_F(Records, RowsAnOlderOutboxHeldWaitForAnUnknownDatabase) {
    // An outbox of the previous layout: chip_records rows without destination.
    {
        ProductionRecords old;
        QString error;
        const QString path = QString::fromStdString(appDir) + "Records/outbox.sqlite";
        // Opening the outbox file as a plain SQLite store writes chip_records rows with no
        // destination.
        ASSERT_TRUE(old.open("sqlite://" + path, {}, error)) << error.toStdString();
        ProductionRecord r;
        r.key = "old-1";
        r.jobId = "j";
        r.outcome = "ok";
        ASSERT_TRUE(old.insert(r, error));
    }
    ProductionRecords shared;
    QString error;
    ASSERT_TRUE(shared.open("postgresql://nobody@localhost/db?host=/nonexistent-socket-dir",
                            QString::fromStdString(appDir), error))
        << error.toStdString();
    // The row belongs to no known destination, so this store neither counts nor forwards it.
    EXPECT_EQ(shared.queuedCount(), 0u);
    const auto waiting = shared.outboxSummary(error);
    ASSERT_EQ(waiting.size(), 1u) << error.toStdString();
    // The summary still lists the row, under an empty destination.
    EXPECT_TRUE(waiting[0].destination.isEmpty());
    EXPECT_EQ(waiting[0].waiting, 1);
}


// A private PostgreSQL server (scripts/pg-test-server.sh) for one test; its
// url is empty when no server is installed here.
class PgServer {
public:
    // The directory is opened up so that a server running as another user can reach its socket;
    // the url is taken from the script's output only if it starts cleanly.
    PgServer() {
        dir_.setAutoRemove(true);
        // The server's own user (when the tests run as root) reaches its socket.
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                               QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        QProcess p;
        if (run(p, "start")) url = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // Stops the server only if it was started.
    ~PgServer() {
        QProcess p;
        if (!url.isEmpty()) run(p, "stop");
    }
    // Runs the script with an action and the server directory; true only on a normal exit with
    // code 0 within 90 seconds.
    bool run(QProcess& p, const char* what) {
        p.start("bash", {VELCOR_SOURCE_DIR "/scripts/pg-test-server.sh", what, dir_.path() + "/pg"});
        return p.waitForFinished(90000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    // Lets a test stop and resume the server while it runs.
    bool control(const char* what) {
        QProcess p;
        return run(p, what);
    }
    // Empty when the server could not be started; tests skip on that.
    QString url;

private:
    // Destroyed after the destructor body, so the server is stopped before its directory is
    // removed.
    QTemporaryDir dir_;
};

TEST_F(Records, ARowWithANulCharacterIsKeptAsideAndBlocksNothingBehindIt) {
    PgServer pg;
    if (pg.url.isEmpty()) GTEST_SKIP() << "no PostgreSQL server installed";
    const QString data = QString::fromStdString(appDir);
    ProductionRecords shared;
    QString error;
    ASSERT_TRUE(shared.open(pg.url, data, error)) << error.toStdString();
    // Clears the notice left by opening, so each notice read below belongs to one insert.
    shared.takeNotice();
    int n = 0;
    // Each call makes a new key nul-N and channel N; the field named gets "AB", NUL, "CD", and an
    // empty name gives a clean row.
    auto record = [&n](const char* field) {
        ProductionRecord r;
        r.key = QStringLiteral("nul-%1").arg(++n);
        r.jobId = "j";
        r.startedAt = r.endedAt = "2026-12-13T08:00:00.000Z";
        r.station = "st-9";
        r.channel = n;
        r.outcome = "ok";
        const QString nul = QStringLiteral("AB") + QChar(0) + QStringLiteral("CD");
        const QString f = QString::fromLatin1(field);
        if (f == "code") r.code = nul;
        else if (f == "station") r.station = nul;
        else if (f == "project_file") r.projectFile = nul;
        else if (f == "unit") r.unit = nul;
        else if (f == "record_key") r.key += nul;
        return r;
    };
    // PostgreSQL text cannot hold a NUL (the driver would send the statement
    // cut at it): such a row goes to the dead letters with the field named,
    // reported once, and the row behind it is written as usual; at a chip's
    // end and from the backlog alike.
    const char* const fields[] = {"code", "station", "project_file", "unit", "record_key"};
    std::vector<QString> refusedKeys, writtenKeys;
    for (const char* field : fields) {
        const ProductionRecord bad = record(field);
        // A refused row still reports success: it is set aside, not lost, so the caller sees no
        // error.
        ASSERT_TRUE(shared.insert(bad, error)) << field << ": " << error.toStdString();
        const QString notice = shared.takeNotice();
        EXPECT_TRUE(notice.contains(QStringLiteral("the %1 field holds a NUL character").arg(field)))
            << field << ": " << notice.toStdString();
        // Exactly one refusal is reported per bad row.
        EXPECT_EQ(notice.count("refused the record"), 1) << notice.toStdString();
        refusedKeys.push_back(bad.key);
        const ProductionRecord good = record("");
        ASSERT_TRUE(shared.insert(good, error)) << error.toStdString();
        writtenKeys.push_back(good.key);
    }
    // Refused rows are not left queued, so nothing waits behind them.
    EXPECT_EQ(shared.queuedCount(), 0u);
    // The same from the backlog: queued while the server is down, forwarded
    // once it is back.
    ASSERT_TRUE(pg.control("stop"));
    const ProductionRecord queuedFirst = record("");  // finds the server gone
    const ProductionRecord queuedBad = record("code");
    const ProductionRecord queuedGood = record("");
    // All three are queued, the NUL row included, so the refusal happens when the backlog is
    // forwarded.
    for (const auto* r : {&queuedFirst, &queuedBad, &queuedGood}) ASSERT_TRUE(shared.insert(*r, error)) << error.toStdString();
    EXPECT_EQ(shared.queuedCount(), 3u);
    ASSERT_TRUE(pg.control("resume"));
    // Forwards the backlog, waiting up to 10000 ms.
    EXPECT_TRUE(shared.flush(10000));
    EXPECT_EQ(shared.queuedCount(), 0u);
    EXPECT_TRUE(shared.takeNotice().contains("the code field holds a NUL character"));
    refusedKeys.push_back(queuedBad.key);
    writtenKeys.push_back(queuedFirst.key);
    writtenKeys.push_back(queuedGood.key);

    const auto rows = shared.query({}, error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    std::vector<QString> keys;
    for (const auto& r : rows) keys.push_back(r.key);
    // Sorted on both sides so the comparison does not rely on the order of rows.
    std::sort(keys.begin(), keys.end());
    std::sort(writtenKeys.begin(), writtenKeys.end());
    EXPECT_EQ(keys, writtenKeys);
    RecordsOutbox outbox;
    bool corrupt = false;
    // Opens the outbox file directly to read the dead letters; corrupt reports a damaged file.
    ASSERT_TRUE(outbox.open(data + "Records/outbox.sqlite", error, corrupt)) << error.toStdString();
    const auto dead = outbox.deadLetters(error);
    // One dead letter per refused row, five at inserts and one from the backlog.
    ASSERT_EQ(dead.size(), refusedKeys.size()) << error.toStdString();
    for (std::size_t i = 0; i < dead.size(); ++i) {
        EXPECT_EQ(dead[i].record.key, refusedKeys[i]);  // kept as they came, NUL and all
        EXPECT_TRUE(dead[i].reason.contains("NUL")) << dead[i].reason.toStdString();
        // Each dead letter keeps the destination it was refused by.
        EXPECT_EQ(dead[i].destination, shared.destination());
    }
}

}  // namespace
}  // namespace velcor

int main(int argc, char** argv) {
    // Created before any test, since Qt's SQL connections need an application object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
