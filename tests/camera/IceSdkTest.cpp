/*
 * Exercises the ICE IPC SDK layer against sockets the tests drive themselves or against the camera
 * simulator. SetUp gives each test fast link timings and a fresh SDK Init, and TearDown calls
 * Fini. Handles come from ICE_IPCSDK_OpenPreview; plate callbacks land in a PlateLog through
 * RecordPlate, and preview frames land in a PreviewTarget. Tests that play the camera accept the
 * station's connection on a loopback listener and read its frames with NextStationFrame, a
 * FrameReader fed from recv.
 */
#include "CameraSim.h"
#include "CameraTestSupport.h"
#include "camera/IceIpcSdk.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace gs {
namespace {

using test::WaitUntil;

// Records the plates of the callbacks of one handle.
struct PlateLog {
    std::mutex mutex;
    std::vector<std::string> plates;
    // Parallel to plates: one entry per callback, true when the callback got a result record
    // pointer.
    std::vector<bool> records;

    std::size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return plates.size();
    }
};

// Matches the SDK's plate callback signature; only the user pointer, the plate text and whether a
// record pointer came are kept.
void RecordPlate(void* user, const char*, const char* plate, const char*, const unsigned char*, std::uint32_t,
                 const unsigned char*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                 std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                 std::uint32_t, std::uint32_t, std::uint32_t, const unsigned char* record) {
    auto* log = static_cast<PlateLog*>(user);
    // Locked because the test polls Count from its own thread while the callbacks arrive.
    std::lock_guard<std::mutex> lock(log->mutex);
    log->plates.push_back(plate);
    log->records.push_back(record != nullptr);
}

class SdkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::UseFastLinkTimings();
        ICE_IPCSDK_Init();
    }
    void TearDown() override { ICE_IPCSDK_Fini(); }
};

// The test plays the camera itself, byte by byte.
TEST_F(SdkTest, FramesSplitAndMergedOverTcpAndAFrameOverTheLimit) {
    std::uint16_t port = 0;
    std::string error;
    UniqueFd listener = ListenTcp({"127.0.0.31", 0}, port, error);
    ASSERT_TRUE(listener.Valid()) << error;
    PlateLog log;
    const std::string address = "127.0.0.31:" + std::to_string(port);
    const ICE_HANDLE handle = ICE_IPCSDK_OpenPreview(address.c_str(), 1, 1, nullptr, &RecordPlate, &log);
    ASSERT_NE(handle, 0U);
    // The SDK connects on its own after OpenPreview, so accept blocks until that connection
    // arrives.
    UniqueFd device(::accept(listener.Get(), nullptr, nullptr));
    ASSERT_TRUE(device.Valid());

    const auto event = [](const std::string& plate, bool record) {
        PlateEventMessage e;
        e.plate = plate;
        e.hasRecord = record;
        // The record bytes are filled either way; hasRecord alone decides whether the callback
        // receives a record pointer, as the records expectation checks.
        e.record = std::string(kResultRecordSize, '\0');
        return EncodeFrame(MessageType::PlateEvent, 1, EncodePlateEvent(e));
    };
    // Four frames in one send, with a heartbeat among them, check that the reader splits a buffer
    // holding several frames and that a heartbeat reaches no callback.
    const std::string merged = event("A1", true) + EncodeFrame(MessageType::Heartbeat, 0, "") +
                               event("A2", false) + event("A3", true);
    ASSERT_TRUE(SendAll(device.Get(), merged, 1000));
    const std::string split = event("B1", false);
    // One byte per send makes the reader assemble a frame from many partial reads.
    for (const char c : split) ASSERT_TRUE(SendAll(device.Get(), std::string(1, c), 1000));
    ASSERT_TRUE(WaitUntil([&] { return log.Count() == 4; }));
    EXPECT_EQ(log.plates, (std::vector<std::string>{"A1", "A2", "A3", "B1"}));
    EXPECT_EQ(log.records, (std::vector<bool>{true, false, true, false}));

    std::string tooLarge = EncodeFrame(MessageType::PreviewFrame, 0, "");
    // Overwriting byte 8 of an empty preview frame makes it the frame over the limit; the station
    // must answer by closing the socket.
    tooLarge[8] = '\x7F';
    ASSERT_TRUE(SendAll(device.Get(), tooLarge, 1000));
    char sink[4096];
    ssize_t n = 0;
    // Drains whatever the station still sends until recv reports the close (0) or an error
    // (negative).
    while ((n = ::recv(device.Get(), sink, sizeof sink, 0)) > 0) {
    }
    EXPECT_EQ(n, 0) << "the station drops the connection";
    // The same handle reconnects on its own to the same listener; C1 then arrives as the fifth
    // callback in the same log.
    UniqueFd again(::accept(listener.Get(), nullptr, nullptr));
    EXPECT_TRUE(again.Valid()) << "and connects anew";
    ASSERT_TRUE(SendAll(again.Get(), event("C1", false), 1000));
    ASSERT_TRUE(WaitUntil([&] { return log.Count() == 5; }));
    ICE_IPCSDK_Close(handle);
}

