#pragma once

#include <string>

namespace gs {

inline constexpr const char* kDefaultDebugTopic = "debugLog";

// Appends "YYYY-MM-DD HH:MM:SS " + text + CR LF to Log/Debug/<topic>_<YYYYMMDD>.txt.
// The text is UTF-8 and is written in GBK. Returns false when disabled or on
// any file failure; never raises.
bool DebugLog(const std::string& text, const std::string& topic, bool enabled = true);

// The same for bytes that are already in the station's encoding (raw LED
// frames with control and zero bytes): written unchanged.
bool DebugLogBytes(const std::string& bytes, const std::string& topic, bool enabled = true);

}  // namespace gs
