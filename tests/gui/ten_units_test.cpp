// Ten simulated units, Auto once, two sockets failing (C3 without a chip, C8
// reading back one byte wrong): every gauge says what happened in the
// edition's language, the sockets' counts and the totals add up. With
// VELCOR_SCREENSHOT_DIR set the window is saved as main-ten-units-en.png /
// main-ten-units-cn.png.
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include "gui_test_support.h"
#include "ui/main/captions.h"
#include "ui/main/form_widgets.h"

namespace velcor::guitest {
namespace {

// An Intel HEX file of `kb` KiB of counting bytes from address 0.
void WriteHex(const QString& path, int kb) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Each data record carries 16 bytes, so 16 KiB gives 1024 data records.
    for (int at = 0; at < kb * 1024; at += 16) {
        // An extended linear address record (type 04) holding the upper 16 address bits is written
        // at each 64 KiB boundary, address 0 included, so a 16 KiB file gets exactly one, with
        // upper 0.
        if (at % 0x10000 == 0) {
            const int upper = at >> 16;
            // The sum is the byte count 2, record type 4 and the two upper-address bytes; for
            // upper 0 it is 6, and (-6) & 0xFF gives the checksum FA.
            const int sum = 2 + 4 + (upper >> 8) + (upper & 0xFF);
            f.write(QString(":02000004%1%2\n").arg(upper, 4, 16, QChar('0')).arg((-sum) & 0xFF, 2, 16, QChar('0'))
                        .toUpper().toLatin1());
        }
        // A data record: byte count 0x10, the low 16 address bits, then type 00.
        QString line = QString(":10%1").arg(at & 0xFFFF, 4, 16, QChar('0')) + "00";
        // Type 00 adds nothing to the sum, so only the count and the two address bytes start it.
        int sum = 0x10 + ((at >> 8) & 0xFF) + (at & 0xFF);
        for (int i = 0; i < 16; ++i) {
            // Each byte is its address times 7 kept to 8 bits: address 0x21 gives 231, written E7.
            const int b = (at + i) * 7 & 0xFF;
            line += QString("%1").arg(b, 2, 16, QChar('0'));
            sum += b;
        }
        // The two's-complement low byte makes every byte of the record sum to zero modulo 256.
        line += QString("%1\n").arg((-sum) & 0xFF, 2, 16, QChar('0'));
        f.write(line.toUpper().toLatin1());
    }
    // The end-of-file record closes the image.
    f.write(":00000001FF\n");
}

// The gauges' object names in channel order: index ch is channel C(ch+1), so indexes 2 and 7 are
// the failing C3 and C8.
const char* const kGauges[] = {"Gauge1", "Gauge2", "Gauge3", "Gauge4", "Gauge5",
                               "Gauge6", "Gauge7", "Gauge8", "Gauge9", "GaugeA"};

class TenUnits : public ::testing::TestWithParam<Edition> {};
// The test runs once per edition, named after EditionName.
INSTANTIATE_TEST_SUITE_P(Editions, TenUnits, ::testing::Values(Edition::English, Edition::Chinese),
                         [](const auto& info) { return std::string(EditionName(info.param)); });

TEST_P(TenUnits, AutoWithTwoFailingSocketsShowsEachResultAndTheCounts) {
    if (!HaveSimulator()) GTEST_SKIP() << "velcor-unitsim is not built";
    const bool english = GetParam() == Edition::English;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The simulator gets ten units, socket 3 with no chip and socket 8 with a verify mismatch, and
    // a connection file in the directory that becomes appDir.
    UnitSimulator sim(10, QDir(dir.path()).filePath("ConfigRtq.ini"),
                      {"--chip", "3:absent", "--chip", "8:verify-mismatch=0x0123"});
    ASSERT_TRUE(sim.ready()) << "the simulator did not start";
    const QString hex = QDir(dir.path()).filePath("sample.hex");
    WriteHex(hex, 16);

    DialogRecordingOperator op;
    ui::LaunchOptions options;
    options.appDir = dir.path();
    options.part = "EFM32GG990F1024";
    options.load = hex;
    options.autoRun = true;
    ui::AppSession session(GetParam(), options, &op);
    session.start();
    Host& host = session.host();
    // True only when every channel's gauge is Ok or Failed; any other state keeps the wait going.
    auto ended = [&] {
        for (int ch = 0; ch < kChannelCount; ++ch) {
            const GaugeState s = host.gauges.at(ch).state;
            if (s != GaugeState::Ok && s != GaugeState::Failed) return false;
        }
        return true;
    };
    ASSERT_TRUE(WaitFor(ended, 60000)) << "not every channel ended";
    // The verify box was asked about C8 while its gauge waited.
    ASSERT_EQ(op.boxes.size(), 1u);
    // rfind with start position 0 tests that the box text starts with the question.
    EXPECT_TRUE(op.boxes[0].rfind("question:Buffer Address 0x00000123", 0) == 0) << op.boxes[0];

    ui::TEFMProgrammer& w = session.window();
    for (int ch = 0; ch < kChannelCount; ++ch) {
        auto* g = w.controlAs<ui::ChannelGauge>(kGauges[ch]);
        QString want = QString("C%1  OK").arg(ch + 1);
        if (ch == 2) want = QString::fromUtf8(english ? "C3  NG  no chip" : "C3  NG  无芯片");
        if (ch == 7) want = QString::fromUtf8(english ? "C8  NG  verify @0x0123" : "C8  NG  校验错误 @0x0123");
        EXPECT_EQ(g->text(), want);
        // Each socket ran once, so each shows a single OK or a single NG.
        EXPECT_EQ(g->counts(), ch == 2 || ch == 7 ? "OK 0  NG 1" : "OK 1  NG 0") << kGauges[ch];
    }
    // Ten channels: eight OK and two NG.
    EXPECT_EQ(w.controlAs<QLabel>("StatusBarX.Totals")->text(), ui::ChipTotalsText(8, 2, GetParam()));
    EXPECT_EQ(Core(host).state.totalOkCount, 8);

    // The window is saved only when the variable is set and non-empty.
    if (const QByteArray shot = qgetenv("VELCOR_SCREENSHOT_DIR"); !shot.isEmpty()) {
        Settle(100);
        w.grab().save(QDir(QString::fromLocal8Bit(shot))
                          .filePath(QString("main-ten-units-%1.png").arg(english ? "en" : "cn")));
    }
}

}  // namespace
}  // namespace velcor::guitest
