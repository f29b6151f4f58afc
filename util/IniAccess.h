#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace gs {

// File names below SettingsDir(), fixed for the whole run.
inline constexpr const char* kSettingsFileName = "FormLayout.ini";
inline constexpr const char* kGridLayoutFileName = "Gridswidth.ini";

// A section holding this key with this value is wiped at its next read.
inline constexpr const char* kEraseMarkerKey = "!@#DelFlag";
inline constexpr const char* kEraseMarkerValue = "!@#123";

std::string SettingsFilePath();

// Raised when the file system refuses a settings write.
class IniWriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads (mode 0) or writes (mode 1) one station setting in bin/FormLayout.ini.
// Section and key are upper-cased first. A read trims the value and returns
// true only when the key exists; otherwise value stays as the caller set it.
// The file is read afresh on every call and every write reaches the disk
// before the call returns. A refused write raises IniWriteError.
bool IniAccess(const std::string& section, const std::string& key, std::string& value, int mode);

// Writes several keys of one section (names upper-cased as above) in a single
// replace of bin/FormLayout.ini: a crash in the middle leaves the file with all
// of them or with none, never half a save. A refused write raises IniWriteError.
void IniWriteKeys(const std::string& section,
                  const std::vector<std::pair<std::string, std::string>>& keyValues);

// One key of the settings file with its section.
struct IniEntry {
    std::string section;
    std::string key;
    std::string value;
};
// The same for keys of several sections, in the given order.
void IniWriteEntries(const std::vector<IniEntry>& entries);

// Applies the erase-marker rule to a loaded document: true when the section
// carried the marker and was removed.
class IniFile;
bool EraseMarkedSection(IniFile& ini, const std::string& section);

}  // namespace gs
