#pragma once

#include "DeliveryRow.h"
#include "delivery/DeliveryNotePrint.h"

#include <QString>

namespace gs {

// What the station core needs of a person at the screen. The main window
// answers with message boxes and the busy cursor; tests answer themselves.
class StationPrompts {
  public:
    virtual ~StationPrompts() = default;
    virtual void ShowMessage(const QString& text) = 0;
    // The hourglass while the station waits for the backend or a printer.
    virtual void SetBusy(bool busy) = 0;
};

// Whether a delivery's next print is its first, which lets the vehicle in.
enum class FirstPrint {
    kDue,           // no note was printed yet
    kPrinted,       // its note was printed (reported, or its report sent again now)
    kMaybePrinted,  // a print began and its end is not known: the operator looks at the printer
};

// Prints the delivery note of a grid row's delivery: mode "PrintOut" prints,
// "ExcelOut" leaves the filled note open in the spreadsheet application. The
// outcome says whether it did; a failure has already been shown to the operator.
class DeliveryNotePrinter {
  public:
    virtual ~DeliveryNotePrinter() = default;
    virtual NotePrintOutcome PrintDeliverNotes(const QString& mode, const DeliveryRow& delivery) = 0;
    // The one rule for the entry workflow and the grid's print button: the row
    // says no note was printed yet, and the station's print records know of
    // no print of it. A record of a print whose report the backend has not
    // taken sends the report again first; once taken, the row is marked printed.
    virtual FirstPrint FirstPrintOf(const DeliveryRow& delivery) = 0;
};

}  // namespace gs
