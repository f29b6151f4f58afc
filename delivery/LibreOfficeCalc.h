#pragma once

// The spreadsheet automation of the station on LibreOffice Calc, driven
// through UNO over a pipe.
//
// Usage (window thread):
//
//   gs::LibreOfficeLauncher office({});          // defaults: profile below Log/
//   office.Warm();                               // at start-up: starts the office in the background
//   auto app = office.CreateApplication();       // connects (waits for the office when cold)
//   app->AddWorkbook(gs::JoinPath(gs::AppDir(), "送货单竖打.xlsx"));
//   ...                                          // the members of SpreadsheetAutomation.h
//
// One office process per launcher, kept warm between prints and restarted
// on the next CreateApplication when it died or was killed, or, with no note
// open in it, when it grew past its memory limit or a print found no print
// server (the office keeps failing after the server is back). Every call to
// the office runs under a time limit: when the office does not answer in
// time (a dialog, a hang) its processes are killed and the call throws
// SpreadsheetError; the station never waits longer than the limit. An
// office that went away under a call (its bridge gone, whatever its launcher
// process does) fails the call with "办公软件已退出". The launcher ends the
// office when it is destroyed.
//
// Printing goes to the office's default printer, which is the default
// destination of CUPS as libcups sees it from the office's environment
// (CUPS_SERVER is honoured). A print the office did not hand over fails with
// "无法连接打印服务器（<server>）" when that server takes no connection, else
// with "打印机拒绝了打印任务". The print server names the job as the print
// asks (the office names a job after its document's file, so the workbook
// is stored under that name in the office's temporary folder first); an
// office lost once the print was asked throws OfficeLostInPrint. A hidden
// workbook is closed by CloseWorkbooks or Quit; one made visible (the
// "ExcelOut" way) stays open for the operator.
//
// Threads: one thread (the window thread) uses a launcher and its
// applications; with a waiter each call to the office runs through it (on
// the waiter's worker thread while the window thread goes on painting).
// Ownership: the launcher must outlive the applications it made; the waiter
// must outlive the launcher.

#include "delivery/SpreadsheetAutomation.h"
#include "util/CallWaiter.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace gs {

// Debug log topic of the office's start.
inline constexpr const char* kOfficeLogTopic = "office";

struct OfficeOptions {
    // The office's program folder (soffice, types.rdb, fundamentalrc).
    std::string programDir;  // empty: the folder found at build time
    // The office's own profile; empty: <AppDir>/Log/office-profile. When no
    // file can be written there (a full disk), the office runs on a fresh
    // profile in its temporary folder instead, removed after it.
    std::string profileDir;
    // Where the office's temporary folder is made ("gs-office-<pid>-*", its
    // TMPDIR, removed once it ended); empty: the system's (TMPDIR, /tmp).
    std::string tempDir;
    // Without a display the office runs headless: it prints, but a workbook
    // left open cannot be seen. Empty DISPLAY and WAYLAND_DISPLAY: headless.
    bool headless = true;
    // Settings added to the office's environment, "NAME=value" (tests point
    // CUPS_SERVER at a print server of their own); the station adds none.
    std::vector<std::string> environment;
    // Start up to the first answer.
    std::chrono::milliseconds startLimit{60000};
    // Any single member, a print up to the hand-over to CUPS included.
    std::chrono::milliseconds callLimit{30000};
    // The office keeps a little memory of every note: once its processes
    // hold more than this (KiB), it is started afresh before the next print,
    // unless a note is still open in it. 0: never.
    long recycleAboveKiB = 512 * 1024;
};

// Default options for the station: headless unless a display is there.
OfficeOptions StationOfficeOptions();

class LibreOfficeLauncher : public OfficeLauncher {
  public:
    // waiter: how the calling thread spends each call to the office (null: blocked in it).
    explicit LibreOfficeLauncher(OfficeOptions options, CallWaiter* waiter = nullptr);
    ~LibreOfficeLauncher() override;  // ends the office (Shutdown)
    LibreOfficeLauncher(const LibreOfficeLauncher&) = delete;
    LibreOfficeLauncher& operator=(const LibreOfficeLauncher&) = delete;

    // Starts the office process when none runs and returns without waiting
    // for it (on a fresh profile after asking the office its version); the
    // next CreateApplication connects to it. Throws SpreadsheetError when
    // the program cannot be started, OfficeCannotStart when neither its
    // profile folder nor its temporary folder can take files.
    void Warm();
    std::unique_ptr<SpreadsheetApplication> CreateApplication() override;
    // Its process runs.
    bool Up() const override { return OfficePid() != 0; }

    // The running office: process id of its launcher (0 when none) and the
    // resident memory of all its processes in KiB.
    int OfficePid() const;
    long OfficeResidentKiB() const;
    // Ends the office now (station end, tests); the next use starts a new one.
    // The office is asked to end first, so that it leaves no temporary files.
    void Shutdown();
    // Why the running office is not on the configured profile ("磁盘已满（<folder>）");
    // empty when it is.
    const std::string& ProfileProblem() const { return profileProblem_; }

    struct Session;

  private:
    static bool HasOpenDocuments(Session& session);

    OfficeOptions options_;
    CallWaiter* waiter_;
    std::shared_ptr<Session> session_;
    std::string profileProblem_;
};

}  // namespace gs
