#pragma once

// What the station keeps and for how long: ledger rows (months), the picture
// day folders Log/<folder>/<yyyy>/<mm>/<dd> (months), the daily logs
// *_<yyyyMMdd>.txt in Log and Log/Debug (days). When the station's disk is low
// (under kLowDiskBytes free), the oldest picture days beyond kLowDiskMonths
// go first, until the disk has room again; the ledger rows stay.
//
// Only the station's own files go: in a picture day folder the pictures
// "<yyyyMMddHHmmss>_*.jpg" and "vbr_result.txt", in Log and Log/Debug the
// daily logs by their names. A folder goes when that left it empty (so a day
// folder holding anything else stays); the picture cache (Log/Image) and
// every other file are never touched. The day N months (days) back is the
// first day kept, its day clamped to the month's length (03-31 minus one
// month: 02-28).
//
// Threads: any one thread (the station runs it on a worker thread, never on
// a lane's path). Ownership: borrows the store. Failure: nothing is thrown;
// what could not be removed is in the report's errors.

#include "LedgerStore.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gs {

// A count of 0 or less keeps everything of its kind.
struct RetentionSettings {
    int ledgerMonths = 24;
    int pictureMonths = 24;
    int logDays = 90;
};

inline constexpr std::uint64_t kLowDiskBytes = 2ull << 30;
inline constexpr int kLowDiskMonths = 12;

struct RetentionDate {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
};

struct RetentionReport {
    std::int64_t ledgerRows = 0;  // rows removed
    int pictureDays = 0;          // day folders removed for their age
    int lowDiskPictureDays = 0;   // day folders removed for room
    int logFiles = 0;
    bool lowDisk = false;              // the disk was low after the removals for age
    std::vector<std::string> removed;  // paths, relative to the station folder
    std::vector<std::string> errors;
};

// Free bytes of the disk holding a folder (for an unprivileged user); the
// largest value when it cannot be asked, so that a failed question never
// removes pictures.
using FreeSpace = std::function<std::uint64_t(const std::string& folder)>;
std::uint64_t DiskFreeBytes(const std::string& folder);

// stationDir: the station folder (AppDir()); store may be null (no ledger).
RetentionReport ApplyRetention(const std::string& stationDir, LedgerStore* store,
                               const RetentionSettings& settings, const RetentionDate& today,
                               const FreeSpace& freeSpace = DiskFreeBytes);

}  // namespace gs
