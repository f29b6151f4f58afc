#pragma once

#include "GridItemDelegate.h"

namespace gs {

// Draws a "date time" cell so that the date is never cut short: the whole
// text on one line where it fits, else the date above the time where the row
// is high enough for two lines, else the date alone. Other texts are drawn
// as the grid draws every cell. Window thread only; owned by its view.
class DateTimeCellDelegate : public GridItemDelegate {
    Q_OBJECT
  public:
    explicit DateTimeCellDelegate(StringGridView* view);

  protected:
    QString CellText(const QStyleOptionViewItem& option) const override;
};

}  // namespace gs
