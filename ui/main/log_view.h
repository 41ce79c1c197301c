// The message log as the memo shows it: a list model over the host's log
// model (the lines are kept once, in the log model; the view asks for the
// rows it paints), and the memo's text operations.
#pragma once
#include <QAbstractListModel>
#include <QString>

class QListView;

namespace velcor {
class LogModel;
}

namespace velcor::ui {

class LogListModel : public QAbstractListModel {
public:
    // Follows `log` from now on; `log` outlives the model or the model is
    // gone first (its connections check).
    explicit LogListModel(LogModel& log, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    LogModel& log_;
    int rows_ = 0;
};

// Every line of the memo, joined by line ends.
QString MemoText(const QListView& memo);
// The selected lines, in their order, joined by line ends.
QString SelectedMemoText(const QListView& memo);

}  // namespace velcor::ui