TEST_F(SdkTest, CommandsFailFastWhenTheCameraIsGoneAndBadAddressesGetNoHandle) {
    // Handle 0 means no handle; these cover empty text, a name with no port, a port beyond the
    // 16-bit range and a port that is no number.
    for (const char* bad : {"", "camera-1", "1.2.3.4:99999", "1.2.3.4:x"}) {
        EXPECT_EQ(ICE_IPCSDK_OpenPreview(bad, 1, 1, nullptr, nullptr, nullptr), 0U) << bad;
    }
    // Nothing listens on this address: the handle exists, every command fails.
    const ICE_HANDLE handle = ICE_IPCSDK_OpenPreview("127.0.0.32:9", 1, 1, nullptr, nullptr, nullptr);
    ASSERT_NE(handle, 0U);
    unsigned char buffer[16];
    std::uint32_t length = 0;
    // Commands report failure as 0; nothing listens on port 9 of this address, so the link never
    // comes up and each command returns without a reply.
    EXPECT_EQ(ICE_IPCSDK_GetStatus(handle), 0);
    EXPECT_EQ(ICE_IPCSDK_OpenGate(handle), 0);
    EXPECT_EQ(ICE_IPCSDK_Capture(handle, buffer, sizeof buffer, &length), 0);
    EXPECT_EQ(ICE_IPCSDK_TransSerialPort(handle, "x", 1), 0);
    EXPECT_EQ(ICE_IPCSDK_BroadcastGroup(handle, "1"), 0);
    ICE_IPCSDK_Close(handle);
    EXPECT_EQ(ICE_IPCSDK_GetStatus(handle), 0) << "a closed handle is no handle";

    // Fini ends the SDK here and TearDown calls it again; OpenPreview after Fini returns 0 just as
    // it would before any Init.
    ICE_IPCSDK_Fini();
    EXPECT_EQ(ICE_IPCSDK_OpenPreview("127.0.0.32", 1, 1, nullptr, nullptr, nullptr), 0U) << "before Init";
}

// Reads the next frame the station sends; false when none comes within 5 s.
bool NextStationFrame(int fd, FrameReader& reader, Frame& frame) {
    // Frames already buffered in reader are returned before more is read, so several frames from
    // one recv come out one call at a time.
    for (;;) {
        const FrameReader::Result r = reader.Next(frame);
        if (r == FrameReader::Result::Frame)
            return true;
        if (r == FrameReader::Result::Bad)
            return false;
        char buffer[4096];
        // Gives up when fd stays unreadable for 5 s, so a station that sends nothing fails the
        // test instead of hanging it.
        if (!WaitReadable(fd, -1, 5000))
            return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        reader.Append(buffer, static_cast<std::size_t>(n));
    }
}

