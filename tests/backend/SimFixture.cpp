/*
 * Gives each backend test its own temporary app directory, a clock fixed by SetTime, and a running
 * BackendSim that ctx_ points at, and reads back the call and debug logs the station writes. SetUp
 * sets the time before installing the clock hook; TearDown destroys the simulator first, then
 * clears the hook and the app directory and deletes its files. The clock hook and SetTime share
 * g_now under g_clockMutex. Log readers name files by now_, so after SetTime they read the files
 * for that day.
 */
#include "SimFixture.h"

#include "util/AppDir.h"
#include "util/GbkText.h"
#include "util/TextFile.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace gs::test {
namespace {

std::mutex g_clockMutex;
TimePoint g_now;

// Log files are read as GBK and returned as UTF-8 for comparison with the tests' literals; an
// unreadable or absent file gives empty text.
std::string ReadUtf8(const std::string& path) {
    std::string bytes;
    return ReadWholeFile(path, bytes) ? GbkToUtf8(bytes) : std::string();
}

}  // namespace

void SimFixture::SetUp() {
    // mkdtemp replaces the Xs in place, giving each run its own directory.
    char pattern[] = "/tmp/gs-backend-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    appDir_ = pattern;
    SetAppDirForTesting(appDir_);
    SetTime(LocalTime(2024, 1, 31, 8, 5, 9));
    SetClockForTesting([] {
        std::lock_guard<std::mutex> lock(g_clockMutex);
        return g_now;
    });

    sim::SimOptions options;
    options.seedPath = GS_BACKEND_SIM_SEED;
    sim_ = std::make_unique<sim::BackendSim>(options);
    std::string error;
    ASSERT_TRUE(sim_->Start(error)) << error;

    ctx_.ServerAddress = sim_->BaseUrl();
    ctx_.UserNo = "gate01";
    ctx_.Password = "123456";
}

void SimFixture::TearDown() {
    sim_.reset();
    if (refusingSocket_ >= 0)
        close(refusingSocket_);
    SetClockForTesting(nullptr);
    SetAppDirForTesting("");
    std::error_code ec;
    std::filesystem::remove_all(appDir_, ec);
}

void SimFixture::SetTime(TimePoint t) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_now = t;
    now_ = t;
}

std::vector<sim::RecordedRequest> SimFixture::Requests(const std::string& endpoint) const {
    std::vector<sim::RecordedRequest> out;
    for (auto& r : sim_->Requests()) {
        // An empty endpoint keeps every request; otherwise the path must equal "/" plus the
        // endpoint exactly.
        if (endpoint.empty() || r.path == "/" + endpoint)
            out.push_back(r);
    }
    return out;
}

std::string SimFixture::Header(const sim::RecordedRequest& request, const std::string& name) {
    for (const auto& [key, value] : request.headers) {
        if (key == name)
            return value;
    }
    // A sentinel, so a test can tell a missing header from an empty one.
    return "<absent>";
}

std::string SimFixture::CallLog(const std::string& kind) const {
    return ReadUtf8(JoinPath(LogDir(), kind + "_" + FileDate(now_) + ".txt"));
}

std::string SimFixture::DebugLogOf(const std::string& topic) const {
    return ReadUtf8(JoinPath(DebugLogDir(), topic + "_" + FileDate(now_) + ".txt"));
}

void SimFixture::ClearCallLogs() const {
    // Only these three call logs are removed; debug logs are left in place.
    for (const char* kind : {"ErrorLog", "SuccessLog", "FailLog"}) {
        std::remove(JoinPath(LogDir(), std::string(kind) + "_" + FileDate(now_) + ".txt").c_str());
    }
}

void SimFixture::Reply(const std::string& endpoint, const std::string& body, int status) {
    sim::Fault fault;
    // A Fault carrying a body replaces the endpoint's answer with this body and status.
    fault.hasBody = true;
    fault.body = body;
    fault.status = status;
    Fault(endpoint, fault);
}

std::vector<DeliveryDetail> SimFixture::Details(const std::string& carNumber) {
    std::vector<DeliveryDetail> rows;
    std::string error;
    EXPECT_TRUE(
        ReadDetailList(GetDetailDeliverList(ctx_, ctx_.ServerAddress, "", "0", "5", carNumber), rows, error))
        << error;
    return rows;
}

std::string SimFixture::RefusingAddress() {
    // A bound socket that never listens: connections to its port are refused
    // and no other test can take the port meanwhile.
    refusingSocket_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets the system pick a free loopback port, read back by getsockname.
    bind(refusingSocket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(refusingSocket_, reinterpret_cast<sockaddr*>(&address), &length);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
}

}  // namespace gs::test
