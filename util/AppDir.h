#pragma once

#include <string>

namespace gs {

// Every file the station writes lives below the directory of its executable.
// Tests point this at a temporary folder; users never configure it.
std::string AppDir();
void SetAppDirForTesting(const std::string& dir);

// <AppDir>/bin: settings and grid layouts.
std::string SettingsDir();
// <AppDir>/Log: call logs, snapshots, picture cache.
std::string LogDir();
// <AppDir>/Log/Debug: debug logs per topic.
std::string DebugLogDir();

// Joins two path parts with exactly one '/'.
std::string JoinPath(const std::string& a, const std::string& b);

}  // namespace gs
