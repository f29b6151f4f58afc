#pragma once

#include "camera/CameraProtocol.h"
#include "camera/IceIpcSdk.h"
#include "camera/Socket.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace gs {

// The station's side of one camera connection behind an SDK handle: keeps the
// TCP link alive, answers commands with the camera's replies, and runs the
// plate callback and the preview target (see IceIpcSdk.h for the threads).
class CameraLink {
  public:
    struct Options {
        CameraEndpoint endpoint;
        bool preview = false;
        bool events = true;
        PreviewTarget* target = nullptr;
        ICE_PlateCallback callback = nullptr;
        void* user = nullptr;
        CameraLinkTimings timings;
    };

    explicit CameraLink(Options options);
    ~CameraLink();
    CameraLink(const CameraLink&) = delete;
    CameraLink& operator=(const CameraLink&) = delete;

    void Start();
    // Stops both threads; no callback runs after it returns.
    void Stop();

    // Sends a command and waits for its reply. False when the link is down,
    // the send fails, the reply does not come within timeoutMs or the link
    // drops meanwhile; otherwise status and data hold the reply.
    bool Request(MessageType type, const std::string& payload, int timeoutMs, ReplyStatus& status,
                 std::string& data);

  private:
    struct Pending {
        bool done = false;
        bool ok = false;
        ReplyStatus status = ReplyStatus::Failed;
        std::string data;
    };

    void IoLoop();
    void ReadLoop(int fd);
    bool HandleFrame(Frame& frame);
    void DropConnection();
    bool SendFrame(MessageType type, std::uint32_t sequence, const std::string& payload);
    std::uint32_t NextSequence();
    void WaitBackoff(int ms);
    void DispatchLoop();
    void RunCallback(const PlateEventMessage& event) const;

    const Options options_;
    WakeSignal wake_;

    std::mutex writeMutex_;  // guards fd_ and the writes to it
    int fd_ = -1;

    std::mutex mutex_;  // guards everything below
    std::condition_variable changed_;
    bool stopping_ = false;
    bool connected_ = false;
    std::uint32_t nextSequence_ = 0;
    std::map<std::uint32_t, Pending> pending_;
    std::deque<PlateEventMessage> events_;
    std::size_t queuedBytes_ = 0;

    std::thread io_;
    std::thread dispatch_;
};

}  // namespace gs
