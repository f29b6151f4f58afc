/*
 * Tests ApplyRetention, which removes camera picture day folders, dated daily log files and ledger
 * rows older than the configured counts, and which also removes old picture days when the disk
 * runs low. StationFolder builds a temporary station tree with files named as the cameras and logs
 * name them, and runs ApplyRetention on it with a chosen today and a free-space function. Age
 * bounds come as tables of today, count, first day kept and last day removed, covering month-end
 * clamping, leap years and year changes. FreeingDisk reports free space that rises as listed
 * picture days disappear, so the low-disk pass can be followed step by step.
 */
#include "TempAppDir.h"
#include "ledger/LedgerStore.h"
#include "ledger/Retention.h"
#include "util/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>

namespace gs {
namespace {

namespace fs = std::filesystem;

// Reports the largest possible free space, so the low-disk pass never starts in the tests about
// age.
std::uint64_t PlentyOfRoom(const std::string&) {
    return std::numeric_limits<std::uint64_t>::max();
}

// Formats a date as eight digits; for example, {2026, 3, 5} gives 20260305.
std::string CompactDate(const RetentionDate& date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", date.year, date.month, date.day);
    return text;
}

std::string DayFolder(const std::string& camera, const RetentionDate& date) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", date.year, date.month, date.day);
    return "Log/" + camera + "/" + text;
}

bool Holds(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// A station folder in a temporary place with the files retention looks at.
class StationFolder {
  public:
    // A day of pictures as the cameras file them.
    std::string AddPictureDay(const std::string& camera, const RetentionDate& date) {
        // Writes two pictures stamped with the date and 08:15:00, plus a result text file, and
        // returns the day folder.
        const std::string folder = DayFolder(camera, date);
        const std::string stamp = CompactDate(date) + "081500";
        AddFile(folder + "/" + stamp + "_苏A12345.jpg");
        AddFile(folder + "/" + stamp + "_苏A12345_plate.jpg");
        AddFile(folder + "/vbr_result.txt");
        return folder;
    }
    void AddFile(const std::string& relative) { test::WriteFile(dir_.File(relative), "x"); }
    bool Exists(const std::string& relative) const { return fs::exists(dir_.File(relative)); }

    // The store defaults to null, so ledger rows are pruned only in the test that passes a store.
    RetentionReport Apply(const RetentionSettings& settings, const RetentionDate& today,
                          const FreeSpace& freeSpace = PlentyOfRoom, LedgerStore* store = nullptr) {
        return ApplyRetention(dir_.Path(), store, settings, today, freeSpace);
    }
    const test::TempAppDir& dir() const { return dir_; }

  private:
    test::TempAppDir dir_;
};

// Describes one case. When count units are kept before today, firstKept is the oldest date that
// must stay and lastRemoved, the day before it, is the newest date that must go.
struct AgeBound {
    RetentionDate today;
    int count;  // months for pictures and ledger rows, days for logs
    RetentionDate firstKept;
    RetentionDate lastRemoved;
};

std::string Describe(const AgeBound& bound) {
    return "today " + CompactDate(bound.today) + " keeping " + std::to_string(bound.count);
}

// For example, 2026-05-31 keeping 13 months reaches 2025-04-31, which does not exist, so the bound
// clamps to 2025-04-30.
const AgeBound kMonthBounds[] = {
    {{2026, 3, 15}, 24, {2024, 3, 15}, {2024, 3, 14}},
    {{2026, 3, 31}, 1, {2026, 2, 28}, {2026, 2, 27}},   // day clamped to February
    {{2024, 3, 31}, 1, {2024, 2, 29}, {2024, 2, 28}},   // leap year
    {{2026, 1, 10}, 1, {2025, 12, 10}, {2025, 12, 9}},  // across the year
    {{2026, 5, 31}, 13, {2025, 4, 30}, {2025, 4, 29}},
};

TEST(RetentionTest, PictureDaysGoFromTheDayBeforeTheMonthBound) {
    for (const AgeBound& bound : kMonthBounds) {
        SCOPED_TRACE(Describe(bound));
        StationFolder station;
        // Each case puts one day on each side of the bound, plus today. Only lastRemoved goes, so
        // pictureDays is exactly 1.
        const std::string kept = station.AddPictureDay("192.168.1.64", bound.firstKept);
        const std::string removed = station.AddPictureDay("192.168.1.64", bound.lastRemoved);
        const std::string today = station.AddPictureDay("192.168.1.64", bound.today);

        RetentionSettings settings;
        settings.pictureMonths = bound.count;
        const RetentionReport report = station.Apply(settings, bound.today);

        EXPECT_TRUE(station.Exists(kept));
        EXPECT_TRUE(station.Exists(today));
        EXPECT_FALSE(station.Exists(removed));
        EXPECT_EQ(report.pictureDays, 1);
        EXPECT_TRUE(Holds(report.removed, removed));
        EXPECT_FALSE(report.lowDisk);
        EXPECT_TRUE(report.errors.empty());
    }
}

TEST(RetentionTest, DailyLogsGoFromTheDayBeforeTheDayBound) {
    // For example, 2026-03-31 keeping 90 days keeps from 2025-12-31, because January, February and
    // March give 31+28+31 = 90 days.
    const AgeBound bounds[] = {
        {{2026, 3, 31}, 90, {2025, 12, 31}, {2025, 12, 30}},
        {{2026, 3, 1}, 1, {2026, 2, 28}, {2026, 2, 27}},
        {{2024, 3, 1}, 1, {2024, 2, 29}, {2024, 2, 28}},
        {{2026, 1, 1}, 1, {2025, 12, 31}, {2025, 12, 30}},
    };
    for (const AgeBound& bound : bounds) {
        SCOPED_TRACE(Describe(bound));
        StationFolder station;
        const std::string keptDay = CompactDate(bound.firstKept);
        const std::string removedDay = CompactDate(bound.lastRemoved);
        // Both kinds of log, ErrorLog in Log and a camera file in Log/Debug, are made for both
        // dates, so exactly two files go.
        for (const std::string& day : {keptDay, removedDay}) {
            station.AddFile("Log/ErrorLog_" + day + ".txt");
            station.AddFile("Log/Debug/camera_192.168.1.64_" + day + ".txt");
        }

        RetentionSettings settings;
        settings.logDays = bound.count;
        const RetentionReport report = station.Apply(settings, bound.today);

        EXPECT_TRUE(station.Exists("Log/ErrorLog_" + keptDay + ".txt"));
        EXPECT_TRUE(station.Exists("Log/Debug/camera_192.168.1.64_" + keptDay + ".txt"));
        EXPECT_FALSE(station.Exists("Log/ErrorLog_" + removedDay + ".txt"));
        EXPECT_FALSE(station.Exists("Log/Debug/camera_192.168.1.64_" + removedDay + ".txt"));
        EXPECT_EQ(report.logFiles, 2);
        EXPECT_TRUE(Holds(report.removed, "Log/Debug/camera_192.168.1.64_" + removedDay + ".txt"));
    }
}

TEST(RetentionTest, LedgerRowsGoBeforeLocalMidnightOfTheFirstDayKept) {
    for (const AgeBound& bound : kMonthBounds) {
        SCOPED_TRACE(Describe(bound));
        StationFolder station;
        std::string error;
        fs::create_directories(station.dir().File("Log"));
        auto store =
            LedgerStore::Open(station.dir().File("Log/ledger.db"), LedgerStore::Access::kReadWrite, error);
        ASSERT_TRUE(store) << error;
        // Local midnight starting firstKept, in milliseconds. Rows sit a day before it, one ms
        // before it, exactly at it and one ms after it.
        const std::int64_t midnightMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(
                LocalTime(bound.firstKept.year, bound.firstKept.month, bound.firstKept.day)
                    .time_since_epoch())
                .count();
        for (const std::int64_t timeMs :
             {midnightMs - 86400000, midnightMs - 1, midnightMs, midnightMs + 1}) {
            LedgerEntry entry;
            entry.timeMs = timeMs;
            entry.plate = "苏A12345";
            ASSERT_TRUE(store->Append(entry, error)) << error;
        }

        RetentionSettings settings;
        settings.ledgerMonths = bound.count;
        const RetentionReport report = station.Apply(settings, bound.today, PlentyOfRoom, store.get());

        // Only the two rows before midnight go. The row exactly at midnight stays.
        EXPECT_EQ(report.ledgerRows, 2);
        EXPECT_EQ(store->Count(LedgerFilter{}), 2);
        EXPECT_EQ(store->Count(LedgerFilter{0, midnightMs, "", "", std::nullopt}), 0);
        // The hash chain still verifies after the oldest rows are removed.
        EXPECT_TRUE(store->Verify().intact);
    }
}

TEST(RetentionTest, EmptyMonthAndYearFoldersGoWithTheirLastDay) {
    StationFolder station;
    station.AddPictureDay("192.168.1.64", {2020, 12, 31});
    station.AddPictureDay("192.168.1.64", {2021, 1, 5});
    station.AddPictureDay("192.168.1.64", {2021, 2, 1});

    RetentionSettings settings;
    settings.pictureMonths = 1;
    // One month back from 2021-02-10 is 2021-01-10, so 2020-12-31 and 2021-01-05 go. Each month
    // and year folder left empty goes right after its last day, in the order listed.
    const RetentionReport report = station.Apply(settings, {2021, 2, 10});

    EXPECT_EQ(report.removed, (std::vector<std::string>{
                                  "Log/192.168.1.64/2020/12/31",
                                  "Log/192.168.1.64/2020/12",
                                  "Log/192.168.1.64/2020",
                                  "Log/192.168.1.64/2021/01/05",
                                  "Log/192.168.1.64/2021/01",
                              }));
    EXPECT_TRUE(station.Exists("Log/192.168.1.64/2021/02/01"));
    EXPECT_EQ(report.pictureDays, 2);
}

TEST(RetentionTest, FilesThatOnlyLookLikeOursStay) {
    StationFolder station;
    // Each entry differs from a recognized pattern in where it lies, its extension, its digit
    // count, or a date that cannot exist, such as month 13.
    const char* const foreign[] = {
        "Log/ledger.db",
        "Log/ledger.db-wal",
        "bin/FormLayout.ini",
        "Log/office-profile/2020/01/01/registrymodifications.xcu",
        "Log/Image/2020/01/01/20200101081500_cached.jpg",  // the delivery notes' picture cache
        "Log/192.168.1.64/2020/01/01/notes.txt",           // beside pictures of the station
        "Log/192.168.1.64/2020/01/01/20200101_short.jpg",
        "Log/192.168.1.64/2020/13/01/20201301081500_a.jpg",
        "Log/192.168.1.64/20/01/01/20200101081500_a.jpg",
        "Log/192.168.1.64/2020/01/1/20200101081500_a.jpg",
        "Log/ErrorLog_20200101.csv",
        "Log/ErrorLog20200101.txt",
        "Log/ErrorLog_2020010.txt",
        "Log/ErrorLog_20201301.txt",
        "Log/_20200101.txt",
        "Log/Debug/old/ledText_20200101.txt",
        "Log/192.168.1.64/ledText_20200101.txt",
        "bin/ErrorLog_20200101.txt",
        "ErrorLog_20200101.txt",
    };
    for (const char* file : foreign) station.AddFile(file);
    // This day shares its folder with notes.txt, so the station's files go while the folder and
    // the note stay.
    station.AddPictureDay("192.168.1.64", {2020, 1, 1});
    // A folder with a daily log's name.
    fs::create_directories(station.dir().File("Log/Debug/folder_20200101.txt"));

    RetentionSettings settings;
    settings.pictureMonths = 1;
    settings.logDays = 1;
    const RetentionReport report = station.Apply(settings, {2026, 3, 15});

    for (const char* file : foreign) EXPECT_TRUE(station.Exists(file)) << file;
    EXPECT_TRUE(station.Exists("Log/Debug/folder_20200101.txt"));
    // The station's pictures of that day went; the day keeps the operator's note.
    EXPECT_FALSE(station.Exists("Log/192.168.1.64/2020/01/01/vbr_result.txt"));
    EXPECT_FALSE(station.Exists("Log/192.168.1.64/2020/01/01/20200101081500_苏A12345.jpg"));
    EXPECT_EQ(report.logFiles, 0);
    // The day counts as removed even though its folder remains because of the note.
    EXPECT_EQ(report.pictureDays, 1);
    EXPECT_TRUE(Holds(report.removed, "Log/192.168.1.64/2020/01/01/vbr_result.txt"));
    EXPECT_TRUE(report.errors.empty());
}

TEST(RetentionTest, NothingGoesWhenCountsAreZero) {
    StationFolder station;
    station.AddPictureDay("192.168.1.64", {2000, 1, 1});
    station.AddFile("Log/ErrorLog_20000101.txt");

    // With all counts at zero, nothing is removed, even a day from 2000.
    const RetentionReport report = station.Apply(RetentionSettings{0, 0, 0}, {2026, 3, 15});

    EXPECT_TRUE(station.Exists("Log/192.168.1.64/2000/01/01/vbr_result.txt"));
    EXPECT_TRUE(station.Exists("Log/ErrorLog_20000101.txt"));
    EXPECT_TRUE(report.removed.empty());
}

// Free space that grows by a fixed amount for each old picture day gone.
class FreeingDisk {
  public:
    FreeingDisk(const StationFolder& station, std::vector<std::string> days, std::uint64_t startBytes,
                std::uint64_t bytesPerDay)
        : station_(station), days_(std::move(days)), startBytes_(startBytes), bytesPerDay_(bytesPerDay) {}

    // Counts each query and adds bytesPerDay for each listed day already gone, so the reading
    // rises as the low-disk pass deletes.
    std::uint64_t operator()(const std::string& folder) {
        EXPECT_EQ(folder, station_.dir().Path());
        ++questions_;
        std::uint64_t free = startBytes_;
        for (const std::string& day : days_) {
            if (!station_.Exists(day))
                free += bytesPerDay_;
        }
        return free;
    }
    int questions() const { return questions_; }

  private:
    const StationFolder& station_;
    const std::vector<std::string> days_;
    const std::uint64_t startBytes_;
    const std::uint64_t bytesPerDay_;
    int questions_ = 0;
};

TEST(RetentionTest, LowDiskTakesTheOldestPictureDaysBeyondTheLowDiskBoundUntilThereIsRoom) {
    constexpr std::uint64_t kGiB = 1ull << 30;
    struct Case {
        std::uint64_t bytesPerDay;
        int daysRemoved;
    };
    // Free space starts at 1 GiB. Half a GiB plus one per day needs two days to make room, while 2
    // GiB per day makes room after one day.
    const Case cases[] = {
        {kGiB / 2 + 1, 2},  // two days make room
        {kGiB * 2, 1},      // one day is enough
        {1, 4},             // never enough: every day beyond the bound goes, no younger one
    };
    const RetentionDate today{2026, 3, 15};
    for (const Case& c : cases) {
        SCOPED_TRACE("bytes per day " + std::to_string(c.bytesPerDay));
        StationFolder station;
        // Oldest first, across two cameras; the last is younger than twelve months.
        const std::vector<std::string> oldDays = {
            station.AddPictureDay("192.168.1.64", {2024, 6, 1}),
            station.AddPictureDay("192.168.1.65", {2024, 6, 1}),
            station.AddPictureDay("192.168.1.64", {2024, 9, 30}),
            station.AddPictureDay("192.168.1.65", {2025, 3, 14}),
        };
        // The 2025-03-15 day is exactly twelve months before today, and it stays even when room is
        // still short.
        const std::string boundDay = station.AddPictureDay("192.168.1.64", {2025, 3, 15});
        FreeingDisk disk(station, oldDays, kGiB, c.bytesPerDay);

        // std::ref passes the disk by reference, so questions() sees the calls ApplyRetention
        // makes.
        const RetentionReport report = station.Apply(RetentionSettings{}, today, std::ref(disk));

        EXPECT_TRUE(report.lowDisk);
        EXPECT_EQ(report.lowDiskPictureDays, c.daysRemoved);
        EXPECT_EQ(report.pictureDays, 0);
        for (std::size_t i = 0; i < oldDays.size(); ++i)
            EXPECT_EQ(station.Exists(oldDays[i]), static_cast<int>(i) >= c.daysRemoved) << oldDays[i];
        EXPECT_TRUE(station.Exists(boundDay));
        // The space is queried once before the first removal and once after each day removed.
        EXPECT_EQ(disk.questions(), 1 + c.daysRemoved);
    }
}

TEST(RetentionTest, RoomEnoughRemovesNothingForRoom) {
    StationFolder station;
    const std::string old = station.AddPictureDay("192.168.1.64", {2024, 6, 1});

    const RetentionReport report =
        station.Apply(RetentionSettings{}, {2026, 3, 15}, [](const std::string&) { return kLowDiskBytes; });

    EXPECT_FALSE(report.lowDisk);
    EXPECT_TRUE(station.Exists(old));
}

TEST(RetentionTest, DiskFreeBytesAsksTheFileSystem) {
    test::TempAppDir dir;
    EXPECT_GT(DiskFreeBytes(dir.Path()), 0u);
    EXPECT_LT(DiskFreeBytes(dir.Path()), std::numeric_limits<std::uint64_t>::max());
    // A path that cannot be queried reads as the maximum value, which is the same as PlentyOfRoom.
    EXPECT_EQ(DiskFreeBytes(dir.File("missing")), std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace gs
