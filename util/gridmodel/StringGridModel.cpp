/*
 * Keeps a grid as rows of strings: the key and caption rows first, then the data rows, then one
 * footer row, plus one button flag per row. The constructor and ReplaceDataRows keep at least one
 * data row. They also keep the serial column numbered from 1 and the footer's count cell equal to
 * the data row count. Views read the grid through the item-model methods, and sort reorders only
 * the data rows, moving persistent indexes with them.
 */
#include "StringGridModel.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

namespace gs {
namespace {

// A cell's shown text as a sort key: kinds order first, then the value.
struct SortKey {
    // Kinds compare first, so empty cells sort before numbers, numbers before dates and dates
    // before text; descending order reverses all of it, putting empty cells last.
    enum Kind { kEmpty, kNumber, kDate, kText } kind = kEmpty;
    double number = 0;  // a number, or a date as milliseconds since a fixed day
    QString text;

    bool operator<(const SortKey& other) const {
        if (kind != other.kind)
            return kind < other.kind;
        if (kind == kText)
            return text < other.text;
        return number < other.number;
    }
};

// "yyyy-MM-dd" with an optional time "HH:mm[:ss[.zzz]]", leading zeros optional.
std::optional<double> DateValue(const QString& text) {
    static const QRegularExpression kDateTime(QStringLiteral(
        R"(^(\d{4})-(\d{1,2})-(\d{1,2})(?:[ T](\d{1,2}):(\d{1,2})(?::(\d{1,2})(?:\.(\d{1,3}))?)?)?$)"));
    const QRegularExpressionMatch m = kDateTime.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    QTime time(0, 0);
    if (m.hasCaptured(4)) {
        // The fraction is padded on the right, so .5 gives 500 ms and .05 gives 50 ms; missing
        // seconds or fraction give 0.
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                     m.captured(7).leftJustified(3, '0').toInt());
        if (!time.isValid())
            return std::nullopt;
    }
    // Julian day times a day's milliseconds plus the time of day, so any two valid values compare
    // in time order.
    return static_cast<double>(date.toJulianDay()) * 86400000.0 + time.msecsSinceStartOfDay();
}

SortKey KeyOf(const QString& shown) {
    SortKey key;
    const QString text = shown.trimmed();
    if (text.isEmpty())
        return key;
    bool isNumber = false;
    const double number = text.toDouble(&isNumber);
    if (isNumber) {
        key.kind = SortKey::kNumber;
        key.number = number;
    } else if (const std::optional<double> date = DateValue(text)) {
        key.kind = SortKey::kDate;
        key.number = *date;
    } else {
        key.kind = SortKey::kText;
        key.text = text;
    }
    return key;
}

}  // namespace

StringGridModel::StringGridModel(const QList<GridColumnText>& columns, GridSpecialColumns special,
                                 QObject* parent)
    : QAbstractTableModel(parent), special_(special) {
    QList<QString> keys;
    QList<QString> captions;
    for (const GridColumnText& column : columns) {
        keys.append(QString::fromUtf8(column.key));
        captions.append(QString::fromUtf8(column.caption));
    }
    // The key and caption rows come first so that EmptyRow, which takes the width of the first
    // row, can size the rows after them.
    cells_ = {keys, captions};
    QList<QString> footer = EmptyRow();
    footer[special_.footerCaption] = QStringLiteral("合计:");
    cells_.append(EmptyRow());
    cells_.append(footer);
    buttons_ = {false, false, false, false};
    Renumber();
    SetFooterCount();
}

QList<QString> StringGridModel::EmptyRow() const {
    return QList<QString>(cells_.front().size());
}

// Out-of-range cells read as empty text.
QString StringGridModel::Cell(int row, int column) const {
    if (row < 0 || row >= RowCount() || column < 0 || column >= ColumnCount())
        return {};
    return cells_[row][column];
}

// Writes only changed text and signals only that cell; out-of-range writes are ignored.
void StringGridModel::SetCell(int row, int column, const QString& text) {
    if (row < 0 || row >= RowCount() || column < 0 || column >= ColumnCount())
        return;
    if (cells_[row][column] == text)
        return;
    cells_[row][column] = text;
    const QModelIndex i = index(row, column);
    emit dataChanged(i, i);
}

bool StringGridModel::HasButton(int row) const {
    return row >= 0 && row < RowCount() && buttons_[row];
}

void StringGridModel::ClearDataRows() {
    ResetDataRows(1);
}

void StringGridModel::ResetDataRows(int n) {
    // An n below 1 still gives one empty data row.
    ReplaceDataRows(QList<QList<QString>>(std::max(1, n), EmptyRow()), QList<bool>(std::max(1, n), false));
}

