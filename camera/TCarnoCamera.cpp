/*
 * Drives the four lane cameras through the camera SDK and hands their plate events to the lane
 * event sink. StartCameras creates the cameras with lane codes 1, 2, 11 and 12 and stores the
 * sink. Connect or ConnectBridged opens a link that calls PlateCallback with the camera as user
 * data. TakeEvent copies each event into the camera's fixed fields under eventMutex_, and
 * LatestEvent reads them back as a PlateEvent. The event is announced on the camera unless the
 * sink holds it back, then posted to the sink; linkMutex_ guards the handle and fault log, and
 * StopCameras closes every link before destroying the cameras.
 */
#include "camera/TCarnoCamera.h"

#include "camera/Crc16.h"
#include "camera/Snapshot.h"
#include "camera/VoiceTable.h"
#include "util/DebugLog.h"
#include "util/GbkText.h"

#include <atomic>
#include <cstring>

namespace gs {

namespace {

// The owner of the four lane cameras. Filled by StartCameras and emptied by
// StopCameras on the window thread, while no link runs.
struct LaneCameraSet {
    std::unique_ptr<TCarnoCamera> entry1;
    std::unique_ptr<TCarnoCamera> entry2;
    std::unique_ptr<TCarnoCamera> exit1;
    std::unique_ptr<TCarnoCamera> exit2;
};

LaneCameraSet& TheCameras() {
    static LaneCameraSet cameras;
    return cameras;
}

// Loaded once per callback, so one callback uses a single sink throughout, even if StopCameras
// clears it meanwhile.
std::atomic<LaneEventSink*> g_sink{nullptr};

template <std::size_t N>
void CopyText(std::array<char, N>& field, const char* text) {
    // A null text is stored as empty.
    const std::string value = text == nullptr ? std::string() : std::string(text);
    // The limit N-1 keeps room for the zero byte that FieldText looks for. The fill also clears
    // any bytes an older, longer text left behind.
    const std::size_t n = GbkPrefixLength(value, N - 1);
    std::memcpy(field.data(), value.data(), n);
    std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), '\0');
}

template <std::size_t N>
std::string FieldText(const std::array<char, N>& field) {
    // strnlen stops at N, so a field with no zero byte still gives at most N characters.
    return std::string(field.data(), strnlen(field.data(), N));
}

std::int32_t CopyPicture(std::vector<unsigned char>& field, const unsigned char* bytes, std::uint32_t length,
                         CameraFaultLog* faults) {
    // A missing, empty or oversized picture gives length 0. LatestEvent then hands on an empty
    // picture, and the event itself goes on.
    if (bytes == nullptr || length == 0)
        return 0;
    if (length > field.size()) {
        if (faults != nullptr) {
            faults->Note("picture too large", "a picture of " + std::to_string(length) +
                                                  " bytes does not fit the event buffer of " +
                                                  std::to_string(field.size()) +
                                                  " bytes; the event goes on without it");
        }
        return 0;
    }
    std::memcpy(field.data(), bytes, length);
    return static_cast<std::int32_t>(length);
}

bool IsCamera(const void* user) {
    // The check is against the live cameras, so a callback whose user pointer no longer belongs to
    // one, for example after StopCameras reset them, is ignored.
    return user != nullptr && (user == EntryCamera1() || user == EntryCamera2() || user == ExitCamera1() ||
                               user == ExitCamera2());
}

}  // namespace

// Each picture buffer is allocated once at full size, and CopyPicture never grows it.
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
    // All fields are read under eventMutex_, so an event never mixes fields of two callbacks.
    // Pictures are cut to the stored lengths, not to the buffer size.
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
    return Open(address, [&] {
        // this becomes the user pointer that PlateCallback receives back and checks with IsCamera.
        return ICE_IPCSDK_OpenPreview(address.c_str(), 1, 1, window, &TCarnoCamera::PlateCallback, this);
    });
}

bool TCarnoCamera::ConnectBridged(const std::string& address, const BridgedCameraSettings& parts,
                                  PreviewTarget* window) {
    return Open(address, [&] {
        return ICE_IPCSDK_OpenBridged(address.c_str(), parts, 1, 1, window, &TCarnoCamera::PlateCallback,
                                      this);
    });
}

