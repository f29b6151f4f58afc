#pragma once

// A lane camera made of standard parts, as a CameraDevice:
// - plate events pushed by the camera as JSON over HTTP (PushListener routes
//   them here; PlatePush reads them with the camera's field mapping),
// - live pictures pulled over RTSP (RtspStream), Capture taking the latest,
// - the barrier through a Modbus TCP relay (ModbusRelay), pulsed per OpenGate,
// - the LED board with loudspeaker through a serial device server
//   (SerialBoard): the bytes a protocol camera passes to its serial port, and
//   for the voice clips of a protocol camera a voice frame that speaks the
//   same words (a board has no clips).
// Any part may be left out (an empty address); what needs it then fails.
//
// Online: the camera pushed, its stream gave a picture or its relay answered
// within onlineSeconds.
//
// Threads: a pushed event is taken on the listener's request thread (which
// answers 200 at once) and handed to the plate callback on a callback thread
// of the camera's own, one event after the other, in the order pushed. Events
// waiting for the callback are held up to kMaxQueuedEventBytes; beyond that a
// push is answered 503. The callback may call the device's Post operations.
// Refused pushes, board and relay faults go to the camera's fault log.

#include "camera/CameraDevice.h"
#include "camera/CameraFaultLog.h"
#include "camera/IceIpcSdk.h"
#include "camera/PlatePush.h"
#include "camera/PushListener.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace gs {

class ModbusRelay;
class RtspStream;
class SerialBoard;

class BridgedCamera : public CameraDevice, public PushReceiver {
  public:
    static constexpr std::size_t kMaxQueuedEventBytes = 64U * 1024U * 1024U;

    struct Options {
        std::string address;  // the camera's name in its events, logs and picture folders
        BridgedCameraSettings parts;
        bool preview = true;
        bool events = true;
        PreviewTarget* target = nullptr;
        ICE_PlateCallback callback = nullptr;
        void* user = nullptr;
        std::shared_ptr<CameraFaultLog> faults;  // never null
        int commandTimeoutMs = 2000;             // the longest a command waits for its part
    };

    explicit BridgedCamera(Options options);
    ~BridgedCamera() override;

    void Start() override;
    void Stop() override;
    bool Online() const override;
    bool OpenGate(int waitMs) override;
    bool PostOpenGate() override;
    bool Capture(std::string& jpeg) override;
    bool SendSerial(const std::string& bytes) override;
    bool PostSerial(const std::string& bytes) override;
    bool Broadcast(const std::string& codes) override;
    bool PostBroadcast(const std::string& codes) override;
    // Its stream's connections after the first.
    std::uint64_t Reconnects() const override;

    int TakePush(const std::string& fromAddress, const std::string& body) override;
    void NoteRefused(const std::string& fromAddress, int status, const std::string& why,
                     const std::string& reason) override;

  private:
    using Clock = std::chrono::steady_clock;

    void DispatchLoop();
    void Deliver(const PushedPlate& plate) const;
    bool Recent(Clock::time_point at) const;

    const Options options_;
    std::unique_ptr<SerialBoard> board_;
    std::unique_ptr<ModbusRelay> relay_;
    std::unique_ptr<RtspStream> stream_;

    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable changed_;
    bool stopping_ = false;
    std::deque<PushedPlate> events_;
    std::size_t queuedBytes_ = 0;
    Clock::time_point lastPush_;
    std::string lastPicture_;  // the latest pushed full picture, Capture's fallback without a stream
    std::thread dispatcher_;
};

// The words a board speaks for a code text of the voice clips: each code's
// phrase (VoiceTable) in order; codes that name no clip are left out.
std::string VoiceWordsOf(const std::string& codes);

}  // namespace gs
