#include "camera/CameraLink.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace gs {
namespace {

using Clock = std::chrono::steady_clock;

// Plate events waiting for the callback thread. The I/O thread never waits
// for the callback thread (the replies the callback waits for come behind the
// events), so the queue is bounded by bytes instead: a camera that sends more
// than this ahead of the callback is dropped and connected anew.
constexpr std::size_t kMaxQueuedEventBytes = 64U * 1024U * 1024U;

std::size_t EventBytes(const PlateEventMessage& e) {
    return e.picture.size() + e.platePicture.size() + e.record.size() + e.extension.size() + 64;
}

int MillisSince(Clock::time_point t) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

}  // namespace

CameraLink::CameraLink(Options options) : options_(std::move(options)) {}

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
    wake_.Raise();
    changed_.notify_all();
    if (io_.joinable())
        io_.join();
    if (dispatch_.joinable())
        dispatch_.join();
}

std::uint32_t CameraLink::NextSequence() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (++nextSequence_ == 0)
        ++nextSequence_;
    return nextSequence_;
}

bool CameraLink::SendFrame(MessageType type, std::uint32_t sequence, const std::string& payload) {
    const std::string frame = EncodeFrame(type, sequence, payload);
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (fd_ < 0)
        return false;
    if (SendAll(fd_, frame, options_.timings.commandTimeoutMs))
        return true;
    // A stuck or broken link: wake the reader so that it drops and reconnects.
    ::shutdown(fd_, SHUT_RDWR);
    return false;
}

bool CameraLink::Request(MessageType type, const std::string& payload, int timeoutMs, ReplyStatus& status,
                         std::string& data) {
    std::uint32_t sequence = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!connected_ || stopping_)
            return false;
        if (++nextSequence_ == 0)
            ++nextSequence_;
        sequence = nextSequence_;
        pending_[sequence];
    }
    const bool sent = SendFrame(type, sequence, payload);
    std::unique_lock<std::mutex> lock(mutex_);
    if (sent) {
        changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&] { return pending_[sequence].done || stopping_; });
    }
    const Pending result = std::move(pending_[sequence]);
    pending_.erase(sequence);
    if (!result.done || !result.ok)
        return false;
    status = result.status;
    data = result.data;
    return true;
}

void CameraLink::WaitBackoff(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_; });
}

void CameraLink::IoLoop() {
    const CameraLinkTimings& t = options_.timings;
    int backoff = t.reconnectMinMs;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
        }
        UniqueFd fd = ConnectTcp(options_.endpoint, t.connectTimeoutMs, wake_.Fd());
        if (!fd.Valid()) {
            WaitBackoff(backoff);
            backoff = std::min(backoff * 2, t.reconnectMaxMs);
            continue;
        }
        backoff = t.reconnectMinMs;
        const int raw = fd.Get();
        {
            std::lock_guard<std::mutex> lock(writeMutex_);
            fd_ = fd.Release();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            connected_ = true;
        }
        const bool preview = options_.preview && options_.target != nullptr;
        SendFrame(MessageType::Preview, NextSequence(), std::string(1, preview ? '\x01' : '\x00'));
        ReadLoop(raw);
        DropConnection();
        WaitBackoff(backoff);
    }
}

void CameraLink::ReadLoop(int fd) {
    const CameraLinkTimings& t = options_.timings;
    FrameReader reader;
    std::array<char, 65536> buffer{};
    auto lastHeard = Clock::now();
    auto lastSent = Clock::now();
    for (;;) {
        const int wait = std::max(1, std::min(t.heartbeatMs, t.idleTimeoutMs));
        const bool readable = WaitReadable(fd, wake_.Fd(), wait);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
        }
        if (readable) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                return;
            if (n > 0) {
                lastHeard = Clock::now();
                reader.Append(buffer.data(), static_cast<std::size_t>(n));
                Frame frame;
                for (;;) {
                    const FrameReader::Result r = reader.Next(frame);
                    if (r == FrameReader::Result::Bad)
                        return;
                    if (r == FrameReader::Result::NeedMore)
                        break;
                    if (!HandleFrame(frame))
                        return;
                }
            }
        }
        if (MillisSince(lastHeard) >= t.idleTimeoutMs)
            return;
        if (MillisSince(lastSent) >= t.heartbeatMs) {
            if (!SendFrame(MessageType::StationHeartbeat, 0, {}))
                return;
            lastSent = Clock::now();
        }
    }
}

bool CameraLink::HandleFrame(Frame& frame) {
    switch (static_cast<MessageType>(frame.type)) {
        case MessageType::Reply: {
            if (frame.payload.empty())
                return false;
            std::lock_guard<std::mutex> lock(mutex_);
            const auto it = pending_.find(frame.sequence);
            if (it != pending_.end()) {
                it->second.done = true;
                it->second.ok = true;
                it->second.status = static_cast<ReplyStatus>(frame.payload[0]);
                it->second.data = frame.payload.substr(1);
                changed_.notify_all();
            }
            return true;
        }
        case MessageType::PreviewFrame:
            if (options_.preview && options_.target != nullptr && !frame.payload.empty()) {
                options_.target->ShowPreviewFrame(
                    std::make_shared<const std::string>(std::move(frame.payload)));
            }
            return true;
        case MessageType::PlateEvent: {
            PlateEventMessage event;
            if (!DecodePlateEvent(frame.payload, event))
                return false;
            if (!options_.events || options_.callback == nullptr)
                return true;
            std::lock_guard<std::mutex> lock(mutex_);
            const std::size_t bytes = EventBytes(event);
            if (queuedBytes_ + bytes > kMaxQueuedEventBytes)
                return false;
            queuedBytes_ += bytes;
            events_.push_back(std::move(event));
            changed_.notify_all();
            return true;
        }
        default:
            // Heartbeats, and message types of later protocol versions.
            return true;
    }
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
    for (auto& entry : pending_) entry.second.done = true;
    changed_.notify_all();
}

void CameraLink::DispatchLoop() {
    for (;;) {
        PlateEventMessage event;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !events_.empty(); });
            if (stopping_)
                return;
            event = std::move(events_.front());
            events_.pop_front();
            queuedBytes_ -= EventBytes(event);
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
        std::memcpy(record.data() + kExtensionFieldOffset, &distance, sizeof distance);
        recordPtr = record.data();
    }
    const auto bytes = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
    const auto& v = event.values;
    options_.callback(options_.user, event.address.c_str(), event.plate.c_str(), event.colour.c_str(),
                      bytes(event.picture), static_cast<std::uint32_t>(event.picture.size()),
                      bytes(event.platePicture), static_cast<std::uint32_t>(event.platePicture.size()), v[0],
                      v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], recordPtr);
}

}  // namespace gs
