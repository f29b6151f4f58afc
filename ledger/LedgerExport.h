#pragma once

// Export of ledger rows to a spreadsheet: .csv (UTF-8 with BOM, so that a
// spreadsheet opens the Chinese text right) or .xlsx (libxlsxwriter). The
// file is written as "<file>.part" and renamed when complete, so a cancelled
// or failed export leaves no half file under the asked name.
//
// Threads: any one thread (the window runs it on a worker thread); progress
// is called on that thread. Ownership: borrows the store. Failure: nothing is
// thrown; the result says what went wrong.

#include "LedgerStore.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace gs {

enum class ExportFormat { kCsv, kXlsx };

// By the file's extension (any case); none for other extensions.
std::optional<ExportFormat> ExportFormatOf(const std::string& path);

// done rows of total; returning false cancels the export.
using ExportProgress = std::function<bool(std::int64_t done, std::int64_t total)>;

struct ExportResult {
    bool ok = false;
    bool cancelled = false;
    std::int64_t rows = 0;
    std::string error;  // in the operator's words
};

// The rows the filter takes, oldest first.
ExportResult ExportLedger(LedgerStore& store, const LedgerFilter& filter, const std::string& path,
                          const ExportProgress& progress = {});
// Rows already at hand (the ledger window's shown rows), in their order.
ExportResult ExportEntries(const std::vector<LedgerEntry>& entries, const std::string& path,
                           const ExportProgress& progress = {});

// The column captions of an export, in order.
const std::vector<std::string>& ExportCaptions();

}  // namespace gs
