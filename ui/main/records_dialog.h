// "Production Records": the chips on record, filtered by outcome, part and
// serial number, with today's counts per outcome and a CSV export. Created
// when its File menu item is used and destroyed when it closes.
#pragma once
#include <QDialog>

#include <vector>

#include "records/production_records.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace velcor::ui {

class ProductionRecordsDialog : public QDialog {
    Q_OBJECT
public:
    ProductionRecordsDialog(ProductionRecords& records, QWidget* parent = nullptr);

    // Reads the records again with the filter as set.
    void refresh();
    // Writes what the table shows to `path` as CSV; false with `error` set.
    bool exportCsv(const QString& path, QString& error) const;

    QComboBox* outcomeFilter() const { return outcome_; }
    QLineEdit* partFilter() const { return part_; }
    QTableWidget* table() const { return table_; }
    QLabel* todayCounts() const { return today_; }

private:
    void chooseExport();

    ProductionRecords& records_;
    std::vector<ProductionRecord> shown_;
    QComboBox* outcome_ = nullptr;
    QLineEdit* part_ = nullptr;
    QLineEdit* serial_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* today_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace velcor::ui
