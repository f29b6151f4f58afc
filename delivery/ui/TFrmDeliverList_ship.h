#pragma once

// The delivery-note list window (送货单列表): searches the backend's delivery
// details and reprints one of them (补打) or opens it in the spreadsheet (F8).
// Opened modally from the station window for each use; it keeps nothing
// between openings but its grid's column widths.
//
// Threads: the window thread only. A reprint (补打, F8) is a step of the
// station's step queue, so it waits for the station's step under way; a
// search and a print wait for the backend and the office through the queue
// while the windows go on painting. Ownership: the window owns its grid
// model; the backend context, the office launcher, the look at the print
// server, the picture source and the step queue are lent by the station and
// outlive the window; a reprint kept for its turn is dropped when the window
// is gone. Failure: a refused search is logged and leaves one empty row;
// print failures are shown in message boxes, which open once the print's
// step ended.

#include "delivery/DeliverListGrid.h"
#include "delivery/DeliveryNotePrint.h"
#include "util/steps/StepQueue.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class TFrmDeliverList_ship;
}

namespace gs {

class StringGridView;

class TFrmDeliverList_ship : public QDialog, private NotePrintScreen, private EntryLaneSpeaker {
    Q_OBJECT
  public:
    // Shows a modal message; tests replace it.
    using Messenger = std::function<void(QWidget* parent, const QString& text)>;

    TFrmDeliverList_ship(NotePrintSettings settings, BackendContext& backend, OfficeLauncher& office,
                         PrintJobLook& printJobs, PictureSource& pictures, StepQueue& steps,
                         QWidget* parent = nullptr);
    ~TFrmDeliverList_ship() override;

    void SetMessenger(Messenger messenger) { messenger_ = std::move(messenger); }

    Ui::TFrmDeliverList_ship& Form() { return *ui_; }
    StringGridView* Grid() const;
    DeliverListGrid& Model() { return *grid_; }
    // The filters as the search reads them.
    DeliverListFilter Filter() const;

    void SBtnSearchClick();
    void SBtnClearClick();
    // The 补打 button of a row, and F8 on the current row; each one a step.
    void AdvGrid1ButtonClick(int row);
    void PrintCurrentRowToSpreadsheet();

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;

  private:
    void FormCreate();
    NotePrintOutcome PrintDeliverNotes(const std::string& mode, int row);

    // NotePrintScreen: the window has no status line; the operator is told in a message.
    void ShowMessage(const std::string& text) override;
    void ShowStatus(const std::string& text) override { ShowMessage(text); }
    void SetBusy(bool busy) override;
    // EntryLaneSpeaker: the list window never announces on the lane.
    void SpeakAtEntry(const std::string&) override {}

    std::unique_ptr<Ui::TFrmDeliverList_ship> ui_;
    NotePrintSettings settings_;
    BackendContext& backend_;
    OfficeLauncher& office_;
    PrintJobLook& printJobs_;
    PictureSource& pictures_;
    StepQueue& steps_;
    DeliverListGrid* grid_ = nullptr;  // a child made after the view, so removed after it
    Messenger messenger_;
    int busyDepth_ = 0;
};

// The grid layout key of the list window's grid.
std::string DeliverListLayoutKey();

}  // namespace gs
