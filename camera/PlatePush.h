#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace gs {

// Where a camera maker puts each field of a pushed plate event, as JSON
// pointers (RFC 6901). The defaults read the plain shape
// {"plate": ..., "colour": ..., "time": ..., "picture": ..., "platePicture": ...}.
struct PushMapping {
    std::string plate = "/plate";
    std::string colour = "/colour";
    std::string time = "/time";
    std::string picture = "/picture";
    std::string platePicture = "/platePicture";
};

// True when the text is a JSON pointer by RFC 6901's syntax: empty, or
// '/'-separated tokens in which every '~' is followed by '0' or '1'.
bool IsValidJsonPointer(std::string_view pointer);

// A plate event read from a camera's push.
struct PushedPlate {
    std::string plate;         // UTF-8, surrounding white space removed, never empty
    std::string colour;        // UTF-8, trimmed; empty when the camera sent none
    std::int64_t timeMs = 0;   // Unix milliseconds; 0 when the camera sent no time ("now")
    std::string picture;       // JPEG bytes; empty when the camera sent none
    std::string platePicture;  // JPEG close-up bytes; likewise
};

enum class PushRefusal {
    kTooLarge,   // the body is larger than the limit
    kMalformed,  // not JSON, nested too deep, a field of the wrong type, bad base64, an unreadable time
    kNoPlate,    // the plate is missing, null or blank
    kNotJpeg,    // a picture whose bytes do not start with FF D8 FF
};

struct PushRefused {
    PushRefusal refusal = PushRefusal::kMalformed;
    std::string reason;  // short, for the camera's fault log
};

using PushParse = std::variant<PushedPlate, PushRefused>;

inline constexpr std::size_t kMaxPushBytes = 8 * 1024 * 1024;
// Bodies whose arrays and objects nest deeper than this are refused as kMalformed.
inline constexpr int kMaxPushNesting = 64;

// Reads one pushed plate event. Fields are found by the mapping's pointers;
// null counts as absent. Times are text "yyyy-MM-dd HH:mm:ss" in the
// process's local time zone, or Unix seconds or milliseconds as a number or
// a string of digits (values below 10^11 are seconds). Pictures are strict
// base64, optionally behind a "data:<type>;base64," prefix. A mapping pointer
// of invalid syntax refuses the body as kMalformed.
// Pure function: safe from any thread, never throws (except std::bad_alloc).
PushParse ParsePlatePush(std::string_view body, const PushMapping& mapping,
                         std::size_t maxBytes = kMaxPushBytes);

// The HTTP status to answer a refused push with: 413, 400, 400, 415.
int HttpStatusOf(PushRefusal refusal);

// Strict base64 (RFC 4648 alphabet, padded to a multiple of four, no white
// space, zero pad bits); false on any fault.
bool DecodeBase64Strict(std::string_view text, std::string& bytes);

}  // namespace gs
