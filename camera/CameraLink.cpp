/*
 * Runs one camera connection on two threads. IoLoop connects with growing backoff, and ReadLoop
 * then decodes frames, matches replies to pending commands by connection and sequence, queues
 * plate events, and keeps heartbeats and Status probes going. DispatchLoop hands the queued events
 * to the plate callback one at a time. A command registers a Pending entry under mutex_ before its
 * frame goes out under writeMutex_, and Exchange waits on changed_ for the reader to fill that
 * entry in. Whether the camera answers is derived from replies and from unwaited entries that run
 * past their deadline.
 */
#include "camera/CameraLink.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace gs {
namespace {

// The size counted against kMaxQueuedEventBytes. HandleFrame adds and DispatchLoop subtracts the
// same value for the same event, so queuedBytes_ is back to zero when the queue empties.
std::size_t EventBytes(const PlateEventMessage& e) {
    return e.picture.size() + e.platePicture.size() + e.record.size() + e.extension.size() + 64;
}

const char* CommandName(MessageType type) {
    switch (type) {
        case MessageType::Status:
            return "Status";
        case MessageType::OpenGate:
            return "OpenGate";
        case MessageType::Capture:
            return "Capture";
        case MessageType::Serial:
            return "Serial";
        case MessageType::Broadcast:
            return "Broadcast";
        case MessageType::Preview:
            return "Preview";
        default:
            return "command";
    }
}

// The low half of a pending key is the sequence sent on the wire. The high half, the connection
// number, stays on the station.
std::uint32_t SequenceOf(std::uint64_t key) {
    return static_cast<std::uint32_t>(key & 0xFFFFFFFFU);
}

}  // namespace

CameraLink::CameraLink(Options options)
    : options_(std::move(options)), faults_(CameraDebugTopic(options_.endpoint)) {}

// After an explicit Stop, this second one finds both threads joined and the queue empty, so it
// notes nothing.
CameraLink::~CameraLink() {
    Stop();
}

void CameraLink::Start() {
    io_ = std::thread(&CameraLink::IoLoop, this);
    dispatch_ = std::thread(&CameraLink::DispatchLoop, this);
}

void CameraLink::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    // The wake signal breaks the I/O thread out of a connect or a readability wait. The notify
    // wakes the dispatcher and any backoff, queue-room or reply wait.
    wake_.Raise();
    changed_.notify_all();
    if (io_.joinable())
        io_.join();
    if (dispatch_.joinable())
        dispatch_.join();
    // Both threads have ended, so nothing adds to events_ any more; what is left is counted for
    // the log and dropped.
    std::size_t undelivered = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        undelivered = events_.size();
        events_.clear();
        queuedBytes_ = 0;
    }
    if (undelivered > 0) {
        faults_.Note(
            "events not delivered",
            std::to_string(undelivered) + " plate events were still queued when the camera was closed");
    }
}

// Called with mutex_ held. The sequence skips 0 when it wraps (after 0xFFFFFFFF comes 1), so a key
// is never 0 and 0 can mean down. The connection number in the high half keeps replies from an
// older connection from matching.
std::uint64_t CameraLink::NewPending(MessageType type, bool waited, int timeoutMs) {
    if (!connected_ || stopping_)
        return 0;
    if (++nextSequence_ == 0)
        ++nextSequence_;
    const std::uint64_t key = (static_cast<std::uint64_t>(connection_) << 32) | nextSequence_;
    Pending& pending = pending_[key];
    pending.type = type;
    pending.waited = waited;
    // ForgetUnanswered expires unwaited entries by this deadline.
    pending.deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    return key;
}

