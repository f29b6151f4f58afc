#pragma once

#include <string>

namespace gs {

// The main window's component name: the settings section and the first part
// of the grid layout key.
inline constexpr const char* kMainWindowName = "FrmMain_Tollix";
inline constexpr int kDefaultLeftPanelWidth = 600;

// Station configuration as held in memory. Flags are the texts "1" and "0";
// an empty text means the key was never stored.
struct StationSettings {
    std::string serverIp;
    std::string imageUrl;
    std::string userNo;
    std::string password;
    std::string printExcelOut;
    std::string printModel;
    std::string printFlag;
    std::string printImage;
    std::string inputIp;
    std::string inputIp2;
    std::string outputIp;
    std::string outputIp2;
    std::string emissionStandards;
    int leftPanelWidth = kDefaultLeftPanelWidth;
};

// Mode 0 reads every key of bin/FormLayout.ini into the settings (a field
// changes only when its key exists); mode 1 writes every field. Keys are
// visited in their fixed order. A refused write raises IniWriteError.
void ReadWriteSettings(StationSettings& settings, int mode);

// Rule for a stored panel width: wider than 600 is kept, anything else
// (narrower, not a number) gives 600.
int NormalisePanelWidth(const std::string& stored);

}  // namespace gs
