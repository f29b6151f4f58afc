#pragma once

// The office process of the station and the time limit of its calls.
//
// OfficeProcess starts LibreOffice in a process group of its own (soffice is
// a launcher that starts the real office as its child), so that Kill ends the
// launcher and the office together; AwaitEnd gives an office asked to end
// the time to do so. CallWatchdog ends a call that the office
// does not answer in time: it runs a callback (killing the office) on its own
// thread when an armed time limit passes, which makes the blocked call return
// with an error.
//
// Threads: OfficeProcess may be killed from the watchdog's thread while the
// window thread uses it; everything else is for one thread. Failure: Start
// throws SpreadsheetError; the rest does not throw.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gs {

class OfficeProcess {
  public:
    OfficeProcess() = default;
    ~OfficeProcess();  // kills the office
    OfficeProcess(const OfficeProcess&) = delete;
    OfficeProcess& operator=(const OfficeProcess&) = delete;

    // Starts the office program with its arguments and this process's
    // environment plus `extraEnvironment` ("NAME=value", replacing the same
    // name), standard streams on /dev/null; returns at once, the office
    // needs a moment before it accepts.
    void Start(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& extraEnvironment);
    // True while the launcher started by Start has not ended.
    bool Running();
    // Ends the whole process group at once (SIGKILL) and reaps the launcher.
    void Kill();
    // Waits up to `limit` for every process of the group to end (an office
    // asked to end), then kills what is left and reaps the launcher. Blocks
    // the calling thread meanwhile.
    void AwaitEnd(std::chrono::milliseconds limit);
    // Process id of the launcher (also the group id); 0 when none.
    pid_t Pid() const;
    // Resident memory of every process of the group, in KiB; 0 when none.
    long ResidentKiB() const;

    // Kills every process of this user whose command line holds `argument`
    // exactly (an office left behind by a station that crashed, on the
    // station's own profile: a new office would hand its work to it and end).
    static void KillLeftovers(const std::string& argument);

  private:
    mutable std::mutex mutex_;
    pid_t pid_ = 0;
};

class CallWatchdog {
  public:
    explicit CallWatchdog(std::function<void()> onExpiry);
    ~CallWatchdog();
    CallWatchdog(const CallWatchdog&) = delete;
    CallWatchdog& operator=(const CallWatchdog&) = delete;

    // Starts the time limit of one call.
    void Arm(std::chrono::milliseconds limit);
    // Stops it; true when the limit had passed and the callback ran.
    bool Disarm();

  private:
    void Run();

    std::function<void()> onExpiry_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool armed_ = false;
    bool fired_ = false;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point deadline_;
    std::thread thread_;
};

}  // namespace gs
