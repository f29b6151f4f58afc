// The gate ledger on the simulated site: the rows the lane paths leave, and
// the print records that keep a note from printing twice across a restart.

#include "SimulatedSite.h"

#include "ledger/LedgerCommand.h"
#include "ledger/LedgerStore.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

// Lets gtest print QString values as text in failure messages.
static void PrintTo(const QString& text, std::ostream* os) {
    *os << text.toStdString();
}

namespace gs {
namespace {

using nlohmann::json;
using test::Q;

// A delivery of the day with a detail id of the test's own, so that a print
// record can name it before the station starts.
constexpr const char* kTruck = "皖E66001";
// A detail id the test chooses itself, so a print record can be written under it before the
// station starts and the grid loads the same key.
constexpr const char* kTruckDetail = "990001";

class GateLedgerTest : public test::SimulatedSite {
  protected:
    GateLedgerTest()
        : SimulatedSite(test::SiteCameras{{"127.0.0.211", "127.0.0.212", "127.0.0.221", "127.0.0.222"}}) {}

    // flag "1": the backend counts the note printed, at printTime.
    void RegisterTruck(const char* flag = "0", const char* printTime = "") {
        sim::Json record = sim::VehicleDelivery(kTruck, flag);
        // The record's own ids are replaced with kTruckDetail, so the backend, the grid and the
        // print record all name the same delivery.
        record["id"] = kTruckDetail;
        record["detailId"] = kTruckDetail;
        record["deliverNo"] = "SH990001";
        record["deliverFlag"] = flag;
        record["deliverPrintTime"] = printTime;
        std::string error;
        // ASSERT in a void helper returns only from the helper; the test goes on after a failed
        // insert.
        ASSERT_TRUE(backend_->Store().Insert("details", record, error)) << error;
    }
    // A print record as an earlier run of the station left it.
    void LeftByAnEarlierRun(PrintState state) {
        std::string error;
        auto store = LedgerStore::Open(LedgerPath(), LedgerStore::Access::kReadWrite, error);
        ASSERT_TRUE(store) << error;
        // Every record is written as begun first; a state other than kBegan is then marked
        // printed, so kBegan stands for a print never seen to end.
        PrintRecord record{{kTruckDetail, kTruck}, PrintState::kBegan, 1, "", "SH990001", false};
        ASSERT_TRUE(store->BeginPrint(record, error)) << error;
        if (state != PrintState::kBegan) {
            ASSERT_TRUE(store->MarkPrinted(record.key, "2026-12-13 07:00:00", error)) << error;
        }
    }
    // The ledger's rows, oldest first, once the writer wrote them.
    std::vector<LedgerEntry> Rows() {
        // Waits up to 10 s; if the store cannot be opened, the failure is recorded and an empty
        // list is returned.
        EXPECT_TRUE(core_.Ledger().WaitWritten(std::chrono::seconds(10)));
        std::string error;
        auto store = LedgerStore::Open(LedgerPath(), LedgerStore::Access::kReadOnly, error);
        EXPECT_TRUE(store) << error;
        std::vector<LedgerEntry> rows;
        if (store)
            store->ForEach(LedgerFilter{}, [&](const LedgerEntry& e) {
                rows.push_back(e);
                // Returning true asks ForEach for the next row.
                return true;
            });
        return rows;
    }
    std::vector<std::string> Outcomes() {
        std::vector<std::string> names;
        for (const LedgerEntry& e : Rows()) names.push_back(OutcomeName(e.outcome));
        return names;
    }
    // Counts the print commands the office double received.
    size_t Prints() { return office_.LinesStartingWith("PrintOutActiveSheet").size(); }
    std::vector<json> Sent(const std::string& endpoint) {
        std::vector<json> sent;
        for (const std::string& body : Bodies(endpoint)) sent.push_back(json::parse(body));
        return sent;
    }
    // The capture command is answered only after every command sent before it, so once its count
    // rises every earlier barrier command has reached the cameras.
    void SyncWithTheCameras() {
        const size_t before = cameras_.Journal().Find("capture").size();
        core_.BtnCaptureClick();
        ASSERT_TRUE(cameras_.Journal().WaitForCount("capture", before + 1, 5000));
    }
};

std::vector<std::string> BarrierCameras(const LedgerEntry& e) {
    std::vector<std::string> cameras;
    for (const BarrierOpening& b : e.barriers) cameras.push_back(b.camera);
    return cameras;
}

TEST_F(GateLedgerTest, EachEventLeavesOneRowWithWhatTheStationDid) {
    RegisterTruck();
    Start("PRINTFLAG=1\r\n");
    Plate(kEntry2, kTruck);      // let in, its note printed
    Plate(kEntry1, kTruck);      // the same truck read again
    Plate(kEntry1, "闽Z00000");  // not registered
    Plate(kExit1, kTruck);       // departs
    core_.SetExitPlate(Q("闽Z00000"));
    core_.BtnOutputPlateClick();  // the operator's exit of an unknown truck
    SyncWithTheCameras();

    const std::vector<LedgerEntry> rows = Rows();
    // One row for each event, in the order they happened, including the operator's manual exit.
    ASSERT_EQ(Outcomes(), (std::vector<std::string>{"entered", "duplicate", "not_registered", "exit_departed",
                                                    "manual_exit"}));
    const LedgerEntry& entered = rows[0];
    EXPECT_EQ(entered.camera, "entry2");
    EXPECT_EQ(entered.cameraAddress, Address(kEntry2));
    EXPECT_EQ(entered.plate, kTruck);
    EXPECT_EQ(entered.detailId, kTruckDetail);
    EXPECT_EQ(entered.deliverNo, "SH990001");
    // The grid number counts from 1 at the first data row.
    EXPECT_EQ(entered.gridNumber, RowOf(kTruck) - StationGrid::kFirstDataRow + 1);
    EXPECT_EQ(entered.consignor, "芜湖金桥废旧物资回收有限公司");
    EXPECT_EQ(entered.print, PrintResult::kPrinted);
    EXPECT_EQ(entered.report, ReportResult::kReported);
    EXPECT_EQ(entered.outcomeText, "车号" + std::string(kTruck) + " 打印成功！");
    // Entry 2 read the plate, so its barrier opens first.
    EXPECT_EQ(BarrierCameras(entered), (std::vector<std::string>{"entry2", "entry1"}));
    ASSERT_TRUE(entered.eventToBarrierMs.has_value());
    EXPECT_GE(*entered.eventToBarrierMs, 0.0);
    ASSERT_FALSE(entered.pictures.empty());
    EXPECT_EQ(entered.pictures[0].rfind("Log/", 0), 0u) << entered.pictures[0];
    EXPECT_TRUE(entered.account.empty());

    // The second read of the truck opens no barrier.
    EXPECT_TRUE(rows[1].barriers.empty());
    EXPECT_EQ(rows[2].camera, "entry1");
    EXPECT_TRUE(rows[2].detailId.empty());
    EXPECT_TRUE(rows[2].barriers.empty());
    EXPECT_FALSE(rows[2].eventToBarrierMs.has_value());
    EXPECT_EQ(rows[3].camera, "exit1");
    EXPECT_EQ(rows[3].detailId, kTruckDetail);
    EXPECT_EQ(rows[4].camera, "");
    // The operator's exit comes from no camera and carries the account instead.
    EXPECT_EQ(rows[4].account, "gate01");
    EXPECT_EQ(rows[4].outcomeText, "车号 闽Z00000 已离场 未登记");

    // What the cameras saw matches the rows: one truck, two barriers.
    EXPECT_EQ(Barriers(kEntry1) + Barriers(kEntry2), 2u);

    std::string error;
    auto store = LedgerStore::Open(LedgerPath(), LedgerStore::Access::kReadOnly, error);
    ASSERT_TRUE(store) << error;
    EXPECT_TRUE(store->Verify().intact);
}

// A print record marked printed but never reported is reported at the start: the grid's flag reads
// "1" and the record moves to kReported, so a later read prints nothing and opens no barrier.
TEST_F(GateLedgerTest, APrintWhoseReportWasLostIsReportedAtTheStartAndNeverPrintedAgain) {
    RegisterTruck();
    LeftByAnEarlierRun(PrintState::kPrinted);
    Start();
    // Reported while starting: the backend counts the note printed, the record says so.
    EXPECT_EQ(core_.Grid().Cell(RowOf(kTruck), kColFlag), Q("1"));
    std::string error;
    auto store = LedgerStore::Open(LedgerPath(), LedgerStore::Access::kReadOnly, error);
    ASSERT_TRUE(store) << error;
    const std::optional<PrintRecord> record = store->FindPrint({kTruckDetail, kTruck});
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->state, PrintState::kReported);

