#include "OperationCall.h"

#include "backend/CallLogs.h"
#include "backend/HttpCall.h"

#include <stdexcept>

namespace gs {

void SetIfNotEmpty(Json& body, const char* key, const std::string& value) {
    if (!value.empty())
        body[key] = value;
}

void SetFlagRange(Json& body, const std::string& flagStart, const std::string& flagEnd) {
    if (flagStart.empty() || flagEnd.empty())
        return;
    body["flagStart"] = flagStart;
    body["flagEnd"] = flagEnd;
}

bool CallAndRead(BackendContext& ctx, const std::string& url, const Json& body, const std::string& failLabel,
                 const std::string& errorLabel, const std::function<void(const JsonDoc& reply)>& read,
                 bool withToken) {
    try {
        const std::string replyText = PostJson(ctx, url, CompactJson(body), withToken);
        try {
            JsonDoc reply;
            std::string parseError;
            if (!reply.Parse(replyText, parseError))
                throw std::runtime_error(parseError);
            if (!reply.CodeIsZero()) {
                FailLog(failLabel + CompactJson(reply.Root()));
                return false;
            }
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
