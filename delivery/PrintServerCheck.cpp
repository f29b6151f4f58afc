/*
 * Answers two questions about the print server that libcups would choose for the office's
 * settings: whether it accepts a connection, and whether it holds a job of a given title created
 * since a given time. Both find the server through ServerOf and connect through Connect under the
 * caller's limit. Each closes its connection before returning.
 */
#include "delivery/PrintServerCheck.h"

#include <cups/cups.h>
#include <cups/http.h>

#include <sys/socket.h>

namespace gs {
namespace {

struct ServerAddress {
    std::string host;
    int port = 0;
};

// The server a program with these settings would print to.
ServerAddress ServerOf(const std::vector<std::string>& environment) {
    static const std::string kSetting = "CUPS_SERVER=";
    std::string given;
    for (const std::string& setting : environment) {
        // When the settings name CUPS_SERVER more than once, the last one wins.
        if (setting.compare(0, kSetting.size(), kSetting) == 0)
            given = setting.substr(kSetting.size());
    }
    // libcups splits "host:port" (and knows its defaults); its choice is this thread's until reset.
    if (!given.empty())
        cupsSetServer(given.c_str());
    // libcups reads back the host and port it split, so "printhost:8631" gives host "printhost"
    // and port 8631.
    ServerAddress address{cupsServer(), ippPort()};
    if (!given.empty())
        cupsSetServer(nullptr);
    return address;
}

http_t* Connect(const ServerAddress& address, std::chrono::milliseconds limit) {
    // A blocking connection over any address family, encrypted only on request; the limit is
    // passed in milliseconds for connecting.
    return httpConnect2(address.host.c_str(), address.port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED,
                        1, static_cast<int>(limit.count()), nullptr);
}

bool CountsAsTaken(ipp_jstate_t state) {
    return state == IPP_JSTATE_PENDING || state == IPP_JSTATE_PROCESSING || state == IPP_JSTATE_STOPPED ||
           state == IPP_JSTATE_COMPLETED;
}

}  // namespace

PrintServerLook LookAtPrintServer(const std::vector<std::string>& environment,
                                  std::chrono::milliseconds limit) {
    const ServerAddress address = ServerOf(environment);
    PrintServerLook look;
    const std::string& host = address.host;
    // A host beginning with '/' is a local socket path and gets no port; any other host shows as
    // "printhost:631".
    look.server = host.empty() || host[0] == '/' ? host : host + ":" + std::to_string(address.port);
    http_t* http = Connect(address, limit);
    look.reachable = http != nullptr;
    if (http != nullptr)
        httpClose(http);
    return look;
}

PrintJobSearch FindPrintJob(const std::vector<std::string>& environment, const std::string& title,
                            std::time_t since, std::chrono::milliseconds limit) {
    http_t* http = Connect(ServerOf(environment), limit);
    if (http == nullptr)
        return PrintJobSearch::kServerUnreachable;
    // A server that took the connection but does not answer gives up the request after limit.
    httpSetTimeout(
        http, static_cast<double>(limit.count()) / 1000.0, [](http_t*, void*) { return 0; }, nullptr);
    cups_job_t* jobs = nullptr;
    // A null destination with myjobs 0 asks for the jobs of every queue and every user, in any
    // state.
    const int count = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    httpClose(http);
    if (count < 0)
        return PrintJobSearch::kServerUnreachable;
    bool taken = false;
    for (int i = 0; i < count && !taken; ++i) {
        const cups_job_t& job = jobs[i];
        // With since at 1000, a job of the same title created at 999 does not count, and neither
        // does a held job.
        taken = job.title != nullptr && title == job.title && job.creation_time >= since &&
                CountsAsTaken(job.state);
    }
    cupsFreeJobs(count, jobs);
    return taken ? PrintJobSearch::kTaken : PrintJobSearch::kNotTaken;
}

}  // namespace gs
