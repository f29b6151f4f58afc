/*
 * Keeps one process-wide registry, guarded by a single mutex, that maps handles to started camera
 * devices. It also records bridged cameras' names and owns the push listener they share. The open
 * functions build a NativeCamera or BridgedCamera from their arguments and the current timings,
 * start it and register it under a fresh handle. The command functions copy the device's
 * shared_ptr out under the lock and call it after releasing the lock. Close and Fini move devices
 * and the listener out under the lock and stop them only after releasing it. Opens fail until
 * ICE_IPCSDK_Init has run.
 */
#include "camera/IceIpcSdk.h"

#include "camera/BridgedCamera.h"
#include "camera/NativeCamera.h"
#include "camera/PushListener.h"

#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

namespace gs {
namespace {

struct Registry {
    std::mutex mutex;
    // Gates the open functions. Fini resets it, so opens fail again after Fini until the next
    // Init.
    bool initialised = false;
    ICE_HANDLE lastHandle = 0;
    std::map<ICE_HANDLE, std::shared_ptr<CameraDevice>> devices;
    CameraLinkTimings timings;
    // The push listener runs while bridged cameras are open (by handle: their names).
    PushListenerSettings pushSettings;
    std::unique_ptr<PushListener> listener;
    std::string listenerFault;
    // Also serves as the count of open bridged cameras: the listener is created only when this is
    // empty and is handed back for stopping when it becomes empty.
    std::map<ICE_HANDLE, std::string> bridgedNames;
};

Registry& TheRegistry() {
    // A function-local static, initialised once on first use, even when several threads call this
    // at the same time.
    static Registry registry;
    return registry;
}

std::shared_ptr<CameraDevice> Find(ICE_HANDLE handle) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.devices.find(handle);
    // Returns a copy, which keeps the device alive for the caller even if Close removes it from
    // the map meanwhile.
    return it == r.devices.end() ? nullptr : it->second;
}

// Registers a started device under a new handle; with r.mutex held.
ICE_HANDLE AddDevice(Registry& r, std::shared_ptr<CameraDevice> device) {
    // Skips 0 on wrap-around, because 0 means no connection: after 0xFFFFFFFF the next handle is
    // 1.
    if (++r.lastHandle == 0)
        ++r.lastHandle;
    device->Start();
    r.devices[r.lastHandle] = std::move(device);
    return r.lastHandle;
}

// Takes the listener out of the registry once no bridged camera is left, to
// be stopped without the registry's lock; with r.mutex held.
std::unique_ptr<PushListener> ForgetBridged(Registry& r, ICE_HANDLE handle) {
    const auto it = r.bridgedNames.find(handle);
    if (it == r.bridgedNames.end())
        return nullptr;
    // The listener may be absent when it failed to start, while the camera is still tracked by
    // name.
    if (r.listener)
        r.listener->Remove(it->second);
    r.bridgedNames.erase(it);
    if (!r.bridgedNames.empty())
        return nullptr;
    // The fault text is cleared when the last bridged camera goes, since the next open starts a
    // new listener attempt.
    r.listenerFault.clear();
    return std::move(r.listener);
}

std::string FaultTopicOf(const std::string& address, const std::string& name) {
    CameraEndpoint endpoint;
    // Uses the parsed endpoint's debug topic, otherwise "camera_" followed by the bridged name.
    return ParseCameraAddress(address, kDefaultCameraPort, endpoint) ? CameraDebugTopic(endpoint)
                                                                     : "camera_" + name;
}

bool SerialPayload(const char* bytes, std::uint32_t count) {
    return bytes != nullptr && count > 0 && count <= kMaxCommandPayload;
}

// The code text, or empty when there is none or it is too long.
std::string VoiceCodeText(const char* codes) {
    if (codes == nullptr)
        return {};
    // strnlen scans at most 4097 bytes, so an over-long text is detected without reading further.
    // A length of 4097 means too long.
    std::string text(codes, strnlen(codes, kMaxCommandPayload + 1));
    return text.size() > kMaxCommandPayload ? std::string() : text;
}

}  // namespace

const unsigned char* ExtensionBlockOf(const unsigned char* resultRecord) {
    if (resultRecord == nullptr)
        return nullptr;
    std::uint32_t distance = 0;
    // memcpy reads the field without an alignment assumption, in host byte order.
    std::memcpy(&distance, resultRecord + kExtensionFieldOffset, sizeof distance);
    // Only a distance of exactly 540 is accepted, meaning the block directly follows the record.
    // Zero or any other value gives null.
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

void SetPushListenerSettings(const PushListenerSettings& settings) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.pushSettings = settings;
}

void ICE_IPCSDK_Init() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.initialised = true;
}

