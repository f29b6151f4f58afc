// A camera's byte stream of any content, cut into pieces as the network may
// cut it: the frame reader and the plate event decoding must refuse what is
// wrong without reading past a buffer, and what they accept must make sense.

#include "camera/CameraProtocol.h"
#include "camera/PlateEvent.h"
#include "camera/Snapshot.h"
#include "util/GbkText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// A camera's text made part of a picture's file name stays one harmless name.
void CheckFileNamePart(const std::string& gbk) {
    const std::string part = gs::SafeFileNamePart(gs::GbkToUtf8(gbk));
    for (const char c : part) {
        const auto b = static_cast<unsigned char>(c);
        Require(c != '/' && c != '\\' && b >= 0x20 && b != 0x7F);
    }
    Require(part != "." && part != "..");
}

// The fields of a decoded event as the lane camera takes them in.
void TakeIn(const gs::PlateEventMessage& event, const std::string& payload) {
    Require(event.address.size() <= 255 && event.plate.size() <= 255 && event.colour.size() <= 255);
    Require(!event.hasExtension || event.hasRecord);
    Require(event.record.size() == (event.hasRecord ? gs::kResultRecordSize : 0));
    Require(event.extension.size() == (event.hasExtension ? gs::kExtensionBlockSize : 0));
    if (event.hasRecord)
        gs::RecordHasExtension(reinterpret_cast<const unsigned char*>(event.record.data()));
    CheckFileNamePart(event.address);
    CheckFileNamePart(event.plate);
    if (event.hasExtension) {
        const auto* block = reinterpret_cast<const unsigned char*>(event.extension.data());
        Require(gs::ExtensionTextOf(block).size() < gs::kExtensionBlockSize);
        CheckFileNamePart(gs::ExtensionTextOf(block));
        gs::ExtensionFloatsOf(block);
    }
    // A payload that decodes is the encoding of what it decoded to, byte for byte.
    Require(gs::EncodePlateEvent(event) == payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses the piece size, the rest is the stream.
    const std::size_t piece = 1 + data[0] % 64;
    const char* stream = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    // A small limit, so that the fuzzer reaches the over-limit refusal too.
    gs::FrameReader reader(4096);
    gs::Frame frame;
    std::size_t consumed = 0;
    for (std::size_t at = 0; at < length; at += piece) {
        reader.Append(stream + at, std::min(piece, length - at));
        gs::FrameReader::Result result;
        while ((result = reader.Next(frame)) == gs::FrameReader::Result::Frame) {
            consumed += gs::kFrameHeaderSize + frame.payload.size();
            Require(consumed <= at + std::min(piece, length - at));
            Require(frame.payload.size() <= 4096);
            if (frame.type == static_cast<std::uint8_t>(gs::MessageType::PlateEvent)) {
                gs::PlateEventMessage event;
                if (gs::DecodePlateEvent(frame.payload, event))
                    TakeIn(event, frame.payload);
            }
        }
        if (result == gs::FrameReader::Result::Bad) {
            Require(!reader.Error().empty());
            Require(reader.Next(frame) == gs::FrameReader::Result::Bad);
            return 0;
        }
    }
    // Also the whole stream as one plate event payload, without the framing.
    gs::PlateEventMessage event;
    const std::string payload(stream, length);
    if (gs::DecodePlateEvent(payload, event))
        TakeIn(event, payload);
    return 0;
}
