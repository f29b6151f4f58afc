#include "camera/IceIpcSdk.h"

#include "camera/CameraLink.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace gs {
namespace {

struct Registry {
    std::mutex mutex;
    bool initialised = false;
    ICE_HANDLE lastHandle = 0;
    std::map<ICE_HANDLE, std::shared_ptr<CameraLink>> links;
    CameraLinkTimings timings;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

std::shared_ptr<CameraLink> Find(ICE_HANDLE handle) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.links.find(handle);
    return it == r.links.end() ? nullptr : it->second;
}

// Sends a command and tells whether the camera answered it with Ok.
bool Command(ICE_HANDLE handle, MessageType type, const std::string& payload, std::string* data = nullptr) {
    const std::shared_ptr<CameraLink> link = Find(handle);
    if (!link)
        return false;
    const CameraLinkTimings t = GetCameraLinkTimings();
    ReplyStatus status = ReplyStatus::Failed;
    std::string reply;
    const int timeout = type == MessageType::Capture ? t.captureTimeoutMs : t.commandTimeoutMs;
    if (!link->Request(type, payload, timeout, status, reply) || status != ReplyStatus::Ok)
        return false;
    if (data != nullptr)
        *data = std::move(reply);
    return true;
}

bool PostCommand(ICE_HANDLE handle, MessageType type, const std::string& payload) {
    const std::shared_ptr<CameraLink> link = Find(handle);
    return link && link->Post(type, payload);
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
    std::map<ICE_HANDLE, std::shared_ptr<CameraLink>> links;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.initialised = false;
        links.swap(r.links);
    }
    for (auto& entry : links) entry.second->Stop();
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
    auto link = std::make_shared<CameraLink>(std::move(options));
    if (++r.lastHandle == 0)
        ++r.lastHandle;
    link->Start();
    r.links[r.lastHandle] = std::move(link);
    return r.lastHandle;
}

void ICE_IPCSDK_Close(ICE_HANDLE handle) {
    std::shared_ptr<CameraLink> link;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto it = r.links.find(handle);
        if (it == r.links.end())
            return;
        link = std::move(it->second);
        r.links.erase(it);
    }
    link->Stop();
}

int ICE_IPCSDK_GetStatus(ICE_HANDLE handle) {
    const std::shared_ptr<CameraLink> link = Find(handle);
    return link && link->Online() ? 1 : 0;
}

int ICE_IPCSDK_OpenGate(ICE_HANDLE handle) {
    return Command(handle, MessageType::OpenGate, {}) ? 1 : 0;
}

int ICE_IPCSDK_OpenGateWithin(ICE_HANDLE handle, int waitMs) {
    const std::shared_ptr<CameraLink> link = Find(handle);
    ReplyStatus status = ReplyStatus::Failed;
    std::string reply;
    return link && link->RequestBriefly(MessageType::OpenGate, {}, waitMs, status, reply) &&
                   status == ReplyStatus::Ok
               ? 1
               : 0;
}

int ICE_IPCSDK_Capture(ICE_HANDLE handle, unsigned char* buffer, std::uint32_t capacity,
                       std::uint32_t* length) {
    if (buffer == nullptr || length == nullptr)
        return 0;
    std::string jpeg;
    if (!Command(handle, MessageType::Capture, {}, &jpeg) || jpeg.empty() || jpeg.size() > capacity)
        return 0;
    std::memcpy(buffer, jpeg.data(), jpeg.size());
    *length = static_cast<std::uint32_t>(jpeg.size());
    return 1;
}

int ICE_IPCSDK_TransSerialPort(ICE_HANDLE handle, const char* bytes, std::uint32_t count) {
    if (!SerialPayload(bytes, count))
        return 0;
    return Command(handle, MessageType::Serial, std::string(bytes, count)) ? 1 : 0;
}

int ICE_IPCSDK_BroadcastGroup(ICE_HANDLE handle, const char* codes) {
    const std::string text = VoiceCodeText(codes);
    if (text.empty())
        return 0;
    return Command(handle, MessageType::Broadcast, text) ? 1 : 0;
}

int ICE_IPCSDK_PostOpenGate(ICE_HANDLE handle) {
    return PostCommand(handle, MessageType::OpenGate, {}) ? 1 : 0;
}

int ICE_IPCSDK_PostSerialPort(ICE_HANDLE handle, const char* bytes, std::uint32_t count) {
    if (!SerialPayload(bytes, count))
        return 0;
    return PostCommand(handle, MessageType::Serial, std::string(bytes, count)) ? 1 : 0;
}

int ICE_IPCSDK_PostBroadcastGroup(ICE_HANDLE handle, const char* codes) {
    const std::string text = VoiceCodeText(codes);
    if (text.empty())
        return 0;
    return PostCommand(handle, MessageType::Broadcast, text) ? 1 : 0;
}

}  // namespace gs
