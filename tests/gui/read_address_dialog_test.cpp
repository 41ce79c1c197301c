// The read-address dialog: captions by edition, what it shows, and what OK keeps.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "gui_test_support.h"
#include "ui/main/SetRdAddr.h"

namespace velcor::guitest {
namespace {

// Each edition gets its own HostRun and form; only the two label captions differ between the
// cases, while the window title is expected in English for both.
TEST(ReadAddressDialog, CaptionsValuesAndOk) {
    struct Case {
        Edition edition;
        const char* label1;
        const char* label2;
    };
    const Case cases[] = {
        {Edition::English, "Start Address to Read:", "Data Length of Read: "},
        {Edition::Chinese, "设置需要读取的首地址：  ", "设置需要读取的数据长度：  "},
    };
    for (const auto& c : cases) {
        HostRun run(c.edition);
        WriteEmptyConnectionFile(run.appDir());
        run.start();
        // These are set before the form is built, so its fields show them: the address as 0x plus
        // eight hex digits (0x00012340) and the length 256, in a spin box that steps by 16 between
        // 16 and 4096.
        Core(run.host()).settings.readAddressStart = 0x00012340;
        Core(run.host()).settings.readAddressLength = 256;
        ui::TSetAddressForm form(run.host(), &run.window());
        EXPECT_EQ(form.windowTitle(), "Specify Read Address");
        EXPECT_EQ(form.findChild<QLabel*>("Label1")->text(), QString::fromUtf8(c.label1));
        EXPECT_EQ(form.findChild<QLabel*>("Label2")->text(), QString::fromUtf8(c.label2));
        EXPECT_EQ(form.editAddr()->text(), "0x00012340");
        EXPECT_EQ(form.spinEditRd()->value(), 256);
        EXPECT_EQ(form.spinEditRd()->minimum(), 16);
        EXPECT_EQ(form.spinEditRd()->maximum(), 4096);
        EXPECT_EQ(form.spinEditRd()->singleStep(), 16);
        // OK keeps the typed address rounded down to 16 and the length.
        form.editAddr()->setText("  $2000F");
        form.spinEditRd()->setValue(64);
        // On OK the text "  $2000F" is read as hex despite the spaces and the $ prefix, giving
        // 0x2000F, which rounded down to 16 is 0x20000; 64 is kept as it is.
        form.findChild<QPushButton*>("BitBtnOK")->click();
        EXPECT_EQ(Core(run.host()).settings.readAddressStart, 0x20000u);
        EXPECT_EQ(Core(run.host()).settings.readAddressLength, 64u);
    }
}

TEST(ReadAddressDialog, TextThatIsNotANumberKeepsThePreviousAddress) {
    HostRun run(Edition::English);
    WriteEmptyConnectionFile(run.appDir());
    run.start();
    Core(run.host()).settings.readAddressStart = 0x100;
    ui::TSetAddressForm form(run.host(), &run.window());
    // "12G4" holds a non-hex digit, so OK keeps the seeded 0x100 rather than any partial value.
    form.editAddr()->setText("12G4");
    form.findChild<QPushButton*>("BitBtnOK")->click();
    EXPECT_EQ(Core(run.host()).settings.readAddressStart, 0x100u);
}

}  // namespace
}  // namespace velcor::guitest
