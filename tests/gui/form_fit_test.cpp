// Texts that must show whole and in their place: the About box's title, the
// longest part name in the MCU Type field, the hex grids' column headers over
// their columns, and the object-file dialog opening on its fifth filter.
#include <QAbstractButton>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <optional>

#include "app/object_files.h"
#include "app/part_by_name.h"
#include "catalogue/catalogue.h"
#include "gui_test_support.h"
#include "ui/main/About.h"
#include "ui/main/qt_operator.h"

namespace velcor::guitest {
namespace {

// The About form is built on its own, without a host run.
TEST(FormFit, AboutTitleShowsWhole) {
    ui::TAboutForm about;
    auto* title = about.findChild<QLabel*>("ProductName");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Velcor200EFM Flash MCU Programmer");
    // The title, measured in the label's font, must not be wider than the label's content area.
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->contentsRect().width());
    // Inside the box.
    const QRect inBox(title->mapTo(&about, QPoint(0, 0)), title->size());
    EXPECT_TRUE(about.rect().contains(inBox)) << inBox.x() << "," << inBox.width();
    if (const QByteArray dir = qgetenv("VELCOR_SCREENSHOT_DIR"); !dir.isEmpty())
        about.grab().save(QString::fromUtf8(dir) + "/about.png", "PNG");
}

// The room a line edit gives its text, from the style.
int TextRoom(QLineEdit* edit) {
    // The frame option is built as the line edit builds it for itself: the style gives the
    // contents rectangle, then the text margins and 2 px a side come off. A 120 px contents
    // rectangle with no margins leaves 116 px.
    QStyleOptionFrame frame;
    frame.initFrom(edit);
    frame.rect = edit->rect();
    frame.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, edit);
    const QRect r = edit->style()->subElementRect(QStyle::SE_LineEditContents, &frame, edit);
    const QMargins m = edit->textMargins();
    return r.width() - m.left() - m.right() - 2 * 2;  // the edit's own 2 px a side
}

TEST(FormFit, McuTypeFieldShowsTheLongestPartNameWhole) {
    for (Edition edition : {Edition::English, Edition::Chinese}) {
        HostRun run(edition);
        WriteEmptyConnectionFile(run.appDir());
        run.start();
        auto* edit = run.window().controlAs<QLineEdit>("MCUNameEdit");
        QString longest;
        int widest = 0;
        // Every part of the three families is measured in the edit's own font, keeping the widest
        // and its name for the failure message.
        for (Family family : {Family::Efm32, Family::Efm8, Family::Efr})
            for (const SeriesEntry& series : FamilySeries(family))
                for (const char* part : series.parts) {
                    const int w = edit->fontMetrics().horizontalAdvance(QString::fromLatin1(part));
                    if (w > widest) {
                        widest = w;
                        longest = QString::fromLatin1(part);
                    }
                }
        EXPECT_LE(widest, TextRoom(edit)) << longest.toStdString();
        // The controls beside it stay in the group, clear of each other.
        auto* group = run.window().controlAs<QWidget>("GroupBox2");
        QRect previous = edit->geometry();
        // From left to right, each control must begin right of the previous one's right edge and
        // end within the group's width.
        for (const char* name : {"DevButton", "Label8", "lbFlashSize"}) {
            const QRect r = run.window().controlAs<QWidget>(name)->geometry();
            EXPECT_GT(r.left(), previous.right()) << name;
            EXPECT_LE(r.right(), group->width()) << name;
            previous = r;
        }
        // And the part confirmed shows in it with nothing scrolled away.
        std::string error;
        // Confirming the longest name and reading it back whole shows that the field takes the
        // text in full.
        ASSERT_TRUE(ConfirmPartByName(run.host(), longest.toStdString(), "", error)) << error;
        EXPECT_EQ(edit->text(), longest);
    }
}

// Where the dark pixels of a strip of `image` lie, left and right (-1 when none).
std::pair<int, int> InkRange(const QImage& image, const QRect& strip) {
    // Column by column, the first dark pixel found ends that column's scan. `left` keeps the first
    // inked column and `right` the last one.
    int left = -1, right = -1;
    for (int x = strip.left(); x <= strip.right(); ++x) {
        for (int y = strip.top(); y <= strip.bottom(); ++y) {
            const QColor c = image.pixelColor(x, y);
            // Rec. 601 luma weights scaled by 1000; a pixel counts as ink below 110. Black gives 0
            // and mid-grey (128, 128, 128) gives 128, which is not ink.
            if ((c.red() * 299 + c.green() * 587 + c.blue() * 114) / 1000 < 110) {
                if (left < 0) left = x;
                right = x;
                break;
            }
        }
    }
    return {left, right};
}

