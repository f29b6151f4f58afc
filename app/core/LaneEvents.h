#pragma once

// A plate event of a lane camera on the window thread: the entry part shows
// the plate on the entry boards, runs the emission pre-check when switched
// on, ignores a plate already dealt with, takes the plate up and lets an
// identified vehicle through at once or hands the plate to the entry workflow
// (a failed entry starts the polling, unless only the operator can tell
// whether its note was printed); the exit part shows the plate on the
// exit boards, ignores a repeat and lets an identified vehicle through or
// hands the plate to the exit workflow. A read held back as a repeat within
// the lane's duplicate window only says so.
//
// Threads: the window thread only, each event a station step. Ownership: borrows
// everything from the station core. Failure: as the workflows.

#include "EntryLane.h"
#include "EntryPolling.h"
#include "EntryWorkflow.h"
#include "ExitWorkflow.h"
#include "LanePorts.h"
#include "RepeatedReads.h"
#include "StationSettings.h"

#include <QString>
#include <QStringList>

namespace gs {

// The debug log of the reads held back as repeats.
inline constexpr const char* kRepeatedReadLogTopic = "repeatedRead";

class LaneEvents {
  public:
    LaneEvents(const StationSettings& settings, const QStringList& identifiedPlates, EntryLane& entryLane,
               LaneScreen& screen, LaneDevices& devices, EntryWorkflow& entry, EntryPolling& polling,
               ExitWorkflow& exit, LaneLedger& ledger, const RepeatedReads& repeatedReads);

    // Plate and colour as the camera read them (untrimmed); camera: the event's.
    void AtEntry(const QString& plateText, const QString& colourText, LaneIndex camera);
    void AtExit(const QString& plateText, LaneIndex camera);
    // A read the cameras held back (RepeatedReads): said on the status line
    // and in the debug log, counted as a repeat; nothing else happens.
    void HeldBack(const QString& plateText, LaneIndex camera);

  private:
    const StationSettings& settings_;
    const QStringList& identifiedPlates_;
    EntryLane& entryLane_;
    LaneScreen& screen_;
    LaneDevices& devices_;
    EntryWorkflow& entry_;
    EntryPolling& polling_;
    ExitWorkflow& exit_;
    LaneLedger& ledger_;
    const RepeatedReads& repeatedReads_;
};

}  // namespace gs
