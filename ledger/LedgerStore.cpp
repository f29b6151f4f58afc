/*
 * Keeps the station's ledger in an SQLite file: event rows chained by SHA-256 hashes, a meta table
 * holding the chain's anchor, and print records keyed by detail and plate. Open prepares the file
 * (WAL, full sync, schema migration) and hands the connection to the store. Appends run in one
 * write transaction, so reading the chain's end and inserting after it happen under one lock. Each
 * new row's hash covers the previous row's hash and the row's canonical text; Verify walks the
 * rows in id order and recomputes that chain from the anchor, and RemoveOlderThan drops only a
 * prefix and moves the anchor so the rest still verifies. Reading calls report failures in
 * lastError_, cleared when each call starts; writing calls report through an error argument.
 */
#include "LedgerStore.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <utility>

namespace gs {
namespace {

// The hash before the first row of a ledger that never lost a row.
const std::string kGenesisHash(64, '0');

// The schema, one step per version: the step for version N takes a file of
// version N-1 to N. A file is migrated in one transaction, from its own
// version on; a later version adds a step at the end and never changes one.
struct Migration {
    // The user_version a file has after this step; steps are listed in increasing version.
    int version;
    // Run through sqlite3_exec, so one step may hold several statements.
    const char* sql;
};

// Version 1 creates the events table with its time and plate indexes, the meta table seeded with
// the chain_anchor row, and the print records keyed by detail and plate; note_prints_state serves
// UnreportedPrints' lookup by state ordered by began_ms.
const Migration kMigrations[] = {
    {1, R"SQL(
CREATE TABLE events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  time_ms INTEGER NOT NULL,
  camera TEXT NOT NULL,
  camera_address TEXT NOT NULL,
  plate TEXT NOT NULL,
  colour TEXT NOT NULL,
  grid_number INTEGER NOT NULL,
  detail_id TEXT NOT NULL,
  deliver_no TEXT NOT NULL,
  outcome TEXT NOT NULL,
  outcome_text TEXT NOT NULL,
  account TEXT NOT NULL,
  emission TEXT NOT NULL,
  emission_message TEXT NOT NULL,
  consignor TEXT NOT NULL,
  print TEXT NOT NULL,
  report TEXT NOT NULL,
  barriers TEXT NOT NULL,
  event_to_barrier_ms REAL,
  pictures TEXT NOT NULL,
  prev_hash TEXT NOT NULL,
  hash TEXT NOT NULL
);
CREATE INDEX events_time ON events(time_ms);
CREATE INDEX events_plate ON events(plate);
CREATE TABLE meta (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL
);
INSERT INTO meta(key, value) VALUES ('chain_anchor', '0000000000000000000000000000000000000000000000000000000000000000');
CREATE TABLE note_prints (
  detail_id TEXT NOT NULL,
  plate TEXT NOT NULL,
  state TEXT NOT NULL,
  began_ms INTEGER NOT NULL,
  print_time TEXT NOT NULL,
  deliver_no TEXT NOT NULL,
  ship INTEGER NOT NULL,
  PRIMARY KEY (detail_id, plate)
) WITHOUT ROWID;
CREATE INDEX note_prints_state ON note_prints(state, began_ms);
)SQL"},
};

// Must equal the last step's version: Migrate runs every step above the file's version and then
// stamps the file with this number.
constexpr int kCurrentVersion = 1;

// The columns of an event row, in the order RowToEntry reads them.
constexpr const char* kEventColumns =
    "id, time_ms, camera, camera_address, plate, colour, grid_number, detail_id, deliver_no, outcome, "
    "outcome_text, account, emission, emission_message, consignor, print, report, barriers, "
    "event_to_barrier_ms, pictures, prev_hash, hash";

// Lowercase hex of the SHA-256 of text: the 32 digest bytes become 64 characters, high nibble
// first (a byte 0xAB gives "ab"). An empty result means the digest failed, which AppendAll treats
// as an error.
std::string Sha256Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return std::string();
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0F]);
    }
    return out;
}

// The lists as the store keeps them: every item "<byte length>:<bytes>",
// a barrier's item followed by "@<time ms>", each ended by ";".
void AppendItem(std::string& out, const std::string& item) {
    // The byte length, not the character count, so a UTF-8 name of two Chinese characters is
    // prefixed "6:". Because the length comes first, an item may itself hold ':', '@' or ';' and
    // still decode.
    out += std::to_string(item.size());
    out += ':';
    out += item;
}

// Example: camera "gate" opened at 1500 ms encodes as "4:gate@1500;"; an empty list gives an empty
// string.
std::string EncodeBarriers(const std::vector<BarrierOpening>& barriers) {
    std::string out;
    for (const BarrierOpening& barrier : barriers) {
        AppendItem(out, barrier.camera);
        out += '@';
        out += std::to_string(barrier.timeMs);
        out += ';';
    }
    return out;
}

// Example: pictures "a.jpg" and "b.jpg" give "5:a.jpg;5:b.jpg;".
std::string EncodePictures(const std::vector<std::string>& pictures) {
    std::string out;
    for (const std::string& picture : pictures) {
        AppendItem(out, picture);
        out += ';';
    }
    return out;
}

// Reads a number up to the stop character at pos; false when there is none.
bool ReadNumber(const std::string& text, std::size_t& pos, char stop, bool allowSign, std::int64_t& value) {
    // The number runs from pos up to the next stop; a missing stop, or a stop right at pos, fails.
    const std::size_t end = text.find(stop, pos);
    if (end == std::string::npos || end == pos)
        return false;
    std::size_t i = pos;
    bool negative = false;
    if (allowSign && text[i] == '-') {
        negative = true;
        ++i;
    }
    // At most 19 digits, which always fit in 64 unsigned bits, so the loop below cannot overflow;
    // the range check after it rejects values beyond the signed type.
    if (i == end || end - i > 19)
        return false;
    std::uint64_t magnitude = 0;
    for (; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    // A negative value may reach one past INT64_MAX in magnitude, so INT64_MIN itself can be read.
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1u : 0u))
        return false;
    // Negating in unsigned arithmetic and converting back gives the two's complement value without
    // a signed overflow for INT64_MIN. pos moves past the stop: "12:" read from 0 gives 12 and
    // leaves pos at 3.
    value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    pos = end + 1;
    return true;
}

