// Bridged lane cameras: plate pushes over real HTTP from their own loopback
// addresses, the board's serial device server over real TCP (the simulator's
// board decoder journals what it is sent), hostile pushes.

#include "CameraSim.h"
#include "CameraTestSupport.h"
#include "RtspServer.h"
#include "SimPictures.h"
#include "TempAppDir.h"
#include "camera/CameraFaultLog.h"
#include "camera/IceIpcSdk.h"
#include "camera/ImageFormat.h"
#include "camera/PushListener.h"
#include "camera/TCarnoCamera.h"
#include "util/AppDir.h"
#include "util/Clock.h"
#include "util/DebugLog.h"
#include "util/GbkText.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace gs {
namespace {

using test::CollectingSink;
using test::WaitUntil;

constexpr const char* kListenerHost = "127.0.0.176";
constexpr const char* kEntry1Host = "127.0.0.171";  // the camera pushes from here; its board listens here
constexpr const char* kEntry2Host = "127.0.0.172";
// No camera is configured with this address, so a push from it must be refused.
constexpr const char* kStranger = "127.0.0.179";

// CTest runs the tests of this suite side by side: each listens on a port of its own.
int PushPortOfThisTest() {
    static const char* const kTests[] = {"APushedPlateIsPostedToTheLaneAndAnnouncedOnItsBoard",
                                         "HostilePushesAreRefusedWithTheirStatusAndNeverReachTheLane",
                                         "ASlowClientHoldsNothingUpAndIsCutOff",
                                         "AThousandPushesInASecondAreEachTakenOnce",
                                         "TheListenerRunsOnlyWhileACameraIsBridgedAndATakenPortIsTold",
                                         "TheBoardFailsAtOnceWhileItsServerIsGoneAndComesBackByItself",
                                         "TheStreamCutAndBackReconnectsThePreviewWhileTheLaneWorks"};
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (std::size_t i = 0; i < std::size(kTests); ++i) {
        if (name == kTests[i])
            return 18470 + 2 * static_cast<int>(i);
    }
    // An unlisted test name fails the test and gets port 0.
    ADD_FAILURE() << name << " has no port";
    return 0;
}

// Discard is a curl write callback that accepts every byte and keeps none.
std::size_t Discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

// One HTTP client bound to a source address; keeps its connection between requests.
class Pusher {
  public:
    // With the "host!" prefix, CURLOPT_INTERFACE binds to the given address rather than to an
    // interface name, so the push leaves from that loopback address.
    explicit Pusher(const std::string& from) : curl_(curl_easy_init()), interface_("host!" + from) {
        headers_ = curl_slist_append(nullptr, "Content-Type: application/json");
    }
    ~Pusher() {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(curl_);
    }
    Pusher(const Pusher&) = delete;
    Pusher& operator=(const Pusher&) = delete;

    // The status answered; 0 when none came.
    long Post(const std::string& url, const std::string& body, const char* method = "POST") {
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_INTERFACE, interface_.c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, method);
        // The explicit size lets a body with any bytes go out. The custom method lets the same
        // call send a PUT that carries a body.
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        // The ten-second timeout bounds a request that hangs. NOSIGNAL keeps libcurl from using
        // signals for timeouts, which matters when four threads push at once.
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, 10000L);
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Discard);
        // The status stays 0 when no connection or reply came, which the tests read as "nobody
        // listens".
        long status = 0;
        if (curl_easy_perform(curl_) == CURLE_OK)
            curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

  private:
    CURL* curl_;
    std::string interface_;
    curl_slist* headers_ = nullptr;
};

// Counts the decoded pictures a camera's panel would show.
class CountingPreview : public PreviewTarget {
  public:
    // Atomics let the test thread read the counts while preview callbacks deliver frames.
    void ShowPreviewFrame(std::shared_ptr<const std::string>) override { ++jpegs; }
    // Only the width of the latest decoded picture is kept.
    void ShowPreviewImage(std::shared_ptr<const PreviewImage> image) override {
        width = image->width;
        ++images;
    }
    std::atomic<int> jpegs{0};
    std::atomic<int> images{0};
    std::atomic<int> width{0};
};

class BridgedCameraTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::UseFastLinkTimings();
        pushPort_ = PushPortOfThisTest();
        // The listener address and this test's port are set before the cameras start and before
        // any camera is bridged.
        SetPushListenerSettings({kListenerHost, pushPort_});
        StartCameras(&sink_);
        std::string error;
        SimBridgedCamera::Options entry1;
        entry1.name = "entry1";
        entry1.pushUrl = PushUrl("entry1");
        entry1.pushFrom = kEntry1Host;
        // Board port 0 lets the system pick a free port; Parts later reads the real address back
        // through BoardAddress.
        entry1.board = {kEntry1Host, 0};
        ASSERT_TRUE(sim_.AddBridgedCamera(entry1, error)) << error;
    }

    void TearDown() override {
        // The cameras are stopped before the simulator they talk to.
        StopCameras();
        sim_.Stop();
    }

    BridgedCameraSettings Parts(const std::string& name, const std::string& host) const {
        BridgedCameraSettings parts;
        parts.name = name;
        parts.pushFrom = host;
        parts.mapping = MakerPushMapping();
        parts.board = "tcp://" + sim_.FindBridged("entry1")->BoardAddress();
        return parts;
    }

    void ConnectEntry1() {
        ASSERT_TRUE(EntryCamera1()->ConnectBridged(kEntry1Host, Parts("entry1", kEntry1Host), nullptr));
        // ConnectBridged can return before the board link is up, so the test waits until the
        // simulated board counts one connection; a spoken or shown line sent earlier could
        // otherwise be lost.
        ASSERT_TRUE(WaitUntil([this] { return Board().Connections() == 1; }));
    }

    SimBridgedCamera& Board() const { return *sim_.FindBridged("entry1"); }
    SimJournal& Journal() { return sim_.Journal(); }

    static std::string PushBody(const std::string& plate, const std::string& picture) {
        SimPlate p;
        p.plate = plate;
        // The plate picture is made from the plate and SimPlate's default colour, which the first
        // test expects to read as 黄色.
        return SimBridgedCamera::PushBody(p, picture, MakePlatePicture(plate, p.colour));
    }

    // Lines of entry1's fault log that hold the text.
    std::size_t FaultLines(const std::string& text) const {
        // The fault log is today's file for entry1's debug topic, keyed by its address and the
        // default camera port.
        const std::string path = JoinPath(DebugLogDir(), CameraDebugTopic({kEntry1Host, kDefaultCameraPort}) +
                                                             "_" + FileDate(Now()) + ".txt");
        const std::string log = test::ReadFile(path);
        std::size_t lines = 0;
        // This counts occurrences of the text, each search starting one past the previous match.
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++lines;
        return lines;
    }

    std::string PushUrl(const std::string& name) const {
        return std::string("http://") + kListenerHost + ":" + std::to_string(pushPort_) + "/plate/" + name;
    }

    int pushPort_ = 0;
    test::TempAppDir app_;
    CollectingSink sink_;
    CameraSim sim_;
};

TEST_F(BridgedCameraTest, APushedPlateIsPostedToTheLaneAndAnnouncedOnItsBoard) {
    ConnectEntry1();
    SimPlate plate;
    plate.plate = "闽A12345";
    // SendPlate returns the HTTP status that the listener answered to the simulated camera's push.
    ASSERT_EQ(Board().SendPlate(plate), 200);
    ASSERT_TRUE(sink_.WaitForCount(1));

    const auto events = sink_.Events();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].laneCode, 1);
    EXPECT_EQ(events[0].event.eventAddress, kEntry1Host);
    // Plate text and colour reach the lane in GBK, so they are converted before comparing.
    EXPECT_EQ(GbkToUtf8(events[0].event.plateText), "闽A12345");
    EXPECT_EQ(GbkToUtf8(events[0].event.plateColour), "黄色");
    EXPECT_EQ(events[0].event.picture, MakeScenePicture("entry1", "闽A12345", "黄色"));
    EXPECT_EQ(events[0].event.platePicture, MakePlatePicture("闽A12345", "黄色"));
    EXPECT_FALSE(events[0].event.HasExtension());

    // A board has no voice clips: it is sent a voice frame of the clips' words,
    // and the plain text a protocol camera's board gets.
    ASSERT_TRUE(Journal().WaitForCount("board says", 1, 5000, "entry1"));
    ASSERT_TRUE(Journal().WaitForCount("board shows", 1, 5000, "entry1"));
    const auto says = Journal().Find("board says", "entry1");
    const auto shows = Journal().Find("board shows", "entry1");
    ASSERT_EQ(says.size(), 1U);
    ASSERT_EQ(shows.size(), 1U);
    EXPECT_EQ(says[0]["text"], "闽A12345已进场");
    EXPECT_EQ(says[0]["framed"], true);  // the length byte and CRC were checked by the board
    EXPECT_EQ(shows[0]["text"], "闽A12345 已入场");
    EXPECT_EQ(shows[0]["framed"], false);
    EXPECT_TRUE(Journal().Find("bad board frame", "entry1").empty());
    EXPECT_TRUE(EntryCamera1()->RefreshStatus());  // it pushed just now
}

