#pragma once
// Owner-data models of the "J1850" page: they hold only a row count, set by TJ1850 through
// the page, and format a cell when a view asks for it.
#include <QAbstractTableModel>

#include "diag/J1850.h"

namespace swc {

class J1850ListModel : public QAbstractTableModel {
public:
    J1850ListModel(const TJ1850& core, bool staticList, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void SetItemCount(int count);
    void RedrawAll();
    void RedrawRow(int row);

private:
    const TJ1850Frame* Frame(int row) const;

    const TJ1850& core_;
    const bool static_;
    int count_ = 0;
};

// 0x00BBGGRR as the list stores colours.
QColor ColourFromBgr(std::uint32_t bgr);

}  // namespace swc
