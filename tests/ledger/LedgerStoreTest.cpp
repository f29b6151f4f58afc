/*
 * Tests LedgerStore, the SQLite file that holds passage rows and print records. Append and
 * AppendAll give each row an ascending id and a 64-character hash chained to the previous row.
 * Rows are read back through ById, Search (newest first), ForEach (oldest first) and Count, each
 * under a LedgerFilter. Verify walks the chain and reports the first row whose content or link no
 * longer fits; ExecByHand edits the file over a separate connection to create such damage. Other
 * tests cover trimming, schema versions on open, read-only access, two writers, and print records
 * that survive reopening and a killed process.
 */
#include "ledger/LedgerStore.h"

#include "TempAppDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <thread>

namespace gs {
namespace {

using test::TempAppDir;

// Milliseconds in a day, used to place rows on whole days.
constexpr std::int64_t kDay = 24LL * 3600 * 1000;
constexpr std::int64_t kStart = 1735689600000LL;  // 2025-01-01 00:00 UTC

// A row as a lane writes it.
LedgerEntry LaneEntry(int i) {
    // Rows are one minute apart. Even i gives entry1 with kEntered and odd i gives exit1 with
    // kExitDeparted. The address cycles through four values and the grid number through seven, so
    // neighbouring rows differ in many fields.
    LedgerEntry e;
    e.timeMs = kStart + i * 60000LL;
    e.camera = i % 2 == 0 ? "entry1" : "exit1";
    e.cameraAddress = "192.168.1." + std::to_string(10 + i % 4);
    e.plate = "皖E" + std::to_string(10000 + i);
    e.colour = "蓝";
    e.gridNumber = i % 7;
    // The detail id is a 19-digit number held as text. A double cannot hold this value exactly.
    e.detailId = std::to_string(1790000000000000001LL + i);
    e.deliverNo = "SH2025" + std::to_string(1000 + i);
    e.outcome = i % 2 == 0 ? LedgerOutcome::kEntered : LedgerOutcome::kExitDeparted;
    e.outcomeText = e.plate + " 登记成功";
    e.emission = EmissionCheck::kPassed;
    e.consignor = "澄岭炼铁分厂";
    e.print = PrintResult::kPrinted;
    e.report = ReportResult::kReported;
    e.barriers = {{e.camera, e.timeMs + 120}};
    e.eventToBarrierMs = 120.5;
    e.pictures = {"Log/Picture/2025/01/01/" + e.plate + ".jpg"};
    return e;
}

// Compares every field except id and hash, which the store assigns. eventToBarrierMs is compared
// first by presence and then by value. Comparing CanonicalText at the end also checks that the
// input to the chain's hash survives the round trip.
void ExpectSameFields(const LedgerEntry& a, const LedgerEntry& b) {
    EXPECT_EQ(a.timeMs, b.timeMs);
    EXPECT_EQ(a.camera, b.camera);
    EXPECT_EQ(a.cameraAddress, b.cameraAddress);
    EXPECT_EQ(a.plate, b.plate);
    EXPECT_EQ(a.colour, b.colour);
    EXPECT_EQ(a.gridNumber, b.gridNumber);
    EXPECT_EQ(a.detailId, b.detailId);
    EXPECT_EQ(a.deliverNo, b.deliverNo);
    EXPECT_EQ(a.outcome, b.outcome);
    EXPECT_EQ(a.outcomeText, b.outcomeText);
    EXPECT_EQ(a.account, b.account);
    EXPECT_EQ(a.emission, b.emission);
    EXPECT_EQ(a.emissionMessage, b.emissionMessage);
    EXPECT_EQ(a.consignor, b.consignor);
    EXPECT_EQ(a.print, b.print);
    EXPECT_EQ(a.report, b.report);
    EXPECT_EQ(a.barriers, b.barriers);
    EXPECT_EQ(a.eventToBarrierMs.has_value(), b.eventToBarrierMs.has_value());
    if (a.eventToBarrierMs && b.eventToBarrierMs) {
        EXPECT_EQ(*a.eventToBarrierMs, *b.eventToBarrierMs);
    }
    EXPECT_EQ(a.pictures, b.pictures);
    EXPECT_EQ(a.CanonicalText(), b.CanonicalText());
}

// Runs SQL on the file with a connection of its own, as a hand would.
void ExecByHand(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

class LedgerStoreTest : public ::testing::Test {
  protected:
    // A failed open is recorded as a non-fatal failure with the store's error. A null pointer is
    // returned, so callers still need ASSERT_TRUE.
    std::unique_ptr<LedgerStore> OpenStore(LedgerStore::Access access = LedgerStore::Access::kReadWrite) {
        std::string error;
        auto store = LedgerStore::Open(path_, access, error);
        EXPECT_TRUE(store) << error;
        return store;
    }

    // Adds LaneEntry rows [from, to) in a single AppendAll call.
    void AppendLaneRows(LedgerStore& store, int from, int to) {
        std::vector<LedgerEntry> rows;
        for (int i = from; i < to; ++i)
            rows.push_back(LaneEntry(i));
        std::string error;
        ASSERT_TRUE(store.AppendAll(rows, error)) << error;
    }

    TempAppDir dir_;
    // The path points into a Log subfolder of the temporary app directory.
    std::string path_ = dir_.File("Log/ledger.db");
};

// Every outcome below kLedgerOutcomeCount must have a distinct, non-empty name and caption, and
// must round trip by name. Names are case-sensitive, and the empty name is rejected.
TEST(LedgerEntryNames, OutcomesRoundTripByName) {
    std::set<std::string> names;
    std::set<std::string> captions;
    for (int i = 0; i < kLedgerOutcomeCount; ++i) {
        const auto outcome = static_cast<LedgerOutcome>(i);
        const std::string name = OutcomeName(outcome);
        ASSERT_FALSE(name.empty()) << i;
        EXPECT_EQ(OutcomeFromName(name), outcome) << name;
        names.insert(name);
        captions.insert(OutcomeCaption(outcome));
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kLedgerOutcomeCount));
    EXPECT_EQ(captions.size(), static_cast<std::size_t>(kLedgerOutcomeCount));
    EXPECT_STREQ(OutcomeName(LedgerOutcome::kEntered), "entered");
    EXPECT_STREQ(OutcomeName(LedgerOutcome::kPrintedBefore), "printed_before");
    EXPECT_STREQ(OutcomeName(LedgerOutcome::kReprint), "reprint");
    EXPECT_STREQ(OutcomeCaption(LedgerOutcome::kEntered), "已入场");
    EXPECT_STREQ(OutcomeCaption(LedgerOutcome::kReprint), "补打");
    EXPECT_FALSE(OutcomeFromName("Entered"));
    EXPECT_FALSE(OutcomeFromName(""));
}

TEST(LedgerEntryNames, ChecksAndResultsRoundTripByName) {
    // kNotChecked's name is the empty string, and the empty string maps back to kNotChecked in the
    // loop below.
    EXPECT_STREQ(EmissionCheckName(EmissionCheck::kNotChecked), "");
    EXPECT_STREQ(EmissionCheckName(EmissionCheck::kUnknownVehicle), "unknown_vehicle");
    EXPECT_STREQ(PrintResultName(PrintResult::kMaybePrinted), "maybe_printed");
    EXPECT_STREQ(ReportResultName(ReportResult::kFailed), "failed");
    for (auto v : {EmissionCheck::kNotChecked, EmissionCheck::kPassed, EmissionCheck::kRefused,
                   EmissionCheck::kUnknownVehicle})
        EXPECT_EQ(EmissionCheckFromName(EmissionCheckName(v)), v);
    for (auto v : {PrintResult::kNone, PrintResult::kPrinted, PrintResult::kLeftOpen, PrintResult::kFailed,
                   PrintResult::kMaybePrinted})
        EXPECT_EQ(PrintResultFromName(PrintResultName(v)), v);
    for (auto v : {ReportResult::kNone, ReportResult::kReported, ReportResult::kFailed})
        EXPECT_EQ(ReportResultFromName(ReportResultName(v)), v);
    EXPECT_FALSE(PrintResultFromName("PRINTED"));
}

// Every change of any field changes the canonical text, and moving text from
// one field to the next does too.
TEST(LedgerEntryCanonicalText, EveryFieldCounts) {
    // LaneEntry(3) has one barrier, one picture and a time to the barrier, so the changes below
    // can index [0] and dereference the optional.
    const LedgerEntry base = LaneEntry(3);
    const std::vector<std::function<void(LedgerEntry&)>> changes = {
        [](LedgerEntry& e) { e.timeMs += 1; },
        [](LedgerEntry& e) { e.camera += "x"; },
        [](LedgerEntry& e) { e.cameraAddress += "x"; },
        [](LedgerEntry& e) { e.plate += "x"; },
        [](LedgerEntry& e) { e.colour += "x"; },
        [](LedgerEntry& e) { e.gridNumber += 1; },
        [](LedgerEntry& e) { e.detailId += "x"; },
        [](LedgerEntry& e) { e.deliverNo += "x"; },
        [](LedgerEntry& e) { e.outcome = LedgerOutcome::kDuplicate; },
        [](LedgerEntry& e) { e.outcomeText += "x"; },
        [](LedgerEntry& e) { e.account += "x"; },
        [](LedgerEntry& e) { e.emission = EmissionCheck::kRefused; },
        [](LedgerEntry& e) { e.emissionMessage += "x"; },
        [](LedgerEntry& e) { e.consignor += "x"; },
        [](LedgerEntry& e) { e.print = PrintResult::kFailed; },
        [](LedgerEntry& e) { e.report = ReportResult::kFailed; },
        [](LedgerEntry& e) { e.barriers.push_back({"entry2", 5}); },
        [](LedgerEntry& e) { e.barriers[0].camera += "x"; },
        [](LedgerEntry& e) { e.barriers[0].timeMs += 1; },
        [](LedgerEntry& e) { e.eventToBarrierMs = 120.501; },
        [](LedgerEntry& e) { e.eventToBarrierMs = std::nextafter(*e.eventToBarrierMs, 1e9); },
        [](LedgerEntry& e) { e.eventToBarrierMs.reset(); },
        [](LedgerEntry& e) { e.pictures.push_back("b.jpg"); },
        [](LedgerEntry& e) { e.pictures[0] += "x"; },
        [](LedgerEntry& e) { e.pictures.clear(); },
        // Text moved from one field to its neighbour.
        [](LedgerEntry& e) {
            // Moving the plate's last character into the colour keeps the joined text the same.
            // The canonical text must therefore mark where each field ends.
            e.colour = e.plate.substr(e.plate.size() - 1) + e.colour;
            e.plate.pop_back();
        },
        [](LedgerEntry& e) {
            e.pictures = {"a", "b"};
        },
    };
    std::set<std::string> texts = {base.CanonicalText()};
    for (std::size_t i = 0; i < changes.size(); ++i) {
        LedgerEntry changed = base;
        changes[i](changed);
        EXPECT_NE(changed.CanonicalText(), base.CanonicalText()) << "change " << i;
        texts.insert(changed.CanonicalText());
    }
    // The 27 changed texts must differ from each other as well as from the base, so the set holds
    // 28 texts.
    EXPECT_EQ(texts.size(), changes.size() + 1);

    LedgerEntry one = base;
    // A ';' inside one picture must not read as two pictures.
    one.pictures = {"a;b"};
    LedgerEntry two = base;
    two.pictures = {"a", "b"};
    EXPECT_NE(one.CanonicalText(), two.CanonicalText());
    LedgerEntry withId = base;
    withId.id = 77;
    withId.hash = "abc";
    // Id and hash are not part of the canonical text, since the store sets them after the text is
    // built.
    EXPECT_EQ(withId.CanonicalText(), base.CanonicalText());
}

// Rows with odd values come back field by field, with the separators of the
// stored lists, quotes, newlines, Chinese text and empty values.
TEST_F(LedgerStoreTest, EveryFieldRoundTrips) {
    std::vector<LedgerEntry> rows;
    rows.push_back(LaneEntry(0));
    {
        // An entry with default values must also round trip.
        LedgerEntry e;  // everything empty or default
        rows.push_back(e);
    }
    {
        LedgerEntry e = LaneEntry(1);
        e.timeMs = -1;
        e.camera = "";
        e.cameraAddress = "a'b\"c";
        e.plate = "闽A·12345\n";
        e.colour = "黄绿";
        // The grid number is set to the largest int; case 4 uses a negative one.
        e.gridNumber = std::numeric_limits<int>::max();
        e.detailId = "1;2@3:4";
        e.deliverNo = "%_\\";
        e.outcome = LedgerOutcome::kManualEntry;
        e.outcomeText = "手动入场\r\n第二行\t'x'";
        e.account = "管理员 \"admin\"";
        e.emission = EmissionCheck::kUnknownVehicle;
        // The length is given explicitly so the NUL byte stays in the string. The store must keep
        // all 10 bytes.
        e.emissionMessage = std::string("nul\0inside", 10);
        e.consignor = "5:abcde;";
        e.print = PrintResult::kMaybePrinted;
        e.report = ReportResult::kFailed;
        // The barrier cameras contain the separators of the stored list. The empty camera and the
        // extreme int64 times check the encoding at its limits.
        e.barriers = {{"", 0},
                      {"entry1@2;3:x", std::numeric_limits<std::int64_t>::min()},
                      {"出口;", std::numeric_limits<std::int64_t>::max()}};
        // 0.1 + 0.2 is not exactly 0.3, so the exact comparison in ExpectSameFields checks every
        // bit.
        e.eventToBarrierMs = 0.1 + 0.2;
        e.pictures = {"", ";", "3:abc;", "a@b", "图片/车牌 1.jpg", "line\nbreak"};
        rows.push_back(e);
    }
    {
        LedgerEntry e = LaneEntry(2);
        e.outcome = LedgerOutcome::kReprint;
        e.gridNumber = -5;
        e.barriers.clear();
        // -0.0 and a list holding one empty picture are edge cases. A single empty picture must
        // stay distinct from no pictures at all.
        e.eventToBarrierMs = -0.0;
        e.pictures = {""};
        rows.push_back(e);
    }
    {
        LedgerEntry e = LaneEntry(4);
        e.eventToBarrierMs = std::numeric_limits<double>::infinity();
        rows.push_back(e);
    }
    {
        LedgerEntry e = LaneEntry(3);
        e.eventToBarrierMs = 1e300;
        e.barriers = {{"entry1", 1}, {"entry2", 2}};
        rows.push_back(e);
    }
    // Adds one row for each outcome, so every outcome name is written and parsed.
    for (int i = 0; i < kLedgerOutcomeCount; ++i) {
        LedgerEntry e = LaneEntry(10 + i);
        e.outcome = static_cast<LedgerOutcome>(i);
        rows.push_back(e);
    }

    auto store = OpenStore();
    ASSERT_TRUE(store);
    std::string error;
    LedgerEntry single = rows.front();
    // Append writes the new id and hash back into the entry it is given: id 1 for the first row
    // and a 64-character hash.
    ASSERT_TRUE(store->Append(single, error)) << error;
    EXPECT_EQ(single.id, 1);
    EXPECT_EQ(single.hash.size(), 64u);
    std::vector<LedgerEntry> rest(rows.begin() + 1, rows.end());
    // AppendAll fills ids and hashes into the vector in the same way, so written[i].id must equal
    // i + 1.
    ASSERT_TRUE(store->AppendAll(rest, error)) << error;

    std::vector<LedgerEntry> written = {single};
    written.insert(written.end(), rest.begin(), rest.end());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(written[i].id, static_cast<std::int64_t>(i + 1));
        const auto read = store->ById(written[i].id);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->id, written[i].id);
        EXPECT_EQ(read->hash, written[i].hash);
        // rows[i] is the original without id or hash, so only the content fields are compared.
        ExpectSameFields(*read, rows[i]);
    }
    // An id that does not exist gives an empty result.
    EXPECT_FALSE(store->ById(99999));
    // Stays empty because every row could be read back.
    EXPECT_TRUE(store->lastError().empty());

