// Office and printer faults against the running lanes with the real office:
// the office program missing, the print queue refusing jobs or stopped. The
// station core runs on the simulated site (backend simulator, four camera
// simulators) and prints through LibreOffice to a CUPS queue of the test's own.
//
// One office and one print server serve the whole program (a cold office
// start costs seconds).

#include "BackendSim.h"
#include "CameraSim.h"
#include "OfficeTestSupport.h"
#include "TempAppDir.h"
#include "app/core/StationCore.h"
#include "camera/IceIpcSdk.h"
#include "camera/TCarnoCamera.h"
#include "delivery/LibreOfficeCalc.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <filesystem>
#include <functional>
#include <memory>

namespace gs {
namespace {

namespace fs = std::filesystem;

QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

class QuietPrompts : public StationPrompts {
  public:
    void ShowMessage(const QString& text) override { messages.append(text); }
    void SetBusy(bool) override {}
    QStringList messages;
};

// The office the station prints with: the real one, or one whose program is
// not installed, switched by the test.
class SwitchedOffice : public OfficeLauncher {
  public:
    explicit SwitchedOffice(OfficeLauncher& real) : real_(real) {}
    std::unique_ptr<SpreadsheetApplication> CreateApplication() override {
        return missing_ ? missing_->CreateApplication() : real_.CreateApplication();
    }
    void SetMissing(bool missing, const std::string& emptyProgramDir) {
        if (!missing) {
            missing_.reset();
            return;
        }
        OfficeOptions options;
        options.programDir = emptyProgramDir;
        missing_ = std::make_unique<LibreOfficeLauncher>(options);
    }

  private:
    OfficeLauncher& real_;
    std::unique_ptr<LibreOfficeLauncher> missing_;
};

class OfficeFaultTest : public ::testing::Test {
  public:
    static void SetUpTestSuite() {
        shared_ = new test::TempAppDir();
        server_ = new test::PrintServer(shared_->File("print"));
        OfficeOptions options;
        options.environment = {server_->Setting()};
        options.callLimit = std::chrono::seconds(20);
        options.profileDir = shared_->File("office-profile");
        realOffice_ = new LibreOfficeLauncher(options);
        realOffice_->Warm();
    }
    static void TearDownTestSuite() {
        delete realOffice_;
        delete server_;
        delete shared_;
    }

    void SetUp() override {
        sim::SimOptions options;
        options.seedPath = GS_BACKEND_SIM_SEED;
        backend_ = std::make_unique<sim::BackendSim>(options);
        std::string error;
        ASSERT_TRUE(backend_->Start(error)) << error;
        const char* hosts[] = {"127.0.0.91", "127.0.0.92", "127.0.0.101", "127.0.0.102"};
        for (int i = 0; i < kLaneCount; ++i) {
            SimCamera::Options camera;
            camera.name = kNames[i];
            camera.endpoint.host = hosts[i];
            ASSERT_TRUE(cameras_.AddCamera(camera, error)) << error;
        }
        for (const char* name : {kPortraitTemplate, kLandscapeTemplate})
            fs::copy_file(fs::path(GS_SOURCE_DIR) / "delivery/templates" / name, dir_.File(name));
        test::WriteFile(dir_.File("bin/FormLayout.ini"),
                        "[FRMMAIN_TOLLIX]\r\nSERVERIP=" + backend_->BaseUrl() +
                            "\r\nUSERNO=gate01\r\nPASSWORD=123456\r\nINPUTIP=" + Address(kEntry1) +
                            "\r\nINPUTIP2=" + Address(kEntry2) + "\r\nOUTPUTIP=" + Address(kExit1) +
                            "\r\nOUTPUTIP2=" + Address(kExit2) + "\r\n");
        core_.SetPrompts(&prompts_);
        core_.FormCreate();
        for (int lane = 0; lane < kLaneCount; ++lane) {
            ASSERT_TRUE(WaitUntil([lane] {
                return ICE_IPCSDK_GetStatus(StationCore::Camera(lane)->ConnectionHandle()) != 0;
            })) << kNames[lane];
        }
        backend_->ClearRequests();
    }
    void TearDown() override {
        core_.FormDestroy();
        cameras_.Stop();
        server_->SetAccepting(true);
        server_->SetEnabled(true);
    }

