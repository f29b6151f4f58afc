/*
 * Runs a copy of the station executable with its ledger command-line options and checks the exit
 * code, standard output, standard error and any exported file. Each test gets a temporary folder
 * with the copy, a Log folder for the ledger and an output folder for the captured streams.
 * WriteLedger stores five rows through LedgerStore. Station runs the copy without display
 * variables, then asserts that no settings folder or debug log appeared, so a command that fell
 * through to a full start fails the test. The codes seen are 0 for success, 1 for a failed verify
 * or export and 2 for a malformed command line.
 */
#include "CsvRows.h"
#include "TempAppDir.h"
#include "ledger/LedgerStore.h"
#include "util/Clock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

// The POSIX process environment, a null-terminated array that EnvironmentWithoutDisplay walks.
extern char** environ;

namespace gs {
namespace {

namespace fs = std::filesystem;

// exitCode stays -1 when the spawn fails or the child ends without exiting normally, for example
// when a signal kills it.
struct ProcessRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Local midnight of the given day, in milliseconds since the epoch, as the ledger's times are
// kept.
std::int64_t LocalMidnightMs(int year, int month, int day) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               LocalTime(year, month, day).time_since_epoch())
        .count();
}

// The environment of a shell without a display: were the station to start,
// it could not open a window and would fail.
std::vector<std::string> EnvironmentWithoutDisplay() {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        // The name is the text before the first '='. An entry without one is kept whole as its
        // name.
        const std::string name = text.substr(0, text.find('='));
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM")
            environment.push_back(text);
    }
    return environment;
}

// Runs a program to its end, its output in files beside it.
ProcessRun RunProgram(const std::vector<std::string>& args, const std::string& outputFolder) {
    // Both streams go to files truncated on each run, so ReadFile sees only this run's output.
    const std::string outPath = outputFolder + "/stdout.txt";
    const std::string errPath = outputFolder + "/stderr.txt";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // Standard input comes from /dev/null, so the child never waits for input.
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> argv;
    // The strings in args outlive the spawn, so their buffers can serve as argv.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment = EnvironmentWithoutDisplay();
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);

    ProcessRun run;
    pid_t pid = 0;
    // posix_spawnp searches PATH when argv[0] has no slash, which is how sqlite3 is found.
    const int spawned = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    // posix_spawnp returns the error number itself rather than setting errno.
    if (spawned != 0) {
        run.err = std::string("cannot start ") + args[0] + ": " + std::strerror(spawned);
        return run;
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    // The files are read only after waitpid, so the child has finished writing them.
    run.out = test::ReadFile(outPath);
    run.err = test::ReadFile(errPath);
    return run;
}

// A station folder with a copy of the executable, so that its Log folder is
// the temporary one, and a ledger of rows around the days 2026-03-01..02.
class LedgerCommandTest : public ::testing::Test {
  protected:
    LedgerCommandTest() {
        // With default options, copy_file throws if the target already exists.
        fs::copy_file(GATE_STATION_EXE, dir_.File("gate-station"));
        fs::create_directories(dir_.File("Log"));
        fs::create_directories(dir_.File("output"));
    }

    void WriteLedger() {
        std::string error;
        auto store = LedgerStore::Open(LedgerFile(), LedgerStore::Access::kReadWrite, error);
        ASSERT_TRUE(store) << error;
        const std::int64_t firstDay = LocalMidnightMs(2026, 3, 1);
        // Worked span: firstDay through dayAfterLast - 1 covers two whole local days. The rows at
        // firstDay - 1 and dayAfterLast fall outside it. 12 * 3600 * 1000 is 43,200,000 ms, noon
        // of the first day.
        const std::int64_t dayAfterLast = LocalMidnightMs(2026, 3, 3);
        // Ids 1..5: before, the first ms, midday, the last ms, after.
        for (const std::int64_t timeMs :
             {firstDay - 1, firstDay, firstDay + 12 * 3600 * 1000, dayAfterLast - 1, dayAfterLast}) {
            LedgerEntry entry;
            entry.timeMs = timeMs;
            entry.camera = "entry1";
            entry.plate = "苏A12345";
            entry.outcome = LedgerOutcome::kEntered;
            ASSERT_TRUE(store->Append(entry, error)) << error;
        }
    }

    ProcessRun Station(const std::vector<std::string>& args) {
        std::vector<std::string> command = {dir_.File("gate-station")};
        command.insert(command.end(), args.begin(), args.end());
        // The captured streams land in the output folder, away from Log.
        ProcessRun run = RunProgram(command, dir_.File("output"));
        // Nothing of the station ran: no settings saved, no log written.
        EXPECT_FALSE(fs::exists(dir_.File("bin"))) << "the station started";
        EXPECT_FALSE(fs::exists(dir_.File("Log/Debug"))) << "the station started";
        return run;
    }

    std::string LedgerFile() const { return dir_.File("Log/ledger.db"); }
    std::string Output(const std::string& name) const { return dir_.File("output/" + name); }

    test::TempAppDir dir_;
};

// All five rows are checked, and stdout holds exactly the count and the verdict.
TEST_F(LedgerCommandTest, VerifyFindsAnIntactLedger) {
    WriteLedger();
    const ProcessRun run = Station({"--ledger-verify"});

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "rows checked: 5\nintact\n");
    EXPECT_EQ(run.err, "");
}

