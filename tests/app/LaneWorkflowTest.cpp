/*
 * Drives the station core through entry and exit lane scenarios on a simulated site and checks
 * each outcome from several sides: the status line, print state and handled marker, the grid, the
 * request bodies the backend received, the cameras' journal of board texts, voices and barrier
 * openings, the recording office's calls and the entry debug log. Every test calls Start first,
 * passing any settings as CRLF-terminated lines, then feeds plate strings to lanes with Plate.
 * Refusals and exit print-flag cases are table-driven through parameterized suites. A fixture
 * subclass covers the office vanishing during a print, with the print server asked about the job.
 */
#include "SimulatedSite.h"

#include <gtest/gtest.h>

namespace gs {
namespace {

using test::Q;

// The station core on a simulated site: the backend simulator over HTTP, four
// simulated cameras over TCP on their own loopback addresses, the recording office.
class LaneWorkflowTest : public test::SimulatedSite {
  protected:
    // Reads the button column of the grid's footer row as the yard count. Callers compare it after
    // toInt, so a non-numeric cell reads as 0 on both sides.
    QString InYard() { return core_.Grid().Cell(core_.Grid().FooterRow(), kColButton); }
};

TEST_F(LaneWorkflowTest, ARegisteredTruckIsLetInAndItsRepeatOnlyShowsThePlate) {
    Start();
    // Taken before the read so the footer count can be compared against it after the let-in.
    const QString yardBefore = InYard();
    Plate(kEntry1, "苏E9T337");

    EXPECT_EQ(core_.StatusLine(), Q("车号苏E9T337 打印成功！"));
    EXPECT_EQ(core_.PrintState(), Q("已打印"));
    EXPECT_EQ(core_.HandledMarker(), Q("已打印"));
    EXPECT_EQ(core_.Entry().State(), EntryLaneState::kLetIn);
    EXPECT_TRUE(office_.Called("PrintOutActiveSheet"));
    // ASSERT stops the test here so the grid is never read with a negative row when the plate is
    // missing.
    const int row = RowOf("苏E9T337");
    ASSERT_GE(row, 0);
    EXPECT_EQ(core_.Grid().ShownFlag(row, kColFlagShown), Q("已打印"));
    EXPECT_EQ(InYard().toInt(), yardBefore.toInt() + 1);
    // The print report must carry this row's detail id, which ties the backend report to the
    // printed grid row.
    const std::string detailId = core_.Grid().Cell(row, kColDetailId).toStdString();
    const auto reports = Bodies("api/deliver/print");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(detailId), std::string::npos);
    // Both entry lanes' boards must show and say the registration, not only the lane that read the
    // plate.
    for (const int lane : {kEntry1, kEntry2}) {
        EXPECT_TRUE(Journalled("board shows", lane, "苏E9T337 登记成功")) << kNames[lane];
        EXPECT_TRUE(Journalled("board says", lane, "车号 苏E9T337 登记成功")) << kNames[lane];
        EXPECT_TRUE(Journalled("board shows", lane, "苏E9T337")) << kNames[lane];
    }
    // Barrier commands reach the camera sockets asynchronously, so the test waits for two openings
    // before counting them per lane.
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));
    EXPECT_EQ(Barriers(kEntry1), 1u);
    EXPECT_EQ(Barriers(kEntry2), 1u);
    const std::string log = EntryLog();
    // The second find starts at printedAt, so the let-in line must come after the print line in
    // the log, not merely exist.
    const size_t printedAt = log.find("苏E9T337自动打印成功！");
    EXPECT_NE(printedAt, std::string::npos) << log;
    EXPECT_NE(log.find("苏E9T337抬杠成功！", printedAt), std::string::npos) << log;

    // Clearing first means an empty request list afterwards proves the repeat read asked the
    // backend nothing.
    backend_->ClearRequests();
    Plate(kEntry1, "苏E9T337");
    for (const int lane : {kEntry1, kEntry2})
        EXPECT_TRUE(Journalled("board shows", lane, "苏E9T337", 2)) << kNames[lane];
    EXPECT_TRUE(backend_->Requests().empty());
    // The totals stay at the first pass's two openings and one print call, so the repeat neither
    // opens a barrier nor prints.
    EXPECT_EQ(Barriers(kEntry1) + Barriers(kEntry2), 2u);
    EXPECT_EQ(office_.LinesStartingWith("PrintOutActiveSheet").size(), 1u);
    EXPECT_TRUE(prompts_.messages.isEmpty());
}

