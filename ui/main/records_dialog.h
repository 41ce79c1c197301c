// "Production Records": the chips on record, filtered by outcome, part and
// serial number, with today's counts per outcome and a CSV export. Created
// when its File menu item is used and destroyed when it closes.
#pragma once
#include <QAbstractTableModel>
#include <QDialog>

#include <vector>

#include "records/production_records.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;

namespace velcor::ui {

// The records a dialog shows, as a table model over them (no item a cell).
class RecordsTableModel : public QAbstractTableModel {
public:
    explicit RecordsTableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void setRecords(std::vector<ProductionRecord> records);
    const std::vector<ProductionRecord>& records() const { return records_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<ProductionRecord> records_;
};

class ProductionRecordsDialog : public QDialog {
    Q_OBJECT
public:
    // Shows at most `shown` records, the newest first; the export writes
    // every record the filter selects.
    static constexpr int kShownRecords = 10000;
    ProductionRecordsDialog(ProductionRecords& records, QWidget* parent = nullptr, int shown = kShownRecords);

    // Reads the records again with the filter as set.
    void refresh();
    // Writes every record the filter selects to `path` as CSV, oldest
    // first; false with `error` set.
    bool exportCsv(const QString& path, QString& error) const;

    QComboBox* outcomeFilter() const { return outcome_; }
    QLineEdit* partFilter() const { return part_; }
    QTableView* table() const { return table_; }
    RecordsTableModel* model() const { return model_; }
    QLabel* statusLine() const { return status_; }
    QLabel* todayCounts() const { return today_; }

private:
    void chooseExport();
    // The filter as set; false (with the reason shown) when it cannot be used.
    bool currentFilter(RecordFilter& filter, QString& error) const;

    ProductionRecords& records_;
    int shown_;
    RecordsTableModel* model_ = nullptr;
    QComboBox* outcome_ = nullptr;
    QLineEdit* part_ = nullptr;
    QLineEdit* serial_ = nullptr;
    QTableView* table_ = nullptr;
    QLabel* today_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace velcor::ui
