// Live pictures over RTSP against GStreamer's RTSP server (the simulated
// site's tools/site-sim/rtsp_server.py) as a process of its own, on loopback
// addresses 127.0.0.150-159, ports 18500-18599.

#include "CameraTestSupport.h"
#include "RtspServer.h"
#include "TempAppDir.h"
#include "camera/ImageFormat.h"
#include "camera/JpegError.h"
#include "camera/RtspStream.h"
#include "camera/Socket.h"
#include "util/Clock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace gs {
namespace {
using test::RtspServer;

using test::WaitUntil;
using Clock = std::chrono::steady_clock;

// Counts the pictures handed on and keeps the last one; with a stream to
// watch, also every picture with the count of frames the stream had received.
class ImageTarget : public PreviewTarget {
  public:
    struct Shown {
        long framesReceived;
        std::shared_ptr<const PreviewImage> image;
    };

    void Watch(const RtspStream* stream) { stream_ = stream; }
    void ShowPreviewFrame(std::shared_ptr<const std::string>) override { ++jpegFrames_; }
    void ShowPreviewImage(std::shared_ptr<const PreviewImage> image) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stream_ != nullptr)
            shown_.push_back({stream_->FramesReceived(), image});
        last_ = std::move(image);
        ++images_;
    }
    int Images() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return images_;
    }
    std::shared_ptr<const PreviewImage> Last() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_;
    }
    std::vector<Shown> AllShown() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return shown_;
    }
    int JpegFrames() const { return jpegFrames_; }

  private:
    const RtspStream* stream_ = nullptr;
    mutable std::mutex mutex_;
    std::shared_ptr<const PreviewImage> last_;
    std::vector<Shown> shown_;
    int images_ = 0;
    std::atomic<int> jpegFrames_{0};
};

// The colour of each pixel of a row as one letter, each channel cut at half:
// K(black) R G Y B M C W.
std::string ColourLetters(const PreviewImage& image, int y) {
    static const char kLetters[] = "KRGYBMCW";
    std::string letters;
    const unsigned char* row = image.rgb.data() + static_cast<std::size_t>(y) * image.stride;
    for (int x = 0; x < image.width; ++x) {
        const unsigned char* p = row + 3 * x;
        letters += kLetters[(p[0] >= 128 ? 1 : 0) | (p[1] >= 128 ? 2 : 0) | (p[2] >= 128 ? 4 : 0)];
    }
    return letters;
}

// The colours of a row as runs at least minRun pixels wide ("WYCG...").
std::string ColourRuns(const std::string& letters, std::size_t minRun) {
    std::string runs;
    for (std::size_t start = 0; start < letters.size();) {
        std::size_t end = letters.find_first_not_of(letters[start], start);
        if (end == std::string::npos)
            end = letters.size();
        if (end - start >= minRun && (runs.empty() || runs.back() != letters[start]))
            runs += letters[start];
        start = end;
    }
    return runs;
}

// The upper part of the picture is the colour bars, scrolled sideways: in
// their order (white, yellow, cyan, green, magenta, red, blue, then white
// again) and straight down. A swapped channel order, a wrong row stride or a
// picture that is not the server's shows otherwise.
void ExpectColourBars(const PreviewImage& image) {
    ASSERT_GE(image.stride, 3 * image.width);
    ASSERT_EQ(image.rgb.size(),
              static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(image.height));
    const std::string top = ColourLetters(image, image.height / 8);
    const std::string runs = ColourRuns(top, static_cast<std::size_t>(image.width) / 20);
    EXPECT_GE(runs.size(), 6U) << runs;
    const std::string order = "WYCGMRBW";
    bool inOrder = true;
    for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
        const std::size_t at = order.find(runs[i]);
        inOrder = inOrder && at != std::string::npos && order[at + 1] == runs[i + 1];
    }
    EXPECT_TRUE(inOrder) << "bars in the order " << runs;
    for (const int y : {image.height / 4, image.height / 2}) {
        const std::string lower = ColourLetters(image, y);
        int same = 0;
        for (std::size_t x = 0; x < top.size(); ++x) same += top[x] == lower[x] ? 1 : 0;
        EXPECT_GE(same, image.width * 8 / 10) << "the bars go straight down:\n" << top << "\n" << lower;
    }
}