TEST_F(LaneWorkflowTest, APlateReadWithoutItsProvinceIsLetInUnderTheGridsNumber) {
    Start();
    // The read lacks the province character, yet every expected text names the grid's full number,
    // so the grid entry is used for the print and the boards.
    Plate(kEntry2, "EC1087");
    EXPECT_EQ(core_.StatusLine(), Q("车号皖EC1087 打印成功！"));
    EXPECT_TRUE(Journalled("board shows", kEntry1, "皖EC1087 登记成功"));
    EXPECT_TRUE(Journalled("board says", kEntry2, "车号 皖EC1087 登记成功"));
    ASSERT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));
    EXPECT_EQ(Barriers(kEntry1), 1u);
    EXPECT_EQ(Barriers(kEntry2), 1u);
    EXPECT_EQ(Bodies("api/deliver/print").size(), 1u);
}

// MATCHTOLERANCE=1: 皖EC1087 read as 皖ECI087 (1 taken for I) is let in under
// the grid's number, and the debug log says so; without the option it is not
// registered and the lane polls for it.
TEST_F(LaneWorkflowTest, AMisreadConfusableCharacterIsForgivenOnlyWithTheOption) {
    // Settings are passed as raw settings-file lines; this one enables the confusable-character
    // match.
    Start("MATCHTOLERANCE=1\r\n");
    Plate(kEntry2, "皖ECI087");
    EXPECT_EQ(core_.StatusLine(), Q("车号皖EC1087 打印成功！"));
    EXPECT_TRUE(Journalled("board shows", kEntry1, "皖EC1087 登记成功"));
    ASSERT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));
    EXPECT_EQ(Bodies("api/deliver/print").size(), 1u);
    EXPECT_NE(EntryLog().find("皖ECI087 按易混字符匹配为 皖EC1087"), std::string::npos) << EntryLog();
}

TEST_F(LaneWorkflowTest, WithoutTheOptionAMisreadPlateIsNotRegistered) {
    Start();
    Plate(kEntry2, "皖ECI087");
    EXPECT_EQ(core_.PollPlate(), Q("皖ECI087"));  // polled for as not registered
    EXPECT_TRUE(Journalled("board shows", kEntry2, "皖ECI087 未登记"));
    EXPECT_TRUE(Bodies("api/deliver/print").empty());
    EXPECT_EQ(Barriers(kEntry1) + Barriers(kEntry2), 0u);
}

// Only entry2, the lane that read the plate, may open. The print state and entry field are still
// set without any backend request.
TEST_F(LaneWorkflowTest, AnIdentifiedVehicleOpensOnlyItsOwnBarrierWithoutAskingTheBackend) {
    Start();
    Plate(kEntry2, "皖E00001");
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 1, 5000, "entry2"));
    EXPECT_EQ(core_.PrintState(), Q("已打印"));
    EXPECT_EQ(core_.EntryPlate(), Q("皖E00001"));
    EXPECT_TRUE(backend_->Requests().empty());  // no grid reload, no print
    // A command after the event reaches the cameras after its barrier command.
    core_.BtnCaptureClick();
    EXPECT_TRUE(cameras_.Journal().WaitForCount("capture", 1, 5000));
    // This is read only after the capture has arrived, so a zero here cannot be a barrier command
    // still in flight.
    EXPECT_EQ(Barriers(kEntry1), 0u);
    EXPECT_FALSE(office_.Called("PrintOutActiveSheet"));
}

