/*
 * Keeps column widths per grid in an INI file in the settings directory, one section per layout
 * key, upper-cased. Load applies saved widths when the grid's column count matches, Save writes
 * the count and a comma list, and Reset erases the section but leaves a DelFlag mark, so the next
 * load deletes the section instead of applying it. Each write that fails throws IniWriteError.
 */
#include "GridLayoutStore.h"

#include "AppDir.h"
#include "IniAccess.h"
#include "IniFile.h"
#include "TextFile.h"

namespace gs {
namespace {

// Hidden columns (width 0) stay hidden, and a stored 0 or a value that is no number is not
// applied.
void ApplyWidth(LayoutGrid& grid, int column, const std::string& value) {
    const int width = ToInt(value, 0);
    if (grid.ColumnWidth(column) != 0 && width != 0)
        grid.SetColumnWidth(column, width);
}

void Save(const IniFile& ini) {
    if (!ini.Save(GridLayoutFilePath())) {
        throw IniWriteError(WriteFailureText(GridLayoutFilePath()));
    }
}

}  // namespace

// E.g. "Main" and "Cars" give "Main!@#Cars", which becomes the section "MAIN!@#CARS".
std::string GridLayoutKey(const std::string& windowName, const std::string& gridName) {
    return windowName + "!@#" + gridName;
}

std::string GridLayoutFilePath() {
    return JoinPath(SettingsDir(), kGridLayoutFileName);
}

// kGridAllowSizing touches no file.
bool GridLayoutStore(LayoutGrid& grid, int mode, const std::string& layoutKey) {
    if (mode == kGridAllowSizing) {
        grid.SetColumnSizing(true);
        return true;
    }
    EnsureDir(SettingsDir());
    IniFile ini;
    ini.Load(GridLayoutFilePath());
    const std::string section = UpperAscii(layoutKey);

    switch (mode) {
        case kGridLoad: {
            if (!ini.HasSection(section))
                return false;
            const int count = ToInt(ini.Get(section, "Colcount"), 0);
            std::string widths = Trim(ini.Get(section, "Colwidths"));
            const std::string mark = Trim(ini.Get(section, "DelFlag", "0"));
            // Any mark other than "0" means a reset happened; the section is deleted and no width
            // is applied.
            if (mark != "0") {
                ini.EraseSection(section);
                Save(ini);
                return true;
            }
            // A count that differs from the grid's skips every width and still returns true.
            // Example: "80, 120,60" on three columns applies 80, then 120, then 60 via the
            // no-comma branch.
            for (int i = 0; grid.ColumnCount() == count && i < count; ++i) {
                const size_t comma = widths.find(',');
                if (comma == std::string::npos) {
                    ApplyWidth(grid, i, widths);
                    break;
                }
                ApplyWidth(grid, i, widths.substr(0, comma));
                widths = Trim(widths.substr(comma + 1));
            }
            return true;
        }
        case kGridSave: {
            std::string widths;
            for (int i = 0; i < grid.ColumnCount(); ++i) {
                if (i > 0)
                    widths += ",";
                widths += std::to_string(grid.ColumnWidth(i));
            }
            ini.Set(section, "Colcount", std::to_string(grid.ColumnCount()));
            ini.Set(section, "Colwidths", widths);
            Save(ini);
            return true;
        }
        case kGridReset: {
            if (!ini.HasSection(section))
                return false;
            ini.EraseSection(section);
            // Set recreates the section holding only DelFlag, so HasSection is true at the next
            // load and the deletion happens there.
            ini.Set(section, "DelFlag", "1");
            Save(ini);
            return true;
        }
        // Any other mode reads the file but changes nothing.
        default:
            return false;
    }
}

}  // namespace gs
