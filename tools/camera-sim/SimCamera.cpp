/*
 * Simulates one camera server. AcceptLoop takes TCP connections and gives each a Session with its
 * own SessionLoop thread, which reads command frames and passes them to HandleCommand. TickLoop
 * runs on one more thread and sends heartbeats, live preview frames and delayed replies. The
 * camera's mutex guards stopping_, sessions_, the preview cache, options_.previewFps and every
 * session's delayedReplies, and each Session's writeMutex keeps whole frames from interleaving on
 * its socket. Stop does nothing unless Start succeeded; it wakes and joins both loop threads, then
 * shuts and joins every session.
 */
#include "SimCamera.h"

#include "LedBoard.h"
#include "SimPictures.h"
#include "util/Clock.h"
#include "util/GbkText.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>

namespace gs {

// Shared by shared_ptr between sessions_, its own SessionLoop thread and the snapshots taken by
// senders, so it outlives removal from sessions_ while a send is still running.
struct SimCamera::Session {
    UniqueFd fd;
    std::mutex writeMutex;
    std::atomic<bool> preview{false};
    std::atomic<bool> done{false};
    std::thread thread;
    // Replies held back by the reply delay, in the order of their commands;
    // guarded by the camera's mutex.
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> delayedReplies;

    // Every write to this socket goes through writeMutex, so frames from the tick, session and
    // caller threads never interleave. A failed send shuts the socket in both directions, so
    // SessionLoop's recv sees the end and the session finishes.
    bool Send(const std::string& frame) {
        std::lock_guard<std::mutex> lock(writeMutex);
        if (SendAll(fd.Get(), frame, 2000))
            return true;
        ::shutdown(fd.Get(), SHUT_RDWR);
        return false;
    }
};

namespace {

using Clock = std::chrono::steady_clock;

// The record is zero-filled. The plate goes at the start, in GBK unless rawTexts, and is cut to 31
// bytes so byte 31 stays NUL. The serial is copied at byte 64 in host byte order, so
// kResultRecordSize must be at least 68.
std::string ResultRecord(const SimPlate& plate, std::uint32_t serial) {
    std::string record(kResultRecordSize, '\0');
    const std::string gbk = plate.rawTexts ? plate.plate : Utf8ToGbk(plate.plate);
    record.replace(0, std::min<std::size_t>(gbk.size(), 31), gbk.substr(0, 31));
    std::memcpy(&record[64], &serial, sizeof serial);
    return record;
}

// The extension text is cut to 100 bytes after conversion. It is followed by 20 host-order floats
// from byte 108 to 188, each serial % 100 plus i/4; for serial 1234 they run 34.0, 34.25, … 38.75.
std::string ExtensionBlock(const SimPlate& plate, std::uint32_t serial) {
    std::string block(kExtensionBlockSize, '\0');
    const std::string text = Utf8ToGbk(plate.extensionText).substr(0, 100);
    block.replace(0, text.size(), text);
    for (int i = 0; i < 20; ++i) {
        const float value = static_cast<float>(serial % 100) + static_cast<float>(i) / 4.0F;
        std::memcpy(&block[108 + static_cast<std::size_t>(i) * 4], &value, sizeof value);
    }
    return block;
}

}  // namespace

SimCamera::SimCamera(Options options, SimJournal& journal)
    : options_(std::move(options)), journal_(journal), replyDelayMs_(options_.replyDelayMs) {}

SimCamera::~SimCamera() {
    Stop();
}

std::string SimCamera::Address() const {
    return options_.endpoint.host + ":" + std::to_string(port_);
}

bool SimCamera::Start(std::string& error) {
    listener_ = ListenTcp(options_.endpoint, port_, error);
    if (!listener_.Valid())
        return false;
    journal_.Add(options_.name, "listening", {{"address", Address()}});
    acceptThread_ = std::thread(&SimCamera::AcceptLoop, this);
    tickThread_ = std::thread(&SimCamera::TickLoop, this);
    return true;
}

// Only the first call after a successful Start gets past this block; a repeat call, or one on a
// camera never started, returns here.
void SimCamera::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || !acceptThread_.joinable())
            return;
        stopping_ = true;
    }
    // The wake signal ends the accept and session loops' WaitReadable calls, and the notify ends
    // TickLoop's wait, so no thread sits out its timeout.
    wake_.Raise();
    changed_.notify_all();
    acceptThread_.join();
    tickThread_.join();
    DropConnections();
    Reap(true);
    listener_.Reset();
    journal_.Add(options_.name, "stopped");
}

