// The barcode dialogs on the offscreen platform, in both editions: captions,
// the four-channel dialog's TCP client against a station in the test (connect,
// a message, the station dropping the connection) and the single-channel
// dialog's start rules. With VELCOR_SCREENSHOT_DIR set, each dialog is saved
// as a picture.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>

#include "engine/operation.h"
#include "gui_test_support.h"
#include "ui/barcode/BarcodeDialogs.h"

namespace velcor {
namespace {

using guitest::EditionName;
using guitest::HostRun;
using guitest::WaitFor;

// Finds a child widget by object name and type. A miss is recorded with the name as a non-fatal
// failure, and null is returned.
template <typename T>
T* Child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Saves a PNG named after the dialog, and only when VELCOR_SCREENSHOT_DIR is non-empty. It settles
// the event loop for 100 ms first, so the grabbed picture includes pending painting.
void Screenshot(QWidget& w, const QString& name) {
    if (const QByteArray dir = qgetenv("VELCOR_SCREENSHOT_DIR"); !dir.isEmpty()) {
        guitest::Settle(100);
        w.grab().save(QString::fromUtf8(dir) + "/" + name + ".png", "PNG");
    }
}

// Each test runs once per edition, with the run named by EditionName in the instantiation at the
// end.
class BarcodeDialogs : public ::testing::TestWithParam<Edition> {};

TEST_P(BarcodeDialogs, CaptionsOfTheEdition) {
    // Every test writes an empty connection file into the application directory before starting
    // the host.
    HostRun run(GetParam());
    guitest::WriteEmptyConnectionFile(run.appDir());
    run.start();
    const bool en = GetParam() == Edition::English;
    const QString suffix = en ? "-en" : "-cn";

    ui::TFormPSNxPrg code(run.host(), &run.window());
    code.show();
    EXPECT_EQ(code.windowTitle(), en ? "BarCode Programming." : "动态码烧写");
    EXPECT_EQ(Child<QPushButton>(code, "BitBtnStr")->text(), en ? "Start Burnning" : "启动烧写");
    Screenshot(code, "barcode-dynamic" + suffix);

    ui::TBarSnPrgFrmX single(run.host(), &run.window());
    single.show();
    EXPECT_EQ(single.windowTitle(), "Bar Code programing-X1");
    EXPECT_EQ(Child<QLabel>(single, "Label1")->text(), en ? "Please Input BarCode Data: " : "输入条码数据：      ");
    // Opening the single-channel dialog sets the barcode mode byte to 0x33. Opening the
    // four-channel dialog below changes it to 0x55, so the byte follows whichever of these dialogs
    // was opened last.
    EXPECT_EQ(Core(run.host()).settings.barcodeModeByte, 0x33);
    Screenshot(single, "barcode-x1" + suffix);

    ui::TBarCodPrgFrmX4 four(run.host(), &run.window());
    four.show();
    EXPECT_EQ(four.windowTitle(), "Bar Code Control Programming-X4");
    EXPECT_EQ(Child<QLabel>(four, "LabelADR")->text(), en ? "IP Address: " : "IP地址： ");
    EXPECT_EQ(Child<QLabel>(four, "LabelPort")->text(), en ? "Port:  " : "端口： ");
    // Unlike the labels above, the connect button's caption is expected in Chinese in both
    // editions.
    EXPECT_EQ(Child<QPushButton>(four, "BtnCntTCP")->text(), "连接到扫描设备");
    EXPECT_EQ(Core(run.host()).settings.barcodeModeByte, 0x55);
    Screenshot(four, "barcode-x4" + suffix);
}

TEST_P(BarcodeDialogs, FourChannelsFromAStationThatDrops) {
    HostRun run(GetParam());
    guitest::WriteEmptyConnectionFile(run.appDir());
    run.start();
    QTcpServer station;
    // The station listens on a free localhost port, and that port number is then typed into
    // EditPort.
    ASSERT_TRUE(station.listen(QHostAddress::LocalHost));
    ui::TBarCodPrgFrmX4 four(run.host(), &run.window());
    four.show();
    Child<QLineEdit>(four, "EditTCPIP")->setText("127.0.0.1");
    Child<QLineEdit>(four, "EditPort")->setText(QString::number(station.serverPort()));
    auto* panel = Child<QLabel>(four, "PanelCA");
    auto* memo = Child<QPlainTextEdit>(four, "MemInfDP");
    auto* button = Child<QPushButton>(four, "BtnCntTCP");
    four.BtnCntTCPClick();
    // Either the pending connection or the connected panel text may be observed first, so the wait
    // accepts both.
    ASSERT_TRUE(WaitFor([&] { return station.hasPendingConnections() || panel->text() == "主机已连接!"; }));
    QTcpSocket* peer = station.nextPendingConnection();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(WaitFor([&] { return panel->text() == "主机已连接!"; }));
    EXPECT_EQ(button->text(), "断开连接");

    // SN1's 16-character value is accepted for C1, and SN3's value has only 15 characters. C4 has
    // no entry at all, yet it is still reported invalid, and its line is the one awaited. The keys
    // come in both orders within the objects.
    peer->write(R"({"datas":[{"KeyValue":"AAAA1111BBBB2222","KeyName":"SN1"},{"KeyName":"SN3","KeyValue":"CCCC3333DDDD444"}]})");
    peer->flush();
    ASSERT_TRUE(WaitFor([&] { return memo->toPlainText().contains("C4 Current SN Code is invalid!"); }));
    const QString text = memo->toPlainText();
    EXPECT_TRUE(text.startsWith("> Received Data in ")) << text.toStdString();
    EXPECT_TRUE(text.contains("> C1 Received SN Code is AAAA1111BBBB2222")) << text.toStdString();
    EXPECT_TRUE(text.contains("> C3 Current SN Code is invalid!")) << text.toStdString();
    // The accepted code puts channel 0 into barcode state 1, while the rejected C3 stays at 0.
    EXPECT_EQ(Core(run.host()).link.channel(0).barcodeState, 1);
    EXPECT_EQ(Core(run.host()).link.channel(2).barcodeState, 0);
    Screenshot(four, QString("barcode-x4-message-") + (GetParam() == Edition::English ? "en" : "cn"));

    // The station drops the connection: shown at once; a click connects again.
    peer->close();
    // Closing the peer switches the panel and the button to their disconnected texts with no user
    // action.
    ASSERT_TRUE(WaitFor([&] { return panel->text() == "主机已断开!"; }));
    EXPECT_EQ(button->text(), "连接设备");
    // The second click reconnects to the same address and port that are still in the edits.
    button->click();
    ASSERT_TRUE(WaitFor([&] { return station.hasPendingConnections(); }));
    ASSERT_TRUE(WaitFor([&] { return panel->text() == "主机已连接!"; }));
}

TEST_P(BarcodeDialogs, SingleChannelStartRules) {
    HostRun run(GetParam());
    guitest::WriteEmptyConnectionFile(run.appDir());
    run.start();
    ui::TBarSnPrgFrmX single(run.host(), &run.window());
    single.show();
    auto* edit = Child<QLineEdit>(single, "EditDatBCSN");
    auto* start = Child<QPushButton>(single, "ButtonSTRP");
    // Six characters and Enter: refused, the text stays and is selected.
    edit->setText("ABCDEF");
    edit->setFocus();
    // The box text depends on the edition. Keeping the rejected text selected means the next typed
    // or scanned input replaces it.
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_FALSE(run.op.boxes.empty());
    EXPECT_EQ(run.op.boxes.back(), GetParam() == Edition::English ? "info:Invalid Data, Please confirm!"
                                                                   : "info:无效的数据，请确认！");
    EXPECT_EQ(edit->selectedText(), "ABCDEF");
    // Ten characters: the start button does nothing (the length is 16) ...
    edit->setText("ABCDEFGHIJ");
    // Clicking Start with ten characters starts nothing, which shows in the input staying enabled.
    start->click();
    EXPECT_TRUE(edit->isEnabled());
    // ... but Enter starts: busy until the command ends.
    QTest::keyClick(edit, Qt::Key_Return);
    // Starting disables both the input and the button and clears the typed code.
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(edit->text().isEmpty());
    EndCodeChip(Core(run.host()), 0, Outcome::Success());  // the unit reports the chip finished
    // Allows up to 2000 ms for the command's end to be processed and the input to be enabled
    // again.
    ASSERT_TRUE(WaitFor([&] { return edit->isEnabled(); }, 2000));
    EXPECT_TRUE(Child<QPlainTextEdit>(single, "MemInfDP")->toPlainText().contains("> End of Programming Command!"));
}

// A scanner types into whatever has the focus: the code input has it at open.
// Escape (and the close box) while a chip is in progress asks what Exit asks.
TEST_P(BarcodeDialogs, TheCodeInputHasTheFocusAndEscapeAsksWhileAChipIsInProgress) {
    HostRun run(GetParam());
    guitest::WriteEmptyConnectionFile(run.appDir());
    run.start();
    const QString question = GetParam() == Edition::English ? "question:Confirm to exit BarCode Programming?"
                                                            : "question:确定退出扫码烧写？";
    {
        // Scoped so the dynamic-code dialog is destroyed before the single-channel dialog is
        // checked.
        ui::TFormPSNxPrg code(run.host(), &run.window());
        code.show();
        guitest::Settle(20);
        EXPECT_EQ(code.focusWidget(), Child<QLineEdit>(code, "EditPSnCod"));
    }
    ui::TBarSnPrgFrmX single(run.host(), &run.window());
    single.show();
    guitest::Settle(20);
    auto* edit = Child<QLineEdit>(single, "EditDatBCSN");
    EXPECT_EQ(single.focusWidget(), edit);
    // Idle: Escape closes without a question.
    const std::size_t boxes = run.op.boxes.size();
    QTest::keyClick(&single, Qt::Key_Escape);
    EXPECT_FALSE(single.isVisible());
    EXPECT_EQ(run.op.boxes.size(), boxes);
    // A chip in progress: Escape asks; No keeps the dialog, Yes closes it.
    single.show();
    edit->setText("ABCDEFGHIJ");
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_FALSE(edit->isEnabled()) << "programming did not start";
    // Each queued answer is consumed by the next question box. No keeps the dialog open, and the
    // later Yes lets it close.
    run.op.answers = {Answer::No};
    QTest::keyClick(&single, Qt::Key_Escape);
    ASSERT_FALSE(run.op.boxes.empty());
    EXPECT_EQ(QString::fromStdString(run.op.boxes.back()), question);
    EXPECT_TRUE(single.isVisible());
    run.op.answers = {Answer::Yes};
    QTest::keyClick(&single, Qt::Key_Escape);
    EXPECT_FALSE(single.isVisible());

    // Channel 0 in state 3 counts as finished and does not make the four-channel dialog ask. Only
    // C3's state 2, which is set after the dialog is shown, triggers the question.
    Core(run.host()).link.channel(0).barcodeState = 3;  // C1's chip finished meanwhile
    ui::TBarCodPrgFrmX4 four(run.host(), &run.window());
    four.show();
    Core(run.host()).link.channel(2).barcodeState = 2;  // C3 is programming its chip
    run.op.answers = {Answer::No};
    const std::size_t before = run.op.boxes.size();
    QTest::keyClick(&four, Qt::Key_Escape);
    // Escape must add exactly one question box.
    EXPECT_EQ(run.op.boxes.size(), before + 1);
    EXPECT_EQ(QString::fromStdString(run.op.boxes.back()), question);
    EXPECT_TRUE(four.isVisible());
    // Once C3 is also finished, Escape closes the dialog without asking, so the queue needs no
    // answer.
    Core(run.host()).link.channel(2).barcodeState = 3;
    QTest::keyClick(&four, Qt::Key_Escape);
    EXPECT_FALSE(four.isVisible());
}

TEST_P(BarcodeDialogs, BarcodeModeSwapsTheToolButtonsAndTheScanButtonNeedsAUnit) {
    HostRun run(GetParam());
    guitest::WriteEmptyConnectionFile(run.appDir());
    run.start();
    // The main-window controls are looked up by name and cast to QWidget, and the cast gives null
    // when a control is not a widget.
    auto* scan = qobject_cast<QWidget*>(run.window().control("SpdBtnBsrPrgX"));
    auto* autoButton = qobject_cast<QWidget*>(run.window().control("AutoSpdBtn"));
    ASSERT_NE(scan, nullptr);
    ASSERT_NE(autoButton, nullptr);
    EXPECT_TRUE(scan->isHidden());
    // Checking ChkBoxBarPrg shows the scan button and hides the auto button; unchecking it below
    // reverses both.
    run.host().options.setChecked("ChkBoxBarPrg", true);
    guitest::Settle();
    EXPECT_FALSE(scan->isHidden());
    EXPECT_TRUE(autoButton->isHidden());
    // No unit connected: only the message.
    ASSERT_TRUE(run.window().runHandler("SpdBtnBsrPrgXClick"));
    ASSERT_FALSE(run.op.boxes.empty());
    EXPECT_EQ(run.op.boxes.back(), "info:Please connect to programmer first!");
    run.host().options.setChecked("ChkBoxBarPrg", false);
    guitest::Settle();
    EXPECT_TRUE(scan->isHidden());
    EXPECT_FALSE(autoButton->isHidden());
}

// The test names carry each edition's name from EditionName rather than a numeric index.
INSTANTIATE_TEST_SUITE_P(Editions, BarcodeDialogs, ::testing::Values(Edition::English, Edition::Chinese),
                         [](const auto& info) { return std::string(EditionName(info.param)); });

}  // namespace
}  // namespace velcor
