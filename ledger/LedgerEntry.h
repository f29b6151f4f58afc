#pragma once

// One row of the gate ledger: a plate event or an operator action that
// started a workflow, with everything the station did about it.
//
// Threads: plain values, any thread. Failure: none.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gs {

// How an event ended. The names are stored in the ledger and used as metric
// labels; keep them as they are.
enum class LedgerOutcome {
    kEntered,          // let in with a note printed now
    kPrintedBefore,    // let in, its note was printed before ("已打印")
    kNotRegistered,    // no delivery of the day for the plate
    kListFailed,       // the day's list could not be read
    kNoSchedule,       // no consignor on duty for the supplier
    kEmissionRefused,  // below the emission standard
    kVehicleUnknown,   // the backend knows no emission data of the vehicle
    kPrintFailed,      // the note could not be printed
    kIdentified,       // a vehicle of the identified list: barrier without checks
    kDuplicate,        // the same plate again within the repeat interval
    kExitDeparted,     // the exit marked the delivery departed
    kExitOther,        // every other exit outcome
    kManualEntry,      // the operator's entry button
    kManualExit,       // the operator's exit button
    kReprint,          // the operator printed a note again
};
inline constexpr int kLedgerOutcomeCount = 15;

const char* OutcomeName(LedgerOutcome outcome);
std::optional<LedgerOutcome> OutcomeFromName(std::string_view name);
// The operator's words for an outcome (the ledger window's filter and column).
const char* OutcomeCaption(LedgerOutcome outcome);

enum class EmissionCheck { kNotChecked, kPassed, kRefused, kUnknownVehicle };
enum class PrintResult { kNone, kPrinted, kLeftOpen, kFailed, kMaybePrinted };
enum class ReportResult { kNone, kReported, kFailed };

const char* EmissionCheckName(EmissionCheck value);  // "", "passed", "refused", "unknown_vehicle"
const char* PrintResultName(PrintResult value);      // "", "printed", "left_open", "failed", "maybe_printed"
const char* ReportResultName(ReportResult value);    // "", "reported", "failed"
std::optional<EmissionCheck> EmissionCheckFromName(std::string_view name);
std::optional<PrintResult> PrintResultFromName(std::string_view name);
std::optional<ReportResult> ReportResultFromName(std::string_view name);

// A barrier the event opened: its camera ("entry1" ...) and when, Unix ms.
struct BarrierOpening {
    std::string camera;
    std::int64_t timeMs = 0;
    bool operator==(const BarrierOpening& other) const {
        return camera == other.camera && timeMs == other.timeMs;
    }
};

struct LedgerEntry {
    std::int64_t id = 0;      // given by the store; 0 before
    std::int64_t timeMs = 0;  // the event, Unix ms
    std::string camera;       // "entry1", "entry2", "exit1", "exit2"; empty for an action without one
    std::string cameraAddress;
    std::string plate;  // as read (or typed)
    std::string colour;
    int gridNumber = 0;  // the grid's 序号 it matched; 0: none
    std::string detailId;
    std::string deliverNo;  // delivery note number
    LedgerOutcome outcome = LedgerOutcome::kNotRegistered;
    std::string outcomeText;  // the station's own words (status line) for it
    std::string account;      // logged-in account, for the operator's actions
    EmissionCheck emission = EmissionCheck::kNotChecked;
    std::string emissionMessage;
    std::string consignor;
    PrintResult print = PrintResult::kNone;
    ReportResult report = ReportResult::kNone;
    std::vector<BarrierOpening> barriers;
    std::optional<double> eventToBarrierMs;  // from the event to the first barrier command
    std::vector<std::string> pictures;       // relative to the station folder
    std::string hash;                        // hex SHA-256, given by the store

    // The text the chain hashes: every field but id and hash, in a fixed order.
    std::string CanonicalText() const;
};

// A print of a delivery's note, as the ledger keeps it across restarts. The
// key is the detail id with the plate: two details the backend gives the same
// id must not share a record.
struct PrintKey {
    std::string detailId;
    std::string plate;
    bool operator<(const PrintKey& other) const {
        return detailId != other.detailId ? detailId < other.detailId : plate < other.plate;
    }
    bool operator==(const PrintKey& other) const {
        return detailId == other.detailId && plate == other.plate;
    }
};

enum class PrintState {
    kBegan,     // the office was asked; the end is not known
    kPrinted,   // the print succeeded, the backend has not taken the report
    kReported,  // the backend took the report
};

struct PrintRecord {
    PrintKey key;
    PrintState state = PrintState::kBegan;
    std::int64_t beganMs = 0;
    std::string printTime;  // the time printed on the note
    std::string deliverNo;
    bool ship = false;  // a ship's note: reported as a ship's print
};

}  // namespace gs
