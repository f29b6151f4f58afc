// The entry workflow's decisions on a grid of a few rows, with the devices,
// the backend, the screen and the printer replaced by doubles that write what
// they were asked into one journal, in order.

#include "TempAppDir.h"
#include "app/core/EntryWorkflow.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace gs {
namespace {

using Journal = std::vector<std::string>;

std::string Text(const QString& text) {
    return text.toStdString();
}

// Maps a lane to the name used in the journal; the table is indexed directly by the lane's value.
const char* LaneName(LaneIndex lane) {
    static const char* const kNames[] = {"entry1", "entry2", "exit1", "exit2"};
    return kNames[lane];
}

class FakeDevices : public LaneDevices {
  public:
    explicit FakeDevices(Journal& journal) : journal_(journal) {}
    bool Connected(LaneIndex lane) override { return connected[lane]; }
    // Online reports the same flag as Connected, so a lane marked unconnected is offline as well.
    bool Online(LaneIndex lane) override { return connected[lane]; }
    bool OpenGate(LaneIndex lane) override {
        journal_.push_back(std::string("open ") + LaneName(lane));
        // The attempt is journaled even on a disconnected lane, so a barrier that fails still
        // shows up as an "open" line.
        return connected[lane];
    }
    // The journal is in the order of the calls, which is the order the cameras see.
    bool OpenGateAndWait(LaneIndex lane) override { return OpenGate(lane); }
    void ShowAtEntry(const QString& text) override { journal_.push_back("show " + Text(text)); }
    void ShowAtExit(const QString& text) override { journal_.push_back("show at exit " + Text(text)); }
    void SpeakAtEntry(const QString& text) override { journal_.push_back("speak " + Text(text)); }

    // Every lane starts connected; tests clear one entry to make its gate fail.
    std::array<bool, kLaneCount> connected{true, true, true, true};

  private:
    Journal& journal_;
};

class FakeBackend : public LaneBackend {
  public:
    explicit FakeBackend(Journal& journal) : journal_(journal) {}
    // The date of this answer is the day passed to GetConsignorName, as "2026-03-04" in the
    // expected journals shows.
    std::string GetSysTime() override {
        journal_.push_back("ask time");
        return sysTime;
    }
    std::string GetConsignorName(const std::string& supplierId, const BackendDay& day) override {
        journal_.push_back("ask consignor " + supplierId + " " + day.date);
        // The same consignor is returned for any supplier and day.
        return consignor;
    }
    bool CheckEmissionStandards(const std::string& plate, const std::string& colour,
                                std::string& message) override {
        journal_.push_back("ask emission " + plate + " " + colour);
        // The message is set whether or not the standard is met; the workflow's status line ends
        // with it.
        message = emissionMessage;
        return emissionMet;
    }
    DeliverListLook LookForDelivers(const std::string& carNumber) override {
        // ADD_FAILURE marks the test failed but lets it go on, so the journal is still compared.
        ADD_FAILURE() << "the entry does not poll: " << carNumber;
        return {};
    }
    bool EditDeliverFlag(const std::string& detailId) override {
        ADD_FAILURE() << "the entry marks no departure: " << detailId;
        return false;
    }

    std::string sysTime = "2026-03-04 08:15:00";
    std::string consignor;  // the supplier's consignor of the day; empty: none
    bool emissionMet = true;
    std::string emissionMessage = "符合国五排放标准";

  private:
    Journal& journal_;
};

class FakeScreen : public LaneScreen {
  public:
    explicit FakeScreen(Journal& journal) : journal_(journal) {}
    const QString& StatusLine() const override { return status_; }
    void SetStatusLine(const QString& text) override {
        status_ = text;
        journal_.push_back("status " + Text(text));
    }
    void ShowMessage(const QString& text) override { journal_.push_back("message " + Text(text)); }
    void SetCurrentRow(int) override {}
    // The grid keeps its rows either way; only a readable list may be searched.
    bool ReloadDeliveries() override {
        ++reloads;
        if (!listReadable)
            SetStatusLine(QStringLiteral("调用 【送货单列表接口】 失败！"));
        return listReadable;
    }
    void ShowInYardCount() override { journal_.push_back("count the yard"); }
    void SetBusy(bool) override {}
    const QString& ExitPlate() const override { return exitPlate_; }
    void SetExitPlate(const QString& plate) override { exitPlate_ = plate; }

