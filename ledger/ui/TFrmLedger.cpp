/*
 * The ledger window: filter fields over a LedgerReader, a LedgerGridModel in the grid, and the
 * details and pictures of the current row beside it. Each search replaces the rows and selects the
 * first one, and a change of current row refreshes details and pictures unless the entry stays the
 * same. An export picks a file through hooks_, then runs its work on a worker thread while a local
 * event loop keeps a modal progress dialog live; the work reports through queued calls and is
 * asked to stop when the callback returns false. Column widths are loaded when the window is built
 * and saved in done.
 */
#include "TFrmLedger.h"

#include "PictureView.h"
#include "backend/CallLogs.h"
#include "delivery/ui/DatePicker.h"
#include "ledger/LedgerText.h"
#include "ui_TFrmLedger.h"
#include "util/grid/DateTimeCellDelegate.h"
#include "util/grid/StationFont.h"
#include "util/grid/StringGridView.h"

#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <atomic>
#include <climits>
#include <filesystem>
#include <thread>

namespace gs {
namespace {

QString ChooseFileInDialog(QWidget* parent, const QString& suggestedName) {
    QFileDialog dialog(parent, QStringLiteral("导出通行记录"), QDir::home().filePath(suggestedName),
                       QStringLiteral("Excel 工作簿 (*.xlsx);;CSV 文件 (*.csv)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("xlsx"));
    // The suffix follows the chosen filter, so a name typed without one gets .csv or .xlsx as
    // picked.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        dialog.setDefaultSuffix(filter.contains(QStringLiteral("*.csv")) ? QStringLiteral("csv")
                                                                         : QStringLiteral("xlsx"));
    });
    // A cancelled dialog gives an empty path, which the export callers take as "no export".
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

void TellInMessageBox(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, QStringLiteral("通行记录"), text);
}

int ProgressValue(std::int64_t value) {
    // QProgressDialog takes int values, so larger counts are held at INT_MAX and negative ones at
    // 0.
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, INT_MAX));
}

QString ResultText(const ExportResult& result, const QString& path) {
    if (result.ok)
        return QStringLiteral("已导出 %1 条记录到\n%2").arg(result.rows).arg(path);
    if (result.cancelled)
        return QStringLiteral("导出已取消，没有写入文件");
    return QStringLiteral("导出失败：") + QString::fromStdString(result.error);
}

// The lanes of the filter after 全部: each camera, then the operator's actions without one.
struct LaneChoice {
    const char* camera;  // as the rows hold it
    const char* filter;  // as the filter takes it
};
// The last choice has no camera, so its caption is LaneCaption of the empty camera while its
// filter asks for "manual".
const LaneChoice kLaneChoices[] = {
    {"entry1", "entry1"}, {"entry2", "entry2"}, {"exit1", "exit1"}, {"exit2", "exit2"}, {"", "manual"}};

}  // namespace

std::string LedgerLayoutKey() {
    return GridLayoutKey("FrmLedger", "AdvGrid1");
}

TFrmLedger::TFrmLedger(std::string ledgerPath, std::string stationDir, LedgerWindowHooks hooks,
                       QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TFrmLedger>()),
      reader_(std::move(ledgerPath)),
      stationDir_(std::move(stationDir)),
      hooks_(std::move(hooks)) {
    // A missing hook falls back to the file dialog or the message box, so callers may replace
    // either one alone.
    if (!hooks_.chooseExportFile)
        hooks_.chooseExportFile = ChooseFileInDialog;
    if (!hooks_.tell)
        hooks_.tell = TellInMessageBox;
    ui_->setupUi(this);
    // The model exists before FormCreate wires it into the grid, and Search runs last so the
    // window opens with rows already shown.
    grid_ = new LedgerGridModel(this);
    setFont(SongTi(18));
    // On a screen smaller than the design the window keeps inside it; the grid scrolls instead.
    if (const QScreen* shownOn = screen())
        resize(size().boundedTo(shownOn->availableGeometry().size()));
    FormCreate();
    Search();
}

TFrmLedger::~TFrmLedger() = default;

StringGridView* TFrmLedger::Grid() const {
    return ui_->AdvGrid1;
}

