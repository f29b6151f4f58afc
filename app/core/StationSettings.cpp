#include "StationSettings.h"

#include "util/IniAccess.h"
#include "util/IniFile.h"

#include <utility>
#include <vector>

namespace gs {
namespace {

enum class KeyKind { kTrimmed, kFlag, kAsRead };

struct SettingKey {
    const char* key;
    std::string StationSettings::*field;
    KeyKind kind;
};

// The keys in the order the file has always had them.
const SettingKey kTextKeys[] = {
    {"serverIp", &StationSettings::serverIp, KeyKind::kTrimmed},
    {"imageUrl", &StationSettings::imageUrl, KeyKind::kTrimmed},
    {"userNo", &StationSettings::userNo, KeyKind::kTrimmed},
    {"password", &StationSettings::password, KeyKind::kTrimmed},
    {"printExcelOut", &StationSettings::printExcelOut, KeyKind::kFlag},
    {"printModel", &StationSettings::printModel, KeyKind::kFlag},
    {"printFlag", &StationSettings::printFlag, KeyKind::kFlag},
    {"printImage", &StationSettings::printImage, KeyKind::kFlag},
    {"inputIp", &StationSettings::inputIp, KeyKind::kAsRead},
    {"inputIp2", &StationSettings::inputIp2, KeyKind::kAsRead},
    {"outputIp", &StationSettings::outputIp, KeyKind::kAsRead},
    {"outputIp2", &StationSettings::outputIp2, KeyKind::kAsRead},
    {"emissionStandards", &StationSettings::emissionStandards, KeyKind::kAsRead},
};
constexpr const char* kPanelWidthKey = "rzpnl_left";

std::string ReadValue(KeyKind kind, const std::string& value) {
    switch (kind) {
        case KeyKind::kTrimmed:
            return Trim(value);
        case KeyKind::kFlag:
            return value == "1" ? "1" : "0";
        case KeyKind::kAsRead:
            break;
    }
    return value;
}

}  // namespace

int NormalisePanelWidth(const std::string& stored) {
    const int width = ToInt(stored, kDefaultLeftPanelWidth);
    return width > kDefaultLeftPanelWidth ? width : kDefaultLeftPanelWidth;
}

void ReadWriteSettings(StationSettings& s, int mode) {
    if (mode == 1) {
        // One replace of the file for all keys: a station killed while saving
        // leaves the old settings or the new ones, never a mix of both.
        std::vector<std::pair<std::string, std::string>> values;
        for (const SettingKey& k : kTextKeys) values.emplace_back(k.key, s.*k.field);
        values.emplace_back(kPanelWidthKey, std::to_string(s.leftPanelWidth));
        IniWriteKeys(kMainWindowName, values);
        return;
    }
    if (mode != 0)
        return;
    for (const SettingKey& k : kTextKeys) {
        std::string value = s.*k.field;
        if (IniAccess(kMainWindowName, k.key, value, 0))
            s.*k.field = ReadValue(k.kind, value);
    }
    std::string width = std::to_string(s.leftPanelWidth);
    if (IniAccess(kMainWindowName, kPanelWidthKey, width, 0))
        s.leftPanelWidth = NormalisePanelWidth(width);
}

}  // namespace gs
