#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <unordered_map>

namespace gs {

// Key order is kept so that replies written to the logs read as received.
using Json = nlohmann::ordered_json;

// Compact JSON text with non-ASCII characters written as themselves; invalid
// UTF-8 in a string is replaced instead of failing.
std::string CompactJson(const Json& value);
// The compact JSON of a JSON text read as a tree at most maxDepth levels deep;
// false with the reason in error when it is not JSON or nests deeper.
bool CompactJsonOf(std::string_view text, int maxDepth, std::string& out, std::string& error);

// A parsed backend reply with the reading rules of the station:
//  - a key that is absent or null reads as empty text, 0 or false;
//  - a number read as text gives its JSON text form exactly as received, so a
//    decimal keeps its digits ("12.50") and an integer too long for 64 bits
//    is not rounded.
// The document remembers where its decimals sit, so it is neither copied nor moved.
class JsonDoc {
  public:
    JsonDoc() = default;
    JsonDoc(const JsonDoc&) = delete;
    JsonDoc& operator=(const JsonDoc&) = delete;

    // Replaces the document by the parsed text. On a syntax error, or when the
    // text nests deeper than kMaxReplyDepth, returns false with the reason in
    // error; the document is then null.
    bool Parse(const std::string& text, std::string& error);

    const Json& Root() const { return root_; }

    // Any value as text: strings as they are, numbers in their JSON text form,
    // true/false, null as empty, objects and arrays as compact JSON.
    std::string Text(const Json& value) const;
    // obj[key] as text; empty when obj is not an object or lacks the key.
    std::string Field(const Json& obj, const char* key) const;

    // obj[key], or null when obj is not an object or lacks the key.
    static const Json& Member(const Json& obj, const char* key);

    // The member that must be an object or an array; throws std::runtime_error
    // naming the key when it is not, which the operations log as their error.
    static const Json& ObjectAt(const Json& obj, const char* key);
    static const Json& ArrayAt(const Json& obj, const char* key);

    // A value read as an integer: null as 0, numbers truncated, booleans 0/1,
    // strings holding a decimal integer; anything else throws std::runtime_error.
    static long long Integer(const Json& value);

    // True for the JSON value true, a number other than 0 and a non-empty string.
    static bool Truthy(const Json& value);

    // The reply's code read as text is "0".
    bool CodeIsZero() const { return Field(root_, "code") == "0"; }

  private:
    Json root_;
    std::unordered_map<const Json*, std::string> decimalText_;
};

}  // namespace gs
