/*
 * Base delegate for StringGridView cells. paint copies the view's option and lets initStyleOption
 * add the search highlight. A subclass may then rewrite the text through CellText; finally the
 * font is shrunk until the text fits and the widget's style draws it. TextRoom is also what
 * subclasses measure against, so their choices agree with the fitting done here.
 */
#include "GridItemDelegate.h"

#include "StringGridView.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace gs {
namespace {

const QStyle* StyleOf(const QStyleOptionViewItem& option) {
    return option.widget ? option.widget->style() : QApplication::style();
}

// Width of the widest line of a text in a font, rounded up to whole pixels.
int WidestLine(const QStringList& lines, const QFont& font) {
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
    return static_cast<int>(std::ceil(widest));
}

// Shrinks the cell's font until its text fits the cell's width, not below
// the smallest readable size; the style then draws it unshortened on the
// lines the text holds.
void FitTextToCell(QStyleOptionViewItem& cell, int roomWidth) {
    // Eliding and wrapping are turned off so the style draws all of the text; shrinking the font
    // takes their place.
    cell.textElideMode = Qt::ElideNone;
    cell.features &= ~QStyleOptionViewItem::WrapText;
    QString text = cell.text;
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    const QStringList lines = text.split(QLatin1Char('\n'));
    QFont font = cell.font;
    // QFontInfo gives the resolved pixel size, even for a font set in points.
    int pixels = QFontInfo(font).pixelSize();
    int used = WidestLine(lines, font);
    // Example: 16-pixel text 200 wide in a room of 150 gives scaled = 16 × 150 / 200 = 12. Capping
    // at pixels - 1 shrinks at least one pixel per round, so the loop stops at kMinTextPixels at
    // the latest. Text still too wide at that size is drawn as it is.
    while (used > roomWidth && pixels > GridItemDelegate::kMinTextPixels) {
        const int scaled = pixels * std::max(roomWidth, 1) / used;
        pixels = std::max(GridItemDelegate::kMinTextPixels, std::min(pixels - 1, scaled));
        font.setPixelSize(pixels);
        used = WidestLine(lines, font);
    }
    cell.font = font;
    // fontMetrics is kept in step with the font so the style lays the text out at the size chosen.
    cell.fontMetrics = QFontMetrics(font);
}

}  // namespace

GridItemDelegate::GridItemDelegate(StringGridView* view) : QStyledItemDelegate(view), view_(view) {}

void GridItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const QString match = view_->HighlightText();
    // The match ignores case and marks only the view's highlight column; an empty search text
    // marks nothing.
    if (!match.isEmpty() && index.column() == view_->HighlightColumn() &&
        option->text.contains(match, Qt::CaseInsensitive)) {
        option->backgroundBrush = QColor(255, 235, 120);
    }
}

QRect GridItemDelegate::TextRoom(const QStyleOptionViewItem& option) {
    const QStyle* style = StyleOf(option);
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &option, option.widget);
    // The style's text rectangle is narrowed on both sides by the focus frame margin plus one
    // pixel.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
    return room.adjusted(margin, 0, -margin, 0);
}

void GridItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    cell.text = CellText(cell);
    // The room is measured on the option after CellText, so the fit uses the text that will
    // actually be drawn.
    FitTextToCell(cell, TextRoom(cell).width());
    StyleOf(cell)->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
}

}  // namespace gs
