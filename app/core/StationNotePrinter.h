#pragma once

// The station window's delivery-note print: reads a grid row into the
// record, runs the print and, when the backend took the print report, marks
// the row printed (the row found again by its detail id, since the grid may
// have been reloaded meanwhile). A first print whose report failed is kept
// until a later report is taken.
//
// Threads: the window thread only. Ownership: owned by the StationCore it
// prints for; borrows the office launcher from the program entry. Failure:
// as DeliveryNotePrint: a failed outcome, already shown to the operator.

#include "StationPrompts.h"
#include "delivery/DeliveryNotePrint.h"

#include <map>
#include <string>

namespace gs {

class StationCore;

class StationNotePrinter : public DeliveryNotePrinter, private NotePrintScreen, private EntryLaneSpeaker {
  public:
    StationNotePrinter(StationCore& core, OfficeLauncher& office);

    NotePrintOutcome PrintDeliverNotes(const QString& mode, int row) override;
    bool PrintedButUnreported(int row) override;

  private:
    DeliveryNoteRecord Record(int row) const;
    void MarkPrinted(const std::string& detailId, const std::string& printTime);

    void ShowMessage(const std::string& text) override;
    void ShowStatus(const std::string& text) override;
    void SetBusy(bool busy) override;
    void SpeakAtEntry(const std::string& text) override;

    StationCore& core_;
    OfficeLauncher& office_;
    CachedPictures pictures_;
    // Detail id -> print time of the notes printed here whose report the backend has not taken.
    std::map<std::string, std::string> unreported_;
};

}  // namespace gs
