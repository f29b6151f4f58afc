/*
 * Keeps the station's metrics and the copies the status server reads. The constructor names the
 * metrics and sets up the sampler timer; Apply starts that timer alongside a new StatusServer.
 * Each tick, SampleNow asks the station for its states, publishes them as gauges and reconnect
 * counts, and stores the status under mutex_. Event calls add to counters and histograms as they
 * come. The server's threads go through Status, WindowAlive, LatestRows and Picture.
 */
#include "StationHealth.h"

#include "backend/CallLogs.h"
#include "ledger/LedgerStore.h"
#include "util/AppDir.h"
#include "util/Clock.h"

#include <sys/statvfs.h>

#include <QThread>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace gs {
namespace {

// Histogram upper bounds in seconds: from a millisecond for barrier times, up to ten seconds for
// backend calls and a minute for note prints.
const std::vector<double> kBarrierBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                             0.1,   0.25,   0.5,   1,    2.5,   5};
const std::vector<double> kBackendBuckets = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};
const std::vector<double> kPrintBuckets = {0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60};

double Flag(bool on) {
    return on ? 1 : 0;
}

// Free bytes on the disk of the station's folder; -1 when it cannot be asked.
double DiskFreeBytes() {
    // f_bavail counts the blocks free to an unprivileged process and f_frsize is their size, so
    // 1000 blocks of 4096 bytes give 4096000.
    struct statvfs disk {};
    if (::statvfs(AppDir().c_str(), &disk) != 0)
        return -1;
    return static_cast<double>(disk.f_bavail) * static_cast<double>(disk.f_frsize);
}

// A picture path of a ledger row, inside the station's folder only.
std::optional<std::string> StationFile(const std::string& relative) {
    // Rejects empty and absolute paths and any ".." part, so a ledger row can only name a file
    // below AppDir. "pics/a.jpg" is joined to it; "pics/../../x" gives nothing.
    const std::filesystem::path path(relative);
    if (relative.empty() || path.is_absolute())
        return std::nullopt;
    for (const auto& part : path) {
        if (part == "..")
            return std::nullopt;
    }
    return JoinPath(AppDir(), relative);
}

}  // namespace

StationHealth::StationHealth(const StationSettings& settings, LaneScreen& screen,
                             std::function<StationSample()> sample, std::string ledgerPath, QObject* parent)
    : QObject(parent),
      settings_(settings),
      screen_(screen),
      sample_(std::move(sample)),
      ledgerPath_(std::move(ledgerPath)) {
    // The timer is only set up here; Apply is what first starts sampling.
    DescribeMetrics();
    sampler_.setInterval(static_cast<int>(kSampleInterval.count()));
    connect(&sampler_, &QTimer::timeout, this, &StationHealth::SampleNow);
}

StationHealth::~StationHealth() {
    Stop();
}

void StationHealth::DescribeMetrics() {
    MetricsRegistry& m = metrics_;
    m.Describe("gate_build_info", MetricKind::kGauge, "The station's version.");
    m.Set("gate_build_info", {{"version", GS_VERSION}}, 1);
    m.Describe("gate_camera_up", MetricKind::kGauge, "1 when the lane camera answers, else 0.");
    m.Describe("gate_camera_reconnects_total", MetricKind::kCounter,
               "Connections to the lane camera made again after a drop.");
    m.Describe("gate_lane_events_total", MetricKind::kCounter,
               "Plate events and operator actions, by camera and outcome.");
    m.Describe("gate_event_to_barrier_seconds", MetricKind::kHistogram,
               "From a plate event to its first barrier command.", kBarrierBuckets);
    m.Describe("gate_backend_requests_total", MetricKind::kCounter,
               "Calls to the backend by operation; error: no readable answer.");
    m.Describe("gate_backend_request_seconds", MetricKind::kHistogram, "How long backend calls took.",
               kBackendBuckets);
    m.Describe("gate_backend_logged_in", MetricKind::kGauge,
               "1 when the station is logged in at the backend.");
    m.Describe("gate_prints_total", MetricKind::kCounter, "Delivery note prints by result.");
    m.Describe("gate_print_seconds", MetricKind::kHistogram, "How long note prints took.", kPrintBuckets);
    m.Describe("gate_office_up", MetricKind::kGauge, "1 when the office that prints the notes runs.");
    m.Describe("gate_unreported_prints", MetricKind::kGauge,
               "Notes printed but not yet reported to the backend.");
    m.Describe("gate_ledger_write_errors_total", MetricKind::kCounter, "Gate ledger writes that failed.");
    // Adding zero touches this count, and below both print results, before any event happens,
    // without changing their values.
    m.Add("gate_ledger_write_errors_total", {}, 0);
    m.Describe("gate_polling_active", MetricKind::kGauge, "1 while the entry lane polls for a registration.");
    m.Describe("gate_disk_free_bytes", MetricKind::kGauge, "Free bytes on the disk of the station's folder.");
    for (const char* result : {"printed", "failed"}) m.Add("gate_prints_total", {{"result", result}}, 0);
}

