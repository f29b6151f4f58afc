// The office's process group and the time limit of its calls, with a stand-in
// process (sleep) in place of the office.

#include "delivery/OfficeProcess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace gs {
namespace {

using namespace std::chrono_literals;

// Processes of the group that still run (a killed child whose parent is gone
// may stay a zombie until the system reaps it; that one counts as ended).
int LiveProcessesOf(pid_t group) {
    int live = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
            continue;
        }
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        char state = 0;
        pid_t parent = 0;
        pid_t processGroup = 0;
        fields >> state >> parent >> processGroup;
        live += processGroup == group && state != 'Z' ? 1 : 0;
    }
    return live;
}

// The launcher script starts the real office as its child: Kill must end both.
TEST(OfficeProcessTest, KillEndsTheLauncherAndItsChildren) {
    OfficeProcess process;
    process.Start("/bin/sh", {"-c", "sleep 600 & wait"}, {"GS_TEST_SETTING=1"});
    ASSERT_TRUE(process.Running());
    const pid_t group = process.Pid();
    for (int i = 0; i < 100 && LiveProcessesOf(group) < 2; ++i) {
        std::this_thread::sleep_for(10ms);  // until the child is forked
    }
    ASSERT_EQ(2, LiveProcessesOf(group));
    EXPECT_GT(process.ResidentKiB(), 0);
    process.Kill();
    EXPECT_FALSE(process.Running());
    EXPECT_EQ(0, process.Pid());
    // The whole group got SIGKILL; a child the launcher left behind is ended by
    // the system a moment later.
    for (int i = 0; i < 200 && LiveProcessesOf(group) > 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(0, LiveProcessesOf(group));
}

// An office asked to end removes its temporary files before it exits: the
// wait lets a group that is ending finish (the stand-in's last step runs),
// and kills one that does not end within the limit.
TEST(OfficeProcessTest, AwaitEndLetsAnEndingOfficeFinishAndKillsOneThatDoesNot) {
    const std::filesystem::path done =
        std::filesystem::temp_directory_path() / ("gs-await-end-" + std::to_string(::getpid()));
    std::filesystem::remove(done);
    OfficeProcess ending;
    ending.Start("/bin/sh", {"-c", "sleep 0.3; touch '" + done.string() + "'"}, {});
    ending.AwaitEnd(60s);
    EXPECT_TRUE(std::filesystem::exists(done));
    EXPECT_EQ(0, ending.Pid());
    std::filesystem::remove(done);

    OfficeProcess staying;
    staying.Start("/bin/sh", {"-c", "sleep 600 & wait"}, {});
    const pid_t group = staying.Pid();
    staying.AwaitEnd(100ms);
    EXPECT_EQ(0, staying.Pid());
    for (int i = 0; i < 200 && LiveProcessesOf(group) > 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(0, LiveProcessesOf(group));
}

TEST(OfficeProcessTest, WatchdogEndsAHungCallAndStaysQuietForAnsweredOnes) {
    OfficeProcess process;
    process.Start("/bin/sleep", {"600"}, {});
    std::atomic<int> fired{0};
    CallWatchdog watchdog([&] {
        ++fired;
        process.Kill();
    });

    watchdog.Arm(5s);  // answered in time
    EXPECT_FALSE(watchdog.Disarm());
    EXPECT_TRUE(process.Running());

    watchdog.Arm(50ms);  // a call that blocks until the office is gone
    while (process.Running()) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(watchdog.Disarm());
    EXPECT_EQ(1, fired.load());
    EXPECT_FALSE(watchdog.Disarm());  // told once
}

}  // namespace
}  // namespace gs