void StringGridModel::ReplaceDataRows(QList<QList<QString>> rows, QList<bool> buttons) {
    // An empty list becomes one empty row without a button, so the grid never has zero data rows.
    if (rows.isEmpty()) {
        rows.append(EmptyRow());
        buttons = {false};
    }
    // The new rows are put together before beginResetModel, so views see the old rows until the
    // swap; the header rows and footer row are copied over unchanged.
    QList<QList<QString>> cells;
    QList<bool> rowButtons(kHeaderRows, false);
    cells.reserve(kHeaderRows + rows.size() + kFooterRows);
    rowButtons.reserve(cells.capacity());
    cells.append(cells_[kKeyRow]);
    cells.append(cells_[kCaptionRow]);
    cells.append(std::move(rows));
    // buttons must hold one flag per row in rows for buttons_ to stay as long as cells_.
    rowButtons.append(std::move(buttons));
    cells.append(cells_.back());
    rowButtons.append(false);

    beginResetModel();
    cells_.swap(cells);
    buttons_.swap(rowButtons);
    Renumber();
    SetFooterCount();
    endResetModel();
}

// Only data rows change. The row keeps its serial number whatever cells holds in that column, and
// one dataChanged covers the whole row.
void StringGridModel::SetDataRow(int row, QList<QString> cells, bool button) {
    if (!IsDataRow(row))
        return;
    cells[special_.serial] = cells_[row][special_.serial];
    cells_[row] = std::move(cells);
    buttons_[row] = button;
    emit dataChanged(index(row, 0), index(row, ColumnCount() - 1));
}

// Serials count data rows from 1 in their shown order, so sort renumbers after moving rows.
void StringGridModel::Renumber() {
    for (int r = kFirstDataRow; r < FooterRow(); ++r)
        cells_[r][special_.serial] = QString::number(r - kFirstDataRow + 1);
}

void StringGridModel::SetFooterCount() {
    cells_.back()[special_.footerCount] = QString::number(DataRowCount());
}

void StringGridModel::sort(int column, Qt::SortOrder order) {
    // Does nothing for a column out of range or fewer than two data rows.
    if (column < 0 || column >= ColumnCount() || DataRowCount() < 2)
        return;
    std::vector<SortKey> keys;
    keys.reserve(static_cast<size_t>(DataRowCount()));
    for (int r = kFirstDataRow; r < FooterRow(); ++r) keys.push_back(KeyOf(DisplayText(r, column)));
    // shown[i]: the data row (from 0) that goes to place i.
    std::vector<int> shown(keys.size());
    std::iota(shown.begin(), shown.end(), 0);
    // stable_sort keeps rows with equal keys in their current order; e.g. data rows b, blank, 3
    // sorted ascending give shown = 1, 2, 0: blank, then 3, then b.
    std::stable_sort(shown.begin(), shown.end(), [&keys, order](int a, int b) {
        const SortKey& left = keys[static_cast<size_t>(a)];
        const SortKey& right = keys[static_cast<size_t>(b)];
        return order == Qt::AscendingOrder ? left < right : right < left;
    });

    // Around the move, persistent indexes of data rows go to their new rows through placeOf, the
    // inverse of shown; header and footer indexes keep their rows.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> placeOf(shown.size());
    QList<QList<QString>> cells = cells_;
    QList<bool> buttons = buttons_;
    for (size_t place = 0; place < shown.size(); ++place) {
        const int from = kFirstDataRow + shown[place];
        const int to = kFirstDataRow + static_cast<int>(place);
        placeOf[static_cast<size_t>(shown[place])] = to;
        cells[to] = cells_[from];
        buttons[to] = buttons_[from];
    }
    cells_.swap(cells);
    buttons_.swap(buttons);
    Renumber();
    QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before) {
        const int row = IsDataRow(i.row()) ? placeOf[static_cast<size_t>(i.row() - kFirstDataRow)] : i.row();
        after.append(index(row, i.column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int StringGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : RowCount();
}

int StringGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount();
}

// Display text comes from DisplayText and edit text is the raw cell; header rows and the serial
// column are centred.
QVariant StringGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const int row = index.row();
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            return DisplayText(row, column);
        case Qt::EditRole:
            return Cell(row, column);
        case Qt::TextAlignmentRole:
            if (row < kFirstDataRow || column == special_.serial)
                return int(Qt::AlignCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        case kButtonRole:
            return column == special_.button && HasButton(row);
        default:
            return {};
    }
}

QVariant StringGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount())
        return {};
    switch (role) {
        case Qt::DisplayRole:
            return Cell(kCaptionRow, section);
        case Qt::TextAlignmentRole:
            return int(Qt::AlignCenter);
        default:
            return {};
    }
}

Qt::ItemFlags StringGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == special_.button)
        f |= Qt::ItemIsEditable;  // only the button column accepts editing
    return f;
}

}  // namespace gs
