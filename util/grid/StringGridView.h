#pragma once

#include "util/GridLayoutStore.h"

#include <QTableView>

#include <functional>
#include <string>

namespace gs {

class GridSearchBar;
class RowRangeModel;

// A grid view over a model whose first rows are headers (the last header row
// gives the column captions) and whose last rows are a footer that stays
// visible below the data, above the horizontal scroll bar. Column widths of 0
// hide a column; the leading frozen columns stay in view while the others
// scroll sideways. The shared key and click handling of the station's grids
// lives here. Window thread only; the view owns its footer, search bar and
// frozen-column views, not the model.
class StringGridView : public QTableView, public LayoutGrid {
    Q_OBJECT
  public:
    // Shows a modal message; success picks the icon. Tests replace it.
    using Messenger = std::function<void(QWidget* parent, const QString& text, bool success)>;

    explicit StringGridView(QWidget* parent = nullptr);
    ~StringGridView() override;

    // Takes the grid model: headerRows at the top are not shown as rows,
    // footerRows at the bottom are shown in the fixed footer.
    void SetGridModel(QAbstractItemModel* model, int headerRows, int footerRows);
    void SetLayoutKey(const std::string& key) { layoutKey_ = key; }
    const std::string& LayoutKey() const { return layoutKey_; }
    // Columns before the first one the arrow keys and clicks step to.
    void SetFixedColumns(int columns) { fixedColumns_ = columns; }
    // Columns 0 .. columns-1 stay in view, captions and footer included, when
    // the grid scrolls sideways.
    void SetFrozenColumns(int columns);
    void SetCaptionFont(const QFont& font);
    // A click on a caption sorts the data rows by its column through the grid
    // model's sort, a second click on the same caption the other way round;
    // a reload of the model shows its rows in their own order again.
    void SetCaptionSorting(bool on);
    void SetCaptionColor(int column, const QColor& color);
    void SetMessenger(Messenger messenger) { messenger_ = std::move(messenger); }

    // A cell under the frozen columns is scrolled out from under them.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    // Grid-model row of a view row and back (-1 when outside).
    int GridRow(int viewRow) const;
    int ViewRow(int gridRow) const;
    int CurrentGridRow() const;
    void SetCurrentGridCell(int gridRow, int column);

    // LayoutGrid
    int ColumnCount() const override;
    int ColumnWidth(int column) const override;
    void SetColumnWidth(int column, int width) override;
    void SetColumnSizing(bool on) override;

    GridSearchBar* SearchBar() const { return searchBar_; }
    QTableView* Footer() const { return footer_; }
    QTableView* FrozenColumnsView() const { return frozen_; }
    // Text searched for in the active column while highlighting is on.
    QString HighlightText() const;
    int HighlightColumn() const { return currentIndex().column(); }

    // Grid keys: Alt+O/R/S/W/D/Del/P, arrows over hidden cells, Ctrl+C, Ctrl+F.
    // Returns true when the key was consumed.
    bool GridKeyDown(int key, Qt::KeyboardModifiers modifiers);
    // Brings a current cell outside the grid back inside.
    void GridClickFixup();
    void CopySelection() const;
    void ShowSearchBar();
    // Shows the layout file in the desktop's file manager.
    static void ShowLayoutFile();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void updateGeometries() override;

  private:
    void FindInColumn(const QString& text, bool forward, bool fromCurrent);
    void SortByCaption(int column);
    void ShowSortIndicator(int column, Qt::SortOrder order);
    void PlaceOverlays();
    void SyncFrozenColumns();
    int FrozenWidth() const;
    void Message(const QString& text, bool success);

    RowRangeModel* data_ = nullptr;
    RowRangeModel* footerModel_ = nullptr;
    QTableView* footer_ = nullptr;
    QTableView* frozen_ = nullptr;        // the frozen columns over the rows
    QTableView* frozenFooter_ = nullptr;  // the frozen columns over the footer
    GridSearchBar* searchBar_ = nullptr;
    std::string layoutKey_;
    int fixedColumns_ = 0;
    int frozenColumns_ = 0;
    int footerRows_ = 0;
    bool captionSorting_ = false;
    int sortColumn_ = -1;  // the column the rows are sorted by, -1 in the model's own order
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    Messenger messenger_;
};

}  // namespace gs
