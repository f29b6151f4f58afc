#include "StationCore.h"

#include "StationNotePrinter.h"

#include "backend/CallLogs.h"
#include "backend/DeliveryOps.h"
#include "backend/JsonDoc.h"
#include "backend/Login.h"
#include "backend/ReferenceOps.h"
#include "camera/Snapshot.h"
#include "camera/TCarnoCamera.h"
#include "util/DebugLog.h"
#include "util/GbkText.h"
#include "util/IniAccess.h"
#include "util/IniFile.h"
#include "util/Md5.h"

namespace gs {
namespace {

const char* const kAddressKeys[kLaneCount] = {"inputIp", "inputIp2", "outputIp", "outputIp2"};

// The day's list could not be read: the grid is empty for that reason, not
// because nothing is registered. The call logs say why.
const QString kListFailed = QStringLiteral("调用 【送货单列表接口】 失败！");

// Shows the hourglass for the lifetime of the object.
class BusyScope {
  public:
    explicit BusyScope(StationPrompts* prompts) : prompts_(prompts) {
        if (prompts_)
            prompts_->SetBusy(true);
    }
    ~BusyScope() {
        if (prompts_)
            prompts_->SetBusy(false);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    StationPrompts* prompts_;
};

std::string LaneAddress(const StationSettings& s, int lane) {
    switch (lane) {
        case kEntry1:
            return s.inputIp;
        case kEntry2:
            return s.inputIp2;
        case kExit1:
            return s.outputIp;
        default:
            return s.outputIp2;
    }
}

}  // namespace

StationCore::StationCore(OfficeLauncher& office, StepQueue* steps, QObject* parent)
    : QObject(parent),
      ownSteps_(steps != nullptr ? nullptr : std::make_unique<StepQueue>()),
      steps_(steps != nullptr ? *steps : *ownSteps_),
      office_(office),
      printer_(std::make_unique<StationNotePrinter>(*this, office)) {
    timer1_.setInterval(kTimer1Interval);
    connect(&timer1_, &QTimer::timeout, this, &StationCore::Timer1Timer);
    EntryLaneChanged();
}

void StationCore::Step(std::function<void()> work, const void* tick) {
    steps_.Run(this, std::move(work), tick);
}

StationCore::~StationCore() {
    FormDestroy();
}

void StationCore::FormCreate() {
    identifiedPlates_.clear();
    refreshPeriod_ = kRefreshPeriodTicks;
    manualPlateColour_ = QStringLiteral("黄色");
    try {
        ReadWriteSettings(settings_, 0);
    } catch (const std::exception& e) {
        ErrorLog(std::string("读取设置失败 ") + e.what());
    }
    StartCameras(this);
    camerasStarted_ = true;
    Step([this] { ResetLanes(); });
}

bool StationCore::SaveSettings() {
    const QString failure = WriteSettings();
    if (!failure.isEmpty())
        ReportSaveFailure(failure);
    return failure.isEmpty();
}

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

void StationCore::FormDestroy() {
    timer1_.stop();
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

void StationCore::ResetLanes() {
    BusyScope busy(prompts_);
    entryLane_.Clear();
    SetExitPlate(QString());
    timer1_.stop();
    refreshTicks_ = 0;
    polling_.Stop();

    for (int lane = 0; lane < kLaneCount; ++lane) {
        if (TCarnoCamera* camera = Camera(lane))
            camera->Disconnect();
    }
    for (int lane = 0; lane < kLaneCount; ++lane) {
        TCarnoCamera* camera = Camera(lane);
        const std::string address = Trim(LaneAddress(settings_, lane));
        if (camera && address.find('.') != std::string::npos) {
            camera->Connect(address, previewTargets_[static_cast<size_t>(lane)]);
        }
    }

    backend_.LoggedIn = false;
    identifiedPlates_.clear();
    try {
        backend_.ClearLogin();
        backend_.ServerAddress = settings_.serverIp;
        backend_.UserNo = settings_.userNo;
        backend_.Password = settings_.password;
        RefreshDeliveryGrid();
    } catch (const std::exception& e) {
        ErrorLog(std::string("车道复位出错：") + e.what());
    } catch (...) {
        ErrorLog("车道复位出错");
    }
    // The periodic refresh is what retries a failed step; it must not stay off.
    timer1_.start();
}

void StationCore::LoadIdentifyList() {
    identifiedPlates_.clear();
    try {
        JsonDoc doc;
        std::string error;
        if (!doc.Parse(GetIdentifyList(backend_, ServerAddress(), "0", ""), error))
            throw std::runtime_error(error);
        if (!doc.CodeIsZero()) {
            FailLog(CompactJson(doc.Root()));
            return;
        }
        for (const Json& vehicle : JsonDoc::ArrayAt(JsonDoc::ObjectAt(doc.Root(), "result"), "list")) {
            identifiedPlates_.append(QString::fromStdString(doc.Field(vehicle, "carNumber")));
        }
    } catch (const std::exception& e) {
        ErrorLog(e.what());
    }
}

bool StationCore::EnsureLoggedIn() {
    if (backend_.LoggedIn)
        return true;
    backend_.LoggedIn =
        Login(backend_, settings_.serverIp, settings_.userNo, Md5Lower(settings_.password), true);
    if (backend_.LoggedIn)
        LoadIdentifyList();
    return backend_.LoggedIn;
}

bool StationCore::RefreshDeliveryGrid() {
    // The rows shown stay until the new list is there: the window paints while the backend answers.
    const auto failed = [this] {
        grid_.ClearDataRows();
        SetCurrentRow(StationGrid::kFirstDataRow);
        SetStatusLine(kListFailed);
        return false;
    };
    SetStatusLine(QString());
    bool listed = false;
    {
        BusyScope busy(prompts_);
        // Without a login the list cannot be read; a vehicle is then not
        // called unregistered, and every reload tries the login again.
        if (!EnsureLoggedIn()) {
            SetOperatorText(QStringLiteral("未知 --- 首次未登录"));
            return failed();
        }
        SetOperatorText(QString::fromStdString(backend_.LoginUserName));
        try {
            const DetailListReply reply = GetDetailDeliverRows(backend_, ServerAddress(), "", "0", "1", "");
            switch (reply.outcome) {
                case ListOutcome::Refused:
                    FailLog(reply.text);
                    break;
                case ListOutcome::Malformed:
                    ErrorLog(reply.error);
                    return failed();
                case ListOutcome::Listed:
                    listed = true;
                    if (reply.details.empty()) {
                        grid_.ClearDataRows();
                    } else {
                        DebugLog(reply.text, "printShipList");
                        grid_.LoadDetails(reply.details, QString::fromStdString(settings_.imageUrl));
                    }
                    SetCurrentRow(StationGrid::kFirstDataRow);
                    break;
            }
        } catch (const std::exception& e) {
            ErrorLog(e.what());
            return failed();
        }
    }
    if (!listed) {
        grid_.ClearDataRows();
        SetCurrentRow(StationGrid::kFirstDataRow);
    }
    ShowInYardCount();
    if (!listed)
        SetStatusLine(kListFailed);
    return listed;
}

void StationCore::ShowInYardCount() {
    int count = GetCountCar(backend_, ServerAddress());
    if (count == -1) {
        SetStatusLine(QStringLiteral("调用 【在场车辆统计接口】 失败！"));
        count = 0;
    }
    grid_.SetInYardCount(count);
}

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
                    RefreshDeliveryGrid();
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
        refreshTicks_ = 0;
        // A reload that logged in anew has loaded the identified list already.
        const bool wasLoggedIn = backend_.LoggedIn;
        RefreshDeliveryGrid();
        if (wasLoggedIn)
            LoadIdentifyList();
        entryLane_.Clear();
        SetExitPlate(QString());
    });
}