// Refused entries: the texts in order on the status line, the voices and the boards;
// no barrier, and (but for the pre-check) the polling takes the plate over.
struct Refusal {
    const char* name;
    // Settings lines for Start; an empty string keeps the defaults.
    const char* settings;
    const char* plate;
    // Must appear among the recorded status updates, not necessarily as the last one, because
    // polling can overwrite the status line afterwards.
    const char* status;
    // Expected voice text on both entry lanes.
    const char* spoken;
    const char* shown;
    const char* logged;  // the debug line, empty when none
    // True when the refusal hands the plate to polling. False for the emission refusals, which
    // stop before the entry field takes the plate.
    bool polls;
};

// Prints only the case name, so gtest failure output identifies which refusal failed.
std::ostream& operator<<(std::ostream& os, const Refusal& r) {
    return os << r.name;
}

// Combines the lane fixture with a Refusal parameter so each table row runs the same checks.
class RefusedEntryTest : public LaneWorkflowTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedEntryTest, IsAnnouncedAndOpensNoBarrier) {
    const Refusal& r = GetParam();
    Start(r.settings);
    Plate(kEntry1, r.plate);
    // status_ records each status update as an argument list. Searching for a one-element list
    // finds the refusal text even if later updates replaced it.
    const int statusAt = status_.indexOf(QVariantList{Q(r.status)});
    ASSERT_GE(statusAt, 0) << core_.StatusLine().toStdString();
    for (const int lane : {kEntry1, kEntry2}) {
        EXPECT_TRUE(Journalled("board says", lane, r.spoken)) << kNames[lane];
        EXPECT_TRUE(Journalled("board shows", lane, r.shown)) << kNames[lane];
    }
    // An empty logged string means the debug log must stay completely empty.
    if (*r.logged)
        EXPECT_NE(EntryLog().find(r.logged), std::string::npos) << EntryLog();
    else
        EXPECT_EQ(EntryLog(), "");
    EXPECT_TRUE(Bodies("api/deliver/print").empty());
    EXPECT_FALSE(office_.Called("PrintOutActiveSheet"));
    EXPECT_EQ(core_.PrintState(), Q("未打印"));
    if (r.polls) {
        EXPECT_EQ(core_.PollPlate(), Q(r.plate));
        EXPECT_TRUE(core_.PrintTimerActive());
        // The status line now ends on the polling start notice naming the refused plate.
        EXPECT_EQ(core_.StatusLine(), Q(" 启动自动轮询 车牌号【") + Q(r.plate) + Q("】"));
        EXPECT_EQ(core_.HandledMarker(), Q("未打印"));
        EXPECT_EQ(core_.Entry().State(), EntryLaneState::kFailed);
    } else {
        EXPECT_TRUE(core_.PollPlate().isEmpty());
        // The empty entry field confirms the refusal happened before the plate was taken up.
        EXPECT_TRUE(core_.EntryPlate().isEmpty());  // stopped before the take-up
    }
    // The lane's own commands and their answers are in; no barrier among them.
    core_.BtnCaptureClick();
    EXPECT_TRUE(cameras_.Journal().WaitForCount("capture", 1, 5000));
    EXPECT_EQ(cameras_.Journal().Find("barrier opened").size(), 0u);
    EXPECT_TRUE(prompts_.messages.isEmpty());
}

