#include "HttpCall.h"

#include "backend/CallLogs.h"
#include "backend/Login.h"
#include "util/DebugLog.h"
#include "util/IniFile.h"
#include "util/Md5.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <utility>

namespace gs {
namespace {

constexpr const char* kTransportDebugTopic = "chenglingsteel";
// The code of a reply that refuses the call's token.
constexpr const char* kTokenRefusedCode = "401";

struct Transfer {
    std::string body;
    std::string statusLine;
    long status = -1;  // -1 until a status line came
    // Read timeout: the time of the last byte that went out or came in, header
    // lines included, and how long the exchange may stand still.
    std::chrono::steady_clock::time_point lastActivity;
    std::chrono::milliseconds readTimeout{kBackendReadTimeoutMs};
    curl_off_t sent = 0;
    curl_off_t received = 0;
    bool readTimedOut = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    static_cast<Transfer*>(user)->body.append(data, size * count);
    return size * count;
}

// A header line is a sign of life too: libcurl's progress counts only the
// body, so a server that sends its header lines slowly would be cut off.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->lastActivity = std::chrono::steady_clock::now();
    const std::string line(data, size * count);
    if (line.compare(0, 5, "HTTP/") == 0)
        transfer->statusLine = Trim(line);
    return size * count;
}

// Fails the transfer once nothing has moved for the read timeout. The clock
// starts with the first byte of the request, so connecting is left to the
// connect timeout.
int OnProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto* transfer = static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (sent == 0 && received == 0)
        return 0;
    if (sent != transfer->sent || received != transfer->received) {
        transfer->sent = sent;
        transfer->received = received;
        transfer->lastActivity = now;
        return 0;
    }
    if (now - transfer->lastActivity < transfer->readTimeout)
        return 0;
    transfer->readTimedOut = true;
    return 1;
}

// A header value must stay on its line, whatever the backend sent as token.
std::string HeaderSafe(const std::string& value) {
    std::string out;
    for (const char c : value) {
        if (c != '\r' && c != '\n' && c != '\0')
            out.push_back(c);
    }
    return out;
}

// The request body as written to the error log: a password value is replaced,
// because the hash the backend accepts is as good as the password itself.
std::string BodyForLog(const std::string& body) {
    Json parsed = Json::parse(body, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("password"))
        return body;
    parsed["password"] = "******";
    return CompactJson(parsed);
}

void EnsureCurlInitialised() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        throw std::runtime_error("libcurl could not be initialised");
}

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Sends one POST on a handle of its own and fills transfer; throws with
// libcurl's message when the exchange failed and with the status line when the
// status is not 2xx.
void Send(const std::string& url, const std::string& body, const HttpRequest& request, Transfer& transfer) {
    EnsureCurlInitialised();
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle)
        throw std::runtime_error("libcurl could not make a handle");
    CURL* h = handle.get();

    std::unique_ptr<curl_slist, CurlDeleter> headers;
    const auto add = [&headers](const std::string& line) {
        curl_slist* head = curl_slist_append(headers.get(), line.c_str());
        if (head == nullptr)
            throw std::runtime_error("out of memory for headers");
        if (!headers)
            headers.reset(head);
    };
    add("Content-Type: " + request.contentType + "; charset=" + request.charset);
    add("Accept: " + request.accept);
    add("User-Agent: " + request.userAgent);
    add("Expect:");  // no "100-continue" round trip for larger bodies
    for (const auto& [name, value] : request.extraHeaders) add(name + ": " + HeaderSafe(value));

    char errorText[CURL_ERROR_SIZE] = {};
    const std::string encoded = EncodeUrl(url);
    curl_easy_setopt(h, CURLOPT_URL, encoded.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kBackendConnectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");  // the station never goes through a proxy
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);

    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status != 0)
        transfer.status = status;
    if (transfer.readTimedOut)
        throw std::runtime_error("Read timed out");
    if (rc != CURLE_OK) {
        throw std::runtime_error(errorText[0] != '\0' ? errorText : curl_easy_strerror(rc));
    }
    if (transfer.status < 200 || transfer.status > 299) {
        throw std::runtime_error(transfer.statusLine.empty()
                                     ? "HTTP status " + std::to_string(transfer.status)
                                     : transfer.statusLine);
    }
}

}  // namespace

