// The station's health figures as a technician and the site's Prometheus see
// them: /metrics, /healthz and the status page over real HTTP from the
// station core on the simulated site, while the lanes work.

#include "SimulatedSite.h"

#include "camera/IceIpcSdk.h"
#include "camera/TCarnoCamera.h"
#include "util/Clock.h"
#include "util/GbkText.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <future>
#include <regex>
#include <thread>

namespace gs {
namespace {

constexpr const char* kStatusHost = "127.0.0.245";

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

struct Reply {
    long status = 0;
    std::string body;
};

Reply Get(const std::string& url) {
    Reply reply;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_cleanup(curl);
    return reply;
}

// The value of one series in a Prometheus text, or -1 when it is not there.
double Series(const std::string& text, const std::string& series) {
    for (std::size_t at = text.find(series + " "); at != std::string::npos;
         at = text.find(series + " ", at + 1)) {
        if (at == 0 || text[at - 1] == '\n')
            return std::stod(text.substr(at + series.size() + 1));
    }
    return -1;
}

class StationHealthTest : public test::SimulatedSite {
  protected:
    StationHealthTest()
        : SimulatedSite(test::SiteCameras{{"127.0.0.246", "127.0.0.247", "127.0.0.243", "127.0.0.244"}}) {}

    // The station with its status server on a port of this test's own.
    void StartWithServer() {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        port_ = 18760 + static_cast<int>(std::hash<std::string>{}(name) % 30);
        Start("STATUSPORT=" + std::to_string(port_) + "\r\nSTATUSBIND=" + kStatusHost + "\r\n");
    }

    // A GET from another thread while the window thread runs its event loop, as it does in the station.
    Reply Fetch(const std::string& path) {
        auto reply = std::async(std::launch::async, [this, path] {
            return Get(std::string("http://") + kStatusHost + ":" + std::to_string(port_) + path);
        });
        while (reply.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return reply.get();
    }

    std::string Metrics() { return Fetch("/metrics").body; }

    // Waits (running the event loop) until the series has the value.
    bool MetricBecomes(const std::string& series, double value, int limitMs = 15000) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < limitMs) {
            if (Series(Metrics(), series) == value)
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
        }
        return Series(Metrics(), series) == value;
    }