TEST_F(BridgedCameraTest, HostilePushesAreRefusedWithTheirStatusAndNeverReachTheLane) {
    ConnectEntry1();
    const std::string jpeg = MakeScenePicture("entry1", "闽A12345", "黄色");
    std::string oversized = PushBody("闽A12345", jpeg);
    // The spaces go just inside the closing braces, so the JSON stays valid while the body exceeds
    // kMaxPushBytes.
    oversized.insert(oversized.size() - 2, std::string(kMaxPushBytes, ' '));
    struct Case {
        const char* what;
        const char* from;
        std::string url;
        std::string body;
        long status;
        const char* faultLine;  // in entry1's fault log; null: none there
    };
    const Case cases[] = {
        {"from another address", kStranger, PushUrl("entry1"), PushBody("闽A12345", jpeg), 403,
         "push refused: other address"},
        {"malformed JSON", kEntry1Host, PushUrl("entry1"), "{\"event\":", 400, "push refused: malformed"},
        {"no plate", kEntry1Host, PushUrl("entry1"), R"({"event":{"plate":{"number":"  "}}})", 400,
         "push refused: no plate"},
        {"a picture that is not JPEG", kEntry1Host, PushUrl("entry1"), PushBody("闽A12345", "GIF89a..."), 415,
         "push refused: not JPEG"},
        {"over the size limit", kEntry1Host, PushUrl("entry1"), oversized, 413, "push refused: too large"},
        {"for a camera that is not bridged", kEntry1Host, PushUrl("entry2"), PushBody("闽A12345", jpeg), 404,
         nullptr},
        {"for no camera at all", kEntry1Host, PushUrl("gate9"), PushBody("闽A12345", jpeg), 404, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh Pusher for each case pushes from that case's address over a new connection.
        Pusher pusher(c.from);
        EXPECT_EQ(pusher.Post(c.url, c.body), c.status);
        if (c.faultLine != nullptr) {
            // Each refusal leaves exactly one line in entry1's fault log.
            EXPECT_EQ(FaultLines(c.faultLine), 1U);
        }
    }
    Pusher pusher(kEntry1Host);
    // The right path with a method other than POST is answered 404.
    EXPECT_EQ(pusher.Post(PushUrl("entry1"), PushBody("闽A12345", jpeg), "PUT"), 404);

    // Nothing of it reached the lane: a good push after them is the first event.
    ASSERT_EQ(pusher.Post(PushUrl("entry1"), PushBody("闽B00001", jpeg)), 200);
    ASSERT_TRUE(sink_.WaitForCount(1));
    // The 200 ms pause gives any event from a refused push time to arrive, so the count of one is
    // meaningful.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto events = sink_.Events();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(GbkToUtf8(events[0].event.plateText), "闽B00001");
}

TEST_F(BridgedCameraTest, ASlowClientHoldsNothingUpAndIsCutOff) {
    ConnectEntry1();
    std::string error;
    // The headers promise 500 bytes but only a few follow, so the server is left waiting for the
    // rest of the body.
    UniqueFd slow = ConnectTcp({kListenerHost, static_cast<std::uint16_t>(pushPort_)}, 1000, -1);
    ASSERT_TRUE(slow.Valid());
    ASSERT_TRUE(SendAll(slow.Get(),
                        "POST /plate/entry1 HTTP/1.1\r\nHost: x\r\nContent-Length: 500\r\n\r\n{\"ev", 1000));

    // Others are served meanwhile.
    Pusher pusher(kEntry1Host);
    // A normal push is still served and posted while the slow connection stays open.
    EXPECT_EQ(pusher.Post(PushUrl("entry1"), PushBody("闽A12345", MakeScenePicture("entry1", "", ""))), 200);
    ASSERT_TRUE(sink_.WaitForCount(1));

    // The half-sent request is given up: the server closes the connection.
    ASSERT_TRUE(WaitReadable(slow.Get(), -1, 10000));
    char byte = 0;
    const ssize_t n = ::recv(slow.Get(), &byte, 1, 0);
    EXPECT_LE(n, 1);  // closed, or a 4xx status line's first byte before the close
    // The half-sent request never became an event.
    EXPECT_EQ(sink_.Events().size(), 1U);
}

TEST_F(BridgedCameraTest, AThousandPushesInASecondAreEachTakenOnce) {
    ConnectEntry1();
    const std::string jpeg = MakeScenePicture("entry1", "", "");
    constexpr int kClients = 4;
    constexpr int kEach = 250;
    std::atomic<int> accepted{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            Pusher pusher(kEntry1Host);
            for (int i = 0; i < kEach; ++i) {
                // Plates are "闽A", the client number, then 1000 + i, for example "闽A21007" for
                // client 2 and i 7. 1000 + i always has four digits, so all 1000 plates differ.
                const std::string plate = "闽A" + std::to_string(c) + std::to_string(1000 + i);
                accepted += pusher.Post(PushUrl("entry1"), PushBody(plate, jpeg)) == 200 ? 1 : 0;
            }
        });
    }
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(accepted.load(), kClients * kEach);
    // Posting a thousand events may be slow, so the wait here is sixty seconds.
    ASSERT_TRUE(sink_.WaitForCount(kClients * kEach, 60000));
    std::set<std::string> plates;
    for (const auto& posted : sink_.Events()) plates.insert(GbkToUtf8(posted.event.plateText));
    // A thousand distinct plates among the events show that no push was lost or taken for another.
    EXPECT_EQ(plates.size(), static_cast<std::size_t>(kClients * kEach));
}