void PrepareRequest(BackendContext& ctx, HttpRequest& request, bool withToken) {
    request.charset = "UTF-8";
    request.userAgent = kBackendUserAgent;
    request.accept = kBackendAccept;
    if (!withToken)
        return;
    if (ctx.Token.empty() || Now() > ctx.TokenExpiry) {
        Login(ctx, ctx.ServerAddress, ctx.UserNo, Md5Lower(ctx.Password), true);
    }
    if (!ctx.ClientCode.empty())
        request.extraHeaders.emplace_back("Client", ctx.ClientCode);
    if (!ctx.Token.empty())
        request.extraHeaders.emplace_back("Token", ctx.Token);
}

Json CallError(const std::string& msg) {
    Json error = Json::object();
    error["code"] = -1;
    error["msg"] = msg;
    return error;
}

std::string JoinUrl(const std::string& address, const std::string& path) {
    if (!address.empty() && address.back() == '/')
        return address + path;
    return address + "/" + path;
}

std::string EncodeUrl(const std::string& url) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (const char ch : url) {
        const auto c = static_cast<unsigned char>(ch);
        const bool unsafe = c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' ||
                            c == '^' || c == '`' || c == '{' || c == '|' || c == '}';
        if (unsafe) {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

namespace {

// Tells the context's observer how a call went when it ends, however it ends.
class CallReport {
  public:
    CallReport(BackendContext& ctx, const std::string& operation, const std::string& url)
        : observer_(ctx.Observer), operation_(operation.empty() ? url : operation) {}
    ~CallReport() {
        if (observer_ != nullptr && started_)
            observer_->BackendCallDone(operation_, answered_,
                                       std::chrono::duration<double>(Clock::now() - start_).count(), error_);
    }
    CallReport(const CallReport&) = delete;
    CallReport& operator=(const CallReport&) = delete;

    void Started() {
        started_ = true;
        start_ = Clock::now();
    }
    void Answered() { answered_ = true; }
    void Failed(std::string error) { error_ = std::move(error); }

  private:
    using Clock = std::chrono::steady_clock;
    BackendCallObserver* observer_;
    std::string operation_;
    bool started_ = false;
    bool answered_ = false;
    Clock::time_point start_;
    std::string error_;
};

}  // namespace

bool PostJsonAndRead(BackendContext& ctx, const std::string& url, const std::string& body, bool withToken,
                     ReplyReader& reader, std::string& replyText, const std::string& operation) {
    Transfer transfer;
    CallReport report(ctx, operation, url);
    try {
        Json error = Json::object();
        error["code"] = -1;
        if (Trim(url).empty()) {
            error["msg"] = "post请求地址 url不能为空";
            replyText = CompactJson(error);
            return false;
        }
        if (Trim(body).empty()) {
            error["msg"] = "请求参数为json字符串";
            replyText = CompactJson(error);
            return false;
        }
        try {
            HttpRequest request;
            PrepareRequest(ctx, request, withToken);
            transfer.readTimeout = std::chrono::milliseconds(ctx.ReadTimeoutMs);
            report.Started();
            if (ctx.Waiter != nullptr)
                ctx.Waiter->Wait([&] { Send(url, body, request, transfer); });
            else
                Send(url, body, request, transfer);
            ReplyHead head;
            std::string readError;
            if (!reader.Read(transfer.body, head, readError))
                throw std::runtime_error(readError);
            report.Answered();
            if (head.CodeIsZero()) {
                replyText = std::move(transfer.body);
                return true;
            }
            // A token the backend no longer takes (it restarted, say) would
            // fail every call until its hour is up: the next call logs in first.
            if (withToken && head.code == kTokenRefusedCode) {
                ctx.Token.clear();
                ctx.TokenExpiry = TimePoint{};
            }
            error["msg"] = head.msg;
            ErrorLog(BodyForLog(body));
            replyText = CompactJson(error);
            return false;
        } catch (const std::exception& e) {
            report.Failed(e.what());
            error["msg"] = e.what();
            error["_COMMON_CODE_"] = std::to_string(transfer.status);
            if (transfer.status == 500) {
                error["msg"] = "服务错误！请稍等后，再测试！";
                error["_COMMON_CODE_"] = "500";
            } else if (transfer.status == 404) {
                error["msg"] = "未能连接主服务器,查看网络连接！";
                error["_COMMON_CODE_"] = "404";
            }
            DebugLog(transfer.body, kTransportDebugTopic, true);
            replyText = CompactJson(error);
            return false;
        }
    } catch (...) {
        replyText = R"({"code":-1,"msg":"the call could not be completed"})";
        return false;
    }
}

std::string PostJson(BackendContext& ctx, const std::string& url, const std::string& body, bool withToken,
                     const std::string& operation) {
    EnvelopeReader reader;
    std::string replyText;
    PostJsonAndRead(ctx, url, body, withToken, reader, replyText, operation);
    return replyText;
}

}  // namespace gs
