#pragma once

namespace gs {

// Date and time formats of the station (Qt/Delphi pattern letters).
struct StationFormat {
    char dateSeparator = '-';
    const char* shortDateFormat = "yyyy-MM-dd";
    const char* longDateFormat = "yyyy-MM-dd";
    char timeSeparator = ':';
    const char* shortTimeFormat = "HH:mm:ss";
    const char* longTimeFormat = "HH:mm:ss";
};

}  // namespace gs
