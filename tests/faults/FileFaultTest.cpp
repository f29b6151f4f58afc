/*
 * Checks two file faults, one from outside the process and one across a clock edge. The settings
 * test spawns a helper program that saves settings in a loop and SIGKILLs it at random moments
 * over 40 rounds. Each time, the file must equal one of two known versions, and the station must
 * read that version back. The log test installs a clock that crosses midnight during a write and
 * writes each log kind from two threads. It then parses every daily file to show that each line
 * lands whole, once, in the file named for the date stamped on it.
 */
#include "SettingsVersions.h"
#include "TempAppDir.h"
#include "backend/CallLogs.h"
#include "camera/CameraFaultLog.h"
#include "camera/CameraProtocol.h"
#include "util/Clock.h"
#include "util/DebugLog.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <thread>

namespace gs {
namespace {

namespace fs = std::filesystem;

// ---- A station killed while it saves its settings -------------------------

pid_t StartSaveLoop(const std::string& folder) {
    // GS_SETTINGS_SAVE_LOOP names the helper executable, and the folder is its only argument; a
    // failed posix_spawn returns -1, which the caller's ASSERT_GT reports.
    const std::string program = GS_SETTINGS_SAVE_LOOP;
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(folder.c_str()), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    return pid;
}

TEST(SettingsKillTest, AStationKilledWhileSavingLeavesTheOldOrTheNewSettingsAndNothingItReads) {
    test::TempAppDir dir;
    const std::string file = dir.File("bin/FormLayout.ini");
    std::string versions[2];
    // Saves version 1 and then version 0, keeping the exact bytes of each, so the file holds
    // version 0 when the rounds begin.
    for (const int which : {1, 0}) {
        StationSettings s = test::SettingsVersion(which);
        ReadWriteSettings(s, 1);
        versions[which] = test::ReadFile(file);
    }
    ASSERT_NE(versions[0], versions[1]);

    // A fixed seed makes the random kill pauses the same on every run.
    std::mt19937 random(20240131);
    std::uniform_int_distribution<int> pause(0, 4000);
    std::set<int> seen;
    for (int round = 0; round < 40; ++round) {
        const std::string before = test::ReadFile(file);
        const pid_t pid = StartSaveLoop(dir.Path());
        ASSERT_GT(pid, 0);
        // Once the loop has begun to write, kill it at a random moment.
        for (int i = 0; i < 5000 && test::ReadFile(file) == before; ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // The wait above gives up after 5000 polls of 200 µs, about one second; this pause then
        // lands the kill 0 to 4 ms after the file first changed.
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the save loop ended by itself, status " << status;

        const std::string after = test::ReadFile(file);
        // -1 marks a file that matches neither saved version, such as a torn or truncated write.
        const int which = after == versions[0] ? 0 : after == versions[1] ? 1 : -1;
        ASSERT_NE(which, -1) << "round " << round << ": neither the old nor the new settings:\n" << after;
        seen.insert(which);
        // Half-written temporary files may stay beside it; the station reads only its own file.
        StationSettings read;
        // The station reads back after the kill, so a leftover temporary file must not change what
        // it gets.
        ReadWriteSettings(read, 0);
        const StationSettings expected = test::SettingsVersion(which);
        EXPECT_EQ(read.serverIp, expected.serverIp);
        EXPECT_EQ(read.password, expected.password);
        EXPECT_EQ(read.printFlag, expected.printFlag);
        EXPECT_EQ(read.outputIp2, expected.outputIp2);
        EXPECT_EQ(read.leftPanelWidth, expected.leftPanelWidth);
    }
    // Over 40 rounds, the kills must leave each version at least once; otherwise the timing never
    // caught a save on both sides.
    EXPECT_EQ(seen.size(), 2u) << "the kills all fell on one version";
    for (const auto& entry : fs::directory_iterator(dir.File("bin"))) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 is a starts-with test, so any name beginning with
        // FormLayout.ini.tmp passes.
        EXPECT_TRUE(name == "FormLayout.ini" || name.rfind("FormLayout.ini.tmp", 0) == 0) << name;
    }
    // And the station saves over them as before.
    StationSettings s = test::SettingsVersion(1);
    ReadWriteSettings(s, 1);
    EXPECT_EQ(test::ReadFile(file), versions[1]);
}

// ---- Logs across midnight --------------------------------------------------

// A clock that moves on by a quarter of a second at every reading, from a
// quarter of a second before midnight: the first line crosses midnight while
// it is written.
class MidnightLogsTest : public ::testing::Test {
  protected:
    // Passes null to SetClockForTesting after each test, because the installed clock captures this
    // and must not be called once the fixture is gone.
    void TearDown() override { SetClockForTesting(nullptr); }
    void StartBeforeMidnight() {
        readings_ = 0;
        // Since readings_++ yields the old count, the first reading returns 250 ms before the
        // midnight LocalTime names, the second returns midnight exactly, and the third 250 ms
        // after.
        const TimePoint start = LocalTime(2024, 2, 1) - std::chrono::milliseconds(250);
        SetClockForTesting([this, start] { return start + std::chrono::milliseconds(250) * readings_++; });
    }

