/*
 * Runs one vehicle's entry. ProcessEntry reloads the day's list, finds the plate's row and decides
 * from the note's first-print state whether the vehicle is already registered, may have been
 * printed, or must be registered. Register checks the consignor schedule and, when enabled, the
 * emission standard, prints the note, then opens the barriers and announces. Each outcome goes to
 * the ledger and mostly also to the status line, the entry speaker and the entry display;
 * awaitsTheOperator_ marks an interrupted print the operator must check.
 */
#include "EntryWorkflow.h"

#include "PlateText.h"

#include "util/DebugLog.h"

namespace gs {
namespace {

const QString kNoVehicleInfo = QStringLiteral("无此车辆信息请联系管理员");
const QString kNotEuroV = QStringLiteral("没达到国五排放标准");

void EntryLog(const QString& text) {
    DebugLog(text.toStdString(), kEntryLogTopic);
}

// A message holding this phrase is treated as an unknown vehicle; any other failed check counts as
// a refused emission standard.
bool SaysNoResult(const std::string& message) {
    return message.find("无结果") != std::string::npos;
}

}  // namespace

EntryWorkflow::EntryWorkflow(const StationSettings& settings, StationGrid& grid, LaneScreen& screen,
                             LaneDevices& devices, LaneBackend& backend, DeliveryNotePrinter& printer,
                             LaneLedger& ledger, const QStringList& identifiedPlates)
    : settings_(settings),
      identifiedPlates_(identifiedPlates),
      grid_(grid),
      screen_(screen),
      devices_(devices),
      backend_(backend),
      printer_(printer),
      ledger_(ledger) {}

bool EntryWorkflow::ProcessEntry(const QString& plate, const QString& colour, bool manual, LaneIndex camera) {
    bool result = false;
    // Reset on each run, so the flag reflects only the latest entry.
    awaitsTheOperator_ = false;
    const bool listed = screen_.ReloadDeliveries();
    // An empty grid skips the search and counts as no row.
    const int row =
        NoDeliveriesListed(grid_)
            ? -1
            : FindDeliveryRow(grid_, plate,
                              PlateMatching{settings_.ForgivesConfusedCharacter(), &identifiedPlates_});
    if (!listed) {
        // Without the day's list nothing is known of the vehicle, so it is not
        // sent away as unregistered; the status line says the list failed.
        ledger_.Outcome(LedgerOutcome::kListFailed);
    } else if (row < 0) {
        NotRegistered(plate);
    } else {
        screen_.SetCurrentRow(row);
        const DeliveryRow delivery = ReadDeliveryRow(grid_, row);
        ledger_.Matched(delivery);
        // A row without a known marker is logged as not registered but gets no announcement and no
        // message box.
        if (delivery.kind == DeliveryKind::kNone) {
            ledger_.Outcome(LedgerOutcome::kNotRegistered);
            return false;  // neither a vehicle's nor a ship's delivery
        }
        const FirstPrint firstPrint = printer_.FirstPrintOf(delivery);
        // An already printed note counts as entered without printing again or opening the barriers
        // here.
        if (firstPrint == FirstPrint::kPrinted) {
            AlreadyRegistered(delivery.plate);
            result = true;
        } else if (firstPrint == FirstPrint::kMaybePrinted) {
            MaybePrinted(delivery.plate);
            // Returns before the manual message box; the status line asks the operator to check
            // the printer.
            return false;
        } else {
            switch (Register(delivery, colour, camera)) {
                case Registration::kRefused:
                case Registration::kPrintFailed:
                case Registration::kMaybePrinted:
                    // The status line says why; the operator reads it there.
                    return false;
                case Registration::kLetIn:
                    result = true;
                    break;
            }
        }
    }
    // A manual entry repeats the final status line in a message box; the early returns above skip
    // it.
    if (manual)
        screen_.ShowMessage(screen_.StatusLine());
    return result;
}

EntryWorkflow::Registration EntryWorkflow::Register(const DeliveryRow& delivery, const QString& colour,
                                                    LaneIndex camera) {
    const QString& plate = delivery.plate;  // the number as the grid holds it; the texts use it from here on
    // The schedule is asked only when the row names no consignor; a named consignor goes straight
    // on.
    if (delivery.Consignor().isEmpty() && !HasConsignorToday(delivery))
        return Registration::kRefused;
    if (settings_.EmissionControlOn()) {
        std::string message;
        if (!backend_.CheckEmissionStandards(plate.toStdString(), colour.toStdString(), message)) {
            const QString msg = QString::fromStdString(message);
            if (SaysNoResult(message)) {
                VehicleUnknown(plate, colour, msg);
            } else {
                // A vehicle's own delivery and a ship's delivery get different refusal wording on
                // the status line.
                const QString status = delivery.kind == DeliveryKind::kVehicle
                                           ? QStringLiteral("没达到排放标准,不能抬杠")
                                           : kNotEuroV + QStringLiteral(",不能抬杠");
                EmissionNotMet(plate + status + msg, plate, colour, msg);
            }
            return Registration::kRefused;
        }
        // A pass is recorded only when the control is on; with it off nothing about emissions
        // reaches the ledger.
        ledger_.Emission(EmissionCheck::kPassed, QString::fromStdString(message));
    }

    const NotePrintOutcome printed = printer_.PrintDeliverNotes(QStringLiteral("PrintOut"), delivery);
    // An interrupted print may have left a note, so it is not reported as a print failure on the
    // status line; MaybePrinted asks the operator to check.
    if (printed.result == NotePrintResult::kMaybePrinted) {
        MaybePrinted(plate);
        return Registration::kMaybePrinted;
    }
    if (!printed.Succeeded()) {
        // No note in the driver's hand: no entry, and the polling takes over.
        screen_.SetStatusLine(QStringLiteral("车号") + plate + QStringLiteral(" 打印失败！") +
                              QString::fromStdString(printed.failure));
        ledger_.Outcome(LedgerOutcome::kPrintFailed);
        return Registration::kPrintFailed;
    }
    // From here the entry counts as done: the note is printed, so a barrier failure below is only
    // reported and still returns kLetIn.
    ledger_.Outcome(LedgerOutcome::kEntered);
    screen_.SetStatusLine(QStringLiteral("车号") + plate + QStringLiteral(" 打印成功！"));
    EntryLog(plate + QStringLiteral("自动打印成功！"));
    screen_.ShowInYardCount();
    OpenBarriers(delivery, camera);
    devices_.SpeakAtEntry(QStringLiteral("车号 ") + plate + QStringLiteral(" 登记成功"));
    devices_.ShowAtEntry(plate + QStringLiteral(" 登记成功"));
    return Registration::kLetIn;
}

bool EntryWorkflow::HasConsignorToday(const DeliveryRow& delivery) {
    // The day comes from the note's print time, or from the backend's clock when none was printed.
    QString time = delivery.PrintTimeOfDay();
    if (time.isEmpty())
        time = QString::fromStdString(backend_.GetSysTime());
    // An empty time gives today's local date.
    const BackendDay day = BackendDayOf(time.toStdString());
    const QString supplierId = delivery.supplierId.trimmed();
    const QString supplierName = delivery.supplierName.trimmed();
    // Any non-empty consignor name for the supplier and day counts as a schedule.
    if (!backend_.GetConsignorName(supplierId.toStdString(), day).empty())
        return true;
    ledger_.Outcome(LedgerOutcome::kNoSchedule);
    Announce(supplierId + supplierName + QStringLiteral("今天没有货主排班,不能抬杠"),
             supplierName + QStringLiteral("今天没有货主排班"),
             delivery.plate + QStringLiteral("今天没有货主排班"));
    return false;
}

void EntryWorkflow::OpenBarriers(const DeliveryRow& delivery, LaneIndex camera) {
    // Without a connected camera there is no lane to open; only a ship's delivery logs that.
    if (camera == kNoLane) {
        if (delivery.kind == DeliveryKind::kShipByVehicle)
            EntryLog(delivery.plate + QStringLiteral("摄像头连接失败！"));
        return;
    }
    if (!devices_.OpenEntryBarriers(camera, BarrierFailure::kStopsTheOther)) {
        screen_.SetStatusLine(QStringLiteral("车号") + delivery.plate +
                              QStringLiteral(" 打印成功！打开道闸失败？"));
        EntryLog(delivery.plate + QStringLiteral("抬杠失败！"));
        return;
    }
    EntryLog(delivery.plate + QStringLiteral("抬杠成功！"));
}

// Checks the emission standard alone, with the same unknown-vehicle and refusal handling as
// Register; a pass is also spoken at the entry and logged.
bool EntryWorkflow::PassesEmissionPreCheck(const QString& plate, const QString& colour) {
    std::string message;
    const bool passes = backend_.CheckEmissionStandards(plate.toStdString(), colour.toStdString(), message);
    const QString msg = QString::fromStdString(message);
    if (passes) {
        ledger_.Emission(EmissionCheck::kPassed, msg);
        devices_.SpeakAtEntry(plate + QStringLiteral("达到国五排放标准,可以进厂"));
        EntryLog(plate + QStringLiteral("(") + colour + QStringLiteral(")达到国五排放标准,可以进厂") + msg);
    } else if (SaysNoResult(message)) {
        VehicleUnknown(plate, colour, msg);
    } else {
        EmissionNotMet(plate + kNotEuroV + QStringLiteral(",不能抬杠") + msg, plate, colour, msg);
    }
    return passes;
}

void EntryWorkflow::Announce(const QString& status, const QString& spoken, const QString& shown) {
    screen_.SetStatusLine(status);
    devices_.SpeakAtEntry(spoken);
    devices_.ShowAtEntry(shown);
}

void EntryWorkflow::NotRegistered(const QString& plate) {
    ledger_.Outcome(LedgerOutcome::kNotRegistered);
    const QString text = QStringLiteral("车号 ") + plate + QStringLiteral(" 未登记");
    Announce(text, text, plate + QStringLiteral(" 未登记"));
}

void EntryWorkflow::AlreadyRegistered(const QString& plate) {
    ledger_.Outcome(LedgerOutcome::kPrintedBefore);
    Announce(QStringLiteral("车号 ") + plate + QStringLiteral(" 已打印"),
             QStringLiteral("车号 ") + plate + QStringLiteral(" 已登记"), plate + QStringLiteral(" 已登记"));
}

void EntryWorkflow::MaybePrinted(const QString& plate) {
    // Read by the caller after ProcessEntry; ProcessEntry clears it at its start.
    awaitsTheOperator_ = true;
    ledger_.Printed(PrintResult::kMaybePrinted, ReportResult::kNone);
    // The print is recorded as maybe printed while the entry outcome counts it as a print failure.
    ledger_.Outcome(LedgerOutcome::kPrintFailed);
    screen_.SetStatusLine(QStringLiteral("车号") + plate +
                          QStringLiteral(" 的送货单可能已打印，请查看打印机；需要重打时请点该行的打印"));
    EntryLog(plate + QStringLiteral("送货单打印中断，可能已打印"));
}

void EntryWorkflow::VehicleUnknown(const QString& plate, const QString& colour, const QString& message) {
    ledger_.Emission(EmissionCheck::kUnknownVehicle, message);
    ledger_.Outcome(LedgerOutcome::kVehicleUnknown);
    Announce(plate + kNoVehicleInfo + QStringLiteral(",不能抬杠") + message, plate + kNoVehicleInfo,
             plate + kNoVehicleInfo);
    EntryLog(plate + QStringLiteral("(") + colour + QStringLiteral(")") + kNoVehicleInfo +
             QStringLiteral(",不能抬杠") + message);
}

void EntryWorkflow::EmissionNotMet(const QString& status, const QString& plate, const QString& colour,
                                   const QString& message) {
    ledger_.Emission(EmissionCheck::kRefused, message);
    ledger_.Outcome(LedgerOutcome::kEmissionRefused);
    Announce(status, plate + kNotEuroV, plate + kNotEuroV);
    EntryLog(plate + QStringLiteral("(") + colour + QStringLiteral(")") + kNotEuroV +
             QStringLiteral(",不能抬杠") + message);
}

}  // namespace gs
