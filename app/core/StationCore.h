#pragma once

#include "StationFormat.h"
#include "StationGrid.h"
#include "StationPrompts.h"
#include "StationSettings.h"
#include "backend/BackendContext.h"
#include "camera/LaneEventSink.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <memory>

namespace gs {

class PreviewTarget;
class TCarnoCamera;

// Lanes in the order of the settings and the display panels.
enum LaneIndex { kEntry1 = 0, kEntry2 = 1, kExit1 = 2, kExit2 = 3, kLaneCount = 4 };

// Everything the station keeps for the whole run, without any widget: the
// configuration, the backend connection, the identified plates, the delivery
// grid, the lane fields and the status line, the cameras and the timers. The
// main window shows this state and forwards the operator's actions to it.
class StationCore : public QObject, public LaneEventSink {
    Q_OBJECT
  public:
    static constexpr int kTimer1Interval = 60000;
    static constexpr int kPrintTimerInterval = 5000;
    static constexpr int kRefreshPeriodTicks = 5;

    // The office launcher makes the spreadsheet application of each delivery-note print.
    explicit StationCore(OfficeLauncher& office, QObject* parent = nullptr);
    ~StationCore() override;

    StationSettings& Settings() { return settings_; }
    const StationFormat& Format() const { return format_; }
    BackendContext& Backend() { return backend_; }
    StationGrid& Grid() { return grid_; }
    const QStringList& IdentifiedPlates() const { return identifiedPlates_; }

    // The window that answers for the operator; it is made after the core.
    void SetPrompts(StationPrompts* prompts) { prompts_ = prompts; }
    StationPrompts* Prompts() const { return prompts_; }
    OfficeLauncher& Office() { return office_; }
    // The live picture of each lane camera goes to its panel.
    void SetPreviewTargets(const std::array<PreviewTarget*, kLaneCount>& targets) {
        previewTargets_ = targets;
    }

    // Window creation after the grid is set up: settings, cameras, lane reset.
    void FormCreate();
    // Writes every setting (window close, confirmed settings dialog). A refused
    // write goes to the error log and is shown to the operator ("保存设置失败：…"
    // on the status line and in a message); false then.
    bool SaveSettings();
    // Window destruction: releases the cameras and the camera SDK.
    void FormDestroy();

    void ResetLanes();
    void LoadIdentifyList();
    void RefreshDeliveryGrid();
    void ShowInYardCount();
    void Timer1Timer();

    // The operator's actions.
    void BtnRefershClick();
    void ckb1Click();
    void BtnCaptureClick();
    // The row's 打印 button. Only a print that succeeded marks the entry lane
    // printed and, on the entry vehicle's first print, opens the entry barriers.
    void AdvGrid1ButtonClick(int row);
    void PrintCurrentRowToSpreadsheet();  // F8
    // Reads the settings back from the dialog's values, saves them and resets the lanes.
    void ApplySettings(const StationSettings& settings);
    // Tests an account without touching the station's login.
    bool TestLogin(const std::string& serverAddress, const std::string& userNo, const std::string& password);

    // Lane fields and labels of the window.
    const QString& EntryPlate() const { return entryPlate_; }
    void SetEntryPlate(const QString& plate);
    const QString& ExitPlate() const { return exitPlate_; }
    void SetExitPlate(const QString& plate);
    const QString& PrintState() const { return printState_; }
    void SetPrintState(const QString& text);
    const QString& HandledMarker() const { return handledMarker_; }
    void SetHandledMarker(const QString& text);
    const QString& StatusLine() const { return statusLine_; }
    void SetStatusLine(const QString& text);
    const QString& OperatorText() const { return operatorText_; }
    void SetOperatorText(const QString& text);
    int CurrentRow() const { return currentRow_; }
    void SetCurrentRow(int row);
    const QString& PollPlate() const { return pollPlate_; }
    int RefreshTicks() const { return refreshTicks_; }
    const QString& ManualPlateColour() const { return manualPlateColour_; }
    bool Timer1Active() const { return timer1_.isActive(); }

    // The camera of a lane, null before the cameras were started.
    static TCarnoCamera* Camera(int lane);
    static TCarnoCamera* CameraByLaneCode(int laneCode);

    // LaneEventSink: called on a camera thread, handled on the window thread.
    void PostLanePlate(int laneCode, PlateEvent event) override;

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
    // The settings file written; the failure text ("保存设置失败：…") or empty.
    QString WriteSettings();
    void ReportSaveFailure(const QString& text);
    void WMLanePlate(int laneCode, const PlateEvent& event);
    NotePrintOutcome PrintDeliverNotes(const QString& mode, int row);
    void OpenBothEntryBarriers();
    std::string ServerAddress() const { return settings_.serverIp; }

    StationSettings settings_;
    StationFormat format_;
    BackendContext backend_;
    QStringList identifiedPlates_;
    StationGrid grid_;
    StationPrompts* prompts_ = nullptr;
    OfficeLauncher& office_;
    std::unique_ptr<DeliveryNotePrinter> printer_;
    std::array<PreviewTarget*, kLaneCount> previewTargets_{};
    bool camerasStarted_ = false;

    QString entryPlate_;
    QString exitPlate_;
    QString printState_ = QStringLiteral("未打印");
    QString handledMarker_ = QStringLiteral("已打印");
    QString statusLine_;
    QString operatorText_;
    int currentRow_ = StationGrid::kFirstDataRow;
    QString pollPlate_;
    int refreshTicks_ = 0;
    int refreshPeriod_ = kRefreshPeriodTicks;
    QString manualPlateColour_;

    QTimer timer1_;
    QTimer printTimer_;
};

}  // namespace gs
