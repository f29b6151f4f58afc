#pragma once

// The station's two ledger commands, run from a shell before anything of the
// station starts (no window, no display, no single-instance lock; the ledger
// opened read-only, so a running station is not disturbed):
//   gate-station --ledger-verify
//   gate-station --ledger-export FROM TO FILE   (yyyy-MM-dd, both days included;
//                                                the extension chooses .csv or .xlsx)
//
// Threads: the main thread, before the application starts. Failure: the exit
// code: 0 done, 1 chain broken or export failed, 2 wrong command line.

#include <optional>
#include <ostream>
#include <string>

namespace gs {

// <AppDir>/Log/ledger.db
std::string LedgerPath();

// None when the command line holds no ledger option (the station starts);
// else the exit code, after writing what was done to out and errors to err.
std::optional<int> RunLedgerCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace gs
