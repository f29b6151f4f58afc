#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gs::test {

// What the proxy does to one exchange whose request line names a faulted path.
enum class WireFault {
    kNoAnswer,      // takes the request and never answers: the caller's read timeout
    kShortBody,     // Content-Length larger than the bytes sent, then closes
    kCutChunked,    // a chunked reply that closes before its last chunk
    kResetMidBody,  // half the reply, then a reset (SO_LINGER 0)
    kSlowDrip,      // the whole real reply, a small piece at a time
};

// A loopback TCP proxy between the station and the backend simulator for the
// faults of the wire that the simulator's own Fault cannot make. It listens on
// 127.0.0.1 (one port for its whole life, so the station's settings stay
// valid), forwards each request to the upstream port over a connection of its
// own and hands the reply back, unless a fault matches the request line. It
// can also stop listening (connections refused: the backend gone) and leave
// connections unaccepted (a full backlog: connecting hangs).
// Threads: one accepting thread and one thread per connection; every public
// member may be called from any thread. Stop (also the destructor) ends and
// joins them all; a connection held for kNoAnswer ends then.
class FaultProxy {
  public:
    explicit FaultProxy(std::uint16_t upstreamPort);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    // Binds 127.0.0.1 on a free port and starts accepting; false with the reason.
    bool Start(std::string& error);
    void Stop();

    std::string BaseUrl() const;  // "http://127.0.0.1:<port>/"

    // Injects the fault into the next times exchanges whose request line
    // contains path (e.g. "api/deliver/print"); -1: until cleared.
    void SetFault(const std::string& path, WireFault fault, int times = -1);
    void ClearFaults();
    // A slow drip sends its reply in this many pieces with this gap between them.
    void SetDrip(int pieces, int gapMs);

    // Closes the listening socket: connecting is refused until SetGone(false)
    // listens again on the same port. False with the reason when that fails.
    bool SetGone(bool gone, std::string& error);
    // Keeps a listening socket whose backlog is full, so that a connect is
    // neither accepted nor refused until SetConnectHang(false).
    bool SetConnectHang(bool hang, std::string& error);

    // Exchanges that a fault was injected into, and all exchanges taken.
    int FaultedCount() const { return faulted_.load(); }
    int ExchangeCount() const { return exchanges_.load(); }

  private:
    struct Rule {
        WireFault fault;
        int times;
    };
    bool Listen(int backlog, std::string& error);
    void CloseListener();
    void AcceptLoop();
    void Serve(int client);
    bool TakeFault(const std::string& requestLine, WireFault& fault);
    // Waits up to ms for the fd to become readable or for Stop; false on Stop.
    bool WaitReadable(int fd, int ms) const;

    const std::uint16_t upstreamPort_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    int wakeRead_ = -1;  // a pipe whose write end wakes the waits on Stop
    int wakeWrite_ = -1;

    // Guards the listening socket; the accepting thread holds it while it
    // waits (briefly), so that the socket is never closed under its wait.
    std::mutex listenerMutex_;
    int listener_ = -1;
    bool accepting_ = false;    // the accepting thread takes connections from listener_
    std::vector<int> fillers_;  // connections that fill a hanging listener's backlog

    mutable std::mutex mutex_;  // guards the fields below
    std::map<std::string, Rule> rules_;
    int dripPieces_ = 12;
    int dripGapMs_ = 80;
    std::vector<std::thread> connections_;
    std::thread acceptor_;

    std::atomic<int> faulted_{0};
    std::atomic<int> exchanges_{0};
};

}  // namespace gs::test
