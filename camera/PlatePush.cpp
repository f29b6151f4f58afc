/*
 * Turns a JSON push body into a PushedPlate, or into a PushRefused holding a refusal kind and a
 * reason. ParsePlatePush checks the size, the mapping's pointers and the nesting before parsing,
 * then reads plate, colour, time and both pictures at the mapped pointers; the first failing check
 * decides the refusal. HttpStatusOf gives the answer's status. Times are epoch seconds or
 * milliseconds, as numbers or digit strings, or local "yyyy-MM-dd HH:mm:ss"; pictures are base64,
 * optionally as a data URL.
 */
#include "camera/PlatePush.h"

#include "util/Clock.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <optional>
#include <utility>

namespace gs {
namespace {

using nlohmann::json;

// Before 2200-01-01 00:00:00 UTC: later times are not a camera's clock, and the
// station's clock (nanoseconds since 1970) cannot hold a time past 2262.
constexpr int kLatestYear = 2199;
constexpr std::int64_t kLatestMs = 7258118399999;
// Below this a number is taken as seconds: 10^11 s is the year 5138, 10^11 ms is 1973.
constexpr std::uint64_t kSecondsBelow = 100000000000ULL;

PushRefused Refuse(PushRefusal refusal, std::string reason) {
    return PushRefused{refusal, std::move(reason)};
}

// nlohmann's parser recurses per level, so hostile nesting is refused before it runs.
bool NestsDeeperThan(std::string_view body, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : body) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Brackets inside strings are skipped, escaped quotes included, so text such as "[[["
            // never counts. A stray closing bracket at depth zero is ignored and left for the
            // parser to refuse.
            if (++depth > limit)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

std::string Trimmed(const std::string& text) {
    constexpr const char* kSpace = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The value at the pointer, or nullptr when it is absent or null.
const json* Find(const json& document, const std::string& pointer) {
    try {
        // A json exception from an unusable pointer counts as absent, like a missing or null
        // value.
        const json::json_pointer where(pointer);
        if (!document.contains(where))
            return nullptr;
        const json& value = document.at(where);
        return value.is_null() ? nullptr : &value;
    } catch (const json::exception&) {
        return nullptr;
    }
}

bool ReadDigits(std::string_view digits, std::uint64_t& value) {
    if (digits.empty())
        return false;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be digits: a sign, a blank, a trailing character or a value over 64 bits
    // fails.
    return error == std::errc() && end == digits.data() + digits.size();
}

bool EpochToMs(std::uint64_t number, std::int64_t& ms) {
    // Example: 1,700,000,000 is below the threshold and becomes 1,700,000,000,000 ms, while
    // 1,700,000,000,000 is kept as milliseconds. The multiplication cannot overflow, since the
    // number is below 10^11.
    const std::uint64_t asMs = number < kSecondsBelow ? number * 1000 : number;
    if (asMs > static_cast<std::uint64_t>(kLatestMs))
        return false;
    ms = static_cast<std::int64_t>(asMs);
    return true;
}

int TwoOrFourDigits(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// "yyyy-MM-dd HH:mm:ss" in local time.
bool LocalTextToMs(std::string_view text, std::int64_t& ms) {
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':')
        return false;
    const int year = TwoOrFourDigits(text, 0, 4);
    const int month = TwoOrFourDigits(text, 5, 2);
    const int day = TwoOrFourDigits(text, 8, 2);
    const int hour = TwoOrFourDigits(text, 11, 2);
    const int minute = TwoOrFourDigits(text, 14, 2);
    const int second = TwoOrFourDigits(text, 17, 2);
    static constexpr int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // TwoOrFourDigits gives -1 for a non-digit, which these range checks reject. They run before
    // kDaysIn is indexed, so a month of -1 or 13 never reaches it. Example: 2024-02-29 passes as a
    // leap day; 2100-02-29 fails, since 2100 is divisible by 100 but not by 400.
    if (year < 1970 || year > kLatestYear || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59)
        return false;
    if (day > kDaysIn[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0))
        return false;
    // Before the epoch (or not a time mktime can give) is no time of a camera.
    ms = UnixMs(LocalTime(year, month, day, hour, minute, second));
    return ms >= 0 && ms <= kLatestMs;
}

bool ReadTime(const json& value, std::int64_t& ms) {
    // nlohmann keeps every non-negative JSON integer as unsigned, so any epoch number written as a
    // plain integer takes this branch.
    if (value.is_number_unsigned())
        return EpochToMs(value.get<std::uint64_t>(), ms);
    if (!value.is_string())
        return false;  // negative, fractional, or not a time at all
    const std::string& text = value.get_ref<const std::string&>();
    std::uint64_t number = 0;
    // A string of digits only is read as an epoch number, like a JSON number; anything else must
    // be the local date-time text.
    if (ReadDigits(text, number))
        return EpochToMs(number, ms);
    return LocalTextToMs(text, ms);
}

// Reads an optional text field; false when it is there but not a string.
bool ReadText(const json& document, const std::string& pointer, std::string& text) {
    // An absent or null field leaves text unchanged; a present string is stored trimmed of white
    // space.
    const json* value = Find(document, pointer);
    if (value == nullptr)
        return true;
    if (!value->is_string())
        return false;
    text = Trimmed(value->get_ref<const std::string&>());
    return true;
}

bool IsJpeg(const std::string& bytes) {
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF;
}

// An optional picture; an empty text counts as none.
std::optional<PushRefused> ReadPicture(const json& document, const std::string& pointer, const char* name,
                                       std::string& bytes) {
    const json* value = Find(document, pointer);
    if (value == nullptr)
        return std::nullopt;
    if (!value->is_string())
        return Refuse(PushRefusal::kMalformed, std::string(name) + " is not a string");
    std::string_view text = value->get_ref<const std::string&>();
    // In a data URL everything up to ";base64," is skipped without looking at the media type; the
    // JPEG check below decides instead.
    if (text.rfind("data:", 0) == 0) {
        constexpr std::string_view kBase64Mark = ";base64,";
        const std::size_t mark = text.find(kBase64Mark);
        if (mark == std::string_view::npos)
            return Refuse(PushRefusal::kMalformed, std::string(name) + " data URL is not base64");
        text.remove_prefix(mark + kBase64Mark.size());
    }
    // An empty string, also a data URL with nothing after the marker, counts as no picture and
    // leaves bytes untouched.
    if (text.empty())
        return std::nullopt;
    if (!DecodeBase64Strict(text, bytes))
        return Refuse(PushRefusal::kMalformed, std::string(name) + " is not valid base64");
    // Only the three leading bytes of a JPEG are checked; the rest of the picture is not validated
    // here.
    if (!IsJpeg(bytes))
        return Refuse(PushRefusal::kNotJpeg, std::string(name) + " is not a JPEG");
    return std::nullopt;
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

bool IsValidJsonPointer(std::string_view pointer) {
    // The empty pointer names the whole document. Otherwise the pointer starts with '/', and each
    // '~' must be followed by 0 or 1, so a bad mapping is refused with a reason.
    if (pointer.empty())
        return true;
    if (pointer.front() != '/')
        return false;
    for (std::size_t i = 0; i < pointer.size(); ++i) {
        if (pointer[i] == '~' &&
            (i + 1 == pointer.size() || (pointer[i + 1] != '0' && pointer[i + 1] != '1')))
            return false;
    }
    return true;
}

bool DecodeBase64Strict(std::string_view text, std::string& bytes) {
    bytes.clear();
    if (text.size() % 4 != 0)
        return false;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    bytes.reserve(text.size() / 4 * 3);
    const std::size_t dataLength = text.size() - padding;
    std::uint32_t bits = 0;
    int bitCount = 0;
    for (std::size_t i = 0; i < dataLength; ++i) {
        const int value = Base64Value(text[i]);
        if (value < 0)
            return false;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        bitCount += 6;
        // Each digit adds six bits, and a byte is emitted whenever eight are gathered. Example
        // "TWE=": T, W and E give 19, 22 and 4, emitting 77 after W and 97 after E, with 2 pad
        // bits left that are zero. "TWF=" leaves 1 there and is refused. Unsigned wrap of bits
        // only drops high bits already emitted.
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes.push_back(static_cast<char>((bits >> bitCount) & 0xFF));
        }
    }
    // What is left over are pad bits, which a canonical encoder leaves zero.
    return (bits & ((1U << bitCount) - 1)) == 0;
}

PushParse ParsePlatePush(std::string_view body, const PushMapping& mapping, std::size_t maxBytes) {
    // The size check runs first, so an oversized body is refused without being scanned; the
    // nesting scan then runs before the parser recurses.
    if (body.size() > maxBytes)
        return Refuse(PushRefusal::kTooLarge,
                      "body of " + std::to_string(body.size()) + " bytes over " + std::to_string(maxBytes));
    for (const std::string* pointer :
         {&mapping.plate, &mapping.colour, &mapping.time, &mapping.picture, &mapping.platePicture}) {
        if (!IsValidJsonPointer(*pointer))
            return Refuse(PushRefusal::kMalformed, "mapping pointer '" + *pointer + "' is invalid");
    }
    if (NestsDeeperThan(body, kMaxPushNesting))
        return Refuse(PushRefusal::kMalformed, "nested deeper than " + std::to_string(kMaxPushNesting));
    const json document = json::parse(body.begin(), body.end(), nullptr, false);
    if (document.is_discarded())
        return Refuse(PushRefusal::kMalformed, "not JSON");

    PushedPlate pushed;
    const json* plate = Find(document, mapping.plate);
    // A missing or null plate is kNoPlate, a non-string plate kMalformed, and a plate of only
    // white space kNoPlate again.
    if (plate == nullptr)
        return Refuse(PushRefusal::kNoPlate, "no plate");
    if (!plate->is_string())
        return Refuse(PushRefusal::kMalformed, "plate is not a string");
    pushed.plate = Trimmed(plate->get_ref<const std::string&>());
    if (pushed.plate.empty())
        return Refuse(PushRefusal::kNoPlate, "blank plate");
    if (!ReadText(document, mapping.colour, pushed.colour))
        return Refuse(PushRefusal::kMalformed, "colour is not a string");
    // An absent or null time leaves timeMs as it was; only a time present but unreadable refuses
    // the push.
    if (const json* time = Find(document, mapping.time); time != nullptr && !ReadTime(*time, pushed.timeMs))
        return Refuse(PushRefusal::kMalformed, "time cannot be read");
    // The picture is checked before the plate picture, so when both are bad the reason names the
    // picture.
    if (auto refused = ReadPicture(document, mapping.picture, "picture", pushed.picture))
        return *refused;
    if (auto refused = ReadPicture(document, mapping.platePicture, "plate picture", pushed.platePicture))
        return *refused;
    return pushed;
}

int HttpStatusOf(PushRefusal refusal) {
    // Example: an oversized body gives 413 and a non-JPEG picture 415; both malformed bodies and
    // missing plates give 400.
    switch (refusal) {
        case PushRefusal::kTooLarge:
            return 413;
        case PushRefusal::kNotJpeg:
            return 415;
        case PushRefusal::kMalformed:
        case PushRefusal::kNoPlate:
            return 400;
    }
    return 400;
}

}  // namespace gs
