// gate-backend-sim: the weighing backend simulator as a program of its own.

#include "BackendSim.h"
#include "util/AppDir.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

// Printed to standard output for --help, which exits 0, and to standard error after an unknown
// option, which exits 2.
constexpr const char* kUsage = R"(Usage: gate-backend-sim [options]

Simulates the cloud weighing backend of the gate station on 127.0.0.1.

Options:
  --port N       port to listen on (default 18080; 0 picks a free port)
  --db FILE      SQLite database file (default gate-backend-sim.db in the
                 working folder; ":memory:" keeps nothing)
  --seed FILE    seed document (default seed-day.json beside the program)
  --reseed       replace all records by the seed now; without it the seed
                 is loaded only when the database is new or was seeded on
                 an earlier day, so today's deliveries are always there
  --help         show this text

Default account: user number gate01, password 123456.
Station setting "serverIp": http://127.0.0.1:18080/

Control endpoints (loopback only) below /_sim/:
  GET    /_sim/health                 readiness
  GET    /_sim/requests               every request received (path, headers, body)
  DELETE /_sim/requests               forget them
  POST   /_sim/faults                 {"path":"api/deliver/getCountCar","delayMs":..,
                                       "close":true,"status":500,"body":"..",
                                       "code":7,"msg":"..","times":1}
  DELETE /_sim/faults                 clear every fault
  POST   /_sim/records/<table>        add a record (details, suppliers, schedules,
                                       fallback_consignors, identified, emissions, accounts)
  POST   /_sim/records/<table>/update {"where":{..},"set":{..}}
)";

}  // namespace

int main(int argc, char** argv) {
    gs::sim::SimOptions options;
    options.port = gs::sim::kDefaultPort;
    // A relative path, so it resolves against the folder the program was started in, unlike the
    // seed path just below.
    options.dbPath = "gate-backend-sim.db";
    // Beside the program itself, wherever it was started from and by whatever name.
    options.seedPath = gs::JoinPath(gs::AppDir(), "seed-day.json");
    // An option that takes a value matches only when another argument follows it. A trailing
    // "--port" with nothing after it falls through to the unknown-option branch and exits with 2.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--port" && hasValue) {
            char* end = nullptr;
            // Base 10 with an end check, so "80x" is refused while "8080" passes. The accepted
            // range is 0 to 65535, and the usage text gives 0 the meaning of picking a free port.
            const long port = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) {
                std::cerr << "gate-backend-sim: bad port " << argv[i] << "\n";
                return 2;
            }
            options.port = static_cast<int>(port);
        } else if (arg == "--db" && hasValue) {
            options.dbPath = argv[++i];
        } else if (arg == "--seed" && hasValue) {
            options.seedPath = argv[++i];
        } else if (arg == "--reseed") {
            options.reseed = true;
        } else {
            std::cerr << "gate-backend-sim: unknown option " << arg << "\n\n" << kUsage;
            return 2;
        }
    }

    // Blocking SIGINT and SIGTERM before BackendSim starts any thread makes every later thread
    // inherit the mask. Both signals then stay pending for sigwait in main, instead of ending the
    // process at once or being delivered to a server thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before any thread starts

    gs::sim::BackendSim sim(options);
    std::string error;
    // A failed start exits with 1, which a caller can tell apart from 2 for bad arguments.
    if (!sim.Start(error)) {
        std::cerr << "gate-backend-sim: " << error << "\n";
        return 1;
    }
    std::cout << "gate-backend-sim listening on " << sim.BaseUrl() << " (database " << options.dbPath << ")"
              << std::endl;
    int signal = 0;
    // The main thread sleeps here until one of the two blocked signals arrives. It then stops the
    // simulator before returning 0, so the server shuts down in order rather than being killed.
    sigwait(&stopSignals, &signal);
    std::cout << "gate-backend-sim stopping" << std::endl;
    sim.Stop();
    return 0;
}
