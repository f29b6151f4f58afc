#pragma once

// The station's gate ledger: a row per plate event and per action that
// starts a workflow, written on the ledger writer's thread so that a lane
// never waits for the disk; the print records (PrintRecords) on the same
// file; and the daily keeping job (Retention) on a thread of its own.
//
// A ledger that cannot be written never stops the gate: the status line says
// "台账写入失败：<reason>" once per spell of failures, the error log has it,
// and the station goes on (print records then kept in memory for the run).
//
// Threads: the window thread, except the writer's and the keeping job's own
// threads, whose reports come back to the window thread queued.
// Ownership: owns the writer, the print records and the keeping thread;
// borrows the settings and the screen from the station core, which outlives
// it. Failure: as above; nothing is thrown.

#include "LanePorts.h"
#include "PrintRecords.h"
#include "StationHealth.h"
#include "StationSettings.h"
#include "ledger/LedgerWriter.h"
#include "ledger/Retention.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace gs {

inline constexpr const char* kLedgerFailureText = "台账写入失败：";
inline constexpr const char* kLowDiskText = "磁盘空间不足，已删除 12 个月以前最早的抓拍图片";
// Debug log topic of the keeping job.
inline constexpr const char* kRetentionLogTopic = "retention";

class GateLedger : public QObject, public LaneLedger {
    Q_OBJECT
  public:
    // path: the ledger file (LedgerPath() in the station). Nothing is opened
    // before Open(): rows of events before it are not kept.
    // figures: told of every row and every failed write.
    GateLedger(std::string path, const StationSettings& settings, LaneScreen& screen, LaneFigures& figures,
               QObject* parent = nullptr);
    ~GateLedger() override;

    // Opens the ledger (once; the station's start).
    void Open();

    PrintRecords& Prints() { return *prints_; }

    void Begin(LedgerStart start) override;
    void Finish() override;
    void BarrierOpened(LaneIndex lane) override;
    void Matched(const DeliveryRow& delivery) override;
    void Emission(EmissionCheck result, const QString& message) override;
    void Printed(PrintResult print, ReportResult report) override;
    void Outcome(LedgerOutcome outcome) override;

    // Starts the keeping job with these keeping times, unless one still runs.
    void ApplyRetention(const RetentionSettings& keeping);
    // True when every row handed on was written within the timeout (at once before Open).
    bool WaitWritten(std::chrono::milliseconds timeout);

  private:
    struct Event {
        LedgerEntry entry;
        std::chrono::steady_clock::time_point at;
        bool action = false;
        bool decided = false;
        QString statusAtBegin;
        std::shared_future<std::vector<std::string>> pictures;
    };

    // Any thread.
    void TellFailure(const std::string& reason);

    const StationSettings& settings_;
    LaneScreen& screen_;
    LaneFigures& figures_;
    const std::string path_;
    std::atomic<bool> failing_{false};
    std::unique_ptr<PrintRecords> prints_;
    std::unique_ptr<LedgerWriter> writer_;
    std::optional<Event> event_;
    std::thread keeping_;
    std::atomic<bool> keepingRuns_{false};
};

}  // namespace gs
