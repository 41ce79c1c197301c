// The four hex grids as virtual table models: each cell is formatted from the
// image buffer when the view asks for it, so no text is kept per row and a
// 4 MiB image opens at once.
#pragma once
#include <QAbstractTableModel>
#include <QPointer>

#include "images/hex_view.h"

class QTableView;
class QWidget;

namespace velcor {

class Host;

class HexTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    HexTableModel(const HexView& view, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // How a column's cells and its header place their text.
    static Qt::Alignment CellAlignment(int column);

    // Re-reads the view after it was rebuilt.
    void reload();
    const HexView& view() const { return view_; }

private:
    const HexView& view_;
};

// Gives a grid its model and the grid layout: columns 70, 16 x 25 and 130
// pixels wide, rows 20 pixels high, vertical scroll bar only.
HexTableModel* AttachHexView(QTableView* table, const HexView& view);

// Attaches the host's four views to the window's grids named HexViewer,
// UsrDataView, BSLDataView and HSEDataView (grids that are missing are skipped).
void AttachHexViews(const Host& host, QWidget* window);

}  // namespace velcor
