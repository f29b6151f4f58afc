/*
 * A loopback HTTP proxy for tests that stands in front of an upstream port and can damage its
 * replies. Start opens a wake pipe and a listener, then AcceptLoop gives each accepted client its
 * own thread running Serve. Serve reads one whole request, looks for a rule set by SetFault whose
 * path occurs in the request line, and forwards the request on a fresh upstream connection with
 * Connection: close. It reads the reply until the upstream closes, then relays it or sends a
 * broken version. listenerMutex_ guards the listener that SetGone and SetConnectHang close and
 * reopen while the acceptor runs; mutex_ guards the rules, the drip settings and the connection
 * threads.
 */
#include "FaultProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>

namespace gs::test {
namespace {

// One accept poll holds listenerMutex_ this long at most, so SetGone and SetConnectHang wait about
// this long before they can swap the listener.
constexpr int kAcceptPollMs = 20;
constexpr int kExchangeWaitMs = 5000;  // a peer that says nothing this long is given up

// Loops over partial sends and retries EINTR; MSG_NOSIGNAL turns a peer that has closed into a
// false return (EPIPE) instead of a SIGPIPE that would end the test process.
bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool SendAll(int fd, const std::string& bytes) {
    return SendAll(fd, bytes.data(), bytes.size());
}

// With port 0, bind picks a free port.
sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The value of a header in a message head, empty when absent (names without case).
std::string HeaderValue(const std::string& head, const std::string& name) {
    std::istringstream lines(head);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t colon = line.find(':');
        // The colon must sit exactly at name.size(), so "content-length: 12" yields "12" but
        // "X-Content-Length: 12" is skipped; only leading spaces are trimmed, and the first
        // matching line wins.
        if (colon != name.size() || !std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            continue;
        const size_t value = line.find_first_not_of(' ', colon + 1);
        return value == std::string::npos ? std::string() : line.substr(value);
    }
    return {};
}

// The request with "Connection: close" in place of any Connection header, so
// that the upstream ends its reply by closing.
std::string ClosingRequest(const std::string& request) {
    // Serve calls this only after it has found the blank line. Connection: close goes right after
    // the request line, any other Connection line is dropped, and the body follows unchanged, so
    // its Content-Length still holds.
    const size_t headEnd = request.find("\r\n\r\n");
    std::istringstream lines(request.substr(0, headEnd));
    std::string out;
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // 11 is the length of "Connection:"; the request line itself is never dropped.
        if (!first && line.size() >= 11 && strncasecmp(line.c_str(), "Connection:", 11) == 0)
            continue;
        out += line + "\r\n";
        if (first)
            out += "Connection: close\r\n";
        first = false;
    }
    return out + "\r\n" + request.substr(headEnd + 4);
}

// A reply head of its own for the faults that send a broken body.
std::string ReplyHead(const std::string& statusLine, const std::string& framing) {
    // framing must end in its own CRLF.
    return statusLine + "\r\nContent-Type: application/json; charset=utf-8\r\n" + framing +
           "Connection: close\r\n\r\n";
}

}  // namespace

FaultProxy::FaultProxy(std::uint16_t upstreamPort) : upstreamPort_(upstreamPort) {}

FaultProxy::~FaultProxy() {
    Stop();
}

// The pipe comes first because every WaitReadable call polls wakeRead_.
bool FaultProxy::Start(std::string& error) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    {
        std::lock_guard<std::mutex> lock(listenerMutex_);
        if (!Listen(SOMAXCONN, error))
            return false;
        accepting_ = true;
    }
    acceptor_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void FaultProxy::Stop() {
    // exchange lets only the first call proceed, so the destructor's call after an explicit Stop
    // does nothing.
    if (stopping_.exchange(true))
        return;
    if (wakeWrite_ >= 0) {
        const char byte = 0;
        // The byte is never read back, so the pipe stays readable and every later WaitReadable
        // returns false at once: the acceptor leaves, Serve threads waiting on a peer give up, and
        // a drip stops between pieces.
        [[maybe_unused]] const ssize_t written = write(wakeWrite_, &byte, 1);
    }
    // The acceptor is joined first so that no thread is added to connections_ after the swap
    // below.
    if (acceptor_.joinable())
        acceptor_.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connections.swap(connections_);
    }
    for (std::thread& t : connections) t.join();
    {
        std::lock_guard<std::mutex> lock(listenerMutex_);
        CloseListener();
    }
    for (int fd : {wakeRead_, wakeWrite_}) {
        if (fd >= 0)
            close(fd);
    }
    wakeRead_ = wakeWrite_ = -1;
}

std::string FaultProxy::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