bool CameraLink::SendFrame(MessageType type, std::uint32_t sequence, const std::string& payload) {
    const std::string frame = EncodeFrame(type, sequence, payload);
    // Frames from several threads go out whole, one after another. fd_ is -1 between connections.
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (fd_ < 0)
        return false;
    // Any frame sent postpones the next heartbeat (SendHeartbeatWhenIdle).
    if (SendAll(fd_, frame, options_.timings.commandTimeoutMs)) {
        lastSent_ = Clock::now();
        return true;
    }
    // A stuck or broken link: wake the reader so that it drops and reconnects.
    faults_.Note("write failed",
                 "the camera does not take what the station sends; the connection is dropped");
    ::shutdown(fd_, SHUT_RDWR);
    return false;
}

bool CameraLink::Request(MessageType type, const std::string& payload, int timeoutMs, ReplyStatus& status,
                         std::string& data) {
    return Exchange(type, payload, timeoutMs, timeoutMs, status, data);
}

bool CameraLink::RequestBriefly(MessageType type, const std::string& payload, int waitMs, ReplyStatus& status,
                                std::string& data) {
    const int timeoutMs = options_.timings.commandTimeoutMs;
    // The reply stays due within the full command timeout even when the caller waits less. E.g.
    // waitMs 300 with a 2000 ms timeout waits 300 ms and leaves the entry to ForgetUnanswered.
    return Exchange(type, payload, timeoutMs, std::min(waitMs, timeoutMs), status, data);
}

bool CameraLink::Exchange(MessageType type, const std::string& payload, int timeoutMs, int waitMs,
                          ReplyStatus& status, std::string& data) {
    std::uint64_t key = 0;
    bool wait = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // While the camera is known not to answer, the command is registered unwaited: it still
        // goes out as a probe, but the caller gets false at once.
        wait = answering_ != Answering::No;
        key = NewPending(type, wait, timeoutMs);
    }
    if (key == 0)
        return false;
    // This is sent outside mutex_. A reply that arrives before the wait below starts has already
    // set done, and the predicate sees it.
    const bool sent = SendFrame(type, SequenceOf(key), payload);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!sent || !wait) {
        // Unsent: forget it. Unwaited: it stays, to tell whether the camera answers again.
        if (!sent)
            pending_.erase(key);
        return false;
    }
    // This wakes on the reply, on stopping, or on DropConnection marking the entry done without
    // ok.
    changed_.wait_for(lock, std::chrono::milliseconds(waitMs),
                      [&] { return pending_[key].done || stopping_; });
    // Only a shortened wait can take this branch; with waitMs equal to timeoutMs, an unanswered
    // command ends below as a timeout.
    if (!pending_[key].done && !stopping_ && waitMs < timeoutMs) {
        // Not waited for any longer; still due within the command timeout (ForgetUnanswered).
        pending_[key].waited = false;
        return false;
    }
    const Pending result = std::move(pending_[key]);
    pending_.erase(key);
    // A full timeout marks the camera as not answering, which starts ProbeWhenSilent's Status
    // probes. Done without ok means the link dropped.
    if (!result.done && !stopping_) {
        SetAnswering(Answering::No);
        lock.unlock();
        faults_.Note("no reply", std::string("no reply to ") + CommandName(type) + " within " +
                                     std::to_string(timeoutMs) + " ms");
        return false;
    }
    if (!result.ok)
        return false;
    status = result.status;
    data = result.data;
    return true;
}

bool CameraLink::Post(MessageType type, const std::string& payload) {
    std::uint64_t key = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The entry is registered unwaited, so its reply only sets answering_, and its silence
        // past the command timeout sets it to No.
        key = NewPending(type, false, options_.timings.commandTimeoutMs);
    }
    if (key == 0)
        return false;
    if (SendFrame(type, SequenceOf(key), payload))
        return true;
    // A failed send leaves no entry for ForgetUnanswered to count against the camera.
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.erase(key);
    return false;
}

bool CameraLink::Online() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Unknown counts as offline, from a new connection until its first reply.
    return connected_ && answering_ == Answering::Yes;
}

void CameraLink::WaitBackoff(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait ends early on stopping, so Stop does not sit out a whole backoff.
    changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_; });
}

