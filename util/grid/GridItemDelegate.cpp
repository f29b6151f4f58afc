#include "GridItemDelegate.h"

#include "StringGridView.h"

namespace gs {

GridItemDelegate::GridItemDelegate(StringGridView* view) : QStyledItemDelegate(view), view_(view) {}

void GridItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const QString match = view_->HighlightText();
    if (!match.isEmpty() && index.column() == view_->HighlightColumn() &&
        option->text.contains(match, Qt::CaseInsensitive)) {
        option->backgroundBrush = QColor(255, 235, 120);
    }
}

}  // namespace gs
