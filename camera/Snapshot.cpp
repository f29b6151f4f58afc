/*
 * Files camera pictures as JPEG files under LogDir, in one folder per source and day, and logs
 * extension floats beside them. SavePlateEventPictures converts an event's GBK texts to UTF-8 and
 * calls SaveSnapshot once per picture. SaveSnapshot cleans each name part with SafeFileNamePart,
 * picks a name not yet taken and writes the file atomically. After that it hands any floats to
 * AppendVbrResult, which adds a GBK line to the day's list.
 */
#include "camera/Snapshot.h"

#include "util/AppDir.h"
#include "util/Clock.h"
#include "util/GbkText.h"
#include "util/TextFile.h"

#include <cstdio>
#include <filesystem>

namespace gs {
namespace {

bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::string Stamp() {
    return FormatLocal(Now(), "%Y%m%d%H%M%S");
}

}  // namespace

std::string SafeFileNamePart(const std::string& text) {
    std::string part;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // For example, "a/b\tc" becomes "a_b_c". Bytes of 0x80 and above pass unchanged, so
        // multibyte GBK or UTF-8 text stays whole.
        part.push_back(c == '/' || c == '\\' || b < 0x20 || b == 0x7F ? '_' : c);
    }
    // A part made only of dots, such as "..", becomes "__", so it cannot name the parent folder.
    // The empty text stays empty.
    if (!part.empty() && part.find_first_not_of('.') == std::string::npos)
        part.assign(part.size(), '_');
    return part;
}

std::string SaveSnapshot(const unsigned char* bytes, std::size_t count, const std::string& folder,
                         const std::string& name, bool platePicture, const ExtensionFloats* floats,
                         const std::string& prefix) {
    // The day folder comes from this one clock reading, while Stamp reads the clock again for each
    // name tried.
    const TimePoint day = Now();
    const std::string dayFolder =
        JoinPath(JoinPath(LogDir(), SafeFileNamePart(folder)), FormatLocal(day, "%Y/%m/%d"));
    if (!EnsureDir(dayFolder))
        return {};

    const std::string safeName = SafeFileNamePart(name);
    const std::string plateSuffix = platePicture ? "_plate" : "";
    const std::string safePrefix = prefix.empty() ? std::string() : SafeFileNamePart(prefix) + "_";
    std::string fileName = Stamp() + "_" + safePrefix + safeName + plateSuffix + ".jpg";
    for (int counter = 0; counter <= 9 && Exists(JoinPath(dayFolder, fileName)); ++counter) {
        fileName = Stamp() + "_" + safeName + "_" + std::to_string(counter) + plateSuffix + ".jpg";
    }
    const std::string path = JoinPath(dayFolder, fileName);
    // A null bytes pointer still writes a file, an empty one.
    const std::string data =
        bytes == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(bytes), count);
    if (!WriteFileAtomically(path, data))
        return {};
    // The floats line is written only after the picture file exists, and it names that file.
    if (floats != nullptr)
        AppendVbrResult(dayFolder, fileName, name, *floats);
    return path;
}

std::vector<std::string> SavePlateEventPictures(const PlateEvent& event) {
    const std::string folder = GbkToUtf8(event.eventAddress);
    const std::string plate = GbkToUtf8(event.plateText);
    const bool extension = event.HasExtension();
    const std::string prefix = extension ? GbkToUtf8(event.ExtensionText()) : std::string();
    const ExtensionFloats floats = event.Floats();
    const auto bytes = [](const std::string& picture) {
        return reinterpret_cast<const unsigned char*>(picture.data());
    };
    std::vector<std::string> written;
    const auto keep = [&written](std::string path) {
        if (!path.empty())
            written.push_back(std::move(path));
    };
    // Only the full picture carries the floats, so vbr_result.txt gets at most one line per event.
    if (!event.picture.empty()) {
        keep(SaveSnapshot(bytes(event.picture), event.picture.size(), folder, plate, false,
                          extension ? &floats : nullptr, prefix));
    }
    if (!event.platePicture.empty())
        keep(SaveSnapshot(bytes(event.platePicture), event.platePicture.size(), folder, plate, true, nullptr,
                          prefix));
    return written;
}

void AppendVbrResult(const std::string& dayFolder, const std::string& fileName, const std::string& name,
                     const ExtensionFloats& floats) {
    std::string line = fileName + " " + name + " ";
    char number[64];
    for (const float value : floats) {
        // Each value is widened to double for snprintf. 64 bytes hold any float in %.6f form,
        // since the largest float has 39 digits before the point.
        std::snprintf(number, sizeof number, "%.6f ", static_cast<double>(value));
        line += number;
    }
    AppendToFile(JoinPath(dayFolder, "vbr_result.txt"), Utf8ToGbk(line) + "\r\n");
}

}  // namespace gs
