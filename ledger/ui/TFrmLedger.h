#pragma once

// The ledger window (通行记录): searches the station's ledger by days, plate,
// lane and outcome, shows the newest rows with the selected row's pictures
// and details, and exports the shown rows or the days' rows to a
// spreadsheet. The station opens it for each use; it keeps nothing between
// openings but its grid's column widths.
//
// Threads: the window thread; an export runs on a worker thread of its own
// while the window waits in a progress dialog, whose 取消 cancels it.
// Ownership: the window owns its reader of the ledger (read-only), its grid
// model and the export worker, which ends before the export call returns.
// Failure: nothing is thrown; a ledger that does not exist yet or cannot be
// read is told in the line above the grid, an export's end (rows and file,
// or the error) in a message through the hooks.

#include "ledger/LedgerExport.h"
#include "ledger/grid/LedgerGridModel.h"
#include "ledger/grid/LedgerSearch.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QProgressDialog;

namespace Ui {
class TFrmLedger;
}

namespace gs {

class PictureView;
class StringGridView;

// What the window asks of the desktop; tests replace them. An empty one
// takes the desktop's own (a file dialog, a message box).
struct LedgerWindowHooks {
    // The file to export into, offered with a suggested name; empty when the operator gave up.
    std::function<QString(QWidget* parent, const QString& suggestedName)> chooseExportFile;
    // Shows a message and returns when the operator has read it.
    std::function<void(QWidget* parent, const QString& text)> tell;
};

class TFrmLedger : public QDialog {
    Q_OBJECT
  public:
    static constexpr std::size_t kShownRowLimit = 5000;

    // ledgerPath: Log/ledger.db of the station; stationDir: the folder the
    // rows' picture paths are relative to. Shows today's rows.
    TFrmLedger(std::string ledgerPath, std::string stationDir, LedgerWindowHooks hooks = {},
               QWidget* parent = nullptr);
    ~TFrmLedger() override;

    Ui::TFrmLedger& Form() { return *ui_; }
    StringGridView* Grid() const;
    LedgerGridModel& Model() { return *grid_; }
    // The filters as the search reads them.
    LedgerSearchFields Fields() const;
    // The views of the selected row's pictures, in its order.
    QList<PictureView*> PictureViews() const;

    // 查询 (and Enter in a filter field).
    void Search();
    // The two entries of the 导出 menu.
    void ExportShownRows();
    void ExportDays();

  signals:
    // An export began: its progress dialog is shown and the worker not started yet.
    void exportStarted(QProgressDialog* progress);

  protected:
    void done(int result) override;

  private:
    void FormCreate();
    void ShowRow(int gridRow);
    void ShowPictures(const LedgerEntry* entry);
    void RunExport(const QString& path, std::function<ExportResult(const ExportProgress&)> work);

    std::unique_ptr<Ui::TFrmLedger> ui_;
    LedgerReader reader_;
    std::string stationDir_;
    LedgerWindowHooks hooks_;
    LedgerGridModel* grid_ = nullptr;         // a child made after the view, so removed after it
    std::optional<std::int64_t> shownEntry_;  // the row whose pictures and details are shown
};

// The grid layout key of the ledger window's grid.
std::string LedgerLayoutKey();

}  // namespace gs
