#pragma once

// The delivery-note list window's grid without its view: the columns, the
// search at the backend that fills them, the state names and the record a
// reprint takes from a row.
//
// Threads: the window thread only. Failure: the search throws nothing; a
// refused search goes to the fail log and an error to the error log, as
// SearchDeliverList says.

#include "backend/BackendContext.h"
#include "delivery/DeliveryNotePrint.h"

#include <QAbstractTableModel>
#include <QVector>

namespace gs {

enum DeliverListColumn {
    kListColId = 0,
    kListColSerial = 1,
    kListColRegisterTimeHidden = 3,
    kListColCarNo = 4,      // 车号
    kListColCarNumber = 5,  // 车船号
    kListColGoodsName = 7,
    kListColDriverLicense = 9,
    kListColTravelLicense = 10,
    kListColCreateTime = 11,
    kListColState = 12,
    kListColPrintTime = 13,
    kListColSupplierId = 15,
    kListColSupplierName = 16,
    kListColConsignorName = 18,
    kListColStartPlace = 20,
    kListColDeliverPhone = 22,
    kListColButton = 24,  // 操作: the 补打 button
    kListColFlag = 25,
    kListColDeliverMark = 29,
    kDeliverListColumnCount = 30
};

struct DeliverListColumnDef {
    const char* key;      // row 0
    const char* caption;  // row 1
    int width;
    bool filled;  // the search fills it from the record's key
};
const DeliverListColumnDef& DeliverListColumnAt(int column);

// The filters of a search as the window holds them (UTF-8).
struct DeliverListFilter {
    std::string pageSize;     // text of 显示
    bool registered = false;  // 登记: states from 0
    bool departed = false;    // 离场: states up to 5
    std::string plate;
    std::string number;
    std::string consignor;
    std::string from;  // "yyyy-MM-dd" or empty
    std::string to;
};

// Page size of a page-size text: its whole number, 500 otherwise.
int DeliverListPageSize(const std::string& text);

// Rows: 0 the JSON keys, 1 the captions, the data rows, then the footer.
class DeliverListGrid : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int kFirstDataRow = 2;
    static constexpr int kHeaderRows = 2;
    static constexpr int kFooterRows = 1;
    static constexpr int kButtonRole = Qt::UserRole + 1;  // bool: the row shows the 补打 button

    explicit DeliverListGrid(QObject* parent = nullptr);

    int RowCount() const { return static_cast<int>(cells_.size()); }
    int FooterRow() const { return RowCount() - 1; }
    int DataRowCount() const { return FooterRow() - kFirstDataRow; }
    bool IsDataRow(int row) const { return row >= kFirstDataRow && row < FooterRow(); }
    QString Cell(int row, int column) const;
    bool HasButton(int row) const;
    // Column 12 as shown: the state name by the note's kind.
    QString ShownState(int row) const;

    // Leaves one empty data row, numbered 1.
    void ClearDataRows();
    // Makes the grid hold n data rows (at least one), all empty.
    void ResetDataRows(int n);

    // Empties the grid and fills it from SearchDetailDeliverList. A reply
    // with a code other than 0 goes to the fail log and leaves one empty row;
    // an error ends the search into the error log, the rows filled so far stay.
    void SearchDeliverList(BackendContext& ctx, const DeliverListFilter& filter, const std::string& imageUrl);

    // The row as the print reads it.
    DeliveryNoteRecord Record(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    void Renumber();

    QVector<QVector<QString>> cells_;
    QVector<bool> buttons_;
};

}  // namespace gs
