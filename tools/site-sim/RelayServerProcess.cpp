/*
 * Runs relay_server.py under /usr/bin/python3 as a child process and keeps its pid. Start spawns
 * it with its stdout piped back, waits up to 15 s for a first line beginning "listening ", and
 * treats anything else as failure, stopping the child again. Stop sends SIGTERM and reaps the
 * child, escalating to SIGKILL after 5 s. Start calls Stop first, so starting a running object
 * replaces its child. Writes reads the log file named in the options, one JSON object per line,
 * whether or not the process runs.
 */
#include "RelayServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

extern char** environ;

namespace gs {
namespace {

constexpr const char* kPython = "/usr/bin/python3";  // Debian's modules belong to this one

// Reads from fd until a whole line has come or timeoutMs passes; false on end or timeout.
bool ReadLine(int fd, int timeoutMs, std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string bytes;
    for (;;) {
        const auto newline = bytes.find('\n');
        if (newline != std::string::npos) {
            line = bytes.substr(0, newline);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

// The probe runs through a shell via std::system; any non-zero status, including a shell failure,
// counts as pymodbus being absent.
bool RelayServerProcess::Available(std::string& why) {
    if (::access(kPython, X_OK) != 0) {
        why = std::string(kPython) + " is missing";
        return false;
    }
    const std::string probe = std::string(kPython) + " -c 'import pymodbus' >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) {
        why = std::string(kPython) + " has no pymodbus (Debian package python3-pymodbus)";
        return false;
    }
    return true;
}

bool RelayServerProcess::Start(std::string& error) {
    Stop();
    int output[2];
    // O_CLOEXEC keeps the read end out of the child; the write end still becomes the child's
    // stdout, because dup2 clears the flag on the copy.
    if (::pipe2(output, O_CLOEXEC) != 0) {
        error = "no pipe";
        return false;
    }
    posix_spawn_file_actions_t streams;
    ::posix_spawn_file_actions_init(&streams);
    ::posix_spawn_file_actions_adddup2(&streams, output[1], STDOUT_FILENO);
    std::vector<std::string> args = {
        kPython,   GS_RELAY_SERVER_SCRIPT,         "--bind",  options_.bind,
        "--port",  std::to_string(options_.port),  "--log",   options_.log,
        "--units", std::to_string(options_.units), "--coils", std::to_string(options_.coils)};
    std::vector<char*> argv;
    // argv points into the strings held by args, so args must stay alive and unchanged until
    // posix_spawn returns.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, kPython, &streams, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&streams);
    ::close(output[1]);
    if (spawned != 0) {
        ::close(output[0]);
        pid_ = -1;
        error = "cannot start " + std::string(kPython);
        return false;
    }
    std::string line;
    const bool ready = ReadLine(output[0], 15000, line);
    ::close(output[0]);  // it prints nothing more
    // rfind with position 0 is a prefix test, so only a first line starting with "listening "
    // counts as ready.
    if (!ready || line.rfind("listening ", 0) != 0) {
        Stop();
        error = "relay_server.py did not come up on " + options_.bind + ":" + std::to_string(options_.port) +
                " (see its messages above)";
        return false;
    }
    return true;
}

void RelayServerProcess::Stop() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // WNOHANG makes waitpid return 0 while the child still runs; a reaped pid or an error ends the
    // loop.
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

std::vector<RelayServerProcess::CoilWrite> RelayServerProcess::Writes() const {
    std::vector<CoilWrite> writes;
    std::ifstream in(options_.log);
    std::string line;
    while (std::getline(in, line)) {
        // With exceptions off, a line that is not JSON, such as a half-written last line, yields a
        // discarded value and is skipped; missing fields default to 0 or false.
        const auto json = nlohmann::json::parse(line, nullptr, false);
        if (json.is_discarded() || !json.is_object())
            continue;
        CoilWrite write;
        write.ms = json.value("ms", std::int64_t{0});
        write.unit = json.value("unit", 0);
        write.coil = json.value("coil", 0);
        write.on = json.value("on", false);
        writes.push_back(write);
    }
    return writes;
}

}  // namespace gs
