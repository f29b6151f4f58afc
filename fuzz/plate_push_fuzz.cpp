// A camera's pushed body of any bytes: the parser answers with a plate or a
// typed refusal, never reads past the body, and what it accepts makes sense.

#include "camera/PlatePush.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

bool IsJpegStart(const std::string& bytes) {
    return bytes.size() >= 3 && bytes.compare(0, 3, "\xFF\xD8\xFF") == 0;
}

bool IsTrimmed(const std::string& text) {
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    return text.empty() || (!isSpace(text.front()) && !isSpace(text.back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the mapping (plain or nested) and a small size limit.
    const bool nested = (data[0] & 1) != 0;
    const std::size_t maxBytes = 64 + static_cast<std::size_t>(data[0] >> 1) * 64;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

    gs::PushMapping mapping;
    if (nested) {
        mapping.plate = "/r/0/p~1l";
        mapping.time = "/r/0/t";
        mapping.picture = "/r/1";
    }
    const gs::PushParse result = gs::ParsePlatePush(body, mapping, maxBytes);
    if (const auto* plate = std::get_if<gs::PushedPlate>(&result)) {
        Require(body.size() <= maxBytes);
        Require(!plate->plate.empty() && IsTrimmed(plate->plate) && IsTrimmed(plate->colour));
        Require(plate->timeMs >= 0);
        Require(plate->picture.empty() || IsJpegStart(plate->picture));
        Require(plate->platePicture.empty() || IsJpegStart(plate->platePicture));
    } else {
        const auto& refused = std::get<gs::PushRefused>(result);
        Require(!refused.reason.empty());
        Require((refused.refusal == gs::PushRefusal::kTooLarge) == (body.size() > maxBytes));
        const int status = gs::HttpStatusOf(refused.refusal);
        Require(status == 400 || status == 413 || status == 415);
    }

    // The body as base64 text: what decodes encodes three bytes per four characters.
    std::string bytes;
    if (gs::DecodeBase64Strict(body, bytes))
        Require(bytes.size() * 4 <= body.size() * 3 && body.size() % 4 == 0);
    return 0;
}
