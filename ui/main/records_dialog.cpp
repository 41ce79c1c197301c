/*
 * Shows the stored production records: a filter row, today's counts per outcome, a yield chart per
 * socket beside a chart of failures by reason, and a table of the newest matching rows. Each
 * filter change calls refresh, which reads through select, fills the table model and redraws both
 * charts from the rows the model now holds. Export reads through the same select with no row
 * limit. ApplySettingsTexts puts the edition's texts onto an already built settings dialog.
 */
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
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>
#include <QDialogButtonBox>
#include <QFormLayout>

#include <algorithm>
#include <map>

#include "ui/main/captions.h"
#include "ui/main/gauge_words.h"
#include "ui/main/form_widgets.h"
#include "ui/main/records_settings.h"

namespace velcor::ui {

namespace {

// Commands whose records are chips: programming attempts (a barcode or
// station chip carries its code).
bool IsChip(const ProductionRecord& r) {
    // A record with a code counts as a chip whatever its command.
    return r.command == QLatin1String("auto") || r.command == QLatin1String("program") || !r.code.isEmpty();
}

// The command filter's entries, after "all" and "chips"; each doubles as its own filter value.
const char* const kCommands[] = {"auto",         "program",       "download",       "blank-check",    "erase",
                                 "verify",       "write-lock",    "read-checksum",  "read-memory",    "read-user-data",
                                 "read-address", "write-user-data", "read-lock",    "read-chip-info", "read-keys",
                                 "read-bsl",     "write-bsl",     "se-upgrade",     "program-se"};

// The outcome kinds whose stored names FailuresByReason turns back into typed outcomes to word
// them.
constexpr OutcomeKind kKnownKinds[] = {OutcomeKind::Ok,      OutcomeKind::UnitStatus, OutcomeKind::VerifyMismatch,
                                       OutcomeKind::Timeout, OutcomeKind::LinkLost,   OutcomeKind::Refused};



}  // namespace

RecordsTableModel::RecordsTableModel(QObject* parent)
    : QAbstractTableModel(parent), heads_(RecordColumnHeads(Edition::English)) {}

void RecordsTableModel::setRecords(std::vector<ProductionRecord> records) {
    beginResetModel();
    records_ = std::move(records);
    endResetModel();
}

int RecordsTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int RecordsTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(heads_.size());
}

QVariant RecordsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(heads_.size()))
        return QAbstractTableModel::headerData(section, orientation, role);
    return heads_.at(section);
}

