// DUPSECONDS: a plate read again by either camera of a lane within N seconds
// after that lane last handled it is held back before anything else: no
// reload of the day's list, nothing on the boards or the loudspeakers, only
// the status line and the debug log say so. The other lane and other plates
// are handled as ever, a held-back read does not restart the window, and
// with the option off (the default) every read is handled again.

#include "SimulatedSite.h"

#include "TempAppDir.h"
#include "util/Clock.h"
#include "util/GbkText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace gs {
namespace {

using test::Q;

constexpr const char* kRefused = "皖E77001";  // not registered today

class RepeatedReadTest : public test::SimulatedSite {
  protected:
    RepeatedReadTest()
        : SimulatedSite(test::SiteCameras{{"127.0.0.111", "127.0.0.112", "127.0.0.121", "127.0.0.122"}}) {}

    // Requests for the day's list the backend received since the last clear.
    size_t ListRequests() { return Bodies("api/delicer/detail/getDetailDeliverlist").size(); }
    // Everything the four boards showed or said so far.
    size_t BoardTexts() {
        size_t n = 0;
        for (const int lane : {kEntry1, kEntry2, kExit1, kExit2})
            n += Texts("board shows", lane).size() + Texts("board says", lane).size() +
                 Texts("voice", lane).size();
        return n;
    }
    std::string RepeatLog() {
        return GbkToUtf8(test::ReadFile(dir_.File("Log/Debug/repeatedRead_" + FileDate(Now()) + ".txt")));
    }
    // Lets the boards' journal settle (the frames go out without waiting for
    // the cameras): the refusal is shown, then nothing new comes for 300 ms.
    size_t SettledBoardTexts() {
        EXPECT_TRUE(Journalled("board shows", kEntry2, std::string(kRefused) + " 未登记", 1));
        size_t seen = BoardTexts();
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const size_t now = BoardTexts();
            if (now == seen)
                break;
            seen = now;
        }
        return seen;
    }
};

TEST_F(RepeatedReadTest, ARefusedTrucksRepeatedReadsAtTheEntryAreHeldBackButTheExitStillHandlesIt) {
    Start("DUPSECONDS=30\r\n");
    Plate(kEntry1, kRefused);
    const size_t boardTexts = SettledBoardTexts();
    EXPECT_EQ(core_.PollPlate(), Q(kRefused));
    EXPECT_GE(ListRequests(), 1u);

    backend_->ClearRequests();
    Plate(kEntry2, kRefused);
    Plate(kEntry1, kRefused);
    EXPECT_EQ(core_.StatusLine(), Q("皖E77001 入口30秒内重复识别,已忽略"));
    EXPECT_TRUE(backend_->Requests().empty());
    // Give anything sent after the events time to reach the simulators.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(BoardTexts(), boardTexts);
    EXPECT_EQ(Barriers(kEntry1) + Barriers(kEntry2), 0u);
    const std::string log = RepeatLog();
    EXPECT_NE(log.find("皖E77001 入口30秒内重复识别,已忽略"), std::string::npos) << log;

    // The exit lane has handled nothing yet: its read is handled.
    Plate(kExit1, kRefused);
    EXPECT_TRUE(Journalled("board shows", kExit1, std::string(kRefused) + " 已出场"));
    EXPECT_GT(BoardTexts(), boardTexts);
}

TEST_F(RepeatedReadTest, WithoutTheOptionEveryRepeatedReadReloadsAndAnnouncesAgain) {
    Start();
    Plate(kEntry1, kRefused);
    SettledBoardTexts();
    backend_->ClearRequests();
    Plate(kEntry2, kRefused);
    EXPECT_GE(ListRequests(), 1u);
    EXPECT_TRUE(Journalled("board shows", kEntry1, std::string(kRefused) + " 未登记", 2));
}

TEST_F(RepeatedReadTest, AnotherPlateIsHandledAndAHeldBackReadDoesNotRestartTheWindow) {
    Start("DUPSECONDS=3\r\n");
    Plate(kEntry1, kRefused);
    SettledBoardTexts();

    // Another truck in between is handled (and the lane now last handled it).
    backend_->ClearRequests();
    Plate(kEntry2, "皖E77002");
    EXPECT_GE(ListRequests(), 1u);
    EXPECT_TRUE(Journalled("board shows", kEntry1, "皖E77002 未登记"));

    // The first truck again: handled, since the lane's last plate is another.
    backend_->ClearRequests();
    Plate(kEntry1, kRefused);
    EXPECT_GE(ListRequests(), 1u);
    const auto handledAgain = std::chrono::steady_clock::now();

    // Held back a second later (the lane noted the plate when the camera's
    // event came, a little before handledAgain) ...
    std::this_thread::sleep_until(handledAgain + std::chrono::milliseconds(1000));
    backend_->ClearRequests();
    Plate(kEntry1, kRefused);
    EXPECT_TRUE(backend_->Requests().empty());
    // ... and handled 3.3 s after the last handled read, though within 3 s of the held-back one.
    std::this_thread::sleep_until(handledAgain + std::chrono::milliseconds(3300));
    Plate(kEntry2, kRefused);
    EXPECT_GE(ListRequests(), 1u);
    EXPECT_TRUE(Journalled("board shows", kEntry1, std::string(kRefused) + " 未登记", 3));
}

}  // namespace
}  // namespace gs
