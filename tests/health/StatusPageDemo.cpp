// Serves the status page of a demo station until SIGINT or SIGTERM, for the
// page's screenshot (scripts/status-page-shot.sh).
// Usage: status_page_demo [address] [port]   (default 127.0.0.129 18799)

#include "HealthTestSupport.h"
#include "health/StatusServer.h"
#include "util/Clock.h"

#include <csignal>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    // Blocked before the server's threads start, so only sigwait takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    gs::StatusServerSettings settings;
    settings.bind = argc > 1 ? argv[1] : "127.0.0.129";
    settings.port = argc > 2 ? std::stoi(argv[2]) : 18799;
    gs::MetricsRegistry registry;
    gs::test::FakeStatusSource source;
    gs::test::LoadDemoStation(source, gs::UnixMs(gs::Now()));
    gs::StatusServer server(settings, registry, source);
    std::string error;
    if (!server.Start(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("http://%s:%d/\n", settings.bind.c_str(), server.Port());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    return 0;
}