TEST(FormFit, HexColumnHeadersStandOverTheirColumns) {
    HostRun run(Edition::English);
    WriteEmptyConnectionFile(run.appDir());
    run.start();
    std::string error;
    // With no extended address record, this part's image loads the row at address 0, which is row
    // 0 of HexViewer.
    ASSERT_TRUE(ConfirmPartByName(run.host(), "EFM32TG110F32", "", error)) << error;
    const QString hex = run.appDir() + "/row.hex";
    {
        QFile f(hex);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(":10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n");
    }
    run.op.files.push_back(hex.toStdString());
    run.window().controlAs<QAction>("Execute1")->trigger();
    ASSERT_EQ(Core(run.host()).state.imageLoaded, 1);
    auto* pages = run.window().controlAs<QTabWidget>("ViewPageCtrl");
    pages->setCurrentWidget(run.window().controlAs<QWidget>("TabSheetFlash"));
    auto* view = run.window().controlAs<QTableView>("HexViewer");
    Settle(50);
    // A single grab covers the header and the cells; header and viewport positions are taken in
    // the view's coordinates to match it.
    const QImage image = view->grab().toImage();
    QHeaderView* header = view->horizontalHeader();
    const QPoint headerAt = header->geometry().topLeft();
    const QPoint cellsAt = view->viewport()->geometry().topLeft();
    // Columns 1 to 16 carry the headers 0 to F: the header text is column - 1 in upper-case hex.
    for (int column = 1; column <= 16; ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(view->model()->headerData(column, Qt::Horizontal).toString(),
                  QString::number(column - 1, 16).toUpper());
        const int x = header->sectionViewportPosition(column);
        const int w = header->sectionSize(column);
        EXPECT_EQ(x, view->columnViewportPosition(column));
        // Both strips are inset by 2 px so that borders and grid lines do not count as ink.
        const QRect headStrip(headerAt.x() + x + 2, headerAt.y() + 2, w - 4, header->height() - 4);
        const QRect cell = view->visualRect(view->model()->index(0, column)).translated(cellsAt);
        const QRect cellStrip = cell.adjusted(2, 2, -2, -2);
        const auto [hl, hr] = InkRange(image, headStrip);
        const auto [cl, cr] = InkRange(image, cellStrip);
        ASSERT_GE(hl, 0) << "no header digit drawn";
        ASSERT_GE(cl, 0) << "no byte drawn";
        // The digit stands over the middle of the byte's two digits.
        EXPECT_LE(std::abs((hl + hr) - (cl + cr)), 2 * 3) << "header " << hl << "-" << hr << ", cell " << cl << "-" << cr;
    }
}

TEST(FormFit, ObjectFileDialogOpensOnItsFifthFilter) {
    // Every 20 ms the timer looks for an open file dialog, keeps its selected filter, and rejects
    // it, so both chooseOpenFile calls return nullopt.
    ui::QtOperator op;
    QString seen;
    QString firstOfOther;
    int round = 0;
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        (round == 0 ? seen : firstOfOther) = dialog->selectedNameFilter();
        // Rejecting ends the modal dialog, so control comes back to the chooseOpenFile call.
        dialog->reject();
    });
    probe.start();
    EXPECT_EQ(op.chooseOpenFile("Open", kOpenFilter), std::nullopt);
    round = 1;
    // With two filters, this dialog is expected to open on its first.
    EXPECT_EQ(op.chooseOpenFile("Key", "All Key Files (*.TXT) (*.TXT *.txt);;All (*)"), std::nullopt);
    const QStringList entries = QString::fromLatin1(kOpenFilter).split(";;");
    // kOpenFilter holds five entries split by ";;", and the dialog must select the last of them.
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(seen, entries.at(4));
    EXPECT_EQ(firstOfOther, "All Key Files (*.TXT) (*.TXT *.txt)");
}

}  // namespace
}  // namespace velcor::guitest
