#pragma once

// The entry workflow: may the vehicle at the entry lane come in? It finds the
// vehicle's delivery in a fresh copy of the day's list, checks the consignor
// schedule of the day and, when switched on, the emission standard, prints
// the delivery note, opens the barriers and announces the outcome on the
// entry boards and voices. Each outcome writes the status line first, then
// speaks, then shows, then writes the "emissionStandards" debug log.
//
// Threads: the window thread only, within a station step; backend calls and
// the print wait through the step queue (the window paints meanwhile, the
// next steps wait). A message for the operator (a manual entry's outcome)
// opens after the step.
// Ownership: borrows every collaborator from the station core, which outlives
// it. Failure: refusals and failures are outcomes (status line, boards,
// voices); nothing is thrown.

#include "DeliveryRow.h"
#include "LanePorts.h"
#include "StationGrid.h"
#include "StationPrompts.h"
#include "StationSettings.h"

#include <QString>

namespace gs {

inline constexpr const char* kEntryLogTopic = "emissionStandards";

class EntryWorkflow {
  public:
    // identifiedPlates: the identified vehicles, which a misread never matches.
    EntryWorkflow(const StationSettings& settings, StationGrid& grid, LaneScreen& screen,
                  LaneDevices& devices, LaneBackend& backend, DeliveryNotePrinter& printer,
                  LaneLedger& ledger, const QStringList& identifiedPlates);

    // True when the vehicle was let in or was already registered. The camera
    // is the one whose barrier opens first (kNoLane: none opens). manual shows
    // the final status line in a message box (not after a refusal).
    bool ProcessEntry(const QString& plate, const QString& colour, bool manual, LaneIndex camera);

    // The check of a camera event before it is taken up, with the emission
    // control on: true when the vehicle meets the standard (announced as such);
    // false after announcing the refusal.
    bool PassesEmissionPreCheck(const QString& plate, const QString& colour);

    // The last entry stopped at a note that may already be printed (the
    // station was stopped during its print, or the office went away under it
    // and the print server could not be asked): only the operator can tell,
    // so no polling prints it.
    bool LastEntryAwaitsTheOperator() const { return awaitsTheOperator_; }

  private:
    enum class Registration { kRefused, kPrintFailed, kMaybePrinted, kLetIn };

    Registration Register(const DeliveryRow& delivery, const QString& colour, LaneIndex camera);
    bool HasConsignorToday(const DeliveryRow& delivery);
    void OpenBarriers(const DeliveryRow& delivery, LaneIndex camera);

    void Announce(const QString& status, const QString& spoken, const QString& shown);
    void NotRegistered(const QString& plate);
    void AlreadyRegistered(const QString& plate);
    void MaybePrinted(const QString& plate);
    void VehicleUnknown(const QString& plate, const QString& colour, const QString& message);
    void EmissionNotMet(const QString& status, const QString& plate, const QString& colour,
                        const QString& message);

    const StationSettings& settings_;
    const QStringList& identifiedPlates_;
    StationGrid& grid_;
    LaneScreen& screen_;
    LaneDevices& devices_;
    LaneBackend& backend_;
    DeliveryNotePrinter& printer_;
    LaneLedger& ledger_;
    bool awaitsTheOperator_ = false;
};

}  // namespace gs