// Replaces any rule for the same path. A positive times removes the rule after that many uses;
// zero or less keeps it, as TakeFault shows.
void FaultProxy::SetFault(const std::string& path, WireFault fault, int times) {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_[path] = Rule{fault, times};
}

void FaultProxy::ClearFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.clear();
}

// At least one piece keeps the division in kSlowDrip from being by zero.
void FaultProxy::SetDrip(int pieces, int gapMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    dripPieces_ = std::max(1, pieces);
    dripGapMs_ = std::max(0, gapMs);
}

// Gone leaves no listener, so connects are refused, and accepting_ false makes AcceptLoop idle.
bool FaultProxy::SetGone(bool gone, std::string& error) {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    CloseListener();
    if (gone)
        return true;
    if (!Listen(SOMAXCONN, error))
        return false;
    accepting_ = true;
    return true;
}

bool FaultProxy::SetConnectHang(bool hang, std::string& error) {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    CloseListener();
    if (!hang) {
        if (!Listen(SOMAXCONN, error))
            return false;
        accepting_ = true;
        return true;
    }
    // Backlog 0 queues one connection; the connects after it get no answer at all.
    if (!Listen(0, error))
        return false;
    // Fills the backlog with nonblocking connects that are never accepted, because accepting_
    // stays false. A connect that succeeds at once took a queued slot, so another is tried; one
    // whose handshake is still pending after 200 ms shows the queue is full. fillers_ keep the
    // slots taken until CloseListener closes them.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        fillers_.push_back(fd);
        const sockaddr_in address = Loopback(port_);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            continue;
        pollfd p{fd, POLLOUT, 0};
        if (errno == EINPROGRESS && poll(&p, 1, 200) == 0)
            return true;  // this one hangs: the backlog is full
    }
    error = "the backlog of the hanging listener did not fill";
    return false;
}

bool FaultProxy::Listen(int backlog, std::string& error) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int on = 1;
    // Lets a reopened listener bind port_ again while connections on it linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = Loopback(port_);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = std::string("listen on 127.0.0.1: ") + std::strerror(errno);
        close(fd);
        return false;
    }
    // getsockname reads back the port bind chose; later Listen calls bind this same port, so
    // BaseUrl stays valid across SetGone and SetConnectHang.
    port_ = ntohs(address.sin_port);
    listener_ = fd;
    return true;
}

void FaultProxy::CloseListener() {
    for (int fd : fillers_) close(fd);
    fillers_.clear();
    if (listener_ >= 0)
        close(listener_);
    listener_ = -1;
    accepting_ = false;
}

// Threads put into connections_ are joined only by Stop.
void FaultProxy::AcceptLoop() {
    while (!stopping_.load()) {
        int client = -1;
        {
            std::lock_guard<std::mutex> lock(listenerMutex_);
            if (accepting_ && WaitReadable(listener_, kAcceptPollMs))
                client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (client >= 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            connections_.emplace_back([this, client] { Serve(client); });
        } else if (!stopping_.load()) {
            // Polling the pipe alone works as a sleep that Stop can cut short.
            WaitReadable(-1, kAcceptPollMs);  // neither listening nor a connection: wait a little
        }
    }
}

bool FaultProxy::WaitReadable(int fd, int ms) const {
    // The pipe wins: once Stop has written it, the result is false even if fd is ready. Any
    // revents counts, so POLLHUP or POLLERR returns true and the following recv then ends the
    // caller's loop.
    pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {fd, POLLIN, 0}};
    const int n = poll(fds, fd >= 0 ? 2 : 1, ms);
    if (n <= 0 || (fds[0].revents & POLLIN))
        return false;
    return fd >= 0 && fds[1].revents != 0;
}

// Takes the first rule, in rules_ order, whose path occurs anywhere in the request line. With
// times 2, the first use leaves 1 and the second erases the rule.
bool FaultProxy::TakeFault(const std::string& requestLine, WireFault& fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        if (requestLine.find(it->first) == std::string::npos)
            continue;
        fault = it->second.fault;
        if (it->second.times > 0 && --it->second.times == 0)
            rules_.erase(it);
        return true;
    }
    return false;
}