void StationCore::ckb1Click() {
    Step([this] {
        refreshTicks_ = 0;
        RefreshDeliveryGrid();
    });
}

void StationCore::BtnCaptureClick() {
    Step([] {
        if (EntryCamera1())
            EntryCamera1()->Capture();
    });
}

NotePrintOutcome StationCore::PrintDeliverNotes(const QString& mode, int row) {
    return printer_->PrintDeliverNotes(mode, row);
}

void StationCore::OpenBothEntryBarriers() {
    devices_.OpenEntryBarriers(devices_.ConnectedEntryCamera());
}

void StationCore::AdvGrid1ButtonClick(int row) {
    if (!grid_.IsDataRow(row))
        return;
    // The click names the delivery of its row; a reload before its turn may have moved it.
    const QString detailId = grid_.Cell(row, kColDetailId);
    Step([this, row, detailId] {
        if (grid_.IsDataRow(row) && grid_.Cell(row, kColDetailId) == detailId)
            PrintGridRow(row);
    });
}

void StationCore::PrintGridRow(int row) {
    if (!grid_.HasButton(row))
        return;
    SetCurrentRow(row);
    const QString carNumber = grid_.Cell(row, kColCarNumber).trimmed();
    if (carNumber.compare(EntryPlate().trimmed(), Qt::CaseInsensitive) != 0) {
        DebugLog((carNumber + QStringLiteral("手工点击打印")).toStdString(), "emissionStandards");
        PrintDeliverNotes(QStringLiteral("PrintOut"), row);
        ShowInYardCount();
        return;
    }
    const QString marker = grid_.Cell(row, kColMarker);
    // A note printed here whose report was lost is not a first print: the
    // vehicle was let in with it already.
    const bool firstPrint =
        ((marker == QLatin1String("0") && grid_.Cell(row, kColFlag) == QLatin1String("0")) ||
         (marker == QLatin1String("1") && grid_.Cell(row, kColPrintTime).isEmpty())) &&
        !printer_->PrintedButUnreported(row);
    if (firstPrint) {
        entryLane_.RestartEntry();
        const bool printed = PrintDeliverNotes(QStringLiteral("PrintOut"), row).Succeeded();
        ShowInYardCount();
        // No note in the driver's hand, no entry.
        if (!printed)
            return;
        entryLane_.LetIn();
        DebugLog((EntryPlate() + QStringLiteral("手工点击打印")).toStdString(), "emissionStandards");
        OpenBothEntryBarriers();
    } else {
        PrintDeliverNotes(QStringLiteral("PrintOut"), row);
        ShowInYardCount();
    }
}