// Reads "<length>:<bytes>" at pos and leaves pos right after the bytes; fails when the length
// claims more bytes than remain. Example: "3:abc;" from 0 gives "abc" with pos at 5, on the ';'.
bool ReadItem(const std::string& text, std::size_t& pos, std::string& item) {
    std::int64_t length = 0;
    if (!ReadNumber(text, pos, ':', false, length))
        return false;
    // length is never negative here (no sign allowed), and pos is at most the text's size after
    // the ':', so the subtraction does not wrap.
    if (static_cast<std::uint64_t>(length) > text.size() - pos)
        return false;
    item.assign(text, pos, static_cast<std::size_t>(length));
    pos += static_cast<std::size_t>(length);
    return true;
}

// The whole text must be consumed as items "<length>:<camera>@<time>;"; a trailing fragment or a
// missing '@' fails the list. An empty text is an empty list.
bool DecodeBarriers(const std::string& text, std::vector<BarrierOpening>& barriers) {
    barriers.clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        BarrierOpening barrier;
        if (!ReadItem(text, pos, barrier.camera) || pos >= text.size() || text[pos] != '@')
            return false;
        ++pos;
        // The time may be negative, unlike the length.
        if (!ReadNumber(text, pos, ';', true, barrier.timeMs))
            return false;
        barriers.push_back(std::move(barrier));
    }
    return true;
}

// Like DecodeBarriers, but each item ends directly in ';'; an empty text is an empty list.
bool DecodePictures(const std::string& text, std::vector<std::string>& pictures) {
    pictures.clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::string picture;
        if (!ReadItem(text, pos, picture) || pos >= text.size() || text[pos] != ';')
            return false;
        ++pos;
        pictures.push_back(std::move(picture));
    }
    return true;
}

// Text of a column with its stored length, so embedded NULs survive; a NULL value gives an empty
// string. The length is asked for after the text, so it describes the text as converted.
std::string ColumnText(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    if (text == nullptr)
        return std::string();
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// One event row (columns as kEventColumns); false with the reason when a
// name or a list in it is not one the ledger writes.
bool RowToEntry(sqlite3_stmt* statement, LedgerEntry& entry, std::string* prevHash, std::string& problem) {
    // Every field is assigned even when some are bad, so the row can still be shown with what
    // could be read; only the first problem of the row is put in problem.
    bool ok = true;
    auto bad = [&](const std::string& what) {
        if (ok)
            problem = what;
        ok = false;
    };
    // Columns are read by position, so a change to kEventColumns must be matched here.
    entry.id = sqlite3_column_int64(statement, 0);
    entry.timeMs = sqlite3_column_int64(statement, 1);
    entry.camera = ColumnText(statement, 2);
    entry.cameraAddress = ColumnText(statement, 3);
    entry.plate = ColumnText(statement, 4);
    entry.colour = ColumnText(statement, 5);
    entry.gridNumber = sqlite3_column_int(statement, 6);
    entry.detailId = ColumnText(statement, 7);
    entry.deliverNo = ColumnText(statement, 8);
    // A stored name back to its value; a name the ledger never writes makes the row bad.
    const auto named = [&](auto fromName, int column, auto& field, const char* what) {
        const std::string text = ColumnText(statement, column);
        if (auto value = fromName(text))
            field = *value;
        else
            bad(std::string("unknown ") + what + " \"" + text + "\"");
    };
    named(OutcomeFromName, 9, entry.outcome, "outcome");
    entry.outcomeText = ColumnText(statement, 10);
    entry.account = ColumnText(statement, 11);
    named(EmissionCheckFromName, 12, entry.emission, "emission check");
    entry.emissionMessage = ColumnText(statement, 13);
    entry.consignor = ColumnText(statement, 14);
    named(PrintResultFromName, 15, entry.print, "print result");
    named(ReportResultFromName, 16, entry.report, "report result");
    if (!DecodeBarriers(ColumnText(statement, 17), entry.barriers))
        bad("unreadable barrier list");
    // NULL means no measured time; otherwise the column holds a REAL.
    if (sqlite3_column_type(statement, 18) == SQLITE_NULL)
        entry.eventToBarrierMs.reset();
    else
        entry.eventToBarrierMs = sqlite3_column_double(statement, 18);
    if (!DecodePictures(ColumnText(statement, 19), entry.pictures))
        bad("unreadable picture list");
    // Only Verify asks for the stored previous hash, to tell a broken link from changed content.
    if (prevHash != nullptr)
        *prevHash = ColumnText(statement, 20);
    entry.hash = ColumnText(statement, 21);
    return ok;
}

// A statement prepared for one call, finalized at the end of the scope.
class Statement {
  public:
    // On a failed prepare the object holds null and tests false; the caller then reads the reason
    // from sqlite3_errmsg.
    Statement(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()) + 1, &statement_, nullptr) !=
            SQLITE_OK) {
            sqlite3_finalize(statement_);
            statement_ = nullptr;
        }
    }
    // Finalizing null does nothing, so a failed prepare needs no special case.
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return statement_; }
    explicit operator bool() const { return statement_ != nullptr; }

  private:
    sqlite3_stmt* statement_ = nullptr;
};

// Resets a kept statement at the end of the scope, for its next use.
class ResetOnExit {
  public:
    explicit ResetOnExit(sqlite3_stmt* statement) : statement_(statement) {}
    // Clearing the bindings matters because BindText binds with SQLITE_STATIC: the statement must
    // drop its pointers before the bound strings go out of scope, so callers declare this guard
    // after the strings they bind.
    ~ResetOnExit() {
        if (statement_ != nullptr) {
            sqlite3_reset(statement_);
            sqlite3_clear_bindings(statement_);
        }
    }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

