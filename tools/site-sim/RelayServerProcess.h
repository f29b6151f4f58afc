#pragma once

#include <sys/types.h>
#include <cstdint>
#include <string>
#include <vector>

namespace gs {

// The simulated site's network relay module, relay_server.py (a pymodbus
// Modbus TCP server), as a child process of a test or benchmark: started on
// a loopback address, its log of coil writes read back, stopped with SIGTERM.
// One thread uses an object at a time.
class RelayServerProcess {
  public:
    struct Options {
        std::string bind;
        int port = 0;
        std::string log;  // the server appends its coil writes here
        int units = 4;
        int coils = 8;
    };
    // One line of the server's log.
    struct CoilWrite {
        std::int64_t ms = 0;  // Unix milliseconds, when the server took the write
        int unit = 0;
        int coil = 0;
        bool on = false;
    };

    // True when /usr/bin/python3 has pymodbus; otherwise false with the reason.
    static bool Available(std::string& why);

    explicit RelayServerProcess(Options options) : options_(std::move(options)) {}
    ~RelayServerProcess() { Stop(); }
    RelayServerProcess(const RelayServerProcess&) = delete;
    RelayServerProcess& operator=(const RelayServerProcess&) = delete;

    // Starts the server and waits (at most 15 s) until it accepts connections;
    // false with the reason otherwise (then nothing runs).
    bool Start(std::string& error);
    // SIGTERM, then SIGKILL when it has not ended within 5 s. Nothing when not running.
    void Stop();

    // Every coil write the log holds so far (lines that do not parse are left out).
    std::vector<CoilWrite> Writes() const;

  private:
    const Options options_;
    pid_t pid_ = -1;
};

}  // namespace gs
