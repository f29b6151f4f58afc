// The backend's faults against the running lanes: each fault is injected while
// a lane works (the simulator's own Fault for replies it can make, the fault
// proxy for the wire), and "nothing lost" is checked with what the simulators
// saw: the plate handled once, no barrier for an entry not let in, no note
// printed twice or reported without a print, and once the fault ends the same
// vehicle goes through exactly once.

#include "FaultProxy.h"
#include "SimulatedSite.h"
#include "util/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>

namespace gs {
namespace {

using test::Q;

constexpr long kShortReadTimeoutMs = 600;

// A case's name as a test name: letters and digits, the rest as "_".
std::string CaseName(const char* name) {
    std::string out(name);
    for (char& c : out) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return out;
}

std::string Nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// A reply far larger than any the backend gives: a refusal with 50 MB in it.
std::string Huge() {
    return R"({"code":1,"msg":"服务忙","result":")" + std::string(50u * 1024 * 1024, 'x') + "\"}";
}

enum class Injection { kWire, kReply, kGone, kConnectHang };

struct BackendFault {
    const char* name;
    Injection injection;
    test::WireFault wire;               // kWire
    int status;                         // kReply: the HTTP status (0: 200)
    std::function<std::string()> body;  // kReply: the body, empty function for the simulator's own
    bool goesThrough;  // the call succeeds all the same (a slow reply within the read timeout)
};

std::string FaultName(const ::testing::TestParamInfo<BackendFault>& fault) {
    return CaseName(fault.param.name);
}

std::ostream& operator<<(std::ostream& os, const BackendFault& f) {
    return os << f.name;
}

BackendFault Wire(const char* name, test::WireFault fault, bool goesThrough = false) {
    return {name, Injection::kWire, fault, 0, {}, goesThrough};
}
BackendFault Reply(const char* name, int status, std::function<std::string()> body = {}) {
    return {name, Injection::kReply, {}, status, std::move(body), false};
}

const BackendFault kFaults[] = {
    Wire("read timeout", test::WireFault::kNoAnswer),
    Wire("short body", test::WireFault::kShortBody),
    Wire("cut chunked body", test::WireFault::kCutChunked),
    Wire("reset mid-body", test::WireFault::kResetMidBody),
    Wire("slow drip", test::WireFault::kSlowDrip, true),
    Reply("status 500", 500),
    Reply("status 404", 404),
    Reply("not JSON", 200, [] { return std::string("<html><body>502 Bad Gateway</body></html>"); }),
    Reply("nested 100000 deep", 200, [] { return Nested(100000); }),
    Reply("50 MB reply", 200, Huge),
    {"backend gone", Injection::kGone, {}, 0, {}, false},
};

// The station core on a simulated site whose backend is reached through the fault proxy.
class BackendFaultTest : public test::SimulatedSite {
  protected:
    BackendFaultTest()
        : SimulatedSite(test::SiteCameras{{"127.0.0.51", "127.0.0.52", "127.0.0.61", "127.0.0.62"}}) {}

    void SetUp() override {
        SimulatedSite::SetUp();
        if (HasFatalFailure())
            return;
        proxy_ = std::make_unique<test::FaultProxy>(static_cast<std::uint16_t>(backend_->Port()));
        std::string error;
        ASSERT_TRUE(proxy_->Start(error)) << error;
    }
    void TearDown() override {
        SimulatedSite::TearDown();
        proxy_.reset();
        SetClockForTesting({});
    }

    void StartThroughProxy(const std::string& extraSettings = {}) {
        Start(test::SiteSettings{extraSettings, proxy_->BaseUrl(), {}});
        core_.Backend().ReadTimeoutMs = kShortReadTimeoutMs;
        proxy_->SetDrip(12,
                        kShortReadTimeoutMs / 6);  // each gap well within the timeout, the whole beyond it
    }

