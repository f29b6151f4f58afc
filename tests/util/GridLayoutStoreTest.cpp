/*
 * Tests GridLayoutStore and StepArrowKey. FakeGrid records widths and the sizing flag, so saved
 * and loaded layouts can be compared as vectors. The layout tests read and write
 * bin/Gridswidth.ini in a temporary folder through the fixture. The save, load, reset and sizing
 * modes are checked one by one, and one test checks the order save, reset, save, load.
 * ArrowKeyTest steps a cursor over a fixed grid shape whose widths and heights each test can
 * change.
 */
#include "TempAppDir.h"
#include "util/GridCursor.h"
#include "util/GridLayoutStore.h"

#include <gtest/gtest.h>

#include <vector>

namespace gs {
namespace {

class FakeGrid : public LayoutGrid {
  public:
    explicit FakeGrid(std::vector<int> widths) : widths_(std::move(widths)) {}
    int ColumnCount() const override { return static_cast<int>(widths_.size()); }
    int ColumnWidth(int c) const override { return widths_[static_cast<size_t>(c)]; }
    void SetColumnWidth(int c, int w) override { widths_[static_cast<size_t>(c)] = w; }
    void SetColumnSizing(bool on) override { sizing_ = on; }

    std::vector<int> widths_;
    bool sizing_ = false;
};

// Built once for all tests. WriteLayout's header names the section that this key addresses.
const std::string kKey = GridLayoutKey("FrmMain_Tollix", "AdvGrid1");

class GridLayoutStoreTest : public ::testing::Test {
  protected:
    std::string LayoutText() const { return test::ReadFile(dir_.File("bin/Gridswidth.ini")); }
    void WriteLayout(const std::string& body) {
        test::WriteFile(dir_.File("bin/Gridswidth.ini"), "[FRMMAIN_TOLLIX!@#ADVGRID1]\r\n" + body);
    }
    test::TempAppDir dir_;
};

TEST_F(GridLayoutStoreTest, SaveWritesCountAndEveryWidth) {
    FakeGrid grid({0, 120, 64});
    EXPECT_TRUE(GridLayoutStore(grid, kGridSave, kKey));
    // Hidden columns are saved too, with width 0.
    EXPECT_EQ(LayoutText(), "[FRMMAIN_TOLLIX!@#ADVGRID1]\r\nColcount=3\r\nColwidths=0,120,64\r\n");
}

struct LoadCase {
    const char* name;
    const char* stored;
    std::vector<int> designed;
    std::vector<int> expected;
};

// Deriving from the fixture gives each parameter case its own temporary folder.
class GridLayoutLoadTest : public GridLayoutStoreTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(GridLayoutLoadTest, AppliesStoredWidthsByTheRules) {
    WriteLayout(GetParam().stored);
    FakeGrid grid(GetParam().designed);
    EXPECT_TRUE(GridLayoutStore(grid, kGridLoad, kKey));
    EXPECT_EQ(grid.widths_, GetParam().expected);
}

// Traces of the cases. CountMismatch: 3 stored against 4 designed keeps the designed widths.
// BlanksAfterCommas: blanks around numbers are ignored. FewerWidths: only the first two columns
// change. HiddenStaysHidden: designed zero-width columns stay 0 despite a stored 90.
// ZeroAndTextIgnored: stored 0 and "abc" keep the designed 7. The lambda names each case after its
// name field.
INSTANTIATE_TEST_SUITE_P(
    Rules, GridLayoutLoadTest,
    ::testing::Values(
        LoadCase{"Matching", "Colcount=4\r\nColwidths=0,50,60,70\r\n", {0, 40, 40, 40}, {0, 50, 60, 70}},
        LoadCase{"CountMismatch", "Colcount=3\r\nColwidths=10,20,30\r\n", {5, 5, 5, 5}, {5, 5, 5, 5}},
        LoadCase{"BlanksAfterCommas",
                 "Colcount=4\r\nColwidths= 11,  22 , 33,44 \r\n",
                 {1, 1, 1, 1},
                 {11, 22, 33, 44}},
        LoadCase{"FewerWidths", "Colcount=4\r\nColwidths=11,22\r\n", {1, 1, 1, 1}, {11, 22, 1, 1}},
        LoadCase{"HiddenStaysHidden", "Colcount=3\r\nColwidths=90,90,90\r\n", {0, 1, 0}, {0, 90, 0}},
        LoadCase{"ZeroAndTextIgnored", "Colcount=3\r\nColwidths=0,abc,30\r\n", {7, 7, 7}, {7, 7, 30}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(GridLayoutStoreTest, LoadWithoutSectionReportsFalse) {
    FakeGrid grid({40, 40});
    // Without a section, load returns false and leaves every width as designed.
    EXPECT_FALSE(GridLayoutStore(grid, kGridLoad, kKey));
    EXPECT_EQ(grid.widths_, (std::vector<int>{40, 40}));
}

TEST_F(GridLayoutStoreTest, ResetWithoutSectionWritesNothing) {
    FakeGrid grid({40, 40});
    // Reset without a section returns false and creates nothing. ReadFile gives "" for a missing
    // file.
    EXPECT_FALSE(GridLayoutStore(grid, kGridReset, kKey));
    EXPECT_EQ(LayoutText(), "");
}

TEST_F(GridLayoutStoreTest, ResetSkipsOneOpeningThenTheNextCloseAppliesAgain) {
    FakeGrid operatorWidths({0, 150, 90});
    GridLayoutStore(operatorWidths, kGridSave, kKey);
    ASSERT_TRUE(GridLayoutStore(operatorWidths, kGridReset, kKey));
    // Reset replaces the section's contents with DelFlag=1 alone.
    EXPECT_EQ(LayoutText(), "[FRMMAIN_TOLLIX!@#ADVGRID1]\r\nDelFlag=1\r\n");
    GridLayoutStore(operatorWidths, kGridSave, kKey);  // the window closes after the reset

    FakeGrid reopened({0, 40, 40});
    // The load after the reset still returns true but keeps the designed widths, despite the save
    // in between.
    EXPECT_TRUE(GridLayoutStore(reopened, kGridLoad, kKey));
    EXPECT_EQ(reopened.widths_, (std::vector<int>{0, 40, 40}));  // designed widths
    reopened.widths_ = {0, 77, 66};
    GridLayoutStore(reopened, kGridSave, kKey);

    FakeGrid third({0, 40, 40});
    // By the third opening the layout saved after that load applies again.
    EXPECT_TRUE(GridLayoutStore(third, kGridLoad, kKey));
    EXPECT_EQ(third.widths_, (std::vector<int>{0, 77, 66}));
}

TEST_F(GridLayoutStoreTest, SizingModeOnlySwitchesResizingOn) {
    FakeGrid grid({1});
    EXPECT_TRUE(GridLayoutStore(grid, kGridAllowSizing, kKey));
    EXPECT_TRUE(grid.sizing_);
    // An unknown mode number returns false.
    EXPECT_FALSE(GridLayoutStore(grid, 7, kKey));
}

// Arrow keys over a grid with columns 2 and 3 hidden (two fixed columns) and
// row 0 hidden (two fixed rows), one footer row.
class ArrowKeyTest : public ::testing::Test {
  protected:
    // Rows 0 and 1 and columns 0 and 1 are fixed, and row 5 is the footer. The lambdas read the
    // vectors on each call, so tests can change widths_ and heights_ between steps.
    ArrowKeyTest() {
        shape_.rowCount = 6;
        shape_.columnCount = 6;
        shape_.fixedRows = 2;
        shape_.fixedColumns = 2;
        shape_.fixedFooterRows = 1;
        shape_.columnWidth = [this](int c) { return widths_[static_cast<size_t>(c)]; };
        shape_.rowHeight = [this](int r) { return heights_[static_cast<size_t>(r)]; };
    }
    // StepArrowKey moves row and column through references, and Step returns them after the move.
    std::pair<int, int> Step(ArrowKey key, int row, int column) {
        StepArrowKey(shape_, key, row, column);
        return {row, column};
    }
    GridShape shape_;
    std::vector<int> widths_{0, 40, 0, 0, 100, 80};
    std::vector<int> heights_{0, 28, 28, 28, 28, 28};
};

TEST_F(ArrowKeyTest, StepsOverHiddenColumnsAndBouncesAtTheEdges) {
    // Columns 3 and 2 are hidden and columns 0 and 1 are fixed, so Left from column 4 has nowhere
    // to go.
    EXPECT_EQ(Step(ArrowKey::Left, 2, 4), std::make_pair(2, 4));  // hidden to the left: stays
    EXPECT_EQ(Step(ArrowKey::Right, 2, 4), std::make_pair(2, 5));
    EXPECT_EQ(Step(ArrowKey::Right, 2, 5), std::make_pair(2, 5));  // last column
    widths_ = {0, 40, 50, 0, 100, 80};
    EXPECT_EQ(Step(ArrowKey::Left, 2, 4), std::make_pair(2, 2));  // skips hidden column 3
    widths_ = {0, 40, 50, 60, 100, 0};
    EXPECT_EQ(Step(ArrowKey::Right, 2, 4), std::make_pair(2, 4));  // hidden last column bounces
}

TEST_F(ArrowKeyTest, RowsStopBeforeTheFooterAndSkipHiddenRows) {
    // With rowCount 6 and one footer row, the last data row is 4.
    EXPECT_EQ(Step(ArrowKey::Down, 4, 4), std::make_pair(4, 4));  // row 5 is the footer
    // Rows 0 and 1 are fixed, so row 2 is the top.
    EXPECT_EQ(Step(ArrowKey::Up, 2, 4), std::make_pair(2, 4));
    heights_ = {0, 28, 28, 0, 28, 28};
    // Row 3 has height 0 and is skipped.
    EXPECT_EQ(Step(ArrowKey::Down, 2, 4), std::make_pair(4, 4));
    shape_.editing = true;
    EXPECT_EQ(Step(ArrowKey::Up, 4, 4), std::make_pair(2, 4));     // rows move while editing
    EXPECT_EQ(Step(ArrowKey::Right, 4, 4), std::make_pair(4, 4));  // columns do not
}

TEST_F(ArrowKeyTest, EverythingHiddenLeavesTheCursorInPlace) {
    widths_ = {0, 0, 0, 0, 0, 0};
    // No column is visible, so neither direction moves the cursor.
    EXPECT_EQ(Step(ArrowKey::Right, 2, 3), std::make_pair(2, 3));
    EXPECT_EQ(Step(ArrowKey::Left, 2, 3), std::make_pair(2, 3));
}

}  // namespace
}  // namespace gs
