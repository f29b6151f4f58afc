/*
 * Starts a StatusServer on real loopback sockets and checks each answer it gives. It serves
 * metrics rendered from a MetricsRegistry, plus the HTML page, health checks and photos from a
 * FakeStatusSource. It also refuses bad tokens, methods, paths, oversized requests and trickling
 * clients. The fixture builds the settings, starts the server on a fixed port and asserts that it
 * holds that port. Each test uses a port of its own, so a socket left over from one test cannot
 * disturb the next. The bind tests build servers directly to check which addresses and ports Start
 * refuses, and the exact error text it reports.
 */
#include "HealthTestSupport.h"
#include "health/StatusPage.h"
#include "health/StatusServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace gs {
namespace {

using test::FakeStatusSource;
using test::Get;
using test::HttpAnswer;
using namespace std::chrono_literals;

// Every server of this file listens here, each test on a port of its own (18700-18739).
constexpr const char* kAddress = "127.0.0.120";
// Only TokenGuardsEveryPath starts a server with this token. Its cases send near misses: one
// character changed, one dropped or one added.
constexpr const char* kToken = "s3cret-Token";

class StatusServerTest : public ::testing::Test {
  protected:
    // ASSERT_* in this void helper returns from the helper only, not from the calling test. An
    // empty token leaves the server open, which the bind rules allow on loopback only.
    void Start(int port, const std::string& token = "") {
        StatusServerSettings settings;
        settings.bind = kAddress;
        settings.port = port;
        settings.token = token;
        // Assigning to server_ builds the new server before the old one is destroyed. Tests that
        // restart on the same port therefore Stop or reset first.
        server_ = std::make_unique<StatusServer>(settings, registry_, source_);
        std::string error;
        ASSERT_TRUE(server_->Start(error)) << error;
        ASSERT_EQ(server_->Port(), port);
    }
    void TearDown() override {
        // Releasing the fake source first lets any health check it is holding finish before the
        // server is destroyed.
        source_.Release();
        server_.reset();
    }

    // These are declared before server_, so they are destroyed after it, and the server never
    // outlives what it was built from.
    MetricsRegistry registry_;
    FakeStatusSource source_;
    std::unique_ptr<StatusServer> server_;
};

// The body is rendered on each request. After one more Add, the second GET must equal a fresh
// Render() and differ from the first. A query string does not change which path is served.
TEST_F(StatusServerTest, MetricsAreTheRegistryAsItIsNow) {
    registry_.Describe("gs_plates_total", MetricKind::kCounter, "Plates the cameras read.");
    registry_.Add("gs_plates_total", {{"camera", "entry1"}}, 4);
    Start(18700);
    const HttpAnswer first = Get(kAddress, 18700, "/metrics");
    EXPECT_TRUE(first.closed);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.Header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_EQ(first.Header("connection"), "close");
    EXPECT_EQ(first.body,
              "# HELP gs_plates_total Plates the cameras read.\n"
              "# TYPE gs_plates_total counter\n"
              "gs_plates_total{camera=\"entry1\"} 4\n");

    registry_.Add("gs_plates_total", {{"camera", "exit1"}});
    const HttpAnswer second = Get(kAddress, 18700, "/metrics?from=prometheus");
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.body, registry_.Render());
    EXPECT_NE(second.body, first.body);
}

TEST_F(StatusServerTest, PageIsTheStatusPageOfTheSource) {
    // Fills the fake source with demo station data at a fixed time in milliseconds.
    test::LoadDemoStation(source_, 1'715'000'000'000);
    Start(18701);
    const HttpAnswer answer = Get(kAddress, 18701, "/");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.Header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(answer.Header("content-security-policy"),
              "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'");
    // The body must be exactly RenderStatusPage over the same status and the last kStatusPageRows
    // rows, so the server adds nothing around the page.
    EXPECT_EQ(answer.body, RenderStatusPage(source_.Status(), source_.LatestRows(kStatusPageRows)));
}

// Every address in the IPv4 loopback block counts as loopback, as do the IPv6 loopback in either
// spelling and its IPv4-mapped form. Wildcards, other hosts, host names, empty text, trailing text
// and other mapped addresses do not.
TEST(StatusServerBind, LoopbackAddresses) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"127.0.0.1", true},
        {"127.0.0.120", true},
        {"127.255.255.254", true},
        {"::1", true},
        {"0:0:0:0:0:0:0:1", true},
        {"::ffff:127.0.0.1", true},
        {"0.0.0.0", false},
        {"::", false},
        {"128.0.0.1", false},
        {"192.168.1.5", false},
        {"localhost", false},
        {"", false},
        {"127.0.0.1.example", false},
        {"::ffff:10.0.0.1", false},
        {"::2", false},
    };
    // Streaming the address names the failing case in the test output.
    for (const auto& [address, loopback] : cases) EXPECT_EQ(IsLoopbackAddress(address), loopback) << address;
}

