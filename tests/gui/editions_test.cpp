// Both editions complete: every text this program adds to the designed
// window has its Chinese form beside the English one, and the Chinese
// edition shows it; the S/N constant dialog's data-flash item reads as designed.
#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

#include "gui_test_support.h"
#include "ui/main/captions.h"
#include "ui/main/records_dialog.h"
#include "ui/main/records_settings.h"
#include "ui/serial/ConfigSN.h"

namespace velcor::guitest {
namespace {

// The %N markers are collected and sorted, so "%2 of %1" and "%1 of %2" compare equal. A
// translation may therefore reorder them but may not drop or add one. Duplicates are kept, so "%1
// %1" differs from "%1".
QStringList Placeholders(const QString& text) {
    QStringList out;
    auto it = QRegularExpression("%\\d").globalMatch(text);
    while (it.hasNext()) out << it.next().captured(0);
    out.sort();
    return out;
}

TEST(Editions, EveryAddedTextHasAChineseFormWithTheSamePlaceholders) {
    const QRegularExpression han("\\p{Han}");
    for (const ui::AddedTextEntry& t : ui::AddedTexts()) {
        const QString english = QString::fromUtf8(t.english);
        const QString chinese = QString::fromUtf8(t.chinese);
        SCOPED_TRACE(t.english);
        EXPECT_FALSE(chinese.isEmpty());
        // The same placeholders in both forms mean any argument filled into one edition fills the
        // other.
        EXPECT_EQ(Placeholders(english), Placeholders(chinese));
        // Only a text of placeholders and signs may read the same in both.
        const QString words = QString(english).remove(QRegularExpression("%\\d|[^A-Za-z]"));
        // Texts with no letters left, and these two, are exempt from needing a Han character.
        if (!words.isEmpty() && english != "Records: %1" && !english.startsWith("Total OK")) {
            EXPECT_TRUE(chinese.contains(han)) << chinese.toStdString();
        }
    }
    // With 3 and 1 filled in, only the leading word differs between editions, while "OK" and "NG"
    // stay the same.
    EXPECT_EQ(ui::ChipTotalsText(3, 1, Edition::English), "Total OK 3  NG 1");
    EXPECT_EQ(ui::ChipTotalsText(3, 1, Edition::Chinese), QString::fromUtf8("总计 OK 3  NG 1"));
}

TEST(Editions, EveryAddedHintHasAChineseFormAndTheChineseEditionShowsIt) {
    const QRegularExpression han("\\p{Han}");
    for (const ui::CaptionEntry& h : ui::AddedHints()) {
        SCOPED_TRACE(h.control);
        // Each hint's designed form is Chinese and its English form holds no Han character. Below,
        // each edition's window must show the matching tooltip.
        EXPECT_TRUE(QString::fromUtf8(h.designed).contains(han));
        EXPECT_FALSE(QString::fromUtf8(h.english).contains(han));
    }
    for (const Edition e : {Edition::English, Edition::Chinese}) {
        HostRun run(e);
        const bool english = e == Edition::English;
        EXPECT_EQ(run.window().controlAs<QWidget>("SpdBtnErase")->toolTip(),
                  QString::fromUtf8(english ? "Erase Chip (F8)" : "擦除芯片 (F8)"));
        EXPECT_EQ(run.window().controlAs<QWidget>("DevButton")->toolTip(),
                  QString::fromUtf8(english ? "Select and confirm the chip" : "选择并确认芯片型号"));
    }
}

TEST(Editions, TheRecordsMenuItemsReadInTheEditionsLanguage) {
    for (const Edition e : {Edition::English, Edition::Chinese}) {
        HostRun run(e);
        WriteEmptyConnectionFile(run.appDir());
        // These menu items are read only after start(), with an empty connection file written
        // beforehand.
        run.start();
        const bool english = e == Edition::English;
        EXPECT_EQ(run.window().controlAs<QAction>("ProductionRecords1")->text(),
                  QString::fromUtf8(english ? "Production Records" : "生产记录"));
        EXPECT_EQ(run.window().controlAs<QAction>("RecordsSettings1")->text(),
                  QString::fromUtf8(english ? "Records Settings..." : "记录库设置..."));
    }
}

TEST(Editions, TheRecordsSettingsDialogInChinese) {
    // The dialog is built with empty settings and no parent, then switched to Chinese.
    ui::RecordsSettingsDialog dialog({}, nullptr);
    ui::ApplySettingsTexts(dialog, Edition::Chinese);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("记录库设置"));
    QStringList labels;
    for (auto* l : dialog.findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains(QString::fromUtf8("数据库："))) << labels.join('|').toStdString();
    EXPECT_TRUE(labels.contains(QString::fromUtf8("工位："))) << labels.join('|').toStdString();
    // Every label, not only the two named ones, must contain a Han character.
    for (const QString& l : labels) EXPECT_TRUE(l.contains(QRegularExpression("\\p{Han}"))) << l.toStdString();
    EXPECT_EQ(dialog.findChild<QLineEdit*>("RecordsStation")->placeholderText(), QString::fromUtf8("主机名"));
    EXPECT_EQ(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text(),
              QString::fromUtf8("取消"));
    // The English edition keeps its texts.
    ui::RecordsSettingsDialog english({}, nullptr);
    ui::ApplySettingsTexts(english, Edition::English);
    EXPECT_EQ(english.windowTitle(), "Records Settings");
}

TEST(Editions, TheSnConstantDialogReadsEepDataAreaAsDesigned) {
    HostRun run(Edition::Chinese);
    WriteEmptyConnectionFile(run.appDir());
    run.start();
    ui::TConfigSNForm form(run.host());
    // FormShow fills in the radio items. The data-flash item must read with "EEP", not the "Data"
    // wording.
    form.FormShow();
    QStringList items;
    for (auto* b : form.findChildren<QRadioButton*>()) items << b->text();
    EXPECT_TRUE(items.contains(QString::fromUtf8("EEP数据地址区"))) << items.join('|').toStdString();
    EXPECT_FALSE(items.contains(QString::fromUtf8("Data数据地址区")));
}

}  // namespace
}  // namespace velcor::guitest
