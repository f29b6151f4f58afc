/*
 * Carries out a vehicle's departure. ProcessExit records a non-departure outcome first. Unless
 * exit handling is switched off, it takes the status line from Depart, which looks the plate up in
 * the grid as last loaded and, for a printed note, may mark it departed at the backend and in the
 * row. An exit the operator started repeats that status line in a message box.
 */
#include "ExitWorkflow.h"

#include "DeliveryRow.h"
#include "PlateText.h"

namespace gs {

ExitWorkflow::ExitWorkflow(const StationSettings& settings, StationGrid& grid, LaneScreen& screen,
                           LaneBackend& backend, LaneLedger& ledger, const QStringList& identifiedPlates)
    : settings_(settings),
      identifiedPlates_(identifiedPlates),
      grid_(grid),
      screen_(screen),
      backend_(backend),
      ledger_(ledger) {}

void ExitWorkflow::ProcessExit(const QString& plate, bool manual) {
    // Every outcome but a departure marked at the backend.
    ledger_.Outcome(LedgerOutcome::kExitOther);
    if (settings_.ExitHandling() == ExitHandlingMode::kSwitchedOff)
        return;
    screen_.SetStatusLine(Depart(plate));
    if (manual)
        screen_.ShowMessage(screen_.StatusLine());
}

// The status line of the vehicle's departure.
QString ExitWorkflow::Depart(const QString& plate) {
    if (NoDeliveriesListed(grid_))
        return QStringLiteral("车号 ") + plate + QStringLiteral(" 已离场");
    const int row = FindDeliveryRow(grid_, plate,
                                    PlateMatching{settings_.ForgivesConfusedCharacter(), &identifiedPlates_});
    if (row < 0)
        return QStringLiteral("车号 ") + plate + QStringLiteral(" 已离场 未登记");
    screen_.SetCurrentRow(row);
    const DeliveryRow delivery = ReadDeliveryRow(grid_, row);
    ledger_.Matched(delivery);
    if (delivery.flag != QLatin1String(kFlagPrinted))
        return QStringLiteral("车号 ") + delivery.plate + QStringLiteral(" 已离场 重新登记");
    // Only kMarkDeparted calls the backend. A refused mark skips the block, so the row's flags
    // stay as they were and the outcome stays kExitOther, yet the same final status line follows.
    if (settings_.ExitHandling() == ExitHandlingMode::kMarkDeparted &&
        backend_.EditDeliverFlag(delivery.detailId.toStdString())) {
        ledger_.Outcome(LedgerOutcome::kExitDeparted);
        grid_.SetCell(row, kColFlag, QLatin1String(kFlagDeparted));
        grid_.SetCell(row, kColFlagShown, QLatin1String(kFlagDeparted));
        screen_.ShowInYardCount();
    }
    return QStringLiteral("车号") + delivery.plate + QStringLiteral(" 已离场！");
}

}  // namespace gs
