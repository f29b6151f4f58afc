/*
 * Tests the call-log and debug-log writers byte for byte. The fixture pins the clock through
 * SetClockForTesting, so every entry gets a known stamp and a known day in its file name.
 * TempAppDir gives each test a fresh folder, so each test starts with no Log folder. TearDown
 * removes the clock hook again.
 */
#include "TempAppDir.h"
#include "backend/CallLogs.h"
#include "util/Clock.h"
#include "util/DebugLog.h"
#include "util/GbkText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace gs {
namespace {

class LogsTest : public ::testing::Test {
  protected:
    // A fixed instant makes each expected file name and timestamp in the tests below predictable.
    void SetUp() override { SetTime(LocalTime(2024, 1, 31, 8, 5, 9)); }
    // Clearing the hook keeps later tests in the same binary from inheriting a pinned clock.
    void TearDown() override { SetClockForTesting(nullptr); }
    void SetTime(TimePoint t) {
        // The lambda captures t by value, so every clock read returns that same instant until
        // SetTime is called again.
        SetClockForTesting([t] { return t; });
    }
    std::string Read(const std::string& relative) const { return test::ReadFile(dir_.File(relative)); }
    bool Exists(const std::string& relative) const { return std::filesystem::exists(dir_.File(relative)); }

    test::TempAppDir dir_;
};

TEST_F(LogsTest, CallLogEntriesHaveTheirExactForm) {
    ASSERT_TRUE(FailLog("abc"));
    ASSERT_TRUE(ErrorLog("abc"));
    ASSERT_TRUE(SuccessLog("登录成功"));
    // The three kinds differ. FailLog breaks the line after the stamp, ErrorLog keeps the message
    // on the stamp's line, and SuccessLog writes the message in GBK. All of them end the entry
    // with CRLF.
    EXPECT_EQ(Read("Log/FailLog_20240131.txt"), "2024-01-31 08:05:09 \r\nabc\r\n");
    EXPECT_EQ(Read("Log/ErrorLog_20240131.txt"), "2024-01-31 08:05:09 abc\r\n");
    EXPECT_EQ(Read("Log/SuccessLog_20240131.txt"), "2024-01-31 08:05:09 " + Utf8ToGbk("登录成功") + "\r\n");
}

TEST_F(LogsTest, EntriesAppendWithinADayAndStartANewFileAfterMidnight) {
    SetTime(LocalTime(2024, 1, 31, 23, 59, 59));
    ErrorLog("first");
    ErrorLog("second");
    // Two seconds past midnight the day part of the name changes, so "third" opens a new file and
    // the old one keeps exactly its two entries.
    SetTime(LocalTime(2024, 2, 1, 0, 0, 1));
    ErrorLog("third");
    EXPECT_EQ(Read("Log/ErrorLog_20240131.txt"),
              "2024-01-31 23:59:59 first\r\n2024-01-31 23:59:59 second\r\n");
    EXPECT_EQ(Read("Log/ErrorLog_20240201.txt"), "2024-02-01 00:00:01 third\r\n");
}

TEST_F(LogsTest, MessageWithLineBreaksSpreadsOverLines) {
    FailLog("{\"code\":500,\n\"msg\":\"x\"}");
    // The message's own bare \n is written unchanged. Only the end of the entry gets CRLF.
    EXPECT_EQ(Read("Log/FailLog_20240131.txt"), "2024-01-31 08:05:09 \r\n{\"code\":500,\n\"msg\":\"x\"}\r\n");
}

TEST_F(LogsTest, WritersReturnFalseWhenTheFileCannotBeOpened) {
    // A folder in the file's place cannot be opened for writing, not even by root.
    std::filesystem::create_directories(dir_.File("Log/FailLog_20240131.txt"));
    std::filesystem::create_directories(dir_.File("Log/ErrorLog_20240131.txt"));
    std::filesystem::create_directories(dir_.File("Log/SuccessLog_20240131.txt"));
    // Debug logs live under Log/Debug, in a file named by topic and day, so this blocks the
    // ledText file.
    std::filesystem::create_directories(dir_.File("Log/Debug/ledText_20240131.txt"));
    // Each writer reports the failed open through its return value.
    EXPECT_FALSE(FailLog("x"));
    EXPECT_FALSE(ErrorLog("x"));
    EXPECT_FALSE(SuccessLog("x"));
    EXPECT_FALSE(DebugLog("x", "ledText"));
}

TEST_F(LogsTest, DebugLogTopicNamesAreTrimmedAndDefaulted) {
    // A topic of only blanks falls back to "debugLog". Surrounding blanks are trimmed, so "
    // ledText " and "ledText" append to one file.
    EXPECT_TRUE(DebugLog("one", "   "));
    EXPECT_TRUE(DebugLog("two", " ledText "));
    EXPECT_TRUE(DebugLog("three", "ledText"));
    EXPECT_EQ(Read("Log/Debug/debugLog_20240131.txt"), "2024-01-31 08:05:09 one\r\n");
    EXPECT_EQ(Read("Log/Debug/ledText_20240131.txt"),
              "2024-01-31 08:05:09 two\r\n2024-01-31 08:05:09 three\r\n");
}

TEST_F(LogsTest, DisabledDebugLogTouchesNothing) {
    // With the enable flag false the call returns false before creating even the Log folder.
    EXPECT_FALSE(DebugLog("x", "ledText", false));
    EXPECT_FALSE(Exists("Log"));
}

TEST_F(LogsTest, RawFrameBytesAreWrittenUnchanged) {
    const std::string frame("\x00\x64\xFF\xFF\x62\x0B\xC3\xF6", 8);
    // The frame is built with an explicit length of 8, so its leading zero byte counts. The
    // expected text shows that DebugLogBytes writes the bytes with no GBK conversion.
    EXPECT_TRUE(DebugLogBytes(frame, "ledText"));
    EXPECT_EQ(Read("Log/Debug/ledText_20240131.txt"), "2024-01-31 08:05:09 " + frame + "\r\n");
}

}  // namespace
}  // namespace gs
