#pragma once

// The station's read-only status server for technicians and the site's
// Prometheus: GET /metrics (the registry in the Prometheus text format),
// GET /healthz (200 "ok" when the window thread answers within a second, else
// 503), GET / (a status page in Chinese that refreshes itself) and
// GET /photo/<ledger row id>/<n> (the row's n-th picture, JPEG), nothing else.
//
// Safety: on an address other than loopback it does not start without a
// token; with a token every request needs "Authorization: Bearer <token>"
// (401 otherwise). Requests are small and must come quickly: a request that
// has not arrived whole within a few seconds is cut off, so a slow client
// never holds a thread for long. Pictures are found by ledger row only, never
// by a file name from the request. Nothing served holds the backend's
// password or token; nothing changes the station.
//
// Each connection carries one request (no keep-alive) and is served by one
// of 4 request threads; it must have sent its request whole within 3 s and
// taken the answer within 10 s, else it is closed. Anything but GET is
// answered 405, an unknown path 404.
//
// Threads: the server runs on threads of its own and never waits on the
// window thread except through StatusSource::WindowAlive, which is bounded:
// /healthz answers 503 when it has not returned 250 ms after its wait, and
// asks again only once it has returned. Start and Stop from one thread; Stop
// cuts off the clients at once and waits for the source calls in flight
// (a WindowAlive call for up to its wait). Ownership: the registry and the
// source are the caller's and must outlive the server.

#include "health/MetricsRegistry.h"
#include "ledger/LedgerEntry.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gs {

struct StatusServerSettings {
    std::string bind = "127.0.0.1";
    int port = 9460;  // 0: no server
    std::string token;
};

// What the status page shows of the station, as the station last set it.
struct StationStatus {
    struct Camera {
        std::string name;     // "entry1" ...
        std::string caption;  // "入口1" ...
        std::string address;  // as configured; empty: not configured
        std::string kind;     // "相机协议" or "标准设备"
        bool connected = false;
        bool online = false;
    };
    std::vector<Camera> cameras;  // entry1, entry2, exit1, exit2
    std::string version;
    bool backendLoggedIn = false;
    std::string backendAddress;  // the backend's base address (no account, no password)
    std::string backendLastError;
    std::int64_t backendLastAnswerMs = 0;  // Unix ms; 0: never
    bool officeUp = false;
    std::string printer;  // the default printer's name; empty: none
    bool pollingActive = false;
    std::string pollingPlate;
    std::int64_t unreportedPrints = 0;
    std::int64_t updatedMs = 0;  // when the station last set this, Unix ms
};

// What the server asks of the station. All members are called on the
// server's threads, at the same time as each other.
class StatusSource {
  public:
    virtual ~StatusSource() = default;
    virtual StationStatus Status() = 0;
    // True when the window thread ran a check posted now within wait.
    virtual bool WindowAlive(std::chrono::milliseconds wait) = 0;
    // The latest ledger rows, newest first.
    virtual std::vector<LedgerEntry> LatestRows(std::size_t count) = 0;
    // The bytes of a ledger row's picture; nullopt when the row or picture is not there.
    virtual std::optional<std::string> Picture(std::int64_t rowId, std::size_t index) = 0;
};

// True for an IPv4 address in 127.0.0.0/8 and the IPv6 ::1 (also written
// ::ffff:127.x.x.x); names are not resolved, so "localhost" is not one.
bool IsLoopbackAddress(const std::string& address);

class StatusServer {
  public:
    StatusServer(StatusServerSettings settings, MetricsRegistry& metrics, StatusSource& source);
    ~StatusServer();  // stops
    StatusServer(const StatusServer&) = delete;
    StatusServer& operator=(const StatusServer&) = delete;

    // False with the reason in error (a non-loopback address without a token,
    // the port taken). Port 0 in the settings: nothing starts, true.
    bool Start(std::string& error);
    void Stop();
    int Port() const;  // the port bound; 0 when not running

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace gs
