#pragma once

#include <string>

namespace gs {

// Daily logs of the backend calls in Log/: ErrorLog_, SuccessLog_ and
// FailLog_ + "YYYYMMDD.txt". Messages are UTF-8 and written in GBK with CR LF.
// Each returns false when the entry could not be written; none raises.

// "YYYY-MM-DD HH:MM:SS message"
bool ErrorLog(const std::string& message);
// "YYYY-MM-DD HH:MM:SS message"
bool SuccessLog(const std::string& message);
// "YYYY-MM-DD HH:MM:SS " alone on a line, then the message on the next.
bool FailLog(const std::string& message);

}  // namespace gs
