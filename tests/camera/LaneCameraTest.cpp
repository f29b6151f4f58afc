/*
 * Drives the station's four lane cameras (TCarnoCamera) against four simulated cameras, each on
 * its own loopback address. SetUp switches to fast link timings, starts one CameraSim camera per
 * lane, starts the lane cameras with a CollectingSink and connects each to its simulated camera,
 * waiting until every one reports online. Tests then send plates or raw bytes from the simulator,
 * or call the plate callback directly. They check what reaches the sink, what the simulator
 * journals from the station's commands, and the files written under the temporary app directory.
 * TearDown stops the lane cameras before the simulator is destroyed.
 */
#include "CameraSim.h"
#include "CameraTestSupport.h"
#include "TempAppDir.h"
#include "camera/CameraFaultLog.h"
#include "camera/TCarnoCamera.h"
#include "util/AppDir.h"
#include "util/Clock.h"
#include "util/GbkText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace gs {
namespace {

using test::CollectingSink;
using test::WaitUntil;

std::string Field(const char* text) {
    return GbkToUtf8(text);
}

// Four simulated cameras on their own loopback addresses and the station's
// four lane cameras connected to them.
class LaneCameraTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::UseFastLinkTimings();
        // The simulators start first so the lane cameras have addresses to connect to.
        for (const auto& [name, host] : kCameras) StartSimCamera(name, host, 0);
        StartCameras(&sink_);
        ConnectAll();
    }

    void TearDown() override {
        // The lane cameras are stopped before the simulator is destroyed, so their links close
        // while the other end still exists.
        StopCameras();
        sim_.reset();
    }

    void StartSimCamera(const std::string& name, const std::string& host, std::uint16_t port) {
        if (!sim_)
            sim_ = std::make_unique<CameraSim>();
        SimCamera::Options options;
        options.name = name;
        options.endpoint = {host, port};
        // The simulator heartbeats every 200 ms, well inside the 3000 ms idle timeout set by the
        // fast timings.
        options.heartbeatMs = 200;
        std::string error;
        // An ASSERT in a void helper only returns from the helper; the calling test carries on
        // unless it checks HasFatalFailure.
        ASSERT_TRUE(sim_->AddCamera(options, error)) << error;
    }

    void ConnectAll() {
        for (const auto& [name, camera] : Lanes()) {
            // Every Connect is issued before any wait, so the four links come up in parallel.
            ASSERT_TRUE(camera->Connect(sim_->Find(name)->Address(), nullptr));
        }
        for (const auto& [name, camera] : Lanes()) {
            // RefreshStatus turns true once the link is up; the lambda is retried until then, for
            // at most 10 s.
            ASSERT_TRUE(WaitUntil([&] { return camera->RefreshStatus(); })) << name;
        }
    }

    // Keyed by simulator name, so sim_->Find(name) and the lane camera of the same lane pair up;
    // std::map iterates them in name order.
    static std::map<std::string, TCarnoCamera*> Lanes() {
        return {{"entry1", EntryCamera1()},
                {"entry2", EntryCamera2()},
                {"exit1", ExitCamera1()},
                {"exit2", ExitCamera2()}};
    }

    SimJournal& Journal() { return sim_->Journal(); }

    // Lines of the camera's own debug log that hold the text.
    std::size_t FaultLines(const std::string& camera, const std::string& text) {
        const SimCamera* sim = sim_->Find(camera);
        // The log name is the camera's debug topic for its host and port, followed by the date
        // from the test clock.
        const std::string path = JoinPath(
            DebugLogDir(), CameraDebugTopic({sim->Host(), sim->Port()}) + "_" + FileDate(Now()) + ".txt");
        const std::string log = test::ReadFile(path);
        std::size_t lines = 0;
        // Counts each match of text, resuming the search one byte after the previous match.
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++lines;
        return lines;
    }

    // Distinct loopback hosts keep the cameras apart: eventAddress reports the host, and each
    // debug log name is built from host and port.
    const std::vector<std::pair<std::string, std::string>> kCameras = {
        {"entry1", "127.0.0.11"}, {"entry2", "127.0.0.12"}, {"exit1", "127.0.0.21"}, {"exit2", "127.0.0.22"}};
    // Declared before sink_ and sim_, so it is destroyed after them and the app directory outlives
    // both.
    test::TempAppDir app_;
    CollectingSink sink_;
    std::unique_ptr<CameraSim> sim_;
};

