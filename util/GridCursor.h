#pragma once

#include <functional>

namespace gs {

enum class ArrowKey { Left, Right, Up, Down };

// The shape of a grid as the arrow keys see it.
struct GridShape {
    int rowCount = 0;
    int columnCount = 0;
    int fixedRows = 0;                    // header rows at the top
    int fixedColumns = 0;                 // fixed columns at the left
    int fixedFooterRows = 0;              // fixed rows at the bottom
    bool editing = false;                 // Left/Right belong to the cell editor while editing
    std::function<int(int)> columnWidth;  // 0 = hidden
    std::function<int(int)> rowHeight;    // 0 = hidden
};

// Moves the cursor one step with an arrow key, stepping over hidden columns
// and rows and bouncing back at the grid's edge. When no visible cell is found
// in either direction the cursor stays where it was.
void StepArrowKey(const GridShape& grid, ArrowKey key, int& row, int& column);

}  // namespace gs
