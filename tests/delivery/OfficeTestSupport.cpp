/*
 * Runs the outside pieces the office tests need and reads back what they produce. PrintServer
 * drives a shell script that starts, stops and resumes a private cupsd under the folder it is
 * given; it reads the queue's jobs through the CUPS library and the "note-" files the queue
 * writes. PrintServerPassage sits on a loopback port between the office and that server, and
 * copies bytes on a thread of its own until a byte limit, past which it holds one direction.
 * VirtualDisplay starts Xvfb and learns its display number from a temporary file. WriteBmp makes
 * input pictures; RenderFirstPage, FindColour and PageText turn a printed PDF into pixels or text,
 * mostly through Run, which throws when a command fails.
 */
#include "OfficeTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace gs::test {

namespace fs = std::filesystem;

// Only standard output is collected; standard error goes wherever the test's own goes. pclose
// gives the command's wait status, so any non-zero exit throws, with everything printed so far in
// the message.
std::string Run(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run " + command);
    }
    std::string out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    if (pclose(pipe) != 0) {
        throw std::runtime_error("failed: " + command + "\n" + out);
    }
    return out;
}

namespace {
std::string Script() {
    return std::string(GS_SOURCE_DIR) + "/scripts/cups/station-cups.sh";
}
}  // namespace

PrintServer::PrintServer(const std::string& folder) : state_(folder + "/cups"), output_(folder + "/notes") {
    const std::string out = Run("STATION_CUPS_OWNER=" + std::to_string(::getpid()) + " bash '" + Script() +
                                "' start '" + state_ + "' '" + output_ + "'");
    const auto at = out.find("CUPS_SERVER=");
    if (at == std::string::npos) {
        throw std::runtime_error("no print server: " + out);
    }
    setting_ = out.substr(at, out.find('\n', at) - at);
}

// Uses std::system rather than Run, so a failing stop cannot throw out of the destructor.
PrintServer::~PrintServer() {
    std::system(("bash '" + Script() + "' stop '" + state_ + "'").c_str());
}

// Counts only entries whose name starts with "note-"; other files in the output folder are
// ignored.
std::size_t PrintServer::NoteCount() const {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(output_)) {
        count += entry.path().filename().string().rfind("note-", 0) == 0 ? 1 : 0;
    }
    return count;
}

// Polls every 50 ms for up to 60 s. Once more than `already` notes exist, it returns the one
// written last, so a caller passes NoteCount() from before the print: with already 2 and three
// notes present, the newest of the three comes back. Returns an empty string on timeout.
std::string PrintServer::WaitForNote(std::size_t already) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<fs::path> notes;
        for (const auto& entry : fs::directory_iterator(output_)) {
            if (entry.path().filename().string().rfind("note-", 0) == 0) {
                notes.push_back(entry.path());
            }
        }
        if (notes.size() > already) {
            std::sort(notes.begin(), notes.end(), [](const fs::path& a, const fs::path& b) {
                return fs::last_write_time(a) < fs::last_write_time(b);
            });
            return notes.back().string();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
}

std::vector<SpooledJob> PrintServer::Jobs() const {
    const std::string server = setting_.substr(std::string("CUPS_SERVER=").size());
    const std::string host = server.substr(0, server.rfind(':'));
    const int port = std::stoi(server.substr(server.rfind(':') + 1));
    // No encryption unless the server asks for it, blocking mode, and a 5000 ms connect timeout.
    http_t* http =
        httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
    if (http == nullptr) {
        throw std::runtime_error("the print server at " + server + " cannot be reached");
    }
    cups_job_t* jobs = nullptr;
    // A null destination with myjobs 0 lists the jobs of every queue and user, and
    // CUPS_WHICHJOBS_ALL keeps finished jobs as well. The array is read only after the connection
    // is closed.
    const int count = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    httpClose(http);
    if (count < 0) {
        throw std::runtime_error(std::string("the print server lists no jobs: ") + cupsLastErrorString());
    }
    // Null titles become empty strings. Sorting by id puts older jobs first, because the server
    // numbers its jobs upward.
    std::vector<SpooledJob> listed;
    for (int i = 0; i < count; ++i) {
        listed.push_back(
            SpooledJob{jobs[i].id, jobs[i].title != nullptr ? jobs[i].title : "", jobs[i].state});
    }
    cupsFreeJobs(count, jobs);
    std::sort(listed.begin(), listed.end(),
              [](const SpooledJob& a, const SpooledJob& b) { return a.id < b.id; });
    return listed;
}