    bool listReadable = true;
    int reloads = 0;

  private:
    Journal& journal_;
    QString status_;
    QString exitPlate_;
};

class FakePrinter : public DeliveryNotePrinter {
  public:
    explicit FakePrinter(Journal& journal) : journal_(journal) {}
    // The journal gets the mode and the grid row; with no failure text the note counts as printed
    // and reported, otherwise the outcome carries the failure.
    NotePrintOutcome PrintDeliverNotes(const QString& mode, const DeliveryRow& delivery) override {
        journal_.push_back(Text(mode) + " row " + std::to_string(delivery.row));
        NotePrintOutcome outcome;
        outcome.failure = failure;
        if (failure.empty()) {
            outcome.result = NotePrintResult::kPrinted;
            outcome.reported = true;
        }
        return outcome;
    }
    // A row that is not due, or is listed as unreported, counts as printed; the unreported check
    // comes first, so it wins over a cut-off print of the same row.
    FirstPrint FirstPrintOf(const DeliveryRow& delivery) override {
        if (!delivery.FirstPrintDue() || unreported.count(delivery.row) > 0)
            return FirstPrint::kPrinted;
        return cutOff.count(delivery.row) > 0 ? FirstPrint::kMaybePrinted : FirstPrint::kDue;
    }

    std::string failure;  // a print fails with this text; empty: it prints
    std::set<int> unreported;
    std::set<int> cutOff;  // rows whose print began and was never seen to end

  private:
    Journal& journal_;
};

// What the workflow told the ledger of the event.
class RecordingLedger : public LaneLedger {
  public:
    void Begin(LedgerStart) override {}
    void Finish() override {}
    void BarrierOpened(LaneIndex) override {}
    // Keeps the detail id of the last row matched; it stays empty when no row was matched.
    void Matched(const DeliveryRow& delivery) override { detailId = Text(delivery.detailId); }
    void Emission(EmissionCheck, const QString&) override {}
    void Printed(PrintResult, ReportResult) override {}
    // Keeps the outcome's name; "none" means Outcome was never called.
    void Outcome(LedgerOutcome result) override { outcome = OutcomeName(result); }

    std::string outcome = "none";
    std::string detailId;
};

// Rows of the grid (the first data row is row 2).
constexpr int kRegisteredTruck = 2;  // 皖E10001, its consignor comes with the supplier
// Detail 12 carries deliverFlag "1"; detail 14 has only a print time; details 13 and 14 share one
// carNumber and differ by carNo, which is what the "ship" cases read; detail 15 has an empty
// consignorName.
constexpr const char* kDetails = R"([
    {"detailId":"11","carNumber":"皖E10001","carNo":"","deliverFlag":"0","supplierId":"1002",
     "supplierName":"芜湖金桥废旧物资回收有限公司","supplierFlag":"1"},
    {"detailId":"12","carNumber":"皖E10002","carNo":"","deliverFlag":"1","deliverPrintTime":"2026-03-04 07:01:02",
     "supplierId":"1002","supplierName":"芜湖金桥废旧物资回收有限公司","supplierFlag":"1"},
    {"detailId":"13","carNumber":"皖马货0568","carNo":"皖E10003","deliverFlag":"0","supplierId":"1004",
     "supplierName":"铜陵鑫达矿业有限公司","supplierFlag":"0","consignorName":"澄岭炼铁分厂"},
    {"detailId":"14","carNumber":"皖马货0568","carNo":"皖E10004","deliverFlag":"0",
     "deliverPrintTime":"2026-03-04 07:14:58.0","supplierId":"1004","supplierName":"铜陵鑫达矿业有限公司",
     "supplierFlag":"0","consignorName":"澄岭炼铁分厂"},
    {"detailId":"15","carNumber":"皖E10005","carNo":"","deliverFlag":"0","supplierId":"1006",
     "supplierName":"池州华宇建材有限公司","supplierFlag":"0","consignorName":""}
])";