void StationCore::PrintCurrentRowToSpreadsheet() {
    Step([this] {
        if (grid_.Cell(currentRow_, kColCarNumber).trimmed().isEmpty())
            return;
        PrintDeliverNotes(QStringLiteral("ExcelOut"), currentRow_);
    });
}

void StationCore::ApplySettings(const StationSettings& settings) {
    Step([this, settings] {
        const int width = settings_.leftPanelWidth;
        settings_ = settings;
        settings_.leftPanelWidth = width;
        const QString failure = WriteSettings();
        ResetLanes();
        // Reported after the reset, whose grid load clears the status line.
        if (!failure.isEmpty())
            ReportSaveFailure(failure);
    });
}

bool StationCore::TestLogin(const std::string& serverAddress, const std::string& userNo,
                            const std::string& password) {
    BusyScope busy(prompts_);
    BackendContext probe(&steps_);
    return Login(probe, serverAddress, userNo, Md5Lower(password), false);
}

void StationCore::PostLanePlate(int laneCode, PlateEvent event) {
    QMetaObject::invokeMethod(
        this,
        [this, laneCode, e = std::move(event)] { Step([this, laneCode, e] { WMLanePlate(laneCode, e); }); },
        Qt::QueuedConnection);
}

void StationCore::WMLanePlate(int laneCode, const PlateEvent& event) {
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
    try {
        SavePlateEventPictures(event);
    } catch (const std::exception& e) {
        DebugLog(e.what(), "logImage");
    }
    emit lanePlate(laneCode, event);
    const QString plate = QString::fromStdString(GbkToUtf8(event.plateText));
    if (lane == kEntry1 || lane == kEntry2)
        events_.AtEntry(plate, QString::fromStdString(GbkToUtf8(event.plateColour)), lane);
    else
        events_.AtExit(plate, lane);
}

void StationCore::btnInputPlateClick() {
    Step([this] {
        const QString plate = EntryPlate().trimmed();
        if (plate.isEmpty())
            return;
        polling_.Stop();
        entryLane_.RestartEntry();
        if (entry_.ProcessEntry(plate, manualPlateColour_, true, devices_.ConnectedEntryCamera()))
            entryLane_.LetIn();
    });
}

void StationCore::BtnPrintClick() {
    Step([this] { polling_.BtnPrintClick(); });
}

void StationCore::BtnOutputPlateClick() {
    Step([this] {
        const QString plate = exitPlate_.trimmed();
        if (!plate.isEmpty())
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
    return RefreshDeliveryGrid();
}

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

void StationCore::SetCurrentRow(int row) {
    if (row == currentRow_)
        return;
    currentRow_ = row;
    emit currentRowChanged(row);
}

}  // namespace gs
