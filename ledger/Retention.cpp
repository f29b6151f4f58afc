/*
 * Removes the station's old data by age and, when the disk is low, by room. ApplyRetention builds
 * one RetentionJob over the station folder and a shared RetentionReport, then calls TrimLedger,
 * the picture-day walk and RemoveOldLogs in that order before it checks free space. Each cutoff is
 * a first-kept date from MonthsBefore or DaysBefore, and anything dated strictly before it goes.
 * PictureDays lists day folders oldest first, so the callers stop at the first day that is kept.
 * Every removal and every failure goes into the report instead of being thrown.
 */
#include "Retention.h"

#include "util/AppDir.h"
#include "util/Clock.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <optional>
#include <tuple>

namespace gs {
namespace {

namespace fs = std::filesystem;

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1..12 because it indexes kDays directly.
int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a calendar date, and back (proleptic Gregorian).
std::int64_t DayNumber(const RetentionDate& date) {
    // Counts years from March, so February is the last month and its leap day needs no special
    // case. January 1970 is taken as a month of 1969, with dayOfYear (153*10+2)/5 = 306.
    const int y = date.year - (date.month <= 2 ? 1 : 0);
    // Floors the era for negative years, where plain division would round toward zero.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t dayOfYear = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Undoes DayNumber through the same March-based year: the day number one less than that of
// 2024-03-01 gives back 2024-02-29.
RetentionDate DateOfDayNumber(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day};
}

// The first day kept when N months are kept: the day clamped to the month's length.
RetentionDate MonthsBefore(const RetentionDate& today, int months) {
    // Counts months from year 0, so the year borrow falls out of the division. 2024-03-31 minus
    // one month gives total 24289, year 2024, month 2 and day min(31, 29) = 29.
    const int total = today.year * 12 + (today.month - 1) - months;
    const int year = total / 12;
    const int month = total % 12 + 1;
    return {year, month, std::min(today.day, DaysInMonth(year, month))};
}

// Goes through day numbers, so month ends, year ends and leap days need no care: 2024-03-01 minus
// 1 day is 2024-02-29.
RetentionDate DaysBefore(const RetentionDate& today, int days) {
    return DateOfDayNumber(DayNumber(today) - days);
}

bool IsBefore(const RetentionDate& a, const RetentionDate& b) {
    // Compares year, then month, then day. Equal dates are not before each other, so a date on the
    // cutoff is kept.
    return std::tie(a.year, a.month, a.day) < std::tie(b.year, b.month, b.day);
}

// Returns false when the range runs past the end, so callers may test before they know the length.
bool AllDigits(const std::string& text, std::size_t from, std::size_t count) {
    if (text.size() < from + count)
        return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                       text.begin() + static_cast<std::ptrdiff_t>(from + count),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// Only called on ranges AllDigits accepted, so stoi sees digits alone.
int Digits(const std::string& text, std::size_t from, std::size_t count) {
    return std::stoi(text.substr(from, count));
}

// The month range is tested before DaysInMonth indexes its table, so month 0 or 13 is rejected
// without reading outside it.
bool IsDate(const RetentionDate& date) {
    return date.month >= 1 && date.month <= 12 && date.day >= 1 &&
           date.day <= DaysInMonth(date.year, date.month);
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// "<topic>_YYYYMMDD.txt": the date of a daily log, none for any other name.
std::optional<RetentionDate> DailyLogDate(const std::string& name) {
    const std::size_t dateLength = 8;
    const std::string end = ".txt";
    // The shortest accepted name has 14 characters: one topic character, '_', eight digits and
    // ".txt".
    if (name.size() < 1 + 1 + dateLength + end.size() || !EndsWith(name, end))
        return std::nullopt;
    // Example "ops_20240131.txt": size 16 gives datePos 4, and name[3] is the '_'.
    const std::size_t datePos = name.size() - end.size() - dateLength;
    if (name[datePos - 1] != '_' || !AllDigits(name, datePos, dateLength))
        return std::nullopt;
    const RetentionDate date{Digits(name, datePos, 4), Digits(name, datePos + 4, 2),
                             Digits(name, datePos + 6, 2)};
    // Eight digits that form no calendar date, such as 20240230, give none, so such a file is
    // never removed.
    if (!IsDate(date))
        return std::nullopt;
    return date;
}

// The files a camera picture day holds: "<yyyyMMddHHmmss>_<...>.jpg" and "vbr_result.txt".
bool IsPictureDayFile(const std::string& name) {
    if (name == "vbr_result.txt")
        return true;
    // The name needs at least 20 characters: fourteen digits, '_', one or more characters and
    // ".jpg".
    return name.size() > 14 + 1 + 4 && AllDigits(name, 0, 14) && name[14] == '_' && EndsWith(name, ".jpg");
}

bool IsNumberFolder(const std::string& name, std::size_t length) {
    return name.size() == length && AllDigits(name, 0, length);
}

// Symbolic links to folders are left out, so the walk never leaves the Log tree through a link. An
// error reads as "not a folder".
bool IsRealFolder(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.is_directory(ec) && !entry.is_symlink(ec);
}

// Top folders of Log that never hold camera pictures: the debug logs and the
// picture cache of the delivery notes.
bool IsPictureFolderName(const std::string& name) {
    return name != "Debug" && name != "Image";
}

struct PictureDay {
    RetentionDate date;
    fs::path path;
};

class RetentionJob {
  public:
    RetentionJob(const std::string& stationDir, RetentionReport& report)
        : stationDir_(stationDir), logDir_(JoinPath(stationDir, "Log")), report_(report) {}

    // The cutoff is local midnight of the first kept day, so rows from that day on stay. A
    // negative count from the store means it failed, and its error goes to the report.
    void TrimLedger(LedgerStore& store, const RetentionDate& firstKept) {
        const std::int64_t cutoffMs = UnixMs(LocalTime(firstKept.year, firstKept.month, firstKept.day));
        std::string error;
        const std::int64_t removed = store.RemoveOlderThan(cutoffMs, error);
        if (removed < 0)
            report_.errors.push_back("通行记录清理失败：" + error);
        else
            report_.ledgerRows = removed;
    }

    // Every picture day folder, oldest first.
    std::vector<PictureDay> PictureDays() {
        // Walks Log/<camera>/<yyyy>/<mm>/<dd>. It skips any level whose name has the wrong number
        // of digits, and day folders whose numbers are no date, such as 02/30.
        std::vector<PictureDay> days;
        for (const fs::directory_entry& camera : Folders(logDir_)) {
            if (!IsPictureFolderName(camera.path().filename().string()))
                continue;
            for (const fs::directory_entry& year : Folders(camera.path())) {
                if (!IsNumberFolder(year.path().filename().string(), 4))
                    continue;
                for (const fs::directory_entry& month : Folders(year.path())) {
                    if (!IsNumberFolder(month.path().filename().string(), 2))
                        continue;
                    for (const fs::directory_entry& day : Folders(month.path())) {
                        const std::string dayName = day.path().filename().string();
                        if (!IsNumberFolder(dayName, 2))
                            continue;
                        const RetentionDate date{std::stoi(year.path().filename().string()),
                                                 std::stoi(month.path().filename().string()),
                                                 std::stoi(dayName)};
                        if (IsDate(date))
                            days.push_back({date, day.path()});
                    }
                }
            }
        }
        // Orders by date, and days of the same date under different camera folders by path, so the
        // order is the same from run to run.
        std::sort(days.begin(), days.end(), [](const PictureDay& a, const PictureDay& b) {
            if (IsBefore(a.date, b.date) || IsBefore(b.date, a.date))
                return IsBefore(a.date, b.date);
            return a.path < b.path;
        });
        return days;
    }

    // Removes the station's files of a picture day, then the folders left
    // empty up to the camera's folder. True when anything of the day went.
    bool RemovePictureDay(const PictureDay& day) {
        std::vector<fs::path> removedFiles;
        std::error_code ec;
        // Only regular files with the station's own names are removed. Anything else keeps the day
        // folder from going empty.
        for (fs::directory_iterator it(day.path, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_regular_file(ec) && IsPictureDayFile(it->path().filename().string()) &&
                Remove(it->path()))
                removedFiles.push_back(it->path());
        }
        // A read error ends the loop; files removed before it stay removed and are still reported.
        if (ec)
            report_.errors.push_back("无法读取 " + Relative(day.path) + "（" + ec.message() + "）");
        // Taken before the day folder may go, since the month and year folders are tried only
        // after it.
        const fs::path month = day.path.parent_path();
        // Removal of empty folders climbs at most through day, month and year; the camera folder
        // itself stays.
        const bool dayRemoved = RemoveIfEmpty(day.path);
        // When the day folder went, the report names the folder alone; otherwise it names each
        // removed file.
        if (dayRemoved) {
            report_.removed.push_back(Relative(day.path));
            if (RemoveIfEmpty(month)) {
                report_.removed.push_back(Relative(month));
                if (RemoveIfEmpty(month.parent_path()))
                    report_.removed.push_back(Relative(month.parent_path()));
            }
        } else {
            for (const fs::path& file : removedFiles) report_.removed.push_back(Relative(file));
        }
        // A day folder that was already empty still counts once it is removed.
        return dayRemoved || !removedFiles.empty();
    }

    void RemoveOldLogs(const RetentionDate& firstKept) {
        // Only the direct files of Log and Log/Debug are looked at; camera folders are not entered
        // here.
        for (const fs::path& folder : {fs::path(logDir_), fs::path(JoinPath(logDir_, "Debug"))}) {
            std::error_code ec;
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
                // is_regular_file follows links, so the link test keeps a link to a log from being
                // removed.
                if (!it->is_regular_file(ec) || it->is_symlink(ec))
                    continue;
                const std::optional<RetentionDate> date = DailyLogDate(it->path().filename().string());
                if (date && IsBefore(*date, firstKept) && Remove(it->path())) {
                    ++report_.logFiles;
                    report_.removed.push_back(Relative(it->path()));
                }
            }
        }
    }

  private:
    // A parent that is missing or unreadable yields only the folders read before the error, and
    // nothing is added to the report.
    std::vector<fs::directory_entry> Folders(const fs::path& parent) {
        std::vector<fs::directory_entry> folders;
        std::error_code ec;
        for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
            if (IsRealFolder(*it))
                folders.push_back(*it);
        }
        return folders;
    }

    bool Remove(const fs::path& file) {
        std::error_code ec;
        if (fs::remove(file, ec))
            return true;
        report_.errors.push_back("无法删除 " + Relative(file) + "（" + ec.message() + "）");
        return false;
    }

    // A folder goes only when nothing is left in it.
    static bool RemoveIfEmpty(const fs::path& folder) {
        std::error_code ec;
        // An error from is_empty, or anything left in the folder, leaves the folder in place.
        return fs::is_empty(folder, ec) && !ec && fs::remove(folder, ec);
    }

    // Works on the text alone, so it also serves for paths that were just removed.
    std::string Relative(const fs::path& path) const { return path.lexically_relative(stationDir_).string(); }

    const fs::path stationDir_;
    const std::string logDir_;
    RetentionReport& report_;
};

}  // namespace

std::uint64_t DiskFreeBytes(const std::string& folder) {
    struct statvfs stats {};
    if (statvfs(folder.c_str(), &stats) != 0)
        return std::numeric_limits<std::uint64_t>::max();
    // f_bavail counts the blocks free to unprivileged users; multiplied by the fragment size
    // f_frsize it gives bytes.
    return static_cast<std::uint64_t>(stats.f_bavail) * stats.f_frsize;
}

RetentionReport ApplyRetention(const std::string& stationDir, LedgerStore* store,
                               const RetentionSettings& settings, const RetentionDate& today,
                               const FreeSpace& freeSpace) {
    RetentionReport report;
    RetentionJob job(stationDir, report);
    if (store != nullptr && settings.ledgerMonths > 0)
        job.TrimLedger(*store, MonthsBefore(today, settings.ledgerMonths));
    if (settings.pictureMonths > 0) {
        const RetentionDate firstKept = MonthsBefore(today, settings.pictureMonths);
        // PictureDays is oldest first, so the first day on or after the cutoff ends the loop. With
        // pictureMonths 24 on 2024-06-15, 2022-06-14 goes while 2022-06-15 and later stay.
        for (const PictureDay& day : job.PictureDays()) {
            if (!IsBefore(day.date, firstKept))
                break;
            if (job.RemovePictureDay(day))
                ++report.pictureDays;
        }
    }
    if (settings.logDays > 0)
        job.RemoveOldLogs(DaysBefore(today, settings.logDays));

    // Checked after the age removals, which may already have freed enough room.
    if (freeSpace(stationDir) >= kLowDiskBytes)
        return report;
    report.lowDisk = true;
    const RetentionDate lowDiskFirstKept = MonthsBefore(today, kLowDiskMonths);
    // The folders are listed again because the age pass removed some. The same oldest-first order
    // lets the loop stop at the twelve-month cutoff.
    for (const PictureDay& day : job.PictureDays()) {
        if (!IsBefore(day.date, lowDiskFirstKept))
            break;
        if (job.RemovePictureDay(day))
            ++report.lowDiskPictureDays;
        // Free space is asked after each day, so only as many days go as are needed to reach
        // kLowDiskBytes.
        if (freeSpace(stationDir) >= kLowDiskBytes)
            break;
    }
    return report;
}

}  // namespace gs
