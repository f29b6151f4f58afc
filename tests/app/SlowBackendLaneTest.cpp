// A backend that is slow to answer, with the lanes running: the window thread
// goes on while it waits, and the next truck waits its turn.

#include "SimulatedSite.h"

#include <gtest/gtest.h>

#include <QTimer>

namespace gs {
namespace {

class SlowBackendLaneTest : public test::SimulatedSite {};

TEST_F(SlowBackendLaneTest, TheWindowGoesOnWhileTheBackendAnswersAndTheNextTruckWaitsItsTurn) {
    Start();
    Register("皖A10001");
    sim::Fault slow;
    slow.delayMs = 1500;
    slow.times = 1;
    backend_->SetFault("api/delicer/detail/getDetailDeliverlist", slow);

    // While the first truck's reload waits, the window thread handles a timer
    // of its own, and the second truck reads at the other entry camera.
    bool timerRan = false;
    bool printedBeforeTheTimer = true;
    QTimer::singleShot(300, [&] {
        timerRan = true;
        printedBeforeTheTimer = !Bodies("api/deliver/print").empty();
        SimPlate second;
        second.plate = "皖A10001";
        cameras_.Find(kNames[kEntry2])->SendPlate(second);
    });
    Plate(kEntry1, "苏E9T337");
    ASSERT_TRUE(WaitUntil([&] { return handled_.size() == 2 && Bodies("api/deliver/print").size() == 2; }));

    EXPECT_TRUE(timerRan);
    EXPECT_FALSE(printedBeforeTheTimer) << "the window thread waited for the whole entry";
    // One entry after the other: the first truck's note was reported first.
    const auto reports = Bodies("api/deliver/print");
    const auto idOf = [&](const char* plate) {
        const int row = RowOf(plate);
        return row < 0 ? std::string("?") : core_.Grid().Cell(row, kColDetailId).toStdString();
    };
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find(idOf("苏E9T337")), std::string::npos) << reports[0];
    EXPECT_NE(reports[1].find(idOf("皖A10001")), std::string::npos) << reports[1];
    EXPECT_EQ(handled_[0][0].toInt(), 1);
    EXPECT_EQ(handled_[1][0].toInt(), 2);
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 4, 5000));
    EXPECT_EQ(Barriers(kEntry1), 2u);
    EXPECT_EQ(Barriers(kEntry2), 2u);
    EXPECT_EQ(office_.LinesStartingWith("PrintOutActiveSheet").size(), 2u);
}

}  // namespace
}  // namespace gs
