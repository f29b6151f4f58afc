/*
 * Implements the fake status source the health tests drive, a raw-socket HTTP client and the demo
 * station's data. FakeStatusSource keeps all its state under one mutex. Tests call the setters to
 * shape what the server sees, the server calls the StatusSource overrides, and tests read back the
 * recorded calls afterwards. In two of its modes WindowAlive blocks on a condition variable that
 * Release ends. Exchange connects through Connect, sends the whole request, reads until the server
 * closes or the deadline passes, and hands the bytes to Parse. Parse then fills the status,
 * headers and body.
 */
#include "HealthTestSupport.h"

#include "camera/JpegEncode.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace gs::test {

void FakeStatusSource::SetStatus(StationStatus status) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = std::move(status);
}

void FakeStatusSource::SetRows(std::vector<LedgerEntry> rows) {
    std::lock_guard<std::mutex> lock(mutex_);
    rows_ = std::move(rows);
}

// Keyed by row id and picture index; a second call for the same pair replaces the bytes.
void FakeStatusSource::SetPicture(std::int64_t rowId, std::size_t index, std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    pictures_[{rowId, index}] = std::move(bytes);
}

void FakeStatusSource::SetWindow(Window window) {
    std::lock_guard<std::mutex> lock(mutex_);
    window_ = window;
}

// The flag is set under the lock so a waiter's predicate sees it, and the notify comes after
// unlocking; release_ never returns to false, so every later kSilent or kStuck call returns false
// at once.
void FakeStatusSource::Release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        release_ = true;
    }
    released_.notify_all();
}

// Each WindowAlive call appends exactly one wait, so the number of recorded waits is the call
// count.
int FakeStatusSource::AliveCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(aliveWaits_.size());
}

std::vector<std::chrono::milliseconds> FakeStatusSource::AliveWaits() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return aliveWaits_;
}

std::vector<std::pair<std::int64_t, std::size_t>> FakeStatusSource::PictureCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pictureCalls_;
}