// Two rows use default settings and end in polling. The two with EMISSIONSTANDARDS=1 are refused
// by the emission check, log a line with a bracketed part after the plate, and do not poll. The
// second of these uses the plate that is let in by default.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, RefusedEntryTest,
    ::testing::Values(Refusal{"not registered", "", "皖E77001", "车号 皖E77001 未登记",
                              "车号 皖E77001 未登记", "皖E77001 未登记", "", true},
                      Refusal{"no consignor schedule", "", "皖E4F218",
                              "1006池州华宇建材有限公司今天没有货主排班,不能抬杠",
                              "池州华宇建材有限公司今天没有货主排班", "皖E4F218今天没有货主排班", "", true},
                      Refusal{"emission not met", "EMISSIONSTANDARDS=1\r\n", "皖EP4406",
                              "皖EP4406没达到国五排放标准,不能抬杠不符合国五排放标准",
                              "皖EP4406没达到国五排放标准", "皖EP4406没达到国五排放标准",
                              "皖EP4406(黄色)没达到国五排放标准,不能抬杠不符合国五排放标准", false},
                      Refusal{"vehicle unknown", "EMISSIONSTANDARDS=1\r\n", "苏E9T337",
                              "苏E9T337无此车辆信息请联系管理员,不能抬杠查询无结果",
                              "苏E9T337无此车辆信息请联系管理员", "苏E9T337无此车辆信息请联系管理员",
                              "苏E9T337(黄色)无此车辆信息请联系管理员,不能抬杠查询无结果", false}));

// With the emission option on, a passing plate is first announced with the check's result and then
// handled as an ordinary let-in.
TEST_F(LaneWorkflowTest, APlateMeetingTheStandardIsAnnouncedThenLetIn) {
    Start("EMISSIONSTANDARDS=1\r\n");
    Plate(kEntry1, "皖EC1087");
    EXPECT_TRUE(Journalled("board says", kEntry1, "皖EC1087达到国五排放标准,可以进厂"));
    EXPECT_EQ(core_.StatusLine(), Q("车号皖EC1087 打印成功！"));
    EXPECT_EQ(Bodies("api/vehicle/emissionStandards").size(), 2u);  // pre-check and workflow
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));
}

TEST_F(LaneWorkflowTest, AnEmptyPlateWithTheEmissionControlOnIsNeitherCheckedNorRefused) {
    Start("EMISSIONSTANDARDS=1\r\n");
    Plate(kEntry1, "");
    // The capture serves as a flush, so the absence checks below run after the lane's traffic has
    // settled.
    core_.BtnCaptureClick();
    EXPECT_TRUE(cameras_.Journal().WaitForCount("capture", 1, 5000));
    // An empty plate is not sent to the emission check, so nothing is refused and nothing is
    // announced.
    EXPECT_TRUE(Bodies("api/vehicle/emissionStandards").empty());
    EXPECT_TRUE(core_.StatusLine().isEmpty());
    EXPECT_TRUE(Texts("board says", kEntry1).empty());
}

TEST_F(LaneWorkflowTest, AFailedPrintIsNoEntry) {
    Start();
    // Makes the office fail at the print call, so the note never comes out.
    office_.FailAt("PrintOutActiveSheet");
    Plate(kEntry1, "苏E9T337");
    // The failure text may carry a reason after its prefix, so every status update is scanned with
    // startsWith.
    bool saidFailed = false;
    for (const auto& args : status_)
        saidFailed |= args[0].toString().startsWith(Q("车号苏E9T337 打印失败！"));
    EXPECT_TRUE(saidFailed);
    for (const auto& args : status_) EXPECT_FALSE(args[0].toString().contains(Q("打印成功")));
    EXPECT_EQ(core_.PrintState(), Q("未打印"));
    EXPECT_EQ(core_.HandledMarker(), Q("未打印"));
    // A failed print hands the plate to polling exactly like an unregistered one.
    EXPECT_EQ(core_.PollPlate(), Q("苏E9T337"));
    EXPECT_TRUE(Bodies("api/deliver/print").empty());
    core_.BtnCaptureClick();
    EXPECT_TRUE(cameras_.Journal().WaitForCount("capture", 1, 5000));
    EXPECT_EQ(cameras_.Journal().Find("barrier opened").size(), 0u);
    // No board on either entry lane may have shown the registered text.
    for (const int lane : {kEntry1, kEntry2})
        for (const std::string& text : Texts("board shows", lane))
            EXPECT_EQ(text.find("登记成功"), std::string::npos);
}

