/*
 * Wraps the POSIX socket calls that cameras and boards use: IPv4 address parsing, an owning
 * descriptor, an eventfd wake-up, and connect, listen, send and wait helpers. Connects and sends
 * run on non-blocking sockets, with poll enforcing their time limits. ConnectTcp and WaitReadable
 * also poll a WakeSignal's descriptor, so another thread can end their wait by raising it.
 */
#include "camera/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace gs {
namespace {

bool ToSockaddr(const CameraEndpoint& endpoint, sockaddr_in& addr) {
    // Fills the address in network byte order. The result is false when host is not a dotted IPv4
    // address.
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(endpoint.port);
    return ::inet_pton(AF_INET, endpoint.host.c_str(), &addr.sin_addr) == 1;
}

const sockaddr* AsSockaddr(const sockaddr_in& addr) {
    // The socket calls take the generic address type of the IPv4 structure.
    return reinterpret_cast<const sockaddr*>(&addr);
}

}  // namespace

bool ParseCameraAddress(const std::string& text, std::uint16_t defaultPort, CameraEndpoint& endpoint) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return false;
    const std::string trimmed = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    std::string host = trimmed;
    std::uint32_t port = defaultPort;
    const auto colon = trimmed.find(':');
    if (colon != std::string::npos) {
        host = trimmed.substr(0, colon);
        const std::string digits = trimmed.substr(colon + 1);
        // Allowing at most five digits keeps stoul from throwing or overflowing. "70000" passes
        // this test but is refused by the range check below, and so is "0".
        if (digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        port = static_cast<std::uint32_t>(std::stoul(digits));
        if (port == 0 || port > 65535)
            return false;
    }
    // inet_pton accepts exactly four decimal parts of 0-255 with dots.
    in_addr parsed{};
    // The character test turns away host names and IPv6 text before inet_pton is called.
    if (host.find_first_not_of("0123456789.") != std::string::npos ||
        ::inet_pton(AF_INET, host.c_str(), &parsed) != 1) {
        return false;
    }
    endpoint.host = host;
    endpoint.port = static_cast<std::uint16_t>(port);
    return true;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without the self check, a self-move would close the descriptor it then keeps. Otherwise the
    // old descriptor is closed and the other one is taken over.
    if (this != &other)
        Reset(other.Release());
    return *this;
}

int UniqueFd::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::Reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

// Non-blocking, so Raise never waits. Each Raise adds one to the counter, which makes the
// descriptor readable for poll. The write result is ignored.
WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void WakeSignal::Raise() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd_.Get(), &one, sizeof one);
}

UniqueFd ConnectTcp(const CameraEndpoint& endpoint, int timeoutMs, int wakeFd) {
    sockaddr_in addr{};
    if (!ToSockaddr(endpoint, addr))
        return {};
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.Valid())
        return {};
    // An immediate success skips the wait, and EINPROGRESS is the normal answer of a non-blocking
    // connect.
    if (::connect(fd.Get(), AsSockaddr(addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS)
            return {};
        pollfd fds[2] = {{fd.Get(), POLLOUT, 0}, {wakeFd, POLLIN, 0}};
        const int n = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeoutMs);
        // Zero means timeout. A readable wake descriptor means give up even if the connect
        // finished, and a missing POLLOUT means no connection.
        if (n <= 0 || (fds[1].revents & POLLIN) != 0 || (fds[0].revents & POLLOUT) == 0)
            return {};
        int error = 0;
        socklen_t len = sizeof error;
        // POLLOUT also comes on a failed connect, so SO_ERROR tells which it was, for example
        // ECONNREFUSED.
        if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0)
            return {};
    }
    SetNoDelay(fd.Get());
    return fd;
}

void SetNoDelay(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

UniqueFd ListenTcp(const CameraEndpoint& endpoint, std::uint16_t& boundPort, std::string& error) {
    sockaddr_in addr{};
    if (!ToSockaddr(endpoint, addr)) {
        error = "not an IPv4 address: " + endpoint.host;
        return {};
    }
    // The listening socket stays blocking, unlike the sockets ConnectTcp makes.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int one = 1;
    if (!fd.Valid() || ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(fd.Get(), AsSockaddr(addr), sizeof addr) != 0 || ::listen(fd.Get(), 16) != 0) {
        error = std::string("cannot listen on ") + endpoint.host + ":" + std::to_string(endpoint.port) +
                ": " + std::strerror(errno);
        return {};
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&bound), &len);
    boundPort = ntohs(bound.sin_port);
    return fd;
}

bool SendAll(int fd, const std::string& bytes, int timeoutMs) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE, and MSG_DONTWAIT lets
        // the poll below enforce the time limit.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            // The limit applies to each stall, not to the whole call, so a slowly draining socket
            // can take longer than timeoutMs in total.
            if (::poll(&p, 1, timeoutMs) <= 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

bool WaitReadable(int fd, int wakeFd, int timeoutMs) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int n = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeoutMs);
    // A raised wake signal wins even when fd is readable at the same time.
    if (n <= 0 || (fds[1].revents & POLLIN) != 0)
        return false;
    // Any event on fd, including POLLHUP or POLLERR, counts as readable, so the caller's read then
    // finds the close or the error.
    return fds[0].revents != 0;
}

}  // namespace gs