    // The same again after the file was closed and opened read-only.
    store.reset();
    auto reader = OpenStore(LedgerStore::Access::kReadOnly);
    ASSERT_TRUE(reader);
    // The limit of 1000 exceeds the row count. Search returns newest first, hence the reversed
    // index below.
    const auto all = reader->Search(LedgerFilter{}, 1000);
    ASSERT_EQ(all.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSameFields(all[rows.size() - 1 - i], rows[i]);
    }
    const LedgerVerification check = reader->Verify();
    EXPECT_TRUE(check.intact) << check.reason;
    EXPECT_EQ(check.rowsChecked, static_cast<std::int64_t>(rows.size()));
}

// The database keeps no NaN (it becomes NULL): such a time is kept as absent,
// and the chain does not mind.
TEST_F(LedgerStoreTest, TimeToBarrierThatIsNoNumberIsKeptAsAbsent) {
    auto store = OpenStore();
    LedgerEntry e = LaneEntry(1);
    // SQLite stores NaN as NULL. The canonical text of a NaN must therefore equal that of an
    // absent value, or Verify would see a hash mismatch.
    e.eventToBarrierMs = std::nan("");
    std::string error;
    ASSERT_TRUE(store->Append(e, error)) << error;
    const auto read = store->ById(e.id);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->eventToBarrierMs);
    EXPECT_EQ(read->CanonicalText(), e.CanonicalText());
    EXPECT_TRUE(store->Verify().intact);
}

