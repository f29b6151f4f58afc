/*
 * Reads the extension parts of a camera result record and extension block from raw bytes; the
 * PlateEvent members apply the same readers to the event's own arrays.
 */
#include "camera/PlateEvent.h"

#include <cstring>

namespace gs {
namespace {

constexpr std::size_t kFloatsOffset = 108;

}  // namespace

bool RecordHasExtension(const unsigned char* resultRecord) {
    std::uint32_t field = 0;
    // memcpy reads the field without assuming alignment, in host byte order.
    std::memcpy(&field, resultRecord + kExtensionFieldOffset, sizeof field);
    return field != 0;
}

std::string ExtensionTextOf(const unsigned char* extensionBlock) {
    const char* text = reinterpret_cast<const char*>(extensionBlock);
    // strnlen caps the text at the float area, so a block with no zero byte gives at most 108
    // characters.
    return std::string(text, strnlen(text, kFloatsOffset));
}

ExtensionFloats ExtensionFloatsOf(const unsigned char* extensionBlock) {
    ExtensionFloats floats{};
    std::memcpy(floats.data(), extensionBlock + kFloatsOffset, sizeof(float) * floats.size());
    return floats;
}

bool PlateEvent::HasExtension() const {
    return RecordHasExtension(resultRecord.data());
}

std::string PlateEvent::ExtensionText() const {
    return ExtensionTextOf(extensionBlock.data());
}

ExtensionFloats PlateEvent::Floats() const {
    return ExtensionFloatsOf(extensionBlock.data());
}

}  // namespace gs
