#include "BackendSim.h"
#include "SimPictures.h"

#include "util/TextFile.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>

namespace gs::sim {
namespace {

constexpr const char* kJsonType = "application/json;charset=UTF-8";

// No entry, with a slash put before it, ends another one, so the order of the checks below does
// not change which endpoint a path gets.
const char* const kEndpoints[] = {
    "sso/login",
    "getSysTime",
    "api/deliver/list",
    "api/deliver/edit_flag",
    "api/deliver/print",
    "api/deliver/getCountCar",
    "api/delicer/detail/getDetailDeliverlist",
    "api/delicer/detail/shipPrint",
    "api/base/consignor/getSupplierFlagByConsignorId",
    "api/consignor/row_class/list",
    "api/weigh/select_consignor",
    "api/identify/getIdentifyList",
    "api/vehicle/emissionStandards",
};

// The endpoint a path asks for, below any base path; empty when none.
std::string EndpointOf(const std::string& path) {
    for (const char* endpoint : kEndpoints) {
        // The leading slash makes whole segments match: /base/api/deliver/list gives
        // api/deliver/list, while /xapi/deliver/list matches nothing.
        const std::string tail = std::string("/") + endpoint;
        if (path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0) {
            return endpoint;
        }
    }
    return std::string();
}

Json Envelope(const Json& code, const std::string& msg, const Json& result) {
    Json reply = Json::object();
    reply["code"] = code;
    reply["msg"] = msg;
    reply["result"] = result;
    return reply;
}

Json Ok(const Json& result, const std::string& msg = "操作成功") {
    return Envelope(0, msg, result);
}
Json Refuse(int code, const std::string& msg) {
    return Envelope(code, msg, nullptr);
}

// A page of a list, for the lists that are not paged in SQL.
Json PageOf(const Json& list, const Json& body) {
    const Json& size = body.contains("pageSize") ? body["pageSize"] : Json();
    // Only a positive integer pageSize counts, otherwise 10. No page number is read, so the first
    // entries are always returned: 25 entries with pageSize 0 give 10 in list and a total of 25.
    const size_t limit = size.is_number_integer() && size.get<long long>() > 0 ? size.get<size_t>() : 10;
    Json page = Json::array();
    for (size_t i = 0; i < list.size() && i < limit; ++i) page.push_back(list[i]);
    Json result = Json::object();
    result["list"] = page;
    result["total"] = list.size();
    return result;
}

bool FromLoopback(const httplib::Request& req) {
    return req.remote_addr == "127.0.0.1" || req.remote_addr == "::1" ||
           req.remote_addr == "::ffff:127.0.0.1";
}

// Gives the port in host order for IPv4 or IPv6, and 0 for any other family, which then matches no
// request port.
unsigned PortOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

// Drops the server side of a request's connection so that the client gets no
// reply at all. The server library does not hand out its sockets, so the
// socket is found among the process's descriptors by its two ports.
void DropConnection(const httplib::Request& req) {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return;
    while (const dirent* entry = readdir(dir)) {
        // The entries . and .. give 0 from atoi and are skipped with the standard descriptors, as
        // is the descriptor of the listing itself.
        const int fd = std::atoi(entry->d_name);
        if (fd <= 2 || fd == dirfd(dir))
            continue;
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localLen = sizeof local;
        socklen_t peerLen = sizeof peer;
        // A descriptor that is not a connected socket fails one of these two calls and is skipped;
        // a listening socket fails the peer lookup.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0)
            continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
            continue;
        // Only ports are compared, the request's local port against the socket's and its remote
        // port against the peer's.
        if (PortOf(local) == static_cast<unsigned>(req.local_port) &&
            PortOf(peer) == static_cast<unsigned>(req.remote_port)) {
            // shutdown ends the connection both ways but leaves the descriptor open, so the server
            // library can still close the one it holds.
            shutdown(fd, SHUT_RDWR);
        }
    }
    closedir(dir);
}

// The server library puts the connection's addresses among the headers; they
// were not sent by the client.
bool IsAddedHeader(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

void SendJson(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    // With ensure_ascii off, Chinese text goes out as UTF-8, and invalid UTF-8 is replaced instead
    // of making the dump throw.
    res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), kJsonType);
}

}  // namespace

