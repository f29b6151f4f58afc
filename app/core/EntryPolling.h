#pragma once

// The polling of the entry lane: a vehicle whose entry failed is looked for at
// the backend at every tick of the print timer (5 s after the previous look
// ended) until a delivery note for it is there; the entry workflow then runs
// again. It follows the plate in the entry plate field and stops by itself
// when that field changes or the plate is let in.
//
// Threads: the window thread only. Each tick of the timer is a step of the
// station's step queue (a tick that comes while one waits is dropped); each
// look waits for the backend through the queue.
// Ownership: owns the print timer; borrows the rest from the station core.
// Failure: a backend that does not answer or refuses keeps the polling going;
// every look goes to the call logs.

#include "EntryLane.h"
#include "EntryWorkflow.h"
#include "LanePorts.h"
#include "util/steps/StepQueue.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace gs {

class EntryPolling : public QObject {
    Q_OBJECT
  public:
    // intervalMs: the print timer's period (tests drive the ticks themselves);
    // steps: where each tick of the timer waits its turn.
    EntryPolling(EntryLane& lane, EntryWorkflow& entry, LaneScreen& screen, LaneDevices& devices,
                 LaneBackend& backend, LaneLedger& ledger, const QString& colour, int intervalMs,
                 StepQueue& steps, QObject* parent = nullptr);

    const QString& PollPlate() const { return pollPlate_; }
    bool TimerActive() const { return printTimer_.isActive(); }

    // BtnPrint: starts polling for the plate in the entry plate field.
    void BtnPrintClick();
    // Ends the polling without a word (a new entry event, manual entry, lane reset).
    void Stop();
    // A tick of the print timer: printTimerTimer as a step, unless the
    // polling ended before its turn.
    void Tick();

  private:
    void printTimerTimer();
    bool Found();

    EntryLane& lane_;
    EntryWorkflow& entry_;
    LaneScreen& screen_;
    LaneDevices& devices_;
    LaneBackend& backend_;
    LaneLedger& ledger_;
    StepQueue& steps_;
    const QString colour_;
    QString pollPlate_;
    QTimer printTimer_;
};

}  // namespace gs