    int port_ = 0;
};

TEST_F(StationHealthTest, TheFiguresMoveAsTheLanesWork) {
    StartWithServer();
    ASSERT_TRUE(MetricBecomes(R"(gate_camera_up{camera="exit2"})", 1));
    EXPECT_EQ(Series(Metrics(), "gate_backend_logged_in"), 1);
    EXPECT_EQ(Series(Metrics(), R"(gate_build_info{version=")" GS_VERSION R"("})"), 1);

    // A registered truck let in: one entry, one barrier time, one print.
    Plate(kEntry1, "苏E9T337");
    ASSERT_EQ(core_.StatusLine(), test::Q("车号苏E9T337 打印成功！"));
    std::string text = Metrics();
    EXPECT_EQ(Series(text, R"(gate_lane_events_total{camera="entry1",outcome="entered"})"), 1) << text;
    EXPECT_EQ(Series(text, R"(gate_event_to_barrier_seconds_count{camera="entry1"})"), 1) << text;
    EXPECT_EQ(Series(text, R"(gate_prints_total{result="printed"})"), 1) << text;
    EXPECT_GE(Series(text, R"(gate_backend_requests_total{operation="DeliverPrint",result="ok"})"), 1)
        << text;

    // A truck not registered is refused: its own outcome, no barrier time.
    Plate(kEntry2, "闽Z00000");
    text = Metrics();
    EXPECT_EQ(Series(text, R"(gate_lane_events_total{camera="entry2",outcome="not_registered"})"), 1) << text;
    EXPECT_EQ(Series(text, R"(gate_event_to_barrier_seconds_count{camera="entry2"})"), -1) << text;

    // The backend answers 500: its calls count as errors.
    sim::Fault fault;
    fault.status = 500;
    backend_->SetFault("api/deliver/getCountCar", fault);
    const double errorsBefore = std::max(
        0.0, Series(Metrics(), R"(gate_backend_requests_total{operation="GetCountCar",result="error"})"));
    core_.BtnRefershClick();
    EXPECT_EQ(Series(Metrics(), R"(gate_backend_requests_total{operation="GetCountCar",result="error"})"),
              errorsBefore + 1);

    // A camera that stops answering is down within the reconnect period.
    cameras_.Find(kNames[kExit2])->Stop();
    EXPECT_TRUE(MetricBecomes(R"(gate_camera_up{camera="exit2"})", 0));
    EXPECT_EQ(Series(Metrics(), R"(gate_camera_up{camera="exit1"})"), 1);
}

TEST_F(StationHealthTest, HealthzTellsAWindowThreadThatRunsFromOneThatDoesNot) {
    StartWithServer();
    EXPECT_EQ(Fetch("/healthz").status, 200);
    // The window thread busy for two seconds without its event loop: a frozen station.
    auto reply = std::async(std::launch::async, [this] {
        return Get(std::string("http://") + kStatusHost + ":" + std::to_string(port_) + "/healthz");
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const Reply frozen = reply.get();
    EXPECT_EQ(frozen.status, 503);
    EXPECT_EQ(Fetch("/healthz").status, 200);
}

TEST_F(StationHealthTest, TheMetricsOfAWorkingMorningPassPromtool) {
    if (std::system("command -v promtool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "promtool (Debian's prometheus) is not installed";
    StartWithServer();
    Plate(kEntry1, "苏E9T337");  // let in
    Plate(kEntry1, "苏E9T337");  // read again
    Plate(kEntry2, "闽Z00000");  // unknown
    Plate(kExit1, "苏E9T337");   // leaves
    const std::string text = Metrics();
    const std::string file = dir_.File("metrics.txt");
    test::WriteFile(file, text);
    const std::string command = "promtool check metrics < '" + file + "' > '" + file + ".out' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << test::ReadFile(file + ".out") << text;
    for (const char* family :
         {"gate_build_info", "gate_camera_up", "gate_camera_reconnects_total", "gate_lane_events_total",
          "gate_event_to_barrier_seconds", "gate_backend_requests_total", "gate_backend_request_seconds",
          "gate_backend_logged_in", "gate_prints_total", "gate_print_seconds", "gate_office_up",
          "gate_unreported_prints", "gate_ledger_write_errors_total", "gate_polling_active",
          "gate_disk_free_bytes"})
        EXPECT_NE(text.find(std::string("# TYPE ") + family + " "), std::string::npos) << family;
    EXPECT_EQ(text.find("123456"), std::string::npos);  // the backend password is nowhere
}

// The status page of the running station in a real browser: its cameras and
// its last ledger rows as a technician sees them.
TEST_F(StationHealthTest, TheStatusPageShowsTheStationInABrowser) {
    if (std::system("command -v chromium >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "chromium is not installed";
    StartWithServer();
    Plate(kEntry1, "苏E9T337");
    Plate(kEntry2, "闽Z00000");
    ASSERT_TRUE(core_.Ledger().WaitWritten(std::chrono::seconds(5)));
    cameras_.Find(kNames[kExit2])->Stop();
    ASSERT_TRUE(MetricBecomes(R"(gate_camera_up{camera="exit2"})", 0));
    const std::string url = std::string("http://") + kStatusHost + ":" + std::to_string(port_) + "/";
    const std::string dom = dir_.File("page.html");
    const std::string shot = dir_.File("page.png");
    const std::string browser =
        "chromium --headless --no-sandbox --disable-gpu --user-data-dir='" + dir_.File("chromium") + "' ";
    // The browser from a thread of its own: the window thread keeps its event loop.
    auto browsed = std::async(std::launch::async, [&] {
        return std::system((browser + "--dump-dom '" + url + "' > '" + dom + "' 2>/dev/null").c_str()) == 0 &&
               std::system((browser + "--window-size=1280,900 --screenshot='" + shot + "' '" + url +
                            "' >/dev/null 2>&1")
                               .c_str()) == 0;
    });
    while (browsed.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(browsed.get());
    const std::string page = test::ReadFile(dom);
    for (const char* text : {"入口1", "入口2", "出口1", "出口2", "离线", "在线", "苏E9T337", "闽Z00000"})
        EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
    EXPECT_NE(page.find("/photo/"), std::string::npos);  // the entry's pictures as thumbnails
    EXPECT_EQ(page.find("123456"), std::string::npos);   // no password
    EXPECT_GT(test::ReadFile(shot).size(), 1000U);
}

TEST_F(StationHealthTest, OffLoopbackWithoutATokenTheServerDoesNotStartAndSaysSo) {
    port_ = 18795;
    Start("STATUSPORT=" + std::to_string(port_) + "\r\nSTATUSBIND=0.0.0.0\r\n");
    EXPECT_TRUE(core_.StatusLine().startsWith(QString::fromUtf8(kStatusServerFailureText)))
        << core_.StatusLine().toStdString();
    EXPECT_NE(GbkToUtf8(test::ReadFile(dir_.File("Log/ErrorLog_" + FileDate(Now()) + ".txt")))
                  .find("状态服务未启动"),
              std::string::npos);
    EXPECT_EQ(Get("http://127.0.0.1:" + std::to_string(port_) + "/metrics").status, 0);
}

}  // namespace
}  // namespace gs
