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
#include "util/gridmodel/StringGridModel.h"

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

// Rows and footer as StringGridModel says; the footer counts the rows under 车船号.
class DeliverListGrid : public StringGridModel {
    Q_OBJECT
  public:
    explicit DeliverListGrid(QObject* parent = nullptr);

    // Column 12 as shown: the state name by the note's kind.
    QString ShownState(int row) const;

    // Empties the grid and fills it from SearchDetailDeliverList. A reply
    // with a code other than 0 goes to the fail log and leaves one empty row;
    // an error ends the search into the error log, the rows filled so far stay.
    void SearchDeliverList(BackendContext& ctx, const DeliverListFilter& filter, const std::string& imageUrl);

    // The row as the print reads it.
    DeliveryNoteRecord Record(int row) const;

  protected:
    QString DisplayText(int row, int column) const override;
};

}  // namespace gs
