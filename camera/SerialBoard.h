#pragma once

// The LED board with loudspeaker of a bridged camera, reached through a
// serial device server (RS-485 to TCP, raw socket mode): the bytes a protocol
// camera would pass to its serial port go as they are over one TCP connection.
//
// The link is kept: a thread of its own connects, notices when the server
// drops the connection and reconnects with a back-off that doubles from
// reconnectMinMs up to reconnectMaxMs. While it is down, Send and Post fail at
// once; bytes already handed on when it drops are lost (a board text or voice
// is no use later). Whatever the server sends back is read and dropped.
//
// Threads: Send and Post from any thread, also at the same time; bytes go
// out in the order they were handed on. Stop returns within about a second.
// Faults go to the camera's fault log (may be null).

#include "camera/CameraFaultLog.h"
#include "camera/Socket.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace gs {

// "tcp://a.b.c.d:port"; nullopt for anything else (a port is required).
std::optional<CameraEndpoint> ParseBoardAddress(std::string_view text);

class SerialBoard {
  public:
    struct Options {
        CameraEndpoint endpoint;
        std::shared_ptr<CameraFaultLog> faults;
        int connectTimeoutMs = 1000;
        int sendTimeoutMs = 1000;  // a server that takes nothing this long counts as gone
        int reconnectMinMs = 500;
        int reconnectMaxMs = 8000;
    };

    explicit SerialBoard(Options options);
    ~SerialBoard();  // stops
    SerialBoard(const SerialBoard&) = delete;
    SerialBoard& operator=(const SerialBoard&) = delete;

    void Start();
    void Stop();

    // True when the bytes were written to the server within waitMs.
    bool Send(const std::string& bytes, int waitMs);
    // True when the bytes were handed to a connected link.
    bool Post(const std::string& bytes);
    bool Connected() const;

  private:
    struct Outgoing {
        std::string bytes;
        std::shared_ptr<std::promise<bool>> written;  // null for Post
    };

    void Run();
    // Sends what waits; false when the connection failed meanwhile.
    bool Flush(int fd);
    bool PeerClosed(int fd);
    void FailQueued();
    bool WaitStop(int ms);

    const Options options_;
    WakeSignal wake_;
    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable changed_;
    bool stopping_ = false;
    bool connected_ = false;
    std::deque<Outgoing> queue_;
    std::thread thread_;
};

}  // namespace gs
