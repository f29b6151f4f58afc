#pragma once

#include "camera/CameraFaultLog.h"
#include "camera/CameraProtocol.h"
#include "camera/IceIpcSdk.h"
#include "camera/Socket.h"

#include <atomic>
#include <chrono>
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
//
// The link keeps track of whether the camera answers its commands: a reply
// says it does, a command left unanswered past its timeout says it does not
// (and while it does not, the link asks Status every command timeout until a
// reply comes). Online() reads that state and never waits.
//
// A plate event that comes on a new connection before the camera has answered
// any command there waits until it has, at most until kFirstAnswerWait after
// the connection was made or until the connection ends: so Online() tells,
// when the callback runs, whether the camera answers, and a camera that does
// not answer holds its events back no longer than that. Plate events wait for
// the callback thread in a queue of at most kMaxQueuedEventBytes; while it is
// full the link stops reading from the camera (TCP then holds the camera
// back) instead of dropping anything. When the connection ends, the events
// already taken in are handed to the callback before the socket is closed, so
// that their announcements still go out.
// Faults go to the camera's debug log (CameraFaultLog).
class CameraLink {
  public:
    static constexpr std::size_t kMaxQueuedEventBytes = 64U * 1024U * 1024U;
    // The station's first command goes out as soon as it connects, and a
    // camera answers within milliseconds; a plate event that comes before that
    // answer waits for it at most this long after the connection was made.
    static constexpr std::chrono::milliseconds kFirstAnswerWait{500};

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
    // Stops both threads; no callback runs after it returns. Events still
    // queued are not delivered (and logged).
    void Stop();

    // Sends a command and waits for its reply. False when the link is down,
    // the send fails, the reply does not come within timeoutMs or the link
    // drops meanwhile; otherwise status and data hold the reply. While the
    // camera is known not to answer, the command is sent but the call returns
    // false at once.
    bool Request(MessageType type, const std::string& payload, int timeoutMs, ReplyStatus& status,
                 std::string& data);
    // Sends a command and waits at most waitMs (less than the command
    // timeout) for its reply. False as for Request, and when the reply has
    // not come within waitMs: the camera then still has the command timeout
    // to answer, and whether it does tells whether it answers, as for Post.
    bool RequestBriefly(MessageType type, const std::string& payload, int waitMs, ReplyStatus& status,
                        std::string& data);
    // Sends a command without waiting for its reply. False when the link is
    // down or the send fails.
    bool Post(MessageType type, const std::string& payload);
    // The connection is up and the camera answers its commands.
    bool Online() const;
    // Connections made again after a drop, so far.
    std::uint64_t Reconnects() const { return reconnects_.load(); }

  private:
    using Clock = std::chrono::steady_clock;
    enum class Answering { Unknown, Yes, No };

    struct Pending {
        MessageType type = MessageType::Status;
        bool waited = false;  // a Request waits for it; otherwise it only tells whether the camera answers
        Clock::time_point deadline;
        bool done = false;
        bool ok = false;
        ReplyStatus status = ReplyStatus::Failed;
        std::string data;
    };

    // Request and RequestBriefly: the reply is due within timeoutMs, waited for up to waitMs.
    bool Exchange(MessageType type, const std::string& payload, int timeoutMs, int waitMs,
                  ReplyStatus& status, std::string& data);
    void IoLoop();
    void ReadLoop(int fd);
    bool HandleFrame(Frame& frame);
    bool WaitForQueueRoom(int timeoutMs);
    void WaitUntilDispatched();
    void ForgetUnanswered();
    bool SendHeartbeatWhenIdle();
    void ProbeWhenSilent();
    void DropConnection();
    // Both with mutex_ held.
    void SetAnswering(Answering answering);
    bool AwaitingFirstAnswer() const;
    bool SendFrame(MessageType type, std::uint32_t sequence, const std::string& payload);
    // Registers a command of the current connection; 0 when the link is down.
    std::uint64_t NewPending(MessageType type, bool waited, int timeoutMs);
    void WaitBackoff(int ms);
    void DispatchLoop();
    void RunCallback(const PlateEventMessage& event) const;

    const Options options_;
    WakeSignal wake_;
    std::atomic<std::uint64_t> reconnects_{0};
    CameraFaultLog faults_;

    std::mutex writeMutex_;  // guards fd_, lastSent_ and the writes to fd_
    int fd_ = -1;
    Clock::time_point lastSent_;

    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable changed_;
    bool stopping_ = false;
    bool connected_ = false;
    Answering answering_ = Answering::Unknown;
    // Until when an event of the current connection waits for the camera's first answer.
    Clock::time_point firstAnswerDue_;
    std::uint32_t connection_ = 0;  // counts the connections, so that replies match their own
    std::uint32_t nextSequence_ = 0;
    std::map<std::uint64_t, Pending> pending_;  // by connection << 32 | sequence
    std::deque<PlateEventMessage> events_;
    std::size_t queuedBytes_ = 0;
    bool dispatching_ = false;

    std::thread io_;
    std::thread dispatch_;
};

}  // namespace gs