TEST_F(LaneCameraTest, EventsArePostedWithTheLaneCodeAndAnnouncedOnTheLane) {
    SimPlate plate;
    plate.plate = "闽A12345";
    plate.colour = "黄色";
    ASSERT_EQ(sim_->Find("entry2")->SendPlate(plate), 1);
    ASSERT_TRUE(sink_.WaitForCount(1));
    ASSERT_EQ(sim_->Find("exit1")->SendPlate(plate), 1);
    ASSERT_TRUE(sink_.WaitForCount(2));

    const auto events = sink_.Events();
    // The lane code comes from the camera, not from the order of events: entry2 posts as 2 and
    // exit1 as 11.
    EXPECT_EQ(events[0].laneCode, 2);
    EXPECT_EQ(events[1].laneCode, 11);
    for (const auto& posted : events) {
        EXPECT_EQ(GbkToUtf8(posted.event.plateText), "闽A12345");
        EXPECT_EQ(GbkToUtf8(posted.event.plateColour), "黄色");
        // The simulator's default pictures are JPEG data starting with FF D8.
        EXPECT_EQ(posted.event.picture.substr(0, 2), "\xFF\xD8");
        EXPECT_EQ(posted.event.platePicture.substr(0, 2), "\xFF\xD8");
        EXPECT_TRUE(posted.event.HasExtension());
        EXPECT_EQ(posted.event.ExtensionText(), "vbr");
    }
    EXPECT_EQ(events[0].event.eventAddress, "127.0.0.12");

    // The announcements are not waited for, so they may reach the cameras after the events.
    for (const char* camera : {"entry2", "exit1"}) {
        ASSERT_TRUE(Journal().WaitForCount("board shows", 1, 5000, camera));
        ASSERT_TRUE(Journal().WaitForCount("voice", 1, 5000, camera));
    }
    struct Expect {
        std::string camera, codes, board;
    };
    // An entry lane shows 已入场 after the plate and an exit lane shows 已出场; the two voice code lists
    // differ only in their last number.
    for (const Expect& e : {Expect{"entry2", "121,76,1,2,3,4,5,32", "闽A12345 已入场"},
                            Expect{"exit1", "121,76,1,2,3,4,5,33", "闽A12345 已出场"}}) {
        const auto voice = Journal().Find("voice", e.camera);
        const auto board = Journal().Find("board shows", e.camera);
        ASSERT_EQ(voice.size(), 1U);
        ASSERT_EQ(board.size(), 1U);
        EXPECT_EQ(voice[0]["codes"], e.codes);
        EXPECT_EQ(board[0]["text"], e.board);
        // Plate announcements go to the board unframed, unlike SendLedFrame with TextFrame in the
        // commands test.
        EXPECT_EQ(board[0]["framed"], false);
    }
    // The voice text uses 已进场 while the board shows 已入场.
    EXPECT_EQ(Journal().Find("voice", "entry2")[0]["text"], "闽A12345已进场");
}

