/*
 * Exercises StringGridModel through LetterGrid, a small subclass with an id, a running number, a
 * value and a button column. The tests rely on a fixed row layout: a key row, a caption row, data
 * rows from kFirstDataRow, and a footer row that counts them. They check that an empty grid still
 * shows one numbered row, and that sorting by shown text puts empties, numbers, dates and texts in
 * that order. Sorting must also renumber the rows and carry buttons and persistent indexes along.
 */
#include "util/gridmodel/StringGridModel.h"

#include <gtest/gtest.h>

#include <QPersistentModelIndex>

namespace gs {
namespace {

// Columns: 0 id, 1 running number, 2 value, 3 button; a value "x" shows as "X".
enum { kId, kSerial, kValue, kButton };

class LetterGrid : public StringGridModel {
  public:
    // Each column is a key and a caption pair; the tests below find running numbers in kSerial,
    // the footer label in kValue and the footer count in kId.
    LetterGrid()
        : StringGridModel({{"id", "ord"}, {"", "序号"}, {"value", "值"}, {"", "操作"}},
                          {kSerial, kValue, kId, kButton}, nullptr) {}

    // One data row per value, ids 1..n; odd ids get a button.
    void Load(const QStringList& values) {
        // Row i gets id i + 1, so i % 2 == 0 gives buttons to ids 1, 3, 5 and so on.
        QList<QList<QString>> rows;
        QList<bool> buttons;
        for (qsizetype i = 0; i < values.size(); ++i) {
            rows.append({QString::number(i + 1), QString(), values[i], QString()});
            buttons.append(i % 2 == 0);
        }
        ReplaceDataRows(rows, buttons);
    }
    QStringList Ids() const {
        QStringList ids;
        // Stops before FooterRow so the footer's count is not read as an id.
        for (int r = kFirstDataRow; r < FooterRow(); ++r) ids << Cell(r, kId);
        return ids;
    }

  protected:
    // Sorting compares this shown text, not the stored cell, which the "shown texts" case below
    // relies on.
    QString DisplayText(int row, int column) const override {
        const QString stored = Cell(row, column);
        return column == kValue && stored == "x" ? QStringLiteral("X") : stored;
    }
};

TEST(StringGridModel, KeyCaptionOneEmptyNumberedRowAndACountingFooter) {
    LetterGrid grid;
    // With no data there are four rows: the key row, the caption row, one empty numbered row and
    // the footer.
    EXPECT_EQ(grid.RowCount(), 4);
    EXPECT_EQ(grid.Cell(StringGridModel::kKeyRow, kValue), "value");
    EXPECT_EQ(grid.headerData(kValue, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8("值"));
    EXPECT_EQ(grid.Cell(2, kSerial), "1");
    EXPECT_EQ(grid.Cell(3, kValue), QString::fromUtf8("合计:"));
    // The footer counts the empty row, so it shows 1, not 0.
    EXPECT_EQ(grid.Cell(3, kId), "1");
    grid.Load({"a", "b", "c"});
    EXPECT_EQ(grid.Cell(grid.FooterRow(), kId), "3");
    EXPECT_EQ(grid.Cell(4, kSerial), "3");
    EXPECT_TRUE(grid.HasButton(2));
    EXPECT_FALSE(grid.HasButton(3));
    // An empty load goes back to one empty row, not zero rows.
    grid.Load({});
    EXPECT_EQ(grid.DataRowCount(), 1);
    EXPECT_EQ(grid.Cell(grid.FooterRow(), kId), "1");
}

TEST(StringGridModel, SortsByTheShownTextNumbersAsNumbersDatesAsDates) {
    struct Case {
        const char* what;
        QStringList values;
        QStringList ascendingIds;
    };
    const Case cases[] = {
        {"numbers", {"10", "9", "100", "", "11"}, {"4", "2", "1", "5", "3"}},
        {"dates",
         {"2024-12-01 10:00:00", "2024-12-01 9:05:00", "2024-3-5", "2024-11-30", "2024-12-01"},
         {"3", "4", "5", "2", "1"}},
        {"texts", {"苏A7K231", "皖H66C21", "A3K621", "皖E12345", "a"}, {"3", "5", "4", "2", "1"}},
        {"shown texts", {"x", "W", "Y", "", "Z"}, {"4", "2", "1", "3", "5"}},
        {"kinds", {"abc", "2024-01-01", "7", "", "-3"}, {"4", "5", "3", "2", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LetterGrid grid;
        grid.Load(c.values);
        grid.sort(kValue, Qt::AscendingOrder);
        EXPECT_EQ(grid.Ids(), c.ascendingIds);
        grid.sort(kValue, Qt::DescendingOrder);
        QStringList descending = c.ascendingIds;
        // Descending is the exact reverse, so empty values move to the end.
        std::reverse(descending.begin(), descending.end());
        EXPECT_EQ(grid.Ids(), descending);
    }
}

TEST(StringGridModel, SortingRenumbersKeepsTheFooterLastAndMovesButtonsAndTheCurrentRow) {
    LetterGrid grid;
    grid.Load({"c", "a", "b"});  // ids 1, 2, 3; ids 1 and 3 have buttons
    // A persistent index on the row of id 2, to follow it through the sort.
    const QPersistentModelIndex current(grid.index(StringGridModel::kFirstDataRow + 1, kValue));  // id 2
    int layouts = 0;
    QObject::connect(&grid, &QAbstractItemModel::layoutChanged, [&layouts] { ++layouts; });
    grid.sort(kValue, Qt::AscendingOrder);
    // The whole sort is announced as a single layout change.
    EXPECT_EQ(layouts, 1);
    // Ascending a, b, c gives ids 2, 3, 1.
    EXPECT_EQ(grid.Ids(), QStringList({"2", "3", "1"}));
    for (int r = StringGridModel::kFirstDataRow; r < grid.FooterRow(); ++r) {
        // Running numbers are rewritten by position after the sort, not carried with the rows.
        EXPECT_EQ(grid.Cell(r, kSerial), QString::number(r - 1));
        // Buttons move with their rows: only id 2 has none.
        EXPECT_EQ(grid.HasButton(r), grid.Cell(r, kId) != "2");
    }
    EXPECT_EQ(grid.Cell(grid.FooterRow(), kValue), QString::fromUtf8("合计:"));
    EXPECT_EQ(grid.Cell(grid.FooterRow(), kId), "3");
    // The index followed id 2 to the first data row.
    EXPECT_EQ(current.row(), StringGridModel::kFirstDataRow);
    EXPECT_EQ(grid.Cell(current.row(), kId), "2");
}

}  // namespace
}  // namespace gs
