#pragma once

#include "camera/CameraProtocol.h"

#include <array>
#include <cstdint>
#include <string>

namespace gs {

inline constexpr int kExtensionFloatCount = 20;
using ExtensionFloats = std::array<float, kExtensionFloatCount>;

// One plate event of one lane camera, copied for the window thread: the
// values the camera's event fields held right after the event was taken in.
// Texts are GBK as the camera sent them, cut to their fields.
struct PlateEvent {
    int laneCode = 0;
    std::string eventAddress;
    std::string plateText;
    std::string plateColour;
    std::string picture;       // JPEG, empty when the event had none (or it was refused as too large)
    std::string platePicture;  // JPEG close-up, likewise
    std::array<unsigned char, kResultRecordSize> resultRecord{};
    std::array<unsigned char, kExtensionBlockSize> extensionBlock{};
    // The lane handled this plate moments ago, so the read was announced nowhere
    // (LaneEventSink::HoldsBack).
    bool heldBack = false;

    // The extension field of the result record (byte 132) is not zero.
    bool HasExtension() const;
    // The zero-terminated text at the start of the extension block (GBK).
    std::string ExtensionText() const;
    // The twenty floats at byte 108 of the extension block.
    ExtensionFloats Floats() const;
};

// Reads the extension field, the text and the floats from raw bytes.
bool RecordHasExtension(const unsigned char* resultRecord);
std::string ExtensionTextOf(const unsigned char* extensionBlock);
ExtensionFloats ExtensionFloatsOf(const unsigned char* extensionBlock);

}  // namespace gs
