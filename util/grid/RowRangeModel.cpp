/*
 * Filters one band of rows out of a grid model by position, using the header and footer row counts
 * given at construction, and colours chosen column captions.
 */
#include "RowRangeModel.h"

namespace gs {

RowRangeModel::RowRangeModel(Band band, int headerRows, int footerRows, QObject* parent)
    : QSortFilterProxyModel(parent), band_(band), headerRows_(headerRows), footerRows_(footerRows) {}

void RowRangeModel::setSourceModel(QAbstractItemModel* source) {
    QSortFilterProxyModel::setSourceModel(source);
    // The footer moves whenever rows come or go, so the band is recomputed.
    connect(source, &QAbstractItemModel::rowsInserted, this, &RowRangeModel::Refilter);
    connect(source, &QAbstractItemModel::rowsRemoved, this, &RowRangeModel::Refilter);
}

QVariant RowRangeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::ForegroundRole && orientation == Qt::Horizontal && captionColors_.contains(section)) {
        return captionColors_.value(section);
    }
    return QSortFilterProxyModel::headerData(section, orientation, role);
}

// Both bands depend on the current row count: with 10 rows, 2 header rows and 1 footer row,
// footerStart is 9, so Data keeps rows 2 to 8 and Footer keeps row 9.
bool RowRangeModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const int rows = sourceModel()->rowCount(sourceParent);
    const int footerStart = rows - footerRows_;
    if (band_ == Band::Footer)
        return sourceRow >= footerStart;
    return sourceRow >= headerRows_ && sourceRow < footerStart;
}

}  // namespace gs
