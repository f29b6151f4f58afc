/*
 * Routes a camera's plate read to the entry or exit workflow and records the outcomes decided
 * here, a repeat or an identified vehicle. A repeat at the entry is judged by the EntryLane state;
 * one at the exit by the exit plate field, which AtExit fills itself.
 */
#include "LaneEvents.h"

#include "PlateText.h"

#include "util/DebugLog.h"

namespace gs {

LaneEvents::LaneEvents(const StationSettings& settings, const QStringList& identifiedPlates,
                       EntryLane& entryLane, LaneScreen& screen, LaneDevices& devices, EntryWorkflow& entry,
                       EntryPolling& polling, ExitWorkflow& exit, LaneLedger& ledger,
                       const RepeatedReads& repeatedReads)
    : settings_(settings),
      identifiedPlates_(identifiedPlates),
      entryLane_(entryLane),
      screen_(screen),
      devices_(devices),
      entry_(entry),
      polling_(polling),
      exit_(exit),
      ledger_(ledger),
      repeatedReads_(repeatedReads) {}

void LaneEvents::AtEntry(const QString& plateText, const QString& colourText, LaneIndex camera) {
    const QString plate = plateText.trimmed();
    const QString colour = colourText.trimmed();
    devices_.ShowAtEntry(plate);
    // A vehicle that was not read is neither checked nor refused.
    if (plate.isEmpty())
        return;
    // The pre-check comes before the repeat check and TakeUp, so a vehicle refused on emissions is
    // checked again on each read.
    if (settings_.EmissionControlOn() && !entry_.PassesEmissionPreCheck(plate, colour))
        return;
    if (entryLane_.AlreadyDealtWith(plate)) {
        ledger_.Outcome(LedgerOutcome::kDuplicate);
        return;
    }
    entryLane_.TakeUp(plate);
    // Polling stops once a plate is taken up; after a failed entry BtnPrintClick is called again,
    // unless the note may already be printed.
    polling_.Stop();
    if (IsIdentified(plate, identifiedPlates_)) {
        ledger_.Outcome(LedgerOutcome::kIdentified);
        devices_.OpenGate(camera);
        entryLane_.LetIn();
        return;
    }
    // manual is false: a camera's entry shows no message box.
    if (entry_.ProcessEntry(plate, colour, false, camera)) {
        entryLane_.LetIn();
    } else {
        entryLane_.Fail();
        if (!entry_.LastEntryAwaitsTheOperator())
            polling_.BtnPrintClick();
    }
}

void LaneEvents::AtExit(const QString& plateText, LaneIndex camera) {
    const QString plate = plateText.trimmed();
    if (plate.isEmpty())
        return;
    const QString field = screen_.ExitPlate().trimmed();
    // Case-insensitive: "abc123" read while the field holds "ABC123" counts as a repeat; an empty
    // field never matches.
    if (!field.isEmpty() && field.compare(plate, Qt::CaseInsensitive) == 0) {
        ledger_.Outcome(LedgerOutcome::kDuplicate);
        return;
    }
    screen_.SetExitPlate(plate);
    devices_.ShowAtExit(plate);
    if (IsIdentified(plate, identifiedPlates_)) {
        ledger_.Outcome(LedgerOutcome::kIdentified);
        devices_.OpenGate(camera);
    } else {
        exit_.ProcessExit(plate, false);
    }
}

void LaneEvents::HeldBack(const QString& plateText, LaneIndex camera) {
    // Example: "A12345" at kEntry1 with a 10-second window gives "A12345 入口10秒内重复识别,已忽略".
    const QString text = plateText.trimmed() +
                         (IsEntryLane(camera) ? QStringLiteral(" 入口") : QStringLiteral(" 出口")) +
                         QStringLiteral("%1秒内重复识别,已忽略").arg(repeatedReads_.WindowSeconds());
    screen_.SetStatusLine(text);
    DebugLog(text.toStdString(), kRepeatedReadLogTopic);
    ledger_.Outcome(LedgerOutcome::kDuplicate);
}

}  // namespace gs
