/*
 * Recognises the ledger options on the command line and runs the verify or export command against
 * the ledger opened read-only, writing progress and results to out and errors to err.
 * RunLedgerCommand first looks for any argument starting with the ledger prefix. If there is none,
 * it returns nothing and the station starts. Otherwise it checks the exact argument shape, parses
 * and orders the two days and checks the file extension before calling Verify or Export. Both open
 * the store through OpenLedger, which reports a missing file before trying to open it. Export
 * turns the inclusive day range into a millisecond range between local midnights.
 */
#include "LedgerCommand.h"

#include "LedgerExport.h"
#include "LedgerStore.h"
#include "util/AppDir.h"
#include "util/Clock.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gs {
namespace {

// Any argument beginning with this, even a misspelt one such as "--ledger-x", makes the command
// line a ledger command, so it ends in the usage text and exit code 2 rather than starting the
// station.
constexpr const char* kLedgerOptionPrefix = "--ledger";
constexpr const char* kVerifyOption = "--ledger-verify";
constexpr const char* kExportOption = "--ledger-export";

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kWrongCommandLine = 2;

void PrintUsage(std::ostream& err) {
    err << "usage:\n"
           "  gate-station --ledger-verify\n"
           "      checks the hash chain of the ledger (Log/ledger.db)\n"
           "  gate-station --ledger-export FROM TO FILE\n"
           "      writes the rows of the days FROM to TO (yyyy-MM-dd, both included, local time)\n"
           "      to FILE, a .csv or .xlsx file\n";
}

// A calendar day as parsed, with no time zone; the zone enters only in LocalMidnightMs.
struct Day {
    int year = 0;
    int month = 0;
    int day = 0;
};

// Gregorian rule: 2024 is leap, 1900 is not (divisible by 100), 2000 is (divisible by 400).
bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12; ParseDay checks that before calling this, so the index stays inside
    // the table.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Exactly "yyyy-MM-dd" naming a day of the calendar.
std::optional<Day> ParseDay(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    // Every character other than the two dashes must be a digit, so the stoi calls below cannot
    // throw and signs or spaces are refused.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9'))
            return std::nullopt;
    }
    const Day day{std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)), std::stoi(text.substr(8, 2))};
    // Impossible days are rejected by the month's length, e.g. 2023-02-29 (28 days) but not
    // 2024-02-29; years before 1970 lie before Unix time.
    if (day.year < 1970 || day.month < 1 || day.month > 12 || day.day < 1 ||
        day.day > DaysInMonth(day.year, day.month))
        return std::nullopt;
    return day;
}

// Compares field by field, year first; equal days are not after each other, so FROM equal to TO is
// a one-day range.
bool IsAfter(const Day& a, const Day& b) {
    if (a.year != b.year)
        return a.year > b.year;
    if (a.month != b.month)
        return a.month > b.month;
    return a.day > b.day;
}

// Local midnight at the start of the day, dayOffset days on (mktime carries
// the day over into the next month).
std::int64_t LocalMidnightMs(const Day& day, int dayOffset) {
    return UnixMs(LocalTime(day.year, day.month, day.day + dayOffset));
}

std::unique_ptr<LedgerStore> OpenLedger(std::ostream& err) {
    const std::string path = LedgerPath();
    std::error_code ec;
    // Checked first so that a missing ledger gets its own message naming the path; an error from
    // exists counts as missing.
    if (!std::filesystem::exists(path, ec)) {
        err << "gate-station: there is no ledger at " << path << "\n";
        return nullptr;
    }
    std::string error;
    auto store = LedgerStore::Open(path, LedgerStore::Access::kReadOnly, error);
    if (!store)
        err << "gate-station: cannot open the ledger " << path << ": " << error << "\n";
    return store;
}

int Verify(std::ostream& out, std::ostream& err) {
    const std::unique_ptr<LedgerStore> store = OpenLedger(err);
    if (!store)
        return kFailed;
    const LedgerVerification verification = store->Verify();
    out << "rows checked: " << verification.rowsChecked << "\n";
    if (verification.intact) {
        out << "intact\n";
        return kDone;
    }
    // A firstBadId of 0 means no row was named bad, so the failure lies in running the check
    // rather than in the chain.
    if (verification.firstBadId != 0)
        out << "broken at row " << verification.firstBadId << ": " << verification.reason << "\n";
    else
        out << "the check could not run: " << verification.reason << "\n";
    return kFailed;
}

int Export(const Day& from, const Day& to, const std::string& file, std::ostream& out, std::ostream& err) {
    const std::unique_ptr<LedgerStore> store = OpenLedger(err);
    if (!store)
        return kFailed;
    LedgerFilter filter;
    filter.fromMs = LocalMidnightMs(from, 0);
    // The end is midnight at the start of the day after TO, so the last day is covered whole: FROM
    // and TO both 2026-03-01 give midnight of the 1st to midnight of the 2nd.
    filter.toMs = LocalMidnightMs(to, 1);
    int lastTenth = 0;
    const ExportResult result =
        ExportLedger(*store, filter, file, [&out, &lastTenth](std::int64_t done, std::int64_t total) {
            // Prints only when a new tenth is crossed: with 2500 rows, a call at done=1000 gives
            // tenth 4 and prints 40%; a total of 0 counts as 100%. The callback always returns
            // true, so this export is never cancelled.
            const int tenth = total > 0 ? static_cast<int>(done * 10 / total) : 10;
            if (tenth > lastTenth) {
                lastTenth = tenth;
                out << "exported " << done << " of " << total << " rows (" << tenth * 10 << "%)\n"
                    << std::flush;
            }
            return true;
        });
    if (!result.ok) {
        err << "gate-station: the export failed: " << result.error << "\n";
        return kFailed;
    }
    std::error_code ec;
    // The absolute path lets the operator find a relative FILE; if it cannot be worked out, the
    // name as given is printed.
    const std::filesystem::path written = std::filesystem::absolute(file, ec);
    out << "rows written: " << result.rows << "\n"
        << "file: " << (ec ? file : written.string()) << "\n";
    return kDone;
}

}  // namespace

std::string LedgerPath() {
    return JoinPath(LogDir(), "ledger.db");
}

std::optional<int> RunLedgerCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    // argv[0] is the program name and is skipped.
    const std::vector<std::string> args(argv + 1, argv + argc);
    bool anyLedgerOption = false;
    for (const std::string& arg : args)
        anyLedgerOption = anyLedgerOption || arg.rfind(kLedgerOptionPrefix, 0) == 0;
    if (!anyLedgerOption)
        return std::nullopt;

    // Each command takes only its exact argument count; an extra or missing argument falls through
    // to the usage text.
    if (args.size() == 1 && args[0] == kVerifyOption)
        return Verify(out, err);
    if (args.size() == 4 && args[0] == kExportOption) {
        const std::optional<Day> from = ParseDay(args[1]);
        const std::optional<Day> to = ParseDay(args[2]);
        if (!from || !to) {
            // Each failed check prints its own message and then falls through to the usage text
            // with exit code 2.
            err << "gate-station: dates are written yyyy-MM-dd, e.g. 2026-03-01\n";
        } else if (IsAfter(*from, *to)) {
            err << "gate-station: FROM comes after TO\n";
        } else if (!ExportFormatOf(args[3])) {
            err << "gate-station: the file must end in .csv or .xlsx\n";
        } else {
            return Export(*from, *to, args[3], out, err);
        }
    }
    PrintUsage(err);
    return kWrongCommandLine;
}

}  // namespace gs
