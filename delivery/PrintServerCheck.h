#pragma once

// What the print server that the office prints to says: whether it takes
// connections (what tells a print server that cannot be reached from a queue
// that refuses the job, once the office reports that its print went nowhere),
// and whether it took a job of a given name (what tells a note printed from
// one that was not, once the office went away under its print).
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
#include <ctime>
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

enum class PrintJobSearch {
    kTaken,              // a job of that name is pending, printing, stopped or completed
    kNotTaken,           // none: nothing of it will print
    kServerUnreachable,  // the server did not answer: nobody can tell
};

// Looks for a job named title created at or after since, of any user on any
// queue; a job still coming in (held), cancelled or aborted does not count.
// Waits at most limit for the connection and again for the answer.
PrintJobSearch FindPrintJob(const std::vector<std::string>& environment, const std::string& title,
                            std::time_t since, std::chrono::milliseconds limit);

}  // namespace gs
