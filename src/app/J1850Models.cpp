/*
 * Presents the frames held by a TJ1850 object as a Qt table, showing either its static list or its
 * data list as chosen at construction. The model stores no frames, only the row count given to
 * SetItemCount, and reads the core whenever a view asks for a cell. That count can lag behind the
 * core, so lookups check against both. The Redraw methods make views fetch rows again when
 * contents change but the count does not.
 */
#include "app/J1850Models.h"

#include <QColor>

namespace swc {

// Red is in the lowest byte: 0x0000FF gives red and 0xFF0000 gives blue. The top byte is ignored.
QColor ColourFromBgr(std::uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

J1850ListModel::J1850ListModel(const TJ1850& core, bool staticList, QObject* parent)
    : QAbstractTableModel(parent), core_(core), static_(staticList) {}

int J1850ListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

int J1850ListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kJ1850Columns;
}

// Returns a pointer into the core, meant for immediate use, or null when the core no longer has
// that row.
const TJ1850Frame* J1850ListModel::Frame(int row) const {
    // The core may have been cleared before the next tick brings the count down.
    if (static_) return row < core_.StaticCount() ? &core_.StaticRow(row).Frame : nullptr;
    return row < core_.DataCount() ? &core_.DataRow(row) : nullptr;
}

QVariant J1850ListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count_) return {};
    switch (role) {
        case Qt::DisplayRole: {
            const TJ1850Frame* frame = Frame(index.row());
            if (frame == nullptr) return {};
            return QString::fromStdString(J1850CellText(*frame, index.column()));
        }
        case Qt::ForegroundRole:
            if (static_ && index.row() < core_.StaticCount())
                return ColourFromBgr(core_.StaticRow(index.row()).Colour);
            return {};
        case Qt::BackgroundRole:
            if (static_) return ColourFromBgr(kJ1850StaticBackground);
            return {};
        default:
            return {};
    }
}

QVariant J1850ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return QString::fromLatin1(J1850ColumnTitle(section));
}

void J1850ListModel::SetItemCount(int count) {
    // Going from 3 to 5 announces rows 3 and 4 as new, and going back removes the same two. Qt
    // requires count_ to change between the begin and end calls, or views would see a wrong number
    // of rows.
    if (count > count_) {
        beginInsertRows(QModelIndex(), count_, count - 1);
        count_ = count;
        endInsertRows();
    } else if (count < count_) {
        beginRemoveRows(QModelIndex(), count, count_ - 1);
        count_ = count;
        endRemoveRows();
    }
}

void J1850ListModel::RedrawAll() {
    // An empty table has no valid first or last index to report, hence the test.
    if (count_ > 0) emit dataChanged(index(0, 0), index(count_ - 1, kJ1850Columns - 1));
}

void J1850ListModel::RedrawRow(int row) {
    if (row >= 0 && row < count_) emit dataChanged(index(row, 0), index(row, kJ1850Columns - 1));
}

}  // namespace swc
