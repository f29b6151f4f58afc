/*
 * Builds the delivery-note list dialog: the constructor sets up the designed form and a
 * DeliverListGrid model, then FormCreate wires the grid view, its delegates and the buttons. A
 * search reads the filter fields through Filter and hands them to the model under a wait cursor.
 * The 补打 button and F8 each queue a step on steps_ that prints one row's record through a
 * DeliveryNotePrint built for that call. The window itself is passed twice to that print, as its
 * screen and its lane speaker. Column widths are loaded in FormCreate and saved in done.
 */
#include "TFrmDeliverList_ship.h"

#include "DatePicker.h"
#include "backend/CallLogs.h"
#include "ui_TFrmDeliverList_ship.h"
#include "util/grid/CellButtonDelegate.h"
#include "util/grid/DateTimeCellDelegate.h"
#include "util/grid/StationFont.h"
#include "util/grid/StringGridView.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPalette>
#include <QScreen>

namespace gs {
namespace {

// A blank date is no bound.
std::string PickedDate(const DatePicker* picker) {
    const QDate date = picker->Date();
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")).toStdString() : std::string();
}

}  // namespace

std::string DeliverListLayoutKey() {
    return GridLayoutKey("FrmDeliverList_ship", "AdvGrid1");
}

TFrmDeliverList_ship::TFrmDeliverList_ship(NotePrintSettings settings, BackendContext& backend,
                                           OfficeLauncher& office, PrintJobLook& printJobs,
                                           PictureSource& pictures, StepQueue& steps, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TFrmDeliverList_ship>()),
      settings_(std::move(settings)),
      backend_(backend),
      office_(office),
      printJobs_(printJobs),
      pictures_(pictures),
      steps_(steps),
      messenger_([](QWidget* p, const QString& text) {
          // The default messenger shows a modal information box titled 提示; SetMessenger replaces
          // it.
          QMessageBox::information(p, QStringLiteral("提示"), text);
      }) {
    ui_->setupUi(this);
    grid_ = new DeliverListGrid(this);
    setFont(SongTi(20));
    // On a screen smaller than the designed 1341 x 675 the window keeps
    // inside it; the grid scrolls instead.
    if (const QScreen* shownOn = screen())
        resize(size().boundedTo(shownOn->availableGeometry().size()));
    FormCreate();
}

TFrmDeliverList_ship::~TFrmDeliverList_ship() = default;

StringGridView* TFrmDeliverList_ship::Grid() const {
    return ui_->AdvGrid1;
}

void TFrmDeliverList_ship::FormCreate() {
    // 500 is also put back by SBtnSearchClick when the field is left blank.
    ui_->edt_pageSize->setText(QStringLiteral("500"));
    ui_->DTPorderdate->SetAccessibleNames(QStringLiteral("起始登记日期"), QStringLiteral("选择起始登记日期"));
    ui_->DTPorderdate2->SetAccessibleNames(QStringLiteral("截止登记日期"),
                                           QStringLiteral("选择截止登记日期"));
    for (QLineEdit* edit :
         {ui_->edt_consignorName, ui_->edt_pageSize, ui_->edt_inputPlate, ui_->edt_carNumber})
        edit->setMaximumWidth(140);

    StringGridView* grid = ui_->AdvGrid1;
    grid->SetGridModel(grid_, DeliverListGrid::kHeaderRows, DeliverListGrid::kFooterRows);
    grid->SetLayoutKey(DeliverListLayoutKey());
    grid->SetFixedColumns(2);
    grid->SetCaptionColor(kListColButton, Qt::red);
    grid->SetCaptionFont(SongTi(16, true));
    grid->SetCaptionSorting(true);
    QPalette palette = grid->palette();
    palette.setColor(QPalette::Highlight, QColor(182, 202, 234));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    grid->setPalette(palette);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->setDefaultSectionSize(28);
    // The designed widths are set first, so that a stored layout loaded below overrides them.
    for (int c = 0; c < kDeliverListColumnCount; ++c) grid->SetColumnWidth(c, DeliverListColumnAt(c).width);
    auto* times = new DateTimeCellDelegate(grid);
    grid->setItemDelegateForColumn(kListColCreateTime, times);
    // The creation-time and print-time columns share one delegate instance.
    grid->setItemDelegateForColumn(kListColPrintTime, times);
    // The 补打 button is 60 x 22 pixels.
    auto* buttons = new CellButtonDelegate(grid, QStringLiteral("补打"), DeliverListGrid::kButtonRole, 22);
    grid->setItemDelegateForColumn(kListColButton, buttons);
    connect(buttons, &CellButtonDelegate::buttonClicked, this,
            [this, grid](const QModelIndex& index) { AdvGrid1ButtonClick(grid->GridRow(index.row())); });
    try {
        // If loading throws, the widths set above stay in place.
        GridLayoutStore(*grid, kGridLoad, DeliverListLayoutKey());
    } catch (const std::exception&) {
        // The designed widths stay.
    }

    connect(ui_->SBtnSearch, &QPushButton::clicked, this, &TFrmDeliverList_ship::SBtnSearchClick);
    connect(ui_->SBtnClear, &QPushButton::clicked, this, &TFrmDeliverList_ship::SBtnClearClick);
    // Exit goes through reject, as Esc does, and both end in done, which saves the layout.
    connect(ui_->SBtnExit, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmDeliverList_ship::showEvent(QShowEvent* event) {
    // Each showing resets the start date to today; the end date keeps whatever it held.
    ui_->DTPorderdate->SetDate(Today());
    QDialog::showEvent(event);
}

void TFrmDeliverList_ship::keyPressEvent(QKeyEvent* event) {
    // F8 is consumed here and never reaches the base class.
    if (event->key() == Qt::Key_F8) {
        PrintCurrentRowToSpreadsheet();
        return;
    }
    QDialog::keyPressEvent(event);  // Esc closes the window
}

void TFrmDeliverList_ship::done(int result) {
    try {
        GridLayoutStore(*ui_->AdvGrid1, kGridSave, DeliverListLayoutKey());
    } catch (const std::exception& e) {
        // A failed save is only logged; the dialog still closes.
        ErrorLog(std::string("保存表格列宽失败：") + e.what());
    }
    QDialog::done(result);
}

DeliverListFilter TFrmDeliverList_ship::Filter() const {
    DeliverListFilter filter;
    // The page size is passed on as text, without a numeric check here.
    filter.pageSize = ui_->edt_pageSize->text().toStdString();
    filter.registered = ui_->ckb1->isChecked();
    filter.departed = ui_->ckb2->isChecked();
    filter.plate = ui_->edt_inputPlate->text().toStdString();
    filter.number = ui_->edt_carNumber->text().toStdString();
    filter.consignor = ui_->edt_consignorName->text().toStdString();
    filter.from = PickedDate(ui_->DTPorderdate);
    filter.to = PickedDate(ui_->DTPorderdate2);
    return filter;
}

void TFrmDeliverList_ship::SBtnSearchClick() {
    // A page size of blank or whitespace only becomes 500 before Filter reads it.
    if (ui_->edt_pageSize->text().trimmed().isEmpty())
        ui_->edt_pageSize->setText(QStringLiteral("500"));
    // SetBusy counts its calls, so this pair nests inside any busy span already open.
    SetBusy(true);
    grid_->SearchDeliverList(backend_, Filter(), settings_.imageUrl);
    SetBusy(false);
    // After each search the current cell moves to the first data row, in the hidden register-time
    // column.
    ui_->AdvGrid1->SetCurrentGridCell(DeliverListGrid::kFirstDataRow, kListColRegisterTimeHidden);
}

void TFrmDeliverList_ship::SBtnClearClick() {
    // Page size and both dates are left as they are.
    ui_->edt_inputPlate->clear();
    ui_->edt_consignorName->clear();
    ui_->edt_carNumber->clear();
    ui_->ckb1->setChecked(false);
    ui_->ckb2->setChecked(false);
}

void TFrmDeliverList_ship::AdvGrid1ButtonClick(int row) {
    steps_.Run(this, [this, row] {
        // The check runs when the step runs, not at the click, so a row that has no button by then
        // prints nothing.
        if (!grid_->HasButton(row))
            return;
        ui_->AdvGrid1->SetCurrentGridCell(row, kListColButton);
        PrintDeliverNotes("PrintOut", row);
    });
}

void TFrmDeliverList_ship::PrintCurrentRowToSpreadsheet() {
    steps_.Run(this, [this] {
        // The current row is read when the step runs, not when F8 was pressed.
        const int row = ui_->AdvGrid1->CurrentGridRow();
        // Header and footer rows and rows with a blank car number are skipped.
        if (!grid_->IsDataRow(row) || grid_->Cell(row, kListColCarNumber).trimmed().isEmpty())
            return;
        PrintDeliverNotes("ExcelOut", row);
    });
}

NotePrintOutcome TFrmDeliverList_ship::PrintDeliverNotes(const std::string& mode, int row) {
    // The operations and the print object are built on each call and live only for this one print.
    BackendNoteOperations operations(backend_);
    DeliveryNotePrint print(NoteWindow::kDeliverList, settings_, operations, pictures_, *this, *this, office_,
                            printJobs_);
    // The list window never reports a print and never changes its row.
    return print.PrintDeliverNotes(mode, grid_->Record(row));
}

void TFrmDeliverList_ship::ShowMessage(const std::string& text) {
    // The text is converted now and shown only after the current step ends, through whatever
    // messenger is set then.
    steps_.AfterStep(this, [this, message = QString::fromStdString(text)] { messenger_(this, message); });
}

void TFrmDeliverList_ship::SetBusy(bool busy) {
    if (busy) {
        // Only the first of nested busy calls sets the cursor; for example true, true, false,
        // false sets it once, at depth 1, and restores it once, when depth returns to 0.
        if (busyDepth_++ == 0)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (busyDepth_ > 0 && --busyDepth_ == 0) {
        QApplication::restoreOverrideCursor();
    }
}

}  // namespace gs
