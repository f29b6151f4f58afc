#pragma once

// The status page the status server answers GET / with: one HTML page in
// Chinese with its own CSS and nothing to load from elsewhere but the rows'
// thumbnails (/photo/<row id>/0). It shows the cameras, the backend, the
// office and default printer, the entry polling, the prints not reported yet
// and the latest ledger rows, refreshes itself every 5 s and reads on a
// phone (one column below 600 px). Every text from the station is written as
// HTML text (entities), never as markup. Times are local.
//
// Threads: a pure function, any thread. Failure: none.

#include "health/StatusServer.h"
#include "ledger/LedgerEntry.h"

#include <cstddef>
#include <string>
#include <vector>

namespace gs {

inline constexpr std::size_t kStatusPageRows = 20;

// rows: newest first; only the first kStatusPageRows are shown.
std::string RenderStatusPage(const StationStatus& status, const std::vector<LedgerEntry>& rows);

}  // namespace gs
