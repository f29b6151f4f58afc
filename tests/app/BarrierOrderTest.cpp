// The order in which the entry cameras see their barriers open when a truck is
// let in: the barrier of the camera that read the plate first, then the other
// entry barrier, for every truck. The two commands go to two cameras over two
// connections, so the order is the station's to keep: a second command sent
// without waiting for the first camera loses the race now and then.

#include "SimulatedSite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gs {
namespace {

QString Q(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

class BarrierOrderTest : public test::SimulatedSite {
  protected:
    static constexpr int kTrucks = 20;

    BarrierOrderTest()
        : SimulatedSite(test::SiteCameras{{"127.0.0.171", "127.0.0.172", "127.0.0.181", "127.0.0.182"}}) {}

    // The registered trucks of the test, none of them in the seed day.
    static std::string Truck(int i) { return "皖K" + std::to_string(10001 + i); }
    static LaneIndex Other(LaneIndex lane) { return lane == kEntry1 ? kEntry2 : kEntry1; }

    // The cameras that opened a barrier, in the order they journalled it.
    std::vector<std::string> BarrierCameras() {
        std::vector<std::string> cameras;
        for (const auto& entry : cameras_.Journal().Find("barrier opened"))
            cameras.push_back(entry.value("camera", ""));
        return cameras;
    }
};

TEST_F(BarrierOrderTest, TheEventCamerasBarrierOpensFirstForEveryTruckLetIn) {
    for (int i = 0; i < kTrucks; ++i) Register(Truck(i).c_str());
    Start();
    std::vector<std::string> expected;
    for (int i = 0; i < kTrucks; ++i) {
        const LaneIndex lane = i % 2 == 0 ? kEntry1 : kEntry2;
        Plate(lane, Truck(i).c_str());
        ASSERT_EQ(core_.StatusLine(), Q("车号" + Truck(i) + " 打印成功！"));
        expected.push_back(kNames[lane]);
        expected.push_back(kNames[Other(lane)]);
        // Both barriers of this truck before the next one comes.
        ASSERT_TRUE(cameras_.Journal().WaitForCount("barrier opened", expected.size(), 5000)) << Truck(i);
    }
    EXPECT_EQ(BarrierCameras(), expected);
}

// The print button on the entry vehicle's row lets it in as well: entry
// camera 1 (which holds a connection) first, then entry camera 2.
TEST_F(BarrierOrderTest, AFirstPrintByHandOpensEntryCamera1sBarrierFirst) {
    for (int i = 0; i < kTrucks; ++i) Register(Truck(i).c_str());
    Start();
    std::vector<std::string> expected;
    for (int i = 0; i < kTrucks; ++i) {
        const int row = RowOf(Truck(i).c_str());
        ASSERT_GE(row, 0) << Truck(i);
        core_.SetEntryPlate(Q(Truck(i)));
        core_.AdvGrid1ButtonClick(row);
        ASSERT_EQ(core_.PrintState(), Q("已打印")) << Truck(i);
        expected.push_back(kNames[kEntry1]);
        expected.push_back(kNames[kEntry2]);
        ASSERT_TRUE(cameras_.Journal().WaitForCount("barrier opened", expected.size(), 5000)) << Truck(i);
    }
    EXPECT_EQ(BarrierCameras(), expected);
}

// A ship's delivery carried on by a truck whose print time holds only blanks
// has no print time: its note printed by hand from the grid is a first print,
// reported as the ship's, and lets the truck in through both entry barriers.
TEST_F(BarrierOrderTest, AShipsDeliveryWithAPrintTimeOfBlanksIsAFirstPrintByHand) {
    std::string error;
    ASSERT_TRUE(backend_->Store().Insert("details",
                                         {{"carNumber", "皖马货0777"},
                                          {"carNo", "皖E88001"},
                                          {"mark", "0"},
                                          {"deliverMark", "0"},
                                          {"flag", "1"},
                                          {"deliverPrintTime", "   "},
                                          {"supplierId", "1004"},
                                          {"supplierName", "铜陵鑫达矿业有限公司"},
                                          {"supplierFlag", "1"},
                                          {"goodsName", "铁精粉"}},
                                         error))
        << error;
    Start();
    const int row = RowOf("皖E88001");
    ASSERT_GE(row, 0);
    ASSERT_EQ(core_.Grid().Cell(row, kColPrintTime), Q("   "));
    core_.SetEntryPlate(Q("皖E88001"));
    core_.AdvGrid1ButtonClick(row);
    EXPECT_EQ(core_.PrintState(), Q("已打印"));
    EXPECT_EQ(Bodies("api/delicer/detail/shipPrint").size(), 1u);
    ASSERT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));
    EXPECT_EQ(BarrierCameras(), (std::vector<std::string>{kNames[kEntry1], kNames[kEntry2]}));
}

// An event camera that does not answer is not waited for (long): the other
// entry barrier opens all the same. Which of the two the cameras see first is
// then not known, as nothing tells when the silent camera took its command.
TEST_F(BarrierOrderTest, AnEventCameraThatDoesNotAnswerDoesNotHoldTheOtherBarrierBack) {
    Register(Truck(0).c_str());
    Start();
    cameras_.Find(kNames[kEntry1])->SetReplyDelay(SimCamera::kNeverReply);
    Plate(kEntry1, Truck(0).c_str());
    EXPECT_EQ(core_.StatusLine(), Q("车号" + Truck(0) + " 打印成功！"));
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 1, 5000, kNames[kEntry1]));
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 1, 5000, kNames[kEntry2]));
}

}  // namespace
}  // namespace gs
