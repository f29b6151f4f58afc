// An entry lane of bridged cameras beside an exit lane of protocol cameras:
// plates pushed over real HTTP from the cameras' own loopback addresses, the
// barriers behind the Modbus TCP server of pymodbus (its own log of coil
// writes), the boards behind simulated serial device servers that decode the
// LED and voice frames they get (with their CRCs).

#include "RelayServerProcess.h"
#include "SimPictures.h"
#include "SimulatedSite.h"

#include "camera/IceIpcSdk.h"
#include "camera/TCarnoCamera.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <string>
#include <vector>

namespace gs {
namespace {

constexpr const char* kListener = "127.0.0.254";
constexpr const char* kRelayHost = "127.0.0.253";
constexpr int kPulseMs = 400;

// CTest runs the tests side by side: each takes ports of its own for the
// push listener, the relay and the boards.
struct Ports {
    int push = 0;
    int relay = 0;
    int board = 0;
};

Ports PortsOfThisTest() {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const int base = name.rfind("ARelay", 0) == 0 ? 18490 : 18480;
    return Ports{base, base + 1, base + 2};
}

class BridgedLaneTest : public test::SimulatedSite {
  protected:
    BridgedLaneTest()
        : SimulatedSite(test::SiteCameras{{"127.0.0.251", "127.0.0.252", "127.0.0.248", "127.0.0.249"}}) {}

    void SetUp() override {
        SimulatedSite::SetUp();
        ports_ = PortsOfThisTest();
        std::string why;
        if (!RelayServerProcess::Available(why))
            GTEST_SKIP() << why;
        relay_ = std::make_unique<RelayServerProcess>(
            RelayServerProcess::Options{kRelayHost, ports_.relay, dir_.File("relays.jsonl"), 1, 2});
        std::string error;
        ASSERT_TRUE(relay_->Start(error)) << error;
        for (const int lane : {kEntry1, kEntry2}) {
            SimBridgedCamera::Options camera;
            camera.name = kNames[lane];
            camera.pushUrl = std::string("http://") + kListener + ":" + std::to_string(ports_.push) +
                             "/plate/" + kNames[lane];
            camera.pushFrom = cameraLayout_.hosts[static_cast<std::size_t>(lane)];
            camera.board = {camera.pushFrom, static_cast<std::uint16_t>(ports_.board)};
            ASSERT_TRUE(cameras_.AddBridgedCamera(camera, error)) << error;
        }
    }

    // The entry cameras' sections: bridged, the relay's coils 0 and 1.
    std::string BridgedEntryLane(const std::string& entry1Relay = {}) const {
        std::string lines = "PUSHPORT=" + std::to_string(ports_.push) + "\r\nPUSHBIND=" + kListener + "\r\n";
        for (const int lane : {kEntry1, kEntry2}) {
            const std::string host = lane == kEntry1 ? "127.0.0.251" : "127.0.0.252";
            const std::string relay = lane == kEntry1 && !entry1Relay.empty()
                                          ? entry1Relay
                                          : "modbus://" + std::string(kRelayHost) + ":" +
                                                std::to_string(ports_.relay) + "/1/" + std::to_string(lane);
            lines += std::string("[") + (lane == kEntry1 ? "CAMERA_ENTRY1" : "CAMERA_ENTRY2") +
                     "]\r\nKIND=bridged\r\nMAPPLATE=/event/plate/number\r\nMAPCOLOUR=/event/plate/color\r\n"
                     "MAPTIME=/event/time\r\nMAPPICTURE=/event/images/scene\r\nMAPPLATEPICTURE=/event/images/"
                     "plate\r\n"
                     "RELAY=" +
                     relay + "\r\nPULSEMS=" + std::to_string(kPulseMs) + "\r\nBOARD=tcp://" + host + ":" +
                     std::to_string(ports_.board) + "\r\n";
        }
        return lines;
    }

    // The bridged camera pushes the plate; returns once the station has handled the event.
    void Push(int lane, const char* plate) {
        const qsizetype before = handled_.size();
        SimPlate p;
        p.plate = plate;
        ASSERT_EQ(cameras_.FindBridged(kNames[lane])->SendPlate(p), 200);
        ASSERT_TRUE(WaitUntil([&] { return handled_.size() > before; })) << plate;
    }

    // The coil writes the relay took, as "coil:on" / "coil:off".
    std::vector<std::string> CoilWrites() const {
        std::vector<std::string> writes;
        for (const auto& w : relay_->Writes())
            writes.push_back(std::to_string(w.coil) + (w.on ? ":on" : ":off"));
        return writes;
    }

    // Files below the station's folder whose bytes are the given picture.
    std::vector<std::string> FiledAs(const std::string& picture) const {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.Path())) {
            if (entry.is_regular_file() && entry.path().extension() == ".jpg" &&
                test::ReadFile(entry.path().string()) == picture)
                files.push_back(entry.path().string());
        }
        return files;
    }

    Ports ports_;
    std::unique_ptr<RelayServerProcess> relay_;
};