// Gives each case's arrange step the doubles and settings it may change before the entry runs.
struct Doubles {
    StationSettings& settings;
    FakeScreen& screen;
    FakeBackend& backend;
    FakePrinter& printer;
};

struct EntryCase {
    const char* name;
    const char* plate;
    LaneIndex camera;
    std::function<void(Doubles&)> arrange;
    bool result;
    // The reload itself writes nothing unless the list is unreadable, so each journal starts with
    // what followed it.
    Journal journal;       // after the reload
    const char* outcome;   // the ledger's name of it
    const char* detailId;  // matched, as the ledger keeps it
};

std::ostream& operator<<(std::ostream& os, const EntryCase& c) {
    return os << c.name;
}

class EntryDecisionTest : public ::testing::TestWithParam<EntryCase> {
  protected:
    void SetUp() override {
        std::vector<DeliveryDetail> details;
        std::string error;
        // The detail array is wrapped in the response envelope ReadDetailList reads; a failed read
        // stops the test in SetUp.
        ASSERT_TRUE(
            ReadDetailList(std::string(R"({"code":0,"result":{"list":)") + kDetails + "}}", details, error))
            << error;
        grid_.LoadDetails(details, QString());
    }

    // Members are built in the order declared, so the log folder exists before the workflow, and
    // entry_, declared last, only takes references to members already built.
    test::TempAppDir dir_;  // the debug log's folder
    Journal journal_;
    StationSettings settings_;
    StationGrid grid_;
    FakeScreen screen_{journal_};
    FakeDevices devices_{journal_};
    FakeBackend backend_{journal_};
    FakePrinter printer_{journal_};
    RecordingLedger ledger_;
    QStringList identifiedPlates_;
    EntryWorkflow entry_{settings_, grid_, screen_, devices_, backend_, printer_, ledger_, identifiedPlates_};
};

TEST_P(EntryDecisionTest, StatusAnnouncementsBarriersAndPrintsFollowTheOutcome) {
    const EntryCase& c = GetParam();
    Doubles doubles{settings_, screen_, backend_, printer_};
    if (c.arrange)
        c.arrange(doubles);

    // The colour is always "黄色", the colour that appears in each "ask emission" line.
    EXPECT_EQ(entry_.ProcessEntry(QString::fromUtf8(c.plate), QStringLiteral("黄色"), false, c.camera),
              c.result);
    // Every case reloads the list once, whether the truck is refused, let in or never found.
    EXPECT_EQ(screen_.reloads, 1);
    EXPECT_EQ(journal_, c.journal);
    EXPECT_EQ(ledger_.outcome, c.outcome);
    EXPECT_EQ(ledger_.detailId, c.detailId);
}

void EmissionOn(Doubles& d, bool met, const char* message) {
    // Setting emissionStandards to "1" turns the backend check on; cases without EmissionOn show
    // no "ask emission" line.
    d.settings.emissionStandards = "1";
    d.backend.emissionMet = met;
    d.backend.emissionMessage = message;
}