TEST_F(LedgerStoreTest, ChainVerifiesAndLinksRows) {
    auto store = OpenStore();
    ASSERT_TRUE(store);
    // An empty store verifies as intact with zero rows checked.
    const LedgerVerification empty = store->Verify();
    EXPECT_TRUE(empty.intact);
    EXPECT_EQ(empty.rowsChecked, 0);

    AppendLaneRows(*store, 0, 30);
    for (int i = 30; i < 40; ++i) {  // one call each
        LedgerEntry e = LaneEntry(i);
        std::string error;
        ASSERT_TRUE(store->Append(e, error)) << error;
    }
    const LedgerVerification check = store->Verify();
    EXPECT_TRUE(check.intact) << check.reason;
    EXPECT_EQ(check.rowsChecked, 40);
    // firstBadId is 0 when nothing is wrong.
    EXPECT_EQ(check.firstBadId, 0);

    // Two equal rows still get different hashes (the chain).
    LedgerEntry a = LaneEntry(1);
    LedgerEntry b = LaneEntry(1);
    std::string error;
    ASSERT_TRUE(store->Append(a, error));
    ASSERT_TRUE(store->Append(b, error));
    // The contents are the same, but each hash also covers the hash before it.
    EXPECT_NE(a.hash, b.hash);
    EXPECT_EQ(b.id, a.id + 1);
}