    Plate(kEntry1, kTruck);
    EXPECT_EQ(core_.StatusLine(), Q("车号 皖E66001 已打印"));
    EXPECT_EQ(Prints(), 0u);
    EXPECT_TRUE(Bodies("api/deliver/print").empty());
    SyncWithTheCameras();
    EXPECT_EQ(Barriers(kEntry1) + Barriers(kEntry2), 0u);
    EXPECT_EQ(Outcomes(), std::vector<std::string>{"printed_before"});
}

TEST_F(GateLedgerTest, AReportTheBackendTookJustBeforeAStopIsNotSentAgainAtTheStart) {
    const char* const tookAt = "2026-12-13 07:00:01";
    // The backend already counts the note printed at tookAt, so the start only marks the record
    // reported; an unchanged print time shows no report was sent.
    RegisterTruck("1", tookAt);
    LeftByAnEarlierRun(PrintState::kPrinted);
    Start();
    std::string error;
    auto store = LedgerStore::Open(LedgerPath(), LedgerStore::Access::kReadOnly, error);
    ASSERT_TRUE(store) << error;
    const std::optional<PrintRecord> record = store->FindPrint({kTruckDetail, kTruck});
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->state, PrintState::kReported);
    // Each report the backend takes sets the print time anew: none came.
    const sim::Json listed = backend_->Store().ListDetails({{"carNumberLike", kTruck}});
    ASSERT_EQ(listed["list"].size(), 1u);
    EXPECT_EQ(sim::ArgText(listed["list"][0], "deliverPrintTime"), tookAt);
}