bool TCarnoCamera::Open(const std::string& address, const std::function<ICE_HANDLE()>& open) {
    if (ConnectionHandle() != 0)
        Disconnect();
    // A lane code of 0, as before StartCameras sets one, is refused after any old link has been
    // closed.
    if (LaneCode == 0)
        return false;
    ICE_HANDLE handle = 0;
    {
        // Held while the link starts, so that an early event already sees the handle.
        std::lock_guard<std::mutex> lock(linkMutex_);
        CameraEndpoint endpoint;
        // The fault log is replaced only when the address parses, so an unparsable address keeps
        // the previous log, or none.
        if (ParseCameraAddress(address, kDefaultCameraPort, endpoint))
            faults_ = std::make_shared<CameraFaultLog>(CameraDebugTopic(endpoint));
        handle_ = open();
        handle = handle_;
    }
    if (handle == 0)
        return false;
    // Address is stored trimmed of spaces, and only after the link opened. Capture uses it as the
    // folder name.
    const auto first = address.find_first_not_of(' ');
    Address = first == std::string::npos ? std::string()
                                         : address.substr(first, address.find_last_not_of(' ') - first + 1);
    return true;
}

void TCarnoCamera::Disconnect() {
    ICE_HANDLE handle = 0;
    {
        std::lock_guard<std::mutex> lock(linkMutex_);
        // The handle is cleared under the lock but closed outside it, so linkMutex_ is not held
        // during the SDK close call. A second Disconnect finds 0 and returns.
        std::swap(handle, handle_);
    }
    if (handle == 0)
        return;
    ICE_IPCSDK_Close(handle);
    Online = false;
}

bool TCarnoCamera::RefreshStatus() {
    const ICE_HANDLE handle = ConnectionHandle();
    // Online is false with no link; otherwise it follows the SDK's status answer.
    Online = handle != 0 && ICE_IPCSDK_GetStatus(handle) != 0;
    return Online;
}

std::shared_ptr<CameraFaultLog> TCarnoCamera::Faults() const {
    std::lock_guard<std::mutex> lock(linkMutex_);
    return faults_;
}

bool TCarnoCamera::OpenGate() {
    const ICE_HANDLE handle = ConnectionHandle();
    if (handle == 0)
        return false;
    // True means a request went out on a live link. The SDK's answer is not looked at.
    ICE_IPCSDK_PostOpenGate(handle);
    return true;
}

bool TCarnoCamera::OpenGateAndWait() {
    const ICE_HANDLE handle = ConnectionHandle();
    if (handle == 0)
        return false;
    // The SDK may wait up to kGateAnswerWaitMs here, but its result is again not used.
    ICE_IPCSDK_OpenGateWithin(handle, kGateAnswerWaitMs);
    return true;
}

bool TCarnoCamera::Capture() {
    const ICE_HANDLE handle = ConnectionHandle();
    if (handle == 0)
        return false;
    std::vector<unsigned char> buffer(kCaptureCapacity);
    std::uint32_t length = 0;
    // The SDK stores the picture size in length, and a call result of 0 means no picture.
    if (ICE_IPCSDK_Capture(handle, buffer.data(), kCaptureCapacity, &length) == 0)
        return false;
    // SaveSnapshot's result is not checked, so true means only that a picture was taken.
    SaveSnapshot(buffer.data(), length, Address, "Capture", false, nullptr, "");
    return true;
}

bool TCarnoCamera::SendSerial(const std::string& bytes) {
    const ICE_HANDLE handle = ConnectionHandle();
    if (handle == 0)
        return false;
    // Only an SDK answer of 1 counts as success.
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
    return DeliverLedFrame(text, kind, option, true);
}

void TCarnoCamera::PostLedFrame(const std::string& text, int kind, int option) {
    DeliverLedFrame(text, kind, option, false);
}

bool TCarnoCamera::DeliverLedFrame(const std::string& text, int kind, int option, bool waitForAnswer) {
    const ICE_HANDLE handle = ConnectionHandle();
    if (handle == 0)
        return false;
    const std::string logName = LedFrameLogName(kind);
    // Kinds without a log name are refused before any frame is built.
    if (logName.empty())
        return false;
    // Text arrives as UTF-8 and goes to the board as GBK.
    const std::string frame = BuildLedFrame(Utf8ToGbk(text), kind, option);
    const auto count = static_cast<std::uint32_t>(frame.size());
    const bool sent =
        waitForAnswer ? SendSerial(frame) : ICE_IPCSDK_PostSerialPort(handle, frame.data(), count) == 1;
    // The frame is logged, raw and as hex, whether or not it went out.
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
    // The twelve unnamed numbers are not used.
    if (!IsCamera(user))
        return;
    auto* camera = static_cast<TCarnoCamera*>(user);
    camera->TakeEvent(address, plate, colour, picture, pictureLength, platePicture, platePictureLength,
                      resultRecord);
    // The event is read back from the copied fields, so what is posted matches what LatestEvent
    // would give any other caller now.
    PlateEvent event = camera->LatestEvent();
    LaneEventSink* sink = g_sink.load();
    // A held-back plate is neither spoken nor shown, but it still reaches the sink with heldBack
    // set.
    event.heldBack = sink && sink->HoldsBack(camera->LaneCode, event.plateText);
    if (!event.heldBack)
        camera->Announce(event.plateText);
    if (sink)
        sink->PostLanePlate(camera->LaneCode, std::move(event));
}