// Polls the job list every 2 ms for up to 60 s. It returns the lowest-numbered job in any state
// but held, finished ones included. A default SpooledJob (id 0, empty title) means none appeared.
SpooledJob PrintServer::WaitForTakenJob() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const SpooledJob& job : Jobs()) {
            if (job.state != IPP_JSTATE_HELD) {
                return job;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return {};
}

// The queue name GateNotes is fixed; Run throws if the command fails.
void PrintServer::SetAccepting(bool accepting) const {
    const std::string server = setting_.substr(std::string("CUPS_SERVER=").size());
    Run(std::string(accepting ? "cupsaccept" : "cupsreject") + " -h " + server + " GateNotes");
}

void PrintServer::SetEnabled(bool enabled) const {
    const std::string server = setting_.substr(std::string("CUPS_SERVER=").size());
    Run(std::string(enabled ? "cupsenable" : "cupsdisable") + " -h " + server + " GateNotes");
}

// SIGSTOP freezes cupsd without closing its listening socket, so the kernel still accepts
// connections into the backlog while nothing answers them; SIGCONT lets it go on. The process id
// comes from cupsd.pid in the state folder.
void PrintServer::SetAnswering(bool answering) const {
    std::ifstream in(state_ + "/cupsd.pid");
    int pid = 0;
    if (!(in >> pid) || pid <= 0) {
        throw std::runtime_error("the print server has no process id in " + state_);
    }
    ::kill(pid, answering ? SIGCONT : SIGSTOP);
}

// Resuming passes the same owner id as the constructor. Stopping goes through Run, so here, unlike
// in the destructor, a failed stop throws.
void PrintServer::SetRunning(bool running) const {
    if (running) {
        Run("STATION_CUPS_OWNER=" + std::to_string(::getpid()) + " bash '" + Script() + "' resume '" +
            state_ + "'");
    } else {
        Run("bash '" + Script() + "' stop '" + state_ + "'");
    }
}

namespace {

// Loops over partial sends until every byte is out. MSG_NOSIGNAL makes a closed peer an error
// return instead of a SIGPIPE that would end the test. A return of 0 or less counts as failure.
bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace

// The server address is everything after the first '=', split at the last colon.
PrintServerPassage::PrintServerPassage(const std::string& serverSetting, Hold hold, std::size_t limit)
    : hold_(hold), limit_(limit) {
    const std::string server = serverSetting.substr(serverSetting.find('=') + 1);
    host_ = server.substr(0, server.rfind(':'));
    port_ = std::stoi(server.substr(server.rfind(':') + 1));
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The address is zeroed, so its port is 0 and the kernel picks a free loopback port;
    // getsockname reads the chosen port back for setting_.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("the print server passage cannot listen");
    }
    setting_ = "CUPS_SERVER=127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    // The thread starts last, once every member that Run reads is set.
    thread_ = std::thread([this] { Run(); });
}

// Run checks stopping_ at least every 20 ms (the poll timeout), so the join waits about that long
// plus one copying pass.
PrintServerPassage::~PrintServerPassage() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

void PrintServerPassage::Run() {
    // uploaded counts the bytes copied from client to server on this connection.
    struct Connection {
        int client;
        int server;
        std::size_t uploaded;
    };
    std::vector<Connection> connections;
    char buffer[16384];
    // Each pass rebuilds the poll set. Slot 0 is the listener; connection k takes slots 2k+1
    // (client) and 2k+2 (server). A held direction is polled for no events, so its bytes wait in
    // the socket buffer.
    while (!stopping_) {
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        for (const Connection& c : connections) {
            const bool past = c.uploaded >= limit_;
            fds.push_back({c.client, static_cast<short>(past && hold_ == Hold::kUploads ? 0 : POLLIN), 0});
            fds.push_back({c.server, static_cast<short>(past && hold_ == Hold::kAnswers ? 0 : POLLIN), 0});
        }
        // The 20 ms timeout brings the loop back to stopping_ when nothing happens; a failed poll
        // is simply retried.
        if (::poll(fds.data(), fds.size(), 20) <= 0) {
            continue;
        }
        // This is the list for the next pass: new connections first, then the ones still open.
        std::vector<Connection> open;
        if (fds[0].revents & POLLIN) {
            // Each accepted client gets its own blocking connection to the real server. If either
            // socket fails, both are closed and the client sees its connection drop.
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port_));
            ::inet_pton(AF_INET, host_.c_str(), &address.sin_addr);
            if (client >= 0 && server >= 0 &&
                ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                open.push_back({client, server, 0});
            } else {
                ::close(client);
                ::close(server);
            }
        }
        // fds has 1 + 2 × connections.size() entries, so i runs 0, 2, … and i / 2 is the
        // connection's index.
        for (std::size_t i = 0; i + 1 < fds.size(); i += 2) {
            Connection c = connections[i / 2];
            // An error on either socket ends the connection without a read.
            bool ended = (fds[i + 1].revents | fds[i + 2].revents) & (POLLERR | POLLNVAL);
            if (!ended && (fds[i + 1].revents & (POLLIN | POLLHUP))) {
                // With Hold::kUploads a read never passes the limit: with limit 1000 and 900
                // uploaded, at most 100 bytes are read, so uploaded lands exactly on the limit.
                std::size_t room = sizeof buffer;
                if (hold_ == Hold::kUploads) {
                    room = std::min(room, limit_ - c.uploaded);
                }
                // A read of 0 (peer closed), a read error or a failed forward ends the connection.
                const ssize_t n = ::recv(c.client, buffer, room, 0);
                ended = n <= 0 || !SendAll(c.server, buffer, static_cast<std::size_t>(n));
                c.uploaded += n > 0 ? static_cast<std::size_t>(n) : 0;
            }
            if (!ended && (fds[i + 2].revents & (POLLIN | POLLHUP))) {
                const ssize_t n = ::recv(c.server, buffer, sizeof buffer, 0);
                ended = n <= 0 || !SendAll(c.client, buffer, static_cast<std::size_t>(n));
            }
            // holding_ only ever turns true, and it stays set after the connection closes.
            if (c.uploaded >= limit_) {
                holding_ = true;
            }
            if (ended) {
                ::close(c.client);
                ::close(c.server);
            } else {
                open.push_back(c);
            }
        }
        // Closed connections are simply not carried over.
        connections.swap(open);
    }
    // On stop, every remaining socket is closed; the destructor closes the listener after the
    // join.
    for (const Connection& c : connections) {
        ::close(c.client);
        ::close(c.server);
    }
}