TEST_F(LaneWorkflowTest, PollingFindsALateRegistrationAndLetsTheVehicleIn) {
    Start();
    Plate(kEntry1, "皖E77001");
    ASSERT_EQ(core_.PollPlate(), Q("皖E77001"));

    // The timer slot is called directly, so each call is exactly one polling round, with no
    // waiting on the timer.
    core_.printTimerTimer();
    EXPECT_EQ(core_.StatusLine(), Q(" 持续轮询 车牌号【皖E77001】查找入场登记中"));
    EXPECT_TRUE(core_.PrintTimerActive());
    EXPECT_EQ(Bodies("api/deliver/list").size(), 2u);  // with and without the province character

    // Once the registration exists, the next round finds it, prints, stops the timer and clears
    // the polled plate.
    Register("皖E77001");
    core_.printTimerTimer();
    EXPECT_TRUE(core_.PollPlate().isEmpty());
    EXPECT_FALSE(core_.PrintTimerActive());
    EXPECT_EQ(core_.StatusLine(), Q("车号皖E77001 打印成功！"));
    EXPECT_EQ(core_.PrintState(), Q("已打印"));
    EXPECT_EQ(Bodies("api/deliver/print").size(), 1u);
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));
    EXPECT_EQ(Barriers(kEntry1), 1u);
    EXPECT_EQ(Barriers(kEntry2), 1u);
    EXPECT_TRUE(Journalled("board shows", kEntry2, "皖E77001 登记成功"));
}

TEST_F(LaneWorkflowTest, PollingFindsARegistrationWithoutTheProvinceCharacter) {
    Start();
    Plate(kEntry1, "皖E77002");
    // Registered without the province character, unlike the read plate.
    Register("E77002");
    backend_->ClearRequests();
    core_.printTimerTimer();
    EXPECT_EQ(Bodies("api/deliver/list").size(), 2u);
    // The status line names the registration's own number, not the plate that was read.
    EXPECT_EQ(core_.StatusLine(), Q("车号E77002 打印成功！"));
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));
}

TEST_F(LaneWorkflowTest, APlateWithoutDigitsOrLettersIsPolledOnlyByItsWholeText) {
    Start();
    Plate(kEntry1, "无牌车");
    // A read with no digits or letters is still polled like any unregistered plate.
    ASSERT_EQ(core_.PollPlate(), Q("无牌车"));
    backend_->ClearRequests();
    core_.printTimerTimer();
    // The second look would name no car and find every note of the day.
    EXPECT_EQ(Bodies("api/deliver/list").size(), 1u);
    EXPECT_EQ(core_.StatusLine(), Q(" 持续轮询 车牌号【无牌车】查找入场登记中"));
    EXPECT_EQ(cameras_.Journal().Find("barrier opened").size(), 0u);
}

TEST_F(LaneWorkflowTest, TypingAnotherPlateStopsThePolling) {
    Start();
    Plate(kEntry1, "皖E77001");
    // Changing the entry field away from the polled plate makes the next round stop, without
    // querying the backend.
    core_.SetEntryPlate(Q("皖A00000"));
    backend_->ClearRequests();
    core_.printTimerTimer();
    EXPECT_EQ(core_.StatusLine(), Q(" 停止自动轮询 车牌号【皖E77001】"));
    EXPECT_TRUE(core_.PollPlate().isEmpty());
    EXPECT_FALSE(core_.PrintTimerActive());
    EXPECT_TRUE(backend_->Requests().empty());
}