// A hand's change of any one column of a row is found, with the row's id.
TEST_F(LedgerStoreTest, ChangedRowIsFoundWithItsId) {
    // Each change edits one column of row 17. The list includes replacing the hash itself and two
    // values the store cannot parse.
    const std::vector<std::string> changes = {
        "time_ms = time_ms + 1",
        "camera = 'entry2'",
        "camera_address = camera_address || 'x'",
        "plate = '皖E99999'",
        "colour = '黄'",
        "grid_number = grid_number + 1",
        "detail_id = detail_id || '0'",
        "deliver_no = ''",
        "outcome = 'duplicate'",
        "outcome_text = outcome_text || ' '",
        "account = 'admin'",
        "emission = 'refused'",
        "emission_message = 'x'",
        "consignor = ''",
        "print = 'failed'",
        "report = ''",
        "barriers = ''",
        "event_to_barrier_ms = 120.4",
        "event_to_barrier_ms = 120.50000000001",
        "event_to_barrier_ms = NULL",
        "pictures = '1:x;'",
        "hash = '" + std::string(64, 'a') + "'",
        "outcome = 'no_such_outcome'",
        "barriers = 'garbage'",
    };
    for (const std::string& change : changes) {
        SCOPED_TRACE(change);
        // Deletes the database together with its WAL and shm files, so each case starts from a new
        // file.
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(path_ + suffix);
        {
            auto store = OpenStore();
            ASSERT_TRUE(store);
            AppendLaneRows(*store, 0, 30);
        }
        ExecByHand(path_, "UPDATE events SET " + change + " WHERE id = 17");
        auto store = OpenStore(LedgerStore::Access::kReadOnly);
        ASSERT_TRUE(store);
        const LedgerVerification check = store->Verify();
        EXPECT_FALSE(check.intact);
        EXPECT_EQ(check.firstBadId, 17);
        // The walk stops at the first bad row and counts it, so 17 rows are checked.
        EXPECT_EQ(check.rowsChecked, 17);
        EXPECT_NE(check.reason.find("row 17"), std::string::npos) << check.reason;
        // The row is still shown; one the store cannot read is named.
        EXPECT_TRUE(store->ById(17));
        EXPECT_EQ(store->lastError().empty(), change.find("no_such_outcome") == std::string::npos &&
                                                  change.find("garbage") == std::string::npos)
            << store->lastError();
    }
}

TEST_F(LedgerStoreTest, ChangeWithItsHashRecomputedShowsAtTheNextRow) {
    {
        auto store = OpenStore();
        AppendLaneRows(*store, 0, 10);
    }
    // A hand that changes row 5 and gives it a fitting hash: row 6 no longer
    // follows it.
    {
        std::string error;
        auto store = OpenStore(LedgerStore::Access::kReadOnly);
        auto row4 = store->ById(4);
        auto row5 = store->ById(5);
        ASSERT_TRUE(row4 && row5);
        row5->plate = "皖E00000";
        // The hash the store would give it.
        auto scratch = LedgerStore::Open(dir_.File("scratch.db"), LedgerStore::Access::kReadWrite, error);
        ASSERT_TRUE(scratch) << error;
        ExecByHand(dir_.File("scratch.db"), "UPDATE meta SET value = '" + row4->hash + "'");
        ASSERT_TRUE(scratch->Append(*row5, error)) << error;
        // Row 5 now fits its own content and row 4. Row 6, however, still links to the old hash of
        // row 5, so the first bad row is 6.
        ExecByHand(path_, "UPDATE events SET plate = '皖E00000', hash = '" + row5->hash + "' WHERE id = 5");
    }
    auto store = OpenStore(LedgerStore::Access::kReadOnly);
    const LedgerVerification check = store->Verify();
    EXPECT_FALSE(check.intact);
    EXPECT_EQ(check.firstBadId, 6);
    EXPECT_NE(check.reason.find("row before it"), std::string::npos) << check.reason;
}

TEST_F(LedgerStoreTest, RowDeletedInTheMiddleIsFound) {
    {
        auto store = OpenStore();
        AppendLaneRows(*store, 0, 30);
    }
    // With row 12 gone, row 13 no longer links to the row before it.
    ExecByHand(path_, "DELETE FROM events WHERE id = 12");
    auto store = OpenStore(LedgerStore::Access::kReadOnly);
    const LedgerVerification check = store->Verify();
    EXPECT_FALSE(check.intact);
    EXPECT_EQ(check.firstBadId, 13);
    EXPECT_NE(check.reason.find("removed"), std::string::npos) << check.reason;
}

TEST_F(LedgerStoreTest, FirstRowsDeletedByHandAreFound) {
    {
        auto store = OpenStore();
        AppendLaneRows(*store, 0, 30);
    }
    // Removing ids 1..3 leaves row 4 as the first row, and it does not fit the chain's recorded
    // anchor.
    ExecByHand(path_, "DELETE FROM events WHERE id <= 3");
    auto store = OpenStore(LedgerStore::Access::kReadOnly);
    const LedgerVerification check = store->Verify();
    EXPECT_FALSE(check.intact);
    EXPECT_EQ(check.firstBadId, 4);
    EXPECT_NE(check.reason.find("anchor"), std::string::npos) << check.reason;
}

