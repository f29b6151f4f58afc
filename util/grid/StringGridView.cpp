/*
 * Draws a grid model through two row-band proxies: the data rows in the table itself and the
 * footer rows in an overlay pinned under the viewport. Two more overlays draw the frozen leading
 * columns over the data and over the footer, sharing the data proxy and its selection model.
 * Header resizes, scroll bars and fonts are forwarded to the overlays. PlaceOverlays recomputes
 * the bottom viewport margin and every overlay's rectangle whenever size, columns or the search
 * bar change. Key presses go through GridKeyDown before the table's own handling.
 */
#include "StringGridView.h"

#include "GridItemDelegate.h"
#include "GridSearchBar.h"
#include "RowRangeModel.h"
#include "util/GridCursor.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>

namespace gs {
namespace {

// Height in pixels of every data, footer and caption row; PlaceOverlays sizes the footer from it.
constexpr int kRowHeight = 28;

// A view that shows part of the grid's columns over it, without scroll bars
// or focus of its own.
QTableView* MakeOverlayView(QWidget* parent, const char* name) {
    auto* view = new QTableView(parent);
    view->setObjectName(name);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(kRowHeight);
    view->verticalHeader()->setMinimumSectionSize(1);
    view->horizontalHeader()->setMinimumSectionSize(1);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setFixedHeight(kRowHeight);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setFocusPolicy(Qt::NoFocus);
    view->setFrameShape(QFrame::NoFrame);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(true);
    view->hide();
    return view;
}

void ShowMessageBox(QWidget* parent, const QString& text, bool success) {
    QMessageBox box(success ? QMessageBox::Warning : QMessageBox::Critical, QStringLiteral("提示"), text,
                    QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace

StringGridView::StringGridView(QWidget* parent)
    : QTableView(parent),
      footer_(MakeOverlayView(this, "gridFooter")),
      frozen_(MakeOverlayView(this, "gridFrozenColumns")),
      frozenFooter_(MakeOverlayView(footer_, "gridFrozenFooter")),
      searchBar_(new GridSearchBar(this)),
      messenger_(ShowMessageBox) {
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setFixedHeight(kRowHeight);
    // Pixel steps let the scrolled columns pass under the frozen ones.
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setWordWrap(true);
    setItemDelegate(new GridItemDelegate(this));

    footer_->horizontalHeader()->hide();
    footer_->setSelectionMode(QAbstractItemView::NoSelection);
    frozenFooter_->horizontalHeader()->hide();
    frozenFooter_->setSelectionMode(QAbstractItemView::NoSelection);
    frozen_->setSelectionBehavior(QAbstractItemView::SelectRows);
    frozen_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Given this grid rather than frozen_, like the delegate above, so both draw against this
    // grid's search state.
    frozen_->setItemDelegate(new GridItemDelegate(this));
    // A click on a frozen cell puts the keys into the grid.
    frozen_->setFocusPolicy(Qt::ClickFocus);
    frozen_->setFocusProxy(this);

    // The footer follows the grid's columns and horizontal scrolling; the
    // frozen columns follow the widths and the vertical scrolling.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        // Footer widths copy every grid column. The frozen views are resynced and re-placed only
        // when a frozen column changes, since only those change the frozen width.
        footer_->setColumnWidth(column, size);
        if (column < frozenColumns_) {
            SyncFrozenColumns();
            PlaceOverlays();
        }
    });
    connect(frozen_->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int size) {
                // A drag on a frozen caption resizes the grid column, whose own sectionResized
                // copies the width back; the inequality stops that echo. Size 0, sent when
                // SyncFrozenColumns hides a column here, never reaches the grid.
                if (column < frozenColumns_ && size > 0 && size != columnWidth(column))
                    setColumnWidth(column, size);
            });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, footer_->horizontalScrollBar(),
            &QScrollBar::setValue);
    // Vertical scrolling runs both ways; the echo ends because setValue with the current value
    // emits no valueChanged.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, frozen_->verticalScrollBar(),
            &QScrollBar::setValue);
    connect(frozen_->verticalScrollBar(), &QScrollBar::valueChanged, verticalScrollBar(),
            &QScrollBar::setValue);

    // Both caption rows take clicks, since the frozen one covers the grid's own captions at the
    // left.
    for (QHeaderView* header : {horizontalHeader(), frozen_->horizontalHeader()}) {
        connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
            if (captionSorting_)
                SortByCaption(column);
        });
    }

    connect(searchBar_, &GridSearchBar::findRequested, this, &StringGridView::FindInColumn);
    connect(searchBar_, &GridSearchBar::highlightChanged, viewport(), qOverload<>(&QWidget::update));
    // PlaceOverlays hands the bar's height back to the rows, and focus returns to the grid.
    connect(searchBar_, &GridSearchBar::closed, this, [this] {
        PlaceOverlays();
        setFocus();
    });
}