void SimCamera::AcceptLoop() {
    for (;;) {
        if (!WaitReadable(listener_.Get(), wake_.Fd(), 1000)) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
            continue;
        }
        UniqueFd fd(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd.Valid())
            continue;
        SetNoDelay(fd.Get());
        // Joining finished sessions before adding one keeps sessions_ from filling with dead
        // connections on a long run.
        Reap(false);
        auto session = std::make_shared<Session>();
        session->fd = std::move(fd);
        // Stop sets stopping_ under this same lock, so a session is either registered before Stop
        // reaps or dropped here, with its socket closed along with the Session.
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return;
        sessions_.push_back(session);
        session->thread = std::thread(&SimCamera::SessionLoop, this, session);
    }
}

// Finished sessions are taken out under the lock and joined after releasing it, because a session
// thread needs the mutex in its own loop.
void SimCamera::Reap(bool all) {
    std::vector<std::shared_ptr<Session>> finished;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if (all || (*it)->done) {
                finished.push_back(*it);
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& s : finished) {
        if (s->thread.joinable())
            s->thread.join();
    }
}

void SimCamera::SessionLoop(const std::shared_ptr<Session>& session) {
    journal_.Add(options_.name, "connected");
    FrameReader reader(kMaxCommandPayload + 16);
    std::array<char, 16384> buffer{};
    auto lastHeard = Clock::now();
    std::string reason = "station closed the connection";
    for (;;) {
        // The 200 ms wait bounds how late stopping_ and the idle timeout are noticed.
        const bool readable = WaitReadable(session->fd.Get(), wake_.Fd(), 200);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                break;
        }
        if (!readable) {
            const auto silent =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastHeard);
            // Only received bytes reset lastHeard; with idleTimeoutMs 10000, a station quiet for
            // 10 s is dropped on the next empty wait.
            if (silent.count() >= options_.idleTimeoutMs) {
                reason = "station silent";
                break;
            }
            continue;
        }
        const ssize_t n = ::recv(session->fd.Get(), buffer.data(), buffer.size(), 0);
        // Zero bytes means the station closed; any error but EINTR, including after a shutdown by
        // Send or DropConnections, also ends with the default reason.
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
        if (n < 0)
            continue;
        lastHeard = Clock::now();
        reader.Append(buffer.data(), static_cast<std::size_t>(n));
        Frame frame;
        FrameReader::Result r;
        while ((r = reader.Next(frame)) == FrameReader::Result::Frame) HandleCommand(*session, frame);
        if (r == FrameReader::Result::Bad) {
            reason = "bad frame: " + reader.Error();
            break;
        }
    }
    ::shutdown(session->fd.Get(), SHUT_RDWR);
    journal_.Add(options_.name, "disconnected", {{"reason", reason}});
    session->done = true;
}

// Acts on the command, then replies with the frame's sequence number, either at once, later
// through TickLoop, or never. Station heartbeats get no reply and no journal entry; unknown types
// get an Unsupported reply.
void SimCamera::HandleCommand(Session& session, const Frame& frame) {
    ReplyStatus status = ReplyStatus::Ok;
    std::string data;
    switch (static_cast<MessageType>(frame.type)) {
        case MessageType::StationHeartbeat:
            return;
        case MessageType::Status:
            break;
        case MessageType::OpenGate:
            journal_.Add(options_.name, "barrier opened");
            break;
        case MessageType::Capture:
            data = MakeScenePicture(options_.name, "", "");
            journal_.Add(options_.name, "capture", {{"bytes", data.size()}});
            break;
        case MessageType::Serial:
            JournalBoardMessage(journal_, options_.name, frame.payload);
            break;
        case MessageType::Broadcast: {
            const std::vector<std::string> phrases = VoicePhrases(frame.payload);
            std::string spoken;
            for (const std::string& p : phrases) spoken += p;
            journal_.Add(options_.name, "voice",
                         {{"codes", frame.payload}, {"phrases", phrases}, {"text", spoken}});
            break;
        }
        case MessageType::Preview:
            // An empty payload or a zero first byte turns preview off; TickLoop sends live frames
            // only to sessions with this flag set.
            session.preview = !frame.payload.empty() && frame.payload[0] != 0;
            journal_.Add(options_.name, session.preview ? "preview on" : "preview off");
            break;
        default:
            status = ReplyStatus::Unsupported;
            break;
    }
    const int delayMs = replyDelayMs_.load();
    // The action above has already run and been journalled; kNeverReply only withholds the reply.
    // The delay is read once, so SetReplyDelay affects later commands only.
    if (delayMs == kNeverReply)
        return;
    std::string reply = EncodeFrame(MessageType::Reply, frame.sequence, EncodeReply(status, data));
    if (delayMs <= 0) {
        session.Send(reply);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        session.delayedReplies.emplace_back(Clock::now() + std::chrono::milliseconds(delayMs),
                                            std::move(reply));
    }
    changed_.notify_all();
}

