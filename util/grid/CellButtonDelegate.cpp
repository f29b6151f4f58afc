/*
 * Paints a push button in the cells of a grid column and turns a left-button release on it into
 * buttonClicked. The model's value under buttonRole_ decides which rows show a button. ButtonRect
 * serves both painting and hit-testing, so the clickable area is exactly the drawn button.
 */
#include "CellButtonDelegate.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace gs {

CellButtonDelegate::CellButtonDelegate(StringGridView* view, QString caption, int buttonRole, int height)
    : GridItemDelegate(view), caption_(std::move(caption)), buttonRole_(buttonRole), height_(height) {}

// Example: a cell 100 wide at x 0 has right() 99, so the button spans x 39 to 98. With height_ 20
// in a cell at y 10 that is 30 high, center().y() is 24 and the button runs from y 14 to 33.
QRect CellButtonDelegate::ButtonRect(const QRect& cell) const {
    constexpr int kWidth = 60;
    if (height_ == 0)
        return QRect(cell.right() - kWidth, cell.top() + 1, kWidth, cell.height() - 2);
    return QRect(cell.right() - kWidth, cell.center().y() - height_ / 2, kWidth, height_);
}

void CellButtonDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    // A button row draws only the button, without the cell's text or highlight.
    if (index.data(buttonRole_).toBool()) {
        QStyleOptionButton button;
        button.rect = ButtonRect(option.rect);
        button.text = caption_;
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter);
    } else {
        GridItemDelegate::paint(painter, option, index);
    }
    // save and restore keep the border pen from reaching later painting.
    painter->save();
    painter->setPen(QPen(Qt::black, 1));
    painter->drawLine(option.rect.topLeft(), option.rect.bottomLeft());
    painter->restore();
}

bool CellButtonDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Only the release is acted on, and returning true ends the view's handling. A press, another
    // mouse button or a release outside the button falls through to the base class.
    if (event->type() == QEvent::MouseButtonRelease && index.data(buttonRole_).toBool()) {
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
