/*
 * Maps the ledger's enumerations to the names stored in the ledger and the captions shown to the
 * operator, and builds the canonical text the hash chain is computed over. Outcomes have a table
 * indexed by enum value, checked against the outcome stored in each row so that a misordered table
 * yields empty strings rather than a wrong name. The other enumerations use plain name arrays
 * indexed by value, whose first value maps to the empty string. Lookups by name scan the tables
 * and give nothing for an unknown name.
 */
#include "LedgerEntry.h"

#include <cmath>
#include <cstdio>

namespace gs {
namespace {

struct OutcomeNames {
    LedgerOutcome outcome;
    const char* name;
    const char* caption;
};

// In the order of the enumeration.
constexpr OutcomeNames kOutcomes[kLedgerOutcomeCount] = {
    {LedgerOutcome::kEntered, "entered", "已入场"},
    {LedgerOutcome::kPrintedBefore, "printed_before", "此前已打印"},
    {LedgerOutcome::kNotRegistered, "not_registered", "未登记"},
    {LedgerOutcome::kListFailed, "list_failed", "列表读取失败"},
    {LedgerOutcome::kNoSchedule, "no_schedule", "无货主排班"},
    {LedgerOutcome::kEmissionRefused, "emission_refused", "排放不达标"},
    {LedgerOutcome::kVehicleUnknown, "vehicle_unknown", "车辆未知"},
    {LedgerOutcome::kPrintFailed, "print_failed", "打印失败"},
    {LedgerOutcome::kIdentified, "identified", "认定车辆"},
    {LedgerOutcome::kDuplicate, "duplicate", "重复识别"},
    {LedgerOutcome::kExitDeparted, "exit_departed", "已出场"},
    {LedgerOutcome::kExitOther, "exit_other", "出口其他"},
    {LedgerOutcome::kManualEntry, "manual_entry", "手动入场"},
    {LedgerOutcome::kManualExit, "manual_exit", "手动出场"},
    {LedgerOutcome::kReprint, "reprint", "补打"},
};

// Uses the enum value as the index, then confirms the row holds that outcome; a value outside 0 to
// 14 or a misordered table gives null, and the public functions then return an empty string.
const OutcomeNames* Find(LedgerOutcome outcome) {
    const int index = static_cast<int>(outcome);
    if (index < 0 || index >= kLedgerOutcomeCount || kOutcomes[index].outcome != outcome)
        return nullptr;
    return &kOutcomes[index];
}

// Indexed by enum value; the first entry is empty, so kNotChecked and kNone are stored as empty
// text and an empty name reads back as them.
constexpr const char* kEmissionNames[] = {"", "passed", "refused", "unknown_vehicle"};
constexpr const char* kPrintNames[] = {"", "printed", "left_open", "failed", "maybe_printed"};
constexpr const char* kReportNames[] = {"", "reported", "failed"};

template <typename Enum, std::size_t N>
const char* NameOf(Enum value, const char* const (&names)[N]) {
    const auto index = static_cast<std::size_t>(value);
    // A value past the array, such as one cast from a bad integer, gives an empty name instead of
    // an index out of the array.
    return index < N ? names[index] : "";
}

template <typename Enum, std::size_t N>
std::optional<Enum> FromName(std::string_view name, const char* const (&names)[N]) {
    // Linear scan where the first match wins, so the names must stay unique for the round trip to
    // hold.
    for (std::size_t i = 0; i < N; ++i) {
        if (name == names[i])
            return static_cast<Enum>(i);
    }
    return std::nullopt;
}

// One field of the canonical text: "<key>=<byte length>:<bytes>\n". The
// length makes the text unambiguous whatever the bytes hold.
void Field(std::string& out, const char* key, std::string_view value) {
    out += key;
    out += '=';
    // E.g. key plate with value "A1" gives "plate=2:A1" and a newline; the length counts bytes, so
    // a Chinese character in UTF-8 counts 3.
    out += std::to_string(value.size());
    out += ':';
    out.append(value.data(), value.size());
    out += '\n';
}

}  // namespace

const char* OutcomeName(LedgerOutcome outcome) {
    const OutcomeNames* found = Find(outcome);
    return found != nullptr ? found->name : "";
}

std::optional<LedgerOutcome> OutcomeFromName(std::string_view name) {
    // Scans by name rather than by index; an unknown name, the empty one included, gives nothing,
    // since no outcome has an empty name.
    for (const OutcomeNames& entry : kOutcomes) {
        if (name == entry.name)
            return entry.outcome;
    }
    return std::nullopt;
}

const char* OutcomeCaption(LedgerOutcome outcome) {
    const OutcomeNames* found = Find(outcome);
    return found != nullptr ? found->caption : "";
}

const char* EmissionCheckName(EmissionCheck value) {
    return NameOf(value, kEmissionNames);
}
const char* PrintResultName(PrintResult value) {
    return NameOf(value, kPrintNames);
}
const char* ReportResultName(ReportResult value) {
    return NameOf(value, kReportNames);
}
std::optional<EmissionCheck> EmissionCheckFromName(std::string_view name) {
    return FromName<EmissionCheck>(name, kEmissionNames);
}
std::optional<PrintResult> PrintResultFromName(std::string_view name) {
    return FromName<PrintResult>(name, kPrintNames);
}
std::optional<ReportResult> ReportResultFromName(std::string_view name) {
    return FromName<ReportResult>(name, kReportNames);
}

// Every field but id and hash, in a fixed order, each with its length. The
// enumerations go in by name (as the store keeps them); the time to the
// barrier with 17 significant digits, which tell every double from every
// other, so that no change of it goes unseen ("-" when absent; negative zero
// as zero and not-a-number as absent, the way the database keeps them).
std::string LedgerEntry::CanonicalText() const {
    std::string out;
    // Room for a typical row so the appends rarely reallocate; longer texts still grow as needed.
    out.reserve(512);
    Field(out, "time_ms", std::to_string(timeMs));
    Field(out, "camera", camera);
    Field(out, "camera_address", cameraAddress);
    Field(out, "plate", plate);
    Field(out, "colour", colour);
    Field(out, "grid_number", std::to_string(gridNumber));
    Field(out, "detail_id", detailId);
    Field(out, "deliver_no", deliverNo);
    Field(out, "outcome", OutcomeName(outcome));
    Field(out, "outcome_text", outcomeText);
    Field(out, "account", account);
    Field(out, "emission", EmissionCheckName(emission));
    Field(out, "emission_message", emissionMessage);
    Field(out, "consignor", consignor);
    Field(out, "print", PrintResultName(print));
    Field(out, "report", ReportResultName(report));
    // The counts of barriers and pictures go in before their items, so the text changes when an
    // item moves between lists or one is dropped.
    Field(out, "barriers", std::to_string(barriers.size()));
    for (const BarrierOpening& barrier : barriers) {
        Field(out, "barrier.camera", barrier.camera);
        Field(out, "barrier.time_ms", std::to_string(barrier.timeMs));
    }
    if (eventToBarrierMs && !std::isnan(*eventToBarrierMs)) {
        // The comparison with 0.0 is also true for -0.0, so both become +0.0 and print as "0".
        const double value = *eventToBarrierMs == 0.0 ? 0.0 : *eventToBarrierMs;
        char text[64];
        // %.17g prints 1234.5 as 1234.5 but 0.1 as 0.10000000000000001, enough digits that the
        // text reads back to the same double.
        std::snprintf(text, sizeof text, "%.17g", value);
        Field(out, "event_to_barrier_ms", text);
    } else {
        Field(out, "event_to_barrier_ms", "-");
    }
    Field(out, "pictures", std::to_string(pictures.size()));
    for (const std::string& picture : pictures)
        Field(out, "picture", picture);
    return out;
}

}  // namespace gs
