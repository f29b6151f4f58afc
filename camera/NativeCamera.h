#pragma once

// A camera speaking the camera protocol (docs/camera-protocol.md), as a
// CameraDevice: each operation is a command of its CameraLink, waited for at
// most the link's command timeout (the capture timeout for Capture).

#include "camera/CameraDevice.h"
#include "camera/CameraLink.h"

namespace gs {

class NativeCamera : public CameraDevice {
  public:
    explicit NativeCamera(CameraLink::Options options);

    void Start() override { link_.Start(); }
    void Stop() override { link_.Stop(); }
    bool Online() const override { return link_.Online(); }
    bool OpenGate(int waitMs) override;
    bool PostOpenGate() override { return link_.Post(MessageType::OpenGate, {}); }
    bool Capture(std::string& jpeg) override;
    bool SendSerial(const std::string& bytes) override;
    bool PostSerial(const std::string& bytes) override { return link_.Post(MessageType::Serial, bytes); }
    bool Broadcast(const std::string& codes) override;
    bool PostBroadcast(const std::string& codes) override {
        return link_.Post(MessageType::Broadcast, codes);
    }
    std::uint64_t Reconnects() const override { return link_.Reconnects(); }

  private:
    // Sends a command and tells whether the camera answered it with Ok.
    bool Command(MessageType type, const std::string& payload, int timeoutMs, std::string* data = nullptr);

    const CameraLinkTimings timings_;
    CameraLink link_;
};

}  // namespace gs
