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

TEST_F(SlowBackendLaneTest, PollingTicksThatComeDuringALongExchangeRunOneRoundAfterIt) {
    Start("PRINTFLAG=1\r\n");
    Plate(kEntry1, "皖E77001");  // not registered: polled for
    ASSERT_EQ(core_.PollPlate(), QString::fromUtf8("皖E77001"));
    backend_->ClearRequests();
    // The operator's exit by hand waits 1.5 s for the departure mark; the
    // print timer ticks three times meanwhile.
    sim::Fault slow;
    slow.delayMs = 1500;
    slow.times = 1;
    backend_->SetFault("api/deliver/edit_flag", slow);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (++ticks == 3)
            ticker.stop();
        core_.printTimerTimer();
    });
    ticker.start(200);
    core_.SetExitPlate(QString::fromUtf8("鲁Q3L118"));
    core_.BtnOutputPlateClick();

    EXPECT_EQ(ticks, 3);
    ASSERT_TRUE(WaitUntil([&] { return !Bodies("api/deliver/list").empty(); }));
    // One round: the look for the plate, then for it without its province character.
    const auto looks = Bodies("api/deliver/list");
    ASSERT_EQ(looks.size(), 2u);
    EXPECT_NE(looks[0].find("皖E77001"), std::string::npos) << looks[0];
    EXPECT_NE(looks[1].find("\"E77001\""), std::string::npos) << looks[1];
    // The round came after the departure it waited for.
    const auto requests = backend_->Requests();
    size_t markAt = requests.size();
    size_t firstLookAt = requests.size();
    for (size_t i = 0; i < requests.size(); ++i) {
        if (requests[i].path.find("edit_flag") != std::string::npos)
            markAt = i;
        if (requests[i].path.find("api/deliver/list") != std::string::npos && firstLookAt == requests.size())
            firstLookAt = i;
    }
    EXPECT_LT(markAt, firstLookAt);
    EXPECT_EQ(core_.PollPlate(), QString::fromUtf8("皖E77001"));
}

}  // namespace
}  // namespace gs
