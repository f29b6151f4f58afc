#include "health/StatusServer.h"

#include "health/StatusPage.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netdb.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace gs {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kThreads = 4;
// A connection is served once (no keep-alive). Its request must have come
// whole within kRequestDeadline of a thread taking it, the answer must be
// out within kAnswerDeadline, and no single wait for the client lasts longer
// than kIoWait.
constexpr auto kRequestDeadline = std::chrono::seconds(3);
constexpr auto kAnswerDeadline = std::chrono::seconds(10);
constexpr auto kIoWait = std::chrono::seconds(2);
constexpr auto kAliveWait = std::chrono::milliseconds(1000);
// How long /healthz waits beyond kAliveWait for a source that overruns it.
constexpr auto kAliveGrace = std::chrono::milliseconds(250);

constexpr const char* kTextType = "text/plain; charset=utf-8";
constexpr const char* kMetricsType = "text/plain; version=0.0.4; charset=utf-8";
// The page loads nothing but its own pictures and runs no script.
constexpr const char* kPagePolicy = "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'";

// Compares in a time that depends on the length of what was given only, so
// the answer time tells nothing about how much of a guess was right.
bool SameSecret(const std::string& given, const std::string& expected) {
    std::size_t difference = given.size() ^ expected.size();
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |=
            static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(expected[i % expected.size()]);
    return difference == 0;
}

bool Authorized(const httplib::Request& request, const std::string& token) {
    const std::string header = request.get_header_value("Authorization");
    constexpr std::size_t kScheme = 7;  // "Bearer "
    if (header.size() < kScheme || strncasecmp(header.c_str(), "Bearer ", kScheme) != 0)
        return false;
    return SameSecret(header.substr(kScheme), token);
}

const char* ErrorText(int status) {
    switch (status) {
        case 400:
            return "bad request\n";
        case 401:
            return "unauthorized\n";
        case 404:
            return "not found\n";
        case 405:
            return "method not allowed\n";
        case 414:
            return "request line too long\n";
        default:
            return "error\n";
    }
}

// Asks the source whether the window thread is alive, on a thread of its
// own, so that a source overrunning its wait holds one thread here and not
// the request threads. Requests that come while a check runs take its result.
class AliveProbe {
  public:
    explicit AliveProbe(StatusSource& source) : source_(source), thread_([this] { Run(); }) {}
    ~AliveProbe() {
        Stop();
        thread_.join();  // waits for a check in flight: WindowAlive is bounded by its wait
    }
    AliveProbe(const AliveProbe&) = delete;
    AliveProbe& operator=(const AliveProbe&) = delete;

    // Answers every Ask, now and later, with false at once.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
    }

    bool Ask() {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::uint64_t wanted = finished_ + 1;
        if (!running_)
            requested_ = true;
        changed_.notify_all();
        const bool answered = changed_.wait_for(lock, kAliveWait + kAliveGrace,
                                                [&] { return finished_ >= wanted || stopping_; });
        return answered && finished_ >= wanted && alive_;
    }

  private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return requested_ || stopping_; });
            if (stopping_)
                return;
            requested_ = false;
            running_ = true;
            lock.unlock();
            const bool alive = source_.WindowAlive(kAliveWait);
            lock.lock();
            running_ = false;
            alive_ = alive;
            ++finished_;
            changed_.notify_all();
        }
    }

    StatusSource& source_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool requested_ = false;
    bool running_ = false;
    bool stopping_ = false;
    bool alive_ = false;
    std::uint64_t finished_ = 0;  // checks done
    std::thread thread_;          // last: starts when the rest is ready
};

// One accepted connection as httplib reads and writes it. Every wait is a
// poll() bounded by the connection's deadlines and ended early by the
// server's stop event, so no client can hold a request thread past them.
class DeadlineStream final : public httplib::Stream {
  public:
    DeadlineStream(int sock, int stopEvent)
        : sock_(sock),
          stopEvent_(stopEvent),
          requestDeadline_(SteadyClock::now() + kRequestDeadline),
          answerDeadline_(SteadyClock::now() + kAnswerDeadline) {}

    bool is_readable() const override { return offset_ < filled_ || Wait(POLLIN, requestDeadline_); }
    bool is_writable() const override { return Wait(POLLOUT, answerDeadline_); }

