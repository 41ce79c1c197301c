// The operator's path through the chip selection dialog and a HEX load: the
// part is confirmed, the main-flash tab shows the data, the status bar the
// checksums. With VELCOR_SCREENSHOT_DIR set, the window is saved there as
// main-flash.png.
#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include "ui/catalogue/ChipSelEFM.h"
#include "gui_test_support.h"

namespace velcor::guitest {
namespace {

void SelectRowWithText(QListWidget* list, const QString& text) {
    const auto items = list->findItems(text, Qt::MatchExactly);
    ASSERT_FALSE(items.isEmpty()) << text.toStdString();
    list->setCurrentItem(items.first());
}

TEST(ChipDialogFlow, ChooseAnEfr32PartLoadAHexFileAndSeeTheData) {
    HostRun run(Edition::English);
    WriteEmptyConnectionFile(run.appDir());
    run.start();

    // The dialog is modal: drive it once it is up.
    bool driven = false;
    QTimer::singleShot(100, [&] {
        auto* form = qobject_cast<TCHipSelectForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        form->RadioBtnEFRx->click();
        SelectRowWithText(form->ListBoxSeries, "EFR32xG24xxxxx");
        SelectRowWithText(form->ListBoxChips, "EFR32MG24B010F1024IM48");
        form->BitBtnOK->click();
        driven = true;
    });
    qobject_cast<QAbstractButton*>(run.window().control("DevButton"))->click();
    ASSERT_TRUE(driven);
    EXPECT_EQ(Core(run.host()).chip.partName, "EFR32MG24B010F1024IM48");
    EXPECT_EQ(Core(run.host()).state.chipSelected, 1);

    // A small HEX file at the part's flash start.
    const QString hex = run.appDir() + "/app.hex";
    {
        QFile f(hex);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(":020000040800F2\n:10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n");
    }
    run.op.files.push_back(hex.toStdString());
    qobject_cast<QAbstractButton*>(run.window().control("SpdBtnOpen"))->click();
    EXPECT_EQ(Core(run.host()).state.imageLoaded, 1);

    auto* pages = qobject_cast<QTabWidget*>(run.window().control("ViewPageCtrl"));
    auto* view = qobject_cast<QTableView*>(run.window().control("HexViewer"));
    ASSERT_NE(pages, nullptr);
    ASSERT_NE(view, nullptr);
    pages->setCurrentWidget(view->parentWidget() == pages ? view : view->parentWidget());
    const QAbstractItemModel* m = view->model();
    ASSERT_NE(m, nullptr);
    ASSERT_GT(m->rowCount(), 1);
    // The first data row shows the loaded bytes in upper-case hex.
    bool found = false;
    for (int r = 0; r < std::min(m->rowCount(), 4) && !found; ++r)
        found = m->index(r, 16).data().toString() == "0F" && m->index(r, 1).data().toString() == "00";
    EXPECT_TRUE(found) << "no row shows the bytes 00 .. 0F";
    EXPECT_TRUE(run.host().panels.statusPanel(0).rfind("文件校验和：0x", 0) == 0) << run.host().panels.statusPanel(0);
    EXPECT_TRUE(run.host().panels.statusPanel(1).rfind("芯片校验和：0x", 0) == 0) << run.host().panels.statusPanel(1);

    if (const QByteArray dir = qgetenv("VELCOR_SCREENSHOT_DIR"); !dir.isEmpty()) {
        Settle(100);
        run.window().grab().save(QString::fromUtf8(dir) + "/main-flash.png", "PNG");
    }
}

}  // namespace
}  // namespace velcor::guitest
