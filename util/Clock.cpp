/*
 * Provides the station's wall clock with a replaceable source, plus conversions between time
 * points, Unix milliseconds and local calendar text. The override is a function held under a
 * mutex.
 */
#include "Clock.h"

#include <ctime>
#include <mutex>

namespace gs {
namespace {

std::mutex& ClockMutex() {
    static std::mutex m;
    return m;
}

std::function<TimePoint()>& ClockOverride() {
    static std::function<TimePoint()> clock;
    return clock;
}

}  // namespace

TimePoint Now() {
    // The override is copied under the lock and called outside it, so a test clock that itself
    // calls SetClockForTesting cannot deadlock on the non-recursive mutex.
    std::function<TimePoint()> clock;
    {
        std::lock_guard<std::mutex> lock(ClockMutex());
        clock = ClockOverride();
    }
    return clock ? clock() : std::chrono::system_clock::now();
}

void SetClockForTesting(std::function<TimePoint()> clock) {
    std::lock_guard<std::mutex> lock(ClockMutex());
    ClockOverride() = std::move(clock);
}

std::int64_t UnixMs(TimePoint t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

TimePoint LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // -1 lets mktime decide daylight saving; out-of-range parts are normalised, e.g. January 32
    // becomes February 1.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

std::string FormatLocal(TimePoint t, const char* format) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[128];
    // strftime returns 0 when the result does not fit the 128 bytes, which yields an empty string.
    const size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

std::string LogStamp(TimePoint t) {
    return FormatLocal(t, "%Y-%m-%d %H:%M:%S ");
}

std::string FileDate(TimePoint t) {
    return FormatLocal(t, "%Y%m%d");
}

}  // namespace gs
