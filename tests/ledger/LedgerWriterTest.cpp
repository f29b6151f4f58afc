/*
 * Drives LedgerWriter against a ledger file in a temporary app folder and checks both what reaches
 * the database and what the writer reports from its own thread. Tests post rows built by Row, then
 * either wait with WaitIdle or poll the writer's counters through WaitFor. Afterwards they reopen
 * the file read-only through ReadStore to count rows, fetch them and verify the hash chain.
 * Reports gathers the failure and written callbacks under one mutex, so the test thread can read
 * them while the writer runs. Failures are provoked from outside the writer: by folder
 * permissions, by a directory in the file's place, or by a trigger installed with ExecByHand on a
 * second connection.
 */
#include "ledger/LedgerStore.h"
#include "ledger/LedgerWriter.h"

#include "TempAppDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace gs {
namespace {

using namespace std::chrono_literals;
using test::TempAppDir;

// Builds a distinct row for each index. Time and plate both step with i, so a stored row can be
// matched back to the index it was posted with.
LedgerEntry Row(int i) {
    LedgerEntry e;
    e.timeMs = 1735689600000LL + i;
    e.camera = "entry1";
    e.plate = "皖E" + std::to_string(100000 + i);
    e.outcome = LedgerOutcome::kEntered;
    e.outcomeText = "登记成功";
    // The barrier time lies 100 ms after the event, which agrees with eventToBarrierMs.
    e.barriers = {{"entry1", e.timeMs + 100}};
    e.eventToBarrierMs = 100.0;
    return e;
}

// Runs SQL on its own connection, separate from the writer's. The busy timeout lets it wait up to
// five seconds for the writer's lock instead of failing at once.
void ExecByHand(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds timeout) {
    // Checks the condition before each deadline test. It returns true as soon as the condition
    // holds, and false only if the condition is still false after the deadline. A zero timeout
    // still checks once.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// What the writer told, from its thread.
struct Reports {
    std::mutex mutex;
    std::vector<std::string> failures;
    std::vector<LedgerEntry> written;

    // Each callback captures this, so the Reports must outlive the writer that calls it. Every
    // test declares Reports before its writer, so the writer is destroyed first.
    LedgerWriter::FailureReport OnFailure() {
        return [this](const std::string& reason) {
            std::lock_guard<std::mutex> lock(mutex);
            failures.push_back(reason);
        };
    }
    LedgerWriter::WrittenReport OnWritten() {
        return [this](const LedgerEntry& entry) {
            std::lock_guard<std::mutex> lock(mutex);
            written.push_back(entry);
        };
    }
    // The counters take the lock because the callbacks push from the writer's thread.
    std::size_t Failures() {
        std::lock_guard<std::mutex> lock(mutex);
        return failures.size();
    }
    std::size_t Written() {
        std::lock_guard<std::mutex> lock(mutex);
        return written.size();
    }
};

std::unique_ptr<LedgerStore> ReadStore(const std::string& path) {
    std::string error;
    auto store = LedgerStore::Open(path, LedgerStore::Access::kReadOnly, error);
    EXPECT_TRUE(store) << error;
    return store;
}

TEST(LedgerWriter, RowsArriveInOrderWithIdsAndAChain) {
    TempAppDir dir;
    const std::string path = dir.File("Log/ledger.db");
    Reports reports;
    LedgerWriter writer(path, reports.OnFailure(), reports.OnWritten());
    // A fresh writer with nothing posted is idle at once, even with no time to wait.
    EXPECT_TRUE(writer.WaitIdle(0ms));
    for (int i = 0; i < 1000; ++i)
        writer.Post(Row(i));
    ASSERT_TRUE(writer.WaitIdle(10s));
    EXPECT_EQ(writer.WriteErrors(), 0u);
    EXPECT_EQ(writer.Dropped(), 0u);
    EXPECT_EQ(reports.Failures(), 0u);

    ASSERT_EQ(reports.Written(), 1000u);  // all told before WaitIdle returned
    for (int i = 0; i < 1000; ++i) {
        // Ids start at 1 and follow posting order, and every row carries a 64-character hash.
        EXPECT_EQ(reports.written[i].id, i + 1);
        EXPECT_EQ(reports.written[i].plate, Row(i).plate);
        EXPECT_EQ(reports.written[i].hash.size(), 64u);
    }
    auto store = ReadStore(path);
    ASSERT_TRUE(store);
    const LedgerVerification check = store->Verify();
    EXPECT_TRUE(check.intact) << check.reason;
    EXPECT_EQ(check.rowsChecked, 1000);
    const auto last = store->ById(1000);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->plate, Row(999).plate);
    // The stored row's hash equals the reported one, so the written report carries the row as it
    // was stored.
    EXPECT_EQ(last->hash, reports.written.back().hash);
}

TEST(LedgerWriter, DestructorWritesWhatIsQueued) {
    TempAppDir dir;
    const std::string path = dir.File("Log/ledger.db");
    {
        // There are no callbacks and no WaitIdle here, so leaving the scope alone must get all 700
        // queued rows written.
        LedgerWriter writer(path, {});
        for (int i = 0; i < 700; ++i)
            writer.Post(Row(i));
    }
    auto store = ReadStore(path);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->Count(LedgerFilter{}), 700);
    EXPECT_TRUE(store->Verify().intact);
}

