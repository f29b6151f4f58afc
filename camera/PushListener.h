#pragma once

// The HTTP listener that bridged cameras push their plate events to:
// POST /plate/<name> (name "entry1", "entry2", "exit1" or "exit2") goes to
// the receiver added under that name, which judges the request and gives the
// status to answer. Requests for a name without a receiver are answered 404;
// bodies over kMaxPushBytes 413 before they are read (noted in the
// receiver's fault log); other paths and methods 404 or 405.
//
// Threads: the listener serves on a thread of its own with a small pool of
// request threads; a client that sends nothing for readTimeoutMs is cut off,
// so a slow client never holds a thread for long. Add and Remove from any
// thread; after Remove returns, the receiver is not called again for new
// requests (one already running finishes). Stop waits for the requests
// running to finish. Receivers must outlive their Remove.

#include "camera/CameraFaultLog.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace gs {

class PushReceiver {
  public:
    virtual ~PushReceiver() = default;
    // A pushed body from the client at fromAddress; returns the HTTP status to
    // answer (200 when the event was taken).
    virtual int TakePush(const std::string& fromAddress, const std::string& body) = 0;
    // A push refused, for the fault log: why is a short fixed cause ("too
    // large"), reason the detail.
    virtual void NoteRefused(const std::string& fromAddress, int status, const std::string& why,
                             const std::string& reason) = 0;
};

class PushListener {
  public:
    struct Options {
        std::string bind = "0.0.0.0";
        int port = 9480;  // 0 picks a free port (tests)
        int threads = 8;
        int readTimeoutMs = 2000;
    };

    explicit PushListener(Options options);
    ~PushListener();  // stops
    PushListener(const PushListener&) = delete;
    PushListener& operator=(const PushListener&) = delete;

    // Binds and starts serving; false with the reason (address taken, not an
    // address of this machine) in error.
    bool Start(std::string& error);
    void Stop();
    // The port bound, 0 before Start.
    int Port() const { return port_; }

    void Add(const std::string& name, std::shared_ptr<PushReceiver> receiver);
    void Remove(const std::string& name);
    bool Empty() const;

  private:
    std::shared_ptr<PushReceiver> Find(const std::string& name) const;

    const Options options_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<bool> served_{false};  // the serving loop has ended
    int port_ = 0;
    CameraFaultLog faults_{"camera_push"};  // pushes no camera takes
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<PushReceiver>> receivers_;
};

}  // namespace gs
