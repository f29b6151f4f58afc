#pragma once

#include "backend/BackendContext.h"
#include "backend/JsonDoc.h"
#include "backend/ReplyReader.h"

#include <string>
#include <utility>
#include <vector>

namespace gs {

inline constexpr const char* kBackendUserAgent =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/68.0.3440.106 Safari/537.36";
inline constexpr const char* kBackendAccept = "application/json, text/html, */*";

// The headers of one request before it is sent.
struct HttpRequest {
    std::string contentType = "application/json";
    std::string charset;
    std::string userAgent;
    std::string accept;
    std::vector<std::pair<std::string, std::string>> extraHeaders;  // "Client", "Token"
};

// Puts the fixed headers on the request. With the token, first logs in again
// when the token is empty or past its expiry (a failed login does not stop
// the call), then adds "Client" and "Token" when they are not empty.
void PrepareRequest(BackendContext& ctx, HttpRequest& request, bool withToken);

// The error object returned instead of a reply: {"code":-1,"msg":msg}.
Json CallError(const std::string& msg);

// The base address joined with an operation's path by exactly one "/".
std::string JoinUrl(const std::string& address, const std::string& path);

// Percent-encodes what may not stand in a URL (non-ASCII bytes as their UTF-8
// octets, blanks, controls and the unsafe characters "<>\^`{|}); keeps the
// URL's own delimiters and any existing "%".
std::string EncodeUrl(const std::string& url);

// POSTs the JSON body to the URL and hands the reply to reader, whose one pass
// also gives the code check. True when the code is 0 (number or "0"): replyText
// is then the reply as received and reader holds what it read. Otherwise
// replyText is the text of a CallError; a reply the reader cannot read (not
// JSON, nested too deep) is one. Never throws.
// operation names the call for the context's observer (empty: the URL).
bool PostJsonAndRead(BackendContext& ctx, const std::string& url, const std::string& body, bool withToken,
                     ReplyReader& reader, std::string& replyText, const std::string& operation = {});

// PostJsonAndRead that reads only the envelope: the reply text when its code
// is 0, otherwise the text of a CallError. Never throws.
std::string PostJson(BackendContext& ctx, const std::string& url, const std::string& body, bool withToken,
                     const std::string& operation = {});

}  // namespace gs
