#include "ui/images/hex_table_model.h"

#include <algorithm>

#include <QHeaderView>
#include <QTableView>
#include <QWidget>

#include "app/host.h"

namespace velcor {

HexTableModel::HexTableModel(const HexView& view, QObject* parent) : QAbstractTableModel(parent), view_(view) {
    const QPointer<HexTableModel> self(this);
    view_.changed.connect([self] {
        if (self) self->reload();
    });
}

void HexTableModel::reload() {
    beginResetModel();
    endResetModel();
}

int HexTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(view_.rowCount());
}

int HexTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : HexView::kColumns; }

QVariant HexTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) {
        char buf[HexView::kCellCapacity];
        const std::size_t n = view_.formatCell(static_cast<std::uint32_t>(index.row()), index.column(), buf);
        return QString::fromLatin1(buf, static_cast<qsizetype>(n));
    }
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(CellAlignment(index.column()));
    return {};
}

Qt::Alignment HexTableModel::CellAlignment(int column) {
    // The byte columns centre their two digits under the column's header
    // digit; the address and the text column read from the left.
    const bool byteColumn = column >= 1 && column < HexView::kTextColumn;
    return (byteColumn ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
}

QVariant HexTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(CellAlignment(section));
    if (role != Qt::DisplayRole) return {};
    // The header text puts its digit behind two blanks, which places it over
    // a left-aligned pair of digits in a proportional font. Here both sit in
    // the middle of the column, so the blanks are left out.
    return QString::fromStdString(HexView::headerText(section)).trimmed();
}

HexTableModel* AttachHexView(QTableView* table, const HexView& view) {
    auto* model = new HexTableModel(view, table);
    table->setModel(model);
    QHeaderView* rows = table->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(HexView::kRowHeight);
    rows->setVisible(false);
    QHeaderView* cols = table->horizontalHeader();
    cols->setSectionResizeMode(QHeaderView::Fixed);
    cols->setDefaultSectionSize(HexView::kByteWidth);
    // The designed 70 px, or what the widest row label needs in this font.
    table->setColumnWidth(0, std::max(HexView::kLabelWidth,
                                      table->fontMetrics().horizontalAdvance(QStringLiteral("0x0FE00000")) + 10));
    table->setColumnWidth(HexView::kTextColumn, HexView::kTextWidth);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setWordWrap(false);
    return model;
}

void AttachHexViews(const Host& host, QWidget* window) {
    const struct {
        const char* name;
        const HexView& view;
    } grids[] = {
        {"HexViewer", host.engine().images.mainView},
        {"UsrDataView", host.engine().images.userView},
        {"BSLDataView", host.engine().images.bslView},
        {"HSEDataView", host.engine().images.hseView},
    };
    for (const auto& g : grids) {
        if (auto* table = window->findChild<QTableView*>(QString::fromLatin1(g.name))) AttachHexView(table, g.view);
    }
}

}  // namespace velcor
