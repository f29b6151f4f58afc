#pragma once

#include <QStyledItemDelegate>

namespace gs {

class StringGridView;

// Draws a grid cell; while the search bar highlights, the matches in the
// searched column get a highlight background.
class GridItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    explicit GridItemDelegate(StringGridView* view);

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

  private:
    StringGridView* view_;
};

}  // namespace gs
