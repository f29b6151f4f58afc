#include "DebugLog.h"

#include "AppDir.h"
#include "Clock.h"
#include "GbkText.h"
#include "IniFile.h"
#include "TextFile.h"

namespace gs {

bool DebugLogBytes(const std::string& bytes, const std::string& topic, bool enabled) {
    if (!enabled)
        return false;
    try {
        std::string name = Trim(topic);
        if (name.empty())
            name = kDefaultDebugTopic;
        // One reading of the clock: a line written at midnight lands in the file of its stamp's day.
        const TimePoint now = Now();
        const std::string path = JoinPath(DebugLogDir(), name + "_" + FileDate(now) + ".txt");
        return AppendPiecesToFile(path, {LogStamp(now), bytes, "\r\n"});
    } catch (...) {
        return false;
    }
}

bool DebugLog(const std::string& text, const std::string& topic, bool enabled) {
    if (!enabled)
        return false;
    return DebugLogBytes(Utf8ToGbk(text), topic, enabled);
}

}  // namespace gs