  private:
    sqlite3_stmt* statement_;
};

bool Exec(sqlite3* db, const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    error = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

// A write transaction (BEGIN IMMEDIATE: the write lock from the start, so
// that two writers wait for each other instead of failing on upgrade);
// rolled back unless committed.
class WriteTransaction {
  public:
    // Nothing happens until Begin; a transaction that never began does nothing when destroyed.
    explicit WriteTransaction(sqlite3* db) : db_(db) {}
    ~WriteTransaction() {
        if (open_) {
            std::string ignored;
            Exec(db_, "ROLLBACK", ignored);
        }
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    // open_ records whether BEGIN succeeded, so the destructor rolls back only a transaction that
    // is actually open.
    bool Begin(std::string& error) {
        open_ = Exec(db_, "BEGIN IMMEDIATE", error);
        return open_;
    }
    bool Commit(std::string& error) {
        if (!Exec(db_, "COMMIT", error))
            return false;  // the destructor rolls back
        open_ = false;
        return true;
    }

  private:
    sqlite3* db_;
    bool open_ = false;
};

// A read transaction: one snapshot of the file for several statements.
class ReadTransaction {
  public:
    // Begins only in autocommit mode; inside a transaction already open it joins that one and
    // leaves it to its owner. A failed BEGIN is ignored, and each statement then reads its own
    // snapshot.
    explicit ReadTransaction(sqlite3* db) : db_(db) {
        std::string ignored;
        open_ = sqlite3_get_autocommit(db_) != 0 && Exec(db_, "BEGIN", ignored);
    }
    // COMMIT here only releases the snapshot; nothing was written through it.
    ~ReadTransaction() {
        if (open_) {
            std::string ignored;
            Exec(db_, "COMMIT", ignored);
        }
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

  private:
    sqlite3* db_;
    bool open_ = false;
};

// user_version is 0 on a file no migration has stamped, including a new empty one.
bool ReadUserVersion(sqlite3* db, int& version, std::string& error) {
    Statement statement(db, "PRAGMA user_version");
    if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) {
        error = sqlite3_errmsg(db);
        return false;
    }
    version = sqlite3_column_int(statement.get(), 0);
    return true;
}

// Takes a file of an older version (0: a new, empty file) to the current one
// in one transaction.
bool Migrate(sqlite3* db, const std::string& path, std::string& error) {
    // The version is read again under the write lock: another process may have migrated the file
    // after Open read it.
    WriteTransaction transaction(db);
    std::string reason;
    int version = 0;
    if (!transaction.Begin(reason) || !ReadUserVersion(db, version, reason)) {
        error = "the ledger " + path + " could not be prepared: " + reason;
        return false;
    }
    if (version > kCurrentVersion) {  // another program took it on meanwhile
        error = "the ledger " + path + " has schema version " + std::to_string(version) +
                ", newer than this program knows (" + std::to_string(kCurrentVersion) +
                "); it is left as it is";
        return false;
    }
    // Already current: the destructor rolls back the transaction, which changed nothing.
    if (version == kCurrentVersion)
        return true;
    // Steps run in array order, skipping those the file already has; a failed step leaves the file
    // as it was through the rollback.
    for (const Migration& step : kMigrations) {
        if (step.version <= version)
            continue;
        if (!Exec(db, step.sql, reason)) {
            error = "the ledger " + path + " could not be migrated to version " +
                    std::to_string(step.version) + ": " + reason;
            return false;
        }
    }
    // The version is stamped in the same transaction as the steps, so a file is either unchanged
    // at its old version or fully at the new one.
    const std::string setVersion = "PRAGMA user_version = " + std::to_string(kCurrentVersion);
    if (!Exec(db, setVersion.c_str(), reason) || !transaction.Commit(reason)) {
        error = "the ledger " + path + " could not be migrated: " + reason;
        return false;
    }
    return true;
}

// Escapes the LIKE wildcards and the backslash itself, matching the ESCAPE clause in WhereOf, then
// wraps the part in % so it matches anywhere. Example: "A_1" becomes "%A\_1%", which does not
// match "AB1".
std::string PlatePattern(const std::string& part) {
    std::string pattern = "%";
    for (char c : part) {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

// The WHERE clause of a filter with named parameters, and their binding.
// fromMs 0 (the default) and toMs INT64_MAX put no condition on the time.
//
// The indexes: the time (a day, a month) and the plate. A part of a plate
// is found anywhere in it (LIKE '%part%', letters in either case), which no
// index can look up; the plate index is scanned whole instead of the table
// (a few MB instead of about 500 bytes a row), the rows it names fetched
// after. Camera and outcome have no index of their own: most rows share a
// handful of values, and the newest rows of one are found quickly in the
// table read backwards.
std::string WhereOf(const LedgerFilter& filter) {
    // Each condition names its parameter, and BindFilter binds only the names present; an empty
    // filter gives an empty string and the query reads every row.
    std::string where;
    auto add = [&where](const char* condition) {
        where += where.empty() ? " WHERE " : " AND ";
        where += condition;
    };
    if (filter.fromMs != 0)
        add("time_ms >= :from");
    if (filter.toMs != INT64_MAX)
        add("time_ms < :to");
    if (!filter.platePart.empty())
        add("plate LIKE :plate ESCAPE '\\'");
    if (!filter.camera.empty())
        add("camera = :camera");
    if (filter.outcome)
        add("outcome = :outcome");
    return where;
}

// A part of a plate over more than a month: the plate index is read whole;
// over a shorter time the time index takes the rows first.
bool ScanPlateIndex(const LedgerFilter& filter) {
    if (filter.platePart.empty())
        return false;
    constexpr std::int64_t kMonthMs = 31LL * 24 * 3600 * 1000;
    // Both bounds are halved before subtracting, so toMs INT64_MAX with a negative fromMs cannot
    // overflow; an empty or inverted range counts as long. Example: one day is 86,400,000 ms,
    // about 43,200,000 halved, below half a month (1,339,200,000), so the time index is used;
    // fromMs 0 with toMs INT64_MAX takes the plate index.
    return filter.toMs <= filter.fromMs || filter.toMs / 2 - filter.fromMs / 2 > kMonthMs / 2;
}

// The table and index of a query for the filter.
std::string FromOf(const LedgerFilter& filter) {
    // INDEXED BY makes SQLite use events_plate or fail to prepare, rather than leaving the choice
    // to the planner.
    return ScanPlateIndex(filter) ? " FROM events INDEXED BY events_plate" : " FROM events";
}

void BindFilter(sqlite3_stmt* statement, const LedgerFilter& filter) {
    // sqlite3_bind_parameter_index returns 0 for a name the statement lacks, so each binding below
    // runs only when its condition is in the clause.
    auto index = [statement](const char* name) { return sqlite3_bind_parameter_index(statement, name); };
    if (int i = index(":from"))
        sqlite3_bind_int64(statement, i, filter.fromMs);
    if (int i = index(":to"))
        sqlite3_bind_int64(statement, i, filter.toMs);
    if (int i = index(":plate"))
        sqlite3_bind_text(statement, i, PlatePattern(filter.platePart).c_str(), -1, SQLITE_TRANSIENT);
    if (int i = index(":camera")) {
        // A filter camera of "manual" matches rows whose camera is empty.
        const std::string camera = filter.camera == "manual" ? std::string() : filter.camera;
        sqlite3_bind_text(statement, i, camera.c_str(), static_cast<int>(camera.size()), SQLITE_TRANSIENT);
    }
    if (int i = index(":outcome"))
        sqlite3_bind_text(statement, i, OutcomeName(*filter.outcome), -1, SQLITE_STATIC);
}

// Anything but printed or reported is read as began.
PrintState PrintStateFromName(const std::string& name) {
    if (name == "printed")
        return PrintState::kPrinted;
    if (name == "reported")
        return PrintState::kReported;
    return PrintState::kBegan;  // began, or a state it does not know: the end is not known
}

// Columns in the order of the SELECT in FindPrint and UnreportedPrints; ship is true for any
// nonzero value.
PrintRecord RowToPrint(sqlite3_stmt* statement) {
    PrintRecord record;
    record.key.detailId = ColumnText(statement, 0);
    record.key.plate = ColumnText(statement, 1);
    record.state = PrintStateFromName(ColumnText(statement, 2));
    record.beganMs = sqlite3_column_int64(statement, 3);
    record.printTime = ColumnText(statement, 4);
    record.deliverNo = ColumnText(statement, 5);
    record.ship = sqlite3_column_int(statement, 6) != 0;
    return record;
}

// With SQLITE_STATIC the text must stay alive and unchanged until the statement is reset or its
// bindings cleared.
void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

// Names a print record in error messages.
std::string KeyText(const PrintKey& key) {
    return "detail " + key.detailId + " plate " + key.plate;
}

}  // namespace

// The statements the store uses again and again, prepared on first use.
struct LedgerStore::Statements {
    // The store's connection, not owned here; each slot below stays null until Get prepares it.
    sqlite3* db;
    sqlite3_stmt* lastHash = nullptr;
    sqlite3_stmt* anchor = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* beginPrint = nullptr;
    sqlite3_stmt* markPrinted = nullptr;
    sqlite3_stmt* markReported = nullptr;
    sqlite3_stmt* forgetPrint = nullptr;
    sqlite3_stmt* findPrint = nullptr;
    sqlite3_stmt* unreported = nullptr;

    explicit Statements(sqlite3* database) : db(database) {}
    // Finalizes every slot, prepared or not, since finalizing null does nothing; the store runs
    // this before closing the connection.
    ~Statements() {
        for (sqlite3_stmt* statement : {lastHash, anchor, insert, beginPrint, markPrinted, markReported,
                                        forgetPrint, findPrint, unreported})
            sqlite3_finalize(statement);
    }
    Statements(const Statements&) = delete;
    Statements& operator=(const Statements&) = delete;

    // The kept statement, prepared when first asked for; null on failure.
    sqlite3_stmt* Get(sqlite3_stmt*& slot, const char* sql) {
        // A failed prepare leaves the slot null, so the next call tries again;
        // SQLITE_PREPARE_PERSISTENT marks the statement as kept for many uses.
        if (slot == nullptr &&
            sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr) != SQLITE_OK) {
            sqlite3_finalize(slot);
            slot = nullptr;
        }
        return slot;
    }
};

namespace {

// The hash the next row chains to: the last row's, or the anchor.
bool ChainEnd(sqlite3_stmt* lastHash, sqlite3_stmt* anchor, std::string& hash) {
    // Runs inside AppendAll's write transaction, so no other writer can add a row between this
    // read and the inserts chained to it. The last row by id gives the end; with no rows, the
    // anchor row; with no anchor row either, kGenesisHash.
    if (lastHash == nullptr || anchor == nullptr)
        return false;
    {
        ResetOnExit reset(lastHash);
        const int rc = sqlite3_step(lastHash);
        if (rc == SQLITE_ROW) {
            hash = ColumnText(lastHash, 0);
            return true;
        }
        // A step error, not an empty table: the chain's end is unknown and nothing may be
        // appended.
        if (rc != SQLITE_DONE)
            return false;
    }
    ResetOnExit reset(anchor);
    const int rc = sqlite3_step(anchor);
    if (rc == SQLITE_ROW) {
        hash = ColumnText(anchor, 0);
        return true;
    }
    hash = kGenesisHash;  // no anchor kept: the chain starts at the genesis
    // A step error on the anchor still fails, even though hash was set.
    return rc == SQLITE_DONE;
}

}  // namespace

// The store takes over db and closes it in its destructor.
LedgerStore::LedgerStore(sqlite3* db, bool readOnly)
    : db_(db), readOnly_(readOnly), statements_(std::make_unique<Statements>(db)) {}

LedgerStore::~LedgerStore() {
    // The kept statements are finalized first, so sqlite3_close_v2 closes the connection at once
    // instead of leaving it open until they go.
    statements_.reset();
    sqlite3_close_v2(db_);
}

// Keeps only the first unreadable row of a call, since each reading call clears lastError_ when it
// starts.
void LedgerStore::NoteUnreadable(const LedgerEntry& entry, const std::string& problem) {
    if (lastError_.empty())
        lastError_ = "row " + std::to_string(entry.id) + ": " + problem;
}

int LedgerStore::CurrentSchemaVersion() {
    return kCurrentVersion;
}

// -1 when the version cannot be read.
int LedgerStore::SchemaVersion() const {
    int version = -1;
    std::string ignored;
    if (!ReadUserVersion(db_, version, ignored))
        return -1;
    return version;
}

std::unique_ptr<LedgerStore> LedgerStore::Open(const std::string& path, Access access, std::string& error) {
    const bool readOnly = access == Access::kReadOnly;
    std::error_code ec;
    if (readOnly) {
        // Checked first for a clearer message; SQLITE_OPEN_READONLY would not create the file
        // anyway.
        if (!std::filesystem::exists(path, ec)) {
            error = "the ledger " + path + " does not exist";
            return nullptr;
        }
    } else {
        // The writer creates the ledger's folder so SQLite can create the file in a folder that
        // did not yet exist.
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        if (!folder.empty())
            std::filesystem::create_directories(folder, ec);  // failing here, the open names the reason
    }
    sqlite3* db = nullptr;
    const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error =
            "cannot open the ledger " + path + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close_v2(db);
        return nullptr;
    }
    // From here every failure closes the connection before returning.
    auto fail = [&](const std::string& reason) -> std::unique_ptr<LedgerStore> {
        error = reason;
        sqlite3_close_v2(db);
        return nullptr;
    };
    sqlite3_extended_result_codes(db, 1);
    // Waits up to 5 seconds for another connection's lock instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    // Up to 16 MB of pages in memory (SQLite's default: 2 MB), so that the
    // plate index (about 20 bytes a row) stays there between two searches.
    std::string ignored;
    // A negative cache_size counts KiB, so -16384 is 16 MiB; a failure here only costs speed and
    // is ignored.
    Exec(db, "PRAGMA cache_size = -16384", ignored);

    int version = 0;
    std::string reason;
    if (!ReadUserVersion(db, version, reason))
        return fail("cannot read the ledger " + path + ": " + reason);
    // A newer file is refused in both modes and left as it is.
    if (version > kCurrentVersion)
        return fail("the ledger " + path + " has schema version " + std::to_string(version) +
                    ", newer than this program knows (" + std::to_string(kCurrentVersion) +
                    "); it is left as it is");
    if (readOnly) {
        // A reader never migrates; the file must already be at the current version.
        if (version != kCurrentVersion)
            return fail("the ledger " + path + " has schema version " + std::to_string(version) + ", not " +
                        std::to_string(kCurrentVersion) + "; the station migrates it when it opens it");
        return std::unique_ptr<LedgerStore>(new LedgerStore(db, true));
    }

    {
        // journal_mode answers with the mode in effect, which may differ from the one asked for;
        // only "wal" is accepted.
        Statement journal(db, "PRAGMA journal_mode=WAL");
        if (!journal || sqlite3_step(journal.get()) != SQLITE_ROW)
            return fail("cannot switch the ledger " + path + " to WAL: " + sqlite3_errmsg(db));
        const std::string mode = ColumnText(journal.get(), 0);
        if (mode != "wal")
            return fail("the ledger " + path + " stays in journal mode " + mode + ", not WAL");
    }
    // FULL syncs at each commit, so a committed row is on disk when the commit returns.
    if (!Exec(db, "PRAGMA synchronous=FULL", reason))
        return fail("cannot set the ledger " + path + " to synchronous writes: " + reason);
    // Migrate writes its own message into error.
    if (version < kCurrentVersion && !Migrate(db, path, error)) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    return std::unique_ptr<LedgerStore>(new LedgerStore(db, false));
}

bool LedgerStore::Append(LedgerEntry& entry, std::string& error) {
    // The entry is moved into a one-item batch and back, so on success the caller's entry carries
    // its new id and hash.
    std::vector<LedgerEntry> one;
    one.push_back(std::move(entry));
    const bool ok = AppendAll(one, error);
    entry = std::move(one.front());
    return ok;
}

bool LedgerStore::AppendAll(std::vector<LedgerEntry>& entries, std::string& error) {
    if (readOnly_) {
        error = "the ledger is open read-only";
        return false;
    }
    // An empty batch writes nothing and opens no transaction.
    if (entries.empty())
        return true;
    Statements& s = *statements_;
    // The last hash is taken in id order, the order the chain follows.
    sqlite3_stmt* lastHash = s.Get(s.lastHash, "SELECT hash FROM events ORDER BY id DESC LIMIT 1");
    sqlite3_stmt* anchor = s.Get(s.anchor, "SELECT value FROM meta WHERE key = 'chain_anchor'");
    sqlite3_stmt* insert = s.Get(
        s.insert,
        "INSERT INTO events (time_ms, camera, camera_address, plate, colour, grid_number, detail_id, "
        "deliver_no, "
        "outcome, outcome_text, account, emission, emission_message, consignor, print, report, barriers, "
        "event_to_barrier_ms, pictures, prev_hash, hash) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, "
        "?21)");
    if (lastHash == nullptr || anchor == nullptr || insert == nullptr) {
        error = std::string("the ledger could not be written: ") + sqlite3_errmsg(db_);
        return false;
    }

    // Every early return below rolls the transaction back through its destructor, so a failed
    // batch leaves no rows.
    WriteTransaction transaction(db_);
    std::string reason;
    if (!transaction.Begin(reason)) {
        error = "the ledger could not be written: " + reason;
        return false;
    }
    std::string prev;
    if (!ChainEnd(lastHash, anchor, prev)) {
        error = std::string("the ledger's last hash could not be read: ") + sqlite3_errmsg(db_);
        return false;
    }

    std::vector<std::pair<std::int64_t, std::string>> written;
    written.reserve(entries.size());
    for (const LedgerEntry& entry : entries) {
        // Each row hashes its predecessor's hash with its own canonical text, so rows of one batch
        // chain to each other: the second row's prev is the first row's hash.
        std::string hash = Sha256Hex(prev + entry.CanonicalText());
        if (hash.empty()) {
            error = "the ledger could not be written: SHA-256 failed";
            return false;
        }
        const std::string barriers = EncodeBarriers(entry.barriers);
        const std::string pictures = EncodePictures(entry.pictures);
        // Declared after barriers and pictures, so it clears the bindings before those strings are
        // destroyed.
        ResetOnExit reset(insert);
        sqlite3_bind_int64(insert, 1, entry.timeMs);
        BindText(insert, 2, entry.camera);
        BindText(insert, 3, entry.cameraAddress);
        BindText(insert, 4, entry.plate);
        BindText(insert, 5, entry.colour);
        sqlite3_bind_int(insert, 6, entry.gridNumber);
        BindText(insert, 7, entry.detailId);
        BindText(insert, 8, entry.deliverNo);
        sqlite3_bind_text(insert, 9, OutcomeName(entry.outcome), -1, SQLITE_STATIC);
        BindText(insert, 10, entry.outcomeText);
        BindText(insert, 11, entry.account);
        sqlite3_bind_text(insert, 12, EmissionCheckName(entry.emission), -1, SQLITE_STATIC);
        BindText(insert, 13, entry.emissionMessage);
        BindText(insert, 14, entry.consignor);
        sqlite3_bind_text(insert, 15, PrintResultName(entry.print), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 16, ReportResultName(entry.report), -1, SQLITE_STATIC);
        BindText(insert, 17, barriers);
        // An absent value and NaN are both stored as NULL.
        if (entry.eventToBarrierMs && !std::isnan(*entry.eventToBarrierMs))
            sqlite3_bind_double(insert, 18, *entry.eventToBarrierMs);
        else
            sqlite3_bind_null(insert, 18);
        BindText(insert, 19, pictures);
        BindText(insert, 20, prev);
        BindText(insert, 21, hash);
        if (sqlite3_step(insert) != SQLITE_DONE) {
            error = std::string("the ledger could not be written: ") + sqlite3_errmsg(db_);
            return false;
        }
        // Ids and hashes are kept aside and given to the entries only after the commit, so a
        // failed batch leaves the entries as they were.
        written.emplace_back(sqlite3_last_insert_rowid(db_), hash);
        prev = std::move(hash);
    }
    if (!transaction.Commit(reason)) {
        error = "the ledger could not be written: " + reason;
        return false;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].id = written[i].first;
        entries[i].hash = std::move(written[i].second);
    }
    return true;
}