TEST_F(LedgerStoreTest, RemoveOlderThanKeepsTheChainVerifying) {
    auto store = OpenStore();
    ASSERT_TRUE(store);
    // Ten days of 24 rows, one an hour.
    std::vector<LedgerEntry> rows;
    for (int i = 0; i < 240; ++i) {
        LedgerEntry e = LaneEntry(i);
        // The rows are one hour apart over 10 days. Row i is at i hours, with ids i + 1.
        e.timeMs = kStart + i * 3600000LL;
        rows.push_back(e);
    }
    std::string error;
    ASSERT_TRUE(store->AppendAll(rows, error)) << error;

    // Row 0 lies exactly on kStart and is not removed, so the cut only removes rows strictly older
    // than the bound.
    EXPECT_EQ(store->RemoveOlderThan(kStart, error), 0);
    // The cut at 4 days removes hours 0..95, which is 96 rows, and leaves 144. Repeating the same
    // cut removes nothing.
    EXPECT_EQ(store->RemoveOlderThan(kStart + 4 * kDay, error), 96) << error;
    EXPECT_EQ(store->Count(LedgerFilter{}), 144);
    LedgerVerification check = store->Verify();
    EXPECT_TRUE(check.intact) << check.reason;
    EXPECT_EQ(check.rowsChecked, 144);
    EXPECT_EQ(store->RemoveOlderThan(kStart + 4 * kDay, error), 0);

    // These rows have older times (minutes 1000..1009), yet they join the chain at its end.
    AppendLaneRows(*store, 1000, 1010);
    check = store->Verify();
    EXPECT_TRUE(check.intact) << check.reason;
    EXPECT_EQ(check.rowsChecked, 154);

    // Still tamper-evident after the trim, at the first kept row too.
    store.reset();
    // Id 97 is now the first kept row. Finding the edit there shows that the trim moved the
    // chain's anchor to row 97.
    ExecByHand(path_, "UPDATE events SET plate = 'X' WHERE id = 97");
    store = OpenStore();
    check = store->Verify();
    EXPECT_FALSE(check.intact);
    EXPECT_EQ(check.firstBadId, 97);
    // rows[96] is the original of id 97, so restoring its plate makes the chain intact again.
    ExecByHand(path_, "UPDATE events SET plate = '" + rows[96].plate + "' WHERE id = 97");
    EXPECT_TRUE(store->Verify().intact);
    // The store is still open here, and Verify still sees the direct edit to row 200.
    ExecByHand(path_, "UPDATE events SET deliver_no = 'X' WHERE id = 200");
    check = store->Verify();
    EXPECT_FALSE(check.intact);
    EXPECT_EQ(check.firstBadId, 200);
}

TEST_F(LedgerStoreTest, RemovingEveryRowKeepsIdsAndChainGoing) {
    auto store = OpenStore();
    AppendLaneRows(*store, 0, 10);
    std::string error;
    // All 10 rows are older than a year past kStart, so every row is removed.
    EXPECT_EQ(store->RemoveOlderThan(kStart + 365 * kDay, error), 10) << error;
    EXPECT_EQ(store->Count(LedgerFilter{}), 0);
    EXPECT_TRUE(store->Verify().intact);
    LedgerEntry e = LaneEntry(11);
    ASSERT_TRUE(store->Append(e, error)) << error;
    // The next id continues after the removed rows: 11, not 1.
    EXPECT_EQ(e.id, 11);  // ids are never given twice
    const LedgerVerification check = store->Verify();
    EXPECT_TRUE(check.intact) << check.reason;
    EXPECT_EQ(check.rowsChecked, 1);
}

// Rows of a clock set back stay with all that follows them: only the chain's
// beginning can go.
TEST_F(LedgerStoreTest, RemoveOlderThanStopsAtTheFirstNewerRow) {
    auto store = OpenStore();
    std::vector<LedgerEntry> rows;
    for (int i = 0; i < 10; ++i) {
        LedgerEntry e = LaneEntry(i);
        // Row i is at i days, except row 5 at day 100. Row 6 is set back to day 0 below.
        e.timeMs = kStart + (i == 5 ? 100 : i) * kDay;
        rows.push_back(e);
    }
    rows[6].timeMs = kStart;  // older again after the newer row
    std::string error;
    ASSERT_TRUE(store->AppendAll(rows, error));
    // With the cut at day 50, rows 0..4 (ids 1..5) go. Row 5 is newer, so removal stops there.
    // Rows 6..9 stay even though they are older than the cut.
    EXPECT_EQ(store->RemoveOlderThan(kStart + 50 * kDay, error), 5) << error;
    EXPECT_EQ(store->Count(LedgerFilter{}), 5);
    EXPECT_TRUE(store->Verify().intact);
}