// Runs the same refusal check once for each non-loopback bind given below.
class NonLoopbackTest : public ::testing::TestWithParam<const char*> {};

// Without a token only loopback is served; the refusal comes before any bind.
TEST_P(NonLoopbackTest, WithoutTokenDoesNotStart) {
    MetricsRegistry registry;
    FakeStatusSource source;
    StatusServerSettings settings;
    settings.bind = GetParam();
    settings.port = 18702;
    StatusServer server(settings, registry, source);
    std::string error;
    // Start reports failure with this exact message and leaves Port() at 0.
    EXPECT_FALSE(server.Start(error));
    EXPECT_EQ(error, "状态服务未启动：非本机地址需要令牌");
    EXPECT_EQ(server.Port(), 0);
    // The connect must fail. With a wildcard bind, a listener would also cover the test address,
    // so this shows nothing was bound at all.
    const int sock = test::Connect(kAddress, 18702);
    EXPECT_EQ(sock, -1) << "something listens on " << kAddress << ":18702";
    if (sock >= 0)
        ::close(sock);
}

INSTANTIATE_TEST_SUITE_P(Binds, NonLoopbackTest,
                         ::testing::Values("0.0.0.0", "::", "192.0.2.10", "localhost", ""));

// Port 0 turns the server off. Start succeeds with no error and Port() stays 0, even with a bind
// that would otherwise be refused.
TEST(StatusServerBind, PortZeroStartsNothing) {
    MetricsRegistry registry;
    FakeStatusSource source;
    StatusServerSettings settings;
    settings.bind = "0.0.0.0";  // not looked at: nothing starts
    settings.port = 0;
    StatusServer server(settings, registry, source);
    std::string error;
    EXPECT_TRUE(server.Start(error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(server.Port(), 0);
}

// A listening socket of another program on the port, with SO_REUSEPORT as
// httplib's servers set it.
int ListenSharing(int port) {
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    // htons puts the port in network byte order, as sockaddr_in requires.
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, kAddress, &at.sin_addr);
    // On a failed bind or listen, the socket is closed and -1 is returned.
    if (::bind(sock, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(sock, 4) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

// Two kinds of taken port. One is held by another StatusServer. The other is held by a socket with
// SO_REUSEPORT, which a second socket setting the same option could share. Start must fail on
// both, with the same message.
TEST(StatusServerBind, TakenPortIsAnError) {
    MetricsRegistry registry;
    FakeStatusSource source;
    StatusServerSettings settings;
    settings.bind = kAddress;
    std::string error;

    settings.port = 18703;
    StatusServer first(settings, registry, source);
    ASSERT_TRUE(first.Start(error)) << error;
    StatusServer second(settings, registry, source);
    EXPECT_FALSE(second.Start(error));
    EXPECT_EQ(error, "状态服务未启动：无法监听 127.0.0.120:18703（端口已被占用，或不是本机的地址）");
    EXPECT_EQ(second.Port(), 0);
    EXPECT_EQ(Get(kAddress, 18703, "/healthz").status, 200);  // the first still serves

    settings.port = 18704;
    const int other = ListenSharing(settings.port);
    ASSERT_GE(other, 0);
    StatusServer third(settings, registry, source);
    // The earlier failure left text in error. Clearing it means the check below sees only what the
    // third server wrote.
    error.clear();
    EXPECT_FALSE(third.Start(error));
    EXPECT_EQ(error, "状态服务未启动：无法监听 127.0.0.120:18704（端口已被占用，或不是本机的地址）");
    ::close(other);
}

// A restart (new settings, say) takes the port back at once, although the
// connections just served still linger in TIME_WAIT.
TEST_F(StatusServerTest, RestartsOnItsPortAtOnce) {
    // Three rounds of start, serve and Stop on one port. Each round's Start replaces server_ with
    // a new server.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Start(18709);
        EXPECT_EQ(Get(kAddress, 18709, "/healthz").status, 200);
        server_->Stop();
        EXPECT_EQ(server_->Port(), 0);
        // Once Stop has closed the listening socket, a connect is refused and Connect returns -1.
        EXPECT_EQ(test::Connect(kAddress, 18709), -1);
    }
}

// With a token set, every path, even an unknown one, answers 401 before routing. The right token
// gets the path's own answer, including 404. The scheme word is matched without regard to case,
// but the token itself must match exactly.
TEST_F(StatusServerTest, TokenGuardsEveryPath) {
    const std::string picture = test::LanePicture(64, 36, 120);
    // Row 7, picture index 0, which /photo/7/0 asks for.
    source_.SetPicture(7, 0, picture);
    registry_.Describe("gs_in_yard", MetricKind::kGauge, "Vehicles in the yard.");
    registry_.Set("gs_in_yard", {}, 3);
    Start(18705, kToken);
    struct Case {
        const char* path;
        std::string authorization;  // the header line, or empty
        int status;
    };
    const std::string right = "Authorization: Bearer s3cret-Token\r\n";
    const std::vector<Case> cases = {
        {"/metrics", "", 401},
        {"/metrics", "Authorization: Bearer s3cret-Tokem\r\n", 401},
        {"/metrics", "Authorization: Bearer s3cret-Toke\r\n", 401},
        {"/metrics", "Authorization: Bearer s3cret-Token2\r\n", 401},
        {"/metrics", "Authorization: Bearer \r\n", 401},
        {"/metrics", "Authorization: Basic s3cret-Token\r\n", 401},
        {"/metrics", "Authorization: s3cret-Token\r\n", 401},
        {"/metrics", right, 200},
        {"/metrics", "Authorization: bearer s3cret-Token\r\n", 200},
        {"/photo/7/0", "", 401},
        {"/photo/7/0", "Authorization: Bearer wrong\r\n", 401},
        {"/photo/7/0", right, 200},
        {"/healthz", "", 401},
        {"/healthz", right, 200},
        {"/", "", 401},
        {"/", right, 200},
        {"/nothing-here", "", 401},
        {"/nothing-here", right, 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " with " + c.authorization);
        const HttpAnswer answer = Get(kAddress, 18705, c.path, c.authorization);
        EXPECT_EQ(answer.status, c.status);
        // Each refusal carries WWW-Authenticate: Bearer and the same fixed body.
        if (c.status == 401) {
            EXPECT_EQ(answer.Header("www-authenticate"), "Bearer");
            EXPECT_EQ(answer.body, "unauthorized\n");
        }
    }
    EXPECT_EQ(Get(kAddress, 18705, "/metrics", right).body, registry_.Render());
    EXPECT_EQ(Get(kAddress, 18705, "/photo/7/0", right).body, picture);
    // Pictures are looked up for the authorized requests only.
    EXPECT_EQ(source_.PictureCalls().size(), 2u);
}

// Each window state gets a fresh server on the next port, 18706 to 18708. Each /healthz makes one
// call to the source, with a wait the final loop requires to be 1000 ms. A stuck source still gets
// a 503 well inside the 3 s limit.
TEST_F(StatusServerTest, HealthzAsksTheWindowWithABoundedWait) {
    struct Case {
        FakeStatusSource::Window window;
        int status;
        const char* body;
    };
    const std::vector<Case> cases = {
        {FakeStatusSource::Window::kAnswers, 200, "ok\n"},
        {FakeStatusSource::Window::kSilent, 503, "window not answering\n"},
        {FakeStatusSource::Window::kStuck, 503, "window not answering\n"},
    };
    int port = 18706;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The window is set before Start, so the very first request sees it.
        source_.SetWindow(c.window);
        const int callsBefore = source_.AliveCalls();
        Start(port);
        // Well under the wait of a source stuck for good: the server answers on its own.
        const HttpAnswer answer = test::Exchange(kAddress, port, "GET /healthz HTTP/1.1\r\n\r\n", 3s);
        EXPECT_TRUE(answer.closed);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.Header("content-type"), "text/plain; charset=utf-8");
        EXPECT_EQ(answer.body, c.body);
        // Exactly one call per request, counted from before the server started.
        EXPECT_EQ(source_.AliveCalls(), callsBefore + 1);
        if (c.window == FakeStatusSource::Window::kStuck) {
            // While the check hangs, more requests neither pile up calls nor hang.
            EXPECT_EQ(test::Exchange(kAddress, port, "GET /healthz HTTP/1.1\r\n\r\n", 3s).status, 503);
            EXPECT_EQ(source_.AliveCalls(), callsBefore + 1);
            // Lets the hanging check return before the server is destroyed below.
            source_.Release();
        }
        server_.reset();
        ++port;
    }
    // Every wait the source recorded, across all three servers, must be 1000 ms.
    for (const std::chrono::milliseconds wait : source_.AliveWaits()) EXPECT_EQ(wait, 1000ms);
}

// Known methods other than GET get 405 with Allow: GET. An unknown method word gets 400. Each
// answer closes the connection.
TEST_F(StatusServerTest, OnlyGetIsAnswered) {
    Start(18710);
    struct Case {
        std::string request;
        int status;
        const char* body;
    };
    const std::vector<Case> cases = {
        {"POST /metrics HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", 405, "method not allowed\n"},
        {"PUT / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405, "method not allowed\n"},
        {"DELETE /photo/1/0 HTTP/1.1\r\n\r\n", 405, "method not allowed\n"},
        {"PATCH /healthz HTTP/1.1\r\n\r\n", 405, "method not allowed\n"},
        {"OPTIONS /metrics HTTP/1.1\r\n\r\n", 405, "method not allowed\n"},
        {"HEAD / HTTP/1.1\r\n\r\n", 405, ""},  // a HEAD answer has no body
        {"BREW /metrics HTTP/1.1\r\n\r\n", 400, "bad request\n"},
        // A GET's body is never read; the answer is the path's.
        {"GET /healthz HTTP/1.1\r\nContent-Length: 4096\r\n\r\n" + std::string(4096, 'x'), 200, "ok\n"},
    };
    for (const Case& c : cases) {
        // The trace shows only the request line, up to the first CR.
        SCOPED_TRACE(c.request.substr(0, c.request.find('\r')));
        const HttpAnswer answer = test::Exchange(kAddress, 18710, c.request);
        EXPECT_TRUE(answer.closed);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
        if (c.status == 405) {
            EXPECT_EQ(answer.Header("allow"), "GET");
        }
    }
}

// Only /photo/<row>/<index> written in decimal digits reaches the source. Dot segments, encoded
// dots or slashes, a NUL, a double slash, a sign, a letter and a relative target all get 404. So
// does a row of twenty nines, which exceeds the int64 maximum of about 9.22e18. The query string
// is ignored.
TEST_F(StatusServerTest, PathsNeverNameFiles) {
    source_.SetPicture(1, 0, "row one's picture");
    Start(18711);
    struct Case {
        const char* target;
        int status;
        const char* body;
    };
    const std::vector<Case> cases = {
        {"/../etc/passwd", 404, "not found\n"},
        {"/../../../../etc/passwd", 404, "not found\n"},
        {"/photo/../x", 404, "not found\n"},
        {"/photo/1/0/../../../etc/passwd", 404, "not found\n"},
        {"/photo/%2e%2e/%2e%2e/etc/passwd", 404, "not found\n"},
        {"/%2e%2e/%2e%2e/etc/passwd", 404, "not found\n"},
        {"/photo/..%2f..%2fetc%2fpasswd/0", 404, "not found\n"},
        {"/photo/1/0%00.jpg", 404, "not found\n"},
        {"//etc/passwd", 404, "not found\n"},
        {"/etc/passwd", 404, "not found\n"},
        {"/photo/-1/0", 404, "not found\n"},
        {"/photo/1/x", 404, "not found\n"},
        {"/photo/99999999999999999999/0", 404, "not found\n"},
        {"../../etc/passwd", 404, "not found\n"},
        {"/photo/1/0?file=/etc/passwd", 200, "row one's picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const HttpAnswer answer = Get(kAddress, 18711, c.target);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
    }
    // The source was asked for the one picture the paths name by row number.
    EXPECT_EQ(source_.PictureCalls(), (std::vector<std::pair<std::int64_t, std::size_t>>{{1, 0}}));
}

// A 20,000-byte request line gets 414 and an equally long header line gets 400. Both connections
// are closed, and a /healthz sent right after still gets 200.
TEST_F(StatusServerTest, OversizedRequestsAreRefusedAndServingGoesOn) {
    Start(18712);
    struct Case {
        const char* name;
        std::string request;
        int status;
        const char* body;
    };
    const std::vector<Case> cases = {
        {"20 kB request line", "GET /" + std::string(20'000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414,
         "request line too long\n"},
        {"20 kB header line", "GET /healthz HTTP/1.1\r\nX-Fill: " + std::string(20'000, 'b') + "\r\n\r\n",
         400, "bad request\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpAnswer answer = test::Exchange(kAddress, 18712, c.request);
        EXPECT_TRUE(answer.closed);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
        const HttpAnswer after = Get(kAddress, 18712, "/healthz");
        EXPECT_EQ(after.status, 200);
        EXPECT_EQ(after.body, "ok\n");
    }
}

// What a client that sends its request a byte a second lived through.
struct Trickle {
    bool cut = false;      // the server closed the connection
    std::size_t sent = 0;  // bytes sent before that
    std::string received;  // anything the server answered
};

// Sends one byte, then polls up to a second for the server to react. Readable means the server
// wrote something or closed, and either one ends the trickle as cut. A failed send also counts as
// cut. At giveUpAfter the loop stops with cut still false.
Trickle SendSlowly(const std::string& request, std::chrono::seconds giveUpAfter) {
    Trickle trickle;
    const int sock = test::Connect(kAddress, 18713);
    if (sock < 0)
        return trickle;
    const auto end = std::chrono::steady_clock::now() + giveUpAfter;
    while (trickle.sent < request.size() && std::chrono::steady_clock::now() < end) {
        // MSG_NOSIGNAL makes a send on a closed connection return an error instead of raising
        // SIGPIPE.
        if (::send(sock, &request[trickle.sent], 1, MSG_NOSIGNAL) != 1) {
            trickle.cut = true;
            break;
        }
        ++trickle.sent;
        // A second between bytes, watching for the server's end meanwhile.
        pollfd fd{sock, POLLIN, 0};
        if (::poll(&fd, 1, 1000) > 0) {
            char buffer[512];
            // A return of 0 is an orderly close, so only n > 0 adds data to received.
            const ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
            if (n > 0)
                trickle.received.append(buffer, static_cast<std::size_t>(n));
            trickle.cut = true;
            break;
        }
    }
    ::close(sock);
    return trickle;
}

// Six clients trickle a 62-byte request, one byte a second. Half a second later an ordinary
// /healthz must still be answered within 10 s. Each trickler must be cut after 1 to 11 bytes,
// about 11 s at most, and must receive nothing.
TEST_F(StatusServerTest, TricklingClientsAreCutOffAndOthersServed) {
    Start(18713);
    // More slow clients than request threads: the others still get answers.
    constexpr int kSlowClients = 6;
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.120\r\nUser-Agent: slow\r\n\r\n";
    std::vector<Trickle> trickles(kSlowClients);
    std::vector<std::thread> clients;
    for (Trickle& trickle : trickles)
        clients.emplace_back(
            [&trickle, &request] { trickle = SendSlowly(request, std::chrono::seconds(20)); });
    std::this_thread::sleep_for(500ms);
    const HttpAnswer answer = test::Exchange(kAddress, 18713, "GET /healthz HTTP/1.1\r\n\r\n", 10s);
    EXPECT_TRUE(answer.closed);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "ok\n");
    // All threads are joined before their results are read.
    for (std::thread& client : clients) client.join();
    for (const Trickle& trickle : trickles) {
        EXPECT_TRUE(trickle.cut);
        // Cut off within seconds: long before the whole request was out.
        EXPECT_GT(trickle.sent, 0u);
        EXPECT_LT(trickle.sent, 12u);
        EXPECT_EQ(trickle.received, "");
    }
}

// A found photo is sent as image/jpeg, with a Content-Length equal to its size. A missing index or
// row gives 404. Every lookup, found or not, reaches the source in request order.
TEST_F(StatusServerTest, PhotosByRowAndIndex) {
    const std::string picture = test::LanePicture(160, 90, 200);
    // A picture of more than 100 bytes keeps the Content-Length and body checks from passing on a
    // trivial image.
    ASSERT_GT(picture.size(), 100u);
    source_.SetPicture(41, 0, picture);
    Start(18714);
    const HttpAnswer found = Get(kAddress, 18714, "/photo/41/0");
    EXPECT_EQ(found.status, 200);
    EXPECT_EQ(found.Header("content-type"), "image/jpeg");
    EXPECT_EQ(found.Header("content-length"), std::to_string(picture.size()));
    EXPECT_EQ(found.body, picture);
    for (const char* missing : {"/photo/41/1", "/photo/42/0"}) {
        const HttpAnswer answer = Get(kAddress, 18714, missing);
        EXPECT_EQ(answer.status, 404) << missing;
        EXPECT_EQ(answer.body, "not found\n") << missing;
    }
    EXPECT_EQ(source_.PictureCalls(),
              (std::vector<std::pair<std::int64_t, std::size_t>>{{41, 0}, {41, 1}, {42, 0}}));
}

}  // namespace
}  // namespace gs