    ssize_t read(char* ptr, size_t size) override {
        if (offset_ == filled_) {
            if (!Wait(POLLIN, requestDeadline_))
                return -1;
            ssize_t n;
            do {
                n = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0)
                return n;
            offset_ = 0;
            filled_ = static_cast<std::size_t>(n);
        }
        const std::size_t n = std::min(size, filled_ - offset_);
        std::memcpy(ptr, buffer_.data() + offset_, n);
        offset_ += n;
        return static_cast<ssize_t>(n);
    }

    // All or nothing: httplib writes its status line in one call and does not
    // retry a short write.
    ssize_t write(const char* ptr, size_t size) override {
        std::size_t sent = 0;
        while (sent < size) {
            if (!Wait(POLLOUT, answerDeadline_))
                return -1;
            const ssize_t n = ::send(sock_, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                return -1;
            if (n > 0)
                sent += static_cast<std::size_t>(n);
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        Address(::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        Address(::getsockname, ip, port);
    }
    socket_t socket() const override { return sock_; }

  private:
    // True when the socket is ready (or failed: the next call says so); false
    // at the deadline, after kIoWait without a sign of the client, or on stop.
    bool Wait(short events, SteadyClock::time_point deadline) const {
        for (;;) {
            const auto left = deadline - SteadyClock::now();
            if (left <= SteadyClock::duration::zero())
                return false;
            const auto wait = std::min(std::chrono::ceil<std::chrono::milliseconds>(left),
                                       std::chrono::milliseconds(kIoWait));
            std::array<pollfd, 2> fds{{{sock_, events, 0}, {stopEvent_, POLLIN, 0}}};
            const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            return ready > 0 && fds[1].revents == 0;
        }
    }

    void Address(int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        std::array<char, NI_MAXHOST> host{};
        std::array<char, NI_MAXSERV> service{};
        if (query(sock_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host.data(), host.size(),
                          service.data(), service.size(), NI_NUMERICHOST | NI_NUMERICSERV) != 0)
            return;
        ip = host.data();
        port = std::atoi(service.data());
    }

    const int sock_;
    const int stopEvent_;
    const SteadyClock::time_point requestDeadline_;
    const SteadyClock::time_point answerDeadline_;
    std::array<char, 4096> buffer_{};
    std::size_t offset_ = 0;
    std::size_t filled_ = 0;
};

// httplib's server with its connections served through DeadlineStream.
//
// httplib 0.11 only bounds each single read (a client sending a byte a second
// keeps a request thread forever) and its socket options apply to the
// listening socket, not to accepted ones. It does hand each accepted socket
// to the virtual process_and_close_socket on a pool thread; serving it here
// with process_request over our own stream puts every read and write under
// the connection's deadlines. The socket is closed by the same thread that
// serves it, so no other thread ever touches a descriptor number that may
// have been reused.
class GuardedServer final : public httplib::Server {
  public:
    explicit GuardedServer(int stopEvent) : stopEvent_(stopEvent) {}

  private:
    // Private in httplib::Server; a derived class may still override it.
    bool process_and_close_socket(socket_t sock) override {
        DeadlineStream stream(sock, stopEvent_);
        bool closedByClient = false;  // not looked at: every connection ends after one answer
        const bool served = process_request(stream, true, closedByClient, nullptr);
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return served;
    }

    const int stopEvent_;
};

}  // namespace

bool IsLoopbackAddress(const std::string& address) {
    in_addr v4{};
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, address.c_str(), &v6) != 1)
        return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6))
        return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

class StatusServer::Impl {
  public:
    Impl(StatusServerSettings settings, MetricsRegistry& metrics, StatusSource& source)
        : settings_(std::move(settings)), metrics_(metrics), source_(source) {}

