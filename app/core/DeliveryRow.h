#pragma once

// One delivery of the day as a row of the station grid holds it, read once
// into a typed record that the workflows and the print work on. The grid
// stays the view: what a workflow changes it writes back there.
//
// Threads: a plain value; ReadDeliveryRow reads the grid on the window
// thread. Failure: a row outside the data rows reads as an empty delivery
// (no plate, kind kNone).

#include "StationGrid.h"
#include "delivery/DeliveryNotePrint.h"

#include <QString>

namespace gs {

// Whose delivery a row is (the grid's marker column).
enum class DeliveryKind {
    kNone,           // an empty row, or a marker of neither kind
    kVehicle,        // "0": a vehicle's own delivery
    kShipByVehicle,  // "1": a ship's delivery carried on by a vehicle
};

struct DeliveryRow {
    int row = -1;  // the grid row it was read from
    QString detailId;
    int serial = 0;     // the grid's running number (序号); 0 when none
    QString deliverNo;  // delivery note number, trimmed
    QString registrationTime;
    QString plate;       // the vehicle's number, trimmed
    QString shipNumber;  // trimmed
    DeliveryKind kind = DeliveryKind::kNone;
    QString carOrShipMark;  // the marker as the grid holds it
    QString driverLicense;  // picture addresses
    QString travelLicense;
    QString printTime;  // as the grid holds it (may carry a fraction of a second)
    QString supplierId;
    QString supplierName;
    QString supplierFlag;  // "1": the supplier is its own consignor
    QString consignorName;
    QString startPlace;
    QString deliverPhone;
    QString goodsName;
    QString flag;  // the delivery flag as stored ("0" registered … "5" departed)

    // The print time trimmed and without its fraction of a second; empty when
    // none was printed (a time of blanks is none).
    QString PrintTimeOfDay() const;
    // Its consignor as the row names it: the supplier itself when it is its
    // own consignor, else the consignor column (trimmed; empty: not named).
    QString Consignor() const;
    // Its note was never printed: a vehicle's delivery still registered, or a
    // ship's delivery without a print time. Neither kind is never due.
    bool FirstPrintDue() const;
    // The record the delivery-note print fills the template from.
    DeliveryNoteRecord NoteRecord() const;
};

// The delivery of a grid row.
DeliveryRow ReadDeliveryRow(const StationGrid& grid, int row);

// The grid holds no delivery of the day (its first data row has no plate).
bool NoDeliveriesListed(const StationGrid& grid);

}  // namespace gs