// Where the yellow bar gives way to the cyan one in the upper part; -1 when
// that edge is not in the picture.
int YellowCyanEdge(const PreviewImage& image) {
    const std::string letters = ColourLetters(image, image.height / 8);
    for (std::size_t x = 4; x < letters.size(); ++x) {
        if (letters[x] == 'C' && letters.find('Y', x - 4) < x)
            return static_cast<int>(x);
    }
    return -1;
}

// The server scrolls its bars 4 pixels a frame to the left: between two
// pictures handed on, the bars moved by 4 pixels for each frame the stream
// received meanwhile. A picture decoded without all the frames before it
// (H.264) stands elsewhere.
void ExpectScrolledWithTheFrames(const std::vector<ImageTarget::Shown>& shown) {
    int compared = 0;
    for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
        const int before = YellowCyanEdge(*shown[i].image);
        const int after = YellowCyanEdge(*shown[i + 1].image);
        if (before < 0 || after < 0)
            continue;
        const int width = shown[i].image->width;
        const long frames = shown[i + 1].framesReceived - shown[i].framesReceived;
        const long expected = ((before - 4 * frames) % width + width) % width;
        long off = std::labs(after - expected);
        off = std::min(off, width - off);
        EXPECT_LE(off, 6) << "picture " << i + 1 << ": the edge at " << after << " after " << frames
                          << " frames from " << before;
        ++compared;
    }
    EXPECT_GE(compared, 3);
}

// A JPEG decoded to RGB rows of 3 * width bytes; only plain C objects live
// here, so the jump back from the error handler skips no destructor.
bool DecodeJpeg(const std::string& jpeg, PreviewImage& out) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = UseJumpingErrors(error);
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.stride = 3 * out.width;
    out.rgb.resize(static_cast<std::size_t>(out.stride) * static_cast<std::size_t>(out.height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {out.rgb.data() + static_cast<std::size_t>(info.output_scanline) * out.stride};
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

double MeanDifference(const PreviewImage& a, const PreviewImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < 3 * a.width; ++x) {
            sum += std::abs(static_cast<int>(a.rgb[static_cast<std::size_t>(y) * a.stride + x]) -
                            static_cast<int>(b.rgb[static_cast<std::size_t>(y) * b.stride + x]));
        }
    }
    return sum / (3.0 * a.width * a.height);
}

constexpr const char* kTopic = "rtsp_test";

class RtspStreamTest : public ::testing::Test {
  protected:
    // Starts the server; false (and the test skipped) when GStreamer's parts
    // are missing, false (and failed) when it does not start.
    bool ServerStarted(RtspServer::Options options) {
        server_ = std::make_unique<RtspServer>(std::move(options));
        std::string line;
        const RtspServer::Started started = server_->Start(line);
        if (started == RtspServer::Started::Missing)
            [&] { GTEST_SKIP() << "GStreamer's RTSP server cannot run here: " << line; }();
        else
            EXPECT_EQ(started, RtspServer::Started::Yes) << line;
        return started == RtspServer::Started::Yes;
    }

    RtspStream::Options StreamOptions(int framesPerSecond) {
        RtspStream::Options options;
        options.url = server_->Url();
        options.framesPerSecond = framesPerSecond;
        options.target = &target_;
        options.faults = faults_;
        options.reconnectMinMs = 100;
        options.reconnectMaxMs = 400;
        return options;
    }

    std::string FaultLog() const {
        return test::ReadFile(dir_.File(std::string("Log/Debug/") + kTopic + "_" + FileDate(Now()) + ".txt"));
    }
    bool FaultLogHas(const std::string& text) const {
        return WaitUntil([&] { return FaultLog().find(text) != std::string::npos; }, 5000);
    }

    test::TempAppDir dir_;
    std::shared_ptr<CameraFaultLog> faults_ = std::make_shared<CameraFaultLog>(kTopic);
    ImageTarget target_;
    std::unique_ptr<RtspServer> server_;
};

struct CodecCase {
    const char* codec;
    const char* bind;
    int port;
    int width;
    int height;
};

void PrintTo(const CodecCase& c, std::ostream* out) {
    *out << c.codec << " " << c.width << "x" << c.height << " at " << c.bind << ":" << c.port;
}

class RtspCodecTest : public RtspStreamTest, public ::testing::WithParamInterface<CodecCase> {};