    bool Start(std::string& error) {
        if (server_ || settings_.port == 0)
            return true;
        if (settings_.port < 0 || settings_.port > 65535) {
            error = "状态服务未启动：端口 " + std::to_string(settings_.port) + " 无效";
            return false;
        }
        if (settings_.token.empty() && !IsLoopbackAddress(settings_.bind)) {
            error = "状态服务未启动：非本机地址需要令牌";
            return false;
        }
        stopEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (stopEvent_ < 0) {
            error = std::string("状态服务未启动：") + std::strerror(errno);
            return false;
        }
        auto server = std::make_unique<GuardedServer>(stopEvent_);
        Configure(*server);
        if (!server->bind_to_port(settings_.bind, settings_.port)) {
            ::close(stopEvent_);
            stopEvent_ = -1;
            error = "状态服务未启动：无法监听 " + settings_.bind + ":" + std::to_string(settings_.port) +
                    "（端口已被占用，或不是本机的地址）";
            return false;
        }
        probe_ = std::make_unique<AliveProbe>(source_);
        server_ = std::move(server);
        served_ = false;
        thread_ = std::thread([this] {
            server_->listen_after_bind();
            served_ = true;
        });
        return true;
    }

    void Stop() {
        if (!server_)
            return;
        // A stop before the server runs its loop would be lost.
        while (!server_->is_running() && !served_) std::this_thread::yield();
        const std::uint64_t one = 1;
        // Ends every wait for a client at once; the eventfd cannot be full.
        [[maybe_unused]] const ssize_t written = ::write(stopEvent_, &one, sizeof one);
        probe_->Stop();
        server_->stop();
        thread_.join();  // the pool has finished every connection
        server_.reset();
        probe_.reset();
        ::close(stopEvent_);
        stopEvent_ = -1;
    }

    int Port() const { return server_ ? settings_.port : 0; }

  private:
    void Configure(GuardedServer& server) {
        server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
        // httplib's default (SO_REUSEPORT) would let a second server share the
        // port unnoticed; SO_REUSEADDR still rebinds over closed connections.
        server.set_socket_options([](socket_t sock) {
            const int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
            if (!settings_.token.empty() && !Authorized(request, settings_.token)) {
                response.status = 401;
                response.set_header("WWW-Authenticate", "Bearer");
                response.set_content(ErrorText(401), kTextType);
                return httplib::Server::HandlerResponse::Handled;
            }
            if (request.method != "GET") {
                response.status = 405;
                response.set_header("Allow", "GET");
                response.set_content(ErrorText(405), kTextType);
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        server.Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(metrics_.Render(), kMetricsType);
        });
        server.Get("/healthz", [this](const httplib::Request&, httplib::Response& response) {
            const bool alive = probe_->Ask();
            response.status = alive ? 200 : 503;
            response.set_content(alive ? "ok\n" : "window not answering\n", kTextType);
        });
        server.Get("/", [this](const httplib::Request&, httplib::Response& response) {
            response.set_header("Content-Security-Policy", kPagePolicy);
            response.set_content(RenderStatusPage(source_.Status(), source_.LatestRows(kStatusPageRows)),
                                 "text/html; charset=utf-8");
        });
        // The row by its number only: the path never names a file.
        server.Get(R"(/photo/([0-9]{1,18})/([0-9]{1,6}))",
                   [this](const httplib::Request& request, httplib::Response& response) {
                       const std::int64_t row = std::stoll(request.matches[1].str());
                       const std::size_t index = std::stoul(request.matches[2].str());
                       std::optional<std::string> picture = source_.Picture(row, index);
                       if (!picture) {
                           response.status = 404;
                           return;
                       }
                       response.set_content(std::move(*picture), "image/jpeg");
                   });
        // Every answer without a body of its own (404, 400, 414 ...) says what it is.
        server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
            if (response.body.empty())
                response.set_content(ErrorText(response.status), kTextType);
        });
    }

    const StatusServerSettings settings_;
    MetricsRegistry& metrics_;
    StatusSource& source_;
    int stopEvent_ = -1;
    std::unique_ptr<AliveProbe> probe_;
    std::unique_ptr<GuardedServer> server_;
    std::thread thread_;
    std::atomic<bool> served_{false};  // the serving loop has ended
};

StatusServer::StatusServer(StatusServerSettings settings, MetricsRegistry& metrics, StatusSource& source)
    : impl_(std::make_unique<Impl>(std::move(settings), metrics, source)) {}

StatusServer::~StatusServer() {
    Stop();
}

bool StatusServer::Start(std::string& error) {
    return impl_->Start(error);
}

void StatusServer::Stop() {
    impl_->Stop();
}

int StatusServer::Port() const {
    return impl_->Port();
}

}  // namespace gs
