/*
 * Fills the ledger grid from ledger entries: one text row per entry, its cells made by the caption
 * helpers, with a copy of the entries kept and a map from ledger id to index. Rows find their
 * entry again through the hidden id cell, so EntryAt and ShownEntries keep working after the grid
 * sorts its rows.
 */
#include "LedgerGridModel.h"

#include "ledger/LedgerText.h"

#include <array>

namespace gs {
namespace {

struct LedgerColumnDef {
    GridColumnText text;
    int width;
};

// Listed in LedgerColumn order, one entry per column; the id column has width 0, so it stays
// hidden.
const std::array<LedgerColumnDef, kLedgerColumnCount> kColumns = {{
    {{"id", "编号"}, 0},
    {{"", "序号"}, 48},
    {{"time", "时间"}, 232},
    {{"camera", "车道"}, 70},
    {{"plate", "车号"}, 120},
    {{"outcome", "结果"}, 136},
    {{"deliverNo", "送货单号"}, 130},
    {{"print", "打印"}, 124},
    {{"report", "上报"}, 90},
    {{"eventToBarrierMs", "抬杆用时(毫秒)"}, 150},
}};

QList<GridColumnText> ColumnTexts() {
    QList<GridColumnText> texts;
    for (const LedgerColumnDef& column : kColumns) texts.append(column.text);
    return texts;
}

}  // namespace

int LedgerColumnWidth(int column) {
    // at() throws std::out_of_range for a column outside 0..kLedgerColumnCount-1.
    return kColumns.at(static_cast<std::size_t>(column)).width;
}

// No row has a button: -1 names no column.
LedgerGridModel::LedgerGridModel(QObject* parent)
    : StringGridModel(ColumnTexts(), {kLedgerColSerial, kLedgerColLane, kLedgerColPlate, -1}, parent) {}

void LedgerGridModel::ShowEntries(std::vector<LedgerEntry> entries) {
    entries_ = std::move(entries);
    indexOfId_.clear();
    QList<QList<QString>> rows;
    rows.reserve(static_cast<qsizetype>(entries_.size()));
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const LedgerEntry& entry = entries_[i];
        // With a repeated id the later entry wins the map, so both rows lead to that entry.
        indexOfId_[entry.id] = i;
        QList<QString> cells = EmptyRow();
        cells[kLedgerColId] = QString::number(entry.id);
        cells[kLedgerColTime] = QString::fromStdString(FormatLocalTime(entry.timeMs));
        cells[kLedgerColLane] = QString::fromStdString(LaneCaption(entry.camera));
        cells[kLedgerColPlate] = QString::fromStdString(entry.plate);
        cells[kLedgerColOutcome] = QString::fromUtf8(OutcomeCaption(entry.outcome));
        cells[kLedgerColDeliverNo] = QString::fromStdString(entry.deliverNo);
        cells[kLedgerColPrint] = QString::fromStdString(PrintCaption(entry.print));
        cells[kLedgerColReport] = QString::fromStdString(ReportCaption(entry.report));
        // Without a barrier time the cell keeps the empty text from EmptyRow.
        if (entry.eventToBarrierMs)
            cells[kLedgerColBarrierDelay] =
                QString::fromStdString(FormatMilliseconds(*entry.eventToBarrierMs));
        rows.append(std::move(cells));
    }
    ReplaceDataRows(std::move(rows), QList<bool>(static_cast<qsizetype>(entries_.size()), false));
}

const LedgerEntry* LedgerGridModel::EntryAt(int row) const {
    if (!IsDataRow(row))
        return nullptr;
    bool isId = false;
    // The empty row has no number in its id cell, so isId is false and nullptr comes back.
    const std::int64_t id = Cell(row, kLedgerColId).toLongLong(&isId);
    const auto found = indexOfId_.find(id);
    return isId && found != indexOfId_.end() ? &entries_[found->second] : nullptr;
}

std::vector<LedgerEntry> LedgerGridModel::ShownEntries() const {
    std::vector<LedgerEntry> shown;
    shown.reserve(entries_.size());
    // Walks the grid rows between header and footer in their shown order and skips any row without
    // an entry.
    for (int row = kFirstDataRow; row < FooterRow(); ++row) {
        if (const LedgerEntry* entry = EntryAt(row))
            shown.push_back(*entry);
    }
    return shown;
}

}  // namespace gs
