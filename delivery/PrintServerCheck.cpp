#include "delivery/PrintServerCheck.h"

#include <cups/cups.h>
#include <cups/http.h>

#include <sys/socket.h>

namespace gs {

PrintServerLook LookAtPrintServer(const std::vector<std::string>& environment,
                                  std::chrono::milliseconds limit) {
    static const std::string kSetting = "CUPS_SERVER=";
    std::string given;
    for (const std::string& setting : environment) {
        if (setting.compare(0, kSetting.size(), kSetting) == 0)
            given = setting.substr(kSetting.size());
    }
    // libcups splits "host:port" (and knows its defaults); its choice is this thread's until reset.
    if (!given.empty())
        cupsSetServer(given.c_str());
    PrintServerLook look;
    const std::string host = cupsServer();
    const int port = ippPort();
    if (!given.empty())
        cupsSetServer(nullptr);
    look.server = host.empty() || host[0] == '/' ? host : host + ":" + std::to_string(port);
    http_t* http = httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                                static_cast<int>(limit.count()), nullptr);
    look.reachable = http != nullptr;
    if (http != nullptr)
        httpClose(http);
    return look;
}

}  // namespace gs