// Fills path and fault from a control request and fails only when path is missing or not a string.
// Leading slashes are dropped so that /api/deliver/list gives the same key as EndpointOf returns.
// A JSON body is kept as its dump, and times defaults to -1, which TakeFault never counts down.
bool FaultFromJson(const Json& request, std::string& path, Fault& fault) {
    if (!request.is_object() || !request.contains("path") || !request["path"].is_string())
        return false;
    path = request["path"].get<std::string>();
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    // Reset first so that fields absent from the request take their defaults, not what the
    // caller's fault held.
    fault = Fault{};
    fault.delayMs = request.value("delayMs", 0);
    fault.closeConnection = request.value("close", false);
    fault.status = request.value("status", 0);
    if (request.contains("body")) {
        fault.hasBody = true;
        fault.body =
            request["body"].is_string() ? request["body"].get<std::string>() : request["body"].dump();
    }
    if (request.contains("code")) {
        fault.hasCode = true;
        fault.code = request.value("code", 0);
        fault.msg = request.value("msg", std::string());
    }
    fault.times = request.value("times", -1);
    return true;
}

BackendSim::BackendSim(SimOptions options) : options_(std::move(options)) {}

BackendSim::~BackendSim() {
    Stop();
}

std::string BackendSim::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

// Opens the store and seeds it when a seed file is set and either reseeding is asked for or the
// store needs it. It then binds and runs the accept loop on thread_. A failure at any step leaves
// server_ null, so Start can be called again.
bool BackendSim::Start(std::string& error) {
    if (server_) {
        error = "already started";
        return false;
    }
    if (!store_.Open(options_.dbPath, error))
        return false;
    if (!options_.seedPath.empty() && (options_.reseed || store_.NeedsSeed())) {
        std::string text;
        if (!ReadWholeFile(options_.seedPath, text)) {
            error = "cannot read seed file " + options_.seedPath;
            return false;
        }
        // Parsing without exceptions: bad text yields a discarded value instead of throwing.
        const Json seed = Json::parse(text, nullptr, false);
        if (seed.is_discarded()) {
            error = "seed file " + options_.seedPath + " is not JSON";
            return false;
        }
        if (!store_.Seed(seed, error))
            return false;
    }
    server_ = std::make_unique<httplib::Server>();
    // The library's default also sets SO_REUSEPORT, which lets the simulator
    // share a port that another program listens on; a taken port must fail.
    server_->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    Route();
    if (options_.port == 0) {
        // Port 0 lets the system choose; bind_to_any_port returns the port it got.
        port_ = server_->bind_to_any_port("127.0.0.1");
    } else {
        // A failed bind to a fixed port leaves -1, which the check below turns into an error.
        port_ = server_->bind_to_port("127.0.0.1", options_.port) ? options_.port : -1;
    }
    if (port_ <= 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(options_.port);
        server_.reset();
        return false;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // The socket already listens; wait until the accept loop runs so that a
    // stop cannot come before it.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// Sets stopping_ and wakes handlers waiting in WaitOrStop before stopping the server, so a delayed
// request ends at once instead of holding up the join. A second call returns at once because
// server_ is reset.
void BackendSim::Stop() {
    if (!server_)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    server_->stop();
    if (thread_.joinable())
        thread_.join();
    server_.reset();
}

std::vector<RecordedRequest> BackendSim::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void BackendSim::ClearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

void BackendSim::SetFault(const std::string& path, const Fault& fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_[path] = fault;
}

void BackendSim::ClearFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

// Copies the fault for the endpoint. A positive times counts down per request and the entry is
// erased at 0: times 2 disturbs two requests, and the third is answered normally. A times of 0 or
// less never runs out.
bool BackendSim::TakeFault(const std::string& endpoint, Fault& fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = faults_.find(endpoint);
    if (it == faults_.end())
        return false;
    fault = it->second;
    if (it->second.times > 0 && --it->second.times == 0)
        faults_.erase(it);
    return true;
}

bool BackendSim::WaitOrStop(int delayMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // True when the whole delay passed, false when Stop woke it. The predicate also covers a stop
    // that came before the wait and any spurious wakeup.
    return !stopped_.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return stopping_; });
}

// The control routes are registered before the catch-all POST, because the library tries handlers
// in order of registration and would otherwise send control POSTs to Serve.
void BackendSim::Route() {
    const auto control = [this](const httplib::Request& req, httplib::Response& res) { Control(req, res); };
    const std::string controlPattern = std::string(kControlPrefix) + ".*";
    server_->Get(controlPattern, control);
    server_->Post(controlPattern, control);
    server_->Delete(controlPattern, control);
    server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); });
    // The licence pictures that the records name (relative to the picture address).
    server_->Get(R"(.*\.(jpg|jpeg|JPG|JPEG))", [](const httplib::Request& req, httplib::Response& res) {
        // The picture is generated from the file name; a path containing driver picks the first
        // title, any other path the second.
        const std::string name = req.path.substr(req.path.find_last_of('/') + 1);
        const char* title = req.path.find("driver") != std::string::npos ? "驾驶证" : "行驶证";
        res.set_content(MakeLicencePicture(title, name), "image/jpeg");
    });
}

