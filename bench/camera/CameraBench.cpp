// Plate events from four simulated cameras to the window thread's queue
// (throughput and latency), and the cost of the frame and voice helpers.

#include "CameraSim.h"
#include "SimPictures.h"
#include "camera/CameraProtocol.h"
#include "camera/Crc16.h"
#include "camera/LedFrame.h"
#include "camera/TCarnoCamera.h"
#include "camera/VoiceTable.h"
#include "util/AppDir.h"
#include "util/GbkText.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

namespace gs {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Senders put this reading into the plate's extension text and the window thread subtracts it from
// its own, which works because both read the same steady clock in one process.
std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch())
        .count();
}

// Stands in for the window: PostLanePlate queues the event as a queued Qt
// call would, and a "window thread" takes them one by one and notes how long
// each took from the camera's send (carried in the extension text).
class WindowQueue : public LaneEventSink {
  public:
    // The window thread starts here; window_ is declared last, so the mutex, condition variable
    // and queue already exist when Run begins.
    WindowQueue() : window_([this] { Run(); }) {}
    // stop_ is set under the lock before waking Run, which then returns even if events are still
    // queued; join waits for it.
    ~WindowQueue() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        window_.join();
    }

    bool HoldsBack(int, const std::string&) override { return false; }
    // Called from the camera side: the event is queued under the lock and the window thread woken.
    void PostLanePlate(int, PlateEvent event) override {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(event));
        changed_.notify_all();
    }

    // Blocks until handled_ reaches count; since TakeLatenciesUs resets it, the order is send,
    // WaitHandled(n), then TakeLatenciesUs.
    void WaitHandled(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return handled_ >= count; });
    }

    // Hands over all latencies so far and resets handled_, so the next WaitHandled counts from
    // zero.
    std::vector<double> TakeLatenciesUs() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<double> out;
        out.swap(latenciesUs_);
        handled_ = 0;
        return out;
    }

  private:
    // The lock is held throughout, released only while waiting, so each event is taken and
    // recorded in one step.
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_)
                return;
            const PlateEvent event = std::move(queue_.front());
            queue_.pop_front();
            // std::atoll gives 0 for text that is not a number, which would show as a latency of
            // the whole steady-clock reading.
            const std::int64_t sentNs = std::atoll(event.ExtensionText().c_str());
            latenciesUs_.push_back(static_cast<double>(NowNs() - sentNs) / 1000.0);
            ++handled_;
            // Wakes WaitHandled after each event.
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PlateEvent> queue_;
    std::vector<double> latenciesUs_;
    std::size_t handled_ = 0;
    bool stop_ = false;
    std::thread window_;
};