// Called and returning with lock held. Each queue is drained from the front while entries are due,
// keeping command order, and the earliest pending time is kept; it is time_point::max() when none
// are pending. The sends run unlocked so a slow station blocks no one, and the shared_ptrs in due
// keep those sessions alive meanwhile.
Clock::time_point SimCamera::SendDueReplies(std::unique_lock<std::mutex>& lock) {
    // The sends happen without the lock.
    const auto now = Clock::now();
    std::vector<std::pair<std::shared_ptr<Session>, std::string>> due;
    auto next = Clock::time_point::max();
    for (const auto& s : sessions_) {
        while (!s->delayedReplies.empty() && s->delayedReplies.front().first <= now) {
            due.emplace_back(s, std::move(s->delayedReplies.front().second));
            s->delayedReplies.pop_front();
        }
        if (!s->delayedReplies.empty() && s->delayedReplies.front().first < next)
            next = s->delayedReplies.front().first;
    }
    if (!due.empty()) {
        lock.unlock();
        for (auto& [session, reply] : due) {
            if (!session->done)
                session->Send(reply);
        }
        lock.lock();
    }
    return next;
}

void SimCamera::TickLoop() {
    auto nextHeartbeat = Clock::now();
    auto nextFrame = Clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        const auto now = Clock::now();
        const double fps = options_.previewFps;
        if (fps > 0 && now >= nextFrame) {
            // The picture changes once a second, with the time in its caption.
            const std::string caption = FormatLocal(Now(), "%Y-%m-%d %H:%M:%S");
            // A new picture is drawn only when the per-second caption changes; at 10 fps the same
            // encoded frame goes out ten times.
            if (caption != previewCaption_) {
                lock.unlock();
                std::string picture = MakePreviewPicture(options_.name, caption);
                lock.lock();
                previewCaption_ = caption;
                previewFrame_ = EncodeFrame(MessageType::PreviewFrame, 0, picture);
            }
            const std::string frame = previewFrame_;
            lock.unlock();
            Broadcast(frame, true);
            lock.lock();
            // At 4 fps the step is 250000 µs from the previous due time. If sending fell behind,
            // the next time is pulled up to now instead of a catch-up burst.
            nextFrame += std::chrono::microseconds(static_cast<long long>(1e6 / fps));
            if (nextFrame < now)
                nextFrame = now;
        }
        if (now >= nextHeartbeat) {
            lock.unlock();
            Broadcast(EncodeFrame(MessageType::Heartbeat, 0, {}), false);
            lock.lock();
            nextHeartbeat = now + std::chrono::milliseconds(options_.heartbeatMs);
        }
        const auto nextReply = SendDueReplies(lock);
        auto wakeAt = std::min(nextHeartbeat, nextReply);
        if (options_.previewFps > 0 && nextFrame < wakeAt)
            wakeAt = nextFrame;
        // Sleeps until the earliest heartbeat, reply or frame time; HandleCommand, SetPreviewFps
        // and Stop notify to cut the sleep short.
        changed_.wait_until(lock, wakeAt);
    }
}

// Sends to a snapshot of sessions_ without the lock, skipping finished sessions and, for preview
// frames, sessions that did not ask; returns the number of successful sends.
int SimCamera::Broadcast(const std::string& frame, bool previewOnly) {
    std::vector<std::shared_ptr<Session>> sessions;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sessions = sessions_;
    }
    int sent = 0;
    for (const auto& s : sessions) {
        if (s->done || (previewOnly && !s->preview))
            continue;
        if (s->Send(frame))
            ++sent;
    }
    return sent;
}

