#include "ui/main/records_dialog.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

namespace velcor::ui {

ProductionRecordsDialog::ProductionRecordsDialog(ProductionRecords& records, QWidget* parent)
    : QDialog(parent), records_(records) {
    setObjectName("ProductionRecordsForm");
    setWindowTitle("Production Records");
    resize(980, 560);
    auto* layout = new QVBoxLayout(this);

    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel("Outcome:", this));
    outcome_ = new QComboBox(this);
    outcome_->setObjectName("RecordsOutcome");
    outcome_->addItem("All", QString());
    outcome_->addItem("Success", QStringLiteral("ok"));
    outcome_->addItem("Failures", QStringLiteral("fail"));
    filters->addWidget(outcome_);
    filters->addWidget(new QLabel("Part:", this));
    part_ = new QLineEdit(this);
    part_->setObjectName("RecordsPart");
    part_->setPlaceholderText("any");
    filters->addWidget(part_);
    filters->addWidget(new QLabel("S/N:", this));
    serial_ = new QLineEdit(this);
    serial_->setObjectName("RecordsSerial");
    serial_->setPlaceholderText("any");
    filters->addWidget(serial_);
    auto* apply = new QPushButton("Refresh", this);
    filters->addWidget(apply);
    filters->addStretch(1);
    auto* exportButton = new QPushButton("Export CSV...", this);
    exportButton->setObjectName("RecordsExport");
    filters->addWidget(exportButton);
    layout->addLayout(filters);

    today_ = new QLabel(this);
    today_->setObjectName("RecordsToday");
    layout->addWidget(today_);

    table_ = new QTableWidget(this);
    table_->setObjectName("RecordsTable");
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->setVisible(false);
    table_->verticalHeader()->setDefaultSectionSize(20);
    layout->addWidget(table_, 1);

    status_ = new QLabel(this);
    layout->addWidget(status_);

    connect(outcome_, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(part_, &QLineEdit::returnPressed, this, [this] { refresh(); });
    connect(serial_, &QLineEdit::returnPressed, this, [this] { refresh(); });
    connect(apply, &QPushButton::clicked, this, [this] { refresh(); });
    connect(exportButton, &QPushButton::clicked, this, [this] { chooseExport(); });
    refresh();
}

void ProductionRecordsDialog::refresh() {
    RecordFilter f;
    f.outcome = outcome_->currentData().toString();
    f.part = part_->text().trimmed();
    if (!serial_->text().trimmed().isEmpty()) {
        bool ok = false;
        f.serial = serial_->text().trimmed().toLongLong(&ok, 0);
        if (!ok || f.serial < 0) {
            status_->setText("S/N: not a number");
            return;
        }
    }
    QString error;
    shown_ = records_.query(f, error);
    const QStringList head = {"Start (UTC)", "Station", "Ch", "Port", "Unit", "Part", "Command", "S/N",
                              "Outcome", "Status", "ms", "SHA-256 (main)", "Project", "Job"};
    table_->clear();
    table_->setColumnCount(static_cast<int>(head.size()));
    table_->setHorizontalHeaderLabels(head);
    table_->setRowCount(static_cast<int>(shown_.size()));
    int row = 0;
    for (const auto& r : shown_) {
        const QStringList cells = {r.startedAt, r.station, QString::number(r.channel), r.port,
                                   r.unit + (r.hardware.isEmpty() ? QString() : " " + r.hardware), r.part, r.command,
                                   r.serialNumber < 0 ? QString() : QString::number(r.serialNumber), r.outcome,
                                   r.unitStatus < 0 ? QString() : QString::number(r.unitStatus),
                                   QString::number(r.durationMs), r.sha256Main, r.projectFile, r.jobId};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (r.outcome != QLatin1String("ok")) item->setForeground(Qt::red);
            table_->setItem(row, c, item);
        }
        ++row;
    }
    table_->resizeColumnsToContents();

    // Today's counts per outcome, whatever the filter.
    RecordFilter todayFilter;
    todayFilter.since = QDateTime(QDate::currentDate(), QTime(0, 0)).toUTC().toString(Qt::ISODateWithMs);
    QMap<QString, int> counts;
    for (const auto& r : records_.query(todayFilter, error)) ++counts[r.outcome];
    QStringList parts;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) parts << QString("%1 %2").arg(it.key()).arg(it.value());
    today_->setText("Today: " + (parts.isEmpty() ? QString("no chips") : parts.join(", ")));
    status_->setText(error.isEmpty() ? QString("%1 record(s)").arg(shown_.size()) : error);
}

bool ProductionRecordsDialog::exportCsv(const QString& path, QString& error) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    file.write(RecordsToCsv(shown_).toUtf8());
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

void ProductionRecordsDialog::chooseExport() {
    const QString path = QFileDialog::getSaveFileName(this, "Export CSV", "records.csv", "CSV files (*.csv)");
    if (path.isEmpty()) return;
    QString error;
    status_->setText(exportCsv(path, error) ? QString("%1 record(s) written to %2").arg(shown_.size()).arg(path)
                                            : "Cannot write " + path + ": " + error);
}

}  // namespace velcor::ui