StringGridView::~StringGridView() = default;

// Each call builds a new data proxy. A footer proxy is built only when footerRows > 0; otherwise
// footer_ stays hidden and footerModel_ stays null, which keeps frozenFooter_ hidden too.
void StringGridView::SetGridModel(QAbstractItemModel* model, int headerRows, int footerRows) {
    footerRows_ = footerRows;
    data_ = new RowRangeModel(RowRangeModel::Band::Data, headerRows, footerRows, this);
    data_->setSourceModel(model);
    setModel(data_);
    if (footerRows > 0) {
        footerModel_ = new RowRangeModel(RowRangeModel::Band::Footer, headerRows, footerRows, this);
        footerModel_->setSourceModel(model);
        footer_->setModel(footerModel_);
        footer_->show();
        frozenFooter_->setModel(footerModel_);
    }
    frozen_->setModel(data_);
    // Must follow setModel, which creates the grid's selection model; sharing it makes selection
    // and current row the same in both views.
    frozen_->setSelectionModel(selectionModel());
    // A reset of the grid model clears the sort indicator, since the reloaded rows come in their
    // own order.
    connect(model, &QAbstractItemModel::modelReset, this,
            [this] { ShowSortIndicator(-1, Qt::AscendingOrder); });
    SyncFrozenColumns();
    PlaceOverlays();
}

void StringGridView::SetFrozenColumns(int columns) {
    frozenColumns_ = columns;
    SyncFrozenColumns();
    PlaceOverlays();
}

void StringGridView::SetCaptionFont(const QFont& font) {
    horizontalHeader()->setFont(font);
    frozen_->horizontalHeader()->setFont(font);
}

// Sections stay clickable when sorting is off; the click handler then does nothing. The indicator
// is reset to no column either way.
void StringGridView::SetCaptionSorting(bool on) {
    captionSorting_ = on;
    for (QHeaderView* header : {horizontalHeader(), frozen_->horizontalHeader()}) {
        header->setSectionsClickable(true);
        header->setSortIndicatorShown(on);
    }
    ShowSortIndicator(-1, Qt::AscendingOrder);
}

void StringGridView::SortByCaption(int column) {
    if (!data_)
        return;
    // The header turns its own indicator before it reports the click; the
    // order follows the grid's last sort instead.
    const bool again = column == sortColumn_ && sortOrder_ == Qt::AscendingOrder;
    // The first click on a column sorts ascending, a second descending, and a third ascending
    // again, because again is false once the stored order is descending.
    ShowSortIndicator(column, again ? Qt::DescendingOrder : Qt::AscendingOrder);
    // Sorts the grid model itself with the column and order that ShowSortIndicator just stored;
    // the data proxy follows its layout change.
    data_->sourceModel()->sort(sortColumn_, sortOrder_);
}

void StringGridView::ShowSortIndicator(int column, Qt::SortOrder order) {
    sortColumn_ = column;
    sortOrder_ = order;
    for (QHeaderView* header : {horizontalHeader(), frozen_->horizontalHeader()})
        header->setSortIndicator(column, order);
}

// Each frozen view shows only the grid columns below frozenColumns_ that the grid also shows, at
// the grid's widths; every other column is hidden there.
void StringGridView::SyncFrozenColumns() {
    for (QTableView* view : {frozen_, frozenFooter_}) {
        if (!view->model())
            continue;
        for (int c = 0; c < view->model()->columnCount(); ++c) {
            const bool shown = c < frozenColumns_ && !isColumnHidden(c);
            view->setColumnHidden(c, !shown);
            if (shown)
                view->setColumnWidth(c, columnWidth(c));
        }
    }
}

