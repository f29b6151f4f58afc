/*
 * Appends one stamped entry per message to a daily file in the log directory, converting the UTF-8
 * message to GBK; the three logs differ only in file prefix and line layout.
 */
#include "CallLogs.h"

#include "util/AppDir.h"
#include "util/Clock.h"
#include "util/GbkText.h"
#include "util/TextFile.h"

namespace gs {
namespace {

bool WriteEntry(const char* prefix, const std::string& entry) {
    try {
        const TimePoint now = Now();
        const std::string path = JoinPath(LogDir(), std::string(prefix) + FileDate(now) + ".txt");
        return AppendToFile(path, LogStamp(now) + entry);
    } catch (...) {
        return false;
    }
}

}  // namespace

bool ErrorLog(const std::string& message) {
    return WriteEntry("ErrorLog_", Utf8ToGbk(message) + "\r\n");
}

bool SuccessLog(const std::string& message) {
    return WriteEntry("SuccessLog_", Utf8ToGbk(message) + "\r\n");
}

bool FailLog(const std::string& message) {
    return WriteEntry("FailLog_", "\r\n" + Utf8ToGbk(message) + "\r\n");
}

}  // namespace gs