    // The fault on these endpoints of the backend from now on.
    void Inject(const BackendFault& f, const std::vector<std::string>& endpoints) {
        std::string error;
        switch (f.injection) {
            case Injection::kWire:
                for (const std::string& e : endpoints) proxy_->SetFault(e, f.wire);
                break;
            case Injection::kReply: {
                sim::Fault fault;
                fault.status = f.status;
                if (f.body) {
                    fault.hasBody = true;
                    fault.body = f.body();
                }
                for (const std::string& e : endpoints) backend_->SetFault(e, fault);
                break;
            }
            case Injection::kGone:
                ASSERT_TRUE(proxy_->SetGone(true, error)) << error;
                break;
            case Injection::kConnectHang:
                ASSERT_TRUE(proxy_->SetConnectHang(true, error)) << error;
                break;
        }
    }
    void EndFaults() {
        proxy_->ClearFaults();
        backend_->ClearFaults();
        std::string error;
        ASSERT_TRUE(proxy_->SetGone(false, error)) << error;
    }

    size_t Prints() { return office_.LinesStartingWith("PrintOutActiveSheet").size(); }
    size_t AllBarriers() { return cameras_.Journal().Find("barrier opened").size(); }
    // The commands sent before it reached the cameras once its answer is in the journal.
    void SettleCameras(size_t captures) {
        core_.BtnCaptureClick();
        ASSERT_TRUE(cameras_.Journal().WaitForCount("capture", captures, 5000));
    }
    // The flag of the car's delivery in the backend's list of the day, empty
    // when the list does not hold it (a departed truck is left out).
    QString ListedFlag(const char* plate) {
        core_.ckb1Click();
        const int row = RowOf(plate);
        return row < 0 ? QString() : core_.Grid().Cell(row, kColFlag);
    }
    bool StatusSaid(const QString& text) { return status_.indexOf(QVariantList{text}) >= 0; }

    std::unique_ptr<test::FaultProxy> proxy_;
};

class EntryFaultTest : public BackendFaultTest, public ::testing::WithParamInterface<BackendFault> {};

// A registered truck at entry1 while the backend fails its list: no print, no
// barrier, the polling takes the plate over and keeps it while the fault lasts;
// once the backend answers again, one tick lets the truck in exactly once.
TEST_P(EntryFaultTest, NoEntryWhileItLastsAndOneEntryAfter) {
    const BackendFault& f = GetParam();
    StartThroughProxy();
    Inject(f, {"api/delicer/detail/getDetailDeliverlist", "api/deliver/list"});
    Plate(kEntry1, "苏E9T337");
    if (f.goesThrough) {
        EXPECT_EQ(core_.StatusLine(), Q("车号苏E9T337 打印成功！"));
        EXPECT_GT(proxy_->FaultedCount(), 0);
    } else {
        // A list that could not be read is said so; the truck is not sent away as unregistered.
        EXPECT_TRUE(StatusSaid(Q("调用 【送货单列表接口】 失败！")));
        EXPECT_FALSE(StatusSaid(Q("车号 苏E9T337 未登记")));
        for (const int lane : {kEntry1, kEntry2}) {
            const std::vector<std::string> said = Texts("board says", lane);
            EXPECT_EQ(std::count(said.begin(), said.end(), std::string("车号 苏E9T337 未登记")), 0);
        }
        EXPECT_EQ(core_.StatusLine(), Q(" 启动自动轮询 车牌号【苏E9T337】"));
        EXPECT_EQ(core_.PollPlate(), Q("苏E9T337"));
        core_.printTimerTimer();  // a polling tick while the fault lasts
        EXPECT_EQ(core_.StatusLine(), Q(" 持续轮询 车牌号【苏E9T337】查找入场登记中"));
        EXPECT_TRUE(core_.PrintTimerActive());
        SettleCameras(1);
        EXPECT_EQ(AllBarriers(), 0u);
        EXPECT_EQ(Prints(), 0u);
        EXPECT_TRUE(Bodies("api/deliver/print").empty());

        EndFaults();
        core_.printTimerTimer();
        EXPECT_EQ(core_.StatusLine(), Q("车号苏E9T337 打印成功！"));
        EXPECT_FALSE(core_.PrintTimerActive());
    }
    EXPECT_EQ(handled_.size(), 1);
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));
    EXPECT_EQ(Barriers(kEntry1), 1u);
    EXPECT_EQ(Barriers(kEntry2), 1u);
    EXPECT_EQ(Prints(), 1u);
    EXPECT_EQ(Bodies("api/deliver/print").size(), 1u);
    EXPECT_EQ(core_.PrintState(), Q("已打印"));
    EXPECT_TRUE(prompts_.messages.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Faults, EntryFaultTest, ::testing::ValuesIn(kFaults), FaultName);

