/*
 * Reads and writes station settings through IniFile. Every call loads the whole file afresh and
 * saves it with a single atomic replace, so nothing is cached between calls. Writes run IniAccess
 * mode 1 → IniWriteKeys → IniWriteEntries.
 */
#include "IniAccess.h"

#include "AppDir.h"
#include "IniFile.h"
#include "TextFile.h"

namespace gs {

std::string SettingsFilePath() {
    return JoinPath(SettingsDir(), kSettingsFileName);
}

bool EraseMarkedSection(IniFile& ini, const std::string& section) {
    if (Trim(ini.Get(section, kEraseMarkerKey, "0")) != kEraseMarkerValue)
        return false;
    ini.EraseSection(section);
    return true;
}

bool IniAccess(const std::string& section, const std::string& key, std::string& value, int mode) {
    if (mode == 1) {
        IniWriteKeys(section, {{key, value}});
        return true;
    }
    if (mode != 0)
        return false;
    const std::string path = SettingsFilePath();
    EnsureDir(SettingsDir());
    IniFile ini;
    ini.Load(path);
    const std::string sec = UpperAscii(section);
    // A section carrying the erase marker is erased and saved before the read returns false, so
    // the caller's value stays untouched and the section reads as absent.
    if (EraseMarkedSection(ini, sec)) {
        if (!ini.Save(path, 0600)) {
            throw IniWriteError(WriteFailureText(path));
        }
        return false;
    }
    const std::string k = UpperAscii(key);
    if (!ini.HasKey(sec, k))
        return false;
    value = Trim(ini.Get(sec, k));
    return true;
}

void IniWriteKeys(const std::string& section,
                  const std::vector<std::pair<std::string, std::string>>& keyValues) {
    std::vector<IniEntry> entries;
    for (const auto& [key, value] : keyValues) entries.push_back({section, key, value});
    IniWriteEntries(entries);
}

void IniWriteEntries(const std::vector<IniEntry>& entries) {
    const std::string path = SettingsFilePath();
    IniFile ini;
    ini.Load(path);
    // All entries go into the one loaded document before the single Save, so they land in the same
    // replace. When the file is missing, writing starts from an empty document.
    for (const IniEntry& e : entries) ini.Set(UpperAscii(e.section), UpperAscii(e.key), e.value);
    // The file holds the backend password: only its owner may read it.
    if (!ini.Save(path, 0600)) {
        throw IniWriteError(WriteFailureText(path));
    }
}

}  // namespace gs
