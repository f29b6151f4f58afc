/*
 * Starts the office in a process group of its own, watches and measures that group through /proc,
 * and puts a time limit on calls with a watchdog thread. Start forks and execs with an environment
 * built beforehand and records the launcher's pid. That pid is also the group id that Kill,
 * Running, AwaitEnd and ResidentKiB act on. The mutex guards it because the watchdog's callback
 * may call Kill from its own thread. A caller pairs CallWatchdog::Arm before a call with Disarm
 * after it, and the callback runs on the watchdog's thread once an armed deadline passes.
 */
#include "delivery/OfficeProcess.h"

#include "delivery/SpreadsheetAutomation.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace gs {

OfficeProcess::~OfficeProcess() {
    Kill();
}

void OfficeProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& extraEnvironment) {
    // A second Start first ends the group the earlier one made, so one object never tracks two
    // groups.
    Kill();
    // Everything the child needs is prepared before fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<std::string> words;
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> settings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string setting = *entry;
        // The name keeps its '=', so "PATH=" never matches an extra "PATHX=…"; with the extra
        // "CUPS_SERVER=host:631", an inherited "CUPS_SERVER=localhost" is dropped here and the
        // extra is appended below.
        const std::string name = setting.substr(0, setting.find('=') + 1);
        bool replaced = false;
        for (const auto& extra : extraEnvironment) {
            replaced = replaced || extra.rfind(name, 0) == 0;
        }
        if (!replaced) {
            settings.push_back(setting);
        }
    }
    settings.insert(settings.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    for (auto& setting : settings) {
        envp.push_back(setting.data());
    }
    envp.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) {
        throw SpreadsheetError("办公软件无法启动", std::string("fork: ") + std::strerror(errno));
    }
    if (child == 0) {
        // The child makes itself the leader of a new group whose id is its own pid, and the parent
        // does the same below, whichever of them runs first.
        setpgid(0, 0);
        const int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            dup2(devNull, 0);
            dup2(devNull, 1);
            dup2(devNull, 2);
        }
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve failed: exit code 127, without running the parent's exit
        // handlers or flushing its copied stdio buffers.
        _exit(127);
    }
    setpgid(child, child);  // also from here, so that Kill never misses the group
    std::lock_guard lock(mutex_);
    pid_ = child;
}

bool OfficeProcess::Running() {
    std::lock_guard lock(mutex_);
    if (pid_ == 0) {
        return false;
    }
    int status = 0;
    // WNOHANG checks without blocking; a launcher that has ended is reaped here, so pid_ is
    // cleared in the same step.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        kill(-pid_, SIGKILL);  // the office may outlive its launcher
        pid_ = 0;
        return false;
    }
    return true;
}

void OfficeProcess::Kill() {
    std::lock_guard lock(mutex_);
    if (pid_ == 0) {
        return;
    }
    kill(-pid_, SIGKILL);
    int status = 0;
    // Reaps the launcher so that it leaves no zombie; Pid() then reads 0.
    waitpid(pid_, &status, 0);
    pid_ = 0;
}

pid_t OfficeProcess::Pid() const {
    std::lock_guard lock(mutex_);
    return pid_;
}

namespace {

// The /proc folders of the processes of a group.
std::vector<std::string> GroupProcesses(pid_t group) {
    std::vector<std::string> folders;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return folders;
    }
    while (const dirent* entry = readdir(proc)) {
        const std::string name = entry->d_name;
        // Only all-digit entries of /proc are processes; entries such as "self" are skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // A process that ended in the meantime makes getpgid return -1, which equals no group id,
        // so that process is left out.
        if (getpgid(std::stoi(name)) == group) {
            folders.push_back("/proc/" + name);
        }
    }
    closedir(proc);
    return folders;
}

// The value of a "Name:" line of a process's status file; empty when none.
std::string StatusValue(const std::string& folder, const std::string& name) {
    std::ifstream status(folder + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name, 0) == 0) {
            return line.substr(name.size());
        }
    }
    return "";
}

// True while a process of the group has not ended (zombies have).
bool GroupRunning(pid_t group) {
    for (const std::string& folder : GroupProcesses(group)) {
        // The state value reads, for example, "\tZ (zombie)"; a status file that vanished gives an
        // empty value and counts as running for this pass only.
        if (StatusValue(folder, "State:").find('Z') == std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

void OfficeProcess::AwaitEnd(std::chrono::milliseconds limit) {
    const pid_t group = Pid();
    if (group == 0) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls every 20 ms, so a 5000 ms limit gives at most about 250 looks before Kill.
    while (GroupRunning(group) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Runs even when the group ended in time, because Kill is what reaps the launcher and clears
    // pid_.
    Kill();
}

long OfficeProcess::ResidentKiB() const {
    const pid_t group = Pid();
    if (group == 0) {
        return 0;
    }
    long total = 0;
    for (const std::string& folder : GroupProcesses(group)) {
        // A value such as "  204800 kB" reads as 204800; a process without a VmRSS line adds 0.
        std::istringstream fields(StatusValue(folder, "VmRSS:"));
        long kib = 0;
        fields >> kib;
        total += kib;
    }
    return total;
}

void OfficeProcess::KillLeftovers(const std::string& argument) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream file("/proc/" + name + "/cmdline", std::ios::binary);
        std::string word;
        // cmdline separates the arguments with NUL bytes, so each read is one whole argument,
        // compared exactly and not as a substring.
        while (std::getline(file, word, '\0')) {
            if (word == argument) {
                const pid_t pid = std::stoi(name);
                if (pid != getpid()) {
                    kill(pid, SIGKILL);
                }
                break;
            }
        }
    }
    closedir(proc);
}

CallWatchdog::CallWatchdog(std::function<void()> onExpiry)
    : onExpiry_(std::move(onExpiry)), thread_([this] { Run(); }) {}

CallWatchdog::~CallWatchdog() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The join returns only after Run has seen stopping_, so the callback never runs once the
    // destructor is done.
    thread_.join();
}

void CallWatchdog::Arm(std::chrono::milliseconds limit) {
    {
        std::lock_guard lock(mutex_);
        armed_ = true;
        fired_ = false;
        deadline_ = std::chrono::steady_clock::now() + limit;
    }
    wake_.notify_all();
}

bool CallWatchdog::Disarm() {
    std::lock_guard lock(mutex_);
    armed_ = false;
    // fired_ is read and cleared under the lock, so each expiry is reported to one Disarm only.
    const bool fired = fired_;
    fired_ = false;
    return fired;
}

void CallWatchdog::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!armed_) {
            wake_.wait(lock);
            continue;
        }
        // Arm may have replaced the deadline being waited for, and Disarm may have cleared armed_;
        // checking both again fires only for the deadline now in force.
        if (wake_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_ &&
            std::chrono::steady_clock::now() >= deadline_) {
            armed_ = false;
            fired_ = true;
            onExpiry_();  // under the lock: Disarm then sees fired_ only after the kill
        }
    }
}

}  // namespace gs
