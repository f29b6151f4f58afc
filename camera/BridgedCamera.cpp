/*
 * Builds one lane camera from up to three optional parts made from its address settings: a serial
 * board, a relay and an RTSP stream. Gate, serial, voice, capture and online requests go to
 * whichever parts exist. TakePush checks a plate push, records its time and picture, and queues it
 * under a byte cap. A dispatcher thread started by Start() hands queued plates one at a time to
 * the C-style callback, with the text in GBK. Stop() sets stopping_, which nothing clears, so a
 * stopped camera never dispatches again.
 */
#include "camera/BridgedCamera.h"

#include "camera/LedFrame.h"
#include "camera/ModbusRelay.h"
#include "camera/RtspStream.h"
#include "camera/SerialBoard.h"
#include "camera/VoiceTable.h"
#include "util/GbkText.h"

#include <algorithm>
#include <cstdlib>

namespace gs {

namespace {

// Pictures a second handed to the preview: enough to see a truck move, cheap
// to decode for four cameras.
constexpr int kPreviewFramesPerSecond = 5;

const char* RefusalName(PushRefusal refusal) {
    switch (refusal) {
        case PushRefusal::kTooLarge:
            return "too large";
        case PushRefusal::kMalformed:
            return "malformed";
        case PushRefusal::kNoPlate:
            return "no plate";
        case PushRefusal::kNotJpeg:
            return "not JPEG";
    }
    return "refused";
}

// Used both when a plate is queued and when it is taken off, so queuedBytes_ goes down by exactly
// what it went up.
std::size_t BytesOf(const PushedPlate& plate) {
    return plate.plate.size() + plate.colour.size() + plate.picture.size() + plate.platePicture.size();
}

// The pointer borrows the string's storage and stays valid only while that string lives unchanged,
// here for the length of the callback.
const unsigned char* Bytes(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

// Splits codes at commas and appends the words of each clip whose number parses completely and
// lies from 0 to kVoiceClipCount - 1; empty, negative, out-of-range or partly numeric pieces such
// as "3a" are skipped. For "4,12" the pieces are "4" (at 0) and "12" (at 2, with npos clamped to
// 4); then at becomes 5 and the loop ends.
std::string VoiceWordsOf(const std::string& codes) {
    std::string words;
    std::size_t at = 0;
    while (at <= codes.size()) {
        const std::size_t comma = std::min(codes.find(',', at), codes.size());
        const std::string code = codes.substr(at, comma - at);
        char* end = nullptr;
        const long clip = std::strtol(code.c_str(), &end, 10);
        if (!code.empty() && end == code.c_str() + code.size() && clip >= 0 && clip < kVoiceClipCount)
            words += VoiceTable()[static_cast<std::size_t>(clip)];
        at = comma + 1;
    }
    return words;
}

// A part is built only when its setting is non-empty and readable; otherwise the fault is noted
// and its pointer stays null, which every method below checks before use.
BridgedCamera::BridgedCamera(Options options) : options_(std::move(options)) {
    const BridgedCameraSettings& parts = options_.parts;
    const auto badAddress = [this](const char* part, const std::string& text) {
        options_.faults->Note("bad address", std::string("the ") + part + " address \"" + text +
                                                 "\" cannot be read; the camera goes on without it");
    };
    if (!parts.board.empty()) {
        if (const std::optional<CameraEndpoint> endpoint = ParseBoardAddress(parts.board)) {
            SerialBoard::Options board;
            board.endpoint = *endpoint;
            board.faults = options_.faults;
            board_ = std::make_unique<SerialBoard>(board);
        } else {
            badAddress("board", parts.board);
        }
    }
    if (!parts.relay.empty()) {
        if (const std::optional<RelayAddress> address = ParseRelayAddress(parts.relay)) {
            ModbusRelay::Options relay;
            relay.address = *address;
            relay.pulseMs = parts.pulseMs;
            relay.faults = options_.faults;
            // Read the coil now and then, so that an idle lane's camera still shows online.
            relay.probeMs = std::clamp(parts.onlineSeconds * 500, 1000, 10000);
            relay_ = std::make_unique<ModbusRelay>(relay);
        } else {
            badAddress("relay", parts.relay);
        }
    }
    if (!parts.rtsp.empty()) {
        if (parts.rtsp.rfind("rtsp://", 0) == 0) {
            RtspStream::Options stream;
            stream.url = parts.rtsp;
            stream.framesPerSecond = kPreviewFramesPerSecond;
            // With the preview off, the stream still runs without a target, so Capture and Online
            // can still use its frames.
            stream.target = options_.preview ? options_.target : nullptr;
            stream.faults = options_.faults;
            stream_ = std::make_unique<RtspStream>(stream);
        } else {
            badAddress("RTSP", parts.rtsp);
        }
    }
}

BridgedCamera::~BridgedCamera() {
    Stop();
}

// The parts start first. The joinable test keeps a second Start from making a second thread, and
// once Stop has run no dispatcher is started again.
void BridgedCamera::Start() {
    if (board_)
        board_->Start();
    if (relay_)
        relay_->Start();
    if (stream_)
        stream_->Start();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!dispatcher_.joinable() && !stopping_)
        dispatcher_ = std::thread([this] { DispatchLoop(); });
}

// stopping_ is set under the mutex so the dispatcher's wait predicate cannot miss it. The thread
// is joined before the parts stop, and a second call, as from the destructor after an explicit
// Stop, finds nothing to join.
void BridgedCamera::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (dispatcher_.joinable())
        dispatcher_.join();
    if (stream_)
        stream_->Stop();
    if (relay_)
        relay_->Stop();
    if (board_)
        board_->Stop();
}

// A default time point means nothing has arrived yet; with onlineSeconds 10, a sign 9 s old counts
// and one 11 s old does not.
bool BridgedCamera::Recent(Clock::time_point at) const {
    return at != Clock::time_point() &&
           Clock::now() - at <= std::chrono::seconds(options_.parts.onlineSeconds);
}

bool BridgedCamera::Online() const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (Recent(lastPush_))
            return true;
    }
    if (stream_) {
        if (const auto at = stream_->LastFrameAt(); at && Recent(*at))
            return true;
    }
    if (relay_) {
        if (const auto at = relay_->LastAnswerAt(); at && Recent(*at))
            return true;
    }
    return false;
}

