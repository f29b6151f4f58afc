/*
 * CallAndRead posts the compact body through PostJsonAndRead with a DocumentReader, which parses
 * the whole reply into a JsonDoc and fills the reply's code and msg. The operation's callback then
 * reads the parsed document. Failures at either stage are logged under the caller's labels and
 * become false.
 */
#include "OperationCall.h"

#include "backend/CallLogs.h"
#include "backend/HttpCall.h"

#include <stdexcept>

namespace gs {
namespace {

// Reads the whole reply into the document the operation interprets.
class DocumentReader : public ReplyReader {
  public:
    explicit DocumentReader(JsonDoc& doc) : doc_(doc) {}
    bool Read(const std::string& body, ReplyHead& head, std::string& error) override {
        if (!doc_.Parse(body, error))
            return false;
        // Read through Field, so a numeric code 0 reads as "0", just as a string one does.
        head.code = doc_.Field(doc_.Root(), "code");
        head.msg = doc_.Field(doc_.Root(), "msg");
        return true;
    }

  private:
    JsonDoc& doc_;
};

}  // namespace

void SetIfNotEmpty(Json& body, const char* key, const std::string& value) {
    if (!value.empty())
        body[key] = value;
}

void SetFlagRange(Json& body, const std::string& flagStart, const std::string& flagEnd) {
    // With only one end given, neither is sent.
    if (flagStart.empty() || flagEnd.empty())
        return;
    body["flagStart"] = flagStart;
    body["flagEnd"] = flagEnd;
}

bool CallAndRead(BackendContext& ctx, const std::string& operation, const std::string& url, const Json& body,
                 const std::string& failLabel, const std::string& errorLabel,
                 const std::function<void(const JsonDoc& reply)>& read, bool withToken) {
    try {
        // The document lives in this frame, so read must not keep references into it.
        JsonDoc reply;
        DocumentReader reader(reply);
        std::string replyText;
        if (!PostJsonAndRead(ctx, url, CompactJson(body), withToken, reader, replyText, operation)) {
            FailLog(failLabel + replyText);  // the CallError, already compact JSON
            return false;
        }
        try {
            read(reply);
            return true;
        } catch (const std::exception& e) {
            ErrorLog(errorLabel + e.what());
            return false;
        }
    } catch (...) {
        return false;
    }
}

}  // namespace gs
