#pragma once

// The fault trace of one camera, for a technician looking at a flaky camera:
// bad frames, dropped and refused connections, reconnects, commands left
// unanswered, plate events that could not be delivered, pictures too large
// for the event buffer. It is a debug log of the camera's own,
// Log/Debug/<CameraDebugTopic>_YYYYMMDD.txt.
//
// A faulty camera repeats its fault many times a second, so each kind of fault
// is written at most once a minute; the next line of that kind tells how many
// were left out meanwhile. Any thread may call Note. A file that cannot be
// written loses the line (the station goes on).

#include "camera/Socket.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace gs {

// "camera_<host>", or "camera_<host>_<port>" for a port other than the
// default one, e.g. "camera_192.168.1.64".
std::string CameraDebugTopic(const CameraEndpoint& endpoint);

class CameraFaultLog {
  public:
    static constexpr std::chrono::seconds kQuietTime{60};

    explicit CameraFaultLog(std::string topic) : topic_(std::move(topic)) {}

    // kind: a short fixed name ("bad frame", "connection dropped"); text: UTF-8.
    void Note(const std::string& kind, const std::string& text);

  private:
    struct KindState {
        std::chrono::steady_clock::time_point lastWritten;
        int leftOut = 0;
    };

    const std::string topic_;
    std::mutex mutex_;
    std::map<std::string, KindState> kinds_;
};

}  // namespace gs
