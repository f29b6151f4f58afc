/*
 * Tests the status page in two ways: directly, through RenderStatusPage's escaping and row limit,
 * and as a whole page that a headless browser loads from StatusServer backed by a
 * FakeStatusSource. The fixture fixes the time zone to UTC+8 so timestamps format the same on any
 * machine. Row and FourCameras build the shared data. Chromium runs the browser and returns its
 * standard output, and PngSize reads a screenshot's dimensions from its header.
 */
#include "HealthTestSupport.h"
#include "TempAppDir.h"
#include "health/StatusPage.h"
#include "health/StatusServer.h"
#include "ledger/LedgerText.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace gs {
namespace {

using test::FakeStatusSource;

// A loopback address inside the tests' reserved range; the browser test's url repeats it together
// with port 18740.
constexpr const char* kAddress = "127.0.0.121";

// Local times are read in UTC+8 (POSIX "CST-8" needs no zone files); each
// test runs in a process of its own, so the zone does not leak.
class StatusPageTest : public ::testing::Test {
  protected:
    // tzset makes the C library re-read TZ now, so later local-time conversions in this process
    // use UTC+8.
    void SetUp() override {
        setenv("TZ", "CST-8", 1);
        tzset();
    }
};

// 2024-05-06 07:08:09 in UTC+8.
constexpr std::int64_t kMorningMs = 1'714'950'489'000;

// Sets only the fields every test needs; barriers and pictures stay empty unless a test adds them.
LedgerEntry Row(std::int64_t id, std::int64_t timeMs, const char* camera, const char* plate,
                LedgerOutcome outcome, const char* text) {
    LedgerEntry row;
    row.id = id;
    row.timeMs = timeMs;
    row.camera = camera;
    row.plate = plate;
    row.outcome = outcome;
    row.outcomeText = text;
    return row;
}

// The browser test expects entry1 and entry2 online, exit1 offline, and exit2, which has no
// address, as not configured; its expected strings depend on these exact values.
StationStatus FourCameras() {
    StationStatus status;
    status.cameras = {
        {"entry1", "入口1", "192.168.10.21", "相机协议", true, true},
        {"entry2", "入口2", "192.168.10.22", "标准设备", true, true},
        {"exit1", "出口1", "192.168.10.23", "相机协议", false, false},
        {"exit2", "出口2", "", "相机协议", false, false},
    };
    status.version = "1.0.3";
    status.backendLoggedIn = true;
    status.backendAddress = "https://weigh.example.cn/api";
    // The answer at kMorningMs and the update one second later show as 07:08:09 and 07:08:10 in
    // UTC+8.
    status.backendLastAnswerMs = kMorningMs;
    status.officeUp = true;
    status.printer = "HP_LaserJet";
    status.pollingActive = true;
    status.pollingPlate = "闽C22222";
    status.unreportedPrints = 2;
    status.updatedMs = kMorningMs + 1000;
    return status;
}

// Every text the station gives reaches the page as text, never as markup.
TEST_F(StatusPageTest, EveryTextIsEscaped) {
    // Holds every character HTML escaping must change: angle brackets, both quotes and the
    // ampersand. escaped is the one encoding accepted, e.g. ' must become &#39;.
    const std::string hostile = "<i>\"x'&";
    const std::string escaped = "&lt;i&gt;&quot;x&#39;&amp;";
    struct Field {
        const char* name;
        std::function<void(StationStatus&, LedgerEntry&)> set;
    };
    const std::vector<Field> fields = {
        {"camera name", [&](StationStatus& s, LedgerEntry&) { s.cameras[0].name = hostile; }},
        {"camera caption", [&](StationStatus& s, LedgerEntry&) { s.cameras[0].caption = hostile; }},
        {"camera address", [&](StationStatus& s, LedgerEntry&) { s.cameras[0].address = hostile; }},
        {"camera kind", [&](StationStatus& s, LedgerEntry&) { s.cameras[0].kind = hostile; }},
        {"version", [&](StationStatus& s, LedgerEntry&) { s.version = hostile; }},
        {"backend address", [&](StationStatus& s, LedgerEntry&) { s.backendAddress = hostile; }},
        {"backend error", [&](StationStatus& s, LedgerEntry&) { s.backendLastError = hostile; }},
        {"printer", [&](StationStatus& s, LedgerEntry&) { s.printer = hostile; }},
        {"polled plate", [&](StationStatus& s, LedgerEntry&) { s.pollingPlate = hostile; }},
        {"row camera", [&](StationStatus&, LedgerEntry& r) { r.camera = hostile; }},
        {"row plate", [&](StationStatus&, LedgerEntry& r) { r.plate = hostile; }},
        {"row outcome text", [&](StationStatus&, LedgerEntry& r) { r.outcomeText = hostile; }},
        {"row barrier camera",
         [&](StationStatus&, LedgerEntry& r) {
             r.barriers = {{hostile, kMorningMs}};
         }},
    };
    // Each field is set alone on fresh data, and SCOPED_TRACE names it, so a failure points at the
    // single field that leaked.
    for (const Field& field : fields) {
        SCOPED_TRACE(field.name);
        StationStatus status = FourCameras();
        LedgerEntry row = Row(5, kMorningMs, "entry1", "闽A12345", LedgerOutcome::kEntered, "登记成功");
        // With a picture path set, the photo link and its alt text, which carries the plate, are
        // on the page as well.
        row.pictures = {"Pictures/5.jpg"};
        field.set(status, row);
        const std::string page = RenderStatusPage(status, {row});
        EXPECT_NE(page.find(escaped), std::string::npos);
        // The raw string must be absent everywhere and no <i> may appear, so neither markup nor a
        // partly escaped copy gets through.
        EXPECT_EQ(page.find(hostile), std::string::npos);
        EXPECT_EQ(page.find("<i>"), std::string::npos);
    }
}

// 25 rows, ids 30 down to 6, newest first; only the first kStatusPageRows may be shown, in order,
// so with 20 the ids run from 30 to 11.
TEST_F(StatusPageTest, ShowsTheLatestTwentyRows) {
    std::vector<LedgerEntry> rows;
    for (int i = 30; i > 5; --i)
        rows.push_back(Row(i, kMorningMs - i * 60'000, "entry1", "闽A12345", LedgerOutcome::kEntered, ""));
    const std::string page = RenderStatusPage(FourCameras(), rows);
    std::vector<std::string> shown;
    // Rows are found by their data-row attribute, so the check does not depend on cell contents.
    const std::regex rowId("<tr data-row=\"([0-9]+)\">");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), rowId); it != std::sregex_iterator(); ++it)
        shown.push_back((*it)[1].str());
    ASSERT_EQ(shown.size(), kStatusPageRows);
    EXPECT_EQ(shown.front(), "30");
    EXPECT_EQ(shown.back(), "11");
}

