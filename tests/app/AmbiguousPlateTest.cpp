// A plate read without its province character that fits two vehicles of the
// day (闽A00060 and 皖A00060 for A00060): the station cannot tell which one
// came, so at the entry it is not registered (no print, no barrier) and at
// the exit neither delivery is marked departed.

#include "SimulatedSite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace gs {
namespace {

QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class AmbiguousPlateTest : public test::SimulatedSite {
  protected:
    static constexpr const char* kNumbers[] = {"闽A00060", "皖A00060"};

    AmbiguousPlateTest()
        : SimulatedSite(test::SiteCameras{{"127.0.0.151", "127.0.0.152", "127.0.0.161", "127.0.0.162"}}) {}

    // Both vehicles' deliveries, printed already (flag "1") at the backend.
    void RegisterPrinted() {
        for (const char* number : kNumbers) Register(number, "1");
    }
    // The debug line naming the grid rows that fitted, in the grid's order.
    std::string FittedRowsLine() {
        std::vector<std::pair<int, std::string>> rows;
        for (const char* number : kNumbers) rows.emplace_back(RowOf(number), number);
        std::sort(rows.begin(), rows.end());
        std::string line = "A00060 对应多个车号：";
        for (size_t i = 0; i < rows.size(); ++i)
            line += (i > 0 ? "、" : "") + rows[i].second + "(第" + std::to_string(rows[i].first) + "行)";
        return line + "，不能确定是哪一辆";
    }
    // The simulator finds notes by their whole number; a backend that also
    // finds them without the province character answers the polling's next
    // look for A00060 with both vehicles' notes, as its own lists give them.
    void AnswerTheLookWithBothNotes() {
        sim::Json list = sim::Json::array();
        for (const char* number : kNumbers) {
            const sim::Json filter = {
                {"carNumber", number}, {"mark", "0"}, {"flagStart", "0"}, {"flagEnd", "1"}};
            const sim::Json notes = backend_->Store().ListDelivers(filter);
            for (const sim::Json& note : notes["list"]) list.push_back(note);
        }
        ASSERT_EQ(list.size(), 2u);
        sim::Fault answer;
        answer.hasBody = true;
        answer.body =
            sim::Json{{"code", 0}, {"msg", "查询成功"}, {"result", {{"list", list}, {"total", 2}}}}.dump();
        answer.times = 1;
        backend_->SetFault("api/deliver/list", answer);
    }
    size_t Said(const QString& status) {
        return static_cast<size_t>(std::count(status_.begin(), status_.end(), QVariantList{status}));
    }
    // The cameras' answers to a capture come after every command sent before it.
    void ExpectNoBarrierOpened() {
        core_.BtnCaptureClick();
        EXPECT_TRUE(cameras_.Journal().WaitForCount("capture", 1, 5000));
        EXPECT_EQ(cameras_.Journal().Find("barrier opened").size(), 0u);
    }
};

TEST_F(AmbiguousPlateTest, AtTheEntryItIsNotRegisteredNowNorWhenThePollingFindsTheRegistrations) {
    for (const char* number : kNumbers) Register(number);
    Start();
    ASSERT_GE(RowOf("闽A00060"), 0);
    ASSERT_GE(RowOf("皖A00060"), 0);

    Plate(kEntry1, "A00060");
    EXPECT_EQ(Said(Q("车号 A00060 未登记")), 1u);
    for (const int lane : {kEntry1, kEntry2}) {
        EXPECT_TRUE(Journalled("board says", lane, "车号 A00060 未登记")) << kNames[lane];
        EXPECT_TRUE(Journalled("board shows", lane, "A00060 未登记")) << kNames[lane];
    }
    EXPECT_EQ(core_.PollPlate(), Q("A00060"));
    EXPECT_TRUE(core_.PrintTimerActive());
    EXPECT_EQ(core_.StatusLine(), Q(" 启动自动轮询 车牌号【A00060】"));
    EXPECT_EQ(Occurrences(EntryLog(), FittedRowsLine()), 1u) << EntryLog();

    // The polling's look at the backend finds the two registrations, and the
    // entry it runs again finds no single row: the polling ends there.
    AnswerTheLookWithBothNotes();
    core_.printTimerTimer();
    EXPECT_EQ(Said(Q(" 车牌号【A00060】有入场登记")), 1u);
    EXPECT_EQ(core_.StatusLine(), Q("车号 A00060 未登记"));
    EXPECT_TRUE(core_.PollPlate().isEmpty());
    EXPECT_FALSE(core_.PrintTimerActive());
    for (const int lane : {kEntry1, kEntry2})
        EXPECT_TRUE(Journalled("board says", lane, "车号 A00060 未登记", 2)) << kNames[lane];
    EXPECT_EQ(Occurrences(EntryLog(), FittedRowsLine()), 2u) << EntryLog();

    EXPECT_FALSE(office_.Called("PrintOutActiveSheet"));
    EXPECT_TRUE(Bodies("api/deliver/print").empty());
    EXPECT_EQ(core_.PrintState(), Q("未打印"));
    ExpectNoBarrierOpened();
    EXPECT_TRUE(prompts_.messages.isEmpty());
}

TEST_F(AmbiguousPlateTest, AtTheExitNeitherDeliveryIsMarkedDeparted) {
    RegisterPrinted();
    Start("PRINTFLAG=1\r\n");
    ASSERT_GE(RowOf("闽A00060"), 0);
    ASSERT_GE(RowOf("皖A00060"), 0);

    Plate(kExit1, "A00060");
    EXPECT_EQ(core_.StatusLine(), Q("车号 A00060 已离场 未登记"));
    EXPECT_TRUE(Bodies("api/deliver/edit_flag").empty());
    EXPECT_EQ(Occurrences(EntryLog(), FittedRowsLine()), 1u) << EntryLog();
    for (const char* number : kNumbers)
        EXPECT_EQ(core_.Grid().Cell(RowOf(number), kColFlag), Q("1")) << number;
    ExpectNoBarrierOpened();
}

}  // namespace
}  // namespace gs
