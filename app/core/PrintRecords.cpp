/*
 * Keeps first-print records in a map in memory that shadows an optional ledger store. Each change
 * (Began, Printed, Reported, Forget) updates the map first and then tries the same write on the
 * ledger through Durable. So the map holds the newest state even when the ledger refuses a write.
 * Find reads the map before the ledger. Unreported merges the ledger's list with the map, lets the
 * map win, and keeps only printed records.
 */
#include "PrintRecords.h"

#include <algorithm>

namespace gs {

PrintRecords::PrintRecords(FailureReport onFailure) : onFailure_(std::move(onFailure)) {}

bool PrintRecords::Durable(const std::function<bool(LedgerStore&, std::string&)>& write) {
    // With no ledger attached the write is skipped without calling onFailure_: memory-only use is
    // not a failure.
    if (!store_)
        return false;
    std::string error;
    if (write(*store_, error))
        return true;
    onFailure_(error);
    return false;
}

// A key the run has touched is answered from memory even if the ledger holds another state for it.
std::optional<PrintRecord> PrintRecords::Find(const PrintKey& key) {
    const auto it = memory_.find(key);
    if (it != memory_.end())
        return it->second;
    if (store_)
        return store_->FindPrint(key);
    return std::nullopt;
}

void PrintRecords::Began(const PrintRecord& record) {
    memory_[record.key] = record;
    Durable([&](LedgerStore& s, std::string& e) { return s.BeginPrint(record, e); });
}

void PrintRecords::Printed(const PrintKey& key, const std::string& printTime) {
    // operator[] creates a record for a key this run has not seen, and only key, state and
    // printTime are set on it.
    PrintRecord& record = memory_[key];
    record.key = key;
    record.state = PrintState::kPrinted;
    record.printTime = printTime;
    Durable([&](LedgerStore& s, std::string& e) { return s.MarkPrinted(key, printTime, e); });
}

void PrintRecords::Reported(const PrintKey& key) {
    PrintRecord& record = memory_[key];
    record.key = key;
    record.state = PrintState::kReported;
    Durable([&](LedgerStore& s, std::string& e) { return s.MarkReported(key, e); });
}

void PrintRecords::Forget(const PrintKey& key) {
    memory_.erase(key);
    Durable([&](LedgerStore& s, std::string& e) { return s.ForgetPrint(key, e); });
}

// For example, the ledger lists A and B as printed, and memory holds B as reported and C as
// printed: B is overwritten with its reported record, C is appended, then B is removed, leaving A
// and C ordered by beganMs.
std::vector<PrintRecord> PrintRecords::Unreported() {
    std::vector<PrintRecord> found = store_ ? store_->UnreportedPrints() : std::vector<PrintRecord>{};
    for (const auto& [key, record] : memory_) {
        const auto stored =
            std::find_if(found.begin(), found.end(), [&](const PrintRecord& r) { return r.key == key; });
        if (stored != found.end())
            *stored = record;  // the run knows better: a refused write left the ledger behind
        else if (record.state == PrintState::kPrinted)
            found.push_back(record);
    }
    found.erase(std::remove_if(found.begin(), found.end(),
                               [](const PrintRecord& r) { return r.state != PrintState::kPrinted; }),
                found.end());
    std::stable_sort(found.begin(), found.end(),
                     [](const PrintRecord& a, const PrintRecord& b) { return a.beganMs < b.beganMs; });
    return found;
}

}  // namespace gs