TEST_F(GateLedgerTest, APrintCutOffByAStopIsLeftToTheOperatorWhosePrintButtonPrintsIt) {
    RegisterTruck();
    // A record only begun leaves the outcome unknown: the entry neither prints nor starts the
    // print timer, and the note is left to the operator's button in that row.
    LeftByAnEarlierRun(PrintState::kBegan);
    Start();
    Plate(kEntry1, kTruck);
    EXPECT_EQ(core_.StatusLine(),
              Q("车号皖E66001 的送货单可能已打印，请查看打印机；需要重打时请点该行的打印"));
    EXPECT_FALSE(core_.PrintTimerActive());
    EXPECT_EQ(Prints(), 0u);
    EXPECT_TRUE(Bodies("api/deliver/print").empty());

    core_.AdvGrid1ButtonClick(RowOf(kTruck));
    ASSERT_TRUE(WaitUntil([this] { return Prints() == 1; }));
    EXPECT_EQ(Sent("api/deliver/print"), (std::vector<json>{json{{"id", kTruckDetail}}}));
    SyncWithTheCameras();
    EXPECT_EQ(Barriers(kEntry1), 1u);
    EXPECT_EQ(Barriers(kEntry2), 1u);
    const std::vector<LedgerEntry> rows = Rows();
    // The camera's event leaves print_failed with kMaybePrinted; the button's print is a separate
    // reprint row that opens both barriers, entry1 first.
    ASSERT_EQ(Outcomes(), (std::vector<std::string>{"print_failed", "reprint"}));
    EXPECT_EQ(rows[0].print, PrintResult::kMaybePrinted);
    EXPECT_EQ(rows[1].print, PrintResult::kPrinted);
    EXPECT_EQ(rows[1].report, ReportResult::kReported);
    EXPECT_EQ(BarrierCameras(rows[1]), (std::vector<std::string>{"entry1", "entry2"}));
}

TEST_F(GateLedgerTest, ALedgerThatCannotBeWrittenIsToldOnceAndTheGateGoesOn) {
    RegisterTruck();
    // A folder where the database should be: nothing can open it.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(LedgerPath())));
    Start();
    Plate(kEntry1, kTruck);
    EXPECT_EQ(Prints(), 1u);
    SyncWithTheCameras();
    EXPECT_EQ(Barriers(kEntry1), 1u);
    ASSERT_TRUE(WaitUntil([this] {
        for (const QList<QVariant>& signal : status_)
            if (signal.at(0).toString().startsWith(Q("台账写入失败：")))
                return true;
        return false;
    }));
    int told = 0;
    for (const QList<QVariant>& signal : status_)
        told += signal.at(0).toString().startsWith(Q("台账写入失败："));
    EXPECT_EQ(told, 1);

    // The run still remembers its print: read again, the truck is not printed twice.
    Plate(kEntry1, "闽Z00000");
    // The second read does not print again, because the print is kept by the run although the
    // ledger was never written.
    Plate(kEntry1, kTruck);
    EXPECT_EQ(Prints(), 1u);
}

}  // namespace
}  // namespace gs
