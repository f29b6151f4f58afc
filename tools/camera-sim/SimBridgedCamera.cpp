/*
 * Plays a camera built from standard parts for the station. SendPlate renders or takes pictures,
 * builds a JSON body in the shape that MakerPushMapping describes and POSTs it with libcurl from
 * the configured local address. Start opens a TCP listener for the board's serial device server,
 * and AcceptLoop starts one ServeBoard thread per connection. ServeBoard collects bursts, cuts
 * them with TakeBoardMessages and journals each message. mutex_ guards stopping_ and the list of
 * open board sockets, which Stop and DropConnections shut down so that each serving thread ends.
 */
#include "SimBridgedCamera.h"

#include "LedBoard.h"
#include "SimPictures.h"

#include <curl/curl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <ctime>

namespace gs {
namespace {

// Bytes from a serial device server come in bursts; a pause this long ends one.
constexpr int kSettleMs = 30;

std::string Base64(const std::string& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Every group of up to 3 input bytes becomes 4 output characters. A 1-byte tail gives 2
    // characters plus "==", and a 2-byte tail gives 3 characters plus "=".
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k)
            v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0U);
        for (std::size_t k = 0; k < 4; ++k)
            out.push_back(k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63U] : '=');
    }
    return out;
}

std::string LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// Accepts and drops the response body, so libcurl does not print it to standard output.
std::size_t Discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

}  // namespace

// These paths follow the nesting that PushBody builds: event, then plate.number and plate.color,
// then time, then images.scene and images.plate.
PushMapping MakerPushMapping() {
    return PushMapping{"/event/plate/number", "/event/plate/color", "/event/time", "/event/images/scene",
                       "/event/images/plate"};
}

SimBridgedCamera::SimBridgedCamera(Options options, SimJournal& journal)
    : options_(std::move(options)), journal_(journal) {}

SimBridgedCamera::~SimBridgedCamera() {
    Stop();
}

bool SimBridgedCamera::Start(std::string& error) {
    listener_ = ListenTcp(options_.board, boardPort_, error);
    if (!listener_.Valid())
        return false;
    journal_.Add(options_.name, "listening", {{"board", BoardAddress()}, {"push", options_.pushUrl}});
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void SimBridgedCamera::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return;
        stopping_ = true;
        // Shutting each board socket down makes its blocked recv return, so every ServeBoard
        // thread leaves its loop and can be joined below.
        for (int fd : boardFds_) ::shutdown(fd, SHUT_RDWR);
    }
    wake_.Raise();
    if (acceptThread_.joinable())
        acceptThread_.join();
    listener_.Reset();
    // Joined only after the accept thread has ended, so threads_ can no longer grow while it is
    // being walked.
    for (std::thread& t : threads_) t.join();
    journal_.Add(options_.name, "stopped");
}

std::string SimBridgedCamera::BoardAddress() const {
    return options_.board.host + ":" + std::to_string(boardPort_);
}

std::string SimBridgedCamera::PushBody(const SimPlate& plate, const std::string& picture,
                                       const std::string& platePicture) {
    SimJournal::Entry body = {{"event",
                               {{"plate", {{"number", plate.plate}, {"color", plate.colour}}},
                                {"time", LocalNow()},
                                {"images", {{"scene", Base64(picture)}, {"plate", Base64(platePicture)}}}}}};
    return body.dump();
}

int SimBridgedCamera::SendPlate(const SimPlate& plate) {
    const std::string picture =
        plate.customPictures ? plate.picture : MakeScenePicture(options_.name, plate.plate, plate.colour);
    const std::string platePicture =
        plate.customPictures ? plate.platePicture : MakePlatePicture(plate.plate, plate.colour);
    const std::string body = PushBody(plate, picture, platePicture);
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        return 0;
    const std::string from = "host!" + options_.pushFrom;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, options_.pushUrl.c_str());
    // The "host!" prefix makes libcurl take pushFrom as a host name or address to bind the sending
    // side to, so the station sees each push coming from this camera's own address.
    curl_easy_setopt(curl, CURLOPT_INTERFACE, from.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.pushTimeoutMs));
    // Keeps libcurl from using signals for its timeouts, since pushes may run on any thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    journal_.Add(options_.name, "plate pushed",
                 {{"plate", plate.plate}, {"colour", plate.colour}, {"status", status}});
    return static_cast<int>(status);
}

void SimBridgedCamera::DropConnections() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : boardFds_) ::shutdown(fd, SHUT_RDWR);
}

int SimBridgedCamera::Connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(boardFds_.size());
}

void SimBridgedCamera::AcceptLoop() {
    for (;;) {
        if (!WaitReadable(listener_.Get(), wake_.Fd(), -1))
            return;
        const int fd = ::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked under the same lock Stop uses, so a connection accepted while stopping is closed
        // here instead of getting a thread that would never be joined.
        if (stopping_) {
            ::close(fd);
            return;
        }
        boardFds_.push_back(fd);
        threads_.emplace_back([this, fd] { ServeBoard(fd); });
    }
}

void SimBridgedCamera::ServeBoard(int fd) {
    journal_.Add(options_.name, "board connected");
    std::string buffer;
    std::array<char, 4096> chunk{};
    for (;;) {
        // With nothing buffered, the wait has no timeout. Once bytes are waiting, a 30 ms pause
        // counts as the end of a burst.
        const bool readable = WaitReadable(fd, wake_.Fd(), buffer.empty() ? -1 : kSettleMs);
        if (!readable && buffer.empty())
            break;  // woken to stop
        ssize_t n = 0;
        if (readable) {
            n = ::recv(fd, chunk.data(), chunk.size(), 0);
            if (n <= 0)
                break;
            buffer.append(chunk.data(), static_cast<std::size_t>(n));
        }
        // A timeout with bytes buffered means the burst has settled, so anything still incomplete
        // is taken as a message too.
        for (const std::string& message : TakeBoardMessages(buffer, !readable))
            JournalBoardMessage(journal_, options_.name, message);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The socket is removed from the list before it is closed, so Stop and DropConnections
        // never shut down a descriptor number the system has already reused.
        boardFds_.erase(std::remove(boardFds_.begin(), boardFds_.end(), fd), boardFds_.end());
    }
    ::close(fd);
    journal_.Add(options_.name, "board disconnected");
}

}  // namespace gs
