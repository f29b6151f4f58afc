/*
 * The station's main window, a view over StationCore. The constructor builds the status bar fields
 * and one preview per camera lane, then FormCreate sets up the grid, wires the core's signals to
 * the widgets and the widgets' actions to the core, and only then starts the core. The settings,
 * delivery-list and ledger windows are opened through the core's step queue and built fresh for
 * each opening. A close waits while the queue is busy. The splitter width is kept within the
 * screen and saved with the settings. The camera area is laid out by hand from resize events in
 * halves and quarters.
 */
#include "TFrmMain_Tollix.h"

#include "CameraPreview.h"
#include "PlateField.h"
#include "StatusField.h"
#include "TFrmConfig_tollix.h"
#include "app/core/StationCore.h"
#include "backend/CallLogs.h"
#include "delivery/ui/TFrmDeliverList_ship.h"
#include "ledger/LedgerCommand.h"
#include "ledger/ui/TFrmLedger.h"
#include "ui_TFrmMain_Tollix.h"
#include "util/AppDir.h"
#include "util/grid/CellButtonDelegate.h"
#include "util/grid/DateTimeCellDelegate.h"
#include "util/grid/StationFont.h"
#include "util/grid/StringGridView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QVBoxLayout>

#include <cmath>

namespace gs {
namespace {

// Built once from the window and grid names; loading in SetUpGrid and saving in FormClose use the
// same key.
const std::string kGridLayoutKey = GridLayoutKey(kMainWindowName, "AdvGrid1");

// setText would move the cursor and reset undo even for the same text, so the field is left alone
// when nothing changed.
void ShowText(QLineEdit* edit, const QString& text) {
    if (edit->text() != text)
        edit->setText(text);
}

}  // namespace

void SetUpStationApplication() {
    QApplication::setApplicationName(QStringLiteral("【车牌识别V1.0.3】"));
    QApplication::setFont(SongTi(16));
}

// Example with a 1920-pixel screen: a stored 2000 becomes min(2000, 1520) = 1520. On a screen so
// narrow that this falls below kDefaultLeftPanelWidth, the lower bound wins over the pictures'
// minimum.
int UsableLeftPanelWidth(int width, int screenWidth) {
    return std::max(kDefaultLeftPanelWidth, std::min(width, screenWidth - kMinPictureAreaWidth));
}

// nearbyint uses the default round-to-nearest-even mode: 5 gives 2 (2.5 rounds down), 7 gives 4
// (3.5 rounds up), 6 gives 3.
int HalfRoundedEven(int length) {
    return static_cast<int>(std::nearbyint(length / 2.0));
}

TFrmMain_Tollix::TFrmMain_Tollix(StationCore& core, QWidget* parent)
    : QMainWindow(parent),
      core_(core),
      ui_(std::make_unique<Ui::TFrmMain_Tollix>()),
      pictures_(&core.Steps()) {
    ui_->setupUi(this);
    setObjectName("FrmMain_Tollix");

    fieldStatus1_ = new StatusField("RzFieldStatus1", QStringLiteral("注意："), this);
    fieldStatus1_->SetText(QStringLiteral("F1系统配置"));
    fieldStatus1_->setCursor(Qt::PointingHandCursor);
    fieldStatus1_->setAccessibleName(QStringLiteral("F1系统配置"));
    fieldStatus2_ = new StatusField("RzFieldStatus2", QStringLiteral("操作员:"), this);
    fieldStatus2_->TextLabel()->setStyleSheet("color: red; font-weight: bold;");
    edtMsg_ = new StatusField("Edt_msg", QStringLiteral("提示信息:"), this);
    ui_->RzStatusBar1->addWidget(fieldStatus1_);
    ui_->RzStatusBar1->addWidget(fieldStatus2_);
    // The message field takes stretch 1 and so absorbs all spare width of the status bar.
    ui_->RzStatusBar1->addWidget(edtMsg_, 1);

    // The lane order here (entry, entry 2, exit, exit 2) is the index of previews_, of the targets
    // handed to the core and of the lane in cameraOnlineChanged.
    QFrame* panels[] = {ui_->rzpnl_inputCamera, ui_->rzpnl_inputCamera2, ui_->rzpnl_outputCamera,
                        ui_->rzpnl_outputCamera2};
    for (size_t lane = 0; lane < previews_.size(); ++lane) {
        auto* layout = new QVBoxLayout(panels[lane]);
        layout->setContentsMargins(2, 2, 2, 2);
        previews_[lane] = new CameraPreview(panels[lane]);
        previews_[lane]->setObjectName(panels[lane]->objectName() + "Preview");
        layout->addWidget(previews_[lane]);
    }

    // These three panels are positioned by hand in eventFilter, not by layouts.
    ui_->rzpnl_camera->installEventFilter(this);
    ui_->rzpnl_input->installEventFilter(this);
    ui_->rzpnl_output->installEventFilter(this);
    ui_->rzpnl_camera->setMinimumWidth(kMinPictureAreaWidth);
    // The grid side keeps its width when the window resizes; the picture side takes all growth.
    ui_->splitter->setStretchFactor(0, 0);
    ui_->splitter->setStretchFactor(1, 1);

    FormCreate();
}

TFrmMain_Tollix::~TFrmMain_Tollix() {
    // No camera thread may reach the preview panels once they are gone.
    core_.FormDestroy();
    // From here on the core has no window to show messages or the wait cursor on.
    core_.SetPrompts(nullptr);
}

StringGridView* TFrmMain_Tollix::Grid() const {
    return ui_->AdvGrid1;
}

// The grid, the connections and the prompts are in place before core_.FormCreate runs, so whatever
// it emits or asks for already reaches this window.
void TFrmMain_Tollix::FormCreate() {
    // The plate fields' 48-pixel text, smaller where a plate would not fit.
    ui_->edt_inputPlate->SetDesignedPixelSize(48);
    ui_->edt_outputPlate->SetDesignedPixelSize(48);
    SetUpGrid();
    ConnectCore();
    core_.SetPrompts(this);
    core_.SetPreviewTargets({previews_[0], previews_[1], previews_[2], previews_[3]});
    core_.FormCreate();
    SetLeftPanelWidth(core_.Settings().leftPanelWidth);
}

void TFrmMain_Tollix::SetUpGrid() {
    StringGridView* grid = ui_->AdvGrid1;
    grid->SetGridModel(&core_.Grid(), StationGrid::kHeaderRows, StationGrid::kFooterRows);
    grid->SetLayoutKey(kGridLayoutKey);
    grid->SetFixedColumns(2);
    // 序号 and 车号 (the columns between them are hidden) stay in view, so a
    // print button is always seen beside its vehicle.
    grid->SetFrozenColumns(kColCarNumber + 1);
    grid->SetCaptionColor(kColButton, Qt::red);
    grid->setFont(SongTi(19));
    grid->SetCaptionFont(SongTi(16, true));
    QPalette palette = grid->palette();
    palette.setColor(QPalette::Highlight, QColor(182, 202, 234));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    grid->setPalette(palette);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Starts every column at its designed width; a saved layout loaded below may override these.
    for (int c = 0; c < kStationColumnCount; ++c) grid->SetColumnWidth(c, StationColumnAt(c).width);

    auto* times = new DateTimeCellDelegate(grid);
    grid->setItemDelegateForColumn(kColCreateTime, times);
    grid->setItemDelegateForColumn(kColPrintTime, times);
    auto* buttons = new CellButtonDelegate(grid, QStringLiteral("打印"), StationGrid::kButtonRole);
    grid->setItemDelegateForColumn(kColButton, buttons);
    // The view row is translated with GridRow before the core sees it, since the core numbers its
    // rows differently from the view.
    connect(buttons, &CellButtonDelegate::buttonClicked, this, [this, grid](const QModelIndex& index) {
        core_.AdvGrid1ButtonClick(grid->GridRow(index.row()));
    });

    try {
        GridLayoutStore(*grid, kGridLoad, kGridLayoutKey);
    } catch (const std::exception&) {
        // The designed widths stay.
    }
}

void TFrmMain_Tollix::ConnectCore() {
    // Queued, so the settings open from the event loop after the status field has finished
    // handling its click.
    connect(fieldStatus1_, &StatusField::clicked, this, &TFrmMain_Tollix::OpenSettings, Qt::QueuedConnection);
    connect(&core_, &StationCore::statusLineChanged, edtMsg_, &StatusField::SetText);
    connect(&core_, &StationCore::operatorTextChanged, fieldStatus2_, &StatusField::SetText);
    connect(&core_, &StationCore::entryPlateChanged, this,
            [this](const QString& t) { ShowText(ui_->edt_inputPlate, t); });
    connect(&core_, &StationCore::exitPlateChanged, this,
            [this](const QString& t) { ShowText(ui_->edt_outputPlate, t); });
    connect(&core_, &StationCore::printStateChanged, ui_->lbl_inputPlatePrint2, &QLabel::setText);
    connect(&core_, &StationCore::handledMarkerChanged, ui_->lbl_inputPlatePrint, &QLabel::setText);
    connect(&core_, &StationCore::cameraOnlineChanged, this,
            [this](int lane, bool online) { previews_[static_cast<size_t>(lane)]->SetOnline(online); });
    // textEdited fires only for the operator's typing, not for the setText in ShowText, so a plate
    // the core shows is not sent back to it.
    connect(ui_->edt_inputPlate, &QLineEdit::textEdited, &core_, &StationCore::SetEntryPlate);
    connect(ui_->edt_outputPlate, &QLineEdit::textEdited, &core_, &StationCore::SetExitPlate);

    StringGridView* grid = ui_->AdvGrid1;
    connect(&core_, &StationCore::currentRowChanged, this, &TFrmMain_Tollix::ShowCurrentRow);
    // A load replaces the rows under the view, which then has no current row
    // while the station still has one (the one F8 and the workflows act on).
    connect(&core_.Grid(), &QAbstractItemModel::modelReset, this, &TFrmMain_Tollix::ShowCurrentRow);
    connect(&core_.Grid(), &QAbstractItemModel::rowsInserted, this, &TFrmMain_Tollix::ShowCurrentRow);
    connect(&core_.Grid(), &QAbstractItemModel::rowsRemoved, this, &TFrmMain_Tollix::ShowCurrentRow);
    // An invalid index, as during a reset, is ignored so the core keeps its current row.
    connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, grid](const QModelIndex& current) {
                if (current.isValid())
                    core_.SetCurrentRow(grid->GridRow(current.row()));
            });

    connect(ui_->BtnRefersh, &QPushButton::clicked, &core_, &StationCore::BtnRefershClick);
    connect(ui_->ckb1, &QCheckBox::clicked, &core_, &StationCore::ckb1Click);
    connect(ui_->ckb2, &QCheckBox::clicked, &core_, &StationCore::ckb1Click);
    connect(ui_->BtnCapture, &QPushButton::clicked, &core_, &StationCore::BtnCaptureClick);
    connect(ui_->btnInputPlate, &QPushButton::clicked, &core_, &StationCore::btnInputPlateClick);
    connect(ui_->BtnPrint, &QPushButton::clicked, &core_, &StationCore::BtnPrintClick);
    connect(ui_->edt_inputPlate, &QLineEdit::returnPressed, &core_, &StationCore::edt_inputPlateKeyPress);
    connect(ui_->edt_outputPlate, &QLineEdit::returnPressed, &core_, &StationCore::edt_outputPlateKeyPress);
    connect(ui_->BtnOutputPlate, &QPushButton::clicked, &core_, &StationCore::BtnOutputPlateClick);
    connect(ui_->BtnDeliverList, &QPushButton::clicked, this, &TFrmMain_Tollix::BtnDeliverListClick);
    connect(ui_->BtnLedger, &QPushButton::clicked, this, &TFrmMain_Tollix::BtnLedgerClick);

    // Window-wide shortcuts, handled in FormKeyDown.
    for (const int key : {Qt::Key_F1, Qt::Key_F5, Qt::Key_F8, Qt::Key_F9}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, this, [this, key] { FormKeyDown(key); });
    }
}

