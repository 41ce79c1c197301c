// The File menu's Series-2 and project items, as the operator uses them: each
// item (and the HSE tool button) opens its dialog with its title and filter
// through the operator and runs its loader or writer on the chosen file; a
// cancelled dialog changes nothing.
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <functional>

#include "app/part_by_name.h"
#include "app/project_file.h"
#include "app/secure_files.h"
#include "gui_test_support.h"
#include "images/project_format.h"
#include "images/se_firmware.h"

namespace velcor::guitest {
namespace {

using ui::TEFMProgrammer;

// SetUp confirms this part for every test. At 22 characters it is longer than the project file's
// 20, so the project test confirms kShortSePart before it saves.
constexpr const char* kSePart = "EFR32MG24B010F1024IM48";
// A Series-2 part whose name fits the project file's 20 characters.
constexpr const char* kShortSePart = "MGM210L022JNF2";

// Concatenates `pair` `count` times: Pairs(16, "5A") gives 32 hex digits, which are 16 bytes of
// 0x5A.
std::string Pairs(int count, const char* pair) {
    std::string s;
    for (int i = 0; i < count; ++i) s += pair;
    return s;
}

class FileMenu : public ::testing::Test {
protected:
    // The connection file is written before start() so that the port search finds nothing. start()
    // waits for the start-up log, the part is confirmed next, and Settle(10) lets the events that
    // the confirmation queued run before any control is used.
    void SetUp() override {
        WriteEmptyConnectionFile(run.appDir());
        run.start();
        std::string error;
        ASSERT_TRUE(ConfirmPartByName(run.host(), kSePart, "", error)) << error;
        Settle(10);
    }
    // Creates or truncates the file in the run's own temporary directory. A failed open only marks
    // the test failed; the path is still returned for the operator's file queue.
    std::string write(const std::string& name, const QByteArray& bytes) {
        const QString path = run.appDir() + "/" + QString::fromStdString(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path.toStdString();
    }
    // Triggers the control as the operator would and returns the dialog it asked for.
    DialogRecordingOperator::Dialog use(const char* control, std::optional<std::string> file) {
        // The answer is queued before the control fires, because the dialog is expected to be
        // asked for within trigger() or click(). std::nullopt plays a cancelled dialog, and
        // clearing `dialogs` leaves only this control's request to count.
        run.op.files.push_back(std::move(file));
        run.op.dialogs.clear();
        QObject* c = run.window().control(control);
        EXPECT_NE(c, nullptr) << control;
        // An action must be visible and enabled, and a button must not be hidden, so that each
        // control is checked as something the operator could actually use.
        if (auto* a = qobject_cast<QAction*>(c)) {
            EXPECT_TRUE(a->isVisible() && a->isEnabled()) << control << " cannot be used";
            a->trigger();
        } else if (auto* b = qobject_cast<QAbstractButton*>(c)) {
            EXPECT_FALSE(b->isHidden()) << control;
            b->click();
        }
        EXPECT_EQ(run.op.dialogs.size(), 1u) << control << " asked for no file";
        // When no dialog was asked for, it returns an empty Dialog instead of reading front() of
        // an empty vector, so the caller's title and filter checks fail.
        return run.op.dialogs.empty() ? DialogRecordingOperator::Dialog{} : run.op.dialogs.front();
    }
    // Looks up the index of the sheet's page in ViewPageCtrl and asks whether that tab is shown.
    bool tabShown(const char* sheet) {
        auto* tabs = run.window().controlAs<QTabWidget>("ViewPageCtrl");
        return tabs->isTabVisible(tabs->indexOf(run.window().controlAs<QWidget>(sheet)));
    }
    // A small HEX file at the part's flash start.
    void loadMainImage() {
        // When bit 0x80 of chipFlags is set, an Intel HEX extended linear address record of 0x0800
        // is put first, which moves the data record to 0x08000000; otherwise the data lands at
        // address 0.
        const QByteArray at0800 = Core(run.host()).chip.chipFlags & 0x80 ? ":020000040800F2\n" : "";
        // One data record holds the 16 bytes 00 to 0F at offset 0, followed by the end-of-file
        // record.
        const std::string hex =
            write("app.hex", at0800 + ":10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n");
        use("Execute1", hex);
        // An ASSERT inside a void helper returns only from the helper, so the calling test goes on
        // after it fails.
        ASSERT_EQ(Core(run.host()).state.imageLoaded, 1);
    }
    void writeSePair() {
        // The two files share a name stem. Only the .hex is chosen in the dialog, but the HSE test
        // expects the 4096 bytes of 0x5C from the .seu to be shown too.
        write("x_se_fw_1v2.seu", QByteArray(4096, '\x5C'));
        seApp = write("x_se_fw_app_1v2.hex", ":02123200112287\n:00000001FF\n");
    }

    HostRun run{Edition::English};
    std::string seApp;
};

// One key item: the control to trigger, the dialog title it must ask with, the line prefix the key
// follows in the file, and where its 16 bytes must land.
struct KeyItem {
    const char* item;
    const char* title;
    const char* text;
    std::size_t first;  // key-area position of the first byte
    // A pointer to member lets one loop check each item's own loaded flag as im.*k.loaded.
    std::uint8_t ImageBuffers::*loaded;
};

// Titles are compared character for character with what the window asks. The sign key and the
// command key use the same prefix but land at 0 and 64, and the AES key lands at 128.
const KeyItem kKeyItems[] = {
    {"LoadEncryptKey1", "加载AES Encryption Key", "TOKEN_MFG_SECURE_BOOTLOADER_KEY: ", 128, &ImageBuffers::aesKeyLoaded},
    {"LoadSignPubKey1", "加载Pbulic Sign Key", "MFG_SIGNED_BOOTLOADER_KEY_X: ", 0, &ImageBuffers::signKeyLoaded},
    {"LoadSignComandkeyFile1", "加载Pbulic Command Key", "MFG_SIGNED_BOOTLOADER_KEY_X: ", 64,
     &ImageBuffers::commandKeyLoaded},
};

TEST_F(FileMenu, KeyFileItemsReadTheirKeyIntoItsPlace) {
    for (const auto& k : kKeyItems) {
        SCOPED_TRACE(k.item);
        ImageBuffers& im = Core(run.host()).images;
        // Cancelled: nothing read.
        use(k.item, std::nullopt);
        // Each item sets only its own flag, so this item's flag is still 0 here, even after the
        // earlier items in the loop have loaded.
        EXPECT_EQ(im.*k.loaded, 0);
        EXPECT_TRUE(run.op.boxes.empty());

        // The same key.txt is overwritten for each item: a comment line, then the prefix and 16
        // bytes of 0x5A.
        const std::string path = write("key.txt", QByteArray("# key\n") + k.text + Pairs(16, "5A").c_str() + "\n");
        const auto dialog = use(k.item, path);
        EXPECT_EQ(dialog.title, k.title);
        EXPECT_EQ(dialog.filter, kKeyFileFilter);
        EXPECT_EQ(im.*k.loaded, 1);
        // Checking the first byte and the byte at first + 15 covers both ends of the 16-byte key
        // in its slot.
        EXPECT_EQ(im.keyArea[k.first], 0x5A);
        EXPECT_EQ(im.keyArea[k.first + 15], 0x5A);
        // gtest builds the streamed message only when the expectation fails, which is when there
        // is a box to read with front().
        EXPECT_TRUE(run.op.boxes.empty()) << run.op.boxes.front();
    }
    // The 16 pairs in the file give the expected length of 16.
    EXPECT_EQ(Core(run.host()).images.aesKeyLength, 16);
    // The AES key is a secret: the log tells its length, never its bytes.
    EXPECT_EQ(run.logLinesContaining("> Load Encrypt Key are : 16 bytes"), 1);
    // Any line about the encrypt-key load that contained "5A5A" would show key bytes in hex.
    for (const auto& line : run.host().log.lines())
        if (line.find("Load Encrypt Key") != std::string::npos) {
            EXPECT_EQ(line.find("5A5A"), std::string::npos) << line;
        }
}

TEST_F(FileMenu, McuFlagsItemSetsTheSecureBootOptions) {
    const std::string path = write("flags.json",
                                   "{\n\"mcu_flags\": {\n\"SECURE_BOOT_ENABLE\": true,\n"
                                   "\"SECURE_BOOT_ANTI_ROLLBACK\": true,\n\"SECURE_BOOT_PAGE_LOCK_FULL\": false\n}\n}\n");
    const auto dialog = use("LoadMcuFlagsJSON1", path);
    EXPECT_EQ(dialog.title, "加载MCUFlags JSON File");
    EXPECT_EQ(dialog.filter, kMcuFlagsFilter);
    EXPECT_EQ(Core(run.host()).images.mcuFlagsLoaded, 1);
    // The test pins the five option bytes that this JSON's two true flags and one false flag
    // produce.
    const std::array<std::uint8_t, 5> expected{1, 0, 1, 0, 0};
    EXPECT_EQ(Core(run.host()).state.secureOptionFlags, expected);
    EXPECT_EQ(run.logLinesContaining("> Load MCU Flag Setting as Below: "), 1);
}

TEST_F(FileMenu, HseFirmwareFromTheMenuAndTheToolButtonFillsTheHseTab) {
    writeSePair();
    // The HSE tab stays hidden until Series-2 security firmware has been loaded.
    ASSERT_FALSE(tabShown("TabSheetHSE"));
    for (const char* control : {"LoadHSEFirmware1", "SpedBtnLdHSE"}) {
        SCOPED_TRACE(control);
        // Resetting the flag makes the second control prove a load of its own, instead of leaving
        // the first one's result in place.
        Core(run.host()).images.seImageLoaded = 0;
        const auto dialog = use(control, seApp);
        EXPECT_EQ(dialog.title, kSeDialogTitle);
        EXPECT_EQ(dialog.filter, kSeFirmwareFilter);
        EXPECT_EQ(Core(run.host()).images.seImageLoaded, 1);
        EXPECT_TRUE(tabShown("TabSheetHSE"));
        auto* view = run.window().controlAs<QTableView>("HSEDataView");
        ASSERT_NE(view->model(), nullptr);
        // 4 KiB of upgrade image and 8 KiB of application, 16 bytes a row.
        EXPECT_EQ(view->model()->rowCount(), 256 + 512);
        // Column 1 holds the first byte, so row 0 begins with the 0x5C of the upgrade image.
        EXPECT_EQ(view->model()->index(0, 1).data().toString(), "5C");
    }
    EXPECT_TRUE(run.op.boxes.empty()) << run.op.boxes.front();

    // With VELCOR_SCREENSHOT_DIR set: the HSE Data tab after the load, and
    // the File menu as a Series-2 part shows it.
    if (const QByteArray dir = qgetenv("VELCOR_SCREENSHOT_DIR"); !dir.isEmpty()) {
        auto* tabs = run.window().controlAs<QTabWidget>("ViewPageCtrl");
        tabs->setCurrentWidget(run.window().controlAs<QWidget>("TabSheetHSE"));
        Settle(100);
        run.window().grab().save(QString::fromUtf8(dir) + "/hse-data.png", "PNG");
        auto* menu = run.window().controlAs<QMenu>("File1");
        // The menu is popped up at window point (0, 20), mapped to global coordinates, so that it
        // can be grabbed on its own.
        menu->popup(run.window().mapToGlobal(QPoint(0, 20)));
        Settle(100);
        menu->grab().save(QString::fromUtf8(dir) + "/file-menu-series2.png", "PNG");
        menu->hide();
    }
}

TEST_F(FileMenu, ProjectSavedFromTheMenuLoadsBackInAnotherRun) {
    std::string error;
    // The shorter part is confirmed so that its name fits the project file.
    ASSERT_TRUE(ConfirmPartByName(run.host(), kShortSePart, "", error)) << error;
    // Without an image the save is refused before the dialog.
    run.op.files.push_back(run.appDir().toStdString() + "/never.PJV");
    run.window().controlAs<QAction>("SaveasprojectFile1")->trigger();
    // Each recorded box is its kind and text joined by a colon, here "info".
    EXPECT_EQ(run.op.boxes, std::vector<std::string>{"info:请加载目标文件！"});
    run.op.files.clear();
    run.op.boxes.clear();

    loadMainImage();
    const std::string path = run.appDir().toStdString() + "/job.PJV";
    const auto saved = use("SaveasprojectFile1", path);
    EXPECT_TRUE(saved.save);
    EXPECT_EQ(saved.title, kProjectSaveTitle);
    EXPECT_EQ(saved.filter, kProjectSaveQtFilter);
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A saved project begins with the six bytes "Tarnix".
    EXPECT_TRUE(file.read(6) == "Tarnix");
    EXPECT_EQ(run.op.boxes, std::vector<std::string>{"info:Created Project File : " + path});

    // The second run has its own directory and uses the other edition, so the saved file is the
    // only thing shared between the two runs.
    HostRun other(Edition::Chinese);
    WriteEmptyConnectionFile(other.appDir());
    other.start();
    // The first answer cancels, and chipSelected staying 0 shows that nothing was loaded.
    other.op.files.push_back(std::nullopt);
    other.window().controlAs<QAction>("LoadFromProjectFile1")->trigger();
    EXPECT_EQ(Core(other.host()).state.chipSelected, 0) << "a cancelled open loads nothing";
    other.op.files.push_back(path);
    // Clearing `dialogs` lets the checks below see only the second open.
    other.op.dialogs.clear();
    other.window().controlAs<QAction>("LoadFromProjectFile1")->trigger();
    ASSERT_EQ(other.op.dialogs.size(), 1u);
    EXPECT_FALSE(other.op.dialogs[0].save);
    EXPECT_EQ(other.op.dialogs[0].title, kProjectOpenTitle);
    EXPECT_EQ(other.op.dialogs[0].filter, kProjectOpenQtFilter);
    EXPECT_EQ(other.op.boxes, std::vector<std::string>{"info:Project File Open Success!"});
    EXPECT_EQ(Core(other.host()).chip.partName, kShortSePart);
    EXPECT_EQ(Core(other.host()).state.imageLoaded, 1);
    EXPECT_EQ(other.window().controlAs<QLineEdit>("MCUNameEdit")->text(), kShortSePart);
    // The restored part is a Series-2 part: its menu items are there to use.
    EXPECT_TRUE(other.window().controlAs<QAction>("LoadEncryptKey1")->isEnabled());
    EXPECT_TRUE(other.window().controlAs<QAction>("LoadEncryptKey1")->isVisible());
}

TEST_F(FileMenu, ProjectWithSeFirmwareShowsTheHseTabWhenLoaded) {
    // The order matters: a main image first, because a save without one is refused, then the SE
    // firmware, then the save.
    loadMainImage();
    writeSePair();
    use("LoadHSEFirmware1", seApp);
    ASSERT_EQ(Core(run.host()).images.seImageLoaded, 1);
    const std::string path = run.appDir().toStdString() + "/se.PJV";
    use("SaveasprojectFile1", path);

    HostRun other(Edition::English);
    WriteEmptyConnectionFile(other.appDir());
    other.start();
    other.op.files.push_back(path);
    other.window().controlAs<QAction>("LoadFromProjectFile1")->trigger();
    EXPECT_EQ(Core(other.host()).images.seImageLoaded, 1);
    auto* tabs = other.window().controlAs<QTabWidget>("ViewPageCtrl");
    EXPECT_TRUE(tabs->isTabVisible(tabs->indexOf(other.window().controlAs<QWidget>("TabSheetHSE"))));
    // More than zero rows shows that the HSE grid was filled from the project and not only shown.
    EXPECT_GT(other.window().controlAs<QTableView>("HSEDataView")->model()->rowCount(), 0);
}

}  // namespace
}  // namespace velcor::guitest
