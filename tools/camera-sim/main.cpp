// gate-camera-sim: plays plate-recognition cameras on loopback addresses so
// that the gate station runs without hardware (see docs/camera-sim.md).

#include "CameraSim.h"
#include "camera/CameraProtocol.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// The type the language lets a signal handler write; the main loop polls it every 100 ms.
volatile sig_atomic_t g_stop = 0;

// Handler for SIGINT and SIGTERM; it only raises the flag and leaves the shutdown (sim.Stop) to
// the main loop.
void OnSignal(int) {
    g_stop = 1;
}

const char kHelp[] =
    "Usage: gate-camera-sim [options]\n"
    "Plays lane cameras for the gate station on loopback addresses.\n"
    "\n"
    "  --camera NAME=ADDRESS[:PORT]  a camera (repeatable); port default 9410\n"
    "  --demo                        the four station cameras: entry1=127.0.0.11,\n"
    "                                entry2=127.0.0.12, exit1=127.0.0.21, exit2=127.0.0.22\n"
    "  --bridged NAME=ADDRESS        a camera of standard parts (repeatable): pushes its plates\n"
    "                                from ADDRESS to the station, its board's serial device server\n"
    "                                listens on ADDRESS:BOARDPORT\n"
    "  --push-to URL                 the station's push listener (default http://127.0.0.1:9480)\n"
    "  --board-port N                port of the boards' servers (default 9520)\n"
    "  --preview-fps N               live frames per second (default 10, 0 = none)\n"
    "  --control ADDRESS:PORT        control port (default 127.0.0.1:9400)\n"
    "  --scenario FILE               play timed commands from FILE\n"
    "  --journal FILE                append the journal (JSON lines) to FILE\n"
    "  --quiet                       do not print the journal\n"
    "  --help                        this text\n"
    "\n"
    "Control commands (one line each, e.g. with `nc 127.0.0.1 9400`):\n"
    "  plate <camera> <plate> [colour] [norecord|noext]   (colour default 黄色)\n"
    "  preview <camera> <fps>\n"
    "  drop <camera>\n"
    "  reply <camera> <ms>|never\n"
    "  list\n"
    "  quit\n";

// Prints to stderr and returns 2, the same exit status value() uses for a missing argument, so
// main can end with `return Fail(...)`.
int Fail(const std::string& message) {
    std::fprintf(stderr, "gate-camera-sim: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Pairs of NAME and ADDRESS text as given; addresses are parsed only after every option is
    // read, so an option error is reported before a bad address.
    std::vector<std::pair<std::string, std::string>> cameras;
    std::vector<std::pair<std::string, std::string>> bridged;
    std::string pushTo = "http://127.0.0.1:9480";
    int boardPort = 9520;
    double fps = 10;
    std::string control = "127.0.0.1:9400";
    std::string scenario;
    std::string journalPath;
    bool quiet = false;
    // Options are taken in order; --camera, --bridged and --demo append, so a name can appear
    // twice and is left to AddCamera or AddBridgedCamera to judge.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argument as this option's value by advancing i; when there is none,
        // e.g. `--journal` as the last argument, it prints and exits with 2 at once.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "gate-camera-sim: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (arg == "--camera") {
            const std::string given = value();
            const auto eq = given.find('=');
            if (eq == std::string::npos || eq == 0)
                return Fail("--camera takes NAME=ADDRESS[:PORT]");
            cameras.emplace_back(given.substr(0, eq), given.substr(eq + 1));
        } else if (arg == "--bridged") {
            const std::string given = value();
            const auto eq = given.find('=');
            if (eq == std::string::npos || eq == 0)
                return Fail("--bridged takes NAME=ADDRESS");
            bridged.emplace_back(given.substr(0, eq), given.substr(eq + 1));
        } else if (arg == "--push-to") {
            pushTo = value();
        } else if (arg == "--board-port") {
            // atoi gives 0 for text that is no number, so "abc" fails the range check instead of
            // passing.
            boardPort = std::atoi(value().c_str());
            if (boardPort <= 0 || boardPort > 65535)
                return Fail("--board-port takes 1 to 65535");
        } else if (arg == "--demo") {
            cameras.insert(cameras.end(), {{"entry1", "127.0.0.11"},
                                           {"entry2", "127.0.0.12"},
                                           {"exit1", "127.0.0.21"},
                                           {"exit2", "127.0.0.22"}});
        } else if (arg == "--preview-fps") {
            // atof gives 0 for text that is no number, and 0 is accepted here, meaning no live
            // frames.
            fps = std::atof(value().c_str());
            if (fps < 0 || fps > 60)
                return Fail("--preview-fps takes 0 to 60");
        } else if (arg == "--control") {
            control = value();
        } else if (arg == "--scenario") {
            scenario = value();
        } else if (arg == "--journal") {
            journalPath = value();
        } else if (arg == "--quiet") {
            quiet = true;
        } else {
            return Fail("unknown option " + arg + " (see --help)");
        }
    }
    // Either kind alone is enough.
    if (cameras.empty() && bridged.empty())
        return Fail("no camera given (use --camera or --demo, see --help)");

    gs::CameraSim sim;
    // An unwritable journal path ends the program before any camera is added.
    sim.Journal().EchoToStdout(!quiet);
    if (!journalPath.empty() && !sim.Journal().WriteTo(journalPath))
        return Fail("cannot write " + journalPath);
    for (const auto& [name, address] : cameras) {
        gs::SimCamera::Options options;
        options.name = name;
        options.previewFps = fps;
        // ADDRESS may carry ":PORT"; without one gs::kDefaultCameraPort applies.
        if (!gs::ParseCameraAddress(address, gs::kDefaultCameraPort, options.endpoint)) {
            return Fail("not an IPv4 address: " + address);
        }
        std::string error;
        if (!sim.AddCamera(options, error))
            return Fail(error);
    }
    for (const auto& [name, address] : bridged) {
        gs::SimBridgedCamera::Options options;
        options.name = name;
        options.pushUrl = pushTo + "/plate/" + name;
        options.pushFrom = address;
        // One address is both the source of the pushes and the host of the board's server; every
        // bridged camera shares boardPort, so they differ only by address.
        options.board.host = address;
        options.board.port = static_cast<std::uint16_t>(boardPort);
        std::string error;
        if (!sim.AddBridgedCamera(options, error))
            return Fail(error);
    }
    gs::CameraEndpoint controlEndpoint;
    std::string error;
    // A control address without a port takes 9400.
    if (!gs::ParseCameraAddress(control, 9400, controlEndpoint))
        return Fail("bad control address " + control);
    if (!sim.StartControl(controlEndpoint, error))
        return Fail(error);
    // The scenario starts only once the control port is up; its failure ends the program.
    if (!scenario.empty() && !sim.PlayScenario(scenario, error))
        return Fail(error);

    // Handlers are installed only after startup, so a signal during startup still gets its default
    // action.
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    while (g_stop == 0 && !sim.QuitRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Reached after a signal or once the simulator reports a quit request; polling every 100 ms
    // can delay this by up to that long.
    sim.Stop();
    return 0;
}