StationStatus FakeStatusSource::Status() {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

// The wait is recorded before the mode is chosen, so calls that block are counted too, even while
// they are still blocked.
bool FakeStatusSource::WindowAlive(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    aliveWaits_.push_back(wait);
    switch (window_) {
        case Window::kAnswers:
            return true;
        case Window::kSilent:
            // wait_for drops mutex_ while blocked, so setters and Release can run meanwhile; the
            // result is false whether Release or the timeout ended the wait.
            released_.wait_for(lock, wait, [this] { return release_; });
            return false;
        case Window::kStuck:
            // No timeout here: the caller stays blocked whatever wait it passed, until Release.
            released_.wait(lock, [this] { return release_; });
            return false;
    }
    // Reached only for a Window value outside the three named ones.
    return false;
}

// Returns the first count rows in the order SetRows stored them; min keeps the end iterator inside
// the vector, e.g. count 20 with 7 rows yields all 7.
std::vector<LedgerEntry> FakeStatusSource::LatestRows(std::size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<LedgerEntry>(
        rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(std::min(count, rows_.size())));
}

// Every request is recorded, hit or miss, so a test can tell that the server fetched a picture;
// nullopt when no SetPicture matched the pair.
std::optional<std::string> FakeStatusSource::Picture(std::int64_t rowId, std::size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    pictureCalls_.emplace_back(rowId, index);
    const auto it = pictures_.find({rowId, index});
    if (it == pictures_.end())
        return std::nullopt;
    return it->second;
}

// headers is a multimap, so find gives the first of any repeated name; the name must already be
// lower case, because Parse stores names that way.
std::string HttpAnswer::Header(const std::string& lowerName) const {
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

// Blocking IPv4 TCP connect; on success the open descriptor goes to the caller, who must close it,
// and on failure the socket is closed and -1 returned.
int Connect(const std::string& address, int port) {
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    if (::connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

namespace {

// Leaves status 0 and headers and body empty unless raw starts with an HTTP/1.1 status line and
// holds the blank line that ends the headers; the body is every byte after that line, with no
// decoding.
void Parse(HttpAnswer& answer) {
    const std::size_t end = answer.raw.find("\r\n\r\n");
    if (answer.raw.compare(0, 9, "HTTP/1.1 ") != 0 || end == std::string::npos)
        return;
    answer.status = std::stoi(answer.raw.substr(9, 3));
    answer.body = answer.raw.substr(end + 4);
    // Header lines start after the status line, and each pass takes text up to the next CRLF; the
    // loop stops at end, the CRLF that opens the blank line.
    std::size_t line = answer.raw.find("\r\n") + 2;
    while (line < end) {
        const std::size_t next = answer.raw.find("\r\n", line);
        const std::string text = answer.raw.substr(line, next - line);
        const std::size_t colon = text.find(':');
        // Names are lowercased and leading spaces are skipped in values, e.g. "Content-Type:
        // text/html" is stored as "content-type" -> "text/html".
        std::string name = text.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const std::size_t value = text.find_first_not_of(' ', colon + 1);
        answer.headers.emplace(name, value == std::string::npos ? "" : text.substr(value));
        line = next + 2;
    }
}

}  // namespace

// Sends the request in full, looping because send may take only part of it, then reads until the
// server closes or the wait, counted from the end of sending, runs out.
HttpAnswer Exchange(const std::string& address, int port, const std::string& request,
                    std::chrono::milliseconds wait) {
    HttpAnswer answer;
    const int sock = Connect(address, port);
    if (sock < 0)
        return answer;
    std::size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL keeps a server that closed early from raising SIGPIPE in the test process;
        // a failed send stops sending, but whatever the server returned is still read.
        const ssize_t n = ::send(sock, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    // One deadline covers the whole read, and each poll gets only the time that remains, so a
    // server trickling bytes cannot stretch the total beyond wait.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{sock, POLLIN, 0};
        // Ending on the deadline or a poll timeout leaves closed false, which marks the client as
        // the side that gave up.
        if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[8192];
        const ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
        // recv returning 0 is an orderly close; a receive error is recorded as closed as well.
        if (n <= 0) {
            answer.closed = true;
            break;
        }
        answer.raw.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(sock);
    // Parsing waits until the connection ends, so raw holds every byte however the server split
    // them.
    Parse(answer);
    return answer;
}

HttpAnswer Get(const std::string& address, int port, const std::string& path,
               const std::string& extraHeaders) {
    // Request line, Host, any extra header lines, then the empty line; with no extras it is just
    // the request line, Host and the blank line.
    return Exchange(address, port,
                    "GET " + path + " HTTP/1.1\r\nHost: " + address + "\r\n" + extraHeaders + "\r\n");
}

// Each pixel takes the first layer that covers it: plate, then truck, then road, then sky. The
// result is encoded at quality 85.
std::string LanePicture(int width, int height, unsigned char tint) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width * height * 3));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // For 320x180 the road is y ≥ 109, the truck spans x 65..255 and y 37..143, and the
            // plate spans x 129..191 and y 109..125, because every comparison is strict and uses
            // integer division.
            const bool road = y > height * 3 / 5;
            const bool truck = x > width / 5 && x < width * 4 / 5 && y > height / 5 && y < height * 4 / 5;
            const bool plate =
                x > width * 2 / 5 && x < width * 3 / 5 && y > height * 3 / 5 && y < height * 7 / 10;
            // The sky's green channel rises with y, e.g. y=90 of 180 gives 180 + 3600/180 = 200,
            // reaching 219 on the last row.
            const unsigned char sky = static_cast<unsigned char>(180 + y * 40 / height);
            const std::array<unsigned char, 3> colour = plate   ? std::array<unsigned char, 3>{20, 60, 190}
                                                        : truck ? std::array<unsigned char, 3>{tint, 90, 60}
                                                        : road  ? std::array<unsigned char, 3>{110, 112, 115}
                                                                : std::array<unsigned char, 3>{150, sky, 220};
            // Row-major, three bytes per pixel with no padding, so pixel (x, y) starts at
            // (y*width+x)*3; the stride below is therefore width*3.
            std::copy(colour.begin(), colour.end(), &rgb[static_cast<std::size_t>((y * width + x) * 3)]);
        }
    }
    return EncodeRgbJpeg(rgb.data(), width, height, static_cast<std::size_t>(width * 3), 85);
}

