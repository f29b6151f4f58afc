#pragma once

#include <string>

namespace gs {

// What the layout store needs of a grid; the windows adapt their grid views
// to it, tests use a plain fake.
class LayoutGrid {
  public:
    virtual ~LayoutGrid() = default;
    virtual int ColumnCount() const = 0;
    virtual int ColumnWidth(int column) const = 0;  // 0 for a hidden column
    virtual void SetColumnWidth(int column, int width) = 0;
    virtual void SetColumnSizing(bool on) = 0;  // the operator may drag column borders
};

// Modes of GridLayoutStore.
enum GridLayoutMode { kGridLoad = 3, kGridSave = 4, kGridReset = 5, kGridAllowSizing = 10 };

// Window component name + "!@#" + grid component name.
std::string GridLayoutKey(const std::string& windowName, const std::string& gridName);

// Keeps a grid's column widths in bin/Gridswidth.ini, one section per grid:
//   load (3):  applies the stored widths when the column count matches; a
//              section marked DelFlag=1 is erased instead; true when it existed.
//   save (4):  writes Colcount and Colwidths; always true.
//   reset (5): erases the section and marks it; true when it existed.
//   sizing (10): switches column resizing on; always true.
// A write the file system refuses raises IniWriteError.
bool GridLayoutStore(LayoutGrid& grid, int mode, const std::string& layoutKey);

std::string GridLayoutFilePath();

}  // namespace gs