void CameraLink::IoLoop() {
    const CameraLinkTimings& t = options_.timings;
    const std::string where = options_.endpoint.host + ":" + std::to_string(options_.endpoint.port);
    int backoff = t.reconnectMinMs;
    bool everConnected = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
        }
        UniqueFd fd = ConnectTcp(options_.endpoint, t.connectTimeoutMs, wake_.Fd());
        if (!fd.Valid()) {
            faults_.Note("connection failed",
                         "cannot connect to " + where + "; next try in " + std::to_string(backoff) + " ms");
            WaitBackoff(backoff);
            // The backoff doubles per failed try, up to the maximum; e.g. with 250 and 2000 ms the
            // waits go 250, 500, 1000, 2000, 2000.
            backoff = std::min(backoff * 2, t.reconnectMaxMs);
            continue;
        }
        if (everConnected) {
            ++reconnects_;
            faults_.Note("reconnected", "connected to " + where + " again");
        }
        everConnected = true;
        backoff = t.reconnectMinMs;
        // ReadLoop keeps using this raw descriptor while fd_ owns it; only DropConnection closes
        // it.
        const int raw = fd.Get();
        {
            std::lock_guard<std::mutex> lock(writeMutex_);
            fd_ = fd.Release();
            lastSent_ = Clock::now();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Replies to commands of the old connection no longer match anything, and sequences
            // restart at 1.
            ++connection_;
            nextSequence_ = 0;
            answering_ = Answering::Unknown;
            connected_ = true;
            firstAnswerDue_ = Clock::now() + kFirstAnswerWait;
        }
        const bool preview = options_.preview && options_.target != nullptr;
        // The connection's first command tells the camera whether to send preview frames; its
        // reply, or its silence, settles answering_.
        Post(MessageType::Preview, std::string(1, preview ? '\x01' : '\x00'));
        ReadLoop(raw);
        {
            // No answer comes on this connection any more: its events go as they are.
            std::lock_guard<std::mutex> lock(mutex_);
            firstAnswerDue_ = Clock::time_point();
        }
        // This wakes the dispatcher, so that held events go at once instead of waiting out
        // firstAnswerDue_.
        changed_.notify_all();
        // Events already read are delivered while the socket is still open, so callbacks can still
        // post commands; stopping ends this wait.
        WaitUntilDispatched();
        DropConnection();
        WaitBackoff(backoff);
    }
}

void CameraLink::ReadLoop(int fd) {
    const CameraLinkTimings& t = options_.timings;
    // One tick bounds every wait, so that idle checks, heartbeats and probes run at least that
    // often without data; it is at least 1 ms.
    const int tick = std::max(1, std::min(t.heartbeatMs, t.idleTimeoutMs));
    FrameReader reader;
    std::array<char, 65536> buffer{};
    auto lastHeard = Clock::now();
    for (;;) {
        bool readable = false;
        if (WaitForQueueRoom(tick)) {
            readable = WaitReadable(fd, wake_.Fd(), tick);
        } else {
            // Not reading while the queue is full: the silence is the station's.
            lastHeard = Clock::now();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
        }
        if (readable) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            // EINTR and EAGAIN only mean that nothing was read this time; 0 is an orderly close.
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                faults_.Note("connection dropped", n == 0
                                                       ? std::string("the camera closed the connection")
                                                       : std::string("read failed: ") + std::strerror(errno));
                return;
            }
            if (n > 0) {
                lastHeard = Clock::now();
                // One read may hold several frames or part of one, and the reader keeps the rest
                // for the next Append.
                reader.Append(buffer.data(), static_cast<std::size_t>(n));
                Frame frame;
                for (;;) {
                    const FrameReader::Result r = reader.Next(frame);
                    if (r == FrameReader::Result::Bad) {
                        faults_.Note("bad frame", reader.Error() + "; the connection is dropped");
                        return;
                    }
                    if (r == FrameReader::Result::NeedMore)
                        break;
                    if (!HandleFrame(frame))
                        return;
                }
            }
        }
        // Silence is measured from the last data read, or from the last tick spent with a full
        // queue.
        if (Clock::now() - lastHeard >= std::chrono::milliseconds(t.idleTimeoutMs)) {
            faults_.Note("connection dropped",
                         "nothing heard from the camera for " + std::to_string(t.idleTimeoutMs) + " ms");
            return;
        }
        // These steps run every tick in this order: expire unwaited commands, keep the heartbeat
        // going, then probe a camera known not to answer.
        ForgetUnanswered();
        if (!SendHeartbeatWhenIdle())
            return;
        ProbeWhenSilent();
    }
}

