#pragma once

// The gate ledger's database (SQLite, WAL): the event rows with their hash
// chain, and the print records that keep a note from printing twice.
//
// The schema carries its version (PRAGMA user_version); opening a file of an
// older version migrates it in one transaction, from the first version on.
// Each appended row carries SHA-256(previous row's hash + its canonical
// text); removing old rows keeps the last removed hash as the chain's anchor,
// so a trimmed ledger still verifies.
//
// Threads: one store per thread; two stores (two connections) on the same
// file may write from two threads, SQLite serialises them (busy wait of a few
// seconds). Ownership: the store owns its connection. Failure: nothing is
// thrown; calls that write return false with the reason in `error`; reads
// return what they could read (empty on failure, with lastError()).

#include "LedgerEntry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace gs {

// Which rows a search or an export takes; empty parts take all.
struct LedgerFilter {
    std::int64_t fromMs = 0;        // inclusive, Unix ms
    std::int64_t toMs = INT64_MAX;  // exclusive
    std::string platePart;          // part of the plate, as typed
    std::string camera;             // "entry1" ...; "manual" for actions without a camera
    std::optional<LedgerOutcome> outcome;
};

struct LedgerVerification {
    bool intact = true;
    std::int64_t rowsChecked = 0;
    std::int64_t firstBadId = 0;  // the first row that does not fit; 0 when intact
    std::string reason;           // why it does not fit, or why the check could not run
};

class LedgerStore {
  public:
    enum class Access { kReadWrite, kReadOnly };

    // Opens (read-write: creates and migrates) the database; null with the
    // reason in error when it cannot be opened.
    static std::unique_ptr<LedgerStore> Open(const std::string& path, Access access, std::string& error);
    ~LedgerStore();
    LedgerStore(const LedgerStore&) = delete;
    LedgerStore& operator=(const LedgerStore&) = delete;

    static int CurrentSchemaVersion();
    int SchemaVersion() const;

    // Appends rows in one transaction, in order; gives each its id and hash.
    bool Append(LedgerEntry& entry, std::string& error);
    bool AppendAll(std::vector<LedgerEntry>& entries, std::string& error);

    // Newest first, at most limit rows.
    std::vector<LedgerEntry> Search(const LedgerFilter& filter, std::size_t limit);
    std::int64_t Count(const LedgerFilter& filter);
    // Oldest first; visit returns false to stop. False when reading failed.
    bool ForEach(const LedgerFilter& filter, const std::function<bool(const LedgerEntry&)>& visit);
    std::optional<LedgerEntry> ById(std::int64_t id);

    // Checks the whole chain, oldest row first.
    LedgerVerification Verify();

    // Removes the rows older than beforeMs, keeping the chain's anchor;
    // returns how many were removed (-1 on failure, with error).
    std::int64_t RemoveOlderThan(std::int64_t beforeMs, std::string& error);

    // Print records. Each write is committed durably (synchronous) before it returns.
    bool BeginPrint(const PrintRecord& record, std::string& error);
    bool MarkPrinted(const PrintKey& key, const std::string& printTime, std::string& error);
    bool MarkReported(const PrintKey& key, std::string& error);
    // The print failed: the record goes, the note may print again.
    bool ForgetPrint(const PrintKey& key, std::string& error);
    std::optional<PrintRecord> FindPrint(const PrintKey& key);
    // Printed and not reported, oldest first.
    std::vector<PrintRecord> UnreportedPrints();

    const std::string& lastError() const { return lastError_; }

  private:
    explicit LedgerStore(sqlite3* db, bool readOnly);
    // A row read with a name or list the store does not know (changed by
    // hand): kept in lastError_ while the row is still given.
    void NoteUnreadable(const LedgerEntry& entry, const std::string& problem);
    struct Statements;  // the prepared statements, kept for the next call
    // One write of a print record: the key bound as ?1 and ?2, the rest by
    // bindMore; mustExist: a write that changed no record failed.
    bool WritePrintRecord(sqlite3_stmt* Statements::*slot, const char* sql, const PrintKey& key,
                          const std::function<void(sqlite3_stmt*)>& bindMore, bool mustExist,
                          std::string& error);

    sqlite3* db_;
    bool readOnly_;
    std::unique_ptr<Statements> statements_;
    std::string lastError_;
};

}  // namespace gs