void StationHealth::Apply() {
    // Stopping first drops any running server and timer, so a later Apply restarts them with the
    // current settings.
    Stop();
    const StatusServerSettings server{settings_.statusBind, settings_.statusPort, settings_.statusToken};
    server_ = std::make_unique<StatusServer>(server, metrics_, *this);
    std::string error;
    // A server that fails to start is dropped and reported. Sampling still starts below, so the
    // station's figures keep being gathered.
    if (!server_->Start(error)) {
        server_.reset();
        const std::string text = kStatusServerFailureText + error;
        ErrorLog(text);
        screen_.SetStatusLine(QString::fromStdString(text));
    }
    SampleNow();
    sampler_.start();
}

void StationHealth::Stop() {
    // A second call finds no server and only stops the stopped timer, so the destructor's call
    // after an earlier Stop changes nothing.
    sampler_.stop();
    if (server_)
        server_->Stop();
    server_.reset();
}

void StationHealth::SampleNow() {
    // Runs on the window thread through sample_, which must not wait.
    StationSample sample = sample_();
    StationStatus& s = sample.status;
    s.version = GS_VERSION;
    s.updatedMs = UnixMs(Now());
    // Clearing first removes the series of a camera whose address was emptied since the last
    // sample, so its old value is no longer served.
    metrics_.Clear("gate_camera_up");
    for (std::size_t lane = 0; lane < s.cameras.size(); ++lane) {
        const StationStatus::Camera& camera = s.cameras[lane];
        if (camera.address.empty())
            continue;  // a camera not configured has no figures
        metrics_.Set("gate_camera_up", {{"camera", camera.name}}, Flag(camera.online));
        metrics_.Add("gate_camera_reconnects_total", {{"camera", camera.name}}, 0);
    }
    metrics_.Set("gate_backend_logged_in", {}, Flag(s.backendLoggedIn));
    metrics_.Set("gate_office_up", {}, Flag(s.officeUp));
    metrics_.Set("gate_unreported_prints", {}, static_cast<double>(s.unreportedPrints));
    metrics_.Set("gate_polling_active", {}, Flag(s.pollingActive));
    const double diskFree = DiskFreeBytes();
    // A failed statvfs leaves the last published free space in place.
    if (diskFree >= 0)
        metrics_.Set("gate_disk_free_bytes", {}, diskFree);
    std::lock_guard<std::mutex> lock(mutex_);
    // The sample carries running totals, so the counter grows by the difference from the last
    // sample: 3 then 5 adds 2. A total that dropped adds nothing but becomes the new base. The
    // first sample adds the whole total, because reconnects_ starts at zero.
    for (std::size_t lane = 0; lane < s.cameras.size() && lane < sample.cameraReconnects.size(); ++lane) {
        const std::uint64_t before = reconnects_[lane];
        if (sample.cameraReconnects[lane] > before && !s.cameras[lane].address.empty())
            metrics_.Add("gate_camera_reconnects_total", {{"camera", s.cameras[lane].name}},
                         static_cast<double>(sample.cameraReconnects[lane] - before));
        reconnects_[lane] = sample.cameraReconnects[lane];
    }
    status_ = std::move(s);  // the backend's last error and answer are added as Status() hands it out
}

