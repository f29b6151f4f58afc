#include "StationSettings.h"

#include "util/IniAccess.h"
#include "util/IniFile.h"

#include <variant>
#include <vector>

namespace gs {
namespace {

// How a key's stored text becomes its member on reading.
enum class KeyKind {
    kTrimmed,     // text, blanks trimmed once more after the store's trimming
    kAsRead,      // text as the store gives it
    kFlag,        // exactly "1" on, anything else off
    kPanelWidth,  // decimal, never below kDefaultLeftPanelWidth
    kCount,       // decimal from 1 up; anything else gives the default
};

using TextMember = std::string StationSettings::*;
using FlagMember = StoredFlag StationSettings::*;
using NumberMember = int StationSettings::*;
using Member = std::variant<TextMember, FlagMember, NumberMember>;

struct SettingKey {
    const char* section;
    const char* key;
    Member member;
    KeyKind kind;
    const char* defaultText;  // the member's value before any read, in its text form
};

// Every setting, in the order the file has always had them. A new option of
// the main window goes after the last key of its section, a camera's option
// into a section of its own after it, so the stored bytes of existing keys
// never move.
const SettingKey kKeys[] = {
    {kMainWindowName, "serverIp", &StationSettings::serverIp, KeyKind::kTrimmed, ""},
    {kMainWindowName, "imageUrl", &StationSettings::imageUrl, KeyKind::kTrimmed, ""},
    {kMainWindowName, "userNo", &StationSettings::userNo, KeyKind::kTrimmed, ""},
    {kMainWindowName, "password", &StationSettings::password, KeyKind::kTrimmed, ""},
    {kMainWindowName, "printExcelOut", &StationSettings::printExcelOut, KeyKind::kFlag, ""},
    {kMainWindowName, "printModel", &StationSettings::printModel, KeyKind::kFlag, ""},
    {kMainWindowName, "printFlag", &StationSettings::printFlag, KeyKind::kFlag, ""},
    {kMainWindowName, "printImage", &StationSettings::printImage, KeyKind::kFlag, ""},
    {kMainWindowName, "inputIp", &StationSettings::inputIp, KeyKind::kAsRead, ""},
    {kMainWindowName, "inputIp2", &StationSettings::inputIp2, KeyKind::kAsRead, ""},
    {kMainWindowName, "outputIp", &StationSettings::outputIp, KeyKind::kAsRead, ""},
    {kMainWindowName, "outputIp2", &StationSettings::outputIp2, KeyKind::kAsRead, ""},
    {kMainWindowName, "emissionStandards", &StationSettings::emissionStandards, KeyKind::kAsRead, ""},
    {kMainWindowName, "rzpnl_left", &StationSettings::leftPanelWidth, KeyKind::kPanelWidth, "600"},
    {kMainWindowName, "LEDGERMONTHS", &StationSettings::ledgerMonths, KeyKind::kCount, "24"},
    {kMainWindowName, "PICTUREMONTHS", &StationSettings::pictureMonths, KeyKind::kCount, "24"},
    {kMainWindowName, "LOGDAYS", &StationSettings::logDays, KeyKind::kCount, "90"},
};

// The member's text form, as written.
std::string TextOf(const StationSettings& s, const SettingKey& k) {
    switch (k.kind) {
        case KeyKind::kTrimmed:
        case KeyKind::kAsRead:
            return s.*std::get<TextMember>(k.member);
        case KeyKind::kFlag:
            return (s.*std::get<FlagMember>(k.member)).Text();
        case KeyKind::kPanelWidth:
        case KeyKind::kCount:
            break;
    }
    return std::to_string(s.*std::get<NumberMember>(k.member));
}

// Sets the member from a text: the stored text of an existing key by the
// key's kind, or (stored false) the table's default in its text form.
void Assign(StationSettings& s, const SettingKey& k, const std::string& text, bool stored) {
    switch (k.kind) {
        case KeyKind::kTrimmed:
            s.*std::get<TextMember>(k.member) = stored ? Trim(text) : text;
            return;
        case KeyKind::kAsRead:
            s.*std::get<TextMember>(k.member) = text;
            return;
        case KeyKind::kFlag:
            s.*std::get<FlagMember>(k.member) = stored ? StoredFlag::FromStored(text) : StoredFlag(text);
            return;
        case KeyKind::kPanelWidth:
            s.*std::get<NumberMember>(k.member) = NormalisePanelWidth(text);
            return;
        case KeyKind::kCount: {
            const int fallback = ToInt(k.defaultText, 0);
            const int count = ToInt(text, fallback);
            s.*std::get<NumberMember>(k.member) = count >= 1 ? count : fallback;
            return;
        }
    }
}

}  // namespace

StationSettings::StationSettings() {
    for (const SettingKey& k : kKeys) Assign(*this, k, k.defaultText, false);
}

ExitHandlingMode StationSettings::ExitHandling() const {
    if (printFlag.On())
        return ExitHandlingMode::kMarkDeparted;
    return printFlag.Off() ? ExitHandlingMode::kSwitchedOff : ExitHandlingMode::kReportOnly;
}

RetentionSettings StationSettings::Retention() const {
    return RetentionSettings{ledgerMonths, pictureMonths, logDays};
}

NotePrintSettings StationSettings::NotePrint() const {
    return NotePrintSettings{printExcelOut, printModel, printImage, imageUrl};
}

int NormalisePanelWidth(const std::string& stored) {
    const int width = ToInt(stored, kDefaultLeftPanelWidth);
    return width > kDefaultLeftPanelWidth ? width : kDefaultLeftPanelWidth;
}

void ReadWriteSettings(StationSettings& s, int mode) {
    if (mode == 1) {
        // One replace of the file for all keys: a station killed while saving
        // leaves the old settings or the new ones, never a mix of both.
        std::vector<IniEntry> entries;
        for (const SettingKey& k : kKeys) entries.push_back({k.section, k.key, TextOf(s, k)});
        IniWriteEntries(entries);
        return;
    }
    if (mode != 0)
        return;
    for (const SettingKey& k : kKeys) {
        std::string value = TextOf(s, k);
        if (IniAccess(k.section, k.key, value, 0))
            Assign(s, k, value, true);
    }
}

}  // namespace gs
