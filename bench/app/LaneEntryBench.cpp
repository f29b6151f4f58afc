// The station's own time from a camera's plate event to its barrier command:
// for an identified vehicle (no backend call), and for a full entry on a busy
// day of 3000 delivery details (grid reload, schedule check, note print with
// the recording office, print report); and one tick of the entry polling for a
// plate that is not registered (two looks at the backend). Each sample is
// split into the whole time, the backend simulator's time answering, and what
// remains, the station (SplitSamples.h); the recording office stands for the
// printer and takes next to no time itself. The station's part is the camera
// link, the event dispatch, the HTTP client and reply reading, the grid load
// and the note filling. Reported as the median, 95th and 99th percentiles.
#include "BusyDay.h"
#include "CameraSim.h"
#include "RecordingSpreadsheet.h"
#include "RelayServerProcess.h"
#include "SettingsFile.h"
#include "SimPictures.h"
#include "SplitSamples.h"
#include "app/core/StationCore.h"
#include "camera/IceIpcSdk.h"
#include "camera/Socket.h"
#include "camera/TCarnoCamera.h"
#include "delivery/DeliveryNotePrint.h"
#include "util/AppDir.h"
#include "util/TextFile.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/socket.h>

namespace {

using Clock = std::chrono::steady_clock;

// kBusyDetails registered deliveries of a supplier that has a consignor
// schedule today, plates 皖E10000 upwards.
nlohmann::ordered_json RegisteredTruck(const nlohmann::ordered_json& seedDetails, int i) {
    nlohmann::ordered_json d = seedDetails[static_cast<size_t>(19)];  // a registered truck
    d["dayOffset"] = 0;
    d["flag"] = "0";
    d["supplierId"] = "1003";
    d["carNumber"] = "皖E" + std::to_string(10000 + i);
    return d;
}

void WriteFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Runs the event loop until both entry cameras answer the station.
void WaitForEntryCameras() {
    for (const int lane : {gs::kEntry1, gs::kEntry2}) {
        while (gs::ICE_IPCSDK_GetStatus(gs::StationCore::Camera(lane)->ConnectionHandle()) == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// The busy day on the backend simulator, two entry cameras, the station core.
struct Site : gs::bench::BusyDay {
    static constexpr int kStatusPort = 18562;

    // statusServer: the station serves its figures on 127.0.0.1:kStatusPort.
    explicit Site(bool statusServer = false) : BusyDay(RegisteredTruck) {
        std::string error;
        const char* hosts[] = {"127.0.0.51", "127.0.0.52"};
        const char* names[] = {"entry1", "entry2"};
        for (int i = 0; i < 2; ++i) {
            gs::SimCamera::Options camera;
            camera.name = names[i];
            camera.endpoint = {hosts[i], 0};
            if (!cameras.AddCamera(camera, error))
                throw std::runtime_error(error);
        }
        for (const char* name : {gs::kPortraitTemplate, gs::kLandscapeTemplate})
            WriteFile(dir + "/" + name, "xlsx");
        WriteFile(dir + "/" + gs::test::SettingsFile::kRelativePath,
                  gs::test::SettingsFile::Site(backend->BaseUrl(), statusServer)
                      .Set("INPUTIP", cameras.Find("entry1")->Address())
                      .Set("INPUTIP2", cameras.Find("entry2")->Address())
                      .Set("STATUSPORT", statusServer ? std::to_string(kStatusPort) : "0")
                      .Text());
        core = std::make_unique<gs::StationCore>(office);
        core->FormCreate();
        WaitForEntryCameras();
    }
    ~Site() {
        core.reset();
        cameras.Stop();
    }

    // The time from the plate event to the barrier command, with the backend's
    // part of it. A thread of its own notes when the camera has the command,
    // while the window thread sleeps in its event loop between events (no
    // polling that would take the processor from the camera and its link).
    void EntryToBarrier(const std::string& plate, gs::bench::SplitSamples& samples) {
        const size_t barriers = cameras.Journal().Find("barrier opened", "entry1").size();
        const size_t sent = cameras.Journal().Find("plate sent", "entry1").size();
        gs::SimPlate p;
        p.plate = plate;
        QEventLoop loop;
        Clock::time_point started;
        Clock::time_point commanded;
        const auto answering = backend->AnsweringTime();
        std::thread watcher([&] {
            // From the moment the camera has sent the event (its picture drawn and coded).
            cameras.Journal().WaitForCount("plate sent", sent + 1, 10000, "entry1");
            started = Clock::now();
            cameras.Journal().WaitForCount("barrier opened", barriers + 1, 10000, "entry1");
            commanded = Clock::now();
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        cameras.Find("entry1")->SendPlate(p);
        loop.exec();
        watcher.join();
        samples.Add(gs::bench::Ms(commanded - started), gs::bench::Ms(backend->AnsweringTime() - answering));
    }

    gs::CameraSim cameras;
    gs::test::RecordingSpreadsheet office;
    std::unique_ptr<gs::StationCore> core;
};

void BM_IdentifiedPlateToBarrier(benchmark::State& state) {
    Site site;
    gs::bench::SplitSamples samples;
    // Two identified vehicles in turn: the same plate twice would be a repeat.
    const char* plates[] = {"皖E00001", "皖E0B332"};
    int sent = 0;
    for (auto _ : state) {
        site.EntryToBarrier(plates[sent++ % 2], samples);
        state.SetIterationTime(samples.LastStationMs() / 1000);
    }
    samples.Report(state);
}
BENCHMARK(BM_IdentifiedPlateToBarrier)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(500);

// One GET of /metrics from the station's status server, the whole answer.
std::string GetMetrics() {
    gs::UniqueFd fd = gs::ConnectTcp({"127.0.0.1", Site::kStatusPort}, 1000, -1);
    if (!fd.Valid() ||
        !gs::SendAll(fd.Get(), "GET /metrics HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n", 1000))
        return {};
    std::string answer;
    char buffer[65536];
    while (gs::WaitReadable(fd.Get(), -1, 2000)) {
        const ssize_t n = ::recv(fd.Get(), buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    return answer;
}

// The same with the status server scraped all the while, far more often than
// a site's Prometheus does (every 50 ms instead of 15 s): what the figures and
// their readers cost the lane. Also reports how long /metrics took to answer.
void BM_IdentifiedPlateToBarrierWhileScraped(benchmark::State& state) {
    Site site(true);
    gs::bench::SplitSamples samples;
    std::atomic<bool> scraping{true};
    std::vector<double> answers;
    std::thread scraper([&] {
        while (scraping) {
            const auto started = Clock::now();
            if (GetMetrics().rfind("HTTP/1.1 200", 0) == 0)
                answers.push_back(gs::bench::Ms(Clock::now() - started));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const char* plates[] = {"皖E00001", "皖E0B332"};
    int sent = 0;
    for (auto _ : state) {
        site.EntryToBarrier(plates[sent++ % 2], samples);
        state.SetIterationTime(samples.LastStationMs() / 1000);
    }
    scraping = false;
    scraper.join();
    samples.Report(state);
    if (!answers.empty()) {
        std::sort(answers.begin(), answers.end());
        state.counters["metrics_answer_median_ms"] = answers[answers.size() / 2];
        state.counters["scrapes"] = static_cast<double>(answers.size());
    }
}
BENCHMARK(BM_IdentifiedPlateToBarrierWhileScraped)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(500);

void BM_FullEntryToBarrier(benchmark::State& state) {
    Site site;
    gs::bench::SplitSamples samples;
    int sent = 0;
    for (auto _ : state) {
        site.EntryToBarrier("皖E" + std::to_string(10000 + sent++), samples);
        state.SetIterationTime(samples.LastStationMs() / 1000);
    }
    samples.Report(state);
}
BENCHMARK(BM_FullEntryToBarrier)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// One tick of the print timer while the entry lane polls for a plate that the
// busy day does not hold: the look with the whole plate and the look without
// its province character, both answered "none", and the call logs written.
void BM_PollingTick(benchmark::State& state) {
    Site site;
    site.core->SetEntryPlate(QStringLiteral("皖E99999"));
    site.core->BtnPrintClick();
    gs::bench::SplitSamples samples;
    for (auto _ : state) {
        const auto answering = site.backend->AnsweringTime();
        const auto started = Clock::now();
        site.core->printTimerTimer();
        samples.Add(gs::bench::Ms(Clock::now() - started),
                    gs::bench::Ms(site.backend->AnsweringTime() - answering));
        state.SetIterationTime(samples.LastStationMs() / 1000);
    }
    if (site.core->PollPlate().isEmpty())
        state.SkipWithError("the polling stopped");
    samples.Report(state);
}
BENCHMARK(BM_PollingTick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

// The same busy day with entry camera 1 made of standard parts: it pushes its
// plates over HTTP from its own address, and its barrier is coil 0 of the
// pymodbus relay module. Entry camera 2 stays a protocol camera.
struct BridgedSite : gs::bench::BusyDay {
    static constexpr const char* kCameraHost = "127.0.0.53";
    static constexpr const char* kRelayHost = "127.0.0.55";
    static constexpr int kRelayPort = 18560;
    static constexpr int kPushPort = 18561;

    BridgedSite() : BusyDay(RegisteredTruck) {
        std::string error;
        relay = std::make_unique<gs::RelayServerProcess>(
            gs::RelayServerProcess::Options{kRelayHost, kRelayPort, dir + "/relays.jsonl", 1, 2});
        if (!relay->Start(error))
            throw std::runtime_error(error);
        gs::SimBridgedCamera::Options bridged;
        bridged.name = "entry1";
        bridged.pushUrl = "http://127.0.0.1:" + std::to_string(kPushPort) + "/plate/entry1";
        bridged.pushFrom = kCameraHost;
        bridged.board = {kCameraHost, 0};
        gs::SimCamera::Options native;
        native.name = "entry2";
        native.endpoint = {"127.0.0.54", 0};
        if (!cameras.AddBridgedCamera(bridged, error) || !cameras.AddCamera(native, error))
            throw std::runtime_error(error);
        for (const char* name : {gs::kPortraitTemplate, gs::kLandscapeTemplate})
            WriteFile(dir + "/" + name, "xlsx");
        const std::string relayAddress =
            "modbus://" + std::string(kRelayHost) + ":" + std::to_string(kRelayPort);
        WriteFile(dir + "/" + gs::test::SettingsFile::kRelativePath,
                  gs::test::SettingsFile::Site(backend->BaseUrl())
                      .Set("INPUTIP", kCameraHost)
                      .Set("INPUTIP2", cameras.Find("entry2")->Address())
                      .Set("PUSHPORT", std::to_string(kPushPort))
                      .Set("PUSHBIND", "127.0.0.1")
                      .Lines("[CAMERA_ENTRY1]\r\nKIND=bridged\r\nMAPPLATE=/event/plate/number\r\n"
                             "MAPCOLOUR=/event/plate/color\r\nMAPTIME=/event/time\r\n"
                             "MAPPICTURE=/event/images/scene\r\nMAPPLATEPICTURE=/event/images/plate\r\n"
                             "RELAY=" +
                             relayAddress + "/1/0\r\nPULSEMS=50\r\nBOARD=tcp://" +
                             cameras.FindBridged("entry1")->BoardAddress() + "\r\n")
                      .Text());
        core = std::make_unique<gs::StationCore>(office);
        core->FormCreate();
        WaitForEntryCameras();
        // The camera's pictures are made once: drawing them is the camera's time, not the station's.
        pictures.customPictures = true;
        pictures.picture = gs::MakeScenePicture("entry1", "", "");
        pictures.platePicture = gs::MakePlatePicture("", "");
    }
    ~BridgedSite() {
        core.reset();
        cameras.Stop();
    }

    // From the camera's push to the relay module's log of the coil switched
    // on, as the parts of the lane see it: the HTTP push, the station, the
    // Modbus write and the module's own time. The camera pushes from a thread
    // of its own while the window thread sleeps in its event loop.
    void PushToPulse(const std::string& plate, std::vector<double>& samples) {
        const std::string log = dir + "/relays.jsonl";
        const auto logged = std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0;
        QEventLoop loop;
        std::thread camera([&] {
            gs::SimPlate p = pictures;
            p.plate = plate;
            const auto started = Clock::now();
            cameras.FindBridged("entry1")->SendPlate(p);
            // The "on" is the first line the module logs for this plate.
            while (!std::filesystem::exists(log) || std::filesystem::file_size(log) == logged)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            samples.push_back(gs::bench::Ms(Clock::now() - started));
            // Its "off" comes after the pulse; the next plate waits for it.
            const auto on = std::filesystem::file_size(log);
            while (std::filesystem::file_size(log) == on)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        camera.join();
    }

    gs::CameraSim cameras;
    gs::test::RecordingSpreadsheet office;
    std::unique_ptr<gs::RelayServerProcess> relay;
    std::unique_ptr<gs::StationCore> core;
    gs::SimPlate pictures;
};

// An identified vehicle at a bridged entry camera: push to relay pulse.
// Reported as the median and the 99th percentile of the whole time.
void BM_IdentifiedPushToRelayPulse(benchmark::State& state) {
    std::string why;
    if (!gs::RelayServerProcess::Available(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    BridgedSite site;
    std::vector<double> samples;
    const char* plates[] = {"皖E00001", "皖E0B332"};
    int sent = 0;
    for (auto _ : state) {
        site.PushToPulse(plates[sent++ % 2], samples);
        state.SetIterationTime(samples.back() / 1000);
    }
    std::sort(samples.begin(), samples.end());
    state.counters["median_ms"] = samples[samples.size() / 2];
    state.counters["p99_ms"] = samples[samples.size() * 99 / 100];
}
BENCHMARK(BM_IdentifiedPushToRelayPulse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