TEST_F(LedgerStoreTest, FiltersTakeTheirRows) {
    auto store = OpenStore();
    std::vector<LedgerEntry> rows;
    // Rows get ids 1..7 in the order added, as the trailing comments show.
    auto add = [&rows](std::int64_t timeMs, std::string camera, std::string plate, LedgerOutcome outcome) {
        LedgerEntry e;
        e.timeMs = timeMs;
        e.camera = std::move(camera);
        e.plate = std::move(plate);
        e.outcome = outcome;
        rows.push_back(e);
    };
    add(kStart, "entry1", "皖E12345", LedgerOutcome::kEntered);             // 1
    add(kStart + 1, "entry2", "皖E1%345", LedgerOutcome::kNotRegistered);   // 2
    add(kStart + 2, "exit1", "皖E1_345", LedgerOutcome::kExitDeparted);     // 3
    add(kStart + kDay - 1, "", "皖E12345", LedgerOutcome::kManualEntry);    // 4
    add(kStart + kDay, "entry1", "皖e1x345", LedgerOutcome::kEntered);      // 5
    add(kStart + kDay + 5, "", "沪A\\9", LedgerOutcome::kReprint);          // 6
    add(kStart + 2 * kDay, "exit2", "苏B88888", LedgerOutcome::kExitOther);  // 7
    std::string error;
    ASSERT_TRUE(store->AppendAll(rows, error)) << error;

    // Checks that Search, Count and ForEach agree on the filter. ForEach runs oldest first, so its
    // list is reversed before the comparison.
    auto ids = [&store](const LedgerFilter& filter) {
        std::vector<std::int64_t> out;
        for (const LedgerEntry& e : store->Search(filter, 100))
            out.push_back(e.id);
        EXPECT_EQ(store->Count(filter), static_cast<std::int64_t>(out.size()));
        std::vector<std::int64_t> forward;
        EXPECT_TRUE(store->ForEach(filter, [&forward](const LedgerEntry& e) {
            forward.push_back(e.id);
            return true;
        }));
        std::reverse(forward.begin(), forward.end());
        EXPECT_EQ(forward, out);
        return out;
    };
    using Ids = std::vector<std::int64_t>;
    EXPECT_EQ(ids(LedgerFilter{}), (Ids{7, 6, 5, 4, 3, 2, 1}));

    LedgerFilter f;
    f.platePart = "12345";
    // Row 5 has 'x' where row 1 has '2', so only rows 1 and 4 hold "12345".
    EXPECT_EQ(ids(f), (Ids{4, 1}));
    // '%' and '_' below match only themselves, not any text or any character, so each finds only
    // the one plate that contains it.
    f.platePart = "1%3";
    EXPECT_EQ(ids(f), (Ids{2}));
    f.platePart = "1_3";
    EXPECT_EQ(ids(f), (Ids{3}));
    f.platePart = "%";
    EXPECT_EQ(ids(f), (Ids{2}));
    f.platePart = "_";
    EXPECT_EQ(ids(f), (Ids{3}));
    // A backslash is also taken literally and matches only row 6.
    f.platePart = "\\";
    EXPECT_EQ(ids(f), (Ids{6}));
    // Letter case is ignored, so "e1" also matches row 5's lowercase plate.
    f.platePart = "e1";  // letters in either case
    EXPECT_EQ(ids(f), (Ids{5, 4, 3, 2, 1}));
    f.platePart = "皖";
    EXPECT_EQ(ids(f), (Ids{5, 4, 3, 2, 1}));
    f.platePart = "京";
    EXPECT_EQ(ids(f), Ids{});

    f = LedgerFilter{};
    f.camera = "entry1";
    EXPECT_EQ(ids(f), (Ids{5, 1}));
    // "manual" selects rows with an empty camera.
    f.camera = "manual";
    EXPECT_EQ(ids(f), (Ids{6, 4}));
    f.camera = "exit9";
    EXPECT_EQ(ids(f), Ids{});

    f = LedgerFilter{};
    f.outcome = LedgerOutcome::kEntered;
    EXPECT_EQ(ids(f), (Ids{5, 1}));
    // Filters combine: entered, entry1 and an 'x' in the plate leave only row 5.
    f.camera = "entry1";
    f.platePart = "x";
    EXPECT_EQ(ids(f), (Ids{5}));

    // [from, to): the first day.
    f = LedgerFilter{};
    f.fromMs = kStart;
    f.toMs = kStart + kDay;
    EXPECT_EQ(ids(f), (Ids{4, 3, 2, 1}));
    // Row 2 is at kStart+1 and row 3 at kStart+2. Row 4, at kStart+kDay-1, equals the exclusive
    // end and is left out.
    f.fromMs = kStart + 1;
    f.toMs = kStart + kDay - 1;
    EXPECT_EQ(ids(f), (Ids{3, 2}));
    f.fromMs = kStart + kDay;
    f.toMs = INT64_MAX;
    EXPECT_EQ(ids(f), (Ids{7, 6, 5}));
    f.fromMs = kStart + kDay;
    // When from equals to, the range is empty.
    f.toMs = kStart + kDay;
    EXPECT_EQ(ids(f), Ids{});
    f.fromMs = 0;
    f.toMs = kStart + 1;
    EXPECT_EQ(ids(f), (Ids{1}));

    // A part of a plate within a short time (the time index first) and
    // within a long one (the plate index first).
    f = LedgerFilter{};
    // Rows 2..4 are in range and have "皖E1". Row 1 is before from, and row 5 is at the exclusive
    // end.
    f.platePart = "皖E1";
    f.fromMs = kStart + 1;
    f.toMs = kStart + kDay;
    EXPECT_EQ(ids(f), (Ids{4, 3, 2}));
    // The longer range takes in row 5, whose lowercase 'e' matches case-insensitively.
    f.toMs = kStart + 400 * kDay;
    EXPECT_EQ(ids(f), (Ids{5, 4, 3, 2}));
    f.camera = "manual";
    EXPECT_EQ(ids(f), (Ids{4}));
    // The empty range wins over the other filters.
    f.toMs = f.fromMs;
    EXPECT_EQ(ids(f), Ids{});

    // Newest first, at most the limit; the walk stops when asked.
    const auto two = store->Search(LedgerFilter{}, 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].id, 7);
    EXPECT_EQ(two[1].id, 6);
    EXPECT_TRUE(store->Search(LedgerFilter{}, 0).empty());
    int visited = 0;
    // ForEach still returns true when the callback stops it. The third call returns false, so
    // exactly three rows are visited.
    EXPECT_TRUE(store->ForEach(LedgerFilter{}, [&visited](const LedgerEntry&) { return ++visited < 3; }));
    EXPECT_EQ(visited, 3);
}

TEST_F(LedgerStoreTest, EmptyFileOfVersionZeroIsMigrated) {
    std::filesystem::create_directories(dir_.File("Log"));
    // Opening creates the file without writing to it, so the file has size 0.
    ExecByHand(path_, "PRAGMA user_version");  // creates an empty database file
    ASSERT_TRUE(std::filesystem::exists(path_));
    EXPECT_EQ(std::filesystem::file_size(path_), 0u);

    auto store = OpenStore();
    ASSERT_TRUE(store);
    // Opening read-write upgrades the empty file to the current version, 1.
    EXPECT_EQ(store->SchemaVersion(), LedgerStore::CurrentSchemaVersion());
    EXPECT_EQ(LedgerStore::CurrentSchemaVersion(), 1);
    AppendLaneRows(*store, 0, 3);
    EXPECT_EQ(store->Count(LedgerFilter{}), 3);
}