// The early return also ends the round trip: moving the view's cell emits currentChanged, which
// hands the same row back to the core.
void TFrmMain_Tollix::ShowCurrentRow() {
    StringGridView* grid = ui_->AdvGrid1;
    if (grid->CurrentGridRow() == core_.CurrentRow())
        return;
    // Keeps the column the user was in, or falls back to the registration-time column when the
    // view has no current cell.
    grid->SetCurrentGridCell(core_.CurrentRow(), grid->currentIndex().isValid()
                                                     ? grid->currentIndex().column()
                                                     : kColRegisterTime);
}

void TFrmMain_Tollix::FormKeyDown(int key) {
    switch (key) {
        case Qt::Key_F1:
            OpenSettings();
            break;
        case Qt::Key_F5:
            // Goes through the button so F5 takes the same path as a click on it.
            ui_->BtnRefersh->click();
            break;
        case Qt::Key_F8:
            core_.PrintCurrentRowToSpreadsheet();
            break;
        case Qt::Key_F9:
            BtnLedgerClick();
            break;
        default:
            break;
    }
}

void TFrmMain_Tollix::OpenSettings() {
    // The dialog runs only when the step queue calls back, not necessarily during this call.
    core_.Steps().Open(this, [this] { RunSettingsDialog(); });
}