class ExitFaultTest : public BackendFaultTest, public ::testing::WithParamInterface<BackendFault> {};

// A printed truck at exit2 while the backend fails the departure mark: no
// barrier, the plate handled once; once the backend answers, the operator's
// Enter in the exit field marks it departed.
TEST_P(ExitFaultTest, TheDepartureIsMarkedOnceTheBackendAnswers) {
    const BackendFault& f = GetParam();
    StartThroughProxy("PRINTFLAG=1\r\n");
    Inject(f, {"api/deliver/edit_flag"});
    Plate(kExit2, "Q3L118");
    const int row = RowOf("鲁Q3L118");
    ASSERT_GE(row, 0);
    EXPECT_EQ(core_.Grid().Cell(row, kColFlag), Q(f.goesThrough ? "5" : "1"));
    EndFaults();
    if (!f.goesThrough) {
        core_.edt_outputPlateKeyPress();
        EXPECT_EQ(prompts_.messages, QStringList{Q("车号鲁Q3L118 已离场！")});
        EXPECT_EQ(core_.Grid().Cell(row, kColFlag), Q("5"));
    }
    EXPECT_EQ(ListedFlag("鲁Q3L118"), QString()) << "departed";
    EXPECT_EQ(handled_.size(), 1);
    SettleCameras(1);
    EXPECT_EQ(AllBarriers(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Faults, ExitFaultTest, ::testing::ValuesIn(kFaults), FaultName);

class PrintReportFaultTest : public BackendFaultTest, public ::testing::WithParamInterface<BackendFault> {};

// The note is printed, then its report fails. The driver holds the note, so
// the truck is let in; the station must not print it again when the same
// truck's plate is read again later, nor open the barriers for it again.
TEST_P(PrintReportFaultTest, ThePrintedNoteIsNeitherPrintedAgainNorLost) {
    const BackendFault& f = GetParam();
    StartThroughProxy();
    Inject(f, {"api/deliver/print"});
    Plate(kEntry1, "苏E9T337");
    EXPECT_EQ(Prints(), 1u);
    EXPECT_TRUE(StatusSaid(Q("车号苏E9T337 打印成功！")));
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));
    EndFaults();

    Plate(kEntry1, "皖EC1087");  // the next truck
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 4, 5000));
    Plate(kEntry1, "苏E9T337");  // the first one read again
    SettleCameras(1);
    EXPECT_EQ(handled_.size(), 3);
    EXPECT_EQ(Prints(), 2u) << "one note for each truck";
    EXPECT_EQ(AllBarriers(), 4u);
    EXPECT_EQ(core_.StatusLine(), Q("车号 苏E9T337 已打印"));
    EXPECT_EQ(ListedFlag("苏E9T337"), Q("1")) << "the report was sent again";
}

// The same lost report, then the operator presses the row's 打印 with the
// truck still in the entry field: a reprint, not a second entry.
TEST_F(BackendFaultTest, TheGridsPrintButtonAfterALostReportReprintsWithoutASecondEntry) {
    StartThroughProxy();
    Inject(kFaults[5], {"api/deliver/print"});
    Plate(kEntry1, "苏E9T337");
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));
    EndFaults();

    const int row = RowOf("苏E9T337");
    ASSERT_GE(row, 0);
    core_.AdvGrid1ButtonClick(row);
    SettleCameras(1);
    EXPECT_EQ(Prints(), 2u) << "the operator's reprint";
    EXPECT_EQ(AllBarriers(), 2u) << "no second entry";
    EXPECT_EQ(ListedFlag("苏E9T337"), Q("1")) << "the report was sent again";
}