void ICE_IPCSDK_Fini() {
    std::map<ICE_HANDLE, std::shared_ptr<CameraDevice>> devices;
    std::unique_ptr<PushListener> listener;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.initialised = false;
        // The swap leaves the registry with no devices, so later lookups fail before any device is
        // stopped.
        devices.swap(r.devices);
        r.bridgedNames.clear();
        listener = std::move(r.listener);
        r.listenerFault.clear();
    }
    // The listener stops before the devices and without the registry lock, so its own work cannot
    // wait on that lock.
    if (listener)
        listener->Stop();
    for (auto& entry : devices) entry.second->Stop();
}

ICE_HANDLE ICE_IPCSDK_OpenPreview(const char* address, int previewOn, int eventsOn, PreviewTarget* window,
                                  ICE_PlateCallback callback, void* user) {
    CameraLink::Options options;
    // The address is parsed before taking the lock; a malformed address returns 0 without touching
    // the registry.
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
    // Takes a snapshot of the timings, so later SetCameraLinkTimings calls do not reach this
    // handle.
    options.timings = r.timings;
    return AddDevice(r, std::make_shared<NativeCamera>(std::move(options)));
}

ICE_HANDLE ICE_IPCSDK_OpenBridged(const char* address, const BridgedCameraSettings& parts, int previewOn,
                                  int eventsOn, PreviewTarget* window, ICE_PlateCallback callback,
                                  void* user) {
    if (address == nullptr)
        return 0;
    BridgedCamera::Options options;
    options.address = address;
    options.parts = parts;
    options.preview = previewOn != 0;
    options.events = eventsOn != 0;
    options.target = window;
    options.callback = callback;
    options.user = user;
    options.faults = std::make_shared<CameraFaultLog>(FaultTopicOf(options.address, parts.name));
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.initialised)
        return 0;
    // Names are compared by linear scan; a name already used by an open bridged camera is refused
    // with 0.
    for (const auto& entry : r.bridgedNames) {
        if (entry.second == parts.name)
            return 0;
    }
    options.commandTimeoutMs = r.timings.commandTimeoutMs;
    auto camera = std::make_shared<BridgedCamera>(std::move(options));
    // A failed start leaves its reason in listenerFault and the camera opens without pushes. Later
    // opens do not retry until every bridged camera has closed.
    if (!r.listener && r.bridgedNames.empty() && r.pushSettings.port != 0) {
        auto listener =
            std::make_unique<PushListener>(PushListener::Options{r.pushSettings.bind, r.pushSettings.port});
        r.listenerFault.clear();
        if (listener->Start(r.listenerFault))
            r.listener = std::move(listener);
    }
    if (r.listener)
        r.listener->Add(parts.name, camera);
    const ICE_HANDLE handle = AddDevice(r, camera);
    // The name is recorded under the new handle so that Close can later find it through
    // ForgetBridged.
    r.bridgedNames[handle] = parts.name;
    return handle;
}

std::string ICE_IPCSDK_PushListenerFault() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.listenerFault;
}

void ICE_IPCSDK_Close(ICE_HANDLE handle) {
    std::shared_ptr<CameraDevice> device;
    std::unique_ptr<PushListener> listener;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto it = r.devices.find(handle);
        if (it == r.devices.end())
            return;
        device = std::move(it->second);
        r.devices.erase(it);
        // Returns the listener only when this was the last bridged camera.
        listener = ForgetBridged(r, handle);
    }
    if (listener)
        listener->Stop();
    // The device stops outside the lock, after the listener it was registered with.
    device->Stop();
}

int ICE_IPCSDK_GetStatus(ICE_HANDLE handle) {
    const std::shared_ptr<CameraDevice> device = Find(handle);
    return device && device->Online() ? 1 : 0;
}

std::uint64_t ICE_IPCSDK_GetReconnects(ICE_HANDLE handle) {
    const std::shared_ptr<CameraDevice> device = Find(handle);
    return device ? device->Reconnects() : 0;
}

int ICE_IPCSDK_OpenGate(ICE_HANDLE handle) {
    const std::shared_ptr<CameraDevice> device = Find(handle);
    // Passes the largest int as the wait, leaving any limit to the device.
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
    // A JPEG larger than capacity returns 0 with nothing copied and length left untouched.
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
    // Built from the explicit count, so zero bytes inside the data are kept.
    return device && device->SendSerial(std::string(bytes, count)) ? 1 : 0;
}

int ICE_IPCSDK_BroadcastGroup(ICE_HANDLE handle, const char* codes) {
    const std::string text = VoiceCodeText(codes);
    // An empty or rejected text skips the lookup and yields 0.
    const std::shared_ptr<CameraDevice> device = text.empty() ? nullptr : Find(handle);
    return device && device->Broadcast(text) ? 1 : 0;
}

int ICE_IPCSDK_PostOpenGate(ICE_HANDLE handle) {
    const std::shared_ptr<CameraDevice> device = Find(handle);
    // The Post variants return once the device accepts the command, without a reply.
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
