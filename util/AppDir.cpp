/*
 * Resolves the station's base directory, a test override when one is set, else the executable's
 * directory, and builds the settings and log paths beneath it with JoinPath. A mutex guards the
 * override and the first lookup.
 */
#include "AppDir.h"

#include <filesystem>
#include <mutex>

namespace gs {
namespace {

std::mutex& DirMutex() {
    static std::mutex m;
    return m;
}

std::string& DirOverride() {
    static std::string dir;
    return dir;
}

// When /proc/self/exe cannot be read, the current working directory serves instead.
std::string ExecutableDir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return std::filesystem::current_path(ec).string();
    }
    return exe.parent_path().string();
}

}  // namespace

std::string AppDir() {
    std::lock_guard<std::mutex> lock(DirMutex());
    if (!DirOverride().empty()) {
        return DirOverride();
    }
    // Computed once, on the first call without an override, and kept for the process; setting the
    // override back to "" returns to it.
    static const std::string exeDir = ExecutableDir();
    return exeDir;
}

void SetAppDirForTesting(const std::string& dir) {
    std::lock_guard<std::mutex> lock(DirMutex());
    DirOverride() = dir;
}

// "a/" with "/b" gives "a/b", "a" with "b" gives "a/b"; only the single facing characters are
// checked, so "a//" with "b" stays "a//b".
std::string JoinPath(const std::string& a, const std::string& b) {
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    const bool aSlash = a.back() == '/';
    const bool bSlash = b.front() == '/';
    if (aSlash && bSlash)
        return a + b.substr(1);
    if (aSlash || bSlash)
        return a + b;
    return a + "/" + b;
}

std::string SettingsDir() {
    return JoinPath(AppDir(), "bin");
}
std::string LogDir() {
    return JoinPath(AppDir(), "Log");
}
std::string DebugLogDir() {
    return JoinPath(LogDir(), "Debug");
}

}  // namespace gs
