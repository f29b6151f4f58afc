#pragma once

#include "DayDeliveries.h"
#include "EntryLane.h"
#include "EntryPolling.h"
#include "EntryWorkflow.h"
#include "ExitWorkflow.h"
#include "GateLedger.h"
#include "LaneEvents.h"
#include "LanePorts.h"
#include "RepeatedReads.h"
#include "StationGrid.h"
#include "StationHealth.h"
#include "StationLanePorts.h"
#include "StationNotePrinter.h"
#include "StationPrompts.h"
#include "StationSettings.h"
#include "backend/BackendContext.h"
#include "camera/LaneEventSink.h"
#include "camera/PictureFiler.h"
#include "ledger/LedgerCommand.h"
#include "util/steps/StepQueue.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <chrono>
#include <functional>
#include <memory>

namespace gs {

class PreviewTarget;
class TCarnoCamera;

// The plate colour of entries the operator or the polling starts.
inline constexpr const char* kManualPlateColour = "黄色";

// The station for the whole run, without any widget: it owns the
// configuration, the backend connection, the day's deliveries (DayDeliveries:
// the grid and the identified plates), the lane fields and the status line,
// and the timers, and wires them together. The main window shows this state
// and forwards the operator's actions to it. The work is done by the classes
// it makes: the lane workflows (EntryWorkflow, ExitWorkflow, EntryPolling,
// LaneEvents), the note printer and the day's deliveries; the core hands them
// its ports and routes the cameras' events, the timers and the operator's
// lane actions to them.
//
// Every piece of station work starts as a step of the step queue (Step): a
// plate event, a timer tick, an operator's action that starts a workflow. So
// one step runs at a time, to its end, in the order they came, and what the
// workflows have to tell the operator in a message box opens after its step.
// A step that starts a workflow begins its ledger row (GateLedger), and every
// step ends by writing the row it began.
//
// Threads: the window thread only (camera events are posted to it).
// Ownership: owns the workflows, the day's deliveries, the note printer, the
// ledger and the timers; borrows the office and, when given, the step queue and
// the look at the print server, which outlive it. Failure: as the workflows; what the operator must act on is
// on the status line or in a message.
class StationCore : public QObject, public LaneEventSink, public LaneScreen, private DeliveriesScreen {
    Q_OBJECT
  public:
    static constexpr int kTimer1Interval = 60000;
    static constexpr int kPrintTimerInterval = 5000;
    static constexpr int kRefreshPeriodTicks = 5;
    static constexpr int kFirstKeepingDelay = 60000;
    static constexpr int kKeepingInterval = 24 * 60 * 60 * 1000;

    // The office launcher makes the spreadsheet application of each
    // delivery-note print. steps: the window thread's step queue, which the
    // office launcher waits through too, so that nothing else starts while the
    // office works; null: the core's own (an office that blocks the window thread).
    // printJobs: asked whether the print server took a note's job when the
    // office went away under its print; null: the core's own look at the
    // print server of the station's environment (through the steps).
    explicit StationCore(OfficeLauncher& office, StepQueue* steps = nullptr,
                         PrintJobLook* printJobs = nullptr, QObject* parent = nullptr);
    ~StationCore() override;

    StationSettings& Settings() { return settings_; }
    BackendContext& Backend() { return backend_; }
    // The station's steps; the window opens its own windows through it and
    // holds its close while a step is under way.
    StepQueue& Steps() { return steps_; }
    StationGrid& Grid() { return deliveries_.Grid(); }
    GateLedger& Ledger() { return ledger_; }
    StationHealth& Health() { return health_; }
    const QStringList& IdentifiedPlates() const { return deliveries_.IdentifiedPlates(); }

    // The window that answers for the operator; it is made after the core.
    void SetPrompts(StationPrompts* prompts) { prompts_ = prompts; }
    OfficeLauncher& Office() { return office_; }
    PrintJobLook& PrintJobs() { return printJobs_; }
    // The live picture of each lane camera goes to its panel.
    void SetPreviewTargets(const std::array<PreviewTarget*, kLaneCount>& targets) {
        previewTargets_ = targets;
    }

    // Window creation after the grid is set up: settings, cameras, and the
    // lane reset as the first step.
    void FormCreate();
    // Writes every setting (window close, confirmed settings dialog). A refused
    // write goes to the error log and is shown to the operator ("保存设置失败：…"
    // on the status line and in a message); false then.
    bool SaveSettings();
    // Window destruction: releases the cameras and the camera SDK.
    void FormDestroy();

    void ShowInYardCount() override;
    // One tick of the refresh timer and of the print timer (the entry polling).
    void Timer1Timer();
    void printTimerTimer() { polling_.Tick(); }

    // The operator's actions; each one is a step.
    void BtnRefershClick();
    void ckb1Click();
    void BtnCaptureClick();
    // 手动入场: the entry workflow for the plate in the entry field, by hand.
    void btnInputPlateClick();
    // The hidden 定时 button, also Enter in the entry plate field: polls for that plate.
    void BtnPrintClick();
    void edt_inputPlateKeyPress() { BtnPrintClick(); }
    // Enter in the exit plate field, and the hidden 人工离场 button.
    void edt_outputPlateKeyPress() { BtnOutputPlateClick(); }
    void BtnOutputPlateClick();
    // The row's 打印 button. Only a print that succeeded marks the entry lane
    // printed and, on the entry vehicle's first print, opens the entry barriers.
    void AdvGrid1ButtonClick(int row);
    void PrintCurrentRowToSpreadsheet();  // F8
    // Takes the dialog's values, saves them and resets the lanes.
    void ApplySettings(const StationSettings& settings);
    // Tests an account without touching the station's login.
    bool TestLogin(const std::string& serverAddress, const std::string& userNo, const std::string& password);

