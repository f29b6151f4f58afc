#pragma once

// The table behind one of the station's grids, without its view: row 0 holds
// the JSON key of each column (never shown), row 1 the captions, then the
// data rows, then one footer row with "合计:" and the count of data rows.
// Cells keep the stored texts; what a cell shows may differ (DisplayText).
// The data rows can be sorted by a column: the footer stays last and the
// running number column counts 1..n in the shown order.
//
// Threads: the thread the model lives on only. Ownership: a QObject child of
// its parent. Failure: a cell outside the grid reads empty and is not written.

#include <QAbstractTableModel>
#include <QList>
#include <QString>

namespace gs {

// Key (row 0) and caption (row 1) of one column.
struct GridColumnText {
    const char* key;
    const char* caption;
};

// Columns with a role of their own in every station grid.
struct GridSpecialColumns {
    int serial;         // running number of the data rows
    int footerCaption;  // "合计:" in the footer
    int footerCount;    // the count of data rows in the footer
    int button;         // the row's push button; the only editable column
};

class StringGridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int kKeyRow = 0;
    static constexpr int kCaptionRow = 1;
    static constexpr int kFirstDataRow = 2;
    static constexpr int kHeaderRows = 2;
    static constexpr int kFooterRows = 1;
    static constexpr int kButtonRole = Qt::UserRole + 1;  // bool: the row shows its push button

    int RowCount() const { return static_cast<int>(cells_.size()); }
    int ColumnCount() const { return static_cast<int>(cells_.front().size()); }
    int FooterRow() const { return RowCount() - 1; }
    int LastDataRow() const { return FooterRow() - 1; }
    int DataRowCount() const { return FooterRow() - kFirstDataRow; }
    bool IsDataRow(int row) const { return row >= kFirstDataRow && row < FooterRow(); }

    QString Cell(int row, int column) const;
    void SetCell(int row, int column, const QString& text);
    bool HasButton(int row) const;

    // Removes every data row, leaving one empty data row (numbered 1).
    void ClearDataRows();
    // Makes the grid hold exactly n data rows (at least one), all empty.
    void ResetDataRows(int n);

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Orders the data rows by the shown texts of a column: numbers as
    // numbers, dates as dates, other texts as texts, empty cells first; rows
    // that compare equal keep their order. Views keep their current row.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  protected:
    StringGridModel(const QList<GridColumnText>& columns, GridSpecialColumns special, QObject* parent);

    // The text a cell shows; the stored one unless a grid names it otherwise.
    virtual QString DisplayText(int row, int column) const { return Cell(row, column); }

    // A row of empty cells as wide as the grid.
    QList<QString> EmptyRow() const;
    // Replaces the data rows by these, with their buttons, in one model reset
    // (one empty row when there are none); the running numbers are set here.
    void ReplaceDataRows(QList<QList<QString>> rows, QList<bool> buttons);
    // Fills one data row in place, keeping its running number.
    void SetDataRow(int row, QList<QString> cells, bool button);

  private:
    void Renumber();
    void SetFooterCount();

    GridSpecialColumns special_;
    QList<QList<QString>> cells_;
    QList<bool> buttons_;
};

}  // namespace gs