void BackendSim::Serve(const httplib::Request& req, httplib::Response& res) {
    const auto started = std::chrono::steady_clock::now();
    // Its destructor adds the elapsed time to answeringNs_ on every return below, early ones
    // included.
    struct AddTime {
        std::atomic<long long>& total;
        std::chrono::steady_clock::time_point started;
        ~AddTime() {
            total += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                          started)
                         .count();
        }
    } addTime{answeringNs_, started};
    {
        // Recorded before any check, so requests answered with 404, refused or dropped also show
        // up in the list.
        RecordedRequest record{req.method, req.target, req.path, {}, req.body};
        for (const auto& [name, value] : req.headers) {
            if (!IsAddedHeader(name))
                record.headers.emplace_back(name, value);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(std::move(record));
    }
    const std::string endpoint = EndpointOf(req.path);
    if (endpoint.empty()) {
        SendJson(res, 404, {{"status", 404}, {"error", "Not Found"}, {"path", req.path}});
        return;
    }
    Fault fault;
    if (TakeFault(endpoint, fault)) {
        // A stop during the delay ends the request at once with 503.
        if (fault.delayMs > 0 && !WaitOrStop(fault.delayMs)) {
            SendJson(res, 503, Refuse(503, "simulator stopping"));
            return;
        }
        if (fault.closeConnection) {
            // The response is left unset; the client gets no reply because its connection is shut
            // down.
            DropConnection(req);
            return;
        }
        // The first of body, code or status that is set decides the answer; a fault with only a
        // delay falls through to the normal answer.
        if (fault.hasBody) {
            res.status = fault.status != 0 ? fault.status : 200;
            // The content type follows whether the body parses as JSON, so a page of HTML can be
            // simulated too.
            const bool json = !Json::parse(fault.body, nullptr, false).is_discarded();
            res.set_content(fault.body, json ? kJsonType : "text/html;charset=UTF-8");
            return;
        }
        if (fault.hasCode) {
            SendJson(res, fault.status != 0 ? fault.status : 200, Refuse(fault.code, fault.msg));
            return;
        }
        if (fault.status != 0) {
            SendJson(res, fault.status, {{"status", fault.status}, {"error", "Simulated failure"}});
            return;
        }
    }
    const Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object()) {
        SendJson(res, 400,
                 {{"status", 400}, {"error", "Bad Request"}, {"message", "body is not a JSON object"}});
        return;
    }
    // Login is the only endpoint without a token check; an invalid token still gets HTTP 200, with
    // 401 as the code inside the reply.
    if (endpoint != "sso/login" &&
        !store_.TokenValid(req.get_header_value("Token"), req.get_header_value("Client"))) {
        SendJson(res, 200, Refuse(401, "登录已失效，请重新登录"));
        return;
    }
    SendJson(res, 200, Answer(endpoint, body));
}