// Sizes whose RGB rows are not a multiple of 32 bytes: the rows are padded.
INSTANTIATE_TEST_SUITE_P(Codecs, RtspCodecTest,
                         ::testing::Values(CodecCase{"mjpeg", "127.0.0.150", 18500, 616, 344},
                                           CodecCase{"h264", "127.0.0.151", 18501, 424, 240}),
                         [](const ::testing::TestParamInfo<CodecCase>& param) {
                             return std::string(param.param.codec);
                         });

TEST_P(RtspCodecTest, PicturesComeAtTheAskedRateAndCaptureAsAWholeJpeg) {
    const CodecCase& c = GetParam();
    if (!ServerStarted({c.bind, c.port, c.codec, c.width, c.height, 10}))
        return;
    constexpr int kAskedFps = 2;
    RtspStream stream(StreamOptions(kAskedFps));
    target_.Watch(&stream);
    EXPECT_FALSE(stream.LastFrameAt());
    std::string jpeg;
    EXPECT_FALSE(stream.CaptureJpeg(jpeg)) << "no picture yet";
    stream.Start();
    ASSERT_TRUE(WaitUntil([&] { return target_.Images() > 0; }, 10000));
    const std::shared_ptr<const PreviewImage> first = target_.Last();
    EXPECT_EQ(first->width, c.width);
    EXPECT_EQ(first->height, c.height);
    ExpectColourBars(*first);

    // The server sends 10 pictures a second; all come, 2 are handed on.
    constexpr int kSeconds = 4;
    const int before = target_.Images();
    const long receivedBefore = stream.FramesReceived();
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    const int handedOn = target_.Images() - before;
    EXPECT_GE(handedOn, kAskedFps * kSeconds / 2);
    EXPECT_LE(handedOn, kAskedFps * kSeconds * 2);
    EXPECT_GE(stream.FramesReceived() - receivedBefore, 10 * kSeconds / 2);
    EXPECT_EQ(stream.PicturesHandedOn(), target_.Images());
    ASSERT_TRUE(stream.LastFrameAt());
    EXPECT_LT(Clock::now() - *stream.LastFrameAt(), std::chrono::seconds(2));
    const std::shared_ptr<const PreviewImage> later = stream.LatestImage();
    ExpectColourBars(*later);
    ExpectScrolledWithTheFrames(target_.AllShown());

    stream.Stop();
    const int afterStop = target_.Images();
    ASSERT_TRUE(stream.CaptureJpeg(jpeg));
    EXPECT_TRUE(IsWholeJpeg(jpeg));
    PreviewImage decoded;
    ASSERT_TRUE(DecodeJpeg(jpeg, decoded));
    EXPECT_EQ(decoded.width, c.width);
    EXPECT_EQ(decoded.height, c.height);
    EXPECT_LT(MeanDifference(decoded, *stream.LatestImage()), 6.0) << "the latest picture";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(target_.Images(), afterStop) << "no picture after Stop";
    EXPECT_EQ(target_.JpegFrames(), 0);
    EXPECT_EQ(FaultLog(), "") << "nothing went wrong";
}

TEST_F(RtspStreamTest, ServerKilledThenStartedAgainOnTheSameAddress) {
    if (!ServerStarted({"127.0.0.152", 18502}))
        return;
    RtspStream stream(StreamOptions(5));
    stream.Start();
    ASSERT_TRUE(WaitUntil([&] { return target_.Images() > 0; }, 10000));
    EXPECT_EQ(stream.Sessions(), 1);

    server_->End(SIGKILL);
    EXPECT_TRUE(FaultLogHas("connection dropped: rtsp://127.0.0.152:18502/live: the stream ended"));
    const int afterKill = target_.Images();
    const auto lastFrame = stream.LastFrameAt();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(target_.Images(), afterKill) << "no picture without the server";
    EXPECT_EQ(stream.LastFrameAt(), lastFrame);
    EXPECT_TRUE(FaultLogHas("connection failed: cannot open rtsp://127.0.0.152:18502/live"));

    std::string line;
    ASSERT_EQ(server_->Start(line), RtspServer::Started::Yes) << line;
    EXPECT_TRUE(WaitUntil([&] { return target_.Images() > afterKill; }, 10000))
        << "pictures again by themselves";
    EXPECT_EQ(stream.Sessions(), 2);
    EXPECT_TRUE(FaultLogHas("reconnected: pictures from rtsp://127.0.0.152:18502/live again"));
    ExpectColourBars(*target_.Last());
}

