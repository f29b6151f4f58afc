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

// Prints the delivery note of a grid row's delivery: mode "PrintOut" prints,
// "ExcelOut" leaves the filled note open in the spreadsheet application. The
// outcome says whether it did; a failure has already been shown to the operator.
class DeliveryNotePrinter {
  public:
    virtual ~DeliveryNotePrinter() = default;
    virtual NotePrintOutcome PrintDeliverNotes(const QString& mode, const DeliveryRow& delivery) = 0;
    // True when this station printed the delivery's note but the backend has
    // not taken its print report, so that a lost report never prints a note
    // twice. The report is sent again first; once taken, the row is marked printed.
    virtual bool PrintedButUnreported(const DeliveryRow& delivery) = 0;

    // The delivery's next print is its first, which lets the vehicle in: its
    // row says no note was printed yet, and no print of this station lost its
    // report. The one rule for the entry workflow and the grid's print button.
    bool IsFirstPrint(const DeliveryRow& delivery) {
        return delivery.FirstPrintDue() && !PrintedButUnreported(delivery);
    }
};

}  // namespace gs
