// CPU used by the station for one RTSP live picture handed on at 5 pictures
// a second: the simulated site's GStreamer RTSP server sends MJPEG (or H.264)
// as a process of its own, so that its drawing and encoding is not counted (its CPU
// is shown apart). Each run: the process CPU time (CPU column) against the
// wall time (Time column) over a few seconds; cpu_pct is the share of one core.
//
// Arguments: width, height, the server's frames a second, 1 for H.264.

#include "CpuTime.h"
#include "camera/RtspStream.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kHandedOnFps = 5;
constexpr int kSeconds = 5;

class CountingTarget : public gs::PreviewTarget {
  public:
    void ShowPreviewFrame(std::shared_ptr<const std::string>) override {}
    void ShowPreviewImage(std::shared_ptr<const gs::PreviewImage>) override { ++images; }
    std::atomic<long> images{0};
};

using gs::bench::ProcessCpuSeconds;
using gs::bench::SelfCpuSeconds;

pid_t StartServer(const std::string& bind, int port, int width, int height, int fps, bool h264) {
    const std::string args[] = {"/usr/bin/python3", GS_RTSP_SERVER_PY,      "--bind",  bind,
                                "--port",           std::to_string(port),   "--width", std::to_string(width),
                                "--height",         std::to_string(height), "--fps",   std::to_string(fps),
                                "--codec",          h264 ? "h264" : "mjpeg"};
    char* argv[std::size(args) + 1] = {};
    for (std::size_t i = 0; i < std::size(args); ++i) argv[i] = const_cast<char*>(args[i].c_str());
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        execv(argv[0], argv);
        std::_Exit(127);
    }
    return pid;
}

void BM_RtspStreamCpu(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int serverFps = static_cast<int>(state.range(2));
    const bool h264 = state.range(3) != 0;
    // One address and port a run: no wait for the last run's connections.
    static int run = 0;
    const int port = 18590 + run++ % 10;
    const pid_t server = StartServer("127.0.0.159", port, width, height, serverFps, h264);
    CountingTarget target;
    gs::RtspStream::Options options;
    options.url = "rtsp://127.0.0.159:" + std::to_string(port) + "/live";
    options.framesPerSecond = kHandedOnFps;
    options.target = &target;
    gs::RtspStream stream(options);
    stream.Start();
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (target.images < 3 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (target.images < 3) {
        state.SkipWithError("no pictures from the RTSP server");
    } else {
        const long receivedBefore = stream.FramesReceived();
        const long imagesBefore = target.images;
        const double serverBefore = ProcessCpuSeconds(server);
        const double selfBefore = SelfCpuSeconds();
        const auto start = Clock::now();
        for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double self = SelfCpuSeconds() - selfBefore;
        state.counters["cpu_pct"] = 100.0 * self / wall;
        state.counters["server_cpu_pct"] = 100.0 * (ProcessCpuSeconds(server) - serverBefore) / wall;
        state.counters["received_fps"] = static_cast<double>(stream.FramesReceived() - receivedBefore) / wall;
        state.counters["shown_fps"] = static_cast<double>(target.images - imagesBefore) / wall;
    }
    stream.Stop();
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
}

BENCHMARK(BM_RtspStreamCpu)
    ->ArgNames({"width", "height", "server_fps", "h264"})
    ->Args({640, 360, 5, 0})
    ->Args({640, 360, 25, 0})
    ->Args({1280, 720, 5, 0})
    ->Args({1280, 720, 25, 0})
    ->Args({640, 360, 25, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
