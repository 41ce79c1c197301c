// "Production Records": the chips on record, filtered by outcome, command,
// part and serial number, with today's chip counts per outcome, two charts
// over the records shown (yield per socket, with a socket well below the
// rest drawn in red; failures by reason) and a CSV export. Texts in the
// edition's language. Created when its File menu item is used and destroyed
// when it closes.
#pragma once
#include <QAbstractTableModel>
#include <QDialog>

#include <vector>

#include "engine/app_state.h"
#include "records/production_records.h"

class QChart;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;

namespace velcor::ui {

class RecordsSettingsDialog;

// The Chinese edition's texts on the records settings dialog.
void ApplySettingsTexts(RecordsSettingsDialog& dialog, Edition edition);

// One socket's chips in the records shown.
struct SocketYield {
    int channel = 0;  // 1..10
    qint64 ok = 0;
    qint64 failed = 0;
    double yield() const { return ok + failed > 0 ? 100.0 * static_cast<double>(ok) / static_cast<double>(ok + failed) : 0.0; }
};
// Per socket that has records, in socket order.
std::vector<SocketYield> YieldPerSocket(const std::vector<ProductionRecord>& records);
// Sockets whose yield is well below the others' (at least 5 chips and 10
// points under the yield of the rest together): a worn socket.
std::vector<int> WeakSockets(const std::vector<SocketYield>& sockets);
// Failures per reason in the edition's words ("no chip", "verify", ...), most first.
std::vector<std::pair<QString, qint64>> FailuresByReason(const std::vector<ProductionRecord>& records, Edition edition);

// The records a dialog shows, as a table model over them (no item a cell).
class RecordsTableModel : public QAbstractTableModel {
public:
    explicit RecordsTableModel(QObject* parent = nullptr);
    void setHeads(QStringList heads) { heads_ = std::move(heads); }
    void setRecords(std::vector<ProductionRecord> records);
    const std::vector<ProductionRecord>& records() const { return records_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<ProductionRecord> records_;
    QStringList heads_;
};

class ProductionRecordsDialog : public QDialog {
    Q_OBJECT
public:
    // Shows at most `shown` records, the newest first; the export writes
    // every record the filter selects.
    static constexpr int kShownRecords = 10000;
    // With a command chosen the records are picked from at most this many of the newest.
    static constexpr int kCommandScan = 100000;
    ProductionRecordsDialog(ProductionRecords& records, QWidget* parent = nullptr, int shown = kShownRecords,
                            Edition edition = Edition::English);

    // Reads the records again with the filter as set.
    void refresh();
    // Writes every record the filter selects to `path` as CSV, oldest
    // first; false with `error` set.
    bool exportCsv(const QString& path, QString& error) const;

    QComboBox* outcomeFilter() const { return outcome_; }
    QComboBox* commandFilter() const { return command_; }
    QChart* yieldChart() const { return yieldChart_; }
    QChart* failureChart() const { return failureChart_; }
    QLineEdit* partFilter() const { return part_; }
    QTableView* table() const { return table_; }
    RecordsTableModel* model() const { return model_; }
    QLabel* statusLine() const { return status_; }
    QLabel* todayCounts() const { return today_; }

private:
    void chooseExport();
    // The filter as set; false (with the reason shown) when it cannot be used.
    bool currentFilter(RecordFilter& filter, QString& error) const;
    // The records of the filter with the command chosen (newest first, at most `limit`; 0: all, oldest first).
    std::vector<ProductionRecord> select(RecordFilter filter, int limit, qint64& matching, QString& error) const;
    void showCharts();

    ProductionRecords& records_;
    int shown_;
    Edition edition_;
    QComboBox* command_ = nullptr;
    QChart* yieldChart_ = nullptr;
    QChart* failureChart_ = nullptr;
    QLabel* chartsNote_ = nullptr;
    RecordsTableModel* model_ = nullptr;
    QComboBox* outcome_ = nullptr;
    QLineEdit* part_ = nullptr;
    QLineEdit* serial_ = nullptr;
    QTableView* table_ = nullptr;
    QLabel* today_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace velcor::ui