VirtualDisplay::VirtualDisplay() {
    // mkstemp creates a unique empty file from the XXXXXX pattern; only its name is kept, as the
    // target of the redirect.
    char file[] = "/tmp/gs-display-XXXXXX";
    const int fd = mkstemp(file);
    if (fd < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    close(fd);
    // Xvfb picks a free display itself and writes its number. Without
    // -noreset it resets whenever its last client leaves (the office's own
    // short look at the display before it starts), and an office that comes
    // in during the reset ends at once.
    pid_ = std::stoi(Run(std::string("Xvfb -displayfd 1 -nolisten tcp -noreset -screen 0 1280x800x24 >") +
                         file + " 2>/dev/null & echo $!"));
    // The shell runs Xvfb in the background and echoes its process id, which becomes pid_. Xvfb
    // writes the display number to the file once it is ready. The file is checked every 25 ms for
    // up to 200 tries, about 5 s.
    for (int i = 0; i < 200 && setting_.empty(); ++i) {
        std::ifstream in(file);
        std::string number;
        // An empty read means Xvfb has not written yet; a number such as 1 becomes "DISPLAY=:1".
        if (std::getline(in, number) && !number.empty()) {
            setting_ = "DISPLAY=:" + number;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    // The file is removed either way. On timeout the started Xvfb is killed before the throw,
    // because no destructor runs for a constructor that throws.
    std::remove(file);
    if (setting_.empty()) {
        ::kill(pid_, SIGKILL);
        throw std::runtime_error("Xvfb did not start");
    }
}

VirtualDisplay::~VirtualDisplay() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
}

// Writes an uncompressed BMP: a 14-byte file header and a 40-byte info header (54 bytes), then
// pixel rows padded to a multiple of 4 bytes.
void WriteBmp(const std::string& path, int width, int height, unsigned char red, unsigned char green,
              unsigned char blue) {
    // A width of 3 gives 9 bytes of pixels, rounded up to 12.
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    const std::uint32_t imageBytes = static_cast<std::uint32_t>(rowBytes * height);
    std::vector<unsigned char> file(54 + imageBytes, 0);
    auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            file[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
        }
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<std::uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    // A positive height stores rows bottom-up; with a single colour the order does not show.
    put32(22, static_cast<std::uint32_t>(height));
    // One plane and 24 bits per pixel; the compression field at offset 30 stays zero, which means
    // none.
    file[26] = 1;
    file[28] = 24;
    put32(34, imageBytes);
    put32(38, 3780);  // 96 per inch
    put32(42, 3780);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Each pixel is stored blue, green, red.
            const std::size_t at = 54 + static_cast<std::size_t>(y * rowBytes + x * 3);
            file[at] = blue;
            file[at + 1] = green;
            file[at + 2] = red;
        }
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

// With -singlefile, pdftoppm names its output prefix + ".ppm", with no page number. Only the
// binary P6 form with 8-bit samples is accepted. The single get() skips the whitespace byte that
// ends the header, right before the pixel data.
Page RenderFirstPage(const std::string& pdf, int dpi) {
    const std::string prefix = pdf + ".page";
    Run("pdftoppm -f 1 -l 1 -singlefile -r " + std::to_string(dpi) + " '" + pdf + "' '" + prefix + "'");
    std::ifstream in(prefix + ".ppm", std::ios::binary);
    std::string magic;
    Page page;
    int maxValue = 0;
    in >> magic >> page.width >> page.height >> maxValue;
    in.get();
    if (magic != "P6" || maxValue != 255) {
        throw std::runtime_error("unexpected page picture of " + pdf);
    }
    page.rgb.resize(static_cast<std::size_t>(page.width) * static_cast<std::size_t>(page.height) * 3);
    in.read(reinterpret_cast<char*>(page.rgb.data()), static_cast<std::streamsize>(page.rgb.size()));
    return page;
}

// A pixel matches when each channel is within 39 of the given colour. The centre is the mean
// position of the matches as a fraction of the page: matches at x 10 to 29 on a 100-pixel-wide
// page give 19.5 / 100 = 0.195. With no match, the count and centre stay 0.
Blob FindColour(const Page& page, unsigned char red, unsigned char green, unsigned char blue) {
    Blob blob;
    double sumX = 0;
    double sumY = 0;
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            const unsigned char* p = &page.rgb[(static_cast<std::size_t>(y) * page.width + x) * 3];
            if (std::abs(p[0] - red) < 40 && std::abs(p[1] - green) < 40 && std::abs(p[2] - blue) < 40) {
                ++blob.count;
                sumX += x;
                sumY += y;
            }
        }
    }
    if (blob.count > 0) {
        blob.centreX = sumX / blob.count / page.width;
        blob.centreY = sumY / blob.count / page.height;
    }
    return blob;
}

// -layout keeps the printed columns in place; "-" sends the text to standard output, which Run
// returns.
std::string PageText(const std::string& pdf) {
    return Run("pdftotext -layout '" + pdf + "' -");
}

}  // namespace gs::test
