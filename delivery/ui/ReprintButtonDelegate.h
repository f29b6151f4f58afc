#pragma once

#include "app/grid/GridItemDelegate.h"

namespace gs {

// The "补打" button of a list row that has a print time, drawn in the cell
// (60 x 22 pixels, no widget per row), with the column's extra border line.
class ReprintButtonDelegate : public GridItemDelegate {
    Q_OBJECT
  public:
    explicit ReprintButtonDelegate(StringGridView* view);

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