// A folder the ledger cannot be created in: the writer tells once, keeps the
// rows, and writes them all once the folder takes them.
TEST(LedgerWriter, UnwritableFolderIsToldOnceAndNothingIsLost) {
    TempAppDir dir;
    const std::string folder = dir.File("Log");
    const std::string path = folder + "/ledger.db";
    std::filesystem::create_directories(folder);
    // Mode 0555 leaves the folder readable and enterable but not writable, so creating ledger.db
    // inside it fails.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    // As root the folder's mode stops nothing: a folder where the file should
    // be stops the open instead.
    bool asDirectory = false;
    {
        const std::string probe = folder + "/probe";
        // If the probe file gets written anyway, the mode binds nothing. The folder is then opened
        // up again and a directory takes the database's path.
        std::ofstream(probe) << "x";
        if (std::filesystem::exists(probe)) {
            std::filesystem::remove(probe);
            ::chmod(folder.c_str(), 0755);
            std::filesystem::create_directory(path);
            asDirectory = true;
        }
    }

    Reports reports;
    LedgerWriter writer(path, reports.OnFailure(), reports.OnWritten());
    for (int i = 0; i < 10; ++i)
        writer.Post(Row(i));
    // At least three errors show that the writer keeps retrying. WaitIdle then fails because the
    // ten rows are still pending.
    ASSERT_TRUE(WaitFor([&] { return writer.WriteErrors() >= 3; }, 10s)) << "asDirectory " << asDirectory;
    EXPECT_FALSE(writer.WaitIdle(50ms));
    for (int i = 10; i < 20; ++i)
        writer.Post(Row(i));
    // More posts bring a fourth error, yet there is still one failure report, because a spell is
    // told once however many attempts or posts it spans.
    ASSERT_TRUE(WaitFor([&] { return writer.WriteErrors() >= 4; }, 10s));
    {
        std::lock_guard<std::mutex> lock(reports.mutex);
        ASSERT_EQ(reports.failures.size(), 1u);
        EXPECT_NE(reports.failures[0].find("ledger"), std::string::npos) << reports.failures[0];
        EXPECT_TRUE(reports.written.empty());
    }
    EXPECT_EQ(writer.Dropped(), 0u);

    // Undoes whichever block was set up, after which the writer, still retrying, writes all 20
    // rows.
    if (asDirectory)
        std::filesystem::remove(path);
    else
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_TRUE(writer.WaitIdle(10s));
    EXPECT_EQ(reports.Failures(), 1u);
    ASSERT_EQ(reports.Written(), 20u);
    auto store = ReadStore(path);
    ASSERT_TRUE(store);
    const auto rows = store->Search(LedgerFilter{}, 100);
    ASSERT_EQ(rows.size(), 20u);
    // Search returns the newest row first, so the row posted last (index 19) sits at position 0.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(rows[19 - i].plate, Row(i).plate);
    EXPECT_TRUE(store->Verify().intact);
}

