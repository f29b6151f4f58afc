#pragma once

// Whether the print server that the office prints to takes connections: what
// tells a print server that cannot be reached from a queue that refuses the
// job, once the office reports that its print went nowhere.
//
// The server is the one libcups finds for a program started with the given
// settings added to the station's environment ("NAME=value", as
// OfficeOptions::environment): CUPS_SERVER there, else the station's own
// CUPS_SERVER, client.conf, or the machine's local server.
//
// Threads: any; libcups keeps its choice of server per thread, and a look
// with CUPS_SERVER among the settings sets the calling thread's back to the
// default after it. Failure: an unreachable server is the answer; nothing is
// thrown.

#include <chrono>
#include <string>
#include <vector>

namespace gs {

struct PrintServerLook {
    std::string server;  // "host:port", or the local socket's path
    bool reachable = false;
};

// Connects to the server and closes the connection again, waiting at most limit.
PrintServerLook LookAtPrintServer(const std::vector<std::string>& environment,
                                  std::chrono::milliseconds limit);

}  // namespace gs
