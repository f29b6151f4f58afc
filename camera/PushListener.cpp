/*
 * Serves the cameras' plate pushes over HTTP. Start builds an httplib server with its own request
 * pool, body limit, socket options and timeouts, binds it, then runs the listen loop on thread_.
 * Each POST to /plate/<name> is routed through Find to the receiver registered under that name,
 * and that receiver's TakePush gives the status. Add, Remove and Find share receivers_ under
 * mutex_, so a running request holds its own reference to its receiver.
 */
#include "camera/PushListener.h"

#include "camera/PlatePush.h"

#include <httplib.h>
#include <sys/socket.h>

namespace gs {
namespace {

constexpr const char* kPlatePath = "/plate/";

// "/plate/entry1" gives "entry1"; a path without the prefix gives an empty name, which Find
// matches only if a receiver was added under "".
std::string NameOf(const std::string& path) {
    const std::string prefix = kPlatePath;
    return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : std::string();
}

}  // namespace

PushListener::PushListener(Options options) : options_(std::move(options)) {}

PushListener::~PushListener() {
    Stop();
}

bool PushListener::Start(std::string& error) {
    // A second Start while serving returns true and leaves the running server as it is.
    if (server_)
        return true;
    auto server = std::make_unique<httplib::Server>();
    const int threads = options_.threads;
    // The server calls this factory later, so the thread count is captured by value.
    server->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    server->set_payload_max_length(kMaxPushBytes);
    // httplib's default (SO_REUSEPORT) would let another program share the
    // port unnoticed and take the cameras' pushes; SO_REUSEADDR still rebinds
    // over closed connections.
    server->set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // For example, readTimeoutMs 2500 gives 2 s and 500000 µs.
    const time_t seconds = options_.readTimeoutMs / 1000;
    const time_t micros = static_cast<time_t>(options_.readTimeoutMs % 1000) * 1000;
    server->set_read_timeout(seconds, micros);
    server->set_write_timeout(seconds, micros);
    // Keep-alive takes whole seconds, so a read timeout under 1000 ms would give 0; at least 1 is
    // used instead.
    server->set_keep_alive_timeout(seconds > 0 ? seconds : 1);
    server->Post(R"(/plate/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
        // Find hands back its own shared_ptr, so a concurrent Remove cannot free the receiver
        // during this call.
        const std::shared_ptr<PushReceiver> receiver = Find(NameOf(request.path));
        if (!receiver) {
            faults_.Note("push for no camera", request.remote_addr + " pushed to " + request.path +
                                                   ", which no bridged camera takes");
            response.status = 404;
            response.set_content("no bridged camera here\n", "text/plain");
            return;
        }
        response.status = receiver->TakePush(request.remote_addr, request.body);
        response.set_content(response.status == 200 ? "ok\n" : "refused\n", "text/plain");
    });
    // Bodies over the limit are refused by the server before any handler runs.
    server->set_error_handler([this](const httplib::Request& request, httplib::Response& response) {
        // Only 413 is reported to a receiver; 404 and 405 answers pass without a note.
        if (response.status != 413)
            return;
        if (const std::shared_ptr<PushReceiver> receiver = Find(NameOf(request.path)))
            receiver->NoteRefused(request.remote_addr, 413, "too large",
                                  "the body is larger than " + std::to_string(kMaxPushBytes) + " bytes");
    });
    if (options_.port == 0) {
        // bind_to_any_port returns the port it took, or a negative value, which is caught below.
        port_ = server->bind_to_any_port(options_.bind);
    } else if (server->bind_to_port(options_.bind, options_.port)) {
        port_ = options_.port;
    }
    if (port_ <= 0) {
        port_ = 0;
        error = "cannot listen on " + options_.bind + ":" + std::to_string(options_.port) +
                " (taken by another program, or not an address of this machine)";
        return false;
    }
    server_ = std::move(server);
    // Reset here so that Stop's wait also holds after a restart.
    served_ = false;
    thread_ = std::thread([this, server = server_.get()] {
        server->listen_after_bind();
        // Set when the loop ends, even if it failed at once, so Stop's wait cannot spin forever.
        served_ = true;
    });
    return true;
}

void PushListener::Stop() {
    if (!server_)
        return;
    // A stop that comes before the server runs its loop would be lost.
    while (!server_->is_running() && !served_) std::this_thread::yield();
    server_->stop();
    if (thread_.joinable())
        thread_.join();
    // The server is freed only after the join, because the serving thread holds its raw pointer.
    server_.reset();
    port_ = 0;
}

void PushListener::Add(const std::string& name, std::shared_ptr<PushReceiver> receiver) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Adding under a name already taken replaces that receiver; requests already holding the old
    // one finish with it.
    receivers_[name] = std::move(receiver);
}

void PushListener::Remove(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    receivers_.erase(name);
}

bool PushListener::Empty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return receivers_.empty();
}

std::shared_ptr<PushReceiver> PushListener::Find(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = receivers_.find(name);
    return it == receivers_.end() ? nullptr : it->second;
}

}  // namespace gs