// A write the database refuses (here a trigger), twice with a success in
// between: two reports; the failing spell's rows are written afterwards.
TEST(LedgerWriter, EachSpellOfFailuresIsToldOnce) {
    TempAppDir dir;
    const std::string path = dir.File("Log/ledger.db");
    Reports reports;
    LedgerWriter writer(path, reports.OnFailure(), reports.OnWritten());
    writer.Post(Row(0));
    ASSERT_TRUE(writer.WaitIdle(5s));

    for (int spell = 1; spell <= 2; ++spell) {
        SCOPED_TRACE(spell);
        // The trigger makes every insert into events abort, and its message reaches the failure
        // report.
        ExecByHand(path,
                   "CREATE TRIGGER refuse BEFORE INSERT ON events BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
        const auto errors = writer.WriteErrors();
        writer.Post(Row(spell * 10));
        // Two more errors prove that a retry happened inside the spell. The failure count equals
        // the spell number, so the second error adds no report.
        ASSERT_TRUE(WaitFor([&] { return writer.WriteErrors() >= errors + 2; }, 10s));
        EXPECT_EQ(reports.Failures(), static_cast<std::size_t>(spell));
        ExecByHand(path, "DROP TRIGGER refuse");
        // Dropping the trigger ends the spell and lets the pending row be written. The next spell
        // therefore starts a new report.
        ASSERT_TRUE(writer.WaitIdle(5s));
    }
    {
        std::lock_guard<std::mutex> lock(reports.mutex);
        ASSERT_EQ(reports.failures.size(), 2u);
        EXPECT_NE(reports.failures[0].find("refused by the test"), std::string::npos) << reports.failures[0];
    }
    auto store = ReadStore(path);
    // The three rows are Row(0) plus one row from each of the two spells.
    EXPECT_EQ(store->Count(LedgerFilter{}), 3);
    EXPECT_TRUE(store->Verify().intact);
}

TEST(LedgerWriter, DropsTheOldestRowsBeyondTheLimitWhileFailing) {
    TempAppDir dir;
    const std::string path = dir.File("Log/ledger.db");
    Reports reports;
    LedgerWriter writer(path, reports.OnFailure());
    // This first row creates the ledger and its events table, which must exist before the trigger
    // can be added.
    writer.Post(Row(-1));
    ASSERT_TRUE(writer.WaitIdle(5s));
    ExecByHand(path, "CREATE TRIGGER refuse BEFORE INSERT ON events BEGIN SELECT RAISE(ABORT, 'full'); END");

    // Five rows go past kMaxPending while inserts fail. The queue keeps the newest kMaxPending
    // rows and counts the five oldest as dropped.
    const int total = static_cast<int>(LedgerWriter::kMaxPending) + 5;
    for (int i = 0; i < total; ++i)
        writer.Post(Row(i));
    const auto errors = writer.WriteErrors();
    ASSERT_TRUE(WaitFor([&] { return writer.WriteErrors() > errors; }, 10s));
    EXPECT_EQ(writer.Dropped(), 5u);

    ExecByHand(path, "DROP TRIGGER refuse");
    ASSERT_TRUE(writer.WaitIdle(60s));
    auto store = ReadStore(path);
    // Row(-1) has id 1, so after it come the kMaxPending kept rows, and id 2 is the oldest kept
    // row, Row(5).
    EXPECT_EQ(store->Count(LedgerFilter{}), static_cast<std::int64_t>(LedgerWriter::kMaxPending) + 1);
    const auto second = store->ById(2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->plate, Row(5).plate);  // rows 0..4 went
    EXPECT_EQ(reports.Failures(), 1u);
}

TEST(LedgerWriter, DestructorGivesUpOnAFailingLedger) {
    TempAppDir dir;
    const std::string path = dir.File("Log/ledger.db");
    // A directory at the database's path makes every open fail.
    std::filesystem::create_directories(path);  // never opens
    const auto start = std::chrono::steady_clock::now();
    {
        LedgerWriter writer(path, {});
        writer.Post(Row(0));
    }
    // The destructor must stop retrying within this bound instead of waiting for a write that
    // cannot succeed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
}

}  // namespace
}  // namespace gs
