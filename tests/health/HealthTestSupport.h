#pragma once

// What the health tests share: a status source the test sets up, an HTTP
// client on plain sockets that keeps every byte the server sent, and the
// demo station shown in the status page's screenshot.
//
// Servers in these tests listen on 127.0.0.120-129, ports 18700-18799 only.

#include "health/StatusServer.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gs::test {

// A station as the test says. Threads: any; every member locks.
class FakeStatusSource : public StatusSource {
  public:
    enum class Window {
        kAnswers,  // WindowAlive true at once
        kSilent,   // false after the whole wait, as a hung window thread gives
        kStuck,    // does not return until Release(): a source that overruns its wait
    };

    void SetStatus(StationStatus status);
    void SetRows(std::vector<LedgerEntry> rows);
    void SetPicture(std::int64_t rowId, std::size_t index, std::string bytes);
    void SetWindow(Window window);
    void Release();  // lets a stuck WindowAlive return (false)

    int AliveCalls() const;
    std::vector<std::chrono::milliseconds> AliveWaits() const;
    std::vector<std::pair<std::int64_t, std::size_t>> PictureCalls() const;

    StationStatus Status() override;
    bool WindowAlive(std::chrono::milliseconds wait) override;
    std::vector<LedgerEntry> LatestRows(std::size_t count) override;
    std::optional<std::string> Picture(std::int64_t rowId, std::size_t index) override;

  private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    StationStatus status_;
    std::vector<LedgerEntry> rows_;
    std::map<std::pair<std::int64_t, std::size_t>, std::string> pictures_;
    Window window_ = Window::kAnswers;
    bool release_ = false;
    std::vector<std::chrono::milliseconds> aliveWaits_;
    std::vector<std::pair<std::int64_t, std::size_t>> pictureCalls_;
};

// What came back on one connection, exactly as sent.
struct HttpAnswer {
    bool closed = false;  // the server ended the connection (else the client gave up waiting)
    std::string raw;      // every byte received
    int status = 0;       // 0 when no status line came
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;

    std::string Header(const std::string& lowerName) const;  // the first; empty when missing
};

// Connects (-1 when refused), sends request, reads until the server closes or
// wait passes without its end.
int Connect(const std::string& address, int port);
HttpAnswer Exchange(const std::string& address, int port, const std::string& request,
                    std::chrono::milliseconds wait = std::chrono::seconds(5));
// "GET <path> HTTP/1.1" with Host, the extra header lines ("Name: value\r\n") and an empty line.
HttpAnswer Get(const std::string& address, int port, const std::string& path,
               const std::string& extraHeaders = "");

// A small JPEG picture of a lane with a plate, width x height.
std::string LanePicture(int width, int height, unsigned char tint);

// The station of the screenshot: four cameras (one offline), the backend
// logged in, a plate polled for, and a morning's ledger rows with pictures.
void LoadDemoStation(FakeStatusSource& source, std::int64_t nowMs);

}  // namespace gs::test