bool CameraLink::WaitForQueueRoom(int timeoutMs) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queuedBytes_ < kMaxQueuedEventBytes)
            return true;
    }
    faults_.Note("event queue full", "plate events wait for the station; reading from the camera paused");
    std::unique_lock<std::mutex> lock(mutex_);
    // True only when room appears within timeoutMs and the link is not stopping; otherwise the
    // socket is not read this tick.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return stopping_ || queuedBytes_ < kMaxQueuedEventBytes;
    }) && !stopping_;
}

void CameraLink::WaitUntilDispatched() {
    std::unique_lock<std::mutex> lock(mutex_);
    // This waits until every event has been taken and the callback for the last one has returned
    // (dispatching_ false).
    changed_.wait(lock, [&] { return stopping_ || (events_.empty() && !dispatching_); });
}

void CameraLink::ForgetUnanswered() {
    std::string late;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto now = Clock::now();
        for (auto it = pending_.begin(); it != pending_.end();) {
            // Only unwaited entries expire here, each one setting answering_ to No; a waited entry
            // is removed by its own Exchange. Only the last expired name is logged.
            if (!it->second.waited && it->second.deadline <= now) {
                late = CommandName(it->second.type);
                SetAnswering(Answering::No);
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (!late.empty())
        faults_.Note("no reply", "no reply to " + late + " in time");
}

bool CameraLink::SendHeartbeatWhenIdle() {
    {
        std::lock_guard<std::mutex> lock(writeMutex_);
        if (Clock::now() - lastSent_ < std::chrono::milliseconds(options_.timings.heartbeatMs))
            return true;
    }
    return SendFrame(MessageType::StationHeartbeat, 0, {});
}

void CameraLink::ProbeWhenSilent() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The probe goes out only while the camera is known not to answer and no unwaited command
        // is out, so at most one probe is pending at a time.
        if (answering_ != Answering::No)
            return;
        for (const auto& entry : pending_) {
            if (!entry.second.waited)
                return;  // a probe or a posted command is still out
        }
    }
    Post(MessageType::Status, {});
}

