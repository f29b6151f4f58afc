/*
 * Coordinates the station window: camera reads, button clicks and timers each become a step on one
 * step queue, and Step closes the ledger record after every step. The constructor either borrows
 * the step queue and print-job look it is given or makes its own. FormCreate reads settings, opens
 * the ledger, starts cameras and queues ResetLanes, which reconnects lanes and restarts the
 * refresh and keeping timers. Plates from cameras go through PostLanePlate to this object's thread
 * and then into a step. The setters emit their change signals only when a value actually differs.
 */
#include "StationCore.h"

#include "backend/CallLogs.h"
#include "backend/Login.h"
#include "camera/TCarnoCamera.h"
#include "ledger/LedgerText.h"
#include "util/DebugLog.h"
#include "util/GbkText.h"
#include "util/IniAccess.h"
#include "util/IniFile.h"
#include "util/Md5.h"

namespace gs {

// A null steps or printJobs makes an object of its own, and steps_ or printJobs_ refers to that;
// the own print jobs are built with the queue in use.
StationCore::StationCore(OfficeLauncher& office, StepQueue* steps, PrintJobLook* printJobs, QObject* parent)
    : QObject(parent),
      ownSteps_(steps != nullptr ? nullptr : std::make_unique<StepQueue>()),
      steps_(steps != nullptr ? *steps : *ownSteps_),
      office_(office),
      ownPrintJobs_(printJobs != nullptr
                        ? nullptr
                        : std::make_unique<PrintServerJobs>(std::vector<std::string>{}, &steps_)),
      printJobs_(printJobs != nullptr ? *printJobs : *ownPrintJobs_) {
    timer1_.setInterval(kTimer1Interval);
    connect(&timer1_, &QTimer::timeout, this, &StationCore::Timer1Timer);
    connect(&keepingTimer_, &QTimer::timeout, this, &StationCore::StartKeepingJob);
    backend_.Observer = &health_;
    // Emits the entry lane's plate, print state and marker from the start wherever they differ
    // from the shown fields' initial values.
    EntryLaneChanged();
}

// Every step ends with ledger_.Finish(), so whatever the work began in the ledger is closed before
// the next step runs.
void StationCore::Step(std::function<void()> work, const void* tick) {
    steps_.Run(
        this,
        [this, work = std::move(work)] {
            work();
            ledger_.Finish();
        },
        tick);
}

// ResetLanes first starts this timer with kFirstKeepingDelay; each run restarts it at
// kKeepingInterval and applies the retention in the current settings.
void StationCore::StartKeepingJob() {
    keepingTimer_.start(kKeepingInterval);
    ledger_.ApplyRetention(settings_.Retention());
}

StationCore::~StationCore() {
    FormDestroy();
}

void StationCore::FormCreate() {
    deliveries_.ForgetIdentifiedPlates();
    refreshPeriod_ = kRefreshPeriodTicks;
    try {
        // A failed read is logged, and the station carries on with whatever settings_ already
        // holds.
        ReadWriteSettings(settings_, 0);
    } catch (const std::exception& e) {
        ErrorLog(std::string("读取设置失败 ") + e.what());
    }
    ledger_.Open();
    StartCameras(this);
    camerasStarted_ = true;
    // Runs as a step, after the cameras are started, like every other change to the lanes.
    Step([this] { ResetLanes(); });
    health_.Apply();
}

bool StationCore::SaveSettings() {
    const QString failure = WriteSettings();
    if (!failure.isEmpty())
        ReportSaveFailure(failure);
    return failure.isEmpty();
}

// Returns an empty string on success, or the logged error text, so that callers can report it at a
// time of their choosing.
QString StationCore::WriteSettings() {
    try {
        ReadWriteSettings(settings_, 1);
        return QString();
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("保存设置失败：") + QString::fromStdString(e.what());
        ErrorLog(text.toStdString());
        return text;
    }
}

void StationCore::ReportSaveFailure(const QString& text) {
    // Otherwise the next start would quietly run on the old settings.
    SetStatusLine(text);
    ShowMessage(text);
}

// Called by the destructor as well; timers and polling are stopped on every call, but cameras only
// while camerasStarted_ is set, so they are stopped once.
void StationCore::FormDestroy() {
    health_.Stop();
    timer1_.stop();
    keepingTimer_.stop();
    polling_.Stop();
    if (!camerasStarted_)
        return;
    camerasStarted_ = false;
    try {
        StopCameras();
    } catch (...) {
        // Nothing more can be done while the station closes.
    }
}

// The order matters: the timer and polling stop and all cameras disconnect before the new
// push-listener settings and duplicate window apply and the cameras reconnect. Exceptions from
// login and reload are caught, so the timers below always restart.
void StationCore::ResetLanes() {
    BusyScope busy(*this);
    entryLane_.Clear();
    SetExitPlate(QString());
    timer1_.stop();
    refreshTicks_ = 0;
    polling_.Stop();

    for (int lane = 0; lane < kLaneCount; ++lane) {
        if (TCarnoCamera* camera = Camera(lane))
            camera->Disconnect();
    }
    SetPushListenerSettings(settings_.PushListener());
    repeatedReads_.SetWindow(settings_.dupSeconds);
    for (int lane = 0; lane < kLaneCount; ++lane) {
        TCarnoCamera* camera = Camera(lane);
        const auto index = static_cast<LaneIndex>(lane);
        const std::string address = Trim(LaneCameraAddress(settings_, index));
        // An address without a dot counts as no camera configured, so an empty address leaves that
        // lane disconnected.
        if (!camera || address.find('.') == std::string::npos)
            continue;
        PreviewTarget* preview = previewTargets_[static_cast<size_t>(lane)];
        if (settings_.cameras[static_cast<size_t>(lane)].Bridged())
            camera->ConnectBridged(address, settings_.BridgedParts(index, address), preview);
        else
            camera->Connect(address, preview);
    }

    // The old login is dropped and the identified list forgotten before the new server, user and
    // password take effect, so the reload logs in anew.
    backend_.LoggedIn = false;
    deliveries_.ForgetIdentifiedPlates();
    try {
        backend_.ClearLogin();
        backend_.ServerAddress = settings_.serverIp;
        backend_.UserNo = settings_.userNo;
        backend_.Password = settings_.password;
        ReloadAndReport();
    } catch (const std::exception& e) {
        ErrorLog(std::string("车道复位出错：") + e.what());
    } catch (...) {
        ErrorLog("车道复位出错");
    }
    ReportPushListenerFault();
    // The periodic refresh is what retries a failed step; it must not stay off.
    timer1_.start();
    // Keeping times that changed take effect from the next run, a minute on.
    keepingTimer_.start(kFirstKeepingDelay);
}

void StationCore::ReportPushListenerFault() {
    // An empty text means the push listener has no problem to report.
    const std::string fault = ICE_IPCSDK_PushListenerFault();
    if (fault.empty())
        return;
    // Bridged cameras cannot reach the station: their lanes are blind.
    const std::string text = "相机推送无法接收：" + fault;
    ErrorLog(text);
    SetStatusLine(QString::fromStdString(text));
}

// Builds a snapshot for display from settings and live handles. A lane is connected when its
// handle is nonzero and online only if the SDK status for that handle is also nonzero.
StationSample StationCore::Sample() {
    StationSample sample;
    StationStatus& s = sample.status;
    for (int lane = 0; lane < kLaneCount; ++lane) {
        const auto index = static_cast<LaneIndex>(lane);
        StationStatus::Camera camera;
        camera.name = LaneCameraName(index);
        camera.caption = LaneCaption(camera.name);
        const std::string address = Trim(LaneCameraAddress(settings_, index));
        if (address.find('.') != std::string::npos)
            camera.address = address;
        camera.kind = settings_.cameras[static_cast<size_t>(lane)].Bridged() ? "标准设备" : "相机协议";
        if (const TCarnoCamera* lanCamera = Camera(lane)) {
            const ICE_HANDLE handle = lanCamera->ConnectionHandle();
            camera.connected = handle != 0;
            camera.online = handle != 0 && ICE_IPCSDK_GetStatus(handle) != 0;
            sample.cameraReconnects[static_cast<size_t>(lane)] = ICE_IPCSDK_GetReconnects(handle);
        }
        s.cameras.push_back(camera);
    }
    s.backendLoggedIn = backend_.LoggedIn;
    s.backendAddress = settings_.serverIp;
    s.officeUp = office_.Up();
    s.pollingActive = polling_.TimerActive();
    s.pollingPlate = polling_.PollPlate().toStdString();
    // Counts through PrintRecords::Unreported, so prints known only to this run's memory are
    // included.
    s.unreportedPrints = static_cast<std::int64_t>(ledger_.Prints().Unreported().size());
    return sample;
}

// Unreported prints are reported again only after a successful reload of the day's deliveries.
bool StationCore::ReloadAndReport() {
    const bool loaded = deliveries_.Reload();
    if (loaded)
        printer_.ReportUnreportedPrints();
    return loaded;
}

void StationCore::ShowInYardCount() {
    deliveries_.ShowInYardCount();
}

// With refreshPeriod_ of 3 and ticks at 0, timeouts take ticks to 1, 2 and 3, and the fourth
// timeout refreshes and leaves ticks at 1. From then on a refresh comes every third timeout. The
// timer is stopped during the refresh so that no timeouts queue up behind it.
void StationCore::Timer1Timer() {
    Step(
        [this] {
            if (refreshTicks_ >= refreshPeriod_) {
                timer1_.stop();
                try {
                    for (int lane = 0; lane < kLaneCount; ++lane) {
                        if (TCarnoCamera* camera = Camera(lane))
                            emit cameraOnlineChanged(lane, camera->RefreshStatus());
                    }
                    ReloadAndReport();
                } catch (...) {
                    // A failed periodic refresh waits for the next period.
                }
                timer1_.start();
                refreshTicks_ = 0;
            }
            ++refreshTicks_;
        },
        &timer1_);
}

void StationCore::BtnRefershClick() {
    Step([this] {
        // Resetting the tick count postpones the next periodic refresh by a full period.
        refreshTicks_ = 0;
        // A reload that logged in anew has loaded the identified list already.
        const bool wasLoggedIn = backend_.LoggedIn;
        ReloadAndReport();
        if (wasLoggedIn)
            deliveries_.LoadIdentifyList();
        // After a manual refresh the entry lane and the exit plate start empty.
        entryLane_.Clear();
        SetExitPlate(QString());
    });
}

void StationCore::ckb1Click() {
    Step([this] {
        refreshTicks_ = 0;
        ReloadAndReport();
    });
}

void StationCore::BtnCaptureClick() {
    Step([] {
        if (EntryCamera1())
            EntryCamera1()->Capture();
    });
}

void StationCore::AdvGrid1ButtonClick(int row) {
    if (!Grid().IsDataRow(row))
        return;
    // The click names the delivery of its row; a reload before its turn may have moved it.
    const QString detailId = ReadDeliveryRow(Grid(), row).detailId;
    Step([this, row, detailId] {
        // Checked again at its turn: a row that no longer holds the same delivery prints nothing.
        if (Grid().IsDataRow(row) && ReadDeliveryRow(Grid(), row).detailId == detailId)
            PrintGridRow(row);
    });
}

// Always recorded as a reprint. A row whose plate differs from the entry plate only prints. For
// the entry plate, a note not yet printed restarts the entry and, once printed, lets the truck in
// and opens the barriers. A note already printed prints again without opening anything.
void StationCore::PrintGridRow(int row) {
    if (!Grid().HasButton(row))
        return;
    SetCurrentRow(row);
    const DeliveryRow delivery = ReadDeliveryRow(Grid(), row);
    LedgerStart start;
    start.plate = delivery.plate;
    start.action = LedgerOutcome::kReprint;
    ledger_.Begin(start);
    ledger_.Matched(delivery);
    const QString printOut = QStringLiteral("PrintOut");
    if (delivery.plate.compare(EntryPlate().trimmed(), Qt::CaseInsensitive) != 0) {
        DebugLog((delivery.plate + QStringLiteral("手工点击打印")).toStdString(), kEntryLogTopic);
        printer_.PrintDeliverNotes(printOut, delivery);
        ShowInYardCount();
        return;
    }
    // A note that may be printed already prints here: the operator asked for it.
    if (printer_.FirstPrintOf(delivery) != FirstPrint::kPrinted) {
        entryLane_.RestartEntry();
        const bool printed = printer_.PrintDeliverNotes(printOut, delivery).Succeeded();
        ShowInYardCount();
        // No note in the driver's hand, no entry.
        if (!printed)
            return;
        entryLane_.LetIn();
        DebugLog((EntryPlate() + QStringLiteral("手工点击打印")).toStdString(), kEntryLogTopic);
        // A barrier that fails to open is not reported here.
        devices_.OpenEntryBarriers(devices_.ConnectedEntryCamera(), BarrierFailure::kIgnored);
    } else {
        printer_.PrintDeliverNotes(printOut, delivery);
        ShowInYardCount();
    }
}

void StationCore::PrintCurrentRowToSpreadsheet() {
    Step([this] {
        // currentRow_ is read when the step runs; a row without a plate prints nothing.
        const DeliveryRow delivery = ReadDeliveryRow(Grid(), currentRow_);
        if (delivery.plate.isEmpty())
            return;
        printer_.PrintDeliverNotes(QStringLiteral("ExcelOut"), delivery);
    });
}

void StationCore::ApplySettings(const StationSettings& settings) {
    Step([this, settings] {
        // The panel width kept in memory survives; only the rest of the incoming settings replaces
        // settings_.
        const int width = settings_.leftPanelWidth;
        settings_ = settings;
        settings_.leftPanelWidth = width;
        const QString failure = WriteSettings();
        // The lanes are reset with the new settings even when writing them failed.
        ResetLanes();
        health_.Apply();
        // Reported after the reset, whose grid load clears the status line.
        if (!failure.isEmpty())
            ReportSaveFailure(failure);
    });
}

bool StationCore::TestLogin(const std::string& serverAddress, const std::string& userNo,
                            const std::string& password) {
    BusyScope busy(*this);
    // A separate backend context is used, so the station's own login state is untouched by the
    // test; the password is sent as its lowercase MD5.
    BackendContext probe(&steps_);
    return Login(probe, serverAddress, userNo, Md5Lower(password), false);
}

bool StationCore::HoldsBack(int laneCode, const std::string& gbkPlate) {
    // The camera's plate arrives as GBK and is converted before the comparison; the lane code only
    // chooses between the entry and the exit side.
    return repeatedReads_.HoldBack(IsEntryLaneCode(laneCode) ? LaneSide::kEntry : LaneSide::kExit,
                                   QString::fromStdString(GbkToUtf8(gbkPlate)));
}

void StationCore::PostLanePlate(int laneCode, PlateEvent event) {
    // The time is taken on the calling thread at arrival, so the ledger keeps the time of the read
    // rather than the time its step ran.
    const auto at = std::chrono::steady_clock::now();
    QMetaObject::invokeMethod(
        this,
        [this, laneCode, at, e = std::move(event)] {
            Step([this, laneCode, at, e] { WMLanePlate(laneCode, e, at); });
        },
        Qt::QueuedConnection);
}

// A lane code matching no camera, or a lane that is not online, is dropped with no ledger record
// and no signal.
void StationCore::WMLanePlate(int laneCode, const PlateEvent& event,
                              std::chrono::steady_clock::time_point at) {
    LaneIndex lane = kNoLane;
    for (const LaneIndex candidate : {kEntry1, kEntry2, kExit1, kExit2}) {
        const TCarnoCamera* camera = LaneCamera(candidate);
        if (camera && camera->LaneCode == laneCode) {
            lane = candidate;
            break;
        }
    }
    if (lane == kNoLane || !devices_.Online(lane))
        return;
    LedgerStart start;
    start.camera = lane;
    // The ledger gets trimmed plate and colour texts, while the event handlers below receive the
    // untrimmed plate.
    start.plate = QString::fromStdString(GbkToUtf8(event.plateText)).trimmed();
    start.colour = QString::fromStdString(GbkToUtf8(event.plateColour)).trimmed();
    start.at = at;
    start.pictures = pictureFiler_.File(event);
    emit lanePlate(laneCode, event);
    ledger_.Begin(start);
    const QString plate = QString::fromStdString(GbkToUtf8(event.plateText));
    // A held-back read is still recorded in the ledger and signalled, but only events_.HeldBack
    // handles it.
    if (event.heldBack)
        events_.HeldBack(plate, lane);
    else if (IsEntryLane(lane))
        events_.AtEntry(plate, QString::fromStdString(GbkToUtf8(event.plateColour)), lane);
    else
        events_.AtExit(plate, lane);
}

void StationCore::btnInputPlateClick() {
    Step([this] {
        const QString plate = EntryPlate().trimmed();
        // An empty entry plate leaves everything unchanged, including polling.
        if (plate.isEmpty())
            return;
        polling_.Stop();
        entryLane_.RestartEntry();
        LedgerStart start;
        start.plate = plate;
        start.colour = QString::fromUtf8(kManualPlateColour);
        start.action = LedgerOutcome::kManualEntry;
        ledger_.Begin(start);
        // The truck is let in only when ProcessEntry returns true.
        if (entry_.ProcessEntry(plate, start.colour, true, devices_.ConnectedEntryCamera()))
            entryLane_.LetIn();
    });
}

void StationCore::BtnPrintClick() {
    Step([this] { polling_.BtnPrintClick(); });
}

void StationCore::BtnOutputPlateClick() {
    Step([this] {
        // An empty exit plate leaves the ledger untouched.
        const QString plate = exitPlate_.trimmed();
        if (plate.isEmpty())
            return;
        LedgerStart start;
        start.plate = plate;
        start.action = LedgerOutcome::kManualExit;
        ledger_.Begin(start);
        exit_.ProcessExit(plate, true);
    });
}

void StationCore::ShowMessage(const QString& text) {
    // Read at its turn: a station closing without anyone at the screen has none.
    steps_.AfterStep(this, [this, text] {
        if (prompts_)
            prompts_->ShowMessage(text);
    });
}

bool StationCore::ReloadDeliveries() {
    refreshTicks_ = 0;
    return ReloadAndReport();
}

// Each of the three shown values is emitted only when it differs from what was last shown.
void StationCore::EntryLaneChanged() {
    if (shownEntryPlate_ != entryLane_.Plate()) {
        shownEntryPlate_ = entryLane_.Plate();
        emit entryPlateChanged(shownEntryPlate_);
    }
    if (shownPrintState_ != entryLane_.PrintState()) {
        shownPrintState_ = entryLane_.PrintState();
        emit printStateChanged(shownPrintState_);
    }
    if (shownHandledMarker_ != entryLane_.HandledMarker()) {
        shownHandledMarker_ = entryLane_.HandledMarker();
        emit handledMarkerChanged(shownHandledMarker_);
    }
}

namespace {

// True when the text differed and was taken.
bool Assign(QString& member, const QString& text) {
    if (member == text)
        return false;
    member = text;
    return true;
}

}  // namespace

void StationCore::SetExitPlate(const QString& t) {
    if (Assign(exitPlate_, t))
        emit exitPlateChanged(t);
}
void StationCore::SetStatusLine(const QString& t) {
    if (Assign(statusLine_, t))
        emit statusLineChanged(t);
}
void StationCore::SetOperatorText(const QString& t) {
    if (Assign(operatorText_, t))
        emit operatorTextChanged(t);
}

void StationCore::SetBusy(bool busy) {
    // Without prompts attached, the busy state is shown nowhere.
    if (prompts_)
        prompts_->SetBusy(busy);
}

void StationCore::SetCurrentRow(int row) {
    // The same row again emits nothing.
    if (row == currentRow_)
        return;
    currentRow_ = row;
    emit currentRowChanged(row);
}

}  // namespace gs
