// Smoke test of the upgrade wizard's windows on the offscreen platform: the
// controls of the main window, a detection, a program run through the
// progress dialog, Refresh, and the About box.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <functional>

#include "fake_transport.h"
#include "upgrade/firmware_image.h"
#include "upgrade/ui/AboutFwUpEFM.h"
#include "upgrade/ui/MainFwUpEFM.h"
#include "upgrade/upgrade_link.h"

namespace velcor::fwup {
namespace {

// Pumps the event loop in slices of up to 10 ms until done() holds or ms milliseconds pass. It
// then checks done() once more, so a condition met right at the deadline still counts.
bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class GuiTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so clock exists before the transport and link that
    // use it. The window is made last, from the assigned image, with one device listed.
    GuiTest() : transport(clock), unit(transport), link(transport, clock) {
        transport.devices = {"FT2K9Q1B"};
        const test::Bytes img = test::PatternImage(4);
        std::string error;
        EXPECT_TRUE(image.Assign(img.data(), img.size(), error));
        window = std::make_unique<TFirmWareUG>(link, clock, image, "", "");
        window->SetMessageBoxesShown(false);
    }

    template <class T>
    T* Find(const char* name) {
        // A missing child fails the test but still returns null, so a caller that goes on to use
        // it would crash. The button loop asserts before using it.
        T* w = window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    QString LastMemoLine() {
        // Returns the text after the last newline, so a memo that ends in a newline gives an empty
        // line.
        const QStringList lines = Find<QPlainTextEdit>("InfoMemo")->toPlainText().split('\n');
        return lines.isEmpty() ? QString() : lines.back();
    }

    // This is real time: the fake unit's replies, queued 3 ms after each write, become readable
    // while the event loop runs.
    SystemClock clock;
    test::FakeTransport transport;
    test::FakeBootloader unit;
    UpgradeLink link;
    FirmwareImage image;
    std::unique_ptr<TFirmWareUG> window;
};

TEST_F(GuiTest, MainWindowControls) {
    struct Button {
        const char* name;
        const char* caption;
        const char* hint;
    };
    const Button buttons[] = {
        {"SpdBtnExit", "退出", "Exit Application"},
        {"SpdBtnDownLoad", "下载更新", "下载目标程序到编程器的FLASH中"},
        {"SpdBtnVerify", "校验", "目标MCU编程结果校验"},
    };
    for (const auto& b : buttons) {
        auto* w = Find<QToolButton>(b.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->text(), QString::fromUtf8(b.caption));
        EXPECT_EQ(w->toolTip(), QString::fromUtf8(b.hint));
    }
    // Before a unit is detected, download, verify and the Execute menu are all disabled.
    EXPECT_FALSE(Find<QToolButton>("SpdBtnDownLoad")->isEnabled());
    EXPECT_FALSE(Find<QToolButton>("SpdBtnVerify")->isEnabled());
    EXPECT_EQ(Find<QLabel>("DevLabel")->text(), QString::fromUtf8("设备......"));
    EXPECT_EQ(Find<QGroupBox>("GroupBox1")->title(), QString::fromUtf8("选择通讯设备"));
    EXPECT_EQ(Find<QLabel>("Label9")->text(), QString::fromUtf8("选择通讯设备："));
    EXPECT_EQ(Find<QComboBox>("ComboBoxCOM")->currentText(), QString::fromUtf8("请选择通讯口......"));
    EXPECT_EQ(Find<QPushButton>("BitBtnFind")->text(), QString::fromUtf8("查找设备"));
    EXPECT_EQ(Find<QPushButton>("BitBtnFresh")->text(), QString::fromUtf8("刷新列表"));
    EXPECT_TRUE(Find<QPlainTextEdit>("InfoMemo")->isReadOnly());
    EXPECT_EQ(Find<QAction>("ClearInfo1")->text(), "Clear Info");

    QStringList menus;
    for (QAction* a : window->menuBar()->actions()) menus << a->text();
    EXPECT_EQ(menus, (QStringList{"&File", "&Execute", "&Help"}));
    EXPECT_EQ(Find<QAction>("Exit1")->text(), "E&xit");
    EXPECT_EQ(Find<QAction>("Upgrade1")->text(), "&Upgrade");
    EXPECT_EQ(Find<QAction>("Verification1")->text(), "&Verification");
    EXPECT_EQ(Find<QAction>("About1")->text(), "About");
    EXPECT_FALSE(Find<QMenu>("Execute1")->menuAction()->isEnabled());
    EXPECT_EQ(window->minimumSize(), window->maximumSize());  // fixed size
}

TEST_F(GuiTest, DetectProgramAndRefresh) {
    // Showing the window starts a detection by itself. The label shows the unit's name once the
    // identify reply has been read.
    window->show();
    ASSERT_TRUE(WaitFor([&] { return Find<QLabel>("DevLabel")->text() == "Velcor200EFM V3"; }));
    EXPECT_EQ(window->windowTitle(), "Velcor200EFM Firmware_V2 Upgrade Wizard - RV51");
    EXPECT_EQ(Find<QComboBox>("ComboBoxCOM")->currentText(), "FT2K9Q1B");
    EXPECT_TRUE(Find<QPlainTextEdit>("InfoMemo")->toPlainText().contains("更新区 CheckSum 1 = 0x"));
    ASSERT_TRUE(Find<QToolButton>("SpdBtnDownLoad")->isEnabled());

    Find<QToolButton>("SpdBtnDownLoad")->click();  // runs the modal progress dialog to its end
    // All 14 blocks of the image reached the fake unit.
    EXPECT_EQ(unit.blocks.size(), 14u);
    EXPECT_EQ(LastMemoLine(), QString::fromUtf8("操作成功！"));
    // Verify passes because the fake's flash now holds the image just programmed, and the fake
    // computes its reply from that flash.
    Find<QToolButton>("SpdBtnVerify")->click();
    EXPECT_EQ(LastMemoLine(), QString::fromUtf8("操作成功！"));
    EXPECT_EQ(unit.verifyRequests, 1);

    Find<QPushButton>("BitBtnFresh")->click();
    // Refresh closes the device, which disables both buttons again.
    EXPECT_FALSE(Find<QToolButton>("SpdBtnDownLoad")->isEnabled());
    EXPECT_FALSE(Find<QToolButton>("SpdBtnVerify")->isEnabled());
    // The unit shown was found on the device the refresh closed.
    EXPECT_EQ(Find<QLabel>("DevLabel")->text(), QString::fromUtf8("设备......"));
    // Find detects it again and shows it again.
    Find<QPushButton>("BitBtnFind")->click();
    ASSERT_TRUE(WaitFor([&] { return Find<QLabel>("DevLabel")->text() == "Velcor200EFM V3"; }));
    EXPECT_TRUE(Find<QToolButton>("SpdBtnDownLoad")->isEnabled());

    Find<QAction>("ClearInfo1")->trigger();
    EXPECT_TRUE(Find<QPlainTextEdit>("InfoMemo")->toPlainText().isEmpty());
    window->close();
    // Closing the window also closes the transport.
    EXPECT_FALSE(transport.IsOpen());
}

TEST_F(GuiTest, NoDeviceShowsTheEmptyList) {
    // With nothing listed, the combo box shows its empty-list text and Find ends with a port error
    // line.
    transport.devices.clear();
    window->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(Find<QComboBox>("ComboBoxCOM")->currentText(), QString::fromUtf8("无可用的USB设备"));
    Find<QPushButton>("BitBtnFind")->click();
    EXPECT_EQ(LastMemoLine(), QString::fromUtf8("串口错误!"));
}

// Checks two fixed texts of the About box and that no label holds a web address.
TEST(GuiAbout, AboutBoxTexts) {
    TAboutForm about;
    QStringList texts;
    for (QLabel* l : about.findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains("Velcor200EFM Device Firmware Upgrade Wizard."));
    EXPECT_TRUE(texts.contains("Version V7.0"));
    for (const QString& t : texts) {
        EXPECT_FALSE(t.contains("http", Qt::CaseInsensitive)) << t.toStdString();
        EXPECT_FALSE(t.contains("www.", Qt::CaseInsensitive)) << t.toStdString();
    }
}

}  // namespace
}  // namespace velcor::fwup

int main(int argc, char** argv) {
    // The platform is chosen when QApplication is constructed, so the offscreen default has to be
    // set first. A value already in the environment takes precedence.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
