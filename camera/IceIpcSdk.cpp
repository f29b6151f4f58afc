#include "camera/IceIpcSdk.h"

#include "camera/NativeCamera.h"

#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

namespace gs {
namespace {

struct Registry {
    std::mutex mutex;
    bool initialised = false;
    ICE_HANDLE lastHandle = 0;
    std::map<ICE_HANDLE, std::shared_ptr<CameraDevice>> devices;
    CameraLinkTimings timings;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

std::shared_ptr<CameraDevice> Find(ICE_HANDLE handle) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.devices.find(handle);
    return it == r.devices.end() ? nullptr : it->second;
}

// Registers a started device under a new handle; with r.mutex held.
ICE_HANDLE AddDevice(Registry& r, std::shared_ptr<CameraDevice> device) {
    if (++r.lastHandle == 0)
        ++r.lastHandle;
    device->Start();
    r.devices[r.lastHandle] = std::move(device);
    return r.lastHandle;
}

bool SerialPayload(const char* bytes, std::uint32_t count) {
    return bytes != nullptr && count > 0 && count <= kMaxCommandPayload;
}

// The code text, or empty when there is none or it is too long.
std::string VoiceCodeText(const char* codes) {
    if (codes == nullptr)
        return {};
    std::string text(codes, strnlen(codes, kMaxCommandPayload + 1));
    return text.size() > kMaxCommandPayload ? std::string() : text;
}

}  // namespace

const unsigned char* ExtensionBlockOf(const unsigned char* resultRecord) {
    if (resultRecord == nullptr)
        return nullptr;
    std::uint32_t distance = 0;
    std::memcpy(&distance, resultRecord + kExtensionFieldOffset, sizeof distance);
    return distance == kResultRecordSize ? resultRecord + kResultRecordSize : nullptr;
}

void SetCameraLinkTimings(const CameraLinkTimings& timings) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.timings = timings;
}

CameraLinkTimings GetCameraLinkTimings() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.timings;
}

void ICE_IPCSDK_Init() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.initialised = true;
}

void ICE_IPCSDK_Fini() {
    std::map<ICE_HANDLE, std::shared_ptr<CameraDevice>> devices;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.initialised = false;
        devices.swap(r.devices);
    }
    for (auto& entry : devices) entry.second->Stop();
}

ICE_HANDLE ICE_IPCSDK_OpenPreview(const char* address, int previewOn, int eventsOn, PreviewTarget* window,
                                  ICE_PlateCallback callback, void* user) {
    CameraLink::Options options;
    if (address == nullptr || !ParseCameraAddress(address, kDefaultCameraPort, options.endpoint))
        return 0;
    options.preview = previewOn != 0;
    options.events = eventsOn != 0;
    options.target = window;
    options.callback = callback;
    options.user = user;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.initialised)
        return 0;
    options.timings = r.timings;
    return AddDevice(r, std::make_shared<NativeCamera>(std::move(options)));
}

void ICE_IPCSDK_Close(ICE_HANDLE handle) {
    std::shared_ptr<CameraDevice> device;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto it = r.devices.find(handle);
        if (it == r.devices.end())
            return;
        device = std::move(it->second);
        r.devices.erase(it);
    }
    device->Stop();
}

int ICE_IPCSDK_GetStatus(ICE_HANDLE handle) {
    const std::shared_ptr<CameraDevice> device = Find(handle);
    return device && device->Online() ? 1 : 0;
}

int ICE_IPCSDK_OpenGate(ICE_HANDLE handle) {
    const std::shared_ptr<CameraDevice> device = Find(handle);
    return device && device->OpenGate(std::numeric_limits<int>::max()) ? 1 : 0;
}

int ICE_IPCSDK_OpenGateWithin(ICE_HANDLE handle, int waitMs) {
    const std::shared_ptr<CameraDevice> device = Find(handle);
    return device && device->OpenGate(waitMs) ? 1 : 0;
}

int ICE_IPCSDK_Capture(ICE_HANDLE handle, unsigned char* buffer, std::uint32_t capacity,
                       std::uint32_t* length) {
    if (buffer == nullptr || length == nullptr)
        return 0;
    const std::shared_ptr<CameraDevice> device = Find(handle);
    std::string jpeg;
    if (!device || !device->Capture(jpeg) || jpeg.empty() || jpeg.size() > capacity)
        return 0;
    std::memcpy(buffer, jpeg.data(), jpeg.size());
    *length = static_cast<std::uint32_t>(jpeg.size());
    return 1;
}

int ICE_IPCSDK_TransSerialPort(ICE_HANDLE handle, const char* bytes, std::uint32_t count) {
    if (!SerialPayload(bytes, count))
        return 0;
    const std::shared_ptr<CameraDevice> device = Find(handle);
    return device && device->SendSerial(std::string(bytes, count)) ? 1 : 0;
}

int ICE_IPCSDK_BroadcastGroup(ICE_HANDLE handle, const char* codes) {
    const std::string text = VoiceCodeText(codes);
    const std::shared_ptr<CameraDevice> device = text.empty() ? nullptr : Find(handle);
    return device && device->Broadcast(text) ? 1 : 0;
}

int ICE_IPCSDK_PostOpenGate(ICE_HANDLE handle) {
    const std::shared_ptr<CameraDevice> device = Find(handle);
    return device && device->PostOpenGate() ? 1 : 0;
}

int ICE_IPCSDK_PostSerialPort(ICE_HANDLE handle, const char* bytes, std::uint32_t count) {
    if (!SerialPayload(bytes, count))
        return 0;
    const std::shared_ptr<CameraDevice> device = Find(handle);
    return device && device->PostSerial(std::string(bytes, count)) ? 1 : 0;
}

int ICE_IPCSDK_PostBroadcastGroup(ICE_HANDLE handle, const char* codes) {
    const std::string text = VoiceCodeText(codes);
    const std::shared_ptr<CameraDevice> device = text.empty() ? nullptr : Find(handle);
    return device && device->PostBroadcast(text) ? 1 : 0;
}

}  // namespace gs