bool CameraLink::HandleFrame(Frame& frame) {
    switch (static_cast<MessageType>(frame.type)) {
        case MessageType::Reply: {
            if (frame.payload.empty()) {
                faults_.Note("bad frame", "empty reply; the connection is dropped");
                return false;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            // Any reply, even one for a forgotten command, shows that the camera answers.
            SetAnswering(Answering::Yes);
            const auto it = pending_.find((static_cast<std::uint64_t>(connection_) << 32) | frame.sequence);
            if (it == pending_.end())
                return true;
            // An unwaited entry, from a Post or from a shortened wait given up, only needed the
            // reply to arrive.
            if (!it->second.waited) {
                pending_.erase(it);
                return true;
            }
            it->second.done = true;
            it->second.ok = true;
            it->second.status = static_cast<ReplyStatus>(frame.payload[0]);
            it->second.data = frame.payload.substr(1);
            changed_.notify_all();
            return true;
        }
        case MessageType::PreviewFrame:
            if (options_.preview && options_.target != nullptr && !frame.payload.empty()) {
                // The payload moves into a shared buffer, so the target may keep it after this
                // returns.
                options_.target->ShowPreviewFrame(
                    std::make_shared<const std::string>(std::move(frame.payload)));
            }
            return true;
        case MessageType::PlateEvent: {
            PlateEventMessage event;
            if (!DecodePlateEvent(frame.payload, event)) {
                faults_.Note("bad frame", "a plate event that does not decode; the connection is dropped");
                return false;
            }
            // Unwanted events are still decoded, so a bad one still drops the connection, but they
            // are not queued.
            if (!options_.events || options_.callback == nullptr)
                return true;
            std::lock_guard<std::mutex> lock(mutex_);
            // The event is queued even past kMaxQueuedEventBytes; the limit only pauses further
            // reading.
            queuedBytes_ += EventBytes(event);
            events_.push_back(std::move(event));
            changed_.notify_all();
            return true;
        }
        default:
            // Heartbeats, and message types of later protocol versions.
            return true;
    }
}

bool CameraLink::AwaitingFirstAnswer() const {
    return answering_ == Answering::Unknown && Clock::now() < firstAnswerDue_;
}

void CameraLink::SetAnswering(Answering answering) {
    if (answering_ == Answering::Unknown && answering != Answering::Unknown)
        changed_.notify_all();  // events held for the camera's first answer may go
    answering_ = answering;
}

void CameraLink::DropConnection() {
    {
        std::lock_guard<std::mutex> lock(writeMutex_);
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = false;
    // Waited commands end done but not ok, so their Exchange returns false; unwaited ones are
    // forgotten.
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second.waited) {
            it->second.done = true;
            ++it;
        } else {
            it = pending_.erase(it);
        }
    }
    changed_.notify_all();
}

void CameraLink::DispatchLoop() {
    for (;;) {
        PlateEventMessage event;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // This is cleared with a notify on each pass, so WaitUntilDispatched sees when the
            // last callback has returned.
            dispatching_ = false;
            changed_.notify_all();
            // An event that came before the camera's first answer on this
            // connection waits a little for it: the callback's receiver judges
            // the camera by GetStatus, which only then tells.
            while (!stopping_ && (events_.empty() || AwaitingFirstAnswer())) {
                // With no events the wait has no deadline. Held events wait until firstAnswerDue_,
                // which IoLoop resets to the epoch when the connection ends, so they then go at
                // once.
                if (events_.empty())
                    changed_.wait(lock);
                else
                    changed_.wait_until(lock, firstAnswerDue_);
            }
            if (stopping_)
                return;
            // The event is taken out under the lock and run without it, so the callback may call
            // the link's commands.
            event = std::move(events_.front());
            events_.pop_front();
            queuedBytes_ -= EventBytes(event);
            dispatching_ = true;
        }
        RunCallback(event);
    }
}

void CameraLink::RunCallback(const PlateEventMessage& event) const {
    // The record and its extension block travel as one piece; the field at
    // byte 132 tells the distance to the block.
    std::array<unsigned char, kResultRecordSize + kExtensionBlockSize> record{};
    const unsigned char* recordPtr = nullptr;
    if (event.hasRecord) {
        std::memcpy(record.data(), event.record.data(), kResultRecordSize);
        std::uint32_t distance = 0;
        if (event.hasExtension) {
            std::memcpy(record.data() + kResultRecordSize, event.extension.data(), kExtensionBlockSize);
            distance = kResultRecordSize;
        }
        // The distance field is written into the copy: the record size when the extension follows
        // it, else 0.
        std::memcpy(record.data() + kExtensionFieldOffset, &distance, sizeof distance);
        recordPtr = record.data();
    }
    const auto bytes = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
    const auto& v = event.values;
    // The callback runs on the dispatch thread. Its pointers, including recordPtr (the stack
    // buffer, or null without a record), are valid only during the call.
    options_.callback(options_.user, event.address.c_str(), event.plate.c_str(), event.colour.c_str(),
                      bytes(event.picture), static_cast<std::uint32_t>(event.picture.size()),
                      bytes(event.platePicture), static_cast<std::uint32_t>(event.platePicture.size()), v[0],
                      v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], recordPtr);
}

}  // namespace gs
