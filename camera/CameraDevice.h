#pragma once

// What the camera SDK asks of one camera behind a handle, whatever it is made
// of: a camera speaking the camera protocol (CameraLink), or a bridged camera
// made of standard parts (BridgedCamera). The SDK functions of IceIpcSdk.h
// call these and keep their own contracts (threads, waiting, failure).
//
// Threads: any thread may call every operation, at the same time; Stop is
// called once, not from the device's own callback. After Stop returns, the
// plate callback and the preview target are not called again.

#include <cstdint>
#include <string>

namespace gs {

class CameraDevice {
  public:
    virtual ~CameraDevice() = default;

    virtual void Start() = 0;
    virtual void Stop() = 0;
    // The camera answers; never waits.
    virtual bool Online() const = 0;
    // Opens the barrier; true when the device reports it switched within
    // waitMs (capped by the device's own answer timeout).
    virtual bool OpenGate(int waitMs) = 0;
    virtual bool PostOpenGate() = 0;
    // A JPEG of the camera's current picture.
    virtual bool Capture(std::string& jpeg) = 0;
    // Bytes for the lane's board (at most kMaxCommandPayload): sent and
    // acknowledged, or only handed on (Post).
    virtual bool SendSerial(const std::string& bytes) = 0;
    virtual bool PostSerial(const std::string& bytes) = 0;
    // The voice clips of a comma-separated code text (see VoiceTable.h).
    virtual bool Broadcast(const std::string& codes) = 0;
    virtual bool PostBroadcast(const std::string& codes) = 0;
    // Connections made again after a drop, so far; never waits.
    virtual std::uint64_t Reconnects() const = 0;
};

}  // namespace gs
