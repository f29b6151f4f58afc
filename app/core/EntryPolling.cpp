/*
 * Drives the entry lane's polling. BtnPrintClick records the plate and starts the print timer;
 * each Tick queues printTimerTimer as a step, which stops once the lane no longer shows that plate
 * unprinted, or else asks the backend through Found. When a note is found the entry workflow runs
 * again inside a ledger record, and the lane is let in if it succeeds.
 */
#include "EntryPolling.h"

#include "PlateText.h"

#include "backend/CallLogs.h"

#include <string>

namespace gs {

EntryPolling::EntryPolling(EntryLane& lane, EntryWorkflow& entry, LaneScreen& screen, LaneDevices& devices,
                           LaneBackend& backend, LaneLedger& ledger, const QString& colour, int intervalMs,
                           StepQueue& steps, QObject* parent)
    : QObject(parent),
      lane_(lane),
      entry_(entry),
      screen_(screen),
      devices_(devices),
      backend_(backend),
      ledger_(ledger),
      steps_(steps),
      colour_(colour) {
    printTimer_.setInterval(intervalMs);
    connect(&printTimer_, &QTimer::timeout, this, &EntryPolling::Tick);
}

void EntryPolling::Tick() {
    steps_.Run(
        this,
        [this] {
            // pollPlate_ is checked again when the step runs, so a Stop between the tick and its
            // turn leaves nothing to do.
            if (!pollPlate_.isEmpty())
                printTimerTimer();
        },
        &printTimer_);
}

void EntryPolling::BtnPrintClick() {
    const QString plate = lane_.Plate().trimmed();
    if (plate.isEmpty())
        return;
    // Any earlier polling is ended first, so only one plate is followed at a time.
    Stop();
    SuccessLog(
        (QStringLiteral("车牌号 ") + plate + QStringLiteral(" 没有入场登记！开启定时轮询 ")).toStdString());
    pollPlate_ = plate;
    printTimer_.start();
    screen_.SetStatusLine(QStringLiteral(" 启动自动轮询 车牌号【") + pollPlate_ + QStringLiteral("】"));
}

void EntryPolling::Stop() {
    printTimer_.stop();
    pollPlate_.clear();
}

void EntryPolling::printTimerTimer() {
    // Following ends when the field changed (compared trimmed and case-insensitive) or the lane's
    // print state turned to printed.
    const bool follows = !pollPlate_.isEmpty() &&
                         pollPlate_.compare(lane_.Plate().trimmed(), Qt::CaseInsensitive) == 0 &&
                         lane_.PrintState() != QStringLiteral("已打印");
    if (!follows) {
        printTimer_.stop();
        screen_.SetStatusLine(QStringLiteral(" 停止自动轮询 车牌号【") + pollPlate_ + QStringLiteral("】"));
        pollPlate_.clear();
        return;
    }
    printTimer_.stop();  // no tick while the backend answers
    if (!Found()) {
        screen_.SetStatusLine(QStringLiteral(" 持续轮询 车牌号【") + pollPlate_ +
                              QStringLiteral("】查找入场登记中"));
        // Restarted only after the look, so the interval counts from the end of each look.
        printTimer_.start();
        return;
    }
    screen_.SetStatusLine(QStringLiteral(" 车牌号【") + pollPlate_ + QStringLiteral("】有入场登记"));
    // Cleared before the workflow runs, so this polling is over whatever the outcome; a failed
    // entry needs another button press.
    pollPlate_.clear();
    LedgerStart start;
    start.camera = devices_.ConnectedEntryCamera();
    start.plate = lane_.Plate().trimmed();
    start.colour = colour_;
    ledger_.Begin(start);
    // false marks the entry as not manual, so ProcessEntry shows no message box.
    if (entry_.ProcessEntry(start.plate, colour_, false, start.camera))
        lane_.LetIn();
    ledger_.Finish();
}

// Looks for the plate's delivery note, then for it without its province character.
bool EntryPolling::Found() {
    const std::string who = (QStringLiteral("车牌号 ") + pollPlate_).toStdString();
    const std::string found = who + " 已有入场登记！ ";
    const DeliverListLook first = backend_.LookForDelivers(pollPlate_.toStdString());
    // An unreadable reply goes to the error log and a refusal to the fail log; both return false
    // and keep the polling going.
    if (!first.readable) {
        ErrorLog(who + " " + first.text);
        return false;
    }
    if (!first.codeZero) {
        FailLog(who + " 一次轮询 " + first.text);
        return false;
    }
    if (first.count > 0) {
        SuccessLog(found);
        return true;
    }
    // The second look uses the plate's digits and letters only, e.g. a province character followed
    // by A12345 is looked up as A12345.
    const QString filtered = FilterChars(pollPlate_, CharFilter::kDigitsAndLetters, false);
    const std::string notYet = who + " 没有入场登记！持续轮询中 ";
    // Without a digit or letter the look would not name a car and find every note.
    if (filtered.isEmpty()) {
        FailLog(notYet);
        return false;
    }
    const DeliverListLook second = backend_.LookForDelivers(filtered.toStdString());
    if (!second.readable) {
        ErrorLog(who + " " + second.text);
        return false;
    }
    if (!second.codeZero) {
        FailLog(who + " 二次轮询 " + second.text);
        return false;
    }
    // Besides an empty filtered plate, no match on both looks is the only case logged as not yet
    // registered.
    if (second.count == 0) {
        FailLog(notYet);
        return false;
    }
    SuccessLog(found);
    return true;
}

}  // namespace gs