// False when there is no relay; the wait is capped by commandTimeoutMs, so 5000 against a timeout
// of 2000 pulses with 2000.
bool BridgedCamera::OpenGate(int waitMs) {
    return relay_ && relay_->Pulse(std::min(waitMs, options_.commandTimeoutMs));
}

bool BridgedCamera::PostOpenGate() {
    return relay_ && relay_->PostPulse();
}

// The stream's current picture comes first; without one, the last pushed picture is copied, and an
// empty copy means there is no picture.
bool BridgedCamera::Capture(std::string& jpeg) {
    if (stream_ && stream_->CaptureJpeg(jpeg))
        return true;
    std::lock_guard<std::mutex> lock(mutex_);
    jpeg = lastPicture_;
    return !jpeg.empty();
}

bool BridgedCamera::SendSerial(const std::string& bytes) {
    return board_ && board_->Send(bytes, options_.commandTimeoutMs);
}

bool BridgedCamera::PostSerial(const std::string& bytes) {
    return board_ && board_->Post(bytes);
}

// Nothing is sent when no code maps to a clip, so a list of unknown codes returns false without
// touching the board.
bool BridgedCamera::Broadcast(const std::string& codes) {
    const std::string words = VoiceWordsOf(codes);
    return !words.empty() && SendSerial(BuildLedFrame(Utf8ToGbk(words), VoiceFrame, 1));
}

bool BridgedCamera::PostBroadcast(const std::string& codes) {
    const std::string words = VoiceWordsOf(codes);
    return !words.empty() && PostSerial(BuildLedFrame(Utf8ToGbk(words), VoiceFrame, 1));
}

// The first session is the initial connection: 0 or 1 session gives 0, and 4 sessions give 3.
std::uint64_t BridgedCamera::Reconnects() const {
    const long sessions = stream_ ? stream_->Sessions() : 0;
    return sessions > 1 ? static_cast<std::uint64_t>(sessions - 1) : 0;
}

// Returns the HTTP status for the pusher: 403 for another sender, the parse refusal's status, 503
// while stopping or when the queue is full, otherwise 200. The push time and picture are recorded
// before the queue check, so a push refused for space still keeps Online and Capture current.
int BridgedCamera::TakePush(const std::string& fromAddress, const std::string& body) {
    if (fromAddress != options_.parts.pushFrom) {
        NoteRefused(fromAddress, 403, "other address", "it pushes from " + options_.parts.pushFrom + " only");
        return 403;
    }
    PushParse parsed = ParsePlatePush(body, options_.parts.mapping);
    if (const auto* refused = std::get_if<PushRefused>(&parsed)) {
        const int status = HttpStatusOf(refused->refusal);
        NoteRefused(fromAddress, status, RefusalName(refused->refusal), refused->reason);
        return status;
    }
    PushedPlate& plate = std::get<PushedPlate>(parsed);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return 503;
        lastPush_ = Clock::now();
        if (!plate.picture.empty())
            lastPicture_ = plate.picture;
        if (!options_.events)
            return 200;
        const std::size_t bytes = BytesOf(plate);
        if (queuedBytes_ + bytes > kMaxQueuedEventBytes) {
            options_.faults->Note("push refused", "503 for a push from " + fromAddress +
                                                      ": the events before it still wait for the station");
            return 503;
        }
        queuedBytes_ += bytes;
        events_.push_back(std::move(plate));
    }
    changed_.notify_all();
    return 200;
}

void BridgedCamera::NoteRefused(const std::string& fromAddress, int status, const std::string& why,
                                const std::string& reason) {
    // One kind per cause, so that a camera refused for one cause still shows the others.
    options_.faults->Note("push refused: " + why,
                          std::to_string(status) + " for a push from " + fromAddress + ": " + reason);
}

// Each event is moved out under the lock and delivered outside it, so a slow callback does not
// block TakePush. On stop, the events still queued are counted in the fault and dropped.
void BridgedCamera::DispatchLoop() {
    for (;;) {
        PushedPlate plate;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !events_.empty(); });
            if (stopping_) {
                if (!events_.empty())
                    options_.faults->Note("events lost",
                                          std::to_string(events_.size()) +
                                              " pushed events not handed on: the camera was closed");
                return;
            }
            plate = std::move(events_.front());
            events_.pop_front();
            queuedBytes_ -= BytesOf(plate);
        }
        Deliver(plate);
    }
}

// With no callback, the plate is dropped. The GBK strings and the picture bytes live until the
// callback returns.
void BridgedCamera::Deliver(const PushedPlate& plate) const {
    if (options_.callback == nullptr)
        return;
    const std::string gbkPlate = Utf8ToGbk(plate.plate);
    const std::string gbkColour = Utf8ToGbk(plate.colour);
    options_.callback(options_.user, options_.address.c_str(), gbkPlate.c_str(), gbkColour.c_str(),
                      Bytes(plate.picture), static_cast<std::uint32_t>(plate.picture.size()),
                      Bytes(plate.platePicture), static_cast<std::uint32_t>(plate.platePicture.size()), 0, 0,
                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
}

}  // namespace gs