// The login test forwards to the core. A test hook, when set, replaces exec, and an unconfirmed
// dialog changes nothing.
void TFrmMain_Tollix::RunSettingsDialog() {
    TFrmConfig_tollix dialog(
        [this](const std::string& address, const std::string& userNo, const std::string& password) {
            return core_.TestLogin(address, userNo, password);
        },
        this);
    dialog.FillFrom(core_.Settings());
    if (dialogHook_) {
        dialogHook_(dialog);
    } else {
        dialog.exec();
    }
    if (!dialog.Confirmed())
        return;
    // Starts from the current settings so that fields the dialog does not show carry over
    // unchanged into ApplySettings.
    StationSettings settings = core_.Settings();
    dialog.TakeInto(settings);
    core_.Settings().leftPanelWidth = LeftPanelWidth();
    core_.ApplySettings(settings);
}

void TFrmMain_Tollix::BtnDeliverListClick() {
    core_.Steps().Open(this, [this] { RunDeliverList(); });
}

void TFrmMain_Tollix::RunDeliverList() {
    TFrmDeliverList_ship window(core_.Settings().NotePrint(), core_.Backend(), core_.Office(),
                                core_.PrintJobs(), pictures_, core_.Steps(), this);
    if (deliverListHook_) {
        deliverListHook_(window);
    } else {
        window.exec();
    }
}

