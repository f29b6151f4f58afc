#include "StationCore.h"

#include "backend/CallLogs.h"
#include "util/IniAccess.h"

namespace gs {

StationCore::StationCore(QObject* parent) : QObject(parent) {}

void StationCore::LoadSettings() {
    try {
        ReadWriteSettings(settings_, 0);
    } catch (const std::exception& e) {
        ErrorLog(std::string("读取设置失败 ") + e.what());
    }
}

bool StationCore::SaveSettings() {
    try {
        ReadWriteSettings(settings_, 1);
        return true;
    } catch (const std::exception& e) {
        ErrorLog(std::string("保存设置失败 ") + e.what());
        return false;
    }
}

void StationCore::SetStatusLine(const QString& text) {
    if (text == statusLine_)
        return;
    statusLine_ = text;
    emit statusLineChanged(text);
}

void StationCore::SetOperatorText(const QString& text) {
    if (text == operatorText_)
        return;
    operatorText_ = text;
    emit operatorTextChanged(text);
}

}  // namespace gs
