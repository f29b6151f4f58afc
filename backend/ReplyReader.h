#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gs {

// A reply nested deeper than this is refused as unreadable: the backend's
// replies stay a few levels deep, and nothing that walks a reply may run out of
// stack on one built to crash the station.
inline constexpr int kMaxReplyDepth = 64;

// The error text of a reply refused for its depth.
std::string TooDeepError();

// The envelope of a reply: its "code" and "msg" read as text (absent or null
// as empty, numbers as their JSON text, objects and arrays as compact JSON).
struct ReplyHead {
    std::string code;
    std::string msg;
    bool CodeIsZero() const { return code == "0"; }
};

// Reads a reply body in one pass, keeping what its caller needs. Used on the
// calling thread only; a reader may be used for one reply at a time.
class ReplyReader {
  public:
    virtual ~ReplyReader() = default;
    // False with the reason in error when the body is not JSON or nests deeper
    // than kMaxReplyDepth; what the reader keeps is then incomplete.
    virtual bool Read(const std::string& body, ReplyHead& head, std::string& error) = 0;
};

// Receives result.list of a reply while the reply is streamed. The last of
// duplicate keys counts, so a repeated "result" or "list" starts over.
class ListSink {
  public:
    virtual ~ListSink() = default;
    // A "result" member begins; isObject is false when it is something else.
    virtual void StartResult(bool isObject) = 0;
    // A "list" member of the result object begins; isArray is false when it is something else.
    virtual void StartList(bool isArray) = 0;
    // The list holds this many elements (a hint, asked before the first row).
    virtual void ExpectRows(std::size_t count) = 0;
    // The next element of the list (an element that is not an object gives a row without fields).
    virtual void AddRow() = 0;
    // Where the current row keeps the member of that key as text; null when it does not keep it.
    virtual std::string* RowField(std::string_view key) = 0;
};

// Reads a reply without building a tree (simdjson's on-demand parser; every
// value is still checked, so a reply that is not JSON is refused whole): the envelope into head and, with a
// sink, the elements of result.list. Values read as text follow the reading
// rules of JsonDoc (decimals and long integers exactly as received).
bool StreamReply(const std::string& body, ReplyHead& head, ListSink* list, std::string& error);

// Reads only the envelope; the plain PostJson uses it for the code check.
class EnvelopeReader : public ReplyReader {
  public:
    bool Read(const std::string& body, ReplyHead& head, std::string& error) override {
        return StreamReply(body, head, nullptr, error);
    }
};

}  // namespace gs
