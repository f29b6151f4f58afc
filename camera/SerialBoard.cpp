/*
 * Keeps one TCP link to a board's serial device server on a worker thread and feeds it bytes that
 * other threads queue. Send and Post push onto queue_ under mutex_ and notify changed_. Run wakes
 * on that notice or every kIdleCheck, writes the queue out through Flush, then drains incoming
 * bytes through PeerClosed to see whether the server closed. connected_ is set only by Run, so
 * Send and Post fail until Start has run and a connect succeeded. FailQueued answers false to
 * every waiting Send when the link drops or Stop ends the thread.
 */
#include "camera/SerialBoard.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace gs {
namespace {

constexpr std::string_view kScheme = "tcp://";
// How often a quiet link looks whether the server closed the connection.
constexpr auto kIdleCheck = std::chrono::milliseconds(250);

std::string Where(const CameraEndpoint& endpoint) {
    return endpoint.host + ":" + std::to_string(endpoint.port);
}

}  // namespace

std::optional<CameraEndpoint> ParseBoardAddress(std::string_view text) {
    if (text.substr(0, kScheme.size()) != kScheme)
        return std::nullopt;
    const std::string rest(text.substr(kScheme.size()));
    CameraEndpoint endpoint;
    if (rest.find(':') == std::string::npos || !ParseCameraAddress(rest, 0, endpoint) || endpoint.port == 0)
        return std::nullopt;
    return endpoint;
}

SerialBoard::SerialBoard(Options options) : options_(std::move(options)) {}

SerialBoard::~SerialBoard() {
    Stop();
}

void SerialBoard::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once stopped, a board never starts again, because stopping_ stays true. A second Start while
    // the thread runs does nothing.
    if (!thread_.joinable() && !stopping_)
        thread_ = std::thread([this] { Run(); });
}

void SerialBoard::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    // The wake signal cuts short a connect in ConnectTcp, and the notice ends any wait in WaitStop
    // or in Run's idle wait, so the join returns soon.
    wake_.Raise();
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
    FailQueued();
}

bool SerialBoard::Connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_;
}

// The promise is shared by the queue item and this call. If the wait times out, the result is
// false although Flush may still write the bytes later. A negative waitMs counts as zero.
bool SerialBoard::Send(const std::string& bytes, int waitMs) {
    auto written = std::make_shared<std::promise<bool>>();
    std::future<bool> result = written->get_future();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!connected_ || stopping_)
            return false;
        queue_.push_back({bytes, std::move(written)});
    }
    changed_.notify_all();
    return result.wait_for(std::chrono::milliseconds(std::max(0, waitMs))) == std::future_status::ready &&
           result.get();
}

bool SerialBoard::Post(const std::string& bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!connected_ || stopping_)
            return false;
        queue_.push_back({bytes, nullptr});
    }
    changed_.notify_all();
    return true;
}

void SerialBoard::FailQueued() {
    std::deque<Outgoing> failed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failed.swap(queue_);
    }
    for (Outgoing& item : failed) {
        if (item.written)
            item.written->set_value(false);
    }
}

// With 0 this only reads stopping_, which is how Run polls it between steps.
bool SerialBoard::WaitStop(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

bool SerialBoard::PeerClosed(int fd) {
    std::array<char, 4096> sink{};
    for (;;) {
        // Reads without blocking until nothing is left. A 0 means the server closed, and any error
        // other than no-data-yet or an interrupt also counts as closed.
        const ssize_t n = ::recv(fd, sink.data(), sink.size(), MSG_DONTWAIT);
        if (n > 0)
            continue;  // a board's answers are not looked at
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }
}

bool SerialBoard::Flush(int fd) {
    for (;;) {
        Outgoing item;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (queue_.empty())
                return true;
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        // The write runs outside the lock, so Send and Post are not held up by a slow server. The
        // first failed write stops here, and the remaining items are left for FailQueued.
        const bool sent = SendAll(fd, item.bytes, options_.sendTimeoutMs);
        if (item.written)
            item.written->set_value(sent);
        if (!sent)
            return false;
    }
}

void SerialBoard::Run() {
    const std::string where = Where(options_.endpoint);
    const auto note = [this](const char* kind, const std::string& text) {
        if (options_.faults)
            options_.faults->Note(kind, text);
    };
    // With the default options the waits are 500, 1000, 2000, 4000, then 8000 ms for each further
    // failed connect. A successful connect resets the wait.
    int backoff = options_.reconnectMinMs;
    bool everConnected = false;
    while (!WaitStop(0)) {
        UniqueFd fd = ConnectTcp(options_.endpoint, options_.connectTimeoutMs, wake_.Fd());
        if (!fd.Valid()) {
            note("board not reachable", "cannot connect to the board at " + where + "; next try in " +
                                            std::to_string(backoff) + " ms");
            if (WaitStop(backoff))
                return;
            backoff = std::min(backoff * 2, options_.reconnectMaxMs);
            continue;
        }
        if (everConnected)
            note("board reconnected", "connected to the board at " + where + " again");
        everConnected = true;
        backoff = options_.reconnectMinMs;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            connected_ = true;
        }
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait_for(lock, kIdleCheck, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_)
                    break;
            }
            // This check runs on every wake, even with nothing queued, so a close by the server is
            // seen within about kIdleCheck.
            if (!Flush(fd.Get()) || PeerClosed(fd.Get())) {
                note("board dropped", "the board at " + where + " dropped the connection");
                break;
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            connected_ = false;
        }
        // This answers Sends that slipped in after the last Flush but before connected_ went
        // false.
        FailQueued();
        if (WaitStop(backoff))
            return;
    }
}

}  // namespace gs
