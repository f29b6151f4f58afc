#pragma once

#include "SimJournal.h"
#include "camera/CameraProtocol.h"
#include "camera/Socket.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gs {

// A plate for a simulated camera to recognise. Texts are UTF-8.
struct SimPlate {
    std::string plate;
    // A lorry's plate unless told otherwise.
    std::string colour = "黄色";
    bool record = true;     // send a result record
    bool extension = true;  // with an extension block (needs record)
    std::string extensionText = "vbr";
    // Plate and colour are sent as given, bytes in the camera's own encoding
    // (for tests of hostile texts: invalid GBK, NUL bytes); the pictures then
    // carry no texts.
    bool rawTexts = false;
    // Pictures to send instead of the drawn ones (for tests: damaged or oversized).
    bool customPictures = false;
    std::string picture;
    std::string platePicture;
};

// One simulated plate-recognition camera: listens on its address, serves any
// number of station connections, sends live frames and plate events, and
// acts on the station's commands (journalled under its name).
class SimCamera {
  public:
    struct Options {
        std::string name;
        CameraEndpoint endpoint;  // port 0 picks a free port
        double previewFps = 0;    // live frames per second to stations that asked
        int heartbeatMs = 1000;
        int idleTimeoutMs = 10000;  // a station silent this long is dropped
        // Each command is answered this long after it came; kNeverReply: never
        // answered (the camera still acts on it and journals it).
        int replyDelayMs = 0;
    };
    static constexpr int kNeverReply = -1;

    SimCamera(Options options, SimJournal& journal);
    ~SimCamera();
    SimCamera(const SimCamera&) = delete;
    SimCamera& operator=(const SimCamera&) = delete;

    bool Start(std::string& error);
    void Stop();

    const std::string& Name() const { return options_.name; }
    const std::string& Host() const { return options_.endpoint.host; }
    std::uint16_t Port() const { return port_; }
    // "host:port" for the station's settings.
    std::string Address() const;

    // Sends a plate event to every connected station; returns their count.
    int SendPlate(const SimPlate& plate);
    // Sends raw bytes to every connected station (for protocol tests).
    int SendRaw(const std::string& bytes);
    // The frame of the next plate event, built as SendPlate builds it but not
    // sent (for fault tests that deliver it themselves: in pieces, merged with
    // another, cut short); journalled as "plate framed".
    std::string PlateFrame(const SimPlate& plate);
    // Sends bytes to every connected station cut at the given offsets
    // (ascending), pausing pauseMs between the pieces; returns the number of
    // stations that got every piece.
    int SendInPieces(const std::string& bytes, const std::vector<std::size_t>& cuts, int pauseMs);
    void SetPreviewFps(double fps);
    // Delay of the replies to later commands (Options::replyDelayMs).
    void SetReplyDelay(int ms);
    // Closes every station connection (the stations reconnect).
    void DropConnections();
    int Connections() const;

  private:
    struct Session;

    void AcceptLoop();
    void SessionLoop(const std::shared_ptr<Session>& session);
    void HandleCommand(Session& session, const Frame& frame);
    void TickLoop();
    // Sends the delayed replies that are due; returns when the next one is.
    std::chrono::steady_clock::time_point SendDueReplies(std::unique_lock<std::mutex>& lock);
    int Broadcast(const std::string& frame, bool previewOnly);
    std::string EncodePlate(const SimPlate& plate, std::uint32_t serial) const;
    void Reap(bool all);

    Options options_;
    SimJournal& journal_;
    std::uint16_t port_ = 0;
    UniqueFd listener_;
    WakeSignal wake_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<std::shared_ptr<Session>> sessions_;
    std::string previewFrame_;
    std::string previewCaption_;
    std::atomic<std::uint32_t> eventCount_{0};
    std::atomic<int> replyDelayMs_{0};

    std::thread acceptThread_;
    std::thread tickThread_;
};

}  // namespace gs
