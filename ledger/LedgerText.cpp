/*
 * Turns ledger values into the operator's display text: lane names, local timestamps with
 * milliseconds, trimmed durations, barrier lists and result captions. Each function builds a new
 * string on its own, and BarrierText combines LaneCaption with FormatLocalTime.
 */
#include "LedgerText.h"

#include <cstdio>
#include <ctime>

namespace gs {

std::string LaneCaption(const std::string& camera) {
    // An empty camera marks an operator's action; any name not matched below is returned as
    // stored.
    if (camera.empty())
        return "手动";
    if (camera == "entry1")
        return "入口1";
    if (camera == "entry2")
        return "入口2";
    if (camera == "exit1")
        return "出口1";
    if (camera == "exit2")
        return "出口2";
    return camera;
}

std::string FormatLocalTime(std::int64_t unixMs) {
    // Floor division: a time before 1970 still gets 0..999 ms.
    std::int64_t seconds = unixMs / 1000;
    std::int64_t millis = unixMs % 1000;
    // With unixMs = -1, division gives seconds 0 and millis -1; this step makes it seconds -1 and
    // millis 999.
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    const std::time_t tt = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // localtime_r fills tm for the local time zone without using the static buffer shared by
    // localtime.
    localtime_r(&tt, &tm);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(millis));
    return text;
}

std::string FormatMilliseconds(double ms) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", ms);
    std::string result = text;
    const std::size_t dot = result.find('.');
    // %.3f gives "412.500" -> "412.5" and "412.000" -> "412." -> "412"; digits are trimmed only
    // when a decimal point exists.
    if (dot != std::string::npos) {
        result.erase(result.find_last_not_of('0') + 1);
        if (result.back() == '.')
            result.pop_back();
    }
    return result;
}

std::string BarrierText(const std::vector<BarrierOpening>& barriers) {
    std::string text;
    for (const BarrierOpening& barrier : barriers) {
        // The separator goes only between items; an empty list gives the empty string.
        if (!text.empty())
            text += "; ";
        text += LaneCaption(barrier.camera) + " " + FormatLocalTime(barrier.timeMs);
    }
    return text;
}

std::string PrintCaption(PrintResult print) {
    switch (print) {
        case PrintResult::kNone:
            return "";
        case PrintResult::kPrinted:
            return "已打印";
        case PrintResult::kLeftOpen:
            return "已打开未打印";
        case PrintResult::kFailed:
            return "打印失败";
        case PrintResult::kMaybePrinted:
            return "可能已打印";
    }
    // Reached only for a value no case names, such as an integer cast to the enum.
    return PrintResultName(print);
}

std::string ReportCaption(ReportResult report) {
    switch (report) {
        case ReportResult::kNone:
            return "";
        case ReportResult::kReported:
            return "已上报";
        case ReportResult::kFailed:
            return "上报失败";
    }
    return ReportResultName(report);
}

std::string EmissionCaption(EmissionCheck emission) {
    switch (emission) {
        case EmissionCheck::kNotChecked:
            return "";
        case EmissionCheck::kPassed:
            return "达标";
        case EmissionCheck::kRefused:
            return "未达标";
        case EmissionCheck::kUnknownVehicle:
            return "无车辆排放信息";
    }
    return EmissionCheckName(emission);
}

}  // namespace gs