TEST_F(LaneWorkflowTest, EnterInTheEntryFieldPollsAndManualEntryStopsThePolling) {
    Start();
    // A field holding only a space starts no polling on Enter.
    core_.SetEntryPlate(Q(" "));
    core_.edt_inputPlateKeyPress();
    EXPECT_FALSE(core_.PrintTimerActive());
    core_.SetEntryPlate(Q("苏E9T337"));
    core_.edt_inputPlateKeyPress();
    EXPECT_EQ(core_.PollPlate(), Q("苏E9T337"));
    EXPECT_TRUE(core_.PrintTimerActive());
    // The manual entry handles the polled plate itself, stops the timer and clears the polled
    // plate. Its outcome goes to a message prompt.
    core_.btnInputPlateClick();
    EXPECT_FALSE(core_.PrintTimerActive());
    EXPECT_TRUE(core_.PollPlate().isEmpty());
    EXPECT_EQ(prompts_.messages, QStringList{Q("车号苏E9T337 打印成功！")});
    EXPECT_EQ(core_.PrintState(), Q("已打印"));
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));
}

TEST_F(LaneWorkflowTest, AManualEntryShowsItsOutcomeButNoRefusalInAMessage) {
    Start();
    core_.SetEntryPlate(Q("皖E4F218"));  // no consignor schedule today: the status line only
    core_.btnInputPlateClick();
    EXPECT_EQ(core_.StatusLine(), Q("1006池州华宇建材有限公司今天没有货主排班,不能抬杠"));
    core_.SetEntryPlate(Q("闽Z00000"));
    core_.btnInputPlateClick();
    core_.SetEntryPlate(Q("鲁Q3L118"));  // printed this morning
    core_.btnInputPlateClick();
    // Only these two outcomes reach prompts_.messages; the schedule refusal appeared on the status
    // line only.
    EXPECT_EQ(prompts_.messages, (QStringList{Q("车号 闽Z00000 未登记"), Q("车号 鲁Q3L118 已打印")}));
    EXPECT_FALSE(core_.PrintTimerActive());  // a manual entry starts no polling
}

struct ExitCase {
    const char* printFlag;  // settings line value; nullptr: never written
    // Expected status line after the exit read; empty when none is shown.
    const char* status;
    // Expected kColFlag cell of the plate's grid row afterwards.
    const char* flagAfter;
    // Expected number of edit_flag requests to the backend.
    size_t marks;
};

// Names the case by its print flag for gtest output, including the case where the setting is
// absent.
std::ostream& operator<<(std::ostream& os, const ExitCase& c) {
    return os << "printFlag " << (c.printFlag ? c.printFlag : "never written");
}

class PrintedExitTest : public LaneWorkflowTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(PrintedExitTest, FollowsThePrintFlag) {
    const ExitCase& c = GetParam();
    // Writes a PRINTFLAG line only when the case has a value, so the nullptr row tests the
    // setting's absence.
    Start(c.printFlag ? std::string("PRINTFLAG=") + c.printFlag + "\r\n" : std::string());
    // The exit read has no province character, yet the grid row is looked up under the full
    // number.
    Plate(kExit2, "Q3L118");
    EXPECT_EQ(core_.StatusLine(), Q(c.status));
    const int row = RowOf("鲁Q3L118");
    ASSERT_GE(row, 0);
    EXPECT_EQ(core_.Grid().Cell(row, kColFlag), Q(c.flagAfter));
    EXPECT_EQ(Bodies("api/deliver/edit_flag").size(), c.marks);
    // The exit plate must show on both exit boards as read.
    for (const int lane : {kExit1, kExit2}) EXPECT_TRUE(Journalled("board shows", lane, "Q3L118"));
    EXPECT_EQ(core_.ExitPlate(), Q("Q3L118"));
    // The same plate again is not handled twice.
    backend_->ClearRequests();
    Plate(kExit2, "Q3L118");
    EXPECT_TRUE(backend_->Requests().empty());
    EXPECT_EQ(cameras_.Journal().Find("barrier opened").size(), 0u);
}