// Every time is offset from nowMs: the backend answered 4 s earlier, the status was updated 1 s
// earlier, and the rows start 30 s back.
void LoadDemoStation(FakeStatusSource& source, std::int64_t nowMs) {
    StationStatus status;
    status.cameras = {
        {"entry1", "入口1", "192.168.10.21", "相机协议", true, true},
        {"entry2", "入口2", "192.168.10.22", "相机协议", true, true},
        {"exit1", "出口1", "192.168.10.23", "标准设备", false, false},
        {"exit2", "出口2", "", "相机协议", false, false},
    };
    status.version = "1.0.3";
    status.backendLoggedIn = true;
    status.backendAddress = "https://weigh.example.cn/api";
    status.backendLastError = "";
    status.backendLastAnswerMs = nowMs - 4'000;
    status.officeUp = true;
    status.printer = "HP_LaserJet_Pro_M404";
    status.pollingActive = true;
    status.pollingPlate = "闽C22222";
    status.unreportedPrints = 1;
    status.updatedMs = nowMs - 1'000;
    source.SetStatus(status);

    struct Demo {
        const char* camera;
        const char* plate;
        LedgerOutcome outcome;
        const char* text;
        std::vector<const char*> barriers;
        bool picture;
    };
    const std::vector<Demo> demo = {
        {"exit1", "闽A12345", LedgerOutcome::kExitDeparted, "闽A12345 已离场", {"exit1"}, true},
        {"entry1", "闽C22222", LedgerOutcome::kNotRegistered, "闽C22222 未登记，轮询中", {}, true},
        {"entry1", "粤B12345D", LedgerOutcome::kEntered, "粤B12345D 登记成功", {"entry1", "entry2"}, true},
        {"entry2", "闽D55555", LedgerOutcome::kIdentified, "闽D55555 认定车辆", {"entry2"}, true},
        {"entry1", "闽E66666", LedgerOutcome::kVehicleUnknown, "无此车辆信息请联系管理员", {}, true},
        {"", "闽F77777", LedgerOutcome::kManualEntry, "手动入场", {"entry1"}, false},
        {"entry1", "闽A12345", LedgerOutcome::kEntered, "闽A12345 登记成功", {"entry1", "entry2"}, true},
    };
    std::vector<LedgerEntry> rows;
    // Ids count down from 128 while times step back, so the rows are stored newest first, the
    // order LatestRows hands back.
    std::int64_t id = 128;
    std::int64_t timeMs = nowMs - 30'000;
    for (const Demo& d : demo) {
        LedgerEntry row;
        row.id = id;
        row.timeMs = timeMs;
        row.camera = d.camera;
        row.plate = d.plate;
        row.outcome = d.outcome;
        row.outcomeText = d.text;
        // Each listed barrier opens 800 ms after its row's time.
        for (const char* camera : d.barriers) row.barriers.push_back({camera, timeMs + 800});
        if (d.picture) {
            row.pictures = {"Pictures/" + std::to_string(id) + ".jpg"};
            // The bytes are stored under (id, 0) to match the one path set on the row, with a tint
            // that varies by id, e.g. id 128 gives 60 + 2*25 = 110.
            source.SetPicture(id, 0, LanePicture(320, 180, static_cast<unsigned char>(60 + id % 7 * 25)));
        }
        rows.push_back(row);
        --id;
        // Each earlier row is 7 min 13 s, that is 433000 ms, older than the one before.
        timeMs -= 7 * 60'000 + 13'000;
    }
    source.SetRows(rows);
}

}  // namespace gs::test
