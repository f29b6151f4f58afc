/*
 * Turns each camera operation into one request on the CameraLink. Success means the camera's reply
 * status is Ok, and Capture hands back the reply body as the picture.
 */
#include "camera/NativeCamera.h"

namespace gs {

NativeCamera::NativeCamera(CameraLink::Options options)
    : timings_(options.timings), link_(std::move(options)) {}

bool NativeCamera::Command(MessageType type, const std::string& payload, int timeoutMs, std::string* data) {
    ReplyStatus status = ReplyStatus::Failed;
    std::string reply;
    // A request that fails, or that comes back with any status other than Ok, returns false and
    // leaves data untouched.
    if (!link_.Request(type, payload, timeoutMs, status, reply) || status != ReplyStatus::Ok)
        return false;
    if (data != nullptr)
        *data = std::move(reply);
    return true;
}

bool NativeCamera::OpenGate(int waitMs) {
    // A wait at least as long as the command timeout is cut to that timeout; a shorter wait goes
    // through RequestBriefly instead.
    if (waitMs >= timings_.commandTimeoutMs)
        return Command(MessageType::OpenGate, {}, timings_.commandTimeoutMs);
    ReplyStatus status = ReplyStatus::Failed;
    std::string reply;
    return link_.RequestBriefly(MessageType::OpenGate, {}, waitMs, status, reply) &&
           status == ReplyStatus::Ok;
}

bool NativeCamera::Capture(std::string& jpeg) {
    return Command(MessageType::Capture, {}, timings_.captureTimeoutMs, &jpeg);
}

bool NativeCamera::SendSerial(const std::string& bytes) {
    return Command(MessageType::Serial, bytes, timings_.commandTimeoutMs);
}

bool NativeCamera::Broadcast(const std::string& codes) {
    return Command(MessageType::Broadcast, codes, timings_.commandTimeoutMs);
}

}  // namespace gs
