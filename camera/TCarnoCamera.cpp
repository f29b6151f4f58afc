#include "camera/TCarnoCamera.h"

#include "camera/Crc16.h"
#include "camera/Snapshot.h"
#include "camera/VoiceTable.h"
#include "util/DebugLog.h"
#include "util/GbkText.h"

#include <atomic>
#include <cstring>

namespace gs {

TCarnoCamera* EntryCamera1 = nullptr;
TCarnoCamera* EntryCamera2 = nullptr;
TCarnoCamera* ExitCamera1 = nullptr;
TCarnoCamera* ExitCamera2 = nullptr;

namespace {

std::atomic<LaneEventSink*> g_sink{nullptr};

template <std::size_t N>
void CopyText(std::array<char, N>& field, const char* text) {
    const std::string value = text == nullptr ? std::string() : std::string(text);
    const std::size_t n = GbkPrefixLength(value, N - 1);
    std::memcpy(field.data(), value.data(), n);
    std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), '\0');
}

template <std::size_t N>
std::string FieldText(const std::array<char, N>& field) {
    return std::string(field.data(), strnlen(field.data(), N));
}

std::int32_t CopyPicture(std::vector<unsigned char>& field, const unsigned char* bytes,
                         std::uint32_t length) {
    if (bytes == nullptr || length == 0 || length > field.size())
        return 0;
    std::memcpy(field.data(), bytes, length);
    return static_cast<std::int32_t>(length);
}

bool IsCamera(const void* user) {
    return user != nullptr &&
           (user == EntryCamera1 || user == EntryCamera2 || user == ExitCamera1 || user == ExitCamera2);
}

}  // namespace

TCarnoCamera::TCarnoCamera() : Picture(kPictureBufferSize), PlatePicture(kPictureBufferSize) {}

TCarnoCamera::~TCarnoCamera() {
    Disconnect();
}

ICE_HANDLE TCarnoCamera::ConnectionHandle() const {
    std::lock_guard<std::mutex> lock(linkMutex_);
    return handle_;
}

PlateEvent TCarnoCamera::LatestEvent() const {
    std::lock_guard<std::mutex> lock(eventMutex_);
    PlateEvent event;
    event.laneCode = LaneCode;
    event.eventAddress = FieldText(EventAddress);
    event.plateText = FieldText(PlateText);
    event.plateColour = FieldText(PlateColour);
    event.picture.assign(reinterpret_cast<const char*>(Picture.data()),
                         static_cast<std::size_t>(PictureLength));
    event.platePicture.assign(reinterpret_cast<const char*>(PlatePicture.data()),
                              static_cast<std::size_t>(PlatePictureLength));
    event.resultRecord = ResultRecord;
    event.extensionBlock = ExtensionBlock;
    return event;
}

bool TCarnoCamera::Connect(const std::string& address, PreviewTarget* window) {
    if (ConnectionHandle() != 0)
        Disconnect();
    if (LaneCode == 0)
        return false;
    ICE_HANDLE handle = 0;
    {
        // Held while the link starts, so that an early event already sees the handle.
        std::lock_guard<std::mutex> lock(linkMutex_);
        handle_ = ICE_IPCSDK_OpenPreview(address.c_str(), 1, 1, window, &TCarnoCamera::PlateCallback, this);
        handle = handle_;
    }
    if (handle == 0)
        return false;
    const auto first = address.find_first_not_of(' ');
    Address = first == std::string::npos ? std::string()
                                         : address.substr(first, address.find_last_not_of(' ') - first + 1);
    return true;
}

void TCarnoCamera::Disconnect() {
    ICE_HANDLE handle = 0;
    {
        std::lock_guard<std::mutex> lock(linkMutex_);
        std::swap(handle, handle_);
    }
    if (handle == 0)
        return;
    ICE_IPCSDK_Close(handle);
    Online = false;
}

bool TCarnoCamera::RefreshStatus() {
    const ICE_HANDLE handle = ConnectionHandle();
    Online = handle != 0 && ICE_IPCSDK_GetStatus(handle) != 0;
    return Online;
}

bool TCarnoCamera::OpenGate() {
    const ICE_HANDLE handle = ConnectionHandle();
    if (handle == 0)
        return false;
    ICE_IPCSDK_OpenGate(handle);
    return true;
}

bool TCarnoCamera::Capture() {
    const ICE_HANDLE handle = ConnectionHandle();
    if (handle == 0)
        return false;
    std::vector<unsigned char> buffer(kCaptureCapacity);
    std::uint32_t length = 0;
    if (ICE_IPCSDK_Capture(handle, buffer.data(), kCaptureCapacity, &length) == 0)
        return false;
    SaveSnapshot(buffer.data(), length, Address, "Capture", false, nullptr, "");
    return true;
}

