#pragma once

// The station window's delivery-note print: runs the print of a grid row's
// delivery and, when the backend took the print report, marks the row printed
// (the row found again by its detail id, since the grid may have been
// reloaded meanwhile). A first print is recorded durably before the office
// is asked, and as it goes on (PrintRecords), so that a note whose report
// failed, or whose print was cut off by a stop of the station, never prints
// again by itself; reports still owed are sent when the backend answers again.
// A print whose end is not known (the office went away under it and the
// print server could not be asked) keeps its record as begun, so the next
// entry of the vehicle leaves the note to the operator.
//
// Threads: the window thread only. Ownership: borrows every collaborator (the
// settings, the grid, the backend context, the screen, the lane devices, the
// office launcher, the look at the print server, the step queue, the print
// records and the ledger row),
// which outlive it. Failure: as DeliveryNotePrint: a failed outcome, already
// shown to the operator.

#include "LanePorts.h"
#include "PrintRecords.h"
#include "StationGrid.h"
#include "StationHealth.h"
#include "StationPrompts.h"
#include "StationSettings.h"
#include "backend/BackendContext.h"
#include "delivery/DeliveryNotePrint.h"
#include "util/steps/StepQueue.h"

#include <string>

namespace gs {

class StationNotePrinter : public DeliveryNotePrinter, private NotePrintScreen, private EntryLaneSpeaker {
  public:
    // steps: where the picture downloads wait; figures: told of every print.
    StationNotePrinter(const StationSettings& settings, StationGrid& grid, BackendContext& backend,
                       LaneScreen& screen, LaneDevices& devices, OfficeLauncher& office,
                       PrintJobLook& printJobs, StepQueue& steps, PrintRecords& records, LaneLedger& ledger,
                       PrintFigures& figures);

    NotePrintOutcome PrintDeliverNotes(const QString& mode, const DeliveryRow& delivery) override;
    FirstPrint FirstPrintOf(const DeliveryRow& delivery) override;

    // Sends the reports the backend has not taken yet, oldest print first;
    // stops at the first one refused (the backend is away again). Call it
    // right after the grid was loaded: a note the list shows printed already
    // (its report taken just before a stop) is not reported again.
    void ReportUnreportedPrints();

  private:
    // The grid's row of the detail shows its first print done.
    // The grid row of a detail (the grid may have been reloaded meanwhile); -1 when none.
    int RowOfDetail(const std::string& detailId) const;
    bool ListedAsPrinted(const std::string& detailId);
    void MarkPrinted(const std::string& detailId, const std::string& printTime);

    void ShowMessage(const std::string& text) override;
    void ShowStatus(const std::string& text) override;
    void SetBusy(bool busy) override;
    void SpeakAtEntry(const std::string& text) override;

    const StationSettings& settings_;
    StationGrid& grid_;
    BackendContext& backend_;
    LaneScreen& screen_;
    LaneDevices& devices_;
    OfficeLauncher& office_;
    PrintJobLook& printJobs_;
    CachedPictures pictures_;
    PrintRecords& records_;
    LaneLedger& ledger_;
    PrintFigures& figures_;
};

}  // namespace gs
