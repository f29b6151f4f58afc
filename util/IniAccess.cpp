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
    const std::string path = SettingsFilePath();
    IniFile ini;
    ini.Load(path);
    const std::string sec = UpperAscii(section);
    for (const auto& [key, value] : keyValues) ini.Set(sec, UpperAscii(key), value);
    // The file holds the backend password: only its owner may read it.
    if (!ini.Save(path, 0600)) {
        throw IniWriteError(WriteFailureText(path));
    }
}

}  // namespace gs