TEST_F(BridgedLaneTest, ARegisteredTruckPushedAtABridgedEntryIsPrintedAndLetInThroughBothRelays) {
    Start(BridgedEntryLane());
    Push(kEntry1, "苏E9T337");

    EXPECT_EQ(core_.StatusLine(), test::Q("车号苏E9T337 打印成功！"));
    EXPECT_EQ(core_.PrintState(), test::Q("已打印"));
    EXPECT_EQ(office_.LinesStartingWith("PrintOutActiveSheet").size(), 1u);
    EXPECT_EQ(Bodies("api/deliver/print").size(), 1u);

    // The event camera's barrier first, each coil on and off again after the
    // pulse (the two pulses end in either order: each relay times its own).
    ASSERT_TRUE(WaitUntil([&] { return relay_->Writes().size() >= 4; }));
    std::vector<std::string> writes = CoilWrites();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(writes.begin(), writes.begin() + 2),
              (std::vector<std::string>{"0:on", "1:on"}));
    std::sort(writes.begin() + 2, writes.end());
    EXPECT_EQ(std::vector<std::string>(writes.begin() + 2, writes.end()),
              (std::vector<std::string>{"0:off", "1:off"}));
    const auto timed = relay_->Writes();
    for (const int coil : {0, 1}) {
        std::int64_t on = -1;
        std::int64_t off = -1;
        for (const auto& w : timed) {
            if (w.coil == coil)
                (w.on ? on : off) = w.ms;
        }
        EXPECT_GE(off - on, kPulseMs - 20) << "coil " << coil;
    }
    EXPECT_LE(timed[0].ms, timed[1].ms);

    // The boards got the workflow's frames and the camera's own announcement.
    for (const int lane : {kEntry1, kEntry2}) {
        EXPECT_TRUE(Journalled("board shows", lane, "苏E9T337 登记成功")) << kNames[lane];
        EXPECT_TRUE(Journalled("board says", lane, "车号 苏E9T337 登记成功")) << kNames[lane];
    }
    EXPECT_TRUE(Journalled("board says", kEntry1, "苏E9T337已进场"));
    EXPECT_TRUE(Journalled("board shows", kEntry1, "苏E9T337 已入场"));
    EXPECT_TRUE(cameras_.Journal().Find("bad board frame").empty());
    EXPECT_TRUE(cameras_.Journal().Find("barrier opened").empty());  // no protocol camera was asked

    // The pushed pictures were filed as a protocol camera's are.
    EXPECT_EQ(FiledAs(MakeScenePicture("entry1", "苏E9T337", "黄色")).size(), 1u);
    EXPECT_EQ(FiledAs(MakePlatePicture("苏E9T337", "黄色")).size(), 1u);

    // The exit lane still runs on the camera protocol beside it.
    Plate(kExit1, "苏E9T337");
    EXPECT_TRUE(Journalled("board shows", kExit1, "苏E9T337 已出场"));
}

TEST_F(BridgedLaneTest, ARelayThatNeverAnswersAndABoardThatIsGoneHoldNothingUp) {
    // entry1's relay accepts connections and never answers.
    std::uint16_t port = 0;
    std::string error;
    UniqueFd silent = ListenTcp({kRelayHost, 0}, port, error);
    ASSERT_TRUE(silent.Valid()) << error;
    // Started by hand: entry1, whose relay never answers and which has not
    // pushed yet, is not online as the site's start waits for.
    WriteSettings(
        {BridgedEntryLane("modbus://" + std::string(kRelayHost) + ":" + std::to_string(port) + "/1/0"),
         {},
         {}});
    core_.SetPrompts(&prompts_);
    core_.FormCreate();
    ASSERT_TRUE(WaitUntil(
        [] { return ICE_IPCSDK_GetStatus(StationCore::Camera(kEntry2)->ConnectionHandle()) != 0; }));
    ASSERT_TRUE(WaitUntil([this] { return RowOf("苏E9T337") >= 0; }));
    EXPECT_EQ(ICE_IPCSDK_GetStatus(StationCore::Camera(kEntry1)->ConnectionHandle()), 0);
    cameras_.FindBridged(kNames[kEntry2])->Stop();

    Push(kEntry1, "苏E9T337");
    // As for a protocol camera that does not answer: the note is printed and
    // the other barrier opens all the same.
    EXPECT_EQ(core_.StatusLine(), test::Q("车号苏E9T337 打印成功！"));
    EXPECT_EQ(office_.LinesStartingWith("PrintOutActiveSheet").size(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return relay_->Writes().size() >= 2; }));
    EXPECT_EQ(CoilWrites(), (std::vector<std::string>{"1:on", "1:off"}));
    EXPECT_TRUE(Journalled("board shows", kEntry1, "苏E9T337 登记成功"));
    EXPECT_TRUE(Texts("board shows", kEntry2).empty());

    // The lane takes the next vehicle at once.
    Push(kEntry1, "苏E9T337");
    EXPECT_TRUE(Journalled("board shows", kEntry1, "苏E9T337", 1));
}

}  // namespace
}  // namespace gs