TEST_F(LaneCameraTest, CallbackIgnoresUnknownUserAndKeepsTheRecordOfTheEventBefore) {
    // A result record followed by its extension block: the extension field holds the block's
    // distance from the record start, kResultRecordSize, and the block holds the text "first".
    std::array<unsigned char, kResultRecordSize + kExtensionBlockSize> record{};
    const std::uint32_t distance = kResultRecordSize;
    std::memcpy(record.data() + kExtensionFieldOffset, &distance, 4);
    std::strcpy(reinterpret_cast<char*>(record.data() + kResultRecordSize), "first");
    const std::string plate1 = Utf8ToGbk("闽A11111");
    const std::string plate2 = Utf8ToGbk("闽B22222");
    const unsigned char pic[] = {0xFF, 0xD8, 0x01};

    int stranger = 0;
    // A user pointer that is no lane camera is ignored: nothing is posted and the lane's latest
    // event stays empty.
    TCarnoCamera::PlateCallback(&stranger, "1.2.3.4", plate1.c_str(), "", pic, 3, pic, 3, 0, 0, 0, 0, 0, 0, 0,
                                0, 0, 0, 0, 0, record.data());
    EXPECT_EQ(EntryCamera1()->LatestEvent().plateText, "");

    // A plate picture length of 0 with a non-null pointer gives an empty plate picture.
    TCarnoCamera::PlateCallback(EntryCamera1(), "1.2.3.4", plate1.c_str(), "", pic, 3, pic, 0, 0, 0, 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 0, record.data());
    // No picture and no record: this second event keeps the extension block of the first.
    TCarnoCamera::PlateCallback(EntryCamera1(), "1.2.3.4", plate2.c_str(), "", nullptr, 0, pic, 3, 0, 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_TRUE(sink_.WaitForCount(2));
    const auto events = sink_.Events();
    ASSERT_EQ(events.size(), 2U) << "the stranger's event is not posted";
    EXPECT_EQ(GbkToUtf8(events[0].event.plateText), "闽A11111");
    EXPECT_EQ(events[0].event.picture.size(), 3U);
    EXPECT_EQ(events[0].event.platePicture.size(), 0U);
    EXPECT_EQ(GbkToUtf8(events[1].event.plateText), "闽B22222");
    EXPECT_EQ(events[1].event.picture.size(), 0U);
    EXPECT_EQ(events[1].event.ExtensionText(), "first") << "no record keeps the one before";
    EXPECT_TRUE(events[1].event.HasExtension());
    // The raw fields are read under EventMutex so the read stays consistent with callbacks that
    // may run at the same time.
    std::lock_guard<std::mutex> lock(EntryCamera1()->EventMutex());
    EXPECT_EQ(Field(EntryCamera1()->PlateText.data()), "闽B22222");
    // The raw fields hold the last event: no main picture and a 3-byte plate picture.
    EXPECT_EQ(EntryCamera1()->PictureLength, 0);
    EXPECT_EQ(EntryCamera1()->PlatePictureLength, 3);
}

TEST_F(LaneCameraTest, LongTextsAreCutAtWholeCharactersAndOversizedPicturesRefused) {
    SimPlate plate;
    // The plate text is cut at whole two-byte GBK characters: 闽 (2) + A12345 (6) + 超长车牌 (8) = 16
    // bytes, and the next character would make 18; the colour goes from 36 to 32 bytes the same
    // way.
    plate.plate = "闽A12345超长车牌号码测试";               // 23 GBK bytes
    plate.colour = "黄色黄色黄色黄色黄色黄色黄色黄色黄色";  // 36 bytes
    plate.customPictures = true;
    // One byte over the buffer: the main picture is refused and arrives empty, while the plate
    // picture at exactly the buffer size passes whole.
    plate.picture = std::string(TCarnoCamera::kPictureBufferSize + 1, 'p');
    plate.platePicture = std::string(TCarnoCamera::kPictureBufferSize, 'q');
    ASSERT_EQ(sim_->Find("entry1")->SendPlate(plate), 1);
    ASSERT_TRUE(sink_.WaitForCount(1)) << "the event still arrives";
    const PlateEvent event = sink_.Events()[0].event;
    EXPECT_EQ(GbkToUtf8(event.plateText), "闽A12345超长车牌");                    // 16 bytes
    EXPECT_EQ(GbkToUtf8(event.plateColour), "黄色黄色黄色黄色黄色黄色黄色黄色");  // 32 bytes
    EXPECT_EQ(event.picture.size(), 0U);
    EXPECT_EQ(event.platePicture.size(), TCarnoCamera::kPictureBufferSize);
}

TEST_F(LaneCameraTest, CommandsReachTheCameraAndTheBoard) {
    EXPECT_TRUE(ExitCamera2()->OpenGate());
    EXPECT_TRUE(EntryCamera1()->SendLedFrame("闽A12345 登记成功", TextFrame, 1));
    EXPECT_TRUE(EntryCamera1()->Speak("车号 闽A12345 登记成功"));
    // With 0x31 as the frame kind, SendLedFrame returns false, and only one "board shows" entry is
    // journalled for entry1.
    EXPECT_FALSE(EntryCamera1()->SendLedFrame("x", 0x31, 1));
    EXPECT_TRUE(EntryCamera2()->Broadcast("45"));
    // A fixed clock makes the snapshot's folder and file name predictable; it is reset right after
    // so later code sees real time.
    SetClockForTesting([] { return LocalTime(2024, 5, 6, 13, 45, 10); });
    EXPECT_TRUE(ExitCamera1()->Capture());
    SetClockForTesting(nullptr);

    ASSERT_TRUE(Journal().WaitForCount("barrier opened", 1, 5000, "exit2"));
    const auto shows = Journal().Find("board shows", "entry1");
    const auto says = Journal().Find("board says", "entry1");
    ASSERT_EQ(shows.size(), 1U);
    ASSERT_EQ(says.size(), 1U);
    EXPECT_EQ(shows[0]["text"], "闽A12345 登记成功");
    EXPECT_EQ(shows[0]["framed"], true);
    EXPECT_EQ(says[0]["text"], "车号 闽A12345 登记成功");
    EXPECT_EQ(Journal().Find("voice", "entry2")[0]["text"], "欢迎光临");
    EXPECT_EQ(Journal().Find("barrier opened").size(), 1U);

    const std::string snapshot =
        JoinPath(LogDir(), ExitCamera1()->Address + "/2024/05/06/20240506134510_Capture.jpg");
    EXPECT_EQ(test::ReadFile(snapshot).substr(0, 2), "\xFF\xD8");
    // Each LED command is logged twice, once as the raw GBK frame and once as a hex line, in a
    // file named with today's date.
    const std::string ledLog = test::ReadFile(JoinPath(DebugLogDir(), "ledText_" + FileDate(Now()) + ".txt"));
    EXPECT_NE(ledLog.find(Utf8ToGbk("闽A12345 登记成功")), std::string::npos) << "raw frame line";
    EXPECT_NE(ledLog.find("0064FFFF62"), std::string::npos) << "hex line";
    EXPECT_TRUE(
        test::ReadFile(JoinPath(DebugLogDir(), "ledSpeech_" + FileDate(Now()) + ".txt")).find("0064FFFF30") !=
        std::string::npos);
}

TEST_F(LaneCameraTest, CommandsWithoutAConnectionSendNothing) {
    ExitCamera2()->Disconnect();
    // After Disconnect the handle is 0 and every command returns false; the empty app directory
    // shows that no snapshot or LED log was written.
    EXPECT_EQ(ExitCamera2()->ConnectionHandle(), 0U);
    EXPECT_FALSE(ExitCamera2()->Online);
    EXPECT_FALSE(ExitCamera2()->RefreshStatus());
    EXPECT_FALSE(ExitCamera2()->OpenGate());
    EXPECT_FALSE(ExitCamera2()->Capture());
    EXPECT_FALSE(ExitCamera2()->SendSerial("x"));
    EXPECT_FALSE(ExitCamera2()->Broadcast("1"));
    EXPECT_FALSE(ExitCamera2()->Speak("x"));
    EXPECT_FALSE(ExitCamera2()->SendLedFrame("x", TextFrame, 1));
    EXPECT_TRUE(test::ListFiles(app_.Path()).empty()) << "no snapshot, no LED log";

    TCarnoCamera loose;  // not made by StartCameras: lane code 0
    // Connect refuses a camera with lane code 0 even though the address is reachable.
    EXPECT_FALSE(loose.Connect(sim_->Find("exit2")->Address(), nullptr));
}

TEST_F(LaneCameraTest, ConnectOverAConnectedCameraClosesTheOldLink) {
    const ICE_HANDLE first = EntryCamera1()->ConnectionHandle();
    ASSERT_TRUE(Journal().WaitForCount("connected", 1, 5000, "entry1"));
    // The address is passed with spaces around it, and the stored Address comes back trimmed.
    ASSERT_TRUE(EntryCamera1()->Connect(" " + sim_->Find("entry2")->Address() + " ", nullptr));
    EXPECT_NE(EntryCamera1()->ConnectionHandle(), first);
    EXPECT_EQ(EntryCamera1()->Address, sim_->Find("entry2")->Address());
    // Reconnecting to entry2's address closes the old link, so the entry1 simulator sees a
    // disconnect and the old handle reports status 0.
    EXPECT_TRUE(Journal().WaitForCount("disconnected", 1, 5000, "entry1"));
    EXPECT_EQ(ICE_IPCSDK_GetStatus(first), 0);

    EXPECT_FALSE(EntryCamera1()->Connect("no.such.camera", nullptr));
    // The failed reopen still closed the previous link, but Address keeps the last address that
    // connected.
    EXPECT_EQ(EntryCamera1()->ConnectionHandle(), 0U) << "a failed reopen leaves the camera not connected";
    EXPECT_EQ(EntryCamera1()->Address, sim_->Find("entry2")->Address()) << "the address of the last success";
}

TEST_F(LaneCameraTest, ReconnectsAfterTheCameraRestarts) {
    // The port is saved so the replacement simulator can listen on the same host and port the
    // station keeps dialing.
    const std::uint16_t port = sim_->Find("exit2")->Port();
    sim_->Find("exit2")->Stop();
    ASSERT_TRUE(WaitUntil([] { return !ExitCamera2()->RefreshStatus(); }));
    EXPECT_NE(ExitCamera2()->ConnectionHandle(), 0U) << "the link stays and keeps trying";

    StartSimCamera("exit2-again", "127.0.0.22", port);
    ASSERT_TRUE(WaitUntil([] { return ExitCamera2()->RefreshStatus(); }));
    SimPlate plate;
    plate.plate = "闽C33333";
    // SendPlate is retried because the simulator may not have accepted the station's new
    // connection yet.
    ASSERT_TRUE(WaitUntil([&] { return sim_->Find("exit2-again")->SendPlate(plate) == 1; }));
    ASSERT_TRUE(sink_.WaitForCount(1));
    EXPECT_EQ(sink_.Events()[0].laneCode, 12);
}

TEST_F(LaneCameraTest, BurstFromFourCamerasArrivesOnceInOrderPerCamera) {
    constexpr int kPerCamera = 25;
    const std::map<std::string, int> lanes = {{"entry1", 1}, {"entry2", 2}, {"exit1", 11}, {"exit2", 12}};
    std::vector<std::thread> senders;
    for (const auto& [name, lane] : lanes) {
        senders.emplace_back([this, name = name] {
            SimPlate plate;
            plate.customPictures = true;
            for (int i = 0; i < kPerCamera; ++i) {
                // Plates 闽en100 to 闽en124 (or 闽ex…) and pictures of 20000 + i bytes of value i let
                // the checks below recover each event's index and detect reordering.
                plate.plate = "闽" + name.substr(0, 2) + std::to_string(100 + i);
                plate.picture = std::string(20000 + static_cast<std::size_t>(i), static_cast<char>(i));
                plate.platePicture = plate.picture.substr(0, 100);
                sim_->Find(name)->SendPlate(plate);
            }
        });
    }
    for (auto& t : senders) t.join();
    ASSERT_TRUE(sink_.WaitForCount(4 * kPerCamera, 30000));

    std::map<int, int> next;
    for (const auto& posted : sink_.Events()) {
        // next counts events per lane, so i is this event's index within its camera; order across
        // cameras is not checked.
        const int i = next[posted.laneCode]++;
        const std::string name = posted.laneCode == 1    ? "entry1"
                                 : posted.laneCode == 2  ? "entry2"
                                 : posted.laneCode == 11 ? "exit1"
                                                         : "exit2";
        EXPECT_EQ(GbkToUtf8(posted.event.plateText), "闽" + name.substr(0, 2) + std::to_string(100 + i));
        EXPECT_EQ(posted.event.picture,
                  std::string(20000 + static_cast<std::size_t>(i), static_cast<char>(i)));
    }
    // Each lane got exactly 25 events, so none was lost or posted twice.
    for (const auto& [name, lane] : lanes) EXPECT_EQ(next[lane], kPerCamera) << name;
    EXPECT_EQ(sink_.Events().size(), 4U * kPerCamera);
    for (const auto& [name, camera] : Lanes()) {
        EXPECT_EQ(GbkToUtf8(camera->LatestEvent().plateText),
                  "闽" + name.substr(0, 2) + std::to_string(100 + kPerCamera - 1))
            << "the fields show the latest event";
    }
}

// A camera that answers commands late must not lose plate events: the
// announcement of each event must not hold the events behind it.
TEST_F(LaneCameraTest, EveryEventOfACameraThatAnswersLateReachesTheWindow) {
    constexpr std::size_t kEvents = 40;
    SimCamera* camera = sim_->Find("entry1");
    // Each reply is delayed 300 ms; if every announcement waited for its replies before the next
    // event was handled, 40 events would take at least 12 s.
    camera->SetReplyDelay(300);
    SimPlate plate;
    plate.customPictures = true;
    for (std::size_t i = 0; i < kEvents; ++i) {
        plate.plate = "闽A" + std::to_string(10000 + i);
        plate.picture = std::string(1000000, static_cast<char>('a' + i % 26));
        plate.platePicture = std::string(1000000, static_cast<char>('A' + i % 26));
        ASSERT_EQ(camera->SendPlate(plate), 1) << i;
    }
    // 60 s leaves room for 40 events carrying 2 MB of pictures each.
    ASSERT_TRUE(sink_.WaitForCount(kEvents, 60000)) << sink_.Events().size() << " of " << kEvents;
    const auto events = sink_.Events();
    for (std::size_t i = 0; i < kEvents; ++i) {
        EXPECT_EQ(GbkToUtf8(events[i].event.plateText), "闽A" + std::to_string(10000 + i));
        EXPECT_EQ(events[i].event.picture.size(), 1000000U);
    }
    EXPECT_TRUE(Journal().WaitForCount("voice", kEvents, 30000, "entry1")) << "every event is announced";
    EXPECT_TRUE(Journal().Find("disconnected", "entry1").empty()) << "the link was never dropped";
}

// A record's extension field that is neither 0 nor the block's distance must
// not mark the block of the event before as this event's.
TEST_F(LaneCameraTest, ExtensionFieldThatLeadsNowhereMarksNoExtension) {
    std::array<unsigned char, kResultRecordSize + kExtensionBlockSize> record{};
    std::strcpy(reinterpret_cast<char*>(record.data() + kResultRecordSize), "first");
    const unsigned char pic[] = {0xFF, 0xD8, 0x01};
    // send writes field into the record's extension field and calls the callback directly for
    // entry1 with that record.
    const auto send = [&](std::uint32_t field) {
        std::memcpy(record.data() + kExtensionFieldOffset, &field, 4);
        TCarnoCamera::PlateCallback(EntryCamera1(), "1.2.3.4", "A1", "", pic, 3, pic, 3, 0, 0, 0, 0, 0, 0, 0,
                                    0, 0, 0, 0, 0, record.data());
    };
    // 7, a value 4 past the distance, and the all-ones value each lead nowhere; each follows an
    // event with a valid field, so the block holding "first" is there to be wrongly kept.
    const std::uint32_t fields[] = {7, kResultRecordSize + 4, 0xFFFFFFFFU};
    for (const std::uint32_t field : fields) {
        send(kResultRecordSize);
        send(field);
    }
    ASSERT_TRUE(sink_.WaitForCount(2 * std::size(fields)));
    const auto events = sink_.Events();
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        EXPECT_TRUE(events[2 * i].event.HasExtension());
        // The odd events carry the bad field and must show no extension, unlike the valid event
        // before each.
        EXPECT_FALSE(events[2 * i + 1].event.HasExtension()) << "field " << fields[i];
    }
    EXPECT_FALSE(EntryCamera1()->LatestEvent().HasExtension());
}