// Runs Debian's chromium headless with a profile in dir; its standard output.
std::string Chromium(const std::string& dir, const std::string& arguments, int& exitCode) {
    // timeout stops a hung browser after 90 s. The profile under dir keeps runs from sharing
    // browser state, and stderr is appended to chromium.log for failure messages.
    const std::string command =
        "timeout 90 /usr/bin/chromium --headless --no-sandbox --disable-gpu "
        "--no-first-run --hide-scrollbars --user-data-dir=" +
        dir + "/profile " + arguments + " 2>>" + dir + "/chromium.log";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = ::pclose(pipe);
    // -1 when the browser did not exit normally; a browser stopped by timeout shows as timeout's
    // own status, 124.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// Width and height from a PNG file's header; 0 x 0 when it is no PNG.
std::pair<int, int> PngSize(const std::string& bytes) {
    // A PNG begins with an 8-byte signature followed by the IHDR chunk, whose width and height are
    // big-endian 32-bit words at bytes 16 and 20, so 24 bytes are needed.
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return {0, 0};
    auto word = [&](std::size_t at) {
        int value = 0;
        // Big-endian, e.g. the bytes 00 00 01 86 give 390.
        for (std::size_t i = at; i < at + 4; ++i) value = value * 256 + static_cast<unsigned char>(bytes[i]);
        return value;
    };
    return {word(16), word(20)};
}

TEST_F(StatusPageTest, BrowserShowsTheStation) {
    if (::access("/usr/bin/chromium", X_OK) != 0)
        GTEST_SKIP() << "chromium is missing (Debian package chromium)";
    test::TempAppDir dir;
    FakeStatusSource source;
    source.SetStatus(FourCameras());
    LedgerEntry entered =
        Row(203, kMorningMs - 60'000, "entry1", "粤B12345D", LedgerOutcome::kEntered, "粤B12345D 登记成功");
    entered.barriers = {{"entry1", kMorningMs - 59'000}, {"entry2", kMorningMs - 58'500}};
    entered.pictures = {"Pictures/203.jpg"};
    source.SetRows({
        entered,
        Row(202, kMorningMs - 120'000, "exit1", "闽A<b>1", LedgerOutcome::kExitDeparted, "已离场"),
        Row(201, kMorningMs - 180'000, "", "闽F77777", LedgerOutcome::kManualEntry, ""),
    });
    // Only row 203 has a picture path and stored bytes, which matches the single <img> expected
    // below.
    source.SetPicture(203, 0, test::LanePicture(320, 180, 90));
    MetricsRegistry registry;
    StatusServerSettings settings;
    settings.bind = kAddress;
    // A fixed port in the reserved range; url below must match kAddress and this port.
    settings.port = 18740;
    StatusServer server(settings, registry, source);
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    const std::string url = "http://127.0.0.121:18740/";

    int exitCode = -1;
    // --dump-dom prints the DOM after loading, so the expected strings follow the browser's
    // serialisation, not the server's raw bytes.
    const std::string dom = Chromium(dir.Path(), "--dump-dom " + url, exitCode);
    ASSERT_EQ(exitCode, 0) << test::ReadFile(dir.File("chromium.log"));
    const std::vector<std::string> expected = {
        "<title>车辆进场打印 状态</title>",
        "<h1>车辆进场打印 状态</h1><p>版本 1.0.3 · 状态时间 2024-05-06 07:08:10 · 每 5 秒刷新</p>",
        "<li class=\"camera\" data-camera=\"entry1\"><span class=\"name\">入口1</span>"
        "<span class=\"state good\">在线</span><span class=\"detail\">相机协议 · 192.168.10.21</span></li>",
        "<li class=\"camera\" data-camera=\"entry2\"><span class=\"name\">入口2</span>"
        "<span class=\"state good\">在线</span><span class=\"detail\">标准设备 · 192.168.10.22</span></li>",
        "<li class=\"camera\" data-camera=\"exit1\"><span class=\"name\">出口1</span>"
        "<span class=\"state bad\">离线</span><span class=\"detail\">相机协议 · 192.168.10.23</span></li>",
        "<li class=\"camera\" data-camera=\"exit2\"><span class=\"name\">出口2</span>"
        "<span class=\"state idle\">未配置</span><span class=\"detail\">相机协议</span></li>",
        "<dt>状态</dt><dd><span class=\"state good\">已登录</span></dd>",
        "<dt>最近应答</dt><dd>2024-05-06 07:08:09</dd>",
        "<dt>最近错误</dt><dd>无</dd>",
        "<dt>办公软件</dt><dd><span class=\"state good\">运行中</span></dd>",
        "<dt>默认打印机</dt><dd>HP_LaserJet</dd>",
        "<dt>未上报打印</dt><dd><span class=\"state bad\">2</span></dd>",
        "<dt>入场轮询</dt><dd><span class=\"state good\">轮询中</span> 闽C22222</dd>",
        "<tr data-row=\"203\"><td data-label=\"时间\">2024-05-06 07:07:09</td><td "
        "data-label=\"车道\">入口1</td>"
        "<td data-label=\"车牌\" class=\"plate\">粤B12345D</td><td data-label=\"结果\">已入场"
        "<span class=\"note\">粤B12345D 登记成功</span></td><td data-label=\"道闸\">入口1 07:07:10、入口2 "
        "07:07:10"
        "</td><td class=\"photo\"><a href=\"/photo/203/0\"><img src=\"/photo/203/0\" loading=\"lazy\" "
        "alt=\"粤B12345D 照片\"></a></td></tr>",
        "<td data-label=\"车道\">出口1</td><td data-label=\"车牌\" class=\"plate\">闽A&lt;b&gt;1</td>",
        "<td data-label=\"车道\">手动</td><td data-label=\"车牌\" class=\"plate\">闽F77777</td>"
        "<td data-label=\"结果\">手动入场</td><td data-label=\"道闸\">—</td><td class=\"photo\"></td>",
    };
    // Each fragment must appear verbatim; on failure the fragment and the whole DOM are printed.
    for (const std::string& part : expected)
        EXPECT_NE(dom.find(part), std::string::npos) << part << "\n" << dom;
    const std::regex camera("<li class=\"camera\"");
    // Exactly four camera items and one image, since the rows without a picture path get no <img>.
    EXPECT_EQ(std::distance(std::sregex_iterator(dom.begin(), dom.end(), camera), std::sregex_iterator()), 4);
    const std::regex image("<img ");
    EXPECT_EQ(std::distance(std::sregex_iterator(dom.begin(), dom.end(), image), std::sregex_iterator()), 1);
    // The hostile plate must not have become a real <b> element in the DOM.
    EXPECT_EQ(dom.find("<b>"), std::string::npos);

    // A phone and a desktop screen; the pictures stay with the test's files.
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{390, 844}, {1280, 800}}) {
        const std::string file = dir.File("status-" + std::to_string(width) + ".png");
        Chromium(dir.Path(),
                 "--screenshot=" + file + " --window-size=" + std::to_string(width) + "," +
                     std::to_string(height) + " " + url,
                 exitCode);
        EXPECT_EQ(exitCode, 0) << test::ReadFile(dir.File("chromium.log"));
        // The screenshot must match the requested window size exactly, as read from its PNG
        // header.
        EXPECT_EQ(PngSize(test::ReadFile(file)), std::make_pair(width, height)) << file;
    }
    // The browser fetched the row's thumbnail from the server.
    const auto calls = source.PictureCalls();
    // Shows that the browser actually requested picture 0 of row 203 from the server, not only
    // that the page linked to it.
    EXPECT_NE(std::find(calls.begin(), calls.end(), std::make_pair<std::int64_t, std::size_t>(203, 0)),
              calls.end());
}

}  // namespace
}  // namespace gs