// The backend's message decides between the two emission refusals: "查询无结果" gives vehicle_unknown,
// and any other unmet message gives emission_refused. The camera that read the plate has its
// barrier opened first, as the entry 2 case shows with "open entry2" before "open entry1". A
// cut-off print prints nothing and ends as print_failed, while an unreported one counts as
// printed_before. The ledger keeps the matched detail id even for refusals that come after the
// match.
INSTANTIATE_TEST_SUITE_P(
    EntryDecision, EntryDecisionTest,
    ::testing::Values(
        EntryCase{"not registered",
                  "闽Z00000",
                  kEntry1,
                  nullptr,
                  false,
                  {"status 车号 闽Z00000 未登记", "speak 车号 闽Z00000 未登记", "show 闽Z00000 未登记"},
                  "not_registered",
                  ""},
        EntryCase{"list failed",
                  "皖E10001",
                  kEntry1,
                  [](Doubles& d) { d.screen.listReadable = false; },
                  false,
                  {"status 调用 【送货单列表接口】 失败！"},
                  "list_failed",
                  ""},
        EntryCase{"vehicle already printed",
                  "皖E10002",
                  kEntry1,
                  nullptr,
                  true,
                  {"status 车号 皖E10002 已打印", "speak 车号 皖E10002 已登记", "show 皖E10002 已登记"},
                  "printed_before",
                  "12"},
        EntryCase{"ship already printed",
                  "皖E10004",
                  kEntry1,
                  nullptr,
                  true,
                  {"status 车号 皖E10004 已打印", "speak 车号 皖E10004 已登记", "show 皖E10004 已登记"},
                  "printed_before",
                  "14"},
        EntryCase{"no consignor schedule",
                  "皖E10005",
                  kEntry1,
                  nullptr,
                  false,
                  {"ask time", "ask consignor 1006 2026-03-04",
                   "status 1006池州华宇建材有限公司今天没有货主排班,不能抬杠",
                   "speak 池州华宇建材有限公司今天没有货主排班", "show 皖E10005今天没有货主排班"},
                  "no_schedule",
                  "15"},
        EntryCase{"vehicle emission not met",
                  "皖E10001",
                  kEntry1,
                  [](Doubles& d) { EmissionOn(d, false, "不符合国五排放标准"); },
                  false,
                  {"ask emission 皖E10001 黄色", "status 皖E10001没达到排放标准,不能抬杠不符合国五排放标准",
                   "speak 皖E10001没达到国五排放标准", "show 皖E10001没达到国五排放标准"},
                  "emission_refused",
                  "11"},
        EntryCase{
            "ship emission not met",
            "皖E10003",
            kEntry1,
            [](Doubles& d) { EmissionOn(d, false, "不符合国五排放标准"); },
            false,
            {"ask emission 皖E10003 黄色", "status 皖E10003没达到国五排放标准,不能抬杠不符合国五排放标准",
             "speak 皖E10003没达到国五排放标准", "show 皖E10003没达到国五排放标准"},
            "emission_refused",
            "13"},
        EntryCase{"vehicle unknown",
                  "皖E10001",
                  kEntry1,
                  [](Doubles& d) { EmissionOn(d, false, "查询无结果"); },
                  false,
                  {"ask emission 皖E10001 黄色", "status 皖E10001无此车辆信息请联系管理员,不能抬杠查询无结果",
                   "speak 皖E10001无此车辆信息请联系管理员", "show 皖E10001无此车辆信息请联系管理员"},
                  "vehicle_unknown",
                  "11"},
        EntryCase{"print failed",
                  "皖E10001",
                  kEntry1,
                  [](Doubles& d) { d.printer.failure = "打印送货单失败：纸张用完"; },
                  false,
                  {"PrintOut row 2", "status 车号皖E10001 打印失败！打印送货单失败：纸张用完"},
                  "print_failed",
                  "11"},
        EntryCase{"vehicle let in at entry 1",
                  "皖E10001",
                  kEntry1,
                  [](Doubles& d) { EmissionOn(d, true, "符合国五排放标准"); },
                  true,
                  {"ask emission 皖E10001 黄色", "PrintOut row 2", "status 车号皖E10001 打印成功！",
                   "count the yard", "open entry1", "open entry2", "speak 车号 皖E10001 登记成功",
                   "show 皖E10001 登记成功"},
                  "entered",
                  "11"},
        EntryCase{"ship let in at entry 2",
                  "皖E10003",
                  kEntry2,
                  nullptr,
                  true,
                  {"PrintOut row 4", "status 车号皖E10003 打印成功！", "count the yard", "open entry2",
                   "open entry1", "speak 车号 皖E10003 登记成功", "show 皖E10003 登记成功"},
                  "entered",
                  "13"},
        EntryCase{"vehicle without consignor let in on the day's schedule",
                  "皖E10005",
                  kEntry1,
                  [](Doubles& d) { d.backend.consignor = "澄岭炼铁分厂"; },
                  true,
                  {"ask time", "ask consignor 1006 2026-03-04", "PrintOut row 6",
                   "status 车号皖E10005 打印成功！", "count the yard", "open entry1", "open entry2",
                   "speak 车号 皖E10005 登记成功", "show 皖E10005 登记成功"},
                  "entered",
                  "15"},
        EntryCase{"printed here but unreported",
                  "皖E10001",
                  kEntry1,
                  [](Doubles& d) { d.printer.unreported = {kRegisteredTruck}; },
                  true,
                  {"status 车号 皖E10001 已打印", "speak 车号 皖E10001 已登记", "show 皖E10001 已登记"},
                  "printed_before",
                  "11"},
        EntryCase{"print cut off by a stop of the station",
                  "皖E10001",
                  kEntry1,
                  [](Doubles& d) { d.printer.cutOff = {kRegisteredTruck}; },
                  false,
                  {"status 车号皖E10001 的送货单可能已打印，请查看打印机；需要重打时请点该行的打印"},
                  "print_failed",
                  "11"}));