TEST_F(BridgedCameraTest, TheListenerRunsOnlyWhileACameraIsBridgedAndATakenPortIsTold) {
    Pusher pusher(kEntry1Host);
    const std::string body = PushBody("闽A12345", MakeScenePicture("entry1", "", ""));
    // Before any camera is bridged, no listener runs, so the push gets no status at all.
    EXPECT_EQ(pusher.Post(PushUrl("entry1"), body), 0);  // nobody listens yet
    ConnectEntry1();
    EXPECT_EQ(pusher.Post(PushUrl("entry1"), body), 200);
    EntryCamera1()->Disconnect();
    // A new Pusher is used so no kept connection from before can answer; after Disconnect the port
    // is closed again.
    EXPECT_EQ(Pusher(kEntry1Host).Post(PushUrl("entry1"), body), 0);

    // Another program holds the port: the camera still gets its handle, and the fault is told.
    const int takenPort = pushPort_ + 1;
    std::uint16_t port = 0;
    std::string error;
    UniqueFd squatter = ListenTcp({kListenerHost, static_cast<std::uint16_t>(takenPort)}, port, error);
    ASSERT_TRUE(squatter.Valid()) << error;
    SetPushListenerSettings({kListenerHost, takenPort});
    ASSERT_TRUE(EntryCamera1()->ConnectBridged(kEntry1Host, Parts("entry1", kEntry1Host), nullptr));
    // The camera gets a handle even though its listener could not start.
    EXPECT_NE(EntryCamera1()->ConnectionHandle(), 0U);
    EXPECT_NE(ICE_IPCSDK_PushListenerFault().find(std::to_string(takenPort)), std::string::npos)
        << ICE_IPCSDK_PushListenerFault();
    EntryCamera1()->Disconnect();
    // Disconnecting clears the listener fault text.
    EXPECT_EQ(ICE_IPCSDK_PushListenerFault(), "");

    // Nor does the listener share its port with another one unnoticed.
    SetPushListenerSettings({kListenerHost, pushPort_});
    ConnectEntry1();
    PushListener second(PushListener::Options{kListenerHost, pushPort_});
    // A second listener on the port held by the first fails to start, and its error names the
    // port.
    EXPECT_FALSE(second.Start(error));
    EXPECT_NE(error.find(std::to_string(pushPort_)), std::string::npos) << error;
}