INSTANTIATE_TEST_SUITE_P(Faults, PrintReportFaultTest,
                         ::testing::Values(kFaults[0], kFaults[1], kFaults[3], kFaults[5], kFaults[7]),
                         FaultName);

// The station's token runs out between the plate's reload and the print: it
// logs in again and the entry goes on.
TEST_F(BackendFaultTest, ATokenThatRunsOutInTheMiddleOfTheEntryIsRenewed) {
    StartThroughProxy();
    const TimePoint start = Now();
    const auto login = [&] { return Bodies("sso/login").size(); };
    // The clock moves past the token's hour once the simulator answered the reload.
    sim::BackendSim& backend = *backend_;
    SetClockForTesting([start, &backend] {
        for (const auto& r : backend.Requests()) {
            if (r.path.find("getDetailDeliverlist") != std::string::npos)
                return start + std::chrono::hours(1) + std::chrono::minutes(1);
        }
        return start;
    });
    Plate(kEntry1, "苏E9T337");
    EXPECT_EQ(login(), 1u);
    EXPECT_EQ(core_.StatusLine(), Q("车号苏E9T337 打印成功！"));
    EXPECT_EQ(Prints(), 1u);
    EXPECT_EQ(Bodies("api/deliver/print").size(), 1u);
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));
}

// The backend gone across several polling ticks and back: the polling keeps
// the plate, then finds the truck and lets it in once.
TEST_F(BackendFaultTest, TheBackendGoneAcrossPollingTicksAndBack) {
    StartThroughProxy();
    Plate(kEntry1, "皖E77001");
    ASSERT_EQ(core_.PollPlate(), Q("皖E77001"));
    Register("皖E77001");
    std::string error;
    ASSERT_TRUE(proxy_->SetGone(true, error)) << error;
    for (int tick = 0; tick < 3; ++tick) {
        core_.printTimerTimer();
        EXPECT_EQ(core_.StatusLine(), Q(" 持续轮询 车牌号【皖E77001】查找入场登记中")) << tick;
        EXPECT_TRUE(core_.PrintTimerActive());
    }
    SettleCameras(1);
    EXPECT_EQ(AllBarriers(), 0u);
    ASSERT_TRUE(proxy_->SetGone(false, error)) << error;
    core_.printTimerTimer();
    EXPECT_EQ(core_.StatusLine(), Q("车号皖E77001 打印成功！"));
    EXPECT_FALSE(core_.PrintTimerActive());
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));
    EXPECT_EQ(Barriers(kEntry1), 1u);
    EXPECT_EQ(Barriers(kEntry2), 1u);
    EXPECT_EQ(Prints(), 1u);
    EXPECT_EQ(Bodies("api/deliver/print").size(), 1u);
    EXPECT_EQ(handled_.size(), 1);
}

// A backend whose connections are neither accepted nor refused: the polling
// tick waits for the connect timeout, keeps the plate and finds the truck once
// the backend accepts again.
TEST_F(BackendFaultTest, AConnectThatHangsKeepsThePolling) {
    StartThroughProxy();
    Plate(kEntry1, "皖E77001");
    ASSERT_EQ(core_.PollPlate(), Q("皖E77001"));
    Register("皖E77001");
    std::string error;
    ASSERT_TRUE(proxy_->SetConnectHang(true, error)) << error;
    const int exchanges = proxy_->ExchangeCount();
    core_.printTimerTimer();
    EXPECT_EQ(proxy_->ExchangeCount(), exchanges);
    EXPECT_EQ(core_.StatusLine(), Q(" 持续轮询 车牌号【皖E77001】查找入场登记中"));
    EXPECT_TRUE(core_.PrintTimerActive());
    ASSERT_TRUE(proxy_->SetConnectHang(false, error)) << error;
    core_.printTimerTimer();
    EXPECT_EQ(core_.StatusLine(), Q("车号皖E77001 打印成功！"));
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));
    EXPECT_EQ(Prints(), 1u);
    EXPECT_EQ(Bodies("api/deliver/print").size(), 1u);
}

