// The lane paths around the entry and exit workflows, on the simulated site:
// what the cameras showed, said and opened, what the backend was asked and
// what the office printed.

#include "SimulatedSite.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QTimer>

#include <ostream>
#include <string>
#include <vector>

// Failure messages show the station's texts as text.
static void PrintTo(const QString& text, std::ostream* os) {
    *os << text.toStdString();
}

namespace gs {
namespace {

using test::Q;

using nlohmann::json;

// Fixture over the simulated site, with its four cameras on loopback addresses of their own; the
// helpers read back what the backend, the grid, the office and the cameras recorded for each test.
class LanePathsTest : public test::SimulatedSite {
  protected:
    LanePathsTest()
        : SimulatedSite(test::SiteCameras{{"127.0.0.131", "127.0.0.132", "127.0.0.141", "127.0.0.142"}}) {}

    // The bodies the backend received for an endpoint, as JSON.
    std::vector<json> Sent(const std::string& endpoint) {
        // Each body goes through json::parse, so a body that is not JSON throws and fails the test
        // rather than comparing as text.
        std::vector<json> sent;
        for (const std::string& body : Bodies(endpoint)) sent.push_back(json::parse(body));
        return sent;
    }
    // The detail id of a car number's row in the grid as last loaded.
    std::string DetailId(const char* plate) {
        // RowOf gives a negative row for a car number missing from the grid; the empty string that
        // follows is what the callers' ASSERT_FALSE(empty) catches.
        const int row = RowOf(plate);
        return row < 0 ? std::string() : core_.Grid().Cell(row, kColDetailId).toStdString();
    }
    // Each note the office printed leaves one PrintOutActiveSheet line, so this counts notes.
    size_t Prints() { return office_.LinesStartingWith("PrintOutActiveSheet").size(); }
    // Once the capture is journalled, every command sent before it is journalled too.
    void SyncWithTheCameras() {
        // The count before the click makes the wait need this click's capture, not one journalled
        // earlier; it waits up to 5000 ms.
        const size_t before = cameras_.Journal().Find("capture").size();
        core_.BtnCaptureClick();
        ASSERT_TRUE(cameras_.Journal().WaitForCount("capture", before + 1, 5000));
    }
    void EnterByHand(const char* plate) {
        // Sets the entry field and presses its button, the path an operator takes by hand.
        core_.SetEntryPlate(Q(plate));
        core_.btnInputPlateClick();
    }
    void InsertRecord(const char* table, const json& record) {
        // On failure the store's error text goes into the message; being a helper's ASSERT, it
        // ends only this helper.
        std::string error;
        ASSERT_TRUE(backend_->Store().Insert(table, record, error)) << error;
    }
};

// A ship's delivery detail carried by a truck (marker "1") at the entry lane.
struct ShipCase {
    const char* name;
    const char* plate;
    // The status line expected once the read is handled.
    const char* status;
    const char* spoken;
    const char* shown;
    size_t notes;  // printed and reported
    // Barriers expected opened on each entry camera.
    size_t barriersEach;
};

// Lets gtest show a case by its name in its messages.
std::ostream& operator<<(std::ostream& os, const ShipCase& c) {
    return os << c.name;
}

class ShipDetailAtEntryTest : public LanePathsTest, public ::testing::WithParamInterface<ShipCase> {};

TEST_P(ShipDetailAtEntryTest, IsLetInOnceAndAnnouncedWhenPrinted) {
    const ShipCase& c = GetParam();
    Start();
    // One read of the ship's plate at the first entry camera drives the whole workflow.
    Plate(kEntry1, c.plate);

    EXPECT_EQ(core_.StatusLine(), Q(c.status));
    // Both cases end with the print state showing 已打印, whether the note printed now or before.
    EXPECT_EQ(core_.PrintState(), Q("已打印"));
    for (const int lane : {kEntry1, kEntry2}) {
        EXPECT_TRUE(Journalled("board says", lane, c.spoken)) << kNames[lane];
        EXPECT_TRUE(Journalled("board shows", lane, c.shown)) << kNames[lane];
    }
    const std::string detailId = DetailId(c.plate);
    ASSERT_FALSE(detailId.empty());
    // A ship's note is reported on the shipPrint endpoint, once per printed note, with the grid's
    // detail id; the truck endpoint below gets nothing.
    EXPECT_EQ(Sent("api/delicer/detail/shipPrint"), std::vector<json>(c.notes, json{{"id", detailId}}));
    EXPECT_TRUE(Bodies("api/deliver/print").empty());
    EXPECT_EQ(Prints(), c.notes);
    // Barrier commands reach the cameras on their own links, so the counts are read only after a
    // capture has been journalled.
    SyncWithTheCameras();
    EXPECT_EQ(Barriers(kEntry1), c.barriersEach);
    EXPECT_EQ(Barriers(kEntry2), c.barriersEach);
    EXPECT_EQ(Barriers(kExit1) + Barriers(kExit2), 0u);
    EXPECT_TRUE(prompts_.messages.isEmpty());
}

// Not yet printed: one note, one report, each entry barrier opened once; already printed: no note,
// no report, no barrier.
INSTANTIATE_TEST_SUITE_P(LanePaths, ShipDetailAtEntryTest,
                         ::testing::Values(ShipCase{"not yet printed", "皖E8P407", "车号皖E8P407 打印成功！",
                                                    "车号 皖E8P407 登记成功", "皖E8P407 登记成功", 1, 1},
                                           ShipCase{"already printed", "皖E5N638", "车号 皖E5N638 已打印",
                                                    "车号 皖E5N638 已登记", "皖E5N638 已登记", 0, 0}));

// A failed plate stays failed through a refused manual entry, and the camera's next read of it
// starts the polling.
TEST_F(LanePathsTest, ARefusedManualEntryLeavesAFailedPlateFailedForItsNextRead) {
    Start();
    Plate(kEntry1, "皖E77001");
    ASSERT_EQ(core_.Entry().State(), EntryLaneState::kFailed);

    EnterByHand("皖E77001");
    // The refusal is shown to the operator as a prompt.
    EXPECT_EQ(prompts_.messages, QStringList{Q("车号 皖E77001 未登记")});
    EXPECT_TRUE(core_.PollPlate().isEmpty());
    EXPECT_FALSE(core_.PrintTimerActive());
    EXPECT_EQ(core_.Entry().State(), EntryLaneState::kFailed);
    EXPECT_EQ(core_.HandledMarker(), Q("未打印"));

    // Cleared so the count below covers only the next read.
    backend_->ClearRequests();
    Plate(kEntry1, "皖E77001");
    EXPECT_EQ(Bodies("api/delicer/detail/getDetailDeliverlist").size(), 1u);
    // The next read sets the poll plate and starts the print timer, which the refused manual entry
    // did not.
    EXPECT_EQ(core_.PollPlate(), Q("皖E77001"));
    EXPECT_TRUE(core_.PrintTimerActive());
    EXPECT_EQ(core_.StatusLine(), Q(" 启动自动轮询 车牌号【皖E77001】"));
    for (const int lane : {kEntry1, kEntry2})
        EXPECT_TRUE(Journalled("board shows", lane, "皖E77001 未登记", 3)) << kNames[lane];
    SyncWithTheCameras();
    // Polling lets no truck in.
    EXPECT_TRUE(cameras_.Journal().Find("barrier opened").empty());
}

// Enter in the field starts the print timer; the tick is called directly so the test needs no
// timer wait.
TEST_F(LanePathsTest, EnterInTheEntryFieldThenOneTickLetsARegisteredTruckIn) {
    Start();
    core_.SetEntryPlate(Q("苏E9T337"));
    core_.edt_inputPlateKeyPress();
    ASSERT_TRUE(core_.PrintTimerActive());

    core_.printTimerTimer();
    // The tick asks the deliver list for that car number only, marks 0, flags 0 to 1, 3000 rows.
    EXPECT_EQ(Sent("api/deliver/list"), (std::vector<json>{json{{"pageSize", 3000},
                                                                {"pageNumber", 1},
                                                                {"mark", "0"},
                                                                {"flagStart", "0"},
                                                                {"flagEnd", "1"},
                                                                {"carNumber", "苏E9T337"}}}));
    EXPECT_EQ(core_.StatusLine(), Q("车号苏E9T337 打印成功！"));
    EXPECT_EQ(core_.PrintState(), Q("已打印"));
    // The printed note ends the polling: poll plate cleared, timer stopped.
    EXPECT_TRUE(core_.PollPlate().isEmpty());
    EXPECT_FALSE(core_.PrintTimerActive());
    EXPECT_EQ(Prints(), 1u);
    // The report names the detail id of the plate's grid row.
    EXPECT_EQ(Sent("api/deliver/print"), (std::vector<json>{json{{"id", DetailId("苏E9T337")}}}));
    for (const int lane : {kEntry1, kEntry2}) {
        EXPECT_TRUE(Journalled("board says", lane, "车号 苏E9T337 登记成功")) << kNames[lane];
        EXPECT_TRUE(Journalled("board shows", lane, "苏E9T337 登记成功")) << kNames[lane];
    }
    SyncWithTheCameras();
    EXPECT_EQ(Barriers(kEntry1), 1u);
    EXPECT_EQ(Barriers(kEntry2), 1u);
    EXPECT_TRUE(prompts_.messages.isEmpty());
}

// The report fails with status 500 twice; the note must not print again while the report is sent
// again.
TEST_F(LanePathsTest, ANoteWhoseReportIsLostTwiceIsPrintedOnceAndReportedAgain) {
    Start();
    sim::Fault lost;
    lost.status = 500;
    lost.times = 2;
    // times = 2 lets the third report through.
    backend_->SetFault("api/deliver/print", lost);

    Plate(kEntry1, "苏E9T337");
    EXPECT_EQ(core_.StatusLine(), Q("车号苏E9T337 打印成功！"));
    const std::string detailId = DetailId("苏E9T337");
    ASSERT_FALSE(detailId.empty());
    // Each read after another vehicle's takes the truck up again.
    for (int read = 0; read < 3; ++read) {
        Plate(kEntry1, "皖E77001");
        Plate(kEntry1, "苏E9T337");
        EXPECT_EQ(core_.StatusLine(), Q("车号 苏E9T337 已打印")) << "read " << read;
    }

    EXPECT_EQ(Prints(), 1u);
    // The first report and the two sent again; the third was taken.
    EXPECT_EQ(Sent("api/deliver/print"), std::vector<json>(3, json{{"id", detailId}}));
    // The grid row ends with flag 1 once the third report is taken.
    EXPECT_EQ(core_.Grid().Cell(RowOf("苏E9T337"), kColFlag), Q("1"));
    EXPECT_TRUE(Journalled("board says", kEntry2, "车号 苏E9T337 已登记", 3));
    SyncWithTheCameras();
    // Four reads of the truck, one barrier opening on each entry camera.
    EXPECT_EQ(Barriers(kEntry1), 1u);
    EXPECT_EQ(Barriers(kEntry2), 1u);
}

// With PRINTFLAG=1, an identified vehicle at the second exit opens that barrier only and asks the
// backend nothing.
TEST_F(LanePathsTest, AnIdentifiedVehicleAtExitCamera2OpensOnlyItsBarrier) {
    Start("PRINTFLAG=1\r\n");
    Plate(kExit2, "皖E0B332");
    for (const int lane : {kExit1, kExit2}) EXPECT_TRUE(Journalled("board shows", lane, "皖E0B332"));
    SyncWithTheCameras();
    EXPECT_EQ(Barriers(kExit2), 1u);
    EXPECT_EQ(Barriers(kExit1), 0u);
    EXPECT_EQ(Barriers(kEntry1) + Barriers(kEntry2), 0u);
    // No request at all: the exit lane decides on its own for an identified vehicle.
    EXPECT_TRUE(backend_->Requests().empty());
    EXPECT_TRUE(core_.StatusLine().isEmpty());
}

// The entry workflow's own emission refusals, after the schedule check.
struct EmissionCase {
    const char* name;
    const char* plate;
    const char* notMet;  // an emission result "notmet" registered for the plate first, or nullptr
    // The status line expected after the refusal.
    const char* status;
    const char* announced;  // spoken and shown on both entry cameras
    // Text the entry log must contain, with the plate's colour in brackets.
    const char* logged;
};

std::ostream& operator<<(std::ostream& os, const EmissionCase& c) {
    return os << c.name;
}

class EmissionRefusalTest : public LanePathsTest, public ::testing::WithParamInterface<EmissionCase> {};

// EMISSIONSTANDARDS=1 turns on the emission check for a manual entry.
TEST_P(EmissionRefusalTest, ByHandIsAnnouncedWithTheTextsOfItsMarker) {
    const EmissionCase& c = GetParam();
    Start("EMISSIONSTANDARDS=1\r\n");
    // The registered result uses car colour 2, the colour the query below sends.
    if (c.notMet)
        InsertRecord("emissions", {{"carCode", c.notMet}, {"carColor", "2"}, {"result", "notmet"}});
    EnterByHand(c.plate);

    EXPECT_EQ(core_.StatusLine(), Q(c.status));
    // Exactly one emission query, naming the site's tissue name, the plate and colour 2.
    EXPECT_EQ(Sent("api/vehicle/emissionStandards"),
              (std::vector<json>{json{{"tissueName", "澄岭销售"}, {"carCode", c.plate}, {"carColor", "2"}}}));
    SyncWithTheCameras();
    for (const int lane : {kEntry1, kEntry2}) {
        // Each entry camera says and shows the one announcement and nothing else.
        EXPECT_EQ(Texts("board says", lane), std::vector<std::string>{c.announced}) << kNames[lane];
        EXPECT_EQ(Texts("board shows", lane), std::vector<std::string>{c.announced}) << kNames[lane];
    }
    EXPECT_NE(EntryLog().find(c.logged), std::string::npos) << EntryLog();
    EXPECT_TRUE(prompts_.messages.isEmpty());  // a refusal is read on the status line
    EXPECT_EQ(Prints(), 0u);
    EXPECT_TRUE(Bodies("api/deliver/print").empty());
    EXPECT_TRUE(Bodies("api/delicer/detail/shipPrint").empty());
    EXPECT_TRUE(cameras_.Journal().Find("barrier opened").empty());
    EXPECT_FALSE(core_.PrintTimerActive());
}

// Vehicle and ship markers, each with a plate that did not meet the standard and one unknown; only
// the ship not met registers its result here.
INSTANTIATE_TEST_SUITE_P(
    LanePaths, EmissionRefusalTest,
    ::testing::Values(
        EmissionCase{"vehicle not met", "皖EP4406", nullptr,
                     "皖EP4406没达到排放标准,不能抬杠不符合国五排放标准", "皖EP4406没达到国五排放标准",
                     "皖EP4406(黄色)没达到国五排放标准,不能抬杠不符合国五排放标准"},
        EmissionCase{"ship not met", "皖E8P407", "皖E8P407",
                     "皖E8P407没达到国五排放标准,不能抬杠不符合国五排放标准", "皖E8P407没达到国五排放标准",
                     "皖E8P407(黄色)没达到国五排放标准,不能抬杠不符合国五排放标准"},
        EmissionCase{
            "vehicle unknown", "赣C1M663", nullptr, "赣C1M663无此车辆信息请联系管理员,不能抬杠查询无结果",
            "赣C1M663无此车辆信息请联系管理员", "赣C1M663(黄色)无此车辆信息请联系管理员,不能抬杠查询无结果"},
        EmissionCase{"ship unknown", "皖E9U361", nullptr,
                     "皖E9U361无此车辆信息请联系管理员,不能抬杠查询无结果",
                     "皖E9U361无此车辆信息请联系管理员",
                     "皖E9U361(黄色)无此车辆信息请联系管理员,不能抬杠查询无结果"}));

// The schedule query takes its day from the server's time, not the station's clock.
TEST_F(LanePathsTest, TheConsignorScheduleIsAskedForTheServersDate) {
    Start();
    // The supplier has a schedule today, none on the day the server names.
    InsertRecord("details", {{"carNumber", "皖E66601"},
                             {"mark", "0"},
                             {"deliverMark", "0"},
                             {"supplierId", "1004"},
                             {"supplierName", "铜陵鑫达矿业有限公司"},
                             {"supplierFlag", "0"},
                             {"goodsName", "铁精粉"}});
    sim::Fault serverDay;
    serverDay.hasBody = true;
    // The overridden getSysTime answer gives 2031-02-03 08:15:00; its date part 2031-02-03 becomes
    // duringDay below.
    serverDay.body = R"({"code":0,"msg":"操作成功","result":"2031-02-03 08:15:00"})";
    backend_->SetFault("getSysTime", serverDay);

    EnterByHand("皖E66601");
    EXPECT_EQ(Bodies("getSysTime").size(), 1u);
    // One schedule page of 120 rows for supplier 1004 on the server's day.
    EXPECT_EQ(
        Sent("api/consignor/row_class/list"),
        (std::vector<json>{json{
            {"pageSize", 120}, {"pageNumber", 1}, {"supplierId", "1004"}, {"duringDay", "2031-02-03"}}}));
    // No schedule that day, so the truck is refused and nothing prints.
    EXPECT_EQ(core_.StatusLine(), Q("1004铜陵鑫达矿业有限公司今天没有货主排班,不能抬杠"));
    EXPECT_EQ(Prints(), 0u);
    SyncWithTheCameras();
    EXPECT_TRUE(cameras_.Journal().Find("barrier opened").empty());
}

// Polling for a plate the entry read stops when the other entry lane takes up an identified
// vehicle.
TEST_F(LanePathsTest, PollingStopsWhenTheLaneTakesUpAnIdentifiedVehicle) {
    Start();
    Plate(kEntry1, "皖E77001");
    ASSERT_EQ(core_.PollPlate(), Q("皖E77001"));

    Plate(kEntry2, "皖E00001");
    EXPECT_TRUE(core_.PollPlate().isEmpty());
    EXPECT_FALSE(core_.PrintTimerActive());
    EXPECT_EQ(core_.EntryPlate(), Q("皖E00001"));
    EXPECT_EQ(core_.PrintState(), Q("已打印"));

    backend_->ClearRequests();
    // A tick after that sends no request and does not restart the timer.
    core_.printTimerTimer();
    EXPECT_TRUE(backend_->Requests().empty());
    EXPECT_FALSE(core_.PrintTimerActive());
    SyncWithTheCameras();
    EXPECT_EQ(Barriers(kEntry2), 1u);
    EXPECT_EQ(Barriers(kEntry1), 0u);
}

// A plate read at the exit without its province character; the texts name the grid's number.
struct ExitCase {
    const char* name;
    bool printedFirst;  // let in at the entry before it leaves
    const char* status;
    const char* flagAfter;
};

std::ostream& operator<<(std::ostream& os, const ExitCase& c) {
    return os << c.name;
}

class ExitWithoutProvinceTest : public LanePathsTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitWithoutProvinceTest, NamesTheGridsNumber) {
    const ExitCase& c = GetParam();
    Start("PRINTFLAG=1\r\n");
    if (c.printedFirst)
        Plate(kEntry1, "皖EC1087");
    // Cleared so that only the exit read's requests are compared.
    backend_->ClearRequests();

