/*
 * Probes for window tests. CellTextRecorder, a proxy style, copies every item-view cell option it
 * is asked to draw and then draws normally. TypeText sends each character as a key press and
 * release. AccessibleNodes walks a window's accessibility tree depth-first, and
 * FindByAccessibleName and NamelessControls filter that list.
 */
#include "WidgetProbes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <functional>

namespace gs::test {

void CellTextRecorder::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
    // Only item-view cells are kept, and each option is copied whole, so tests can inspect text,
    // rectangle and state after painting.
    if (element == CE_ItemViewItem) {
        if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option))
            drawn.push_back(*item);
    }
    // Forwarding keeps painting unchanged by the recording.
    QProxyStyle::drawControl(element, option, painter, widget);
}

QRect CellTextRecorder::TextRoom(const QStyleOptionViewItem& cell, const QWidget* view) const {
    QRect room = subElementRect(QStyle::SE_ItemViewItemText, &cell, view);
    // Each side loses the focus-frame margin plus one pixel. With a metric of 2, the room narrows
    // by 3 pixels left and right.
    const int margin = pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return room.adjusted(margin, 0, -margin, 0);
}

void TypeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        // The key code is 0, so only the event text carries the character. Any Unicode character
        // reaches widgets that read the text.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

std::vector<AccessibleNode> AccessibleNodes(QWidget* window) {
    std::vector<AccessibleNode> nodes;
    // A std::function lets the lambda call itself for the children.
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (!node || !node->isValid())
            return;
        nodes.push_back({node->object(), node->role(), node->text(QAccessible::Name)});
        // A table node is recorded, but its children, the cells, are not visited.
        if (node->role() == QAccessible::Table)
            return;
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(window));
    return nodes;
}

QObject* FindByAccessibleName(QWidget* window, const QString& name) {
    for (const AccessibleNode& node : AccessibleNodes(window)) {
        // Skipping static text keeps a label that carries the same name as its control from
        // matching. The first match in tree order wins.
        if (node.object != window && node.role != QAccessible::StaticText && node.name == name)
            return node.object;
    }
    return nullptr;
}

std::vector<AccessibleNode> NamelessControls(QWidget* window) {
    static const QAccessible::Role kControls[] = {
        QAccessible::EditableText, QAccessible::PushButton,     QAccessible::CheckBox,
        QAccessible::RadioButton,  QAccessible::ComboBox,       QAccessible::SpinBox,
        QAccessible::ButtonMenu,   QAccessible::ButtonDropDown, QAccessible::Table,
    };
    std::vector<AccessibleNode> nameless;
    for (const AccessibleNode& node : AccessibleNodes(window)) {
        const auto* widget = qobject_cast<const QWidget*>(node.object);
        // isVisibleTo judges visibility relative to the window, which works even when the window
        // is not shown. A name of only blanks counts as none.
        if (!widget || !widget->isVisibleTo(window) || !node.name.trimmed().isEmpty())
            continue;
        if (std::find(std::begin(kControls), std::end(kControls), node.role) != std::end(kControls))
            nameless.push_back(node);
    }
    return nameless;
}

}  // namespace gs::test