void TFrmLedger::FormCreate() {
    ui_->DTPfrom->SetAccessibleNames(QStringLiteral("起始日期"), QStringLiteral("选择起始日期"));
    ui_->DTPto->SetAccessibleNames(QStringLiteral("截止日期"), QStringLiteral("选择截止日期"));
    // Both dates start at today, so the first search shows today's rows alone.
    ui_->DTPfrom->SetDate(Today());
    ui_->DTPto->SetDate(Today());

    // 全部 carries an empty camera, which Fields passes on as every lane.
    ui_->cmb_lane->addItem(QStringLiteral("全部"), QString());
    for (const LaneChoice& lane : kLaneChoices)
        ui_->cmb_lane->addItem(QString::fromStdString(LaneCaption(lane.camera)),
                               QString::fromUtf8(lane.filter));
    // 全部 carries -1, which Fields turns into no outcome filter; the other items carry the enum
    // value in order.
    ui_->cmb_outcome->addItem(QStringLiteral("全部"), -1);
    for (int outcome = 0; outcome < kLedgerOutcomeCount; ++outcome)
        ui_->cmb_outcome->addItem(QString::fromUtf8(OutcomeCaption(static_cast<LedgerOutcome>(outcome))),
                                  outcome);

    StringGridView* grid = ui_->AdvGrid1;
    grid->SetGridModel(grid_, LedgerGridModel::kHeaderRows, LedgerGridModel::kFooterRows);
    grid->SetLayoutKey(LedgerLayoutKey());
    grid->SetFixedColumns(kLedgerColTime);
    grid->SetCaptionFont(SongTi(16, true));
    grid->SetCaptionSorting(true);
    QPalette palette = grid->palette();
    palette.setColor(QPalette::Highlight, QColor(182, 202, 234));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    grid->setPalette(palette);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->setDefaultSectionSize(28);
    // The designed widths are set first, so a saved layout loaded next overrides them and a failed
    // load leaves them.
    for (int c = 0; c < kLedgerColumnCount; ++c) grid->SetColumnWidth(c, LedgerColumnWidth(c));
    grid->setItemDelegateForColumn(kLedgerColTime, new DateTimeCellDelegate(grid));
    try {
        GridLayoutStore(*grid, kGridLoad, LedgerLayoutKey());
    } catch (const std::exception&) {
        // The designed widths stay.
    }
    // The grid gets the room of its columns, the pictures and details the rest.
    int gridWidth = grid->frameWidth() * 2 + grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (int c = 0; c < kLedgerColumnCount; ++c) gridWidth += grid->ColumnWidth(c);
    ui_->splitter->setStretchFactor(0, 1);
    ui_->splitter->setStretchFactor(1, 0);
    ui_->splitter->setSizes({gridWidth, std::max(width() - gridWidth, 320)});

    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, grid] { ShowRow(grid->CurrentGridRow()); });
    connect(ui_->SBtnSearch, &QPushButton::clicked, this, &TFrmLedger::Search);
    connect(ui_->SBtnExit, &QPushButton::clicked, this, &QDialog::reject);
    auto* exportMenu = new QMenu(ui_->SBtnExport);
    exportMenu->addAction(QStringLiteral("导出显示的记录…"), this, &TFrmLedger::ExportShownRows);
    exportMenu->addAction(QStringLiteral("按日期导出…"), this, &TFrmLedger::ExportDays);
    ui_->SBtnExport->setMenu(exportMenu);
}

// done runs for accept and reject alike, so the column layout is saved however the window closes;
// a failure is only logged.
void TFrmLedger::done(int result) {
    try {
        GridLayoutStore(*ui_->AdvGrid1, kGridSave, LedgerLayoutKey());
    } catch (const std::exception& e) {
        ErrorLog(std::string("保存表格列宽失败：") + e.what());
    }
    QDialog::done(result);
}

LedgerSearchFields TFrmLedger::Fields() const {
    LedgerSearchFields fields;
    fields.from = ui_->DTPfrom->Date();
    fields.to = ui_->DTPto->Date();
    fields.platePart = ui_->edt_plate->text().toStdString();
    fields.camera = ui_->cmb_lane->currentData().toString().toStdString();
    const int outcome = ui_->cmb_outcome->currentData().toInt();
    if (outcome >= 0)
        fields.outcome = static_cast<LedgerOutcome>(outcome);
    return fields;
}

QList<PictureView*> TFrmLedger::PictureViews() const {
    return ui_->picturePanel->findChildren<PictureView*>(QString(), Qt::FindDirectChildrenOnly);
}

void TFrmLedger::Search() {
    // kShownRowLimit caps the rows, and SummaryText says when more matched.
    LedgerSearchResult result = reader_.Search(FilterOf(Fields()), kShownRowLimit);
    ui_->lbl_summary->setText(SummaryText(result));
    grid_->ShowEntries(std::move(result.rows));
    ui_->AdvGrid1->SetCurrentGridCell(LedgerGridModel::kFirstDataRow, kLedgerColTime);
    // Called directly as well as through the selection signal; the id check in ShowRow turns a
    // second call for the same entry into nothing.
    ShowRow(ui_->AdvGrid1->CurrentGridRow());
}

void TFrmLedger::ShowRow(int gridRow) {
    const LedgerEntry* entry = grid_->EntryAt(gridRow);
    const std::optional<std::int64_t> id = entry ? std::optional<std::int64_t>(entry->id) : std::nullopt;
    // The same row again (after a sort or a new search) keeps its pictures as they are.
    if (id && id == shownEntry_)
        return;
    // With no entry no id is stored, so the next real row always redraws.
    shownEntry_ = id;
    ui_->mem_details->setPlainText(entry ? DetailsText(*entry) : QString());
    ShowPictures(entry);
}

