#pragma once

#include "app/grid/GridItemDelegate.h"

namespace gs {

// The "打印" button of a delivery row, drawn in the cell (no widget per row),
// with the column's left border line.
class PrintButtonDelegate : public GridItemDelegate {
    Q_OBJECT
  public:
    explicit PrintButtonDelegate(StringGridView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override {
        return nullptr;
    }

    static QRect ButtonRect(const QRect& cell);

  signals:
    void buttonClicked(const QModelIndex& index);
};

}  // namespace gs