    std::string Address(int lane) { return cameras_.Find(kNames[lane])->Address(); }
    bool WaitUntil(const std::function<bool()>& condition) {
        QElapsedTimer clock;
        clock.start();
        while (!condition() && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return condition();
    }
    void Plate(int lane, const char* plate) {
        const qsizetype before = handled_.size();
        SimPlate p;
        p.plate = plate;
        p.colour = "黄色";
        ASSERT_EQ(cameras_.Find(kNames[lane])->SendPlate(p), 1);
        ASSERT_TRUE(WaitUntil([&] { return handled_.size() > before; })) << plate;
    }
    size_t Reports() {
        size_t n = 0;
        for (const auto& r : backend_->Requests()) n += r.path.find("api/deliver/print") != std::string::npos;
        return n;
    }
    size_t Barriers() { return cameras_.Journal().Find("barrier opened").size(); }
    QString FailureSaid() {
        for (const auto& args : status_) {
            if (args[0].toString().contains(Q("打印失败")))
                return args[0].toString();
        }
        return {};
    }

    static constexpr const char* kNames[] = {"entry1", "entry2", "exit1", "exit2"};
    static test::TempAppDir* shared_;
    static test::PrintServer* server_;
    static LibreOfficeLauncher* realOffice_;

    test::TempAppDir dir_;
    std::unique_ptr<sim::BackendSim> backend_;
    CameraSim cameras_;
    SwitchedOffice office_{*realOffice_};
    QuietPrompts prompts_;
    StationCore core_{office_};
    QSignalSpy handled_{&core_, &StationCore::lanePlate};
    QSignalSpy status_{&core_, &StationCore::statusLineChanged};
};

test::TempAppDir* OfficeFaultTest::shared_ = nullptr;
test::PrintServer* OfficeFaultTest::server_ = nullptr;
LibreOfficeLauncher* OfficeFaultTest::realOffice_ = nullptr;

struct PrintFault {
    const char* name;
    std::function<void(OfficeFaultTest&)> inject;
    std::function<void(OfficeFaultTest&)> clear;
    const char* reason;  // part of the status line after 打印失败
};

class FailedPrintTest : public OfficeFaultTest, public ::testing::WithParamInterface<PrintFault> {
  public:
    void SetMissing(bool missing) { office_.SetMissing(missing, dir_.File("no-office")); }
};

std::ostream& operator<<(std::ostream& os, const PrintFault& f) {
    return os << f.name;
}

TEST_P(FailedPrintTest, OpensNoBarrierReportsNothingAndTheNextPrintAfterItPrintsOnce) {
    const PrintFault& f = GetParam();
    const std::size_t notesBefore = server_->NoteCount();
    f.inject(*this);
    Plate(kEntry1, "苏E9T337");
    const QString said = FailureSaid();
    EXPECT_TRUE(said.startsWith(Q("车号苏E9T337 打印失败！"))) << said.toStdString();
    EXPECT_TRUE(said.contains(Q(f.reason))) << said.toStdString();
    EXPECT_EQ(core_.PrintState(), Q("未打印"));
    EXPECT_EQ(Reports(), 0u);
    EXPECT_EQ(core_.PollPlate(), Q("苏E9T337"));  // the polling tries again

    f.clear(*this);
    status_.clear();
    core_.printTimerTimer();
    EXPECT_EQ(core_.StatusLine(), Q("车号苏E9T337 打印成功！"));
    EXPECT_EQ(Reports(), 1u);
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));
    server_->WaitForNote(notesBefore);
    EXPECT_EQ(server_->NoteCount(), notesBefore + 1);
    EXPECT_EQ(Barriers(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedPrintTest,
    ::testing::Values(
        PrintFault{"queue refusing jobs",
                   [](OfficeFaultTest&) { OfficeFaultTest::server_->SetAccepting(false); },
                   [](OfficeFaultTest&) { OfficeFaultTest::server_->SetAccepting(true); }, ""},
        PrintFault{"office program missing",
                   [](OfficeFaultTest& fixture) { static_cast<FailedPrintTest&>(fixture).SetMissing(true); },
                   [](OfficeFaultTest& fixture) { static_cast<FailedPrintTest&>(fixture).SetMissing(false); },
                   "创建Excel对象失败"}),
    [](const auto& param) { return "Case" + std::to_string(param.index); });

// A stopped queue takes the job and holds it: to the station the note is
// printed; it comes out once the queue is started again, exactly once.
TEST_F(OfficeFaultTest, AStoppedQueueHoldsTheNoteUntilItIsStartedAgain) {
    const std::size_t notesBefore = server_->NoteCount();
    server_->SetEnabled(false);
    Plate(kEntry1, "苏E9T337");
    EXPECT_EQ(core_.StatusLine(), Q("车号苏E9T337 打印成功！"));
    EXPECT_EQ(Reports(), 1u);
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));
    EXPECT_EQ(server_->NoteCount(), notesBefore);
    const std::string server = server_->Setting().substr(std::string("CUPS_SERVER=").size());
    EXPECT_NE(test::Run("lpstat -h " + server + " -o GateNotes"), "");  // the job waits in the queue
    server_->SetEnabled(true);
    server_->WaitForNote(notesBefore);
    EXPECT_EQ(server_->NoteCount(), notesBefore + 1);
}

}  // namespace
}  // namespace gs