TEST_F(LaneCameraTest, ASecondStartKeepsTheCamerasAndTheirLinks) {
    const std::vector<TCarnoCamera*> before = {EntryCamera1(), EntryCamera2(), ExitCamera1(), ExitCamera2()};
    const ICE_HANDLE handle = ExitCamera1()->ConnectionHandle();
    CollectingSink second;
    // A second StartCameras keeps the same four camera objects and their open links, and only
    // replaces the sink.
    StartCameras(&second);
    EXPECT_EQ((std::vector<TCarnoCamera*>{EntryCamera1(), EntryCamera2(), ExitCamera1(), ExitCamera2()}),
              before);
    EXPECT_EQ(ExitCamera1()->ConnectionHandle(), handle);
    EXPECT_EQ(ExitCamera1()->LaneCode, 11);
    SimPlate plate;
    plate.plate = "闽A12345";
    ASSERT_EQ(sim_->Find("exit1")->SendPlate(plate), 1);
    EXPECT_TRUE(second.WaitForCount(1)) << "events go to the sink of the last start";
    // second is a local, so the fixture's sink is put back before second goes out of scope.
    StartCameras(&sink_);
}

// With a command timeout of ten minutes, anything that waits for this camera
// would hang the test: neither the events nor the status may wait for it.
TEST_F(LaneCameraTest, ACameraThatNeverAnswersHoldsNothingBack) {
    CameraLinkTimings timings = GetCameraLinkTimings();
    timings.commandTimeoutMs = 600000;
    timings.captureTimeoutMs = 600000;
    SetCameraLinkTimings(timings);
    StartSimCamera("mute", "127.0.0.13", 0);
    // The mute simulator never replies, not even to the preview switch, which it still journals as
    // "preview off".
    sim_->Find("mute")->SetReplyDelay(SimCamera::kNeverReply);
    ASSERT_TRUE(EntryCamera1()->Connect(sim_->Find("mute")->Address(), nullptr));
    // "preview off" shows the station's preview switch reached the mute camera, so the link is
    // open.
    ASSERT_TRUE(Journal().WaitForCount("preview off", 1, 5000, "mute"));

    SimPlate plate;
    for (int i = 0; i < 3; ++i) {
        plate.plate = "闽A1234" + std::to_string(i);
        ASSERT_EQ(sim_->Find("mute")->SendPlate(plate), 1);
    }
    ASSERT_TRUE(sink_.WaitForCount(3));
    for (int refresh = 0; refresh < 3; ++refresh) {
        for (const auto& [name, camera] : Lanes())
            EXPECT_EQ(camera->RefreshStatus(), name != "entry1") << name;
    }
    // OpenGate returns true without waiting for a reply, and the barrier still opens at the
    // simulator.
    EXPECT_TRUE(EntryCamera1()->OpenGate());
    EXPECT_TRUE(Journal().WaitForCount("barrier opened", 1, 5000, "mute"));
    EXPECT_TRUE(Journal().WaitForCount("voice", 3, 5000, "mute")) << "every event is announced";
    EXPECT_TRUE(Journal().WaitForCount("board shows", 3, 5000, "mute"));
}

