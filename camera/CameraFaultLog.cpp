/*
 * Builds each camera's debug-log topic and throttles its fault lines: per kind, at most one line
 * per kQuietTime, the next one carrying the count held back.
 */
#include "camera/CameraFaultLog.h"

#include "camera/CameraProtocol.h"
#include "util/DebugLog.h"

namespace gs {

std::string CameraDebugTopic(const CameraEndpoint& endpoint) {
    std::string topic = "camera_" + endpoint.host;
    if (endpoint.port != kDefaultCameraPort)
        topic += "_" + std::to_string(endpoint.port);
    return topic;
}

void CameraFaultLog::Note(const std::string& kind, const std::string& text) {
    const auto now = std::chrono::steady_clock::now();
    int leftOut = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = kinds_.find(kind);
        // A note within kQuietTime of the last written line of its kind is only counted. A kind
        // never seen before is always written.
        if (found != kinds_.end() && now - found->second.lastWritten < kQuietTime) {
            ++found->second.leftOut;
            return;
        }
        KindState& state = kinds_[kind];
        leftOut = state.leftOut;
        // E.g. notes at 0 s, 10 s and 70 s: the second is counted, and the third is written with
        // "(1 more ...)".
        state = KindState{now, 0};
    }
    std::string line = kind + ": " + text;
    if (leftOut > 0)
        line += " (" + std::to_string(leftOut) + " more since the last line of this kind)";
    DebugLog(line, topic_);
}

}  // namespace gs