void TCarnoCamera::TakeEvent(const char* address, const char* plate, const char* colour,
                             const unsigned char* picture, std::uint32_t pictureLength,
                             const unsigned char* platePicture, std::uint32_t platePictureLength,
                             const unsigned char* resultRecord) {
    // The fault log is fetched before eventMutex_ is taken, so linkMutex_ is never taken while
    // eventMutex_ is held.
    const std::shared_ptr<CameraFaultLog> faults = Faults();
    std::lock_guard<std::mutex> lock(eventMutex_);
    CopyText(EventAddress, address);
    CopyText(PlateText, plate);
    CopyText(PlateColour, colour);
    PictureLength = CopyPicture(Picture, picture, pictureLength, faults.get());
    PlatePictureLength = CopyPicture(PlatePicture, platePicture, platePictureLength, faults.get());
    if (resultRecord == nullptr)
        return;
    // A full ResultRecord.size() bytes are copied, so a non-null resultRecord must point to at
    // least that many.
    std::memcpy(ResultRecord.data(), resultRecord, ResultRecord.size());
    if (!RecordHasExtension(ResultRecord.data()))
        return;
    if (const unsigned char* block = ExtensionBlockOf(resultRecord)) {
        std::memcpy(ExtensionBlock.data(), block, ExtensionBlock.size());
        return;
    }
    // The field leads nowhere: what is marked present must be what was copied.
    std::memset(ResultRecord.data() + kExtensionFieldOffset, 0, sizeof(std::uint32_t));
    if (faults)
        faults->Note("bad result record",
                     "its extension field does not lead to an extension block; taken without");
}

void TCarnoCamera::Announce(const std::string& gbkPlate) {
    const bool entry = IsEntryLaneCode(LaneCode);
    // Entry lanes use the entered wording and exit lanes the left wording. The board text is the
    // GBK plate followed by those words, sent as raw serial bytes rather than as an LED frame.
    const std::string phrase = Utf8ToGbk(entry ? "已进场" : "已出场");
    const std::string board = gbkPlate + Utf8ToGbk(entry ? " 已入场" : " 已出场");
    const ICE_HANDLE handle = ConnectionHandle();
    if (handle == 0)
        return;
    // Sent without waiting for the answers (they do not matter here), so that
    // a camera answering slowly holds back none of the events behind this one.
    const std::string codes = VoiceCodes(gbkPlate) + "," + VoiceCode(phrase);
    ICE_IPCSDK_PostBroadcastGroup(handle, codes.c_str());
    ICE_IPCSDK_PostSerialPort(handle, board.data(), static_cast<std::uint32_t>(board.size()));
}

TCarnoCamera* EntryCamera1() {
    return TheCameras().entry1.get();
}

TCarnoCamera* EntryCamera2() {
    return TheCameras().entry2.get();
}

TCarnoCamera* ExitCamera1() {
    return TheCameras().exit1.get();
}

TCarnoCamera* ExitCamera2() {
    return TheCameras().exit2.get();
}

void StartCameras(LaneEventSink* sink) {
    g_sink.store(sink);
    // The sink is stored on every call, but the SDK and the cameras are set up only on the first
    // call.
    LaneCameraSet& cameras = TheCameras();
    if (cameras.entry1)
        return;
    ICE_IPCSDK_Init();
    const auto make = [](int laneCode) {
        auto camera = std::make_unique<TCarnoCamera>();
        camera->LaneCode = laneCode;
        return camera;
    };
    cameras.entry1 = make(1);
    cameras.entry2 = make(2);
    cameras.exit1 = make(11);
    cameras.exit2 = make(12);
}

void StopCameras() {
    LaneCameraSet& cameras = TheCameras();
    std::unique_ptr<TCarnoCamera>* all[] = {&cameras.entry1, &cameras.entry2, &cameras.exit1, &cameras.exit2};
    // No callback may run while the objects go, as it looks at all four.
    for (std::unique_ptr<TCarnoCamera>* camera : all) {
        if (*camera)
            (*camera)->Disconnect();
    }
    // Destroying a camera runs Disconnect again, which does nothing since its handle is already 0.
    for (std::unique_ptr<TCarnoCamera>* camera : all) camera->reset();
    // The SDK is shut down only after every camera object is gone, and the sink is cleared last.
    ICE_IPCSDK_Fini();
    g_sink.store(nullptr);
}

}  // namespace gs
