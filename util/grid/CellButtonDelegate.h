#pragma once

#include "util/grid/GridItemDelegate.h"

#include <QString>

namespace gs {

// A push button drawn in the cells of one column (no widget per row), 60
// pixels wide at the cell's right, in the rows whose model answers true for
// the button role; every cell of the column draws its left border line.
// Releasing the left mouse button over a row's button emits buttonClicked.
// Window thread only; owned by the view it was made for.
class CellButtonDelegate : public GridItemDelegate {
    Q_OBJECT
  public:
    // height 0: the button is as high as its cell, less a pixel above and
    // below; otherwise that many pixels, centred in the cell.
    CellButtonDelegate(StringGridView* view, QString caption, int buttonRole, int height = 0);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override {
        return nullptr;
    }

  signals:
    void buttonClicked(const QModelIndex& index);

  private:
    QRect ButtonRect(const QRect& cell) const;

    QString caption_;
    int buttonRole_;
    int height_;
};

}  // namespace gs
