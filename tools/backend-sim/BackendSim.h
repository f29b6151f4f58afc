#pragma once

#include "SimStore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace gs::sim {

inline constexpr int kDefaultPort = 18080;
inline constexpr const char* kControlPrefix = "/_sim/";

struct SimOptions {
    int port = 0;                     // 0: any free port
    std::string dbPath = ":memory:";  // SQLite file; ":memory:" for none
    std::string seedPath;             // seed document; empty: no records
    bool reseed = false;              // seed even when the database holds today's seed
};

// One request as the simulator received it.
struct RecordedRequest {
    std::string method;
    std::string target;  // as sent, percent-encoding included
    std::string path;    // decoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// A fault injected for one endpoint (path below the base, e.g. "api/deliver/getCountCar").
struct Fault {
    int delayMs = 0;               // wait before answering (ends early when the server stops)
    bool closeConnection = false;  // drop the connection without any reply
    int status = 0;                // HTTP status to answer with (0: normal)
    bool hasBody = false;          // answer with body as it is
    std::string body;
    bool hasCode = false;  // answer {"code":code,"msg":msg,"result":null}
    int code = 0;
    std::string msg;
    int times = -1;  // requests it applies to; -1: until cleared
};

// The weighing backend simulator: an HTTP server on 127.0.0.1 with the
// backend's endpoints below any base path, data in SQLite, and control
// endpoints below "/_sim/" for recording, records and faults. Runs its own
// thread; the destructor stops and joins it.
class BackendSim {
  public:
    explicit BackendSim(SimOptions options);
    BackendSim(const BackendSim&) = delete;
    BackendSim& operator=(const BackendSim&) = delete;
    ~BackendSim();

    // Opens and seeds the data, binds the port and starts serving; false with
    // a reason when any step fails.
    bool Start(std::string& error);
    void Stop();

    int Port() const { return port_; }
    std::string BaseUrl() const;  // "http://127.0.0.1:<port>/"

    std::vector<RecordedRequest> Requests() const;
    void ClearRequests();
    void SetFault(const std::string& path, const Fault& fault);
    void ClearFaults();
    SimStore& Store() { return store_; }
    // Time spent answering backend requests so far (from taking the request to
    // handing the reply to the server), for benchmarks that take it out.
    std::chrono::nanoseconds AnsweringTime() const { return std::chrono::nanoseconds(answeringNs_.load()); }

  private:
    void Route();
    void Serve(const httplib::Request& req, httplib::Response& res);
    void Control(const httplib::Request& req, httplib::Response& res);
    bool TakeFault(const std::string& endpoint, Fault& fault);
    bool WaitOrStop(int delayMs);
    Json Answer(const std::string& endpoint, const Json& body);

    SimOptions options_;
    SimStore store_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;  // guards the fields below
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::vector<RecordedRequest> requests_;
    std::map<std::string, Fault> faults_;
    std::atomic<long long> answeringNs_{0};
};

// Fault from its JSON form {"path":..., "delayMs":..., "close":..., "status":...,
// "body":..., "code":..., "msg":..., "times":...}; false when path is missing.
bool FaultFromJson(const Json& request, std::string& path, Fault& fault);

}  // namespace gs::sim
