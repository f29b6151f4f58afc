#pragma once

// The operator's words for the parts of a ledger row: lanes, times, barriers
// and the print, report and emission results. The export writes its columns
// with them and the ledger window shows them, so both say the same.
//
// Threads: pure functions, any thread. Failure: none; a value the station
// does not know is shown as it is stored.

#include "LedgerEntry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gs {

// "entry1" -> "入口1", "entry2" -> "入口2", "exit1" -> "出口1", "exit2" -> "出口2",
// the empty camera (an operator's action) -> "手动"; any other name unchanged.
std::string LaneCaption(const std::string& camera);

// Unix ms as local time "yyyy-MM-dd HH:mm:ss.zzz".
std::string FormatLocalTime(std::int64_t unixMs);

// A duration in ms with at most three decimals and no trailing zeros ("412.5").
std::string FormatMilliseconds(double ms);

// Each barrier as "<lane> <local time>", joined by "; ".
std::string BarrierText(const std::vector<BarrierOpening>& barriers);

// The empty text for kNone / kNotChecked: nothing was done.
std::string PrintCaption(PrintResult print);
std::string ReportCaption(ReportResult report);
std::string EmissionCaption(EmissionCheck emission);

}  // namespace gs
