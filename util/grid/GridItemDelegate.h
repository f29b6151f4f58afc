#pragma once

#include <QStyledItemDelegate>

namespace gs {

class StringGridView;

// Draws a grid cell. A text wider than its cell is drawn in a smaller font,
// down to kMinTextPixels, so that it shows whole; what is wider still is cut
// at the cell's edge. No text is ever shortened with "…", and a text breaks
// into lines only where it holds line breaks. While the search bar
// highlights, the matches in the searched column get a highlight background.
// Window thread only; owned by its view.
class GridItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    static constexpr int kMinTextPixels = 12;

    explicit GridItemDelegate(StringGridView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    // The text drawn for a cell whose option holds its shown text and its
    // rectangle; the shown text unless a column draws it otherwise.
    virtual QString CellText(const QStyleOptionViewItem& option) const { return option.text; }
    // The room the style leaves for a cell's text: its text rectangle less
    // the margins the style keeps at both sides.
    static QRect TextRoom(const QStyleOptionViewItem& option);

  private:
    StringGridView* view_;
};

}  // namespace gs
