#pragma once

#include "app/core/StationSettings.h"

namespace gs::test {

// Two settings that differ in every key, saved in turn by the settings-save
// loop and told apart by the test that kills it.
inline StationSettings SettingsVersion(int which) {
    StationSettings s;
    const std::string n = which == 0 ? "0" : "1";
    s.serverIp = "http://10.0.0." + n + ":8080/";
    s.imageUrl = "http://10.0.1." + n + "/";
    s.userNo = "gate0" + n;
    s.password = "secret" + n;
    s.printExcelOut = n;
    s.printModel = n;
    s.printFlag = n;
    s.printImage = n;
    s.inputIp = "192.168.1.1" + n;
    s.inputIp2 = "192.168.1.2" + n;
    s.outputIp = "192.168.1.3" + n;
    s.outputIp2 = "192.168.1.4" + n;
    s.emissionStandards = n;
    s.leftPanelWidth = which == 0 ? 700 : 800;
    return s;
}

}  // namespace gs::test
