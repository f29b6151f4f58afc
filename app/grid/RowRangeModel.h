#pragma once

#include <QSortFilterProxyModel>

namespace gs {

// Shows one band of a grid model whose first rows are headers and whose last
// rows are a footer: either the data rows between them or the footer rows.
class RowRangeModel : public QSortFilterProxyModel {
    Q_OBJECT
  public:
    enum class Band { Data, Footer };
    RowRangeModel(Band band, int headerRows, int footerRows, QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* source) override;

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

  private:
    void Refilter() { invalidateFilter(); }

    Band band_;
    int headerRows_;
    int footerRows_;
};

}  // namespace gs