// Every file below a folder, with its size, as a text to compare.
std::string Tree(const std::filesystem::path& folder) {
    std::string listing;
    std::error_code ignored;
    for (std::filesystem::recursive_directory_iterator it(folder, ignored), end; it != end;
         it.increment(ignored))
        listing += it->path().string() + "\n";
    return listing;
}

struct HostilePicture {
    const char* name;
    std::string address;
};

std::ostream& operator<<(std::ostream& os, const HostilePicture& p) {
    return os << p.name;
}

class HostilePictureTest : public BackendFaultTest, public ::testing::WithParamInterface<HostilePicture> {};

// A delivery whose licence pictures name hostile addresses: the note prints
// through the lanes (without the refused picture) and nothing is written
// outside the station folder's Log and bin.
TEST_P(HostilePictureTest, TheNotePrintsAndNothingIsWrittenOutside) {
    const std::filesystem::path station(dir_.Path());
    const std::filesystem::path parent = station.parent_path();
    StartThroughProxy("imageUrl=" + proxy_->BaseUrl() + "\r\n");
    std::string error;
    ASSERT_TRUE(backend_->Store().Insert("details",
                                         {{"carNumber", "皖E66001"},
                                          {"mark", "0"},
                                          {"deliverMark", "0"},
                                          {"supplierId", "1002"},
                                          {"supplierName", "芜湖金桥废旧物资回收有限公司"},
                                          {"supplierFlag", "1"},
                                          {"goodsName", "中型废钢"},
                                          {"driverLicense", GetParam().address},
                                          {"travelLicense", GetParam().address}},
                                         error))
        << error;
    // Where a climbing address would land beside or above the station folder
    // (other programs write to the shared temporary folder: only these are looked at).
    std::vector<std::filesystem::path> beside;
    for (const std::filesystem::path& folder :
         {parent, parent.parent_path(), std::filesystem::path("/tmp")}) {
        for (const char* name : {"x.jpg", "Image", "Log", "tmp"}) {
            if (!std::filesystem::exists(folder / name))
                beside.push_back(folder / name);
        }
    }
    std::string outside;  // the station folder but for Log and bin
    for (const auto& entry : std::filesystem::directory_iterator(station)) {
        if (entry.path().filename() != "Log" && entry.path().filename() != "bin")
            outside += Tree(entry.path()) + entry.path().string() + "\n";
    }

    Plate(kEntry1, "皖E66001");
    EXPECT_EQ(core_.StatusLine(), Q("车号皖E66001 打印成功！"));
    EXPECT_EQ(Prints(), 1u);
    EXPECT_FALSE(office_.Called("InsertPicture"));
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));

    for (const auto& path : beside) EXPECT_FALSE(std::filesystem::exists(path)) << path;
    std::string outsideAfter;
    for (const auto& entry : std::filesystem::directory_iterator(station)) {
        if (entry.path().filename() != "Log" && entry.path().filename() != "bin")
            outsideAfter += Tree(entry.path()) + entry.path().string() + "\n";
    }
    EXPECT_EQ(outsideAfter, outside);
}

INSTANTIATE_TEST_SUITE_P(Addresses, HostilePictureTest,
                         ::testing::Values(HostilePicture{"climbing", "../../x.jpg"},
                                           HostilePicture{"climbing_far", "../../../../../../tmp/x.jpg"},
                                           HostilePicture{"encoded_dots", "%2e%2e%2f%2e%2e%2fx.jpg"},
                                           HostilePicture{"encoded_slash", "..%2F..%2Fx.jpg"},
                                           HostilePicture{"backslashes", "..\\..\\x.jpg"},
                                           HostilePicture{"long_name", std::string(5000, 'a') + ".jpg"}),
                         [](const ::testing::TestParamInfo<HostilePicture>& picture) {
                             return std::string(picture.param.name);
                         });

}  // namespace
}  // namespace gs