// The test plays the camera: what the station sends, frame by frame.
TEST_F(SdkTest, SequencesStartAtOneOnEachConnectionAndHeartbeatsGoOnlyWhenIdle) {
    CameraLinkTimings timings = GetCameraLinkTimings();
    // With a 400 ms heartbeat period, 120 commands spaced 10 ms apart (about 1.2 s, three periods)
    // leave no idle gap long enough for a heartbeat.
    timings.heartbeatMs = 400;
    SetCameraLinkTimings(timings);
    std::uint16_t port = 0;
    std::string error;
    UniqueFd listener = ListenTcp({"127.0.0.34", 0}, port, error);
    ASSERT_TRUE(listener.Valid()) << error;
    const std::string address = "127.0.0.34:" + std::to_string(port);
    const ICE_HANDLE handle = ICE_IPCSDK_OpenPreview(address.c_str(), 1, 1, nullptr, nullptr, nullptr);
    ASSERT_NE(handle, 0U);

    // The first pass answers the preview switch and checks command traffic; closing device at the
    // end of that pass makes the SDK reconnect, and the second pass only checks that the new
    // connection starts again at sequence 1.
    for (int connection = 0; connection < 2; ++connection) {
        UniqueFd device(::accept(listener.Get(), nullptr, nullptr));
        ASSERT_TRUE(device.Valid());
        FrameReader reader;
        Frame frame;
        ASSERT_TRUE(NextStationFrame(device.Get(), reader, frame));
        EXPECT_EQ(frame.type, static_cast<std::uint8_t>(MessageType::Preview));
        EXPECT_EQ(frame.sequence, 1U) << "connection " << connection;
        if (connection == 1)
            break;
        ASSERT_TRUE(
            SendAll(device.Get(), EncodeFrame(MessageType::Reply, 1, EncodeReply(ReplyStatus::Ok)), 1000));
        ASSERT_TRUE(WaitUntil([&] { return ICE_IPCSDK_GetStatus(handle) != 0; }));

        // Three heartbeat periods of steady traffic: no heartbeat among it.
        constexpr int kCommands = 120;
        // Commands go out from a second thread so this thread can read and count the frames as
        // they arrive.
        std::thread station([&] {
            for (int i = 0; i < kCommands; ++i) {
                ICE_IPCSDK_PostSerialPort(handle, "x", 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        int heartbeats = 0;
        std::vector<std::uint32_t> sequences;
        while (static_cast<int>(sequences.size()) < kCommands &&
               NextStationFrame(device.Get(), reader, frame)) {
            if (frame.type == static_cast<std::uint8_t>(MessageType::StationHeartbeat))
                ++heartbeats;
            else
                sequences.push_back(frame.sequence);
        }
        station.join();
        ASSERT_EQ(sequences.size(), static_cast<std::size_t>(kCommands));
        // Sequence 1 went to the preview switch, so the 120 commands carry 2 through 121, while
        // heartbeats carry sequence 0.
        EXPECT_EQ(sequences.front(), 2U);
        EXPECT_EQ(sequences.back(), static_cast<std::uint32_t>(kCommands + 1));
        EXPECT_EQ(heartbeats, 0);
        // Then silence: the heartbeat comes.
        ASSERT_TRUE(NextStationFrame(device.Get(), reader, frame));
        EXPECT_EQ(frame.type, static_cast<std::uint8_t>(MessageType::StationHeartbeat));
        EXPECT_EQ(frame.sequence, 0U);
    }
    ICE_IPCSDK_Close(handle);
}

// The test plays the camera: a gate command waited for only briefly is still
// due within the command timeout, and left unanswered it tells the link that
// the camera does not answer.
TEST_F(SdkTest, OpenGateWithinWaitsBrieflyAndAnUnansweredCommandStillCounts) {
    // The idle timeout is raised so the link is not dropped for lack of camera traffic while the
    // test waits out the command timeout.
    CameraLinkTimings timings = GetCameraLinkTimings();
    timings.idleTimeoutMs = 600000;  // the test's camera sends nothing of its own
    SetCameraLinkTimings(timings);
    std::uint16_t port = 0;
    std::string error;
    UniqueFd listener = ListenTcp({"127.0.0.35", 0}, port, error);
    ASSERT_TRUE(listener.Valid()) << error;
    const std::string address = "127.0.0.35:" + std::to_string(port);
    const ICE_HANDLE handle = ICE_IPCSDK_OpenPreview(address.c_str(), 1, 1, nullptr, nullptr, nullptr);
    ASSERT_NE(handle, 0U);
    UniqueFd device(::accept(listener.Get(), nullptr, nullptr));
    ASSERT_TRUE(device.Valid());
    FrameReader reader;
    Frame frame;
    // Skips station heartbeats, which may come at any time, and leaves the next command in frame.
    const auto nextCommand = [&] {
        while (NextStationFrame(device.Get(), reader, frame)) {
            if (frame.type != static_cast<std::uint8_t>(MessageType::StationHeartbeat))
                return true;
        }
        return false;
    };
    const auto reply = [&](std::uint32_t sequence) {
        return SendAll(device.Get(), EncodeFrame(MessageType::Reply, sequence, EncodeReply(ReplyStatus::Ok)),
                       1000);
    };
    ASSERT_TRUE(nextCommand());  // the preview switch
    ASSERT_TRUE(reply(frame.sequence));
    ASSERT_TRUE(WaitUntil([&] { return ICE_IPCSDK_GetStatus(handle) != 0; }));

    // Answered within the wait: the relay switched.
    int answered = -1;
    // OpenGateWithin blocks until the reply comes, so it runs on its own thread while this thread
    // plays the camera and sends the reply.
    std::thread opener([&] { answered = ICE_IPCSDK_OpenGateWithin(handle, 60000); });
    ASSERT_TRUE(nextCommand());
    EXPECT_EQ(frame.type, static_cast<std::uint8_t>(MessageType::OpenGate));
    ASSERT_TRUE(reply(frame.sequence));
    opener.join();
    EXPECT_EQ(answered, 1);

    // Not answered within the wait: the call returns, the command stays due.
    EXPECT_EQ(ICE_IPCSDK_OpenGateWithin(handle, 1), 0);
    ASSERT_TRUE(nextCommand());
    EXPECT_EQ(frame.type, static_cast<std::uint8_t>(MessageType::OpenGate));
    // No reply is ever sent, so once the command timeout passes (2000 ms under the fast timings)
    // the status falls to 0.
    EXPECT_TRUE(WaitUntil([&] { return ICE_IPCSDK_GetStatus(handle) == 0; }))
        << "a gate command left unanswered past the command timeout says the camera does not answer";
    ICE_IPCSDK_Close(handle);
}

// Counts what the SDK hands to a preview target; only data starting with the JPEG start-of-image
// bytes FF D8 counts as a frame.
class CountingTarget : public PreviewTarget {
  public:
    void ShowPreviewFrame(std::shared_ptr<const std::string> jpeg) override {
        if (jpeg->compare(0, 2, "\xFF\xD8") == 0)
            ++frames_;
    }
    void ShowPreviewImage(std::shared_ptr<const PreviewImage>) override { ++images_; }
    int Frames() const { return frames_; }
    int Images() const { return images_; }

  private:
    // Atomic because the SDK calls in from its own threads while the test reads the counts.
    std::atomic<int> frames_{0};
    std::atomic<int> images_{0};
};

TEST_F(SdkTest, PreviewFramesReachTheTargetUntilClose) {
    CameraSim sim;
    SimCamera::Options options;
    options.name = "preview";
    options.endpoint = {"127.0.0.33", 0};
    options.previewFps = 50;
    std::string error;
    ASSERT_TRUE(sim.AddCamera(options, error)) << error;
    CountingTarget target;
    CountingTarget unused;
    const std::string address = sim.Find("preview")->Address();
    const ICE_HANDLE withTarget = ICE_IPCSDK_OpenPreview(address.c_str(), 1, 1, &target, nullptr, nullptr);
    // A second argument of 0 opens this handle with preview off, which the simulator journals once
    // as "preview off".
    const ICE_HANDLE previewOff = ICE_IPCSDK_OpenPreview(address.c_str(), 0, 1, &unused, nullptr, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return target.Frames() >= 5; }));
    ICE_IPCSDK_Close(withTarget);
    const int seen = target.Frames();
    // Waiting until the simulator sees the disconnect makes sure no frame is still in flight when
    // the count is compared.
    ASSERT_TRUE(sim.Journal().WaitForCount("disconnected", 1, 5000));
    EXPECT_EQ(target.Frames(), seen) << "no frame after Close";
    EXPECT_EQ(unused.Frames(), 0) << "preview off";
    EXPECT_EQ(target.Images(), 0) << "the SDK hands on JPEG frames only";
    EXPECT_EQ(sim.Journal().Find("preview off").size(), 1U);
    ICE_IPCSDK_Close(previewOff);
}

}  // namespace
}  // namespace gs