TEST_F(BridgedCameraTest, TheBoardFailsAtOnceWhileItsServerIsGoneAndComesBackByItself) {
    ConnectEntry1();
    // The board speaks once before its server is stopped, so the later failures come from the
    // stop.
    ASSERT_TRUE(EntryCamera1()->Speak("请通行"));
    ASSERT_TRUE(Journal().WaitForCount("board says", 1, 5000, "entry1"));

    sim_.FindBridged("entry1")->Stop();
    // Speak keeps succeeding until the link notices the server is gone; WaitUntil polls until the
    // first failure.
    ASSERT_TRUE(WaitUntil([] { return !EntryCamera1()->Speak("请等待"); }));
    const auto started = std::chrono::steady_clock::now();
    // Once the link knows the server is gone, a send fails within a second instead of waiting out
    // a connect timeout.
    EXPECT_FALSE(EntryCamera1()->SendLedFrame("请等待", TextFrame, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(ICE_IPCSDK_OpenGate(EntryCamera1()->ConnectionHandle()), 0);  // no relay given
    EXPECT_GE(FaultLines("board dropped"), 1U);

    // A new server on the same address: the board link finds it.
    const std::string boardAddress = sim_.FindBridged("entry1")->BoardAddress();
    SimBridgedCamera::Options again;
    again.name = "entry1b";
    again.pushUrl = PushUrl("entry1");
    again.pushFrom = kEntry1Host;
    ASSERT_TRUE(ParseCameraAddress(boardAddress, 0, again.board));
    std::string error;
    ASSERT_TRUE(sim_.AddBridgedCamera(again, error)) << error;
    // The link reconnects by itself; fifteen seconds bounds the wait.
    ASSERT_TRUE(WaitUntil([] { return EntryCamera1()->Speak("请通行"); }, 15000));
    ASSERT_TRUE(Journal().WaitForCount("board says", 1, 5000, "entry1b"));
    EXPECT_EQ(Journal().Find("board says", "entry1b")[0]["text"], "请通行");
}

TEST_F(BridgedCameraTest, TheStreamCutAndBackReconnectsThePreviewWhileTheLaneWorks) {
    test::RtspServer server({"127.0.0.177", 18486, "mjpeg", 320, 240, 10});
    std::string line;
    const test::RtspServer::Started started = server.Start(line);
    // Missing means the stream server could not be run at all, so the test is skipped rather than
    // failed.
    if (started == test::RtspServer::Started::Missing)
        GTEST_SKIP() << line;
    ASSERT_EQ(started, test::RtspServer::Started::Yes) << line;
    CountingPreview preview;
    BridgedCameraSettings parts = Parts("entry1", kEntry1Host);
    parts.rtsp = server.Url();
    // A one-second online window lets RefreshStatus turn false within the five-second wait after
    // the stream is cut.
    parts.onlineSeconds = 1;
    ASSERT_TRUE(EntryCamera1()->ConnectBridged(kEntry1Host, parts, &preview));
    ASSERT_TRUE(WaitUntil([&] { return preview.images > 0; }));
    EXPECT_EQ(preview.width, 320);
    EXPECT_EQ(preview.jpegs, 0);                   // decoded pictures, not JPEGs coded again
    EXPECT_TRUE(EntryCamera1()->RefreshStatus());  // its stream counts as an answer

    // The stream is cut: the lane goes on, Capture keeps the latest picture.
    server.End(SIGKILL);
    SimPlate plate;
    plate.plate = "闽A12345";
    ASSERT_EQ(Board().SendPlate(plate), 200);
    ASSERT_TRUE(sink_.WaitForCount(1));
    ASSERT_TRUE(Journal().WaitForCount("board shows", 1, 5000, "entry1"));
    // Capture fills the buffer with the latest picture and its length, and returns 1 even though
    // the stream is gone.
    std::vector<unsigned char> picture(TCarnoCamera::kCaptureCapacity);
    std::uint32_t length = 0;
    EXPECT_EQ(ICE_IPCSDK_Capture(EntryCamera1()->ConnectionHandle(), picture.data(),
                                 TCarnoCamera::kCaptureCapacity, &length),
              1);
    EXPECT_TRUE(IsWholeJpeg(std::string(reinterpret_cast<const char*>(picture.data()), length)));

    // Back on the same address: the preview comes again by itself.
    ASSERT_TRUE(WaitUntil([] { return !EntryCamera1()->RefreshStatus(); }, 5000));
    // The test needs more than two new pictures after the restart, so frames that were already on
    // their way do not count as the stream coming back.
    const int before = preview.images;
    ASSERT_EQ(server.Start(line), test::RtspServer::Started::Yes) << line;
    ASSERT_TRUE(WaitUntil([&] { return preview.images > before + 2; }, 20000));
    EXPECT_TRUE(EntryCamera1()->RefreshStatus());
}

}  // namespace
}  // namespace gs