void TFrmLedger::ShowPictures(const LedgerEntry* entry) {
    // Old views are deleted before new ones are made, so the panel never holds two sets; with no
    // entry it stays empty.
    qDeleteAll(PictureViews());
    QLayout* pictures = ui_->picturePanel->layout();
    if (!entry)
        return;
    if (entry->pictures.empty()) {
        auto* view = new PictureView(ui_->picturePanel);
        view->ShowText(QStringLiteral("无图片"));
        pictures->addWidget(view);
        return;
    }
    const std::vector<QString> files = PicturePaths(*entry, stationDir_);
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto* view = new PictureView(ui_->picturePanel);
        // Accessible names count from 1: 图片1, 图片2.
        view->setAccessibleName(QStringLiteral("图片%1").arg(i + 1));
        // The view joins the layout before its file is read, and each later resize scales the kept
        // picture again.
        pictures->addWidget(view);
        view->ShowFile(files[i], QString::fromStdString(entry->pictures[i]));
    }
}

void TFrmLedger::ExportShownRows() {
    // Rows are copied in the grid's current order, so the export follows the user's sort. The
    // lambda owns them, so the worker never touches the model.
    std::vector<LedgerEntry> rows = grid_->ShownEntries();
    if (rows.empty()) {
        hooks_.tell(this, QStringLiteral("没有显示的记录可导出"));
        return;
    }
    const QString path = hooks_.chooseExportFile(this, ExportFileName(Fields()));
    if (path.isEmpty())
        return;
    RunExport(path, [rows = std::move(rows), file = path.toStdString()](const ExportProgress& progress) {
        return ExportEntries(rows, file, progress);
    });
}

void TFrmLedger::ExportDays() {
    std::error_code missing;
    // Checked before the file dialog, so no file is chosen for a ledger that does not exist.
    if (!std::filesystem::exists(reader_.Path(), missing)) {
        hooks_.tell(this, QStringLiteral("没有通行记录"));
        return;
    }
    const QString path = hooks_.chooseExportFile(this, ExportFileName(Fields()));
    if (path.isEmpty())
        return;
    // The filter is taken when the menu item is used and keeps only the days, not plate, lane or
    // outcome.
    RunExport(path, [ledger = reader_.Path(), filter = DaysFilterOf(Fields()),
                     file = path.toStdString()](const ExportProgress& progress) {
        // The worker reads through a connection of its own: a store serves one thread.
        ExportResult result;
        std::unique_ptr<LedgerStore> store =
            LedgerStore::Open(ledger, LedgerStore::Access::kReadOnly, result.error);
        if (!store) {
            result.error = "通行记录无法读取：" + result.error;
            return result;
        }
        return ExportLedger(*store, filter, file, progress);
    });
}

void TFrmLedger::RunExport(const QString& path, std::function<ExportResult(const ExportProgress&)> work) {
    // A range of 0 to 0 shows a busy bar until the first progress call sets a maximum.
    QProgressDialog progress(QStringLiteral("正在导出到 %1").arg(path), QStringLiteral("取消"), 0, 0, this);
    progress.setWindowTitle(QStringLiteral("导出通行记录"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // Without auto close and reset the dialog stays open until close below, even when the value
    // reaches the maximum.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    std::atomic<bool> cancelled{false};
    // 取消 and closing the dialog emit canceled, Esc rejects it.
    const auto cancel = [&cancelled] { cancelled = true; };
    connect(&progress, &QProgressDialog::canceled, &progress, cancel);
    connect(&progress, &QDialog::rejected, &progress, cancel);
    progress.show();
    emit exportStarted(&progress);

    ExportResult result;
    QEventLoop finished;
    // The worker and its callbacks capture locals by reference. This holds because the function
    // waits in finished.exec and join before they go out of scope.
    std::thread worker([&] {
        result = work([&progress, &cancelled](std::int64_t done, std::int64_t total) {
            // Dialog updates are posted to the window thread, since widgets may be touched only
            // there.
            QMetaObject::invokeMethod(
                &progress,
                [&progress, done, total] {
                    progress.setMaximum(ProgressValue(total));
                    progress.setValue(ProgressValue(done));
                },
                Qt::QueuedConnection);
            // Returning false asks the work to stop. The flag is atomic because the window thread
            // sets it while the worker reads it.
            return !cancelled.load();
        });
        // Queued to the window thread, so the local loop quits there once the work has returned.
        QMetaObject::invokeMethod(&finished, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // The local loop keeps the window and the progress dialog responding while the worker runs.
    finished.exec();
    worker.join();
    progress.close();
    hooks_.tell(this, ResultText(result, path));
}

}  // namespace gs
