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

StationCore::StationCore(OfficeLauncher& office, WindowCallWaiter* waiter, QObject* parent)
    : QObject(parent),
      ownWaiter_(waiter != nullptr ? nullptr : std::make_unique<WindowCallWaiter>()),
      waiter_(waiter != nullptr ? *waiter : *ownWaiter_),
      office_(office),
      printer_(std::make_unique<StationNotePrinter>(*this, office)) {
    timer1_.setInterval(kTimer1Interval);
    connect(&timer1_, &QTimer::timeout, this, &StationCore::Timer1Timer);
    EntryLaneChanged();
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
    ResetLanes();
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
    if (prompts_)
        prompts_->ShowMessage(text);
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
    try {
        backend_.ClearLogin();
        backend_.ServerAddress = settings_.serverIp;
        backend_.UserNo = settings_.userNo;
        backend_.Password = settings_.password;
        backend_.LoggedIn =
            Login(backend_, settings_.serverIp, settings_.userNo, Md5Lower(settings_.password), true);
        LoadIdentifyList();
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

bool StationCore::RefreshDeliveryGrid() {
    grid_.ClearDataRows();
    SetCurrentRow(StationGrid::kFirstDataRow);
    if (!backend_.LoggedIn) {
        SetOperatorText(QStringLiteral("未知 --- 首次未登录"));
        SetStatusLine(QString());
        return true;
    }
    SetOperatorText(QString::fromStdString(backend_.LoginUserName));
    SetStatusLine(QString());
    bool listed = false;
    {
        BusyScope busy(prompts_);
        try {
            const DetailListReply reply = GetDetailDeliverRows(backend_, ServerAddress(), "", "0", "1", "");
            switch (reply.outcome) {
                case ListOutcome::Refused:
                    FailLog(reply.text);
                    break;
                case ListOutcome::Malformed:
                    ErrorLog(reply.error);
                    SetStatusLine(kListFailed);
                    return false;
                case ListOutcome::Listed:
                    listed = true;
                    if (!reply.details.empty()) {
                        DebugLog(reply.text, "printShipList");
                        grid_.LoadDetails(reply.details, QString::fromStdString(settings_.imageUrl));
                        SetCurrentRow(StationGrid::kFirstDataRow);
                    }
                    break;
            }
        } catch (const std::exception& e) {
            ErrorLog(e.what());
            SetStatusLine(kListFailed);
            return false;
        }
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
    if (waiter_.Defer([this] { Timer1Timer(); }))
        return;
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
}

void StationCore::BtnRefershClick() {
    refreshTicks_ = 0;
    RefreshDeliveryGrid();
    LoadIdentifyList();
    entryLane_.Clear();
    SetExitPlate(QString());
}

void StationCore::ckb1Click() {
    refreshTicks_ = 0;
    RefreshDeliveryGrid();
}

void StationCore::BtnCaptureClick() {
    if (EntryCamera1())
        EntryCamera1()->Capture();
}

NotePrintOutcome StationCore::PrintDeliverNotes(const QString& mode, int row) {
    return printer_->PrintDeliverNotes(mode, row);
}

void StationCore::OpenBothEntryBarriers() {
    devices_.OpenEntryBarriers(devices_.ConnectedEntryCamera());
}

void StationCore::AdvGrid1ButtonClick(int row) {
    if (!grid_.IsDataRow(row) || !grid_.HasButton(row))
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
    if (grid_.Cell(currentRow_, kColCarNumber).trimmed().isEmpty())
        return;
    PrintDeliverNotes(QStringLiteral("ExcelOut"), currentRow_);
}

void StationCore::ApplySettings(const StationSettings& settings) {
    const int width = settings_.leftPanelWidth;
    settings_ = settings;
    settings_.leftPanelWidth = width;
    const QString failure = WriteSettings();
    ResetLanes();
    // Reported after the reset, whose grid load clears the status line.
    if (!failure.isEmpty())
        ReportSaveFailure(failure);
}

bool StationCore::TestLogin(const std::string& serverAddress, const std::string& userNo,
                            const std::string& password) {
    BusyScope busy(prompts_);
    BackendContext probe(&waiter_);
    return Login(probe, serverAddress, userNo, Md5Lower(password), false);
}

void StationCore::PostLanePlate(int laneCode, PlateEvent event) {
    QMetaObject::invokeMethod(
        this, [this, laneCode, e = std::move(event)] { WMLanePlate(laneCode, e); }, Qt::QueuedConnection);
}

void StationCore::WMLanePlate(int laneCode, const PlateEvent& event) {
    // An event that comes while the backend answers another one waits its turn.
    if (waiter_.Defer([this, laneCode, event] { WMLanePlate(laneCode, event); }))
        return;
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
    const QString plate = EntryPlate().trimmed();
    if (plate.isEmpty())
        return;
    polling_.Stop();
    entryLane_.RestartEntry();
    if (entry_.ProcessEntry(plate, manualPlateColour_, true, devices_.ConnectedEntryCamera()))
        entryLane_.LetIn();
}

void StationCore::BtnOutputPlateClick() {
    const QString plate = exitPlate_.trimmed();
    if (!plate.isEmpty())
        exit_.ProcessExit(plate, true);
}

void StationCore::ShowMessage(const QString& text) {
    if (prompts_)
        prompts_->ShowMessage(text);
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