// Newest first, at most limit rows; limit 0 returns nothing without a query. With the plate index,
// the inner query picks at most limit ids from the index and the outer one fetches only those rows
// from the table.
std::vector<LedgerEntry> LedgerStore::Search(const LedgerFilter& filter, std::size_t limit) {
    lastError_.clear();
    std::vector<LedgerEntry> rows;
    if (limit == 0)
        return rows;
    const std::string sql = ScanPlateIndex(filter)
                                ? std::string("SELECT ") + kEventColumns +
                                      " FROM events WHERE id IN (SELECT id" + FromOf(filter) +
                                      WhereOf(filter) + " ORDER BY id DESC LIMIT :limit) ORDER BY id DESC"
                                : std::string("SELECT ") + kEventColumns + " FROM events" + WhereOf(filter) +
                                      " ORDER BY id DESC LIMIT :limit";
    Statement statement(db_, sql);
    if (!statement) {
        lastError_ = sqlite3_errmsg(db_);
        return rows;
    }
    BindFilter(statement.get(), filter);
    // A limit above INT64_MAX is clamped to it.
    sqlite3_bind_int64(
        statement.get(), sqlite3_bind_parameter_index(statement.get(), ":limit"),
        limit > static_cast<std::size_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(limit));
    int rc;
    std::string problem;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        LedgerEntry entry;
        // An unreadable row is still returned with what could be read; the first such row is named
        // in lastError_.
        if (!RowToEntry(statement.get(), entry, nullptr, problem))
            NoteUnreadable(entry, problem);
        rows.push_back(std::move(entry));
    }
    if (rc != SQLITE_DONE) {
        lastError_ = sqlite3_errmsg(db_);
        // A step error discards the rows read so far, so a partial result is never returned as
        // complete.
        rows.clear();
    }
    return rows;
}

