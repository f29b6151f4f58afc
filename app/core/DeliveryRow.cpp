/*
 * Turns one row of the station grid into a DeliveryRow by reading each column once, and derives
 * from it the print time of day, the consignor, whether a first print is due and the record for
 * the note print. Plate, note number, ship number and serial are trimmed when read; the other
 * columns keep the grid's text as it is.
 */
#include "DeliveryRow.h"

#include "backend/DeliveryDetail.h"

namespace gs {
namespace {

// Exact comparison after the caller's trim: "0" is a vehicle, "1" a ship by vehicle, anything
// else, empty included, kNone.
DeliveryKind KindOf(const QString& marker) {
    if (marker == QLatin1String("0"))
        return DeliveryKind::kVehicle;
    if (marker == QLatin1String("1"))
        return DeliveryKind::kShipByVehicle;
    return DeliveryKind::kNone;
}

std::string Utf8(const QString& text) {
    return text.toStdString();
}

}  // namespace

DeliveryRow ReadDeliveryRow(const StationGrid& grid, int row) {
    const auto cell = [&](int column) { return grid.Cell(row, column); };
    DeliveryRow d;
    d.row = row;
    d.detailId = cell(kColDetailId);
    // toInt gives 0 for an empty or non-numeric cell.
    d.serial = cell(kColSerial).trimmed().toInt();
    d.deliverNo = cell(kColDeliverNo).trimmed();
    d.registrationTime = cell(kColRegisterTime);
    d.plate = cell(kColCarNumber).trimmed();
    d.shipNumber = cell(kColShipNumber).trimmed();
    d.carOrShipMark = cell(kColMarker);
    d.kind = KindOf(d.carOrShipMark.trimmed());
    d.driverLicense = cell(kColDriverLicense);
    d.travelLicense = cell(kColTravelLicense);
    d.printTime = cell(kColPrintTime);
    d.supplierId = cell(kColSupplierId);
    d.supplierName = cell(kColSupplierName);
    d.supplierFlag = cell(kColSupplierFlag);
    d.consignorName = cell(kColConsignorName);
    d.startPlace = cell(kColStartPlace);
    d.deliverPhone = cell(kColDeliverPhone);
    d.goodsName = cell(kColGoodsName);
    d.flag = cell(kColFlag);
    return d;
}

bool NoDeliveriesListed(const StationGrid& grid) {
    // Only the first data row's plate is checked; a grid whose first row has no plate counts as
    // empty even when later rows have one.
    return grid.Cell(StationGrid::kFirstDataRow, kColCarNumber).trimmed().isEmpty();
}

QString DeliveryRow::PrintTimeOfDay() const {
    // Keeps the text before the first dot, e.g. " 08:30:15.250 " becomes "08:30:15"; blanks only
    // become empty.
    return printTime.trimmed().section(QLatin1Char('.'), 0, 0);
}

QString DeliveryRow::Consignor() const {
    // With flag "1" the supplier name stands as consignor, e.g. supplier "A" with flag "1" gives
    // "A"; any other flag gives the trimmed consignor column.
    return supplierFlag.trimmed() == QLatin1String("1") ? supplierName.trimmed() : consignorName.trimmed();
}

bool DeliveryRow::FirstPrintDue() const {
    switch (kind) {
        case DeliveryKind::kVehicle:
            // A vehicle's row looks only at its flag, not at its print time.
            return flag == QLatin1String(kFlagRegistered);
        case DeliveryKind::kShipByVehicle:
            // A ship's row looks only at whether a print time exists, not at its flag.
            return PrintTimeOfDay().isEmpty();
        case DeliveryKind::kNone:
            break;
    }
    return false;
}

DeliveryNoteRecord DeliveryRow::NoteRecord() const {
    DeliveryNoteRecord r;
    r.detailId = Utf8(detailId);
    r.registrationTime = Utf8(registrationTime);
    r.vehicleNumber = Utf8(plate);
    r.shipNumber = Utf8(shipNumber);
    r.carOrShipMark = Utf8(carOrShipMark);
    r.driverLicense = Utf8(driverLicense);
    r.travelLicense = Utf8(travelLicense);
    // Trimmed: a print time of blanks is none, for the print report as for the entry.
    r.printTime = Utf8(printTime.trimmed());
    r.supplierId = Utf8(supplierId);
    r.supplierName = Utf8(supplierName);
    r.supplierFlag = Utf8(supplierFlag);
    r.consignorName = Utf8(consignorName);
    r.startPlace = Utf8(startPlace);
    r.deliverPhone = Utf8(deliverPhone);
    r.goodsName = Utf8(goodsName);
    r.printedFlag = Utf8(flag);
    return r;
}

}  // namespace gs
