#pragma once

// The exit workflow: finds the departing vehicle's delivery in the grid as
// last loaded and, when its note was printed and the exit handling of the
// settings says so ("printFlag" "1"), marks it departed at the backend. Exit
// handling switched off ("0") does nothing; never stored, it reports every
// case but marks nothing. It never opens a
// barrier, speaks or writes to the boards: the status line is its only voice
// (and a message box when the operator started it).
//
// Threads: the window thread only, within a station step; the backend call
// waits through the step queue. Ownership:
// borrows its collaborators from the station core. Failure: a refused mark
// leaves the row as it was and is reported like a successful one (the call
// logs keep the failure).

#include "LanePorts.h"
#include "StationGrid.h"
#include "StationSettings.h"

#include <QString>
#include <QStringList>

namespace gs {

class ExitWorkflow {
  public:
    // identifiedPlates: the identified vehicles, which a misread never matches.
    ExitWorkflow(const StationSettings& settings, StationGrid& grid, LaneScreen& screen, LaneBackend& backend,
                 LaneLedger& ledger, const QStringList& identifiedPlates);

    void ProcessExit(const QString& plate, bool manual);

  private:
    QString Depart(const QString& plate);

    const StationSettings& settings_;
    const QStringList& identifiedPlates_;
    StationGrid& grid_;
    LaneScreen& screen_;
    LaneBackend& backend_;
    LaneLedger& ledger_;
};

}  // namespace gs
