/*
 * Paints a push button inside each cell whose kButtonRole data is true, and ordinary cells
 * otherwise, adding a left border line to all of them. A left-button release inside the button
 * rectangle emits buttonClicked and consumes the event. ButtonRect is shared by painting and
 * hit-testing, so both use the same area.
 */
#include "PrintButtonDelegate.h"

#include "app/core/StationGrid.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace gs {

PrintButtonDelegate::PrintButtonDelegate(StringGridView* view) : GridItemDelegate(view) {}

QRect PrintButtonDelegate::ButtonRect(const QRect& cell) {
    constexpr int kWidth = 60;
    // The button is 60 pixels wide at the cell's right edge, inset one pixel top and bottom. For a
    // cell spanning x 100 to 299, it starts at x 239.
    return QRect(cell.right() - kWidth, cell.top() + 1, kWidth, cell.height() - 2);
}

void PrintButtonDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    if (index.data(StationGrid::kButtonRole).toBool()) {
        QStyleOptionButton button;
        button.rect = ButtonRect(option.rect);
        button.text = QStringLiteral("打印");
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter);
    } else {
        GridItemDelegate::paint(painter, option, index);
    }
    // The border is drawn for button and plain cells alike, with the painter state restored
    // afterwards.
    painter->save();
    painter->setPen(QPen(Qt::black, 1));
    painter->drawLine(option.rect.topLeft(), option.rect.bottomLeft());
    painter->restore();
}

bool PrintButtonDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                      const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Only releases on button cells are examined; every other event goes to the base delegate.
    if (event->type() == QEvent::MouseButtonRelease && index.data(StationGrid::kButtonRole).toBool()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            ButtonRect(option.rect).contains(mouse->position().toPoint())) {
            emit buttonClicked(index);
            return true;
        }
    }
    return GridItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace gs