    // Every line of every daily log: file name -> lines.
    std::map<std::string, std::vector<std::string>> DailyLogs() const {
        std::map<std::string, std::vector<std::string>> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir_.File("Log"))) {
            if (!entry.is_regular_file())
                continue;
            const std::string text = test::ReadFile(entry.path().string());
            std::vector<std::string>& lines = files[entry.path().filename().string()];
            size_t at = 0;
            // Splits on CRLF; at ends just past the last CRLF, so any text after it is an
            // unterminated line that the next check reports.
            for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
                lines.push_back(text.substr(at, end - at));
            EXPECT_EQ(at, text.size()) << entry.path() << " ends in the middle of a line";
        }
        return files;
    }

    // Atomic because both writer threads read the clock at once.
    std::atomic<int> readings_{0};
    test::TempAppDir dir_;
};

struct LogWriter {
    const char* name;
    std::function<void(const std::string&)> write;
};

TEST_F(MidnightLogsTest, EveryLineLandsWholeInTheFileOfTheDayItIsStampedWith) {
    CameraFaultLog cameraLog(CameraDebugTopic({"127.0.0.31", kDefaultCameraPort}));
    const std::vector<LogWriter> writers = {
        {"error", [](const std::string& t) { ErrorLog(t); }},
        {"success", [](const std::string& t) { SuccessLog(t); }},
        {"fail", [](const std::string& t) { FailLog(t); }},
        {"debug", [](const std::string& t) { DebugLog(t, "emissionStandards"); }},
        // Each kind is written once a minute: one kind per line.
        {"camera", [&cameraLog](const std::string& t) { cameraLog.Note(t, "dropped"); }},
    };
    // Each log in turn, from two threads at once.
    constexpr int kLines = 8;
    for (const LogWriter& w : writers) {
        // Resetting the count for each log kind makes every kind's first line cross midnight.
        StartBeforeMidnight();
        std::vector<std::thread> threads;
        for (int half = 0; half < 2; ++half) {
            threads.emplace_back([&w, half] {
                // Thread 0 writes the even indices and thread 1 the odd ones, so the eight lines
                // come from two writers running at once.
                for (int i = half; i < kLines; i += 2)
                    w.write(std::string(w.name) + "-line-" + std::to_string(i));
            });
        }
        for (std::thread& t : threads) t.join();
    }

    const std::regex dated(R"(^.*_(\d{4})(\d{2})(\d{2})\.txt$)");
    const std::regex stamped(R"(^(\d{4})-(\d{2})-(\d{2}) \d{2}:\d{2}:\d{2} (.*)$)");
    std::map<std::string, int> written;
    std::set<std::string> days;
    for (const auto& [name, lines] : DailyLogs()) {
        std::smatch fileDate;
        ASSERT_TRUE(std::regex_match(name, fileDate, dated)) << name;
        const std::string day = fileDate[1].str() + "-" + fileDate[2].str() + "-" + fileDate[3].str();
        days.insert(day);
        for (size_t i = 0; i < lines.size(); ++i) {
            std::smatch stamp;
            if (!std::regex_match(lines[i], stamp, stamped)) {
                ++written[lines[i]];  // a fail log's message line follows its stamp line
                continue;
            }
            EXPECT_EQ(stamp[1].str() + "-" + stamp[2].str() + "-" + stamp[3].str(), day)
                << name << ": " << lines[i];
            const std::string text = stamp[4].str();
            // Camera notes end in ": dropped" (9 characters), which is stripped so the text
            // matches what was written; an empty stamped text is skipped.
            if (!text.empty())
                ++written[text.rfind(": dropped") == text.size() - 9 ? text.substr(0, text.size() - 9)
                                                                     : text];
        }
    }
    // Both days must have a file, which shows the midnight crossing really split the lines between
    // two files.
    EXPECT_EQ(days, (std::set<std::string>{"2024-01-31", "2024-02-01"}));
    for (const LogWriter& w : writers) {
        for (int i = 0; i < kLines; ++i) {
            const std::string text = std::string(w.name) + "-line-" + std::to_string(i);
            // Exactly one: a count of two means a duplicated line, and zero means a lost or torn
            // one.
            EXPECT_EQ(written[text], 1) << text;
        }
    }
}

}  // namespace
}  // namespace gs