// Row 3's plate is changed through the sqlite3 command-line tool, bypassing LedgerStore. Verify
// must exit 1 and name row 3 as the first broken row.
TEST_F(LedgerCommandTest, VerifyNamesTheFirstChangedRow) {
    WriteLedger();
    const ProcessRun change =
        RunProgram({"sqlite3", LedgerFile(), "UPDATE events SET plate='X' WHERE id=3"}, dir_.File("output"));
    ASSERT_EQ(change.exitCode, 0) << change.err;

    const ProcessRun run = Station({"--ledger-verify"});

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("broken at row 3: "), std::string::npos) << run.out;
}

// Verify must fail on stderr with the ledger path and must not create the file.
TEST_F(LedgerCommandTest, VerifyWithoutALedgerSaysSo) {
    const ProcessRun run = Station({"--ledger-verify"});

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("there is no ledger at " + LedgerFile()), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(LedgerFile()));
}

// Both formats must hold the three rows inside the span, ids 2, 3 and 4, and leave no .part file
// behind. The xlsx must begin with the zip signature.
TEST_F(LedgerCommandTest, ExportTakesBothDaysWholeInLocalTime) {
    WriteLedger();
    for (const char* name : {"march.csv", "march.xlsx"}) {
        SCOPED_TRACE(name);
        const ProcessRun run = Station({"--ledger-export", "2026-03-01", "2026-03-02", Output(name)});

        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("rows written: 3\nfile: " + Output(name) + "\n"), std::string::npos)
            << run.out;
        EXPECT_TRUE(fs::is_regular_file(Output(name)));
        EXPECT_FALSE(fs::exists(Output(name) + ".part"));
    }
    const std::string csv = test::ReadFile(Output("march.csv"));
    EXPECT_EQ(csv.rfind("\xEF\xBB\xBF编号,时间,", 0), 0u);
    EXPECT_EQ(test::CsvRowIds(csv), (std::vector<std::string>{"2", "3", "4"}));
    EXPECT_EQ(test::ReadFile(Output("march.xlsx")).rfind("PK", 0), 0u);
}

// One day alone, the second, holds only id 4, its last millisecond. The day before the span holds
// only id 1. A range without rows still succeeds, with a header and no data rows.
TEST_F(LedgerCommandTest, ExportOfOneDayAndOfAnEmptyRange) {
    WriteLedger();
    const struct {
        const char* from;
        const char* to;
        std::vector<std::string> ids;
    } cases[] = {
        {"2026-03-02", "2026-03-02", {"4"}},
        {"2026-02-28", "2026-02-28", {"1"}},
        {"2026-04-01", "2026-04-30", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + c.to);
        const ProcessRun run = Station({"--ledger-export", c.from, c.to, Output("range.csv")});

        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(test::CsvRowIds(test::ReadFile(Output("range.csv"))), c.ids);
    }
}

// Export into a folder that does not exist exits 1, and stderr names that folder.
TEST_F(LedgerCommandTest, AFailedExportSaysWhy) {
    WriteLedger();
    const ProcessRun run =
        Station({"--ledger-export", "2026-03-01", "2026-03-02", Output("missing/march.csv")});

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("文件夹不存在：" + Output("missing")), std::string::npos) << run.err;
}

// Each malformed line must exit 2 with the usage on stderr and nothing on stdout. The cases
// include unknown options, missing or extra arguments, dates not zero-padded or without dashes,
// February 29 in a non-leap year, month 13, day 0, a trailing space, a start after the end,
// another extension and a -platform option before the command.
TEST_F(LedgerCommandTest, AWrongCommandLineGetsTheUsage) {
    WriteLedger();
    const std::vector<std::vector<std::string>> commandLines = {
        {"--ledger"},
        {"--ledger-check"},
        {"--ledger-verify", "now"},
        {"--ledger-verify", "--ledger-verify"},
        {"-platform", "offscreen", "--ledger-verify"},
        {"--ledger-export"},
        {"--ledger-export", "2026-03-01", "2026-03-02"},
        {"--ledger-export", "2026-03-01", "2026-03-02", "a.csv", "b.csv"},
        {"--ledger-export", "2026-3-01", "2026-03-02", "a.csv"},
        {"--ledger-export", "2026-03-01", "20260302", "a.csv"},
        {"--ledger-export", "2026-02-29", "2026-03-02", "a.csv"},
        {"--ledger-export", "2026-13-01", "2026-13-02", "a.csv"},
        {"--ledger-export", "2026-03-00", "2026-03-02", "a.csv"},
        {"--ledger-export", "2026-03-01 ", "2026-03-02", "a.csv"},
        {"--ledger-export", "2026-03-03", "2026-03-02", "a.csv"},
        {"--ledger-export", "2026-03-01", "2026-03-02", "a.txt"},
        {"--ledger-export", "2026-03-01", "2026-03-02", "a.xls"},
    };
    for (const std::vector<std::string>& args : commandLines) {
        std::string shown;
        // Brackets make empty or space-padded arguments visible in the trace.
        for (const std::string& arg : args) shown += "[" + arg + "]";
        SCOPED_TRACE(shown);
        const ProcessRun run = Station(args);

        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("usage:"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(fs::exists(dir_.File("a.csv")));
}

}  // namespace
}  // namespace gs
