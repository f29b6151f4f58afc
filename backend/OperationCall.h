#pragma once

#include "backend/BackendContext.h"
#include "backend/JsonDoc.h"

#include <functional>
#include <string>

namespace gs {

// Adds key: value to a request body when value is not empty.
void SetIfNotEmpty(Json& body, const char* key, const std::string& value);
// Adds flagStart and flagEnd, but only when both are set.
void SetFlagRange(Json& body, const std::string& flagStart, const std::string& flagEnd);

// The common part of the operations that interpret their reply: POST (with the
// token unless withToken is false, as for the login itself); a code other than 0 is written to the fail log
// as failLabel + reply JSON, an error thrown while reading (read included) to the error log as errorLabel +
// message. True when the code was 0 and read finished.
// operation names the call for the context's observer.
bool CallAndRead(BackendContext& ctx, const std::string& operation, const std::string& url, const Json& body,
                 const std::string& failLabel, const std::string& errorLabel,
                 const std::function<void(const JsonDoc& reply)>& read, bool withToken = true);

}  // namespace gs