    Plate(kExit1, "EC1087");
    EXPECT_EQ(core_.StatusLine(), Q(c.status));
    const int row = RowOf("皖EC1087");
    ASSERT_GE(row, 0);
    EXPECT_EQ(core_.CurrentRow(), row);
    EXPECT_EQ(core_.Grid().Cell(row, kColFlag), Q(c.flagAfter));
    // A printed truck leaving gets its row marked flag 5; one never printed sends no mark.
    const std::vector<json> marks = c.printedFirst
                                        ? std::vector<json>{json{{"id", DetailId("皖EC1087")}, {"flag", "5"}}}
                                        : std::vector<json>{};
    EXPECT_EQ(Sent("api/deliver/edit_flag"), marks);
    for (const int lane : {kExit1, kExit2}) EXPECT_TRUE(Journalled("board shows", lane, "EC1087"));
    SyncWithTheCameras();
    // In both cases no exit barrier opens for a plate read without its province character.
    EXPECT_EQ(Barriers(kExit1) + Barriers(kExit2), 0u);
}

// Printed: status 已离场 and flag 5; not printed: told to register again, flag stays 0.
INSTANTIATE_TEST_SUITE_P(LanePaths, ExitWithoutProvinceTest,
                         ::testing::Values(ExitCase{"printed", true, "车号皖EC1087 已离场！", "5"},
                                           ExitCase{"not printed", false, "车号 皖EC1087 已离场 重新登记",
                                                    "0"}));

}  // namespace
}  // namespace gs

