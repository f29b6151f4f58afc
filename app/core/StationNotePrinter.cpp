/*
 * Runs delivery-note prints for grid rows and keeps the durable print records, the grid and the
 * backend's print report in step. PrintDeliverNotes builds a fresh DeliveryNotePrint per call,
 * with this object as its screen and entry-lane speaker. It records a first print as begun before
 * printing, then moves the record by the outcome and tells the figures and the ledger.
 * FirstPrintOf and ReportUnreportedPrints read those records later to resend owed reports and to
 * hold back a note that may have come out. Rows are looked up again by detail id each time, since
 * the grid may have been reloaded between a print and its report.
 */
#include "StationNotePrinter.h"

#include "util/Clock.h"

#include <chrono>

namespace gs {
namespace {

// Detail id and plate form the key used to begin, find, report and forget a record.
PrintKey KeyOf(const DeliveryNoteRecord& record) {
    return PrintKey{record.detailId, record.vehicleNumber};
}

// A kFailed outcome, and any value outside the listed ones, falls through to kFailed.
PrintResult PrintResultOf(const NotePrintOutcome& outcome) {
    switch (outcome.result) {
        case NotePrintResult::kPrinted:
            return PrintResult::kPrinted;
        case NotePrintResult::kLeftOpen:
            return PrintResult::kLeftOpen;
        case NotePrintResult::kMaybePrinted:
            return PrintResult::kMaybePrinted;
        case NotePrintResult::kFailed:
            break;
    }
    return PrintResult::kFailed;
}

}  // namespace

StationNotePrinter::StationNotePrinter(const StationSettings& settings, StationGrid& grid,
                                       BackendContext& backend, LaneScreen& screen, LaneDevices& devices,
                                       OfficeLauncher& office, PrintJobLook& printJobs, StepQueue& steps,
                                       PrintRecords& records, LaneLedger& ledger, PrintFigures& figures)
    : settings_(settings),
      grid_(grid),
      backend_(backend),
      screen_(screen),
      devices_(devices),
      office_(office),
      printJobs_(printJobs),
      pictures_(&steps),
      records_(records),
      ledger_(ledger),
      figures_(figures) {}

NotePrintOutcome StationNotePrinter::PrintDeliverNotes(const QString& mode, const DeliveryRow& delivery) {
    BackendNoteOperations operations(backend_);
    DeliveryNotePrint print(NoteWindow::kStation, settings_.NotePrint(), operations, pictures_, *this, *this,
                            office_, printJobs_);
    const DeliveryNoteRecord record = delivery.NoteRecord();
    const PrintKey key = KeyOf(record);
    // Only a first print is recorded: it is the one that must not happen twice.
    const bool first = record.printedFlag == "0" && !record.detailId.empty();
    // The record is written before the print starts, so a stop of the station mid-print leaves it
    // as begun.
    if (first) {
        records_.Began(PrintRecord{key, PrintState::kBegan, UnixMs(Now()), std::string(),
                                   delivery.deliverNo.toStdString(), record.carOrShipMark == "1"});
    }
    // The duration is taken on the steady clock, so a change of the wall clock cannot skew the
    // figure.
    const auto started = std::chrono::steady_clock::now();
    NotePrintOutcome outcome = print.PrintDeliverNotes(mode.toStdString(), record);
    // A note only opened is no print; one that may have come out is not a print known to have.
    if (outcome.result != NotePrintResult::kLeftOpen)
        figures_.PrintDone(outcome.result == NotePrintResult::kPrinted,
                           std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    // A print that may have come out keeps its record as begun: the operator decides.
    const bool maybePrinted = outcome.result == NotePrintResult::kMaybePrinted;
    // How a first print's record moves. A failed print is forgotten, so the note is due again. A
    // reported print is closed. A print that came out unreported stays printed with its time, for
    // a later resend. A maybe-printed one stays begun. Example: kPrinted without report calls
    // Printed(key, time), and the next FirstPrintOf resends the report.
    if (first && outcome.result == NotePrintResult::kFailed)
        records_.Forget(key);
    else if (first && outcome.reported)
        records_.Reported(key);
    else if (first && !maybePrinted)
        records_.Printed(key, outcome.printTime);
    // The grid row is marked whenever the backend took the report, first print or not.
    if (outcome.reported)
        MarkPrinted(record.detailId, outcome.printTime);
    // Ledger report result: kReported when the backend took it; kFailed only for a first print
    // that succeeded without a report; otherwise kNone.
    ledger_.Printed(PrintResultOf(outcome),
                    outcome.reported
                        ? ReportResult::kReported
                        : (first && outcome.Succeeded() ? ReportResult::kFailed : ReportResult::kNone));
    return outcome;
}

FirstPrint StationNotePrinter::FirstPrintOf(const DeliveryRow& delivery) {
    if (!delivery.FirstPrintDue())
        return FirstPrint::kPrinted;
    const DeliveryNoteRecord record = delivery.NoteRecord();
    // Reached only when the row itself says no note was printed; the record then decides between
    // due, maybe printed and printed.
    const std::optional<PrintRecord> known = records_.Find(KeyOf(record));
    if (!known)
        return FirstPrint::kDue;
    switch (known->state) {
        case PrintState::kBegan:
            return FirstPrint::kMaybePrinted;
        case PrintState::kPrinted: {
            BackendNoteOperations operations(backend_);
            // A refused resend leaves the record as printed; the delivery still counts as printed
            // and the next call tries again.
            if (ReportPrint(operations, record)) {
                records_.Reported(known->key);
                MarkPrinted(record.detailId, known->printTime);
            }
            return FirstPrint::kPrinted;
        }
        case PrintState::kReported:
            break;  // the grid was loaded before the backend counted the report
    }
    return FirstPrint::kPrinted;
}

void StationNotePrinter::ReportUnreportedPrints() {
    BackendNoteOperations operations(backend_);
    for (const PrintRecord& owed : records_.Unreported()) {
        // The station stopped after the backend took the report and before the
        // record said so: the list just loaded shows the note printed.
        if (ListedAsPrinted(owed.key.detailId)) {
            records_.Reported(owed.key);
            continue;
        }
        // A note record is rebuilt from the stored key and ship mark, with printedFlag "0", as the
        // report needs; other fields keep their defaults.
        DeliveryNoteRecord record;
        record.detailId = owed.key.detailId;
        record.vehicleNumber = owed.key.plate;
        record.carOrShipMark = owed.ship ? "1" : "0";
        record.printedFlag = "0";
        // Stopping at the first refusal keeps the remaining records for the next call, in the
        // order Unreported returns them.
        if (!ReportPrint(operations, record))
            return;
        records_.Reported(owed.key);
        MarkPrinted(owed.key.detailId, owed.printTime);
    }
}

int StationNotePrinter::RowOfDetail(const std::string& detailId) const {
    const QString id = QString::fromStdString(detailId);
    // Scans data rows up to the footer. An empty detail id fails the loop condition at once and
    // gives -1, so it never matches a row.
    for (int row = StationGrid::kFirstDataRow; row < grid_.FooterRow() && !id.isEmpty(); ++row) {
        if (ReadDeliveryRow(grid_, row).detailId == id)
            return row;
    }
    return -1;
}

bool StationNotePrinter::ListedAsPrinted(const std::string& detailId) {
    const int row = RowOfDetail(detailId);
    if (row < 0)
        return false;
    const DeliveryRow delivery = ReadDeliveryRow(grid_, row);
    // A row of kind kNone is not taken as a listed delivery, even if its flags look printed.
    return delivery.kind != DeliveryKind::kNone && !delivery.FirstPrintDue();
}

void StationNotePrinter::MarkPrinted(const std::string& detailId, const std::string& printTime) {
    const int row = RowOfDetail(detailId);
    if (row < 0)
        return;
    // The flag, its shown copy and the print time are set together, so the row reads as printed
    // without a reload.
    grid_.SetCell(row, kColFlag, QStringLiteral("1"));
    grid_.SetCell(row, kColFlagShown, QStringLiteral("1"));
    grid_.SetCell(row, kColPrintTime, QString::fromStdString(printTime));
}

// The four overrides route the print's screen and speech calls to the lane screen and to the
// entry-lane devices.
void StationNotePrinter::ShowMessage(const std::string& text) {
    screen_.ShowMessage(QString::fromStdString(text));
}

void StationNotePrinter::ShowStatus(const std::string& text) {
    screen_.SetStatusLine(QString::fromStdString(text));
}

void StationNotePrinter::SetBusy(bool busy) {
    screen_.SetBusy(busy);
}

void StationNotePrinter::SpeakAtEntry(const std::string& text) {
    devices_.SpeakAtEntry(QString::fromStdString(text));
}

}  // namespace gs