void TFrmMain_Tollix::BtnLedgerClick() {
    core_.Steps().Open(this, [this] { RunLedger(); });
}

void TFrmMain_Tollix::RunLedger() {
    TFrmLedger window(LedgerPath(), AppDir(), {}, this);
    if (ledgerHook_) {
        ledgerHook_(window);
    } else {
        window.exec();
    }
}

void TFrmMain_Tollix::ShowMessage(const QString& text) {
    QMessageBox::information(this, QStringLiteral("提示"), text);
}

// Nested calls count: true, true, false keeps the wait cursor; a second false restores it. A false
// at depth 0 is ignored, so the override cursor is never restored more often than set.
void TFrmMain_Tollix::SetBusy(bool busy) {
    if (busy) {
        if (busyDepth_++ == 0)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (busyDepth_ > 0 && --busyDepth_ == 0) {
        QApplication::restoreOverrideCursor();
    }
}

// Settings, including the panel width, are saved before the grid layout, so a failing layout save
// cannot stop them.
void TFrmMain_Tollix::FormClose() {
    core_.Settings().leftPanelWidth = LeftPanelWidth();
    core_.SaveSettings();
    // A failed layout save loses only the column widths; the log says why.
    try {
        GridLayoutStore(*ui_->AdvGrid1, kGridSave, kGridLayoutKey);
    } catch (const std::exception& e) {
        ErrorLog(std::string("保存表格列宽失败：") + e.what());
    }
}

void TFrmMain_Tollix::closeEvent(QCloseEvent* event) {
    // The step under way finishes first (its exchanges have a time limit);
    // then the steps kept meanwhile run and the window closes.
    if (core_.Steps().Busy()) {
        event->ignore();
        if (!closeHeld_) {
            closeHeld_ = true;
            connect(
                &core_.Steps(), &StepQueue::settled, this,
                [this] {
                    closeHeld_ = false;
                    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
                },
                Qt::SingleShotConnection);
        }
        return;
    }
    FormClose();
    event->accept();
}

int TFrmMain_Tollix::ScreenWidth() const {
    // The available geometry excludes areas such as a taskbar.
    return screen()->availableGeometry().width();
}

int TFrmMain_Tollix::LeftPanelWidth() const {
    const QList<int> sizes = ui_->splitter->sizes();
    // Before the first layout pass the splitter reports nothing; the panel's
    // own width is then the one that was set.
    if (sizes.isEmpty() || sizes.front() <= 0 || !isVisible())
        return designedLeftWidth_;
    // Even a measured width is clamped, so a saved width always satisfies the same limits as a
    // loaded one.
    return UsableLeftPanelWidth(sizes.front(), ScreenWidth());
}

void TFrmMain_Tollix::SetLeftPanelWidth(int stored) {
    // A width stored on a wider screen (or by hand) must not push the pictures out.
    const int width = UsableLeftPanelWidth(stored, ScreenWidth());
    // Remembered for LeftPanelWidth to report until the splitter has been laid out.
    designedLeftWidth_ = width;
    ui_->rzpnl_left->resize(width, ui_->rzpnl_left->height());
    // Before layout the splitter may report width 0; width + 400 keeps the picture side at its
    // minimum. Example: 1520 with splitter width 0 gives sizes {1520, 400}.
    const int total = std::max(ui_->splitter->width(), width + 400);
    ui_->splitter->setSizes({width, total - width});
}

void TFrmMain_Tollix::BringToFront() {
    // Minimising first makes the maximise take effect even on a window that is already shown;
    // raise and activateWindow then bring it to the top with the focus.
    showMinimized();
    showMaximized();
    raise();
    activateWindow();
}

// Resize events of the three watched panels trigger the manual layout; all events still go on to
// QMainWindow.
bool TFrmMain_Tollix::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == ui_->rzpnl_camera)
            rzpnl_cameraResize();
        if (watched == ui_->rzpnl_input)
            rzpnl_inputResize();
        if (watched == ui_->rzpnl_output)
            rzpnl_outputResize();
    }
    return QMainWindow::eventFilter(watched, event);
}