// Hidden columns add 0; e.g. a frozen count of 2, with column 0 at 80 pixels and column 1 hidden,
// gives 80. The count is capped at the column count.
int StringGridView::FrozenWidth() const {
    int width = 0;
    for (int c = 0; c < std::min(frozenColumns_, ColumnCount()); ++c) width += ColumnWidth(c);
    return width;
}

// Colours live on the data proxy, so calls before SetGridModel are dropped, and a later
// SetGridModel starts a proxy without them.
void StringGridView::SetCaptionColor(int column, const QColor& color) {
    if (data_)
        data_->SetCaptionColor(column, color);
}

// View row 0 is the first data row after the headers; a row past the end maps from an invalid
// index and gives -1.
int StringGridView::GridRow(int viewRow) const {
    if (!data_ || viewRow < 0)
        return -1;
    return data_->mapToSource(data_->index(viewRow, 0)).row();
}

int StringGridView::ViewRow(int gridRow) const {
    if (!data_)
        return -1;
    return data_->mapFromSource(data_->sourceModel()->index(gridRow, 0)).row();
}

int StringGridView::CurrentGridRow() const {
    return GridRow(currentIndex().row());
}

void StringGridView::SetCurrentGridCell(int gridRow, int column) {
    const int row = ViewRow(gridRow);
    if (row < 0 || !model())
        return;
    setCurrentIndex(model()->index(row, column));
}

int StringGridView::ColumnCount() const {
    return model() ? model()->columnCount() : 0;
}

int StringGridView::ColumnWidth(int column) const {
    return isColumnHidden(column) ? 0 : columnWidth(column);
}

// A width of 0 or less hides the column in the grid and the footer without setting a width; a
// positive one shows it at that width.
void StringGridView::SetColumnWidth(int column, int width) {
    setColumnHidden(column, width <= 0);
    footer_->setColumnHidden(column, width <= 0);
    if (width > 0)
        setColumnWidth(column, width);
    if (column < frozenColumns_) {
        SyncFrozenColumns();
        PlaceOverlays();
    }
}

void StringGridView::SetColumnSizing(bool on) {
    const QHeaderView::ResizeMode mode = on ? QHeaderView::Interactive : QHeaderView::Fixed;
    horizontalHeader()->setSectionResizeMode(mode);
    frozen_->horizontalHeader()->setSectionResizeMode(mode);
}

// Empty while the bar is hidden or highlighting is off.
QString StringGridView::HighlightText() const {
    return searchBar_->isVisible() && searchBar_->HighlightOn() ? searchBar_->Text() : QString();
}

void StringGridView::Message(const QString& text, bool success) {
    if (messenger_)
        messenger_(this, text, success);
}

void StringGridView::ShowLayoutFile() {
    const QString path = QFileInfo(QString::fromStdString(GridLayoutFilePath())).absoluteFilePath();
    // The file manager selects the file when it speaks the freedesktop
    // interface; otherwise its folder is opened. Errors are ignored.
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                       "org.freedesktop.FileManager1", "ShowItems");
    // ShowItems takes a list of file URIs and a startup id, left empty here.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Blocks up to 2000 ms; no reply, an error or a timeout opens the folder instead.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    }
}

