#include "DateTimeCellDelegate.h"

#include <QApplication>
#include <QPainter>

namespace gs {
namespace {

const QStyle* StyleOf(const QStyleOptionViewItem& option) {
    return option.widget ? option.widget->style() : QApplication::style();
}

// The text drawn for a cell whose option holds the full text and the cell's rectangle.
QString FittingText(const QStyleOptionViewItem& option) {
    const QString text = option.text.trimmed();
    const qsizetype space = text.indexOf(' ');
    if (space < 0)
        return option.text;
    // The room the style gives the text, less the margins it keeps at both sides.
    const QStyle* style = StyleOf(option);
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &option, option.widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
    const int width = room.width() - 2 * margin;
    const QFontMetrics metrics(option.font);
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString date = text.left(space);
    const QString time = text.mid(space + 1).trimmed();
    if (2 * metrics.lineSpacing() <= room.height() && metrics.horizontalAdvance(time) <= width)
        return date + QChar::LineSeparator + time;
    return date;
}

}  // namespace

DateTimeCellDelegate::DateTimeCellDelegate(StringGridView* view) : GridItemDelegate(view) {}

void DateTimeCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    cell.text = FittingText(cell);
    StyleOf(cell)->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
}

}  // namespace gs
