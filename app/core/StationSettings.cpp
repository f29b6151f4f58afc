#include "StationSettings.h"

#include "util/IniAccess.h"
#include "util/IniFile.h"

namespace gs {
namespace {

void TextKey(const char* key, std::string& field, int mode, bool trimAgain) {
    std::string value = field;
    if (IniAccess(kMainWindowName, key, value, mode) && mode == 0) {
        field = trimAgain ? Trim(value) : value;
    }
}

void FlagKey(const char* key, std::string& field, int mode) {
    std::string value = field;
    if (IniAccess(kMainWindowName, key, value, mode) && mode == 0) {
        field = value == "1" ? "1" : "0";
    }
}

}  // namespace

int NormalisePanelWidth(const std::string& stored) {
    const int width = ToInt(stored, kDefaultLeftPanelWidth);
    return width > kDefaultLeftPanelWidth ? width : kDefaultLeftPanelWidth;
}

void ReadWriteSettings(StationSettings& s, int mode) {
    TextKey("serverIp", s.serverIp, mode, true);
    TextKey("imageUrl", s.imageUrl, mode, true);
    TextKey("userNo", s.userNo, mode, true);
    TextKey("password", s.password, mode, true);
    FlagKey("printExcelOut", s.printExcelOut, mode);
    FlagKey("printModel", s.printModel, mode);
    FlagKey("printFlag", s.printFlag, mode);
    FlagKey("printImage", s.printImage, mode);
    TextKey("inputIp", s.inputIp, mode, false);
    TextKey("inputIp2", s.inputIp2, mode, false);
    TextKey("outputIp", s.outputIp, mode, false);
    TextKey("outputIp2", s.outputIp2, mode, false);
    TextKey("emissionStandards", s.emissionStandards, mode, false);

    std::string width = std::to_string(s.leftPanelWidth);
    if (IniAccess(kMainWindowName, "rzpnl_left", width, mode) && mode == 0) {
        s.leftPanelWidth = NormalisePanelWidth(width);
    }
}

}  // namespace gs
