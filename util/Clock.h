#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace gs {

using TimePoint = std::chrono::system_clock::time_point;

// The station's wall clock. Tests replace it so that day changes and token
// expiry can be checked without sleeping.
TimePoint Now();
void SetClockForTesting(std::function<TimePoint()> clock);  // empty restores the system clock

// Milliseconds since the Unix epoch, as the ledger and the cameras count time.
std::int64_t UnixMs(TimePoint t);

// Builds a local time point from its calendar parts (month 1-12).
TimePoint LocalTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// strftime-style formatting in local time, e.g. "%Y-%m-%d %H:%M:%S".
std::string FormatLocal(TimePoint t, const char* format);

// "YYYY-MM-DD HH:MM:SS " - the stamp every log line starts with.
std::string LogStamp(TimePoint t);
// "YYYYMMDD" - the date part of daily log file names.
std::string FileDate(TimePoint t);

}  // namespace gs
