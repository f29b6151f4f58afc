#pragma once

// The ledger window's grid without its view: one data row per ledger row,
// in the columns 时间, 车道, 车号, 结果, 送货单号, 打印, 上报 and 抬杆用时,
// sorted by a column as the station's grids are. A hidden column keeps each
// row's ledger id, so a row finds its entry after any sorting.
//
// Threads: the window thread only. Ownership: a QObject child of its parent;
// it keeps a copy of the entries it shows. Failure: none.

#include "ledger/LedgerEntry.h"
#include "util/gridmodel/StringGridModel.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace gs {

enum LedgerColumn {
    kLedgerColId = 0,  // hidden
    kLedgerColSerial,
    kLedgerColTime,
    kLedgerColLane,
    kLedgerColPlate,
    kLedgerColOutcome,
    kLedgerColDeliverNo,
    kLedgerColPrint,
    kLedgerColReport,
    kLedgerColBarrierDelay,
    kLedgerColumnCount
};

// The designed width of a column in pixels; 0 hides it.
int LedgerColumnWidth(int column);

class LedgerGridModel : public StringGridModel {
    Q_OBJECT
  public:
    explicit LedgerGridModel(QObject* parent = nullptr);

    // Replaces the rows by these, in their order (one empty row when there are none).
    void ShowEntries(std::vector<LedgerEntry> entries);
    // The entry of a grid row; nullptr for the empty row and rows outside the data.
    const LedgerEntry* EntryAt(int row) const;
    // The entries in the order the grid shows them now.
    std::vector<LedgerEntry> ShownEntries() const;
    std::size_t EntryCount() const { return entries_.size(); }

  private:
    std::vector<LedgerEntry> entries_;
    std::unordered_map<std::int64_t, std::size_t> indexOfId_;
};

}  // namespace gs