// The server stopped (SIGSTOP) keeps the connection open but sends nothing.
TEST_F(RtspStreamTest, StalledStreamIsDroppedAndOpenedAgain) {
    if (!ServerStarted({"127.0.0.153", 18503}))
        return;
    RtspStream::Options options = StreamOptions(5);
    options.stallMs = 1500;
    RtspStream stream(options);
    stream.Start();
    ASSERT_TRUE(WaitUntil([&] { return target_.Images() > 0; }, 10000));

    server_->Signal(SIGSTOP);
    EXPECT_TRUE(FaultLogHas("connection dropped: rtsp://127.0.0.153:18503/live: no picture for 1500 ms"));
    const int whileStopped = target_.Images();
    server_->Signal(SIGCONT);
    EXPECT_TRUE(WaitUntil([&] { return target_.Images() > whileStopped; }, 15000));
    EXPECT_EQ(stream.Sessions(), 2) << "a connection of its own again";
}

// The address takes the TCP connection and reads the request, but never answers.
TEST(RtspStreamStopTest, ReturnsPromptlyWhileTheServerNeverAnswers) {
    std::uint16_t port = 0;
    std::string error;
    UniqueFd listener = ListenTcp({"127.0.0.154", 18504}, port, error);
    ASSERT_TRUE(listener.Valid()) << error;
    ImageTarget target;
    RtspStream::Options options;
    options.url = "rtsp://127.0.0.154:18504/live";
    options.target = &target;
    options.stallMs = 60000;  // no help from the stall time
    RtspStream stream(options);
    stream.Start();
    ASSERT_TRUE(WaitReadable(listener.Get(), -1, 10000));
    UniqueFd client(::accept(listener.Get(), nullptr, nullptr));
    ASSERT_TRUE(client.Valid());
    ASSERT_TRUE(WaitReadable(client.Get(), -1, 10000));
    char request[512] = {};
    ASSERT_GT(::recv(client.Get(), request, sizeof request - 1, 0), 0);
    EXPECT_EQ(std::string(request).rfind("OPTIONS rtsp://127.0.0.154:18504/live RTSP/1.0\r\n", 0), 0U)
        << request;

    const auto start = Clock::now();
    stream.Stop();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 2000);
    EXPECT_EQ(target.Images(), 0);
}

// Each try is answered by a closed connection: the waits between tries double up to the most.
TEST(RtspStreamBackoffTest, FailedTriesWaitLongerEachTimeUpToTheMost) {
    std::uint16_t port = 0;
    std::string error;
    UniqueFd listener = ListenTcp({"127.0.0.155", 18505}, port, error);
    ASSERT_TRUE(listener.Valid()) << error;
    test::TempAppDir dir;
    RtspStream::Options options;
    options.url = "rtsp://127.0.0.155:18505/live";
    options.faults = std::make_shared<CameraFaultLog>(kTopic);
    options.reconnectMinMs = 50;
    options.reconnectMaxMs = 400;
    RtspStream stream(options);
    stream.Start();
    std::vector<Clock::time_point> tries;
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (tries.size() < 8 && Clock::now() < deadline) {
        if (!WaitReadable(listener.Get(), -1, 100))
            continue;
        UniqueFd client(::accept(listener.Get(), nullptr, nullptr));
        tries.push_back(Clock::now());
    }
    stream.Stop();
    ASSERT_EQ(tries.size(), 8U);
    const int expectedMs[] = {50, 100, 200, 400, 400, 400, 400};
    for (std::size_t i = 0; i + 1 < tries.size(); ++i) {
        const auto gap =
            std::chrono::duration_cast<std::chrono::milliseconds>(tries[i + 1] - tries[i]).count();
        EXPECT_GE(gap, expectedMs[i] * 9 / 10) << "wait " << i;
        if (expectedMs[i] == 400) {
            EXPECT_LT(gap, 1200) << "wait " << i << " is at most reconnectMaxMs";
        }
    }
    EXPECT_NE(test::ReadFile(dir.File(std::string("Log/Debug/") + kTopic + "_" + FileDate(Now()) + ".txt"))
                  .find("connection failed: cannot open rtsp://127.0.0.155:18505/live"),
              std::string::npos);
}

}  // namespace
}  // namespace gs
