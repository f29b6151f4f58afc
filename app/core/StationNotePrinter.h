#pragma once

// The station window's delivery-note print: runs the print of a grid row's
// delivery and, when the backend took the print report, marks the row printed
// (the row found again by its detail id, since the grid may have been
// reloaded meanwhile). A first print whose report failed is kept until a
// later report is taken.
//
// Threads: the window thread only. Ownership: borrows every collaborator (the
// settings, the grid, the backend context, the screen, the lane devices, the
// office launcher and the step queue), which outlive it. Failure: as
// DeliveryNotePrint: a failed outcome, already shown to the operator.

#include "LanePorts.h"
#include "StationGrid.h"
#include "StationPrompts.h"
#include "StationSettings.h"
#include "backend/BackendContext.h"
#include "delivery/DeliveryNotePrint.h"
#include "util/steps/StepQueue.h"

#include <map>
#include <string>

namespace gs {

class StationNotePrinter : public DeliveryNotePrinter, private NotePrintScreen, private EntryLaneSpeaker {
  public:
    // steps: where the picture downloads wait.
    StationNotePrinter(const StationSettings& settings, StationGrid& grid, BackendContext& backend,
                       LaneScreen& screen, LaneDevices& devices, OfficeLauncher& office, StepQueue& steps);

    NotePrintOutcome PrintDeliverNotes(const QString& mode, const DeliveryRow& delivery) override;
    bool PrintedButUnreported(const DeliveryRow& delivery) override;

  private:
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
    CachedPictures pictures_;
    // Detail id -> print time of the notes printed here whose report the backend has not taken.
    std::map<std::string, std::string> unreported_;
};

}  // namespace gs