TEST_F(LedgerStoreTest, FileOfThisVersionOpensAgainWithItsRows) {
    {
        auto store = OpenStore();
        AppendLaneRows(*store, 0, 5);
        std::string error;
        // The fields are the key (detail id, plate), state, began time, print time, delivery
        // number and ship flag.
        ASSERT_TRUE(store->BeginPrint({{"1", "皖E1"}, PrintState::kBegan, 5, "", "SH1", false}, error));
    }
    auto store = OpenStore();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->SchemaVersion(), 1);
    EXPECT_EQ(store->Count(LedgerFilter{}), 5);
    EXPECT_TRUE(store->FindPrint({"1", "皖E1"}));
    AppendLaneRows(*store, 5, 10);
    const LedgerVerification check = store->Verify();
    EXPECT_TRUE(check.intact) << check.reason;
    EXPECT_EQ(check.rowsChecked, 10);
}

TEST_F(LedgerStoreTest, NewerVersionIsRefusedAndLeftAsItIs) {
    {
        auto store = OpenStore();
        AppendLaneRows(*store, 0, 5);
    }
    // Version 2 is above the version 1 this store knows.
    ExecByHand(path_, "PRAGMA user_version = 2");
    const std::string before = test::ReadFile(path_);
    ASSERT_FALSE(before.empty());

    for (auto access : {LedgerStore::Access::kReadWrite, LedgerStore::Access::kReadOnly}) {
        std::string error;
        auto store = LedgerStore::Open(path_, access, error);
        EXPECT_FALSE(store);
        EXPECT_NE(error.find("newer"), std::string::npos) << error;
        EXPECT_NE(error.find("version 2"), std::string::npos) << error;
    }
    // The refused file is byte-for-byte unchanged, and no WAL with content was left.
    EXPECT_EQ(test::ReadFile(path_), before);
    EXPECT_FALSE(std::filesystem::exists(path_ + "-wal") &&
                 std::filesystem::file_size(path_ + "-wal") > 0);
}