// Setting these geometries resizes the two halves, whose own resize events then lay out their
// cameras. Example with height 701: half = 350, so the entry half gets 351 pixels at the top and
// the exit half 350 below it.
void TFrmMain_Tollix::rzpnl_cameraResize() {
    const QSize area = ui_->rzpnl_camera->size();
    const int half = HalfRoundedEven(area.height());
    ui_->rzpnl_input->setGeometry(0, 0, area.width(), area.height() - half);
    ui_->rzpnl_output->setGeometry(0, area.height() - half, area.width(), half);
}

void TFrmMain_Tollix::rzpnl_inputResize() {
    LayoutLaneHalf(ui_->rzpnl_input, ui_->rzpnl_inputMsg, ui_->rzpnl_inputCamera, ui_->rzpnl_inputCamera2);
}

void TFrmMain_Tollix::rzpnl_outputResize() {
    LayoutLaneHalf(ui_->rzpnl_output, ui_->rzpnl_outputMsg, ui_->rzpnl_outputCamera,
                   ui_->rzpnl_outputCamera2);
}

// A 30-pixel message strip on the left, then two cameras sharing the rest. Example with width 331:
// rest = 301, first = 150, second = 151. Below 30 pixels both cameras get width 0.
void TFrmMain_Tollix::LayoutLaneHalf(QWidget* half, QWidget* strip, QWidget* camera1, QWidget* camera2) {
    constexpr int kStripWidth = 30;
    const int h = half->height();
    const int rest = std::max(0, half->width() - kStripWidth);
    const int first = HalfRoundedEven(rest);
    strip->setGeometry(0, 0, kStripWidth, h);
    camera1->setGeometry(kStripWidth, 0, first, h);
    camera2->setGeometry(kStripWidth + first, 0, rest - first, h);
}

}  // namespace gs