// With rawTexts the texts go out unconverted and the pictures carry no text. The values are serial
// * 100 + index, so serial 7 gives 700, 701 and on. An extension needs a record too.
std::string SimCamera::EncodePlate(const SimPlate& plate, std::uint32_t serial) const {
    PlateEventMessage event;
    event.address = options_.endpoint.host;
    event.plate = plate.rawTexts ? plate.plate : Utf8ToGbk(plate.plate);
    event.colour = plate.rawTexts ? plate.colour : Utf8ToGbk(plate.colour);
    if (plate.customPictures) {
        event.picture = plate.picture;
        event.platePicture = plate.platePicture;
    } else {
        const std::string shownPlate = plate.rawTexts ? std::string() : plate.plate;
        const std::string shownColour = plate.rawTexts ? std::string() : plate.colour;
        event.picture = MakeScenePicture(options_.name, shownPlate, shownColour);
        event.platePicture = MakePlatePicture(shownPlate, shownColour);
    }
    for (std::size_t i = 0; i < event.values.size(); ++i)
        event.values[i] = serial * 100 + static_cast<std::uint32_t>(i);
    event.hasRecord = plate.record;
    event.hasExtension = plate.record && plate.extension;
    if (event.hasRecord)
        event.record = ResultRecord(plate, serial);
    if (event.hasExtension)
        event.extension = ExtensionBlock(plate, serial);
    return EncodeFrame(MessageType::PlateEvent, serial, EncodePlateEvent(event));
}

int SimCamera::SendPlate(const SimPlate& plate) {
    // Serials start at 1 and come from the same counter as PlateFrame's, so a framed plate and a
    // sent plate never share one before the counter wraps.
    const std::uint32_t serial = ++eventCount_;
    const int stations = Broadcast(EncodePlate(plate, serial), false);
    journal_.Add(
        options_.name, "plate sent",
        {{"plate", plate.plate}, {"colour", plate.colour}, {"serial", serial}, {"stations", stations}});
    return stations;
}

std::string SimCamera::PlateFrame(const SimPlate& plate) {
    const std::uint32_t serial = ++eventCount_;
    journal_.Add(options_.name, "plate framed",
                 {{"plate", plate.plate}, {"colour", plate.colour}, {"serial", serial}});
    return EncodePlate(plate, serial);
}

// Cuts are clipped to the length of bytes, and a cut not past the previous one is skipped. For
// example, 10 bytes with cuts {3, 3, 20} go out as 3 then 7 bytes with one pause between them. A
// station counts only if every piece went out, and sending to it stops at its first failure.
int SimCamera::SendInPieces(const std::string& bytes, const std::vector<std::size_t>& cuts, int pauseMs) {
    std::vector<std::shared_ptr<Session>> sessions;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sessions = sessions_;
    }
    int sent = 0;
    for (const auto& s : sessions) {
        if (s->done)
            continue;
        // The whole frame under the session's write lock: no heartbeat or reply
        // goes out between its pieces.
        std::lock_guard<std::mutex> lock(s->writeMutex);
        bool whole = true;
        std::size_t from = 0;
        for (std::size_t i = 0; i <= cuts.size() && whole; ++i) {
            const std::size_t to = i < cuts.size() ? std::min(cuts[i], bytes.size()) : bytes.size();
            if (to <= from)
                continue;
            if (from > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            whole = SendAll(s->fd.Get(), bytes.substr(from, to - from), 2000);
            from = to;
        }
        sent += whole ? 1 : 0;
    }
    return sent;
}

int SimCamera::SendRaw(const std::string& bytes) {
    return Broadcast(bytes, false);
}

void SimCamera::SetPreviewFps(double fps) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        options_.previewFps = fps;
    }
    changed_.notify_all();
}

void SimCamera::SetReplyDelay(int ms) {
    replyDelayMs_ = ms;
}

// Only shuts the sockets; each session loop then ends and marks itself done, and AcceptLoop or
// Stop joins it later.
void SimCamera::DropConnections() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& s : sessions_) ::shutdown(s->fd.Get(), SHUT_RDWR);
}

int SimCamera::Connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& s : sessions_) n += s->done ? 0 : 1;
    return n;
}

}  // namespace gs
