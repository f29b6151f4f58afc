/*
 * Picks what a date-and-time cell shows before GridItemDelegate fits and draws it.
 */
#include "DateTimeCellDelegate.h"

namespace gs {

DateTimeCellDelegate::DateTimeCellDelegate(StringGridView* view) : GridItemDelegate(view) {}

QString DateTimeCellDelegate::CellText(const QStyleOptionViewItem& option) const {
    const QString text = option.text.trimmed();
    const qsizetype space = text.indexOf(' ');
    // A text without an inner space is returned untrimmed.
    if (space < 0)
        return option.text;
    const QRect room = TextRoom(option);
    const QFontMetrics metrics(option.font);
    if (metrics.horizontalAdvance(text) <= room.width())
        return text;
    const QString date = text.left(space);
    const QString time = text.mid(space + 1).trimmed();
    if (2 * metrics.lineSpacing() <= room.height() && metrics.horizontalAdvance(time) <= room.width())
        return date + QChar::LineSeparator + time;
    return date;
}

}  // namespace gs