TEST_F(LedgerStoreTest, ReadOnlyOpenOfAMissingFileFailsAndCreatesNothing) {
    std::string error;
    // The file does not exist, and a read-only open must not create it.
    auto store = LedgerStore::Open(path_, LedgerStore::Access::kReadOnly, error);
    EXPECT_FALSE(store);
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(LedgerStoreTest, FileThatIsNoDatabaseIsRefused) {
    // 5000 bytes that are not a SQLite database; after the refused open they must be unchanged.
    test::WriteFile(path_, std::string(5000, 'x'));
    std::string error;
    EXPECT_FALSE(LedgerStore::Open(path_, LedgerStore::Access::kReadWrite, error));
    EXPECT_NE(error.find("not a database"), std::string::npos) << error;
    EXPECT_EQ(test::ReadFile(path_), std::string(5000, 'x'));
}

TEST_F(LedgerStoreTest, ReadOnlyStoreSeesNewRowsAndRefusesWrites) {
    auto writer = OpenStore();
    ASSERT_TRUE(writer);
    AppendLaneRows(*writer, 0, 5);
    auto reader = OpenStore(LedgerStore::Access::kReadOnly);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->Count(LedgerFilter{}), 5);
    AppendLaneRows(*writer, 5, 8);
    // The reader sees rows the writer added after the reader opened.
    EXPECT_EQ(reader->Count(LedgerFilter{}), 8);
    EXPECT_EQ(reader->Search(LedgerFilter{}, 1).front().id, 8);
    EXPECT_TRUE(reader->Verify().intact);

    std::string error;
    LedgerEntry e = LaneEntry(9);
    EXPECT_FALSE(reader->Append(e, error));
    EXPECT_NE(error.find("read-only"), std::string::npos) << error;
    // A refused Append leaves the entry's id at 0.
    EXPECT_EQ(e.id, 0);
    error.clear();
    EXPECT_FALSE(reader->BeginPrint({{"1", "p"}, PrintState::kBegan, 1, "", "", false}, error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(reader->MarkPrinted({"1", "p"}, "t", error));
    EXPECT_FALSE(reader->MarkReported({"1", "p"}, error));
    EXPECT_FALSE(reader->ForgetPrint({"1", "p"}, error));
    // -1 marks the failure, distinct from 0 rows removed.
    EXPECT_EQ(reader->RemoveOlderThan(INT64_MAX, error), -1);
    EXPECT_EQ(writer->Count(LedgerFilter{}), 8);

    // After the writer closed, the file still opens read-only.
    writer.reset();
    reader.reset();
    reader = OpenStore(LedgerStore::Access::kReadOnly);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->Count(LedgerFilter{}), 8);
}

// Two connections writing from two threads: SQLite serialises them, the
// chain stays whole.
TEST_F(LedgerStoreTest, TwoWritersKeepOneChain) {
    { OpenStore(); }
    // Each thread has its own connection. An ASSERT failure ends only this lambda.
    auto write = [this](int base) {
        std::string error;
        auto store = LedgerStore::Open(path_, LedgerStore::Access::kReadWrite, error);
        ASSERT_TRUE(store) << error;
        for (int i = 0; i < 100; ++i) {
            LedgerEntry e = LaneEntry(base + i);
            ASSERT_TRUE(store->Append(e, error)) << error;
        }
    };
    std::thread a(write, 0);
    std::thread b(write, 1000);
    a.join();
    b.join();
    auto store = OpenStore(LedgerStore::Access::kReadOnly);
    const LedgerVerification check = store->Verify();
    EXPECT_TRUE(check.intact) << check.reason;
    // All 200 rows from both threads form one intact chain.
    EXPECT_EQ(check.rowsChecked, 200);
}

TEST_F(LedgerStoreTest, PrintRecordLifecycle) {
    auto store = OpenStore();
    const PrintKey key{"1790000000000000001", "皖E12345"};
    EXPECT_FALSE(store->FindPrint(key));
    std::string error;
    ASSERT_TRUE(store->BeginPrint({key, PrintState::kReported, 1000, "", "SH001", true}, error)) << error;
    auto record = store->FindPrint(key);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->key, key);
    EXPECT_EQ(record->state, PrintState::kBegan);  // whatever the record said
    EXPECT_EQ(record->beganMs, 1000);
    EXPECT_EQ(record->deliverNo, "SH001");
    EXPECT_TRUE(record->ship);
    // A record that has only begun is not listed; only printed records are.
    EXPECT_TRUE(store->UnreportedPrints().empty());

    ASSERT_TRUE(store->MarkPrinted(key, "2025-01-01 08:00:00", error)) << error;
    record = store->FindPrint(key);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->state, PrintState::kPrinted);
    EXPECT_EQ(record->printTime, "2025-01-01 08:00:00");
    ASSERT_EQ(store->UnreportedPrints().size(), 1u);

    ASSERT_TRUE(store->MarkReported(key, error)) << error;
    record = store->FindPrint(key);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->state, PrintState::kReported);
    EXPECT_EQ(record->printTime, "2025-01-01 08:00:00");
    EXPECT_TRUE(store->UnreportedPrints().empty());

    // A new beginning replaces the record.
    ASSERT_TRUE(store->BeginPrint({key, PrintState::kBegan, 2000, "", "SH002", false}, error));
    record = store->FindPrint(key);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->state, PrintState::kBegan);
    EXPECT_EQ(record->beganMs, 2000);
    EXPECT_EQ(record->printTime, "");
    EXPECT_FALSE(record->ship);

    ASSERT_TRUE(store->ForgetPrint(key, error)) << error;
    EXPECT_FALSE(store->FindPrint(key));
    // Forgetting a record that is already gone still succeeds.
    EXPECT_TRUE(store->ForgetPrint(key, error));  // gone already: fine

    error.clear();
    // Marking a missing record fails with its own error, while lastError stays empty.
    EXPECT_FALSE(store->MarkPrinted(key, "t", error));
    EXPECT_NE(error.find("no print record"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(store->MarkReported(key, error));
    EXPECT_NE(error.find("no print record"), std::string::npos) << error;
    EXPECT_TRUE(store->lastError().empty());
}

TEST_F(LedgerStoreTest, SameDetailIdWithTwoPlatesIsKeptApart) {
    auto store = OpenStore();
    const PrintKey a{"42", "皖E11111"};
    const PrintKey b{"42", "皖E22222"};
    std::string error;
    ASSERT_TRUE(store->BeginPrint({a, PrintState::kBegan, 1, "", "A", false}, error));
    ASSERT_TRUE(store->BeginPrint({b, PrintState::kBegan, 2, "", "B", false}, error));
    ASSERT_TRUE(store->MarkPrinted(a, "ta", error));
    EXPECT_EQ(store->FindPrint(a)->state, PrintState::kPrinted);
    EXPECT_EQ(store->FindPrint(b)->state, PrintState::kBegan);
    EXPECT_EQ(store->FindPrint(b)->deliverNo, "B");
    ASSERT_TRUE(store->ForgetPrint(b, error));
    EXPECT_TRUE(store->FindPrint(a));
    EXPECT_FALSE(store->FindPrint(b));
    // The key is the pair, so neither part alone matches. {"4", "2皖E11111"} shows the parts are
    // not matched as one joined text.
    EXPECT_FALSE(store->FindPrint({"42", ""}));
    EXPECT_FALSE(store->FindPrint({"4", "2皖E11111"}));
}

TEST_F(LedgerStoreTest, UnreportedPrintsOldestFirstAndKeptAcrossReopen) {
    {
        auto store = OpenStore();
        std::string error;
        const std::vector<std::pair<std::string, std::int64_t>> prints = {
            {"c", 300}, {"a", 100}, {"d", 400}, {"b", 200}, {"e", 50}};
        for (const auto& [detail, began] : prints)
            ASSERT_TRUE(store->BeginPrint({{detail, "P"}, PrintState::kBegan, began, "", "N" + detail, false},
                                          error));
        for (const char* detail : {"c", "a", "d", "b"})
            ASSERT_TRUE(store->MarkPrinted({detail, "P"}, std::string("t") + detail, error));
        ASSERT_TRUE(store->MarkReported({"d", "P"}, error));
    }
    auto store = OpenStore();
    const auto unreported = store->UnreportedPrints();
    // Printed but unreported, ordered by began time: a (100), b (200), c (300). e only began, so
    // it is not included.
    ASSERT_EQ(unreported.size(), 3u);
    EXPECT_EQ(unreported[0].key.detailId, "a");
    EXPECT_EQ(unreported[1].key.detailId, "b");
    EXPECT_EQ(unreported[2].key.detailId, "c");
    EXPECT_EQ(unreported[2].printTime, "tc");
    EXPECT_EQ(unreported[2].deliverNo, "Nc");
    EXPECT_EQ(store->FindPrint({"e", "P"})->state, PrintState::kBegan);
    EXPECT_EQ(store->FindPrint({"d", "P"})->state, PrintState::kReported);

    auto reader = OpenStore(LedgerStore::Access::kReadOnly);
    // A read-only store lists the same records.
    EXPECT_EQ(reader->UnreportedPrints().size(), 3u);
}

// A station killed right after a print record was written: the record is
// there when the ledger opens again (the file still holds its WAL).
TEST_F(LedgerStoreTest, PrintRecordSurvivesAKilledProcess) {
    { OpenStore(); }
    // The child writes a print record, marks it printed and appends a row, then kills itself so
    // that no destructor or close runs. _exit(3) is reached only if a step failed, and the
    // parent's SIGKILL check then fails.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        std::string error;
        auto store = LedgerStore::Open(path_, LedgerStore::Access::kReadWrite, error);
        if (store && store->BeginPrint({{"7", "皖E7"}, PrintState::kBegan, 7, "", "SH7", false}, error) &&
            store->MarkPrinted({"7", "皖E7"}, "2025-01-01 07:07:07", error)) {
            LedgerEntry e = LaneEntry(7);
            if (store->Append(e, error))
                ::raise(SIGKILL);
        }
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // The WAL file is still there, because the killed connection was never closed.
    EXPECT_TRUE(std::filesystem::exists(path_ + "-wal"));

    // Reopening reads the committed print record and the row back from the WAL.
    auto store = OpenStore();
    ASSERT_TRUE(store);
    const auto record = store->FindPrint({"7", "皖E7"});
    ASSERT_TRUE(record);
    EXPECT_EQ(record->state, PrintState::kPrinted);
    EXPECT_EQ(record->printTime, "2025-01-01 07:07:07");
    EXPECT_EQ(store->Count(LedgerFilter{}), 1);
    EXPECT_TRUE(store->Verify().intact);
}

}  // namespace
}  // namespace gs
