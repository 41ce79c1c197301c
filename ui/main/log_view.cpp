/*
 * Mirrors the log model's signals as row insertions, removals and resets, so the memo view stays
 * in step with lines held only in the log model; the two text helpers read the view's model row by
 * row.
 */
#include "ui/main/log_view.h"

#include <QItemSelectionModel>
#include <QListView>
#include <QPointer>

#include <algorithm>

#include "app/models.h"

namespace velcor::ui {

LogListModel::LogListModel(LogModel& log, QObject* parent)
    : QAbstractListModel(parent), log_(log), rows_(static_cast<int>(log.size())) {
    // Each connection checks the QPointer first, so a signal after the model is destroyed does
    // nothing.
    const QPointer<LogListModel> self(this);
    log_.firstLineDropped.connect([self] {
        if (!self) return;
        // The log drops its oldest line, which is always row 0.
        self->beginRemoveRows({}, 0, 0);
        --self->rows_;
        self->endRemoveRows();
    });
    log_.lineAdded.connect([self](const std::string&) {
        if (!self) return;
        // A new line is appended after the last row.
        self->beginInsertRows({}, self->rows_, self->rows_);
        ++self->rows_;
        self->endInsertRows();
    });
    log_.cleared.connect([self] {
        if (!self) return;
        self->beginResetModel();
        self->rows_ = 0;
        self->endResetModel();
    });
}

// Rows come from the mirrored count; data still checks the log's own size in case the two differ.
int LogListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

QVariant LogListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= static_cast<int>(log_.size())) return {};
    return QString::fromStdString(log_.lines()[static_cast<std::size_t>(index.row())]);
}

QString MemoText(const QListView& memo) {
    QStringList lines;
    const QAbstractItemModel* m = memo.model();
    for (int r = 0; m && r < m->rowCount(); ++r) lines << m->index(r, 0).data().toString();
    return lines.join('\n');
}

QString SelectedMemoText(const QListView& memo) {
    if (!memo.selectionModel()) return {};
    QModelIndexList rows = memo.selectionModel()->selectedRows();
    // The selection model lists rows in the order they were selected, so they are sorted back into
    // memo order.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList lines;
    for (const QModelIndex& i : rows) lines << i.data().toString();
    return lines.join('\n');
}

}  // namespace velcor::ui