TEST_F(LaneCameraTest, AnEventFollowedByBytesThatAreNoFrameIsStillAnnounced) {
    PlateEventMessage event;
    event.address = "127.0.0.12";
    event.plate = Utf8ToGbk("闽A12345");
    // The plate event frame is followed by text that is no frame; the event before that text must
    // still be posted and announced.
    ASSERT_EQ(sim_->Find("entry2")->SendRaw(EncodeFrame(MessageType::PlateEvent, 1, EncodePlateEvent(event)) +
                                            "this is not a frame"),
              1);
    ASSERT_TRUE(sink_.WaitForCount(1));
    EXPECT_TRUE(Journal().WaitForCount("voice", 1, 5000, "entry2"));
    EXPECT_TRUE(Journal().WaitForCount("board shows", 1, 5000, "entry2"));
    EXPECT_EQ(Journal().Find("board shows", "entry2")[0]["text"], "闽A12345 已入场");
}

TEST_F(LaneCameraTest, FaultsLeaveOneLinePerKindInTheCamerasOwnLog) {
    const std::string garbage = "garbage, not a frame of the camera protocol";
    for (int drop = 1; drop <= 2; ++drop) {
        // The station's status may still show the link it has not yet seen drop,
        // and the camera may still count the dropped one: wait until the camera
        // took the station's new connection.
        ASSERT_TRUE(Journal().WaitForCount("connected", static_cast<std::size_t>(drop), 5000, "exit1"));
        ASSERT_TRUE(WaitUntil(
            [&] { return ExitCamera1()->RefreshStatus() && sim_->Find("exit1")->Connections() == 1; }));
        // Garbage makes the station drop the link; two drops give two bad-magic faults and two
        // reconnections.
        ASSERT_EQ(sim_->Find("exit1")->SendRaw(garbage), 1);
        ASSERT_TRUE(Journal().WaitForCount("disconnected", static_cast<std::size_t>(drop), 5000, "exit1"));
    }
    // The third connection means the station is back after the second drop.
    ASSERT_TRUE(Journal().WaitForCount("connected", 3, 5000, "exit1"));
    ASSERT_TRUE(WaitUntil([&] {
        return ExitCamera1()->RefreshStatus() && sim_->Find("exit1")->Connections() == 1;
    })) << "connected again";
    SimPlate plate;
    plate.plate = "闽A12345";
    plate.customPictures = true;
    // One byte over kPictureBufferSize adds a picture-too-large fault to the same log.
    plate.picture = std::string(TCarnoCamera::kPictureBufferSize + 1, 'p');
    ASSERT_EQ(sim_->Find("exit1")->SendPlate(plate), 1);
    ASSERT_TRUE(sink_.WaitForCount(1));

    // Faults of one kind within a minute leave one line, so two bad frames and two reconnections
    // each show up once.
    EXPECT_EQ(FaultLines("exit1", "bad frame: bad magic"), 1U) << "two bad frames within a minute: one line";
    EXPECT_EQ(FaultLines("exit1", "reconnected"), 1U);
    EXPECT_EQ(FaultLines("exit1", "picture too large"), 1U);
    // exit2's log, named by its own host and port, holds no bad frame line.
    EXPECT_EQ(FaultLines("exit2", "bad frame"), 0U) << "each camera has its own log";
}

}  // namespace
}  // namespace gs
