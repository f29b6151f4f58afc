/*
 * Draws a push button labelled 补打 in each cell whose index data for DeliverListGrid::kButtonRole
 * is true, and turns a left-button release inside that button into buttonClicked with the cell's
 * index. paint and editorEvent both take the button's area from ButtonRect, so the drawn area and
 * the clickable area are the same rectangle.
 */
#include "ReprintButtonDelegate.h"

#include "delivery/DeliverListGrid.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace gs {

ReprintButtonDelegate::ReprintButtonDelegate(StringGridView* view) : GridItemDelegate(view) {}

QRect ReprintButtonDelegate::ButtonRect(const QRect& cell) {
    constexpr int kWidth = 60;
    // The button sits against the cell's right edge and is centred vertically; for a cell with
    // right() 199 and centre y 50 this gives left 139, top 39, 60 wide and 22 high.
    return QRect(cell.right() - kWidth, cell.center().y() - 11, kWidth, 22);
}

void ReprintButtonDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    if (index.data(DeliverListGrid::kButtonRole).toBool()) {
        QStyleOptionButton button;
        button.rect = ButtonRect(option.rect);
        button.text = QStringLiteral("补打");
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter);
    } else {
        // A cell without the button role gets the base delegate's normal painting.
        GridItemDelegate::paint(painter, option, index);
    }
    // The left border line is drawn after either branch, so button cells and plain cells both get
    // it; save and restore keep the pen change out of later painting.
    painter->save();
    painter->setPen(QPen(Qt::black, 1));
    painter->drawLine(option.rect.topLeft(), option.rect.bottomLeft());
    painter->restore();
}

bool ReprintButtonDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                        const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Only a release counts, and only on a row that has the button.
    if (event->type() == QEvent::MouseButtonRelease && index.data(DeliverListGrid::kButtonRole).toBool()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            ButtonRect(option.rect).contains(mouse->position().toPoint())) {
            emit buttonClicked(index);
            // Returning true consumes the release so the base delegate does not also act on it.
            return true;
        }
    }
    return GridItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace gs