std::int64_t LedgerStore::Count(const LedgerFilter& filter) {
    lastError_.clear();
    // The same FROM and WHERE as Search, so the count matches what Search would find without a
    // limit.
    Statement statement(db_, "SELECT COUNT(*)" + FromOf(filter) + WhereOf(filter));
    if (!statement) {
        lastError_ = sqlite3_errmsg(db_);
        return 0;
    }
    BindFilter(statement.get(), filter);
    if (sqlite3_step(statement.get()) != SQLITE_ROW) {
        lastError_ = sqlite3_errmsg(db_);
        return 0;
    }
    return sqlite3_column_int64(statement.get(), 0);
}

// Oldest first, one row at a time, without Search's plate-index choice. visit returning false
// stops the walk and still counts as success; false comes back only when the query fails, with
// lastError_ set.
bool LedgerStore::ForEach(const LedgerFilter& filter, const std::function<bool(const LedgerEntry&)>& visit) {
    lastError_.clear();
    const std::string sql =
        std::string("SELECT ") + kEventColumns + " FROM events" + WhereOf(filter) + " ORDER BY id";
    Statement statement(db_, sql);
    if (!statement) {
        lastError_ = sqlite3_errmsg(db_);
        return false;
    }
    BindFilter(statement.get(), filter);
    int rc;
    std::string problem;
    // One entry is reused for every row; RowToEntry assigns each of its fields, so nothing carries
    // over from the previous row.
    LedgerEntry entry;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        if (!RowToEntry(statement.get(), entry, nullptr, problem))
            NoteUnreadable(entry, problem);
        if (!visit(entry))
            return true;
    }
    if (rc != SQLITE_DONE) {
        lastError_ = sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

// Null both for an absent id and for a failed query; lastError_ tells them apart. An unreadable
// row is returned with the problem noted.
std::optional<LedgerEntry> LedgerStore::ById(std::int64_t id) {
    lastError_.clear();
    Statement statement(db_, std::string("SELECT ") + kEventColumns + " FROM events WHERE id = ?1");
    if (!statement) {
        lastError_ = sqlite3_errmsg(db_);
        return std::nullopt;
    }
    sqlite3_bind_int64(statement.get(), 1, id);
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_ROW) {
        LedgerEntry entry;
        std::string problem;
        if (!RowToEntry(statement.get(), entry, nullptr, problem))
            NoteUnreadable(entry, problem);
        return entry;
    }
    if (rc != SQLITE_DONE)
        lastError_ = sqlite3_errmsg(db_);
    return std::nullopt;
}