// Flag 1 announces the exit and marks the note, turning the flag cell to 5 with one edit_flag
// request. With no setting the exit is announced but not marked. Flag 0 shows no status and marks
// nothing.
INSTANTIATE_TEST_SUITE_P(Settings, PrintedExitTest,
                         ::testing::Values(ExitCase{"1", "车号鲁Q3L118 已离场！", "5", 1},
                                           ExitCase{nullptr, "车号鲁Q3L118 已离场！", "1", 0},
                                           ExitCase{"0", "", "1", 0}));

TEST_F(LaneWorkflowTest, ManualExitShowsItsTextInAMessage) {
    Start("PRINTFLAG=1\r\n");
    core_.edt_outputPlateKeyPress();  // empty field: nothing
    EXPECT_TRUE(prompts_.messages.isEmpty());
    // The trailing space is missing from the resulting message, so the field is trimmed before
    // use.
    core_.SetExitPlate(Q("苏E9T337 "));
    core_.edt_outputPlateKeyPress();
    core_.SetExitPlate(Q("闽Z00000"));
    core_.BtnOutputPlateClick();
    EXPECT_EQ(prompts_.messages,
              (QStringList{Q("车号 苏E9T337 已离场 重新登记"), Q("车号 闽Z00000 已离场 未登记")}));
    // Neither manual exit sends a flag edit, even with PRINTFLAG=1.
    EXPECT_TRUE(Bodies("api/deliver/edit_flag").empty());
}

TEST_F(LaneWorkflowTest, AnIdentifiedVehicleLeavesThroughItsOwnBarrier) {
    Start("PRINTFLAG=1\r\n");
    Plate(kExit1, "皖E0B332");
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 1, 5000, "exit1"));
    // The identified exit opens its own barrier without writing any status.
    EXPECT_TRUE(core_.StatusLine().isEmpty());
    EXPECT_EQ(Barriers(kExit2), 0u);
}

// The office goes away under the print of a registered truck's note; the
// print server says what became of the job.
class OfficeLostInPrintLaneTest : public LaneWorkflowTest {
  protected:
    // Builds the title the office and print server are expected to record: a fixed prefix, the
    // plate and the row's detail id, joined by spaces. EXPECT_GE is used because ASSERT macros
    // cannot be used in a function that returns a value.
    std::string JobTitle(const char* plate) {
        const int row = RowOf(plate);
        EXPECT_GE(row, 0);
        return std::string("送货单 ") + plate + " " + core_.Grid().Cell(row, kColDetailId).toStdString();
    }
    // True if any status update contained the print-failure text.
    bool SaidFailed() {
        for (const auto& args : status_)
            if (args[0].toString().contains(Q("打印失败")))
                return true;
        return false;
    }
};

TEST_F(OfficeLostInPrintLaneTest, AJobThePrintServerTookIsAPrintedNote) {
    Start();
    // The office disappears after the job reached the print server, so the server's answer decides
    // the outcome.
    office_.LoseOfficeInPrint(test::RecordingSpreadsheet::Lost::kAfterTheJob);
    Plate(kEntry1, "苏E9T337");
    const std::string title = JobTitle("苏E9T337");

    EXPECT_EQ(office_.JobTitles(), std::vector<std::string>{title});
    EXPECT_EQ(printServer_.jobs, std::vector<std::string>{title});
    EXPECT_EQ(printServer_.asked, std::vector<std::string>{title});
    EXPECT_EQ(core_.StatusLine(), Q("车号苏E9T337 打印成功！"));
    EXPECT_FALSE(SaidFailed());
    EXPECT_EQ(core_.PrintState(), Q("已打印"));
    EXPECT_EQ(core_.Entry().State(), EntryLaneState::kLetIn);
    EXPECT_TRUE(core_.PollPlate().isEmpty());
    const auto reports = Bodies("api/deliver/print");
    ASSERT_EQ(reports.size(), 1u);
    // The detail id is the title's last space-separated word, and the print report must contain
    // it.
    EXPECT_NE(reports[0].find(title.substr(title.rfind(' ') + 1)), std::string::npos);
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));
    EXPECT_EQ(Barriers(kEntry1), 1u);
    EXPECT_EQ(Barriers(kEntry2), 1u);
    for (const int lane : {kEntry1, kEntry2})
        EXPECT_TRUE(Journalled("board shows", lane, "苏E9T337 登记成功")) << kNames[lane];
    EXPECT_EQ(office_.LinesStartingWith("PrintOutActiveSheet").size(), 1u);
}

