#include "StationNotePrinter.h"

#include "StationCore.h"
#include "camera/TCarnoCamera.h"

namespace gs {

StationNotePrinter::StationNotePrinter(StationCore& core, OfficeLauncher& office)
    : core_(core), office_(office), pictures_(&core.Steps()) {}

NotePrintOutcome StationNotePrinter::PrintDeliverNotes(const QString& mode, int row) {
    const StationSettings& s = core_.Settings();
    const NotePrintSettings settings{s.printExcelOut, s.printModel, s.printImage, s.imageUrl};
    BackendNoteOperations operations(core_.Backend());
    DeliveryNotePrint print(NoteWindow::kStation, settings, operations, pictures_, *this, *this, office_);
    const DeliveryNoteRecord record = Record(row);
    NotePrintOutcome outcome = print.PrintDeliverNotes(mode.toStdString(), record);
    if (outcome.reported) {
        unreported_.erase(record.detailId);
        MarkPrinted(record.detailId, outcome.printTime);
    } else if (outcome.Succeeded() && record.printedFlag == "0" && !record.detailId.empty()) {
        unreported_[record.detailId] = outcome.printTime;
    }
    return outcome;
}

bool StationNotePrinter::PrintedButUnreported(int row) {
    const DeliveryNoteRecord record = Record(row);
    const auto it = unreported_.find(record.detailId);
    if (it == unreported_.end())
        return false;
    BackendNoteOperations operations(core_.Backend());
    if (ReportPrint(operations, record)) {
        MarkPrinted(record.detailId, it->second);
        unreported_.erase(it);
    }
    return true;
}

DeliveryNoteRecord StationNotePrinter::Record(int row) const {
    const StationGrid& grid = core_.Grid();
    const auto text = [&](int column) { return grid.Cell(row, column).toStdString(); };
    DeliveryNoteRecord r;
    r.detailId = text(kColDetailId);
    r.registrationTime = text(kColRegisterTime);
    r.vehicleNumber = text(kColCarNumber);
    r.shipNumber = text(kColShipNumber);
    r.carOrShipMark = text(kColMarker);
    r.driverLicense = text(kColDriverLicense);
    r.travelLicense = text(kColTravelLicense);
    r.printTime = text(kColPrintTime);
    r.supplierId = text(kColSupplierId);
    r.supplierName = text(kColSupplierName);
    r.supplierFlag = text(kColSupplierFlag);
    r.consignorName = text(kColConsignorName);
    r.startPlace = text(kColStartPlace);
    r.deliverPhone = text(kColDeliverPhone);
    r.goodsName = text(kColGoodsName);
    r.printedFlag = text(kColFlag);
    return r;
}

void StationNotePrinter::MarkPrinted(const std::string& detailId, const std::string& printTime) {
    StationGrid& grid = core_.Grid();
    const QString id = QString::fromStdString(detailId);
    for (int row = StationGrid::kFirstDataRow; row < grid.FooterRow(); ++row) {
        if (id.isEmpty() || grid.Cell(row, kColDetailId) != id)
            continue;
        grid.SetCell(row, kColFlag, QStringLiteral("1"));
        grid.SetCell(row, kColFlagShown, QStringLiteral("1"));
        grid.SetCell(row, kColPrintTime, QString::fromStdString(printTime));
        return;
    }
}

void StationNotePrinter::ShowMessage(const std::string& text) {
    core_.ShowMessage(QString::fromStdString(text));
}

void StationNotePrinter::ShowStatus(const std::string& text) {
    core_.SetStatusLine(QString::fromStdString(text));
}

void StationNotePrinter::SetBusy(bool busy) {
    if (StationPrompts* prompts = core_.Prompts())
        prompts->SetBusy(busy);
}

void StationNotePrinter::SpeakAtEntry(const std::string& text) {
    for (TCarnoCamera* camera : {EntryCamera1(), EntryCamera2()}) {
        if (camera)
            camera->Speak(text);
    }
}

}  // namespace gs