LedgerVerification LedgerStore::Verify() {
    lastError_.clear();
    LedgerVerification result;
    // Returns a copy of result after marking it not intact; lastError_ gets the bare reason.
    auto cannot = [&](const std::string& why) {
        result.intact = false;
        result.reason = "the check could not run: " + why;
        lastError_ = why;
        return result;
    };
    // Without the snapshot, a RemoveOlderThan between reading the anchor and reading the rows
    // could make an intact chain look broken.
    ReadTransaction snapshot(db_);  // the anchor and the rows of one moment
    std::string prev;
    {
        Statement anchor(db_, "SELECT value FROM meta WHERE key = 'chain_anchor'");
        if (!anchor)
            return cannot(sqlite3_errmsg(db_));
        const int rc = sqlite3_step(anchor.get());
        if (rc == SQLITE_ROW)
            prev = ColumnText(anchor.get(), 0);
        else if (rc == SQLITE_DONE)
            prev = kGenesisHash;
        else
            return cannot(sqlite3_errmsg(db_));
    }
    Statement rows(db_, std::string("SELECT ") + kEventColumns + " FROM events ORDER BY id");
    if (!rows)
        return cannot(sqlite3_errmsg(db_));
    LedgerEntry entry;
    std::string storedPrev;
    std::string problem;
    bool first = true;
    int rc;
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
        // Counted before the check, so rowsChecked includes a row that fails.
        ++result.rowsChecked;
        auto broken = [&](const std::string& why) {
            result.intact = false;
            // entry.id is set even when RowToEntry fails, since the id is read first.
            result.firstBadId = entry.id;
            result.reason = "row " + std::to_string(entry.id) + ": " + why;
            return result;
        };
        if (!RowToEntry(rows.get(), entry, &storedPrev, problem))
            return broken(problem);
        const std::string canonical = entry.CanonicalText();
        if (Sha256Hex(prev + canonical) != entry.hash) {
            // The row still matches its own stored link, so its content is intact and the fault
            // lies in the link. Example: rows 1, 2, 3 with row 2 deleted; row 3 hashes right with
            // row 2's hash but not with row 1's.
            if (storedPrev != prev && Sha256Hex(storedPrev + canonical) == entry.hash) {
                return broken(first ? "it does not follow the chain's anchor (rows before it were removed, "
                                      "or the anchor was changed)"
                                    : "it does not follow the row before it (a row between them was removed, "
                                      "or the row before it was rewritten)");
            }
            return broken("its content does not match its hash (changed after it was written)");
        }
        // The next row must chain to this row's hash.
        prev = entry.hash;
        first = false;
    }
    if (rc != SQLITE_DONE)
        return cannot(sqlite3_errmsg(db_));
    return result;
}