struct Station {
    Station() {
        // The app dir points to a temporary folder that the destructor removes.
        dir = (std::filesystem::temp_directory_path() / "gs-camera-bench").string();
        SetAppDirForTesting(dir);
        StartCameras(&window);
        TCarnoCamera* lanes[] = {EntryCamera1(), EntryCamera2(), ExitCamera1(), ExitCamera2()};
        // Each lane gets its own loopback address with port 0; the camera's actual address is read
        // back through Find(...)->Address() when connecting.
        const char* hosts[] = {"127.0.0.61", "127.0.0.62", "127.0.0.63", "127.0.0.64"};
        for (int i = 0; i < 4; ++i) {
            SimCamera::Options options;
            options.name = hosts[i];
            options.endpoint = {hosts[i], 0};
            std::string error;
            if (!sim.AddCamera(options, error))
                std::abort();
            // After connecting, RefreshStatus is polled every 5 ms until it returns true, with no
            // limit on the wait.
            lanes[i]->Connect(sim.Find(hosts[i])->Address(), nullptr);
            while (!lanes[i]->RefreshStatus()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Cameras stop before the simulator, and the folder is removed before the app dir setting is
    // cleared.
    ~Station() {
        StopCameras();
        sim.Stop();
        std::filesystem::remove_all(dir);
        SetAppDirForTesting("");
    }

    std::string dir;
    // window is declared before sim, so sim is destroyed first and the queue outlives every
    // camera.
    WindowQueue window;
    CameraSim sim;
};

// The vector is copied, sorted and indexed at p * size truncated, clamped to the last element:
// with 200 values p = 0.99 gives index 198 and p = 1.0 gives 200, clamped to 199, the maximum.
// Empty input gives 0.
double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Each camera sends a burst of plate events with pictures of 30 KB and 3 KB; the figure is events per second
// reaching the window thread.
void BM_PlateEventsFromFourCameras(benchmark::State& state) {
    Station station;
    // With Arg(50) and four cameras, each iteration sends 200 events.
    const int perCamera = static_cast<int>(state.range(0));
    SimPlate plate;
    plate.plate = "闽A12345";
    plate.customPictures = true;
    plate.picture = std::string(30000, 'p');
    plate.platePicture = std::string(3000, 'q');
    std::vector<double> all;
    for (auto _ : state) {
        std::vector<std::thread> senders;
        for (SimCamera* camera : station.sim.Cameras()) {
            // The lambda copies plate and is mutable, so each sender thread stamps its own
            // extensionText.
            senders.emplace_back([camera, plate, perCamera]() mutable {
                for (int i = 0; i < perCamera; ++i) {
                    // The stamp is taken just before each send.
                    plate.extensionText = std::to_string(NowNs());
                    camera->SendPlate(plate);
                }
            });
        }
        // The iteration ends only after all senders finish and the window thread has handled all 4
        // * perCamera events.
        for (auto& t : senders) t.join();
        station.window.WaitHandled(static_cast<std::size_t>(4 * perCamera));
        const auto latencies = station.window.TakeLatenciesUs();
        all.insert(all.end(), latencies.begin(), latencies.end());
    }
    state.SetItemsProcessed(state.iterations() * 4 * perCamera);
    state.counters["burst_p50_us"] = Percentile(all, 0.5);
    state.counters["burst_p99_us"] = Percentile(all, 0.99);
}
BENCHMARK(BM_PlateEventsFromFourCameras)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// One event at a time, each after the one before was handled: the latency of
// a single plate from the camera's send to the window thread's handler.
void BM_SinglePlateLatency(benchmark::State& state) {
    Station station;
    SimPlate plate;
    plate.plate = "闽A12345";
    // Pictures drawn once, so that the figure holds no drawing time.
    plate.customPictures = true;
    plate.picture = MakeScenePicture("bench", plate.plate, plate.colour);
    plate.platePicture = MakePlatePicture(plate.plate, plate.colour);
    // Only the first of the four cameras sends here.
    SimCamera* camera = station.sim.Cameras()[0];
    std::vector<double> all;
    for (auto _ : state) {
        plate.extensionText = std::to_string(NowNs());
        camera->SendPlate(plate);
        // Waiting for one event and then taking it resets handled_, so the next iteration needs a
        // fresh event.
        station.window.WaitHandled(1);
        const auto latencies = station.window.TakeLatenciesUs();
        all.insert(all.end(), latencies.begin(), latencies.end());
    }
    state.counters["p50_us"] = Percentile(all, 0.5);
    state.counters["p99_us"] = Percentile(all, 0.99);
}
BENCHMARK(BM_SinglePlateLatency)->Iterations(300)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 40 events with two 1 MB pictures each from a camera that answers commands
// after 300 ms: the time until all of them reached the window thread.
void BM_BurstFromACameraAnsweringLate(benchmark::State& state) {
    Station station;
    SimCamera* camera = station.sim.Cameras()[0];
    camera->SetReplyDelay(300);
    SimPlate plate;
    plate.plate = "闽A12345";
    plate.customPictures = true;
    plate.picture = std::string(1000000, 'p');
    plate.platePicture = std::string(1000000, 'q');
    // Three iterations of 40 events give 120 latencies in all.
    constexpr int kEvents = 40;
    std::vector<double> all;
    for (auto _ : state) {
        for (int i = 0; i < kEvents; ++i) {
            plate.extensionText = std::to_string(NowNs());
            camera->SendPlate(plate);
        }
        station.window.WaitHandled(kEvents);
        const auto latencies = station.window.TakeLatenciesUs();
        all.insert(all.end(), latencies.begin(), latencies.end());
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
    state.counters["p50_us"] = Percentile(all, 0.5);
    // Percentile at 1.0 reaches the largest value through its clamp.
    state.counters["max_us"] = Percentile(all, 1.0);
}
BENCHMARK(BM_BurstFromACameraAnsweringLate)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextFrame(benchmark::State& state) {
    // The GBK conversion is done once, outside the timed loop.
    const std::string text = Utf8ToGbk("闽A12345 登记成功");
    for (auto _ : state) benchmark::DoNotOptimize(BuildLedFrame(text, TextFrame, 1));
}
BENCHMARK(BM_TextFrame);

void BM_VoiceCodesOfAPlate(benchmark::State& state) {
    const std::string plate = Utf8ToGbk("闽A12345");
    for (auto _ : state) benchmark::DoNotOptimize(VoiceCodes(plate));
}
BENCHMARK(BM_VoiceCodesOfAPlate);

void BM_FrameReaderPreviewFrames(benchmark::State& state) {
    // One preview frame with a 40000-byte payload, repeated four times back to back into one
    // stream.
    const std::string frame = EncodeFrame(MessageType::PreviewFrame, 0, std::string(40000, 'j'));
    const std::string stream = frame + frame + frame + frame;
    for (auto _ : state) {
        FrameReader reader;
        // The stream is fed in 65536-byte pieces, the last holding what is left, so frames can be
        // split across appends.
        for (std::size_t at = 0; at < stream.size(); at += 65536) {
            reader.Append(stream.data() + at, std::min<std::size_t>(65536, stream.size() - at));
        }
        // A new reader per iteration; frames are taken until Next returns anything other than
        // Frame.
        Frame f;
        while (reader.Next(f) == FrameReader::Result::Frame) benchmark::DoNotOptimize(f.payload.data());
    }
    // Bytes processed are the whole stream once per iteration.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
}
BENCHMARK(BM_FrameReaderPreviewFrames);

}  // namespace
}  // namespace gs

BENCHMARK_MAIN();
