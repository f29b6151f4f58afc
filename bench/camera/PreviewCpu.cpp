// Timed run: CPU used by the station side for four live previews at 10
// frames per second. The cameras run as a separate gate-camera-sim process so
// that their drawing and encoding is not counted; its CPU is shown apart.
//
// Usage: camera_preview_cpu <gate-camera-sim> [seconds]

#include "CpuTime.h"
#include "camera/IceIpcSdk.h"
#include "camera/TCarnoCamera.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Counters are atomic so main can read them while frames still arrive; only JPEG frames add to
// bytes, while decoded images count as frames alone.
class CountingTarget : public gs::PreviewTarget {
  public:
    void ShowPreviewFrame(std::shared_ptr<const std::string> jpeg) override {
        ++frames;
        bytes += jpeg->size();
    }
    void ShowPreviewImage(std::shared_ptr<const gs::PreviewImage>) override { ++frames; }
    std::atomic<long> frames{0};
    std::atomic<long> bytes{0};
};

using gs::bench::ProcessCpuSeconds;
using gs::bench::SelfCpuSeconds;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <gate-camera-sim> [seconds]\n", argv[0]);
        return 2;
    }
    // Without a second argument the run lasts 10 seconds.
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    const char* hosts[] = {"127.0.0.71", "127.0.0.72", "127.0.0.73", "127.0.0.74"};
    const pid_t sim = fork();
    if (sim == 0) {
        execl(argv[1], argv[1], "--quiet", "--preview-fps", "10", "--control", "127.0.0.75:9400", "--camera",
              "c1=127.0.0.71:9411", "--camera", "c2=127.0.0.72:9411", "--camera", "c3=127.0.0.73:9411",
              "--camera", "c4=127.0.0.74:9411", static_cast<char*>(nullptr));
        // Reached only if execl fails; _Exit ends the child without running exit handlers or
        // flushing stdio buffers copied from the parent.
        std::_Exit(127);
    }
    gs::ICE_IPCSDK_Init();
    CountingTarget targets[4];
    gs::ICE_HANDLE handles[4];
    for (int i = 0; i < 4; ++i) {
        const std::string address = std::string(hosts[i]) + ":9411";
        handles[i] = gs::ICE_IPCSDK_OpenPreview(address.c_str(), 1, 1, &targets[i], nullptr, nullptr);
    }
    // Let the links come up before measuring.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Frames from the warm-up are summed so they can be left out of the rate.
    long framesBefore = 0;
    for (const auto& t : targets) framesBefore += t.frames;
    const double selfBefore = SelfCpuSeconds();
    // CPU of both processes is read before and after the sleep, and only the difference is
    // reported.
    const double simBefore = ProcessCpuSeconds(sim);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double self = SelfCpuSeconds() - selfBefore;
    const double simCpu = ProcessCpuSeconds(sim) - simBefore;
    // frames starts at minus the warm-up count, so after the sum it holds only frames from the
    // measured span; allFrames and bytes count from the start and give the KB per frame.
    long frames = -framesBefore;
    long allFrames = 0;
    long bytes = 0;
    for (const auto& t : targets) {
        frames += t.frames;
        allFrames += t.frames;
        bytes += t.bytes;
    }
    for (const gs::ICE_HANDLE h : handles) gs::ICE_IPCSDK_Close(h);
    gs::ICE_IPCSDK_Fini();
    // The simulator is sent SIGTERM and then reaped.
    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);
    std::printf("four previews at 10 fps for %.1f s: %ld frames (%.1f fps, %.0f KB per frame)\n", wall,
                frames, static_cast<double>(frames) / wall,
                allFrames > 0 ? static_cast<double>(bytes) / 1024.0 / static_cast<double>(allFrames) : 0.0);
    // CPU seconds over wall seconds as a share of one core: 0.5 s of CPU in 10 s gives 5%.
    std::printf("station side CPU: %.2f%% of one core\n", 100.0 * self / wall);
    std::printf("simulator CPU:    %.2f%% of one core\n", 100.0 * simCpu / wall);
    // The exit status is 1 when no frame arrived during the measured span.
    return frames > 0 ? 0 : 1;
}