bool StringGridView::GridKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::AltModifier) {
        // Runs one layout command through GridLayoutStore. A thrown std::exception counts as
        // failure, the result picks the message and icon, and the key is consumed either way.
        const auto run = [this](int mode, const char* ok, const char* failed) {
            bool done = false;
            try {
                done = GridLayoutStore(*this, mode, layoutKey_);
            } catch (const std::exception&) {
                done = false;
            }
            Message(QString::fromUtf8(done ? ok : failed), done);
            return true;
        };
        switch (key) {
            case Qt::Key_O:
                return run(kGridAllowSizing, "开启可变列宽！", "开启失败！");
            case Qt::Key_R:
                return run(kGridLoad, "读取配置成功！", "ini文件不存在或当前配置不存在！");
            case Qt::Key_S:
            case Qt::Key_W:
                return run(kGridSave, "设置配置成功！", "设置当前配置失败！");
            case Qt::Key_D:
            case Qt::Key_Delete:
                return run(kGridReset, "删除配置成功！", "删除当前配置失败！");
            case Qt::Key_P:
                // Alt+P and any other Alt key go on to the checks below, so Alt with an arrow
                // still moves the cell.
                ShowLayoutFile();
                break;
            default:
                break;
        }
    }

    ArrowKey arrow{};
    bool isArrow = true;
    switch (key) {
        case Qt::Key_Left:
            arrow = ArrowKey::Left;
            break;
        case Qt::Key_Right:
            arrow = ArrowKey::Right;
            break;
        case Qt::Key_Up:
            arrow = ArrowKey::Up;
            break;
        case Qt::Key_Down:
            arrow = ArrowKey::Down;
            break;
        default:
            isArrow = false;
    }
    if (isArrow && model()) {
        GridShape shape;
        shape.rowCount = model()->rowCount();
        shape.columnCount = model()->columnCount();
        shape.fixedColumns = fixedColumns_;
        shape.editing = state() == QAbstractItemView::EditingState;
        // Hidden columns and rows report a size of 0 to StepArrowKey.
        shape.columnWidth = [this](int c) { return ColumnWidth(c); };
        shape.rowHeight = [this](int r) { return isRowHidden(r) ? 0 : rowHeight(r); };
        // With no current cell, the step starts at row 0 in the first column after the fixed ones.
        int row = std::max(0, currentIndex().row());
        int column = currentIndex().isValid() ? currentIndex().column() : fixedColumns_;
        StepArrowKey(shape, arrow, row, column);
        if (shape.rowCount > 0)
            setCurrentIndex(model()->index(row, column));
        return true;
    }

    if (modifiers & Qt::ControlModifier) {
        if (key == Qt::Key_C) {
            CopySelection();
            return true;
        }
        if (key == Qt::Key_F) {
            ShowSearchBar();
            return true;
        }
    }
    return false;
}

// Clamps the current cell after a click: a row outside becomes 0, and a column outside becomes
// fixedColumns_ but at most the last column, e.g. 3 columns with fixedColumns_ 5 give column 2.
void StringGridView::GridClickFixup() {
    if (!model() || model()->rowCount() == 0)
        return;
    const QModelIndex current = currentIndex();
    int row = current.row();
    int column = current.column();
    if (row < 0 || row >= model()->rowCount())
        row = 0;
    if (column < 0 || column >= model()->columnCount())
        column = std::min(fixedColumns_, model()->columnCount() - 1);
    if (row != current.row() || column != current.column())
        setCurrentIndex(model()->index(row, column));
}

void StringGridView::CopySelection() const {
    const QModelIndexList selected =
        selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList{};
    if (selected.isEmpty())
        return;
    // Takes the bounding rectangle of the selection; e.g. cells (2,1) and (4,3) give rows 2 to 4
    // and columns 1 to 3, so three lines of up to three fields.
    int top = selected.front().row(), bottom = top, left = selected.front().column(), right = left;
    for (const QModelIndex& i : selected) {
        top = std::min(top, i.row());
        bottom = std::max(bottom, i.row());
        left = std::min(left, i.column());
        right = std::max(right, i.column());
    }
    // Tab-separated cells, one line per row, as spreadsheets paste them.
    QStringList lines;
    for (int r = top; r <= bottom; ++r) {
        QStringList cells;
        for (int c = left; c <= right; ++c) {
            if (isColumnHidden(c))
                continue;
            const QModelIndex i = model()->index(r, c);
            // Unselected cells inside the rectangle become empty fields so the columns stay
            // aligned; hidden columns are left out.
            cells << (selectionModel()->isSelected(i) ? i.data().toString() : QString());
        }
        lines << cells.join('\t');
    }
    QApplication::clipboard()->setText(lines.join('\n'));
}

void StringGridView::ShowSearchBar() {
    searchBar_->Activate();
    PlaceOverlays();
}

