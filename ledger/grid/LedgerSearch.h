#pragma once

// The ledger window's search without its widgets: the filter its fields
// stand for, the read-only ledger it asks, and the texts it shows about a
// search and about one row.
//
// Threads: the window thread only (the reader holds one store connection).
// Ownership: the reader owns its store. Failure: nothing is thrown; a ledger
// that does not exist yet or cannot be read is a state of the result.

#include "ledger/LedgerStore.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gs {

// What the window's filter fields hold.
struct LedgerSearchFields {
    QDate from;  // first local day taken; null: no lower bound
    QDate to;    // last local day taken; null: no upper bound
    std::string platePart;
    std::string camera;  // "" for every lane, else as LedgerFilter::camera
    std::optional<LedgerOutcome> outcome;
};

// The ledger filter of the fields: the days as whole local days.
LedgerFilter FilterOf(const LedgerSearchFields& fields);
// The same days with every plate, lane and outcome.
LedgerFilter DaysFilterOf(const LedgerSearchFields& fields);

struct LedgerSearchResult {
    enum class State {
        kShown,       // rows holds what matched, newest first
        kNoLedger,    // the ledger file does not exist yet
        kUnreadable,  // the file is there but cannot be opened or read; error says why
    };
    State state = State::kShown;
    std::vector<LedgerEntry> rows;
    std::int64_t matched = 0;  // every matching row, also those beyond the limit
    std::string error;
};

// The station's ledger file, opened read-only on the first search that finds it.
class LedgerReader {
  public:
    explicit LedgerReader(std::string path);
    ~LedgerReader();
    LedgerReader(const LedgerReader&) = delete;
    LedgerReader& operator=(const LedgerReader&) = delete;

    // The newest rows of the filter, at most limit of them.
    LedgerSearchResult Search(const LedgerFilter& filter, std::size_t limit);
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    std::unique_ptr<LedgerStore> store_;
};

// The file name an export suggests: 通行记录_<first day>-<last day>.xlsx, one day once.
QString ExportFileName(const LedgerSearchFields& fields);

// The line above the grid: how many rows matched and how many are shown.
QString SummaryText(const LedgerSearchResult& result);

// One row in full for the details beside the grid, a fact a line.
QString DetailsText(const LedgerEntry& entry);

// The files of the row's pictures: their paths are relative to the station folder.
std::vector<QString> PicturePaths(const LedgerEntry& entry, const std::string& stationDir);

}  // namespace gs
