/*
 * Keeps one ledger row per event. Begin holds an Event in event_; Matched, Emission, Printed,
 * BarrierOpened and Outcome fill it and are ignored while none is under way; Finish hands a
 * decided row to the writer. Open attaches the print records to a store and creates the writer.
 * Write failures from any thread go to TellFailure, and the writer's success callback clears
 * failing_. ApplyRetention runs at most one keeping job at a time on keeping_.
 */
#include "GateLedger.h"

#include "StationLanePorts.h"

#include "backend/CallLogs.h"
#include "util/AppDir.h"
#include "util/Clock.h"
#include "util/DebugLog.h"

#include <ctime>

namespace gs {
namespace {

// A picture's path as the ledger keeps it: relative to the station folder.
std::string StationRelative(const std::string& path) {
    // Example: with AppDir() "/st", "/st/pic/a.jpg" becomes "pic/a.jpg", while "/stx/a.jpg" does
    // not start with "/st/" and is kept whole.
    const std::string base = AppDir() + "/";
    return path.compare(0, base.size(), base) == 0 ? path.substr(base.size()) : path;
}

RetentionDate Today() {
    // Taken on the window thread and handed to the keeping thread, so the job uses the date it was
    // started on; tm_year counts from 1900 and tm_mon from 0, hence the adjustments.
    const std::time_t now = std::chrono::system_clock::to_time_t(Now());
    std::tm local{};
    localtime_r(&now, &local);
    return RetentionDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string Utf8(const QString& text) {
    return text.toStdString();
}

}  // namespace

GateLedger::GateLedger(std::string path, const StationSettings& settings, LaneScreen& screen,
                       LaneFigures& figures, QObject* parent)
    : QObject(parent),
      settings_(settings),
      screen_(screen),
      figures_(figures),
      path_(std::move(path)),
      prints_(std::make_unique<PrintRecords>([this](const std::string& reason) { TellFailure(reason); })) {}

void GateLedger::Open() {
    // A second Open keeps the writer and print records already made.
    if (writer_)
        return;
    std::string error;
    std::unique_ptr<LedgerStore> store = LedgerStore::Open(path_, LedgerStore::Access::kReadWrite, error);
    // Without a store the print records get none and the failure is reported, but the writer is
    // still created.
    if (store)
        prints_->Attach(std::move(store));
    else
        TellFailure(error);
    writer_ = std::make_unique<LedgerWriter>(
        path_, [this](const std::string& reason) { TellFailure(reason); },
        [this](const LedgerEntry&) { failing_ = false; });
}

GateLedger::~GateLedger() {
    writer_.reset();  // writes what is queued
    // Joined after the writer is reset, because the keeping job's lambda uses this object.
    if (keeping_.joinable())
        keeping_.join();
}

void GateLedger::TellFailure(const std::string& reason) {
    figures_.LedgerWriteFailed();
    // figures_ counts every failure, but only the first since the last successful write reaches
    // the error log and the status line; exchange keeps this true across threads.
    if (failing_.exchange(true))
        return;
    const QString text = QString::fromUtf8(kLedgerFailureText) + QString::fromStdString(reason);
    ErrorLog(text.toStdString());
    // Queued to this object's thread because TellFailure may run on the writer's or the keeping
    // job's thread, while the screen belongs to the window thread.
    QMetaObject::invokeMethod(
        this, [this, text] { screen_.SetStatusLine(text); }, Qt::QueuedConnection);
}

void GateLedger::Begin(LedgerStart start) {
    Event event;
    LedgerEntry& e = event.entry;
    e.timeMs = UnixMs(Now());
    e.camera = LaneCameraName(start.camera);
    e.cameraAddress = LaneCameraAddress(settings_, start.camera);
    e.plate = Utf8(start.plate);
    e.colour = Utf8(start.colour);
    // An operator's action fixes outcome and account now and marks the row decided, so Outcome
    // ignores whatever the workflow reports later.
    if (start.action) {
        e.outcome = *start.action;
        e.account = settings_.userNo;
        event.action = true;
        event.decided = true;
    }
    event.at = start.at;
    event.pictures = std::move(start.pictures);
    event.statusAtBegin = screen_.StatusLine();
    // Replaces any event still under way without writing it.
    event_ = std::move(event);
}

void GateLedger::Finish() {
    if (!event_)
        return;
    Event event = std::move(*event_);
    event_.reset();
    if (!event.decided)
        return;  // nothing came of it (a plate not read, a camera not ours)
    // The text is kept only when the event changed the status line.
    if (screen_.StatusLine() != event.statusAtBegin)
        event.entry.outcomeText = Utf8(screen_.StatusLine());
    // Filed while the lane worked; what is left of the filing is waited for
    // here, after the lane's barrier and texts.
    if (event.pictures.valid()) {
        for (const std::string& picture : event.pictures.get())
            event.entry.pictures.push_back(StationRelative(picture));
    }
    figures_.LaneEventDone(event.entry);
    if (writer_)
        writer_->Post(std::move(event.entry));
}

void GateLedger::BarrierOpened(LaneIndex lane) {
    if (!event_)
        return;
    const auto now = std::chrono::steady_clock::now();
    LedgerEntry& e = event_->entry;
    // Only the delay to the first barrier taken is kept; every opening is listed with its time.
    if (!e.eventToBarrierMs)
        e.eventToBarrierMs = std::chrono::duration<double, std::milli>(now - event_->at).count();
    e.barriers.push_back(BarrierOpening{LaneCameraName(lane), UnixMs(Now())});
}

void GateLedger::Matched(const DeliveryRow& delivery) {
    if (!event_)
        return;
    LedgerEntry& e = event_->entry;
    e.gridNumber = delivery.serial;
    e.detailId = Utf8(delivery.detailId);
    e.deliverNo = Utf8(delivery.deliverNo);
    e.consignor = Utf8(delivery.Consignor());
}

void GateLedger::Emission(EmissionCheck result, const QString& message) {
    if (!event_)
        return;
    event_->entry.emission = result;
    event_->entry.emissionMessage = Utf8(message);
}

void GateLedger::Printed(PrintResult print, ReportResult report) {
    if (!event_)
        return;
    event_->entry.print = print;
    event_->entry.report = report;
}

void GateLedger::Outcome(LedgerOutcome outcome) {
    if (!event_ || event_->action)
        return;
    event_->entry.outcome = outcome;
    event_->decided = true;
}

void GateLedger::ApplyRetention(const RetentionSettings& keeping) {
    // exchange returns true while a job runs, so a second call returns at once; a finished thread
    // is joined before reassignment, since assigning to a joinable std::thread terminates the
    // program.
    if (keepingRuns_.exchange(true))
        return;
    if (keeping_.joinable())
        keeping_.join();
    const std::string stationDir = AppDir();
    const RetentionDate today = Today();
    keeping_ = std::thread([this, keeping, stationDir, today] {
        std::string error;
        // The job opens its own store; when that fails, store.get() hands null to
        // gs::ApplyRetention.
        std::unique_ptr<LedgerStore> store = LedgerStore::Open(path_, LedgerStore::Access::kReadWrite, error);
        const RetentionReport report = gs::ApplyRetention(stationDir, store.get(), keeping, today);
        if (report.ledgerRows > 0)
            DebugLog("通行记录删除 " + std::to_string(report.ledgerRows) + " 条", kRetentionLogTopic);
        for (const std::string& removed : report.removed) DebugLog("删除 " + removed, kRetentionLogTopic);
        for (const std::string& failed : report.errors) DebugLog("未能删除 " + failed, kRetentionLogTopic);
        if (report.lowDisk && report.lowDiskPictureDays > 0) {
            QMetaObject::invokeMethod(
                this, [this] { screen_.SetStatusLine(QString::fromUtf8(kLowDiskText)); },
                Qt::QueuedConnection);
        }
        // Cleared only after the logging, so no new job starts while this one still writes.
        keepingRuns_ = false;
    });
}

bool GateLedger::WaitWritten(std::chrono::milliseconds timeout) {
    return !writer_ || writer_->WaitIdle(timeout);
}

}  // namespace gs
