#pragma once

// The station's health for technicians and the site's Prometheus: the
// metrics registry with the station's figures, the status server
// (STATUSPORT/STATUSBIND/STATUSTOKEN) and what it serves of the station.
//
// The figures come in two ways. Events are counted as they happen: lane
// events with their outcomes and event-to-barrier times (LaneEventDone, from
// the ledger), backend calls (BackendCallDone, on the caller's thread), note
// prints, ledger write failures. States are sampled every kSampleInterval on
// the window thread by sample (cameras, login, office, polling, unreported
// prints), which must never wait. The server reads only these copies, on its
// own threads, and never waits on the window thread but for the bounded
// liveness check of /healthz, posted to the window thread's event loop and
// not to the queue of station steps.
//
// Threads: construction, Apply, Stop and the sampling on the window thread;
// the figures' calls from any thread. Failure: a server that cannot start
// says why on the status line and in the error log; the station goes on.

#include "LanePorts.h"
#include "StationSettings.h"
#include "backend/BackendCallObserver.h"
#include "health/MetricsRegistry.h"
#include "health/StatusServer.h"
#include "ledger/LedgerEntry.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace gs {

inline constexpr const char* kStatusServerFailureText = "状态服务未启动：";

// The lane events and ledger failures, as the ledger tells them.
class LaneFigures {
  public:
    virtual ~LaneFigures() = default;
    virtual void LaneEventDone(const LedgerEntry& entry) = 0;
    virtual void LedgerWriteFailed() = 0;
};

// What the station samples for its health: the page's status and the
// cameras' reconnections so far (by LaneIndex).
struct StationSample {
    StationStatus status;
    std::array<std::uint64_t, kLaneCount> cameraReconnects{};
};

// The note prints, as the printer tells them.
class PrintFigures {
  public:
    virtual ~PrintFigures() = default;
    // The print that just ended: printed, or failed; how long it took.
    virtual void PrintDone(bool printed, double seconds) = 0;
};

class StationHealth : public QObject,
                      public StatusSource,
                      public BackendCallObserver,
                      public LaneFigures,
                      public PrintFigures {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds kSampleInterval{2000};

    // sample: the station's states now (window thread, never waits); ledgerPath:
    // the ledger file the page reads its rows from.
    StationHealth(const StationSettings& settings, LaneScreen& screen, std::function<StationSample()> sample,
                  std::string ledgerPath, QObject* parent = nullptr);
    ~StationHealth() override;

    // (Re)starts the status server with the settings and starts sampling.
    void Apply();
    void Stop();
    MetricsRegistry& Metrics() { return metrics_; }

    // PrintFigures; the window thread.
    void PrintDone(bool printed, double seconds) override;

    // LaneFigures; any thread.
    void LaneEventDone(const LedgerEntry& entry) override;
    void LedgerWriteFailed() override;
    // BackendCallObserver; any thread.
    void BackendCallDone(const std::string& operation, bool answered, double seconds,
                         const std::string& error) override;

    // StatusSource; the server's threads.
    StationStatus Status() override;
    bool WindowAlive(std::chrono::milliseconds wait) override;
    std::vector<LedgerEntry> LatestRows(std::size_t count) override;
    std::optional<std::string> Picture(std::int64_t rowId, std::size_t index) override;

    // Takes a sample now (tests; the timer does it every kSampleInterval).
    void SampleNow();

  private:
    void DescribeMetrics();

    const StationSettings& settings_;
    LaneScreen& screen_;
    const std::function<StationSample()> sample_;
    const std::string ledgerPath_;
    MetricsRegistry metrics_;
    std::unique_ptr<StatusServer> server_;
    QTimer sampler_;

    mutable std::mutex mutex_;  // guards the copies below
    StationStatus status_;
    std::string backendLastError_;
    std::int64_t backendLastAnswerMs_ = 0;
    std::array<std::uint64_t, kLaneCount> reconnects_{};  // as last sampled
};

}  // namespace gs
