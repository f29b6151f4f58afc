/*
 * Moves a grid cursor one step for an arrow key, skipping hidden columns and rows. When the walk
 * reaches the fixed edge or the last row or column and that cell is hidden too, it turns round and
 * walks the other way. A step budget ends the search, and the cursor is then put back where it
 * started.
 */
#include "GridCursor.h"

namespace gs {

void StepArrowKey(const GridShape& grid, ArrowKey key, int& row, int& column) {
    const int startRow = row;
    const int startColumn = column;
    // Footer rows are excluded, so the cursor never enters them.
    const int lastRow = grid.rowCount - grid.fixedFooterRows - 1;
    const int lastColumn = grid.columnCount - 1;
    // Every cell is visited at most twice (out and back) before giving up.
    int budget = 2 * (grid.rowCount + grid.columnCount) + 4;

    // Example: three columns, none fixed, columns 1 and 2 hidden, cursor at 0, Right: 1 hidden, 2
    // hidden and last so the key turns Left, 1 hidden, 0 visible, ending on column 0.
    while (budget-- > 0) {
        switch (key) {
            case ArrowKey::Left:
                if (grid.editing)
                    return;
                // At the fixed edge the column does not move, so the same cell is tested again; a
                // visible one ends the step unchanged.
                if (column > grid.fixedColumns)
                    --column;
                if (grid.columnWidth(column) != 0)
                    return;
                if (column == grid.fixedColumns)
                    key = ArrowKey::Right;
                break;
            case ArrowKey::Right:
                if (grid.editing)
                    return;
                if (column < lastColumn)
                    ++column;
                if (grid.columnWidth(column) != 0)
                    return;
                if (column == lastColumn)
                    key = ArrowKey::Left;
                break;
            // Up and Down do not check editing; they move even while a cell is edited.
            case ArrowKey::Up:
                if (row > grid.fixedRows)
                    --row;
                if (grid.rowHeight(row) != 0)
                    return;
                if (row == grid.fixedRows)
                    key = ArrowKey::Down;
                break;
            case ArrowKey::Down:
                if (row < lastRow)
                    ++row;
                if (grid.rowHeight(row) != 0)
                    return;
                if (row == lastRow)
                    key = ArrowKey::Up;
                break;
        }
    }
    // The budget ran out, meaning every cell met was hidden; both coordinates are restored.
    row = startRow;
    column = startColumn;
}

}  // namespace gs