    // Lane fields and labels of the window.
    const EntryLane& Entry() const { return entryLane_; }
    const QString& EntryPlate() const { return entryLane_.Plate(); }
    // The operator typed into the entry plate field.
    void SetEntryPlate(const QString& plate) { entryLane_.Type(plate); }
    const QString& ExitPlate() const override { return exitPlate_; }
    void SetExitPlate(const QString& plate) override;
    QString PrintState() const { return entryLane_.PrintState(); }
    QString HandledMarker() const { return entryLane_.HandledMarker(); }
    const QString& StatusLine() const override { return statusLine_; }
    void SetStatusLine(const QString& text) override;
    const QString& OperatorText() const { return operatorText_; }
    void SetOperatorText(const QString& text) override;
    int CurrentRow() const { return currentRow_; }
    void SetCurrentRow(int row) override;
    void SetBusy(bool busy) override;
    const QString& PollPlate() const { return polling_.PollPlate(); }
    bool PrintTimerActive() const { return polling_.TimerActive(); }
    int RefreshTicks() const { return refreshTicks_; }
    bool Timer1Active() const { return timer1_.isActive(); }

    // The camera of a lane, null before the cameras were started.
    static TCarnoCamera* Camera(int lane) { return LaneCamera(static_cast<LaneIndex>(lane)); }

    // LaneEventSink: called on a camera thread, handled on the window thread.
    bool HoldsBack(int laneCode, const std::string& gbkPlate) override;
    void PostLanePlate(int laneCode, PlateEvent event) override;

    // A message box for the operator; inside a step it opens after the step.
    void ShowMessage(const QString& text) override;

  signals:
    void entryPlateChanged(const QString& text);
    void exitPlateChanged(const QString& text);
    void printStateChanged(const QString& text);
    void handledMarkerChanged(const QString& text);
    void statusLineChanged(const QString& text);
    void operatorTextChanged(const QString& text);
    void currentRowChanged(int row);
    void cameraOnlineChanged(int lane, bool online);
    // A plate event taken up on the window thread (WM_LANE_PLATE).
    void lanePlate(int laneCode, const gs::PlateEvent& event);

  private:
    // Every station step starts here, so the order of work is decided in one
    // place; the ledger row its work began is written when it ends. tick: the
    // timer whose tick this is (kept at most once).
    void Step(std::function<void()> work, const void* tick = nullptr);
    void ResetLanes();
    void PrintGridRow(int row);
    // The settings file written; the failure text ("保存设置失败：…") or empty.
    QString WriteSettings();
    void ReportPushListenerFault();
    // The station's states for its health figures; never waits.
    StationSample Sample();
    void ReportSaveFailure(const QString& text);
    void WMLanePlate(int laneCode, const PlateEvent& event, std::chrono::steady_clock::time_point at);
    // Reloads the day's deliveries; when the backend answered, sends the
    // print reports it still owes.
    bool ReloadAndReport();
    void StartKeepingJob();
    // LaneScreen
    bool ReloadDeliveries() override;
    void EntryLaneChanged();

    // Built in the order declared, which matters: each member below takes
    // references to members above it, and some use them while being built
    // (the backend context the step queue; the printer and the workflows the
    // grid of the day's deliveries).
    StationSettings settings_;
    std::unique_ptr<StepQueue> ownSteps_;
    StepQueue& steps_;
    BackendContext backend_{&steps_};
    OfficeLauncher& office_;
    std::unique_ptr<PrintServerJobs> ownPrintJobs_;
    PrintJobLook& printJobs_;
    StationPrompts* prompts_ = nullptr;
    StationHealth health_{settings_, *this, [this] { return Sample(); }, LedgerPath()};
    DayDeliveries deliveries_{backend_, settings_, *this};
    GateLedger ledger_{LedgerPath(), settings_, *this, health_};
    CameraLaneDevices devices_{ledger_};
    BackendLaneOperations laneBackend_{backend_, settings_};
    StationNotePrinter printer_{
        settings_, deliveries_.Grid(), backend_, *this,  devices_, office_, printJobs_,
        steps_,    ledger_.Prints(),   ledger_,  health_};
    std::array<PreviewTarget*, kLaneCount> previewTargets_{};
    bool camerasStarted_ = false;
    RepeatedReads repeatedReads_;
    PictureFiler pictureFiler_;

    QString exitPlate_;
    QString statusLine_;
    QString operatorText_;
    int currentRow_ = StationGrid::kFirstDataRow;
    int refreshTicks_ = 0;
    int refreshPeriod_ = kRefreshPeriodTicks;

    // The entry lane fields as last shown, so that only changes are signalled.
    QString shownEntryPlate_;
    QString shownPrintState_;
    QString shownHandledMarker_;
    EntryLane entryLane_{[this] { EntryLaneChanged(); }};
    EntryWorkflow entry_{settings_,    deliveries_.Grid(), *this,   devices_,
                         laneBackend_, printer_,           ledger_, deliveries_.IdentifiedPlates()};
    ExitWorkflow exit_{
        settings_, deliveries_.Grid(), *this, laneBackend_, ledger_, deliveries_.IdentifiedPlates()};
    EntryPolling polling_{entryLane_,
                          entry_,
                          *this,
                          devices_,
                          laneBackend_,
                          ledger_,
                          QString::fromUtf8(kManualPlateColour),
                          kPrintTimerInterval,
                          steps_};
    LaneEvents events_{settings_,  deliveries_.IdentifiedPlates(),
                       entryLane_, *this,
                       devices_,   entry_,
                       polling_,   exit_,
                       ledger_,    repeatedReads_};

    QTimer timer1_;
    // The keeping job: a minute after the start, then daily.
    QTimer keepingTimer_;
};

}  // namespace gs