void StationHealth::PrintDone(bool printed, double seconds) {
    metrics_.Add("gate_prints_total", {{"result", printed ? "printed" : "failed"}});
    metrics_.Observe("gate_print_seconds", {}, seconds);
}

void StationHealth::LaneEventDone(const LedgerEntry& entry) {
    metrics_.Add("gate_lane_events_total",
                 {{"camera", entry.camera}, {"outcome", OutcomeName(entry.outcome)}});
    // Observed only when the entry has a barrier time and names its camera. The time is divided by
    // 1000 to seconds to match kBarrierBuckets.
    if (entry.eventToBarrierMs && !entry.camera.empty())
        metrics_.Observe("gate_event_to_barrier_seconds", {{"camera", entry.camera}},
                         *entry.eventToBarrierMs / 1000);
}

void StationHealth::LedgerWriteFailed() {
    metrics_.Add("gate_ledger_write_errors_total", {});
}

void StationHealth::BackendCallDone(const std::string& operation, bool answered, double seconds,
                                    const std::string& error) {
    metrics_.Add("gate_backend_requests_total",
                 {{"operation", operation}, {"result", answered ? "ok" : "error"}});
    metrics_.Observe("gate_backend_request_seconds", {{"operation", operation}}, seconds);
    std::lock_guard<std::mutex> lock(mutex_);
    // A success updates only the answer time, so the last error stays in the status after later
    // successful calls.
    if (answered) {
        backendLastAnswerMs_ = UnixMs(Now());
    } else {
        backendLastError_ = operation + ": " + error;
    }
}

StationStatus StationHealth::Status() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy is made under the lock, so a server thread never reads status_ while SampleNow
    // replaces it; the backend fields are added to the copy.
    StationStatus status = status_;
    status.backendLastError = backendLastError_;
    status.backendLastAnswerMs = backendLastAnswerMs_;
    return status;
}

bool StationHealth::WindowAlive(std::chrono::milliseconds wait) {
    struct Check {
        std::mutex mutex;
        std::condition_variable done;
        bool ran = false;
    };
    // Shared ownership keeps the flag alive for a lambda that runs after the wait ran out and this
    // call returned.
    auto check = std::make_shared<Check>();
    // Straight into the window thread's event loop, past the queue of station steps.
    QMetaObject::invokeMethod(
        this,
        [check] {
            std::lock_guard<std::mutex> lock(check->mutex);
            check->ran = true;
            check->done.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(check->mutex);
    // True only if the window thread's event loop ran the posted call within wait; a busy or
    // blocked window thread gives false.
    return check->done.wait_for(lock, wait, [&] { return check->ran; });
}

std::vector<LedgerEntry> StationHealth::LatestRows(std::size_t count) {
    std::string error;
    // Each call opens its own read-only store; a store that cannot open gives an empty list, and
    // its error text is dropped.
    const std::unique_ptr<LedgerStore> store =
        LedgerStore::Open(ledgerPath_, LedgerStore::Access::kReadOnly, error);
    if (!store)
        return {};
    return store->Search(LedgerFilter{}, count);
}

std::optional<std::string> StationHealth::Picture(std::int64_t rowId, std::size_t index) {
    std::string error;
    const std::unique_ptr<LedgerStore> store =
        LedgerStore::Open(ledgerPath_, LedgerStore::Access::kReadOnly, error);
    if (!store)
        return std::nullopt;
    const std::optional<LedgerEntry> row = store->ById(rowId);
    // An unknown row id, or a picture index past the row's list, gives nothing.
    if (!row || index >= row->pictures.size())
        return std::nullopt;
    const std::optional<std::string> path = StationFile(row->pictures[index]);
    if (!path)
        return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace gs
