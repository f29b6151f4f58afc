#pragma once

#include <cstdint>
#include <string>

namespace gs {

// A camera's network address: a dotted IPv4 address and a TCP port.
struct CameraEndpoint {
    std::string host;
    std::uint16_t port = 0;
};

// Parses "a.b.c.d" or "a.b.c.d:port" (blanks around it are ignored); the
// port defaults to defaultPort. Host names and anything else are refused.
bool ParseCameraAddress(const std::string& text, std::uint16_t defaultPort, CameraEndpoint& endpoint);

// Owns a file descriptor and closes it once.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release();
    void Reset(int fd = -1);

  private:
    int fd_ = -1;
};

// A wake-up signal that poll() can wait on beside sockets (an eventfd).
class WakeSignal {
  public:
    WakeSignal();
    void Raise();
    int Fd() const { return fd_.Get(); }

  private:
    UniqueFd fd_;
};

// Connects a TCP socket; gives up after timeoutMs or as soon as wakeFd
// becomes readable. Returns the connected socket or an invalid one.
UniqueFd ConnectTcp(const CameraEndpoint& endpoint, int timeoutMs, int wakeFd);

// Sends small frames at once instead of waiting to fill a segment.
void SetNoDelay(int fd);

// Listens on the address (port 0 picks a free port); the port actually bound
// is stored in boundPort. Invalid on failure, with the reason in error.
UniqueFd ListenTcp(const CameraEndpoint& endpoint, std::uint16_t& boundPort, std::string& error);

// Writes all bytes; false when the peer is gone or the socket stays full for
// timeoutMs. Never raises SIGPIPE.
bool SendAll(int fd, const std::string& bytes, int timeoutMs);

// Waits until fd or wakeFd is readable or timeoutMs passes. Returns true when
// fd is readable (or in error), false on timeout or wake-up.
bool WaitReadable(int fd, int wakeFd, int timeoutMs);

}  // namespace gs