namespace gs {
namespace {

// A login refused at start must not make a registered truck look unregistered, and the first login
// that works repairs the station.
TEST_F(LanePathsTest,
       ALoginRefusedAtStartSendsNoRegisteredTruckAwayAndTheFirstLoginThatWorksRepairsTheStation) {
    sim::Fault refused;
    refused.hasCode = true;
    refused.code = 1;
    refused.msg = "服务暂不可用";
    // Code 1 in the answer is a refusal; the fault has no times set.
    backend_->SetFault("sso/login", refused);
    Start();
    EXPECT_FALSE(core_.Backend().LoggedIn);
    EXPECT_EQ(core_.OperatorText(), Q("未知 --- 首次未登录"));
    EXPECT_EQ(core_.StatusLine(), Q("调用 【送货单列表接口】 失败！"));

    // A registered truck is not told it is unregistered: the list could not be read.
    Plate(kEntry1, "苏E9T337");
    // The truck is kept polling instead of being refused.
    EXPECT_EQ(core_.PollPlate(), Q("苏E9T337"));
    for (const int lane : {kEntry1, kEntry2}) {
        for (const std::string& text : Texts("board shows", lane))
            EXPECT_EQ(text.find("未登记"), std::string::npos) << text;
        EXPECT_TRUE(Texts("board says", lane).empty());
    }
    // No detail list is asked for without a login.
    EXPECT_TRUE(Bodies("api/delicer/detail/getDetailDeliverlist").empty()) << "asked without a login";
    EXPECT_EQ(Bodies("sso/login").size(), 1u) << "the entry's reload logs in first";

    // The backend takes logins again: the next tick finds the note, and the
    // entry's reload logs in, names the operator and loads the identified vehicles.
    backend_->ClearFaults();
    core_.printTimerTimer();
    EXPECT_EQ(core_.StatusLine(), Q("车号苏E9T337 打印成功！"));
    EXPECT_TRUE(core_.Backend().LoggedIn);
    EXPECT_EQ(core_.OperatorText(), Q("门岗一号"));
    EXPECT_EQ(Bodies("api/identify/getIdentifyList").size(), 1u);
    EXPECT_EQ(Sent("api/deliver/print"), (std::vector<json>{{{"id", DetailId("苏E9T337")}}}));
    // Barrier opening is asynchronous, so the test waits for both entry openings before counting
    // them.
    ASSERT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));
    EXPECT_EQ(Barriers(kEntry1), 1u);
    EXPECT_EQ(Barriers(kEntry2), 1u);

