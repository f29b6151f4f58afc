/*
 * Makes a unique temporary folder, points the app-directory hook at it for the object's lifetime,
 * and then deletes it. ReadFile and WriteFile are whole-file helpers for tests.
 */
#include "TempAppDir.h"

#include "util/AppDir.h"
#include "util/TextFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace gs::test {

TempAppDir::TempAppDir() {
    // mkdtemp replaces the XXXXXX in place, which is why it gets the string's writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "gate-station-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    SetAppDirForTesting(path_);
}

TempAppDir::~TempAppDir() {
    SetAppDirForTesting("");
    std::error_code ec;
    // Restoring the owner's rights first lets remove_all descend folders a test locked. The error
    // code keeps the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string TempAppDir::File(const std::string& relative) const {
    return JoinPath(path_, relative);
}

std::string ReadFile(const std::string& path) {
    std::string bytes;
    ReadWholeFile(path, bytes);
    return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // Missing parent folders are created before writing, and existing content is truncated.
    EnsureDir(std::filesystem::path(path).parent_path().string());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace gs::test