// Returns the number of rows removed, 0 when none is old, -1 on failure with error set.
std::int64_t LedgerStore::RemoveOlderThan(std::int64_t beforeMs, std::string& error) {
    if (readOnly_) {
        error = "the ledger is open read-only";
        return -1;
    }
    WriteTransaction transaction(db_);
    std::string reason;
    auto failed = [&](const std::string& why) -> std::int64_t {
        error = "old ledger rows could not be removed: " + why;
        return -1;
    };
    if (!transaction.Begin(reason))
        return failed(reason);
    // The chain is in the order of the ids: only its beginning can go, up to
    // the first row that is not old (a row of a clock set back stays, with
    // what follows it).
    std::int64_t lastRemoved = 0;
    std::string lastHash;
    {
        // The last id before the first row with time_ms >= beforeMs; with no such row, the last id
        // of all. Example: times 10, 40, 20, 50 for ids 1 to 4 and beforeMs 30: the first new row
        // is id 2, so only id 1 goes and id 3, though old, stays.
        Statement statement(db_,
                            "SELECT id, hash FROM events WHERE id < "
                            "coalesce((SELECT min(id) FROM events WHERE time_ms >= ?1), 9223372036854775807) "
                            "ORDER BY id DESC LIMIT 1");
        if (!statement)
            return failed(sqlite3_errmsg(db_));
        sqlite3_bind_int64(statement.get(), 1, beforeMs);
        const int rc = sqlite3_step(statement.get());
        if (rc == SQLITE_DONE)
            return 0;  // nothing old
        if (rc != SQLITE_ROW)
            return failed(sqlite3_errmsg(db_));
        lastRemoved = sqlite3_column_int64(statement.get(), 0);
        lastHash = ColumnText(statement.get(), 1);
    }
    {
        // The anchor becomes the hash of the last removed row, which the first remaining row, or
        // the next appended one when all go, chains to; writing it in the same transaction as the
        // delete keeps the two in step.
        Statement anchor(db_, "INSERT OR REPLACE INTO meta (key, value) VALUES ('chain_anchor', ?1)");
        if (!anchor)
            return failed(sqlite3_errmsg(db_));
        BindText(anchor.get(), 1, lastHash);
        if (sqlite3_step(anchor.get()) != SQLITE_DONE)
            return failed(sqlite3_errmsg(db_));
    }
    std::int64_t removed = 0;
    {
        Statement remove(db_, "DELETE FROM events WHERE id <= ?1");
        if (!remove)
            return failed(sqlite3_errmsg(db_));
        sqlite3_bind_int64(remove.get(), 1, lastRemoved);
        if (sqlite3_step(remove.get()) != SQLITE_DONE)
            return failed(sqlite3_errmsg(db_));
        // Counts the rows of this DELETE only.
        removed = sqlite3_changes64(db_);
    }
    if (!transaction.Commit(reason))
        return failed(reason);
    return removed;
}

