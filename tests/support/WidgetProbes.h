#pragma once

// Probes for the tests of the station's windows: what the style was asked to
// draw in grid cells, the controls a window's accessibility tree names, and
// typing any text.

#include <QAccessible>
#include <QProxyStyle>
#include <QStyleOptionViewItem>

#include <vector>

class QWidget;

namespace gs::test {

// Records the option of every grid cell the style is asked to draw.
class CellTextRecorder : public QProxyStyle {
  public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;

    // Where the style puts a cell's text, less the margins it keeps at both sides.
    QRect TextRoom(const QStyleOptionViewItem& cell, const QWidget* view) const;

    mutable std::vector<QStyleOptionViewItem> drawn;
};

// One node of a window's accessibility tree.
struct AccessibleNode {
    QObject* object;
    QAccessible::Role role;
    QString name;
};

// Types a text into a widget one key at a time, as a keyboard with an input
// method does (QTest::keyClicks takes Latin-1 only).
void TypeText(QWidget* widget, const QString& text);

// The nodes of a window's accessibility tree, the window first; the cells
// of tables are left out (they are data, not controls).
std::vector<AccessibleNode> AccessibleNodes(QWidget* window);

// The control under the window that its tree names so (labels and the
// window itself left aside), or nullptr.
QObject* FindByAccessibleName(QWidget* window, const QString& name);

// The nodes of controls an operator types into or clicks (edits, buttons,
// check boxes, lists, tables) that are shown and have no name.
std::vector<AccessibleNode> NamelessControls(QWidget* window);

}  // namespace gs::test
