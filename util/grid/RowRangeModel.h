#pragma once

#include <QColor>
#include <QHash>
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
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void SetCaptionColor(int column, const QColor& color) { captionColors_[column] = color; }

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

  private:
    void Refilter() { invalidateFilter(); }

    Band band_;
    int headerRows_;
    int footerRows_;
    QHash<int, QColor> captionColors_;
};

}  // namespace gs
