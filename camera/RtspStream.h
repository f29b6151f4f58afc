#pragma once

// The live picture of a camera pulled over RTSP (MJPEG or H.264) and decoded
// with FFmpeg's libraries, for cameras that have no SDK preview of their own.
//
// One thread of its own connects (RTSP over TCP), decodes the frames and
// converts framesPerSecond pictures a second to RGB: those go to the target
// (ShowPreviewImage) and are kept as the latest picture. Frames that depend on
// earlier ones (H.264) are all decoded; frames that stand alone (MJPEG) only
// when they are handed on. When the stream ends,
// fails, or gives no picture for stallMs, the stream is dropped and opened
// again after a back-off that doubles from reconnectMinMs up to
// reconnectMaxMs (back to reconnectMinMs once pictures came). Drops, failed
// connections and reconnections go to the fault log; FFmpeg's own logging is
// silenced for the whole process.

#include "camera/CameraFaultLog.h"
#include "camera/PreviewTarget.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace gs {

class RtspStream {
  public:
    struct Options {
        std::string url;                  // rtsp://...
        int framesPerSecond = 5;          // pictures handed on per second (decoding keeps up with the stream)
        PreviewTarget* target = nullptr;  // may be null
        std::shared_ptr<CameraFaultLog> faults;           // may be null
        int reconnectMinMs = 500, reconnectMaxMs = 8000;  // back-off doubles
        int stallMs = 5000;                               // no frame this long: drop and reconnect
    };

    explicit RtspStream(Options options);
    ~RtspStream();  // stops
    RtspStream(const RtspStream&) = delete;
    RtspStream& operator=(const RtspStream&) = delete;

    // Starts the stream's thread; nothing when it runs already. Start after
    // Stop starts it again (the latest picture stays until a new one comes).
    void Start();
    // Returns promptly, even while connecting to an address that never
    // answers; no call to the target after it returns. Not from the target's
    // own call (that would wait for itself).
    void Stop();

    // The latest picture handed on; null before the first. It stays after the
    // stream drops: LastFrameAt tells how old it is.
    std::shared_ptr<const PreviewImage> LatestImage() const;
    // When a frame last came from the stream (any frame, not only those handed
    // on); empty before the first.
    std::optional<std::chrono::steady_clock::time_point> LastFrameAt() const;
    // The latest picture as a JPEG (libjpeg, quality 90); false when none yet.
    bool CaptureJpeg(std::string& jpeg) const;

    // Since construction: frames that came from the stream, pictures handed
    // on (to the target, or only kept as the latest), connections that gave
    // at least one picture.
    long FramesReceived() const { return framesReceived_.load(); }
    long PicturesHandedOn() const { return handedOn_.load(); }
    long Sessions() const { return sessions_.load(); }

  private:
    struct Session;
    enum class End { Stopped, Failed, Dropped };

    void Run();
    End RunSession(bool& gotPictures);
    // Connects and sets up the decoder; the reason when that fails.
    std::string Open(Session& s);
    // Notes a frame from the stream (decoded or not); its time.
    std::chrono::steady_clock::time_point FrameCame();
    // The decoded frame as a picture; null when it cannot be converted.
    std::shared_ptr<const PreviewImage> Picture(Session& s);
    // Keeps the picture for Capture and hands it to the target.
    void HandOn(std::shared_ptr<const PreviewImage> picture);
    void Note(const std::string& kind, const std::string& text);
    void WaitBackoff(int ms);
    void SetDeadline(std::chrono::steady_clock::time_point deadline);
    int StallMs() const { return std::max(1, options_.stallMs); }
    static int Interrupt(void* self);

    const Options options_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    // Blocking FFmpeg calls give up past this (steady clock, ns): the connect
    // time, then stallMs after the last frame.
    std::atomic<std::int64_t> deadlineNs_{0};
    std::atomic<long> framesReceived_{0};
    std::atomic<long> handedOn_{0};
    std::atomic<long> sessions_{0};

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<const PreviewImage> latest_;                        // guarded by mutex_
    std::optional<std::chrono::steady_clock::time_point> lastFrameAt_;  // guarded by mutex_
};

}  // namespace gs