    // An identified vehicle is known as such now.
    Plate(kEntry2, "皖E00001");
    // The identified vehicle's opening is the third in all, on the second entry camera.
    ASSERT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 3, 5000));
    EXPECT_EQ(Barriers(kEntry2), 2u);
    EXPECT_EQ(Prints(), 1u);
}

// A slow reload keeps the old rows until the answer comes; a failed one empties the grid.
TEST_F(LanePathsTest, TheGridKeepsItsRowsWhileTheReloadWaitsForTheBackend) {
    Start();
    const int rows = core_.Grid().DataRowCount();
    ASSERT_GT(rows, 10);
    sim::Fault slow;
    // The list answers 800 ms late, once.
    slow.delayMs = 800;
    slow.times = 1;
    backend_->SetFault("api/delicer/detail/getDetailDeliverlist", slow);
    int rowsWhileWaiting = -1;
    // Samples the grid at 300 ms, inside the wait; BtnRefershClick must run the event loop while
    // waiting for this timer to fire.
    QTimer::singleShot(300, [&] { rowsWhileWaiting = core_.Grid().DataRowCount(); });
    core_.BtnRefershClick();
    EXPECT_EQ(rowsWhileWaiting, rows);
    EXPECT_EQ(core_.Grid().DataRowCount(), rows);

    // A list that fails still empties the grid and says so.
    sim::Fault broken;
    broken.status = 500;
    broken.times = 1;
    backend_->SetFault("api/delicer/detail/getDetailDeliverlist", broken);
    core_.BtnRefershClick();
    // An emptied grid still holds one data row, its car number cell empty.
    EXPECT_EQ(core_.Grid().DataRowCount(), 1);
    EXPECT_TRUE(core_.Grid().Cell(StationGrid::kFirstDataRow, kColCarNumber).isEmpty());
    EXPECT_EQ(core_.StatusLine(), Q("调用 【送货单列表接口】 失败！"));
}

}  // namespace
}  // namespace gs
