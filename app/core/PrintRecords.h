#pragma once

// The station's records of first prints, so that a note prints once and is
// reported once, across restarts and kills: each record is kept durably in
// the ledger before the office is asked to print and as the print goes on.
// When the ledger cannot be written, the run keeps its records in memory, so
// it still never prints a note twice while it runs, and the failure is told.
//
// Threads: the window thread only. Ownership: owns its connection to the
// ledger (null: memory only). Failure: a refused write goes to onFailure with
// the reason and is kept in memory; nothing is thrown.

#include "ledger/LedgerStore.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gs {

class PrintRecords {
  public:
    using FailureReport = std::function<void(const std::string& reason)>;

    // Memory only until a ledger is attached.
    explicit PrintRecords(FailureReport onFailure);
    // The ledger that keeps the records from now on (null: memory only).
    void Attach(std::unique_ptr<LedgerStore> store) { store_ = std::move(store); }

    std::optional<PrintRecord> Find(const PrintKey& key);
    // Before the office is asked to print.
    void Began(const PrintRecord& record);
    void Printed(const PrintKey& key, const std::string& printTime);
    void Reported(const PrintKey& key);
    // The print failed: the note may print again.
    void Forget(const PrintKey& key);
    // Printed and not reported, oldest first.
    std::vector<PrintRecord> Unreported();

  private:
    // A write to the ledger; false (told) when refused.
    bool Durable(const std::function<bool(LedgerStore&, std::string&)>& write);

    std::unique_ptr<LedgerStore> store_;
    FailureReport onFailure_;
    // The run's own records, the ledger's or the ones the ledger refused.
    std::map<PrintKey, PrintRecord> memory_;
};

}  // namespace gs