Json BackendSim::Answer(const std::string& endpoint, const Json& body) {
    if (endpoint == "sso/login") {
        const Json result = store_.Login(ArgText(body, "userNo"), ArgText(body, "password"));
        return result.is_null() ? Refuse(1, "账号或密码错误") : Ok(result, "登录成功");
    }
    if (endpoint == "getSysTime")
        return Ok(FormatLocal(Now(), "%Y-%m-%d %H:%M:%S"));
    if (endpoint == "api/deliver/list")
        return Ok(store_.ListDelivers(body), "查询成功");
    if (endpoint == "api/delicer/detail/getDetailDeliverlist")
        return Ok(store_.ListDetails(body), "查询成功");
    if (endpoint == "api/deliver/getCountCar")
        return Ok(store_.CountInYard());

    const std::string id = ArgText(body, "id");
    if (endpoint == "api/deliver/edit_flag") {
        const std::string flag = ArgText(body, "flag");
        // flag must be one character from 0 to 5: "3" passes, while "6" or "12" are refused.
        if (id.empty() || flag.size() != 1 || flag[0] < '0' || flag[0] > '5')
            return Refuse(1, "参数错误");
        return store_.SetFlag(id, flag) ? Ok(true) : Refuse(1, "单据不存在");
    }
    if (endpoint == "api/deliver/print" || endpoint == "api/delicer/detail/shipPrint") {
        if (id.empty())
            return Refuse(1, "参数错误");
        // The second argument is true only for shipPrint, false for api/deliver/print.
        return store_.MarkPrinted(id, endpoint != "api/deliver/print") ? Ok(true) : Refuse(1, "单据不存在");
    }

    const std::string supplierId = ArgText(body, "supplierId");
    if (endpoint == "api/base/consignor/getSupplierFlagByConsignorId") {
        const Json supplier = store_.Supplier(supplierId);
        return supplier.is_null() ? Refuse(1, "供应商不存在") : Ok(supplier);
    }
    if (endpoint == "api/consignor/row_class/list") {
        return Ok(PageOf(store_.Schedule(supplierId, ArgText(body, "duringDay")), body), "查询成功");
    }
    if (endpoint == "api/weigh/select_consignor")
        return Ok(store_.FallbackConsignors(supplierId));
    if (endpoint == "api/identify/getIdentifyList") {
        return Ok(PageOf(store_.Identified(ArgText(body, "flag"), ArgText(body, "carNumber")), body),
                  "查询成功");
    }
    // api/vehicle/emissionStandards
    const std::string result = store_.Emission(ArgText(body, "carCode"), ArgText(body, "carColor"));
    if (result == "met")
        return Ok(true, "符合国五排放标准");
    if (result == "notmet")
        return Ok(false, "不符合国五排放标准");
    // Any other answer from the store, an empty one included, is reported as no result.
    return Ok(false, "查询无结果");
}

// Serves the control routes by path and method; each answer is a JSON object with ok, apart from
// the request list, which is an array.
void BackendSim::Control(const httplib::Request& req, httplib::Response& res) {
    if (!FromLoopback(req)) {
        SendJson(res, 403, {{"ok", false}, {"error", "control endpoints answer on loopback only"}});
        return;
    }
    const std::string what = req.path.substr(std::string(kControlPrefix).size());
    // An empty body counts as an empty object, so GET and DELETE need none.
    const Json body = req.body.empty() ? Json::object() : Json::parse(req.body, nullptr, false);
    if (body.is_discarded()) {
        SendJson(res, 400, {{"ok", false}, {"error", "body is not JSON"}});
        return;
    }
    std::string error;
    // health answers any method.
    if (what == "health") {
        SendJson(res, 200, {{"ok", true}});
    } else if (what == "requests" && req.method == "GET") {
        Json list = Json::array();
        for (const RecordedRequest& r : Requests()) {
            Json headers = Json::object();
            for (const auto& [name, value] : r.headers) headers[name] = value;
            list.push_back({{"method", r.method},
                            {"target", r.target},
                            {"path", r.path},
                            {"headers", headers},
                            {"body", r.body}});
        }
        SendJson(res, 200, list);
    } else if (what == "requests" && req.method == "DELETE") {
        ClearRequests();
        SendJson(res, 200, {{"ok", true}});
    } else if (what == "faults" && req.method == "POST") {
        std::string path;
        Fault fault;
        if (!FaultFromJson(body, path, fault)) {
            SendJson(res, 400, {{"ok", false}, {"error", "a fault needs a \"path\""}});
            return;
        }
        SetFault(path, fault);
        SendJson(res, 200, {{"ok", true}});
    } else if (what == "faults" && req.method == "DELETE") {
        ClearFaults();
        SendJson(res, 200, {{"ok", true}});
    } else if (what.rfind("records/", 0) == 0 && req.method == "POST") {
        // substr(8) skips "records/": records/T inserts the body into table T, and
        // records/T/update applies its where and set members.
        const std::string rest = what.substr(8);
        const size_t slash = rest.find('/');
        const std::string table = rest.substr(0, slash);
        if (slash == std::string::npos) {
            if (store_.Insert(table, body, error)) {
                SendJson(res, 200, {{"ok", true}});
                return;
            }
        } else if (rest.substr(slash) == "/update") {
            const long long changed = store_.Update(table, body.value("where", Json::object()),
                                                    body.value("set", Json::object()), error);
            // A negative count means failure, with error filled in for the 400 reply below.
            if (changed >= 0) {
                SendJson(res, 200, {{"ok", true}, {"changed", changed}});
                return;
            }
        } else {
            error = "unknown records action " + rest.substr(slash);
        }
        SendJson(res, 400, {{"ok", false}, {"error", error}});
    } else {
        SendJson(res, 404,
                 {{"ok", false}, {"error", "unknown control request " + req.method + " " + req.path}});
    }
}

}  // namespace gs::sim