QVariant RecordsTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(records_.size())) return {};
    const ProductionRecord& r = records_[static_cast<std::size_t>(index.row())];
    // Any outcome but "ok" draws its row red.
    if (role == Qt::ForegroundRole) return r.outcome != QLatin1String("ok") ? QVariant(QColor(Qt::red)) : QVariant();
    if (role != Qt::DisplayRole) return {};
    // A negative serial number or unit status stands for none and shows an empty cell.
    auto n = [](qint64 v) { return v < 0 ? QString() : QString::number(v); };
    switch (index.column()) {
        case 0: return r.startedAt;
        case 1: return r.station;
        case 2: return r.channel;
        case 3: return r.port;
        // The hardware, when known, follows the unit after a space.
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

ProductionRecordsDialog::ProductionRecordsDialog(ProductionRecords& records, QWidget* parent, int shown, Edition edition)
    : QDialog(parent), records_(records), shown_(shown), edition_(edition) {
    using enum AddedTextId;
    auto t = [edition](AddedTextId id) { return AddedText(id, edition); };
    setObjectName("ProductionRecordsForm");
    setWindowTitle(t(RecordsTitle));
    resize(1080, 720);
    auto* layout = new QVBoxLayout(this);

    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel(t(RecordsOutcomeLabel), this));
    outcome_ = new QComboBox(this);
    outcome_->setObjectName("RecordsOutcome");
    // Each entry carries its filter value as item data: empty for all, "ok" or "fail".
    outcome_->addItem(t(RecordsOutcomeAll), QString());
    outcome_->addItem(t(RecordsOutcomeOk), QStringLiteral("ok"));
    outcome_->addItem(t(RecordsOutcomeFail), QStringLiteral("fail"));
    filters->addWidget(outcome_);
    filters->addWidget(new QLabel(t(RecordsCommandLabel), this));
    command_ = new QComboBox(this);
    command_->setObjectName("RecordsCommand");
    command_->addItem(t(RecordsCommandAll), QString());
    // "*chips" is a marker value that select handles itself rather than passing it to the query.
    command_->addItem(t(RecordsCommandChips), QStringLiteral("*chips"));
    for (const char* c : kCommands) command_->addItem(QString::fromLatin1(c), QString::fromLatin1(c));
    filters->addWidget(command_);
    filters->addWidget(new QLabel(t(RecordsPartLabel), this));
    part_ = new QLineEdit(this);
    part_->setObjectName("RecordsPart");
    part_->setPlaceholderText(t(RecordsAny));
    filters->addWidget(part_);
    filters->addWidget(new QLabel(t(RecordsSerialLabel), this));
    serial_ = new QLineEdit(this);
    serial_->setObjectName("RecordsSerial");
    serial_->setPlaceholderText(t(RecordsAny));
    filters->addWidget(serial_);
    auto* apply = new QPushButton(t(RecordsRefresh), this);
    filters->addWidget(apply);
    filters->addStretch(1);
    auto* exportButton = new QPushButton(t(RecordsExport), this);
    exportButton->setObjectName("RecordsExport");
    filters->addWidget(exportButton);
    layout->addLayout(filters);

    today_ = new QLabel(this);
    today_->setObjectName("RecordsToday");
    layout->addWidget(today_);

    // The pictures: yield per socket beside failures by reason.
    auto* charts = new QHBoxLayout;
    yieldChart_ = new QChart;
    yieldChart_->setObjectName("RecordsYieldChart");
    failureChart_ = new QChart;
    failureChart_->setObjectName("RecordsFailureChart");
    for (QChart* chart : {yieldChart_, failureChart_}) {
        chart->legend()->hide();
        chart->setMargins(QMargins(4, 4, 4, 4));
        chart->setAnimationOptions(QChart::NoAnimation);
        auto* view = new QChartView(chart, this);
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumHeight(240);
        charts->addWidget(view, 1);
    }
    layout->addLayout(charts);
    chartsNote_ = new QLabel(this);
    chartsNote_->setObjectName("RecordsChartsNote");
    layout->addWidget(chartsNote_);

    table_ = new QTableView(this);
    table_->setObjectName("RecordsTable");
    model_ = new RecordsTableModel(this);
    model_->setHeads(RecordColumnHeads(edition));
    table_->setModel(model_);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->setVisible(false);
    table_->verticalHeader()->setDefaultSectionSize(20);
    layout->addWidget(table_, 1);

    status_ = new QLabel(this);
    layout->addWidget(status_);

    // Combo boxes refresh as soon as they change; the text fields only on Return or the refresh
    // button.
    connect(outcome_, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(command_, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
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
        // Base 0 takes C notation, so "0x1F" is read as hex and a leading 0 as octal; text that
        // does not parse, or a negative number, stops the refresh with the error shown.
        f.serial = serial_->text().trimmed().toLongLong(&ok, 0);
        if (!ok || f.serial < 0) {
            error = AddedText(AddedTextId::RecordsSerialNotNumber, edition_);
            return false;
        }
    }
    return true;
}

std::vector<ProductionRecord> ProductionRecordsDialog::select(RecordFilter f, int limit, qint64& matching,
                                                              QString& error) const {
    const QString command = command_->currentData().toString();
    if (command.isEmpty()) {
        // Without a command filter the query itself limits the rows, and a separate count gives
        // the full number of matches.
        f.newest = limit;
        auto rows = records_.query(f, error);
        matching = error.isEmpty() ? records_.count(f, error) : 0;
        return rows;
    }
    // The command is picked here from the newest records of the rest of the filter.
    f.newest = limit == 0 ? 0 : kCommandScan;
    auto rows = records_.query(f, error);
    std::erase_if(rows, [&command](const ProductionRecord& r) {
        return command == QLatin1String("*chips") ? !IsChip(r) : r.command != command;
    });
    matching = static_cast<qint64>(rows.size());
    // Matching is counted before the rows are cut to the limit, which lets the status line say
    // "newest N of M".
    if (limit > 0 && rows.size() > static_cast<std::size_t>(limit)) rows.resize(static_cast<std::size_t>(limit));
    return rows;
}

void ProductionRecordsDialog::refresh() {
    using enum AddedTextId;
    RecordFilter f;
    QString error;
    // A bad serial number leaves the table, the charts and today's counts as they were.
    if (!currentFilter(f, error)) {
        status_->setText(error);
        return;
    }
    qint64 matching = 0;
    model_->setRecords(select(f, shown_, matching, error));
    // The widths from the first rows: the view stays virtual.
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table_->resizeColumnsToContents();
    showCharts();

    // Today's chips per outcome, whatever the filter.
    const QString since = QDateTime(QDate::currentDate(), QTime(0, 0)).toUTC().toString(Qt::ISODateWithMs);
    QStringList parts;
    for (const auto& [outcome, n] : records_.outcomeCounts(since, error)) parts << QString("%1 %2").arg(outcome).arg(n);
    today_->setText(parts.isEmpty() ? AddedText(RecordsTodayNone, edition_)
                                    : AddedText(RecordsToday, edition_).arg(parts.join(", ")));
    const qint64 rows = model_->rowCount();
    if (!error.isEmpty()) status_->setText(error);
    else if (rows < matching) status_->setText(AddedText(RecordsCountNewest, edition_).arg(matching).arg(rows));
    else status_->setText(AddedText(RecordsCount, edition_).arg(matching));
}

std::vector<SocketYield> YieldPerSocket(const std::vector<ProductionRecord>& records) {
    // A std::map keyed by channel returns the sockets in channel order.
    std::map<int, SocketYield> by;
    for (const ProductionRecord& r : records) {
        SocketYield& s = by[r.channel];
        s.channel = r.channel;
        ++(r.outcome == QLatin1String("ok") ? s.ok : s.failed);
    }
    std::vector<SocketYield> out;
    for (const auto& [channel, s] : by) out.push_back(s);
    return out;
}

std::vector<int> WeakSockets(const std::vector<SocketYield>& sockets) {
    std::vector<int> weak;
    for (const SocketYield& s : sockets) {
        // A socket needs at least 5 chips before it can be called weak.
        if (s.ok + s.failed < 5) continue;
        qint64 ok = 0, all = 0;
        for (const SocketYield& o : sockets) {
            if (o.channel == s.channel) continue;
            ok += o.ok;
            all += o.ok + o.failed;
        }
        if (all == 0) continue;
        const double rest = 100.0 * static_cast<double>(ok) / static_cast<double>(all);
        // Weak means at least 10 points below the yield of all other sockets pooled: a socket with
        // 7 of 10 good (70) against 90 of 100 elsewhere (90) is weak since 70 <= 80.
        if (s.yield() <= rest - 10.0) weak.push_back(s.channel);
    }
    return weak;
}

std::vector<std::pair<QString, qint64>> FailuresByReason(const std::vector<ProductionRecord>& records, Edition edition) {
    std::map<QString, qint64> by;
    for (const ProductionRecord& r : records) {
        if (r.outcome == QLatin1String("ok")) continue;
        Outcome o;
        // The default kind is only a placeholder; an unknown outcome is worded from its stored
        // name.
        o.kind = OutcomeKind::Refused;
        bool known = false;
        for (OutcomeKind k : kKnownKinds) {
            if (r.outcome == QLatin1String(OutcomeKindName(k))) {
                o.kind = k;
                known = true;
            }
        }
        o.status = r.unitStatus;
        QString why;
        // An unknown outcome name reads with its dashes as spaces, so "not-recorded" becomes "not
        // recorded".
        if (!known) why = QString(r.outcome).replace('-', ' ');
        else if (o.kind == OutcomeKind::VerifyMismatch) why = StepWords(GaugeStep::Verify, edition);
        else why = FailureWords(o, edition);
        ++by[why];
    }
    std::vector<std::pair<QString, qint64>> out(by.begin(), by.end());
    // Most frequent first; the stable sort keeps equal counts in the map's alphabetical order.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return out;
}

void ProductionRecordsDialog::showCharts() {
    using enum AddedTextId;
    // Both charts are drawn from the rows the table holds, so they follow the filter and the row
    // limit.
    const auto& rows = model_->records();

    // Yield per socket: a socket well below the rest in red.
    yieldChart_->removeAllSeries();
    // Old axes are removed too, or each refresh would add another pair.
    for (QAbstractAxis* a : yieldChart_->axes()) yieldChart_->removeAxis(a);
    const auto sockets = YieldPerSocket(rows);
    const auto weak = WeakSockets(sockets);
    auto* fine = new QBarSet(AddedText(RecordsYieldAxis, edition_));
    // Every socket has a value in only one of the two stacked sets, so its bar is wholly green or
    // wholly red.
    auto* low = new QBarSet(AddedText(RecordsYieldAxis, edition_));
    fine->setColor(ChannelGauge::kGreen);
    low->setColor(ChannelGauge::kRed);
    QStringList names;
    for (const SocketYield& s : sockets) {
        const bool isWeak = std::find(weak.begin(), weak.end(), s.channel) != weak.end();
        *fine << (isWeak ? 0.0 : s.yield());
        *low << (isWeak ? s.yield() : 0.0);
        names << QStringLiteral("C%1").arg(s.channel);
    }
    auto* yield = new QStackedBarSeries;
    yield->append(fine);
    yield->append(low);
    yieldChart_->addSeries(yield);
    auto* sx = new QBarCategoryAxis;
    sx->append(names);
    sx->setTitleText(AddedText(RecordsSocketAxis, edition_));
    auto* sy = new QValueAxis;
    sy->setRange(0, 100);
    sy->setTickCount(6);
    sy->setLabelFormat("%d");
    sy->setTitleText(AddedText(RecordsYieldAxis, edition_));
    yieldChart_->addAxis(sx, Qt::AlignBottom);
    yieldChart_->addAxis(sy, Qt::AlignLeft);
    yield->attachAxis(sx);
    yield->attachAxis(sy);
    yieldChart_->setTitle(AddedText(RecordsYieldChart, edition_));

    // Failures by reason, most first from the top.
    failureChart_->removeAllSeries();
    for (QAbstractAxis* a : failureChart_->axes()) failureChart_->removeAxis(a);
    const auto reasons = FailuresByReason(rows, edition_);
    auto* counts = new QBarSet(AddedText(RecordsChipsAxis, edition_));
    counts->setColor(ChannelGauge::kRed);
    QStringList why;
    qint64 most = 0;
    // Added in reverse because the category axis puts its first entry at the bottom; reversed, the
    // most frequent reason lands at the top.
    for (auto it = reasons.rbegin(); it != reasons.rend(); ++it) {
        *counts << static_cast<double>(it->second);
        why << QStringLiteral("%1 (%2)").arg(it->first).arg(it->second);
        most = std::max(most, it->second);
    }
    auto* failures = new QHorizontalBarSeries;
    failures->append(counts);
    failureChart_->addSeries(failures);
    auto* fy = new QBarCategoryAxis;
    // With no failures the axis still gets one category, the "no failures" text.
    fy->append(why.isEmpty() ? QStringList{AddedText(RecordsNoFailures, edition_)} : why);
    auto* fx = new QValueAxis;
    // A floor of 1 keeps the axis range non-empty when there are no failures; applyNiceNumbers
    // then rounds it outward.
    fx->setRange(0, static_cast<double>(std::max<qint64>(most, 1)));
    fx->applyNiceNumbers();
    fx->setLabelFormat("%d");
    fx->setTitleText(AddedText(RecordsChipsAxis, edition_));
    failureChart_->addAxis(fy, Qt::AlignLeft);
    failureChart_->addAxis(fx, Qt::AlignBottom);
    failures->attachAxis(fy);
    failures->attachAxis(fx);
    failureChart_->setTitle(AddedText(RecordsFailureChart, edition_));

    // The note names how many rows the charts cover, then each weak socket as its good count over
    // its total with the yield rounded.
    QString note = AddedText(RecordsChartsOver, edition_).arg(rows.size());
    if (!weak.empty()) {
        QStringList which;
        for (const SocketYield& s : sockets)
            if (std::find(weak.begin(), weak.end(), s.channel) != weak.end())
                which << QStringLiteral("C%1 %2/%3 (%4%)").arg(s.channel).arg(s.ok).arg(s.ok + s.failed).arg(qRound(s.yield()));
        note += QStringLiteral("; ") + AddedText(RecordsWeakSockets, edition_).arg(which.join(", "));
    }
    chartsNote_->setText(note);
}

bool ProductionRecordsDialog::exportCsv(const QString& path, QString& error) const {
    RecordFilter f;
    if (!currentFilter(f, error)) return false;
    qint64 matching = 0;
    // A limit of 0 exports every matching row, not just the ones the table shows.
    const auto rows = select(f, 0, matching, error);
    if (!error.isEmpty()) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    file.write(RecordsToCsv(rows).toUtf8());
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves any earlier file as it was.
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

void ProductionRecordsDialog::chooseExport() {
    using enum AddedTextId;
    const QString path = QFileDialog::getSaveFileName(this, AddedText(RecordsExportTitle, edition_), "records.csv",
                                                      "CSV files (*.csv)");
    if (path.isEmpty()) return;
    QString error;
    status_->setText(exportCsv(path, error) ? AddedText(RecordsWritten, edition_).arg(path)
                                            : AddedText(RecordsCannotWrite, edition_).arg(path, error));
}

void ApplySettingsTexts(RecordsSettingsDialog& dialog, Edition edition) {
    using enum AddedTextId;
    dialog.setWindowTitle(AddedText(SettingsTitle, edition));
    // The fields are found by object name; either may be absent, and then its hint and label are
    // skipped.
    auto* url = dialog.findChild<QLineEdit*>("RecordsUrl");
    auto* station = dialog.findChild<QLineEdit*>("RecordsStation");
    if (url != nullptr) url->setPlaceholderText(AddedText(SettingsDatabaseHint, edition));
    if (station != nullptr) station->setPlaceholderText(AddedText(SettingsStationHint, edition));
    // The form's labels by their field, the hint as the one other label.
    QList<QLabel*> fieldLabels;
    if (auto* form = dialog.findChild<QFormLayout*>()) {
        for (auto [field, id] : {std::pair{static_cast<QWidget*>(url), SettingsDatabase},
                                 std::pair{static_cast<QWidget*>(station), SettingsStation}}) {
            // Only the labels the form pairs with the two fields get field texts and are
            // remembered.
            if (auto* label = field ? qobject_cast<QLabel*>(form->labelForField(field)) : nullptr) {
                label->setText(AddedText(id, edition));
                fieldLabels << label;
            }
        }
    }
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (!fieldLabels.contains(label)) label->setText(AddedText(SettingsHint, edition));
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
        // The English edition keeps Qt's own button texts.
        if (edition == Edition::Chinese) {
            if (auto* ok = buttons->button(QDialogButtonBox::Ok)) ok->setText(QString::fromUtf8("确定"));
            if (auto* cancel = buttons->button(QDialogButtonBox::Cancel)) cancel->setText(QString::fromUtf8("取消"));
        }
    }
}

}  // namespace velcor::ui
