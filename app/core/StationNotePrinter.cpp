#include "StationNotePrinter.h"

namespace gs {

StationNotePrinter::StationNotePrinter(const StationSettings& settings, StationGrid& grid,
                                       BackendContext& backend, LaneScreen& screen, LaneDevices& devices,
                                       OfficeLauncher& office, StepQueue& steps)
    : settings_(settings),
      grid_(grid),
      backend_(backend),
      screen_(screen),
      devices_(devices),
      office_(office),
      pictures_(&steps) {}

NotePrintOutcome StationNotePrinter::PrintDeliverNotes(const QString& mode, const DeliveryRow& delivery) {
    BackendNoteOperations operations(backend_);
    DeliveryNotePrint print(NoteWindow::kStation, settings_.NotePrint(), operations, pictures_, *this, *this,
                            office_);
    const DeliveryNoteRecord record = delivery.NoteRecord();
    NotePrintOutcome outcome = print.PrintDeliverNotes(mode.toStdString(), record);
    if (outcome.reported) {
        unreported_.erase(record.detailId);
        MarkPrinted(record.detailId, outcome.printTime);
    } else if (outcome.Succeeded() && record.printedFlag == "0" && !record.detailId.empty()) {
        unreported_[record.detailId] = outcome.printTime;
    }
    return outcome;
}

bool StationNotePrinter::PrintedButUnreported(const DeliveryRow& delivery) {
    const DeliveryNoteRecord record = delivery.NoteRecord();
    const auto it = unreported_.find(record.detailId);
    if (it == unreported_.end())
        return false;
    BackendNoteOperations operations(backend_);
    if (ReportPrint(operations, record)) {
        MarkPrinted(record.detailId, it->second);
        unreported_.erase(it);
    }
    return true;
}

void StationNotePrinter::MarkPrinted(const std::string& detailId, const std::string& printTime) {
    const QString id = QString::fromStdString(detailId);
    for (int row = StationGrid::kFirstDataRow; row < grid_.FooterRow(); ++row) {
        if (id.isEmpty() || ReadDeliveryRow(grid_, row).detailId != id)
            continue;
        grid_.SetCell(row, kColFlag, QStringLiteral("1"));
        grid_.SetCell(row, kColFlagShown, QStringLiteral("1"));
        grid_.SetCell(row, kColPrintTime, QString::fromStdString(printTime));
        return;
    }
}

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