// The entry barriers open through one rule with two answers to a first
// barrier that did not open: a vehicle let in by its camera's event stops
// there; the operator's print button opens the other all the same.
struct BarrierCase {
    const char* name;
    LaneIndex first;
    // Decides whether a first barrier that failed keeps the other from being tried.
    BarrierFailure onFailure;
    bool firstConnected;
    // What OpenEntryBarriers is expected to return; the cases show false whenever the first
    // barrier failed, even when the other was still tried.
    bool opened;
    Journal journal;
};

std::ostream& operator<<(std::ostream& os, const BarrierCase& c) {
    return os << c.name;
}

class EntryBarriersTest : public ::testing::TestWithParam<BarrierCase> {
  protected:
    Journal journal_;
    FakeDevices devices_{journal_};
};

TEST_P(EntryBarriersTest, OpenTheFirstCamerasBarrierThenTheOther) {
    const BarrierCase& c = GetParam();
    // kNoLane cannot index the connected flags, so only a real lane is changed.
    if (c.first != kNoLane)
        devices_.connected[c.first] = c.firstConnected;
    // OpenEntryBarriers runs on the fake, so each gate it tries passes through the overridden
    // OpenGate and lands in the journal.
    EXPECT_EQ(devices_.OpenEntryBarriers(c.first, c.onFailure), c.opened);
    EXPECT_EQ(journal_, c.journal);
}

// Case names contain spaces, which gtest does not allow in parameter names, so the cases are named
// by index instead.
INSTANTIATE_TEST_SUITE_P(
    Barriers, EntryBarriersTest,
    ::testing::Values(BarrierCase{"entry 1 first",
                                  kEntry1,
                                  BarrierFailure::kStopsTheOther,
                                  true,
                                  true,
                                  {"open entry1", "open entry2"}},
                      BarrierCase{"entry 2 first",
                                  kEntry2,
                                  BarrierFailure::kStopsTheOther,
                                  true,
                                  true,
                                  {"open entry2", "open entry1"}},
                      BarrierCase{"a failed first stops the other",
                                  kEntry1,
                                  BarrierFailure::kStopsTheOther,
                                  false,
                                  false,
                                  {"open entry1"}},
                      BarrierCase{"a failed first is ignored",
                                  kEntry2,
                                  BarrierFailure::kIgnored,
                                  false,
                                  false,
                                  {"open entry2", "open entry1"}},
                      BarrierCase{
                          "no camera opens nothing", kNoLane, BarrierFailure::kIgnored, false, false, {}}),
    [](const auto& param) { return "Case" + std::to_string(param.index); });

}  // namespace
}  // namespace gs