bool TCarnoCamera::SendSerial(const std::string& bytes) {
    const ICE_HANDLE handle = ConnectionHandle();
    if (handle == 0)
        return false;
    return ICE_IPCSDK_TransSerialPort(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size())) == 1;
}

bool TCarnoCamera::Broadcast(const std::string& voiceCodes) {
    const ICE_HANDLE handle = ConnectionHandle();
    if (handle == 0)
        return false;
    return ICE_IPCSDK_BroadcastGroup(handle, voiceCodes.c_str()) == 1;
}

bool TCarnoCamera::Speak(const std::string& text) {
    return SendLedFrame(text, VoiceFrame, 1);
}

bool TCarnoCamera::SendLedFrame(const std::string& text, int kind, int option) {
    if (ConnectionHandle() == 0)
        return false;
    const std::string logName = LedFrameLogName(kind);
    if (logName.empty())
        return false;
    const std::string frame = BuildLedFrame(Utf8ToGbk(text), kind, option);
    const bool sent = SendSerial(frame);
    DebugLogBytes(frame, logName);
    DebugLog(BytesToHex(frame), logName);
    return sent;
}

std::string TCarnoCamera::VoiceCode(const std::string& gbkPhrase) const {
    return gs::VoiceCode(gbkPhrase);
}

std::string TCarnoCamera::VoiceCodes(const std::string& gbkText) const {
    return gs::VoiceCodes(gbkText);
}

void TCarnoCamera::PlateCallback(void* user, const char* address, const char* plate, const char* colour,
                                 const unsigned char* picture, std::uint32_t pictureLength,
                                 const unsigned char* platePicture, std::uint32_t platePictureLength,
                                 std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                 std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                 std::uint32_t, std::uint32_t, const unsigned char* resultRecord) {
    if (!IsCamera(user))
        return;
    auto* camera = static_cast<TCarnoCamera*>(user);
    camera->TakeEvent(address, plate, colour, picture, pictureLength, platePicture, platePictureLength,
                      resultRecord);
    PlateEvent event = camera->LatestEvent();
    camera->Announce(event.plateText);
    if (LaneEventSink* sink = g_sink.load())
        sink->PostLanePlate(camera->LaneCode, std::move(event));
}

void TCarnoCamera::TakeEvent(const char* address, const char* plate, const char* colour,
                             const unsigned char* picture, std::uint32_t pictureLength,
                             const unsigned char* platePicture, std::uint32_t platePictureLength,
                             const unsigned char* resultRecord) {
    std::lock_guard<std::mutex> lock(eventMutex_);
    CopyText(EventAddress, address);
    CopyText(PlateText, plate);
    CopyText(PlateColour, colour);
    PictureLength = CopyPicture(Picture, picture, pictureLength);
    PlatePictureLength = CopyPicture(PlatePicture, platePicture, platePictureLength);
    if (resultRecord != nullptr) {
        std::memcpy(ResultRecord.data(), resultRecord, ResultRecord.size());
        if (RecordHasExtension(ResultRecord.data())) {
            if (const unsigned char* block = ExtensionBlockOf(resultRecord)) {
                std::memcpy(ExtensionBlock.data(), block, ExtensionBlock.size());
            }
        }
    }
}

void TCarnoCamera::Announce(const std::string& gbkPlate) {
    const bool entry = LaneCode == 1 || LaneCode == 2;
    const std::string phrase = Utf8ToGbk(entry ? "已进场" : "已出场");
    const std::string board = gbkPlate + Utf8ToGbk(entry ? " 已入场" : " 已出场");
    Broadcast(VoiceCodes(gbkPlate) + "," + VoiceCode(phrase));
    SendSerial(board);
}

void StartCameras(LaneEventSink* sink) {
    g_sink.store(sink);
    ICE_IPCSDK_Init();
    EntryCamera1 = new TCarnoCamera;
    EntryCamera1->LaneCode = 1;
    EntryCamera2 = new TCarnoCamera;
    EntryCamera2->LaneCode = 2;
    ExitCamera1 = new TCarnoCamera;
    ExitCamera1->LaneCode = 11;
    ExitCamera2 = new TCarnoCamera;
    ExitCamera2->LaneCode = 12;
}

void StopCameras() {
    TCarnoCamera** cameras[] = {&EntryCamera1, &EntryCamera2, &ExitCamera1, &ExitCamera2};
    // No callback may run while the objects go, as it looks at all four.
    for (TCarnoCamera** camera : cameras) {
        if (*camera != nullptr)
            (*camera)->Disconnect();
    }
    for (TCarnoCamera** camera : cameras) {
        delete *camera;
        *camera = nullptr;
    }
    ICE_IPCSDK_Fini();
    g_sink.store(nullptr);
}

}  // namespace gs