void FaultProxy::Serve(int client) {
    // The request: its head, then as many body bytes as it announces.
    std::string request;
    size_t headEnd = std::string::npos;
    size_t wanted = 0;
    char buffer[16384];
    // Reads until the head is complete and the announced body has arrived. With the head ending at
    // 100 and Content-Length 20, wanted is 124; with no Content-Length the body counts as zero
    // bytes.
    while (headEnd == std::string::npos || request.size() < wanted) {
        if (!WaitReadable(client, kExchangeWaitMs)) {
            close(client);
            return;
        }
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) {
            close(client);
            return;
        }
        request.append(buffer, static_cast<size_t>(n));
        if (headEnd == std::string::npos && (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
            const std::string length = HeaderValue(request.substr(0, headEnd), "Content-Length");
            wanted = headEnd + 4 + (length.empty() ? 0 : std::stoul(length));
        }
    }
    // Only whole requests are counted; a client that closes, or stays silent for 5 s, is dropped
    // uncounted.
    exchanges_.fetch_add(1);
    const std::string requestLine = request.substr(0, request.find("\r\n"));
    WireFault fault{};
    const bool faulted = TakeFault(requestLine, fault);
    if (faulted)
        faulted_.fetch_add(1);

    // The upstream is never contacted: incoming bytes are read and discarded until the client
    // closes, stays silent for 5 s, or Stop writes the pipe.
    if (faulted && fault == WireFault::kNoAnswer) {
        // Holds the connection until the caller gives up (or the proxy stops).
        while (WaitReadable(client, kExchangeWaitMs) && recv(client, buffer, sizeof buffer, 0) > 0) {
        }
        close(client);
        return;
    }

    // The real reply, read whole from a connection of its own.
    std::string reply;
    // One upstream connection per request; the reply ends when the upstream closes, which
    // ClosingRequest asks for, or after 5 s of silence. If connecting fails, reply stays empty and
    // the client is closed without an answer.
    const int upstream = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(upstreamPort_);
    if (upstream >= 0 &&
        connect(upstream, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        SendAll(upstream, ClosingRequest(request))) {
        ssize_t n = 0;
        while (WaitReadable(upstream, kExchangeWaitMs) && (n = recv(upstream, buffer, sizeof buffer, 0)) > 0)
            reply.append(buffer, static_cast<size_t>(n));
    }
    if (upstream >= 0)
        close(upstream);

    const size_t replyHeadEnd = reply.find("\r\n\r\n");
    // Unfaulted replies, and replies without a whole head, are relayed byte for byte.
    if (!faulted || replyHeadEnd == std::string::npos) {
        SendAll(client, reply);
        close(client);
        return;
    }
    const std::string statusLine = reply.substr(0, reply.find("\r\n"));
    const std::string body = reply.substr(replyHeadEnd + 4);
    // A 100-byte body gives 50 bytes.
    const std::string half = body.substr(0, body.size() / 2);
    switch (fault) {
        // The announced length runs 4096 bytes past the real body, yet only half is sent before
        // FIN: a 100-byte body announces 4196 and delivers 50.
        case WireFault::kShortBody:
            SendAll(client,
                    ReplyHead(statusLine, "Content-Length: " + std::to_string(body.size() + 4096) + "\r\n") +
                        half);
            shutdown(client, SHUT_WR);
            break;
        // One chunk of half the body and no closing zero-size chunk before FIN; a 26-byte half is
        // sent as "1a".
        case WireFault::kCutChunked: {
            std::ostringstream chunk;
            chunk << std::hex << half.size() << "\r\n" << half << "\r\n";
            SendAll(client, ReplyHead(statusLine, "Transfer-Encoding: chunked\r\n") + chunk.str());
            shutdown(client, SHUT_WR);
            break;
        }
        // Linger on with zero time makes the close at the end send RST rather than FIN, so the
        // client sees a reset after half the body.
        case WireFault::kResetMidBody: {
            SendAll(client,
                    ReplyHead(statusLine, "Content-Length: " + std::to_string(body.size()) + "\r\n") + half);
            const linger reset{1, 0};
            setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            break;
        }
        // Sends the whole reply, head included, unchanged but in pieces of ceil(size / pieces)
        // bytes: 1000 bytes in 3 pieces go as 334, 334 and 332. WaitReadable with -1 sleeps gapMs
        // unless Stop writes the pipe, and the loop breaks only once stopping_ is set.
        case WireFault::kSlowDrip: {
            int pieces = 0;
            int gapMs = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                pieces = dripPieces_;
                gapMs = dripGapMs_;
            }
            const size_t piece = std::max<size_t>(1, (reply.size() + pieces - 1) / pieces);
            for (size_t at = 0; at < reply.size(); at += piece) {
                if (at > 0 && WaitReadable(-1, gapMs) == false && stopping_.load())
                    break;
                if (!SendAll(client, reply.data() + at, std::min(piece, reply.size() - at)))
                    break;
            }
            break;
        }
        case WireFault::kNoAnswer:
            break;
    }
    close(client);
}

}  // namespace gs::test