TEST_F(OfficeLostInPrintLaneTest, NoJobAtThePrintServerIsAFailedPrintThatThePollingTakesOver) {
    Start();
    // The office disappears before the job is queued. The print server is still asked but holds no
    // job, so the print counts as failed.
    office_.LoseOfficeInPrint(test::RecordingSpreadsheet::Lost::kBeforeTheJob);
    Plate(kEntry1, "苏E9T337");
    const std::string title = JobTitle("苏E9T337");

    EXPECT_TRUE(printServer_.jobs.empty());
    EXPECT_EQ(printServer_.asked, std::vector<std::string>{title});
    // The exact failure text includes the reason that the office exited.
    EXPECT_TRUE(status_.contains(QVariantList{Q("车号苏E9T337 打印失败！打印送货单失败：办公软件已退出")}));
    EXPECT_EQ(core_.PrintState(), Q("未打印"));
    EXPECT_EQ(core_.PollPlate(), Q("苏E9T337"));
    EXPECT_TRUE(core_.PrintTimerActive());
    EXPECT_TRUE(Bodies("api/deliver/print").empty());
    core_.BtnCaptureClick();
    EXPECT_TRUE(cameras_.Journal().WaitForCount("capture", 1, 5000));
    EXPECT_EQ(cameras_.Journal().Find("barrier opened").size(), 0u);
}

TEST_F(OfficeLostInPrintLaneTest, APrintServerThatCannotBeAskedLeavesTheNoteToTheOperator) {
    Start();
    // The print server cannot answer, so the outcome of the job stays unknown.
    printServer_.reachable = false;
    office_.LoseOfficeInPrint(test::RecordingSpreadsheet::Lost::kAfterTheJob);
    Plate(kEntry1, "苏E9T337");
    const std::string title = JobTitle("苏E9T337");
    const QString maybePrinted = Q("车号苏E9T337 的送货单可能已打印，请查看打印机；需要重打时请点该行的打印");

    EXPECT_EQ(printServer_.asked, std::vector<std::string>{title});
    EXPECT_EQ(core_.StatusLine(), maybePrinted);
    // An unknown outcome neither polls nor reports a print; it is left to the operator.
    EXPECT_TRUE(core_.PollPlate().isEmpty());
    EXPECT_FALSE(core_.PrintTimerActive());
    EXPECT_EQ(core_.PrintState(), Q("未打印"));
    EXPECT_TRUE(Bodies("api/deliver/print").empty());

    // The next entry of the plate prints nothing: the print may have come out.
    core_.SetEntryPlate(Q("苏E9T337"));
    // The re-entry is held back: the same notice is repeated, with no second print call and no
    // second query to the print server.
    core_.btnInputPlateClick();
    EXPECT_EQ(core_.StatusLine(), maybePrinted);
    EXPECT_FALSE(core_.PrintTimerActive());
    EXPECT_EQ(office_.LinesStartingWith("PrintOutActiveSheet").size(), 1u);
    EXPECT_EQ(printServer_.asked.size(), 1u);
    EXPECT_TRUE(Bodies("api/deliver/print").empty());
    core_.BtnCaptureClick();
    EXPECT_TRUE(cameras_.Journal().WaitForCount("capture", 1, 5000));
    EXPECT_EQ(cameras_.Journal().Find("barrier opened").size(), 0u);
}

}  // namespace
}  // namespace gs