// slot picks which kept statement of Statements to prepare and reuse. Parameters 1 and 2 are
// always the key and bindMore binds the rest; with mustExist, a statement that changes no row
// fails as a missing record.
bool LedgerStore::WritePrintRecord(sqlite3_stmt* Statements::*slot, const char* sql, const PrintKey& key,
                                   const std::function<void(sqlite3_stmt*)>& bindMore, bool mustExist,
                                   std::string& error) {
    if (readOnly_) {
        error = "the ledger is open read-only";
        return false;
    }
    Statements& s = *statements_;
    sqlite3_stmt* statement = s.Get(s.*slot, sql);
    if (statement == nullptr) {
        error = std::string("the print record could not be written: ") + sqlite3_errmsg(db_);
        return false;
    }
    ResetOnExit reset(statement);
    BindText(statement, 1, key.detailId);
    BindText(statement, 2, key.plate);
    if (bindMore)
        bindMore(statement);
    if (sqlite3_step(statement) != SQLITE_DONE) {
        error = std::string("the print record could not be written: ") + sqlite3_errmsg(db_);
        return false;
    }
    // sqlite3_changes counts the rows changed by the statement just stepped on this connection.
    if (mustExist && sqlite3_changes(db_) == 0) {
        error = "no print record for " + KeyText(key);
        return false;
    }
    return true;
}

// INSERT OR REPLACE: beginning a print for a key that already has a record starts it over in state
// began.
bool LedgerStore::BeginPrint(const PrintRecord& record, std::string& error) {
    return WritePrintRecord(
        &Statements::beginPrint,
        "INSERT OR REPLACE INTO note_prints (detail_id, plate, state, began_ms, print_time, deliver_no, "
        "ship) "
        "VALUES (?1, ?2, 'began', ?3, ?4, ?5, ?6)",
        record.key,
        [&](sqlite3_stmt* statement) {
            sqlite3_bind_int64(statement, 3, record.beganMs);
            BindText(statement, 4, record.printTime);
            BindText(statement, 5, record.deliverNo);
            sqlite3_bind_int(statement, 6, record.ship ? 1 : 0);
        },
        false, error);
}

// Fails when the key has no record, rather than creating one.
bool LedgerStore::MarkPrinted(const PrintKey& key, const std::string& printTime, std::string& error) {
    return WritePrintRecord(
        &Statements::markPrinted,
        "UPDATE note_prints SET state = 'printed', print_time = ?3 WHERE detail_id = ?1 AND plate = ?2", key,
        [&](sqlite3_stmt* statement) { BindText(statement, 3, printTime); }, true, error);
}

// Only an existing record can be marked; its print time is left as it was.
bool LedgerStore::MarkReported(const PrintKey& key, std::string& error) {
    return WritePrintRecord(&Statements::markReported,
                            "UPDATE note_prints SET state = 'reported' WHERE detail_id = ?1 AND plate = ?2",
                            key, {}, true, error);
}

// Forgetting a key that has no record is not an error.
bool LedgerStore::ForgetPrint(const PrintKey& key, std::string& error) {
    return WritePrintRecord(&Statements::forgetPrint,
                            "DELETE FROM note_prints WHERE detail_id = ?1 AND plate = ?2", key, {}, false,
                            error);
}

// Null both when there is no record and when the query fails; lastError_ tells them apart.
std::optional<PrintRecord> LedgerStore::FindPrint(const PrintKey& key) {
    lastError_.clear();
    Statements& s = *statements_;
    sqlite3_stmt* statement =
        s.Get(s.findPrint,
              "SELECT detail_id, plate, state, began_ms, print_time, deliver_no, ship FROM note_prints "
              "WHERE detail_id = ?1 AND plate = ?2");
    if (statement == nullptr) {
        lastError_ = sqlite3_errmsg(db_);
        return std::nullopt;
    }
    ResetOnExit reset(statement);
    BindText(statement, 1, key.detailId);
    BindText(statement, 2, key.plate);
    const int rc = sqlite3_step(statement);
    // The record is read before the guard resets the statement, since the return value is built
    // before destructors run.
    if (rc == SQLITE_ROW)
        return RowToPrint(statement);
    if (rc != SQLITE_DONE)
        lastError_ = sqlite3_errmsg(db_);
    return std::nullopt;
}

// Records printed but not yet reported, oldest began_ms first; the key columns break ties so the
// order is stable.
std::vector<PrintRecord> LedgerStore::UnreportedPrints() {
    lastError_.clear();
    std::vector<PrintRecord> records;
    Statements& s = *statements_;
    sqlite3_stmt* statement =
        s.Get(s.unreported,
              "SELECT detail_id, plate, state, began_ms, print_time, deliver_no, ship FROM note_prints "
              "WHERE state = 'printed' ORDER BY began_ms, detail_id, plate");
    if (statement == nullptr) {
        lastError_ = sqlite3_errmsg(db_);
        return records;
    }
    ResetOnExit reset(statement);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) records.push_back(RowToPrint(statement));
    if (rc != SQLITE_DONE) {
        lastError_ = sqlite3_errmsg(db_);
        // A step error discards the records read so far.
        records.clear();
    }
    return records;
}

}  // namespace gs
