#include "ui/main/records_dialog.h"

#include <QColor>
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
#include <QTableView>
#include <QVBoxLayout>

namespace velcor::ui {

namespace {

const char* const kHeads[] = {"Start (UTC)", "Station", "Ch",      "Port",    "Unit",           "Part",    "Command",
                              "S/N",         "Code",    "Outcome", "Status",  "ms",             "SHA-256 (main)",
                              "Project",     "Job"};

}  // namespace

void RecordsTableModel::setRecords(std::vector<ProductionRecord> records) {
    beginResetModel();
    records_ = std::move(records);
    endResetModel();
}

int RecordsTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int RecordsTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(std::size(kHeads));
}

QVariant RecordsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(std::size(kHeads)))
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromLatin1(kHeads[section]);
}

QVariant RecordsTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(records_.size())) return {};
    const ProductionRecord& r = records_[static_cast<std::size_t>(index.row())];
    if (role == Qt::ForegroundRole) return r.outcome != QLatin1String("ok") ? QVariant(QColor(Qt::red)) : QVariant();
    if (role != Qt::DisplayRole) return {};
    auto n = [](qint64 v) { return v < 0 ? QString() : QString::number(v); };
    switch (index.column()) {
        case 0: return r.startedAt;
        case 1: return r.station;
        case 2: return r.channel;
        case 3: return r.port;
        case 4: return r.unit + (r.hardware.isEmpty() ? QString() : " " + r.hardware);
        case 5: return r.part;
        case 6: return r.command;
        case 7: return n(r.serialNumber);
        case 8: return r.code;
        case 9: return r.outcome;
        case 10: return n(r.unitStatus);
        case 11: return QString::number(r.durationMs);
        case 12: return r.sha256Main;
        case 13: return r.projectFile;
        case 14: return r.jobId;
    }
    return {};
}

ProductionRecordsDialog::ProductionRecordsDialog(ProductionRecords& records, QWidget* parent, int shown)
    : QDialog(parent), records_(records), shown_(shown) {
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

    table_ = new QTableView(this);
    table_->setObjectName("RecordsTable");
    model_ = new RecordsTableModel(this);
    table_->setModel(model_);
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

bool ProductionRecordsDialog::currentFilter(RecordFilter& f, QString& error) const {
    f.outcome = outcome_->currentData().toString();
    f.part = part_->text().trimmed();
    if (!serial_->text().trimmed().isEmpty()) {
        bool ok = false;
        f.serial = serial_->text().trimmed().toLongLong(&ok, 0);
        if (!ok || f.serial < 0) {
            error = "S/N: not a number";
            return false;
        }
    }
    return true;
}

void ProductionRecordsDialog::refresh() {
    RecordFilter f;
    QString error;
    if (!currentFilter(f, error)) {
        status_->setText(error);
        return;
    }
    f.newest = shown_;
    model_->setRecords(records_.query(f, error));
    const qint64 matching = error.isEmpty() ? records_.count(f, error) : 0;
    // The widths from the first rows: the view stays virtual.
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table_->resizeColumnsToContents();

    // Today's counts per outcome, whatever the filter.
    const QString since = QDateTime(QDate::currentDate(), QTime(0, 0)).toUTC().toString(Qt::ISODateWithMs);
    QStringList parts;
    for (const auto& [outcome, n] : records_.outcomeCounts(since, error)) parts << QString("%1 %2").arg(outcome).arg(n);
    today_->setText("Today: " + (parts.isEmpty() ? QString("no chips") : parts.join(", ")));
    const qint64 rows = model_->rowCount();
    if (!error.isEmpty()) status_->setText(error);
    else if (rows < matching) status_->setText(QString("%1 record(s); the newest %2 shown").arg(matching).arg(rows));
    else status_->setText(QString("%1 record(s)").arg(matching));
}

bool ProductionRecordsDialog::exportCsv(const QString& path, QString& error) const {
    RecordFilter f;
    if (!currentFilter(f, error)) return false;
    const auto rows = records_.query(f, error);
    if (!error.isEmpty()) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    file.write(RecordsToCsv(rows).toUtf8());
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
    status_->setText(exportCsv(path, error) ? QString("Records written to %1").arg(path)
                                            : "Cannot write " + path + ": " + error);
}

}  // namespace velcor::ui