void StringGridView::FindInColumn(const QString& text, bool forward, bool fromCurrent) {
    // Repaints first, so the highlight follows the text even when the search returns early.
    viewport()->update();
    if (text.isEmpty() || !model() || model()->rowCount() == 0)
        return;
    const int rows = model()->rowCount();
    // Searches the current cell's column, or the first column after the fixed ones when there is
    // no current cell.
    const int column = currentIndex().isValid() ? currentIndex().column() : fixedColumns_;
    const int start = std::max(0, currentIndex().row());
    for (int step = fromCurrent ? 0 : 1; step <= rows; ++step) {
        // Wraps in both directions: with 5 rows, start 0 and a backward step of 1, (-1 % 5 + 5) %
        // 5 is 4, the last row. A search that is not fromCurrent begins at step 1, so the current
        // row is tried last.
        const int row = ((forward ? start + step : start - step) % rows + rows) % rows;
        if (model()->index(row, column).data().toString().contains(text, Qt::CaseInsensitive)) {
            setCurrentIndex(model()->index(row, column));
            scrollTo(currentIndex());
            return;
        }
    }
}

void StringGridView::keyPressEvent(QKeyEvent* event) {
    if (GridKeyDown(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void StringGridView::mousePressEvent(QMouseEvent* event) {
    QTableView::mousePressEvent(event);
    GridClickFixup();
}

void StringGridView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    PlaceOverlays();
}

void StringGridView::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    // The footer and the frozen cells are drawn in the grid's own font and
    // colours, the current row highlighted alike.
    if (event->type() == QEvent::PaletteChange)
        frozen_->setPalette(palette());
    if (event->type() == QEvent::FontChange) {
        for (QTableView* view : {footer_, frozen_, frozenFooter_}) view->setFont(font());
    }
}

// The table lays out its header and viewport here, so the overlays are placed again after it.
void StringGridView::updateGeometries() {
    QTableView::updateGeometries();
    PlaceOverlays();
}

void StringGridView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    // The base scroll may move sideways; for a frozen cell that position is restored.
    const int sideways = horizontalScrollBar()->value();
    QTableView::scrollTo(index, hint);
    if (!index.isValid())
        return;
    if (index.column() < frozenColumns_) {
        // A frozen cell is always in view: only scroll up or down to it.
        horizontalScrollBar()->setValue(sideways);
        return;
    }
    // Pixels of the cell hidden under the frozen columns: with a frozen width of 150 and the
    // cell's left edge at 100, the grid scrolls 50 pixels back.
    const int underFrozen = FrozenWidth() - visualRect(index).left();
    if (underFrozen > 0)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - underFrozen);
}

void StringGridView::PlaceOverlays() {
    // The footer and the search bar sit below the rows in the viewport's
    // bottom margin, which the scroll area keeps above its horizontal scroll
    // bar, so the rows scroll while they stay in place.
    const int footerHeight = footerRows_ > 0 ? footerRows_ * kRowHeight + 2 : 0;
    const int searchHeight = searchBar_->isVisible() ? searchBar_->sizeHint().height() : 0;
    // With one footer row the footer is 1 * 28 + 2 = 30 pixels, and a shown search bar adds its
    // hinted height.
    const int bottomMargin = footerHeight + searchHeight;
    // The table keeps its header in the top margin; only the bottom one is ours.
    const QMargins margins = viewportMargins();
    if (margins.bottom() != bottomMargin) {
        setViewportMargins(margins.left(), margins.top(), margins.right(), bottomMargin);
    }
    const QRect vp = viewport()->geometry();
    // The footer starts right under the viewport and the search bar under the footer, both inside
    // the bottom margin.
    const int footerTop = vp.bottom() + 1;
    footer_->setGeometry(vp.left(), footerTop, vp.width(), footerHeight);
    searchBar_->setGeometry(vp.left(), footerTop + footerHeight, vp.width(), searchHeight);

    // The frozen columns cover the scrolled ones from the caption row down.
    const int frozenWidth = std::min(FrozenWidth(), vp.width());
    const bool frozen = frozenWidth > 0 && data_;
    const int captionTop = horizontalHeader()->geometry().top();
    // frozen_ spans from the grid's caption row down to the viewport bottom, so its own caption
    // row covers the grid's frozen captions.
    frozen_->setGeometry(vp.left(), captionTop, frozenWidth, vp.bottom() + 1 - captionTop);
    frozen_->setVisible(frozen);
    // Placed at the footer's origin, since it is the footer's child.
    frozenFooter_->setGeometry(0, 0, frozenWidth, footerHeight);
    frozenFooter_->setVisible(frozen && footerModel_);
}

}  // namespace gs
