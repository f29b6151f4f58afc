// Office and printer faults against the running lanes with the real office:
// the office program missing, the print queue refusing jobs or stopped. The
// station core runs on the simulated site (backend simulator, four camera
// simulators) and prints through LibreOffice to a CUPS queue of the test's own.
//
// One office and one print server serve the whole program (a cold office
// start costs seconds).

#include "OfficeTestSupport.h"
#include "SimulatedSite.h"
#include "delivery/LibreOfficeCalc.h"
#include "util/Clock.h"
#include "util/GbkText.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

namespace gs {
namespace {

using test::Q;

namespace fs = std::filesystem;

// The office the station prints with: the suite's, or a stand-in that a test
// sets (an office that is not installed, one that stops answering).
class SwitchedOffice : public OfficeLauncher {
  public:
    explicit SwitchedOffice(OfficeLauncher& real) : real_(real) {}
    std::unique_ptr<SpreadsheetApplication> CreateApplication() override {
        return standIn_ ? standIn_->CreateApplication() : real_.CreateApplication();
    }
    // Prints with office from now on; null: with the suite's office again.
    void StandIn(std::unique_ptr<LibreOfficeLauncher> office) { standIn_ = std::move(office); }

  private:
    OfficeLauncher& real_;
    std::unique_ptr<LibreOfficeLauncher> standIn_;
};

// The simulated site printing with the real office. One office and one print
// server serve the whole suite: a cold office start costs seconds.
class OfficeFaultTest : public test::SimulatedSite {
  public:
    static void SetUpTestSuite() {
        shared_ = std::make_unique<test::TempAppDir>();
        server_ = std::make_unique<test::PrintServer>(shared_->File("print"));
        OfficeOptions options;
        options.environment = {server_->Setting()};
        options.callLimit = std::chrono::seconds(20);
        options.profileDir = shared_->File("office-profile");
        steps_ = std::make_unique<StepQueue>();
        realOffice_ = std::make_unique<LibreOfficeLauncher>(options, steps_.get());
        realOffice_->Warm();
        office_ = std::make_unique<SwitchedOffice>(*realOffice_);
    }
    static void TearDownTestSuite() {
        office_.reset();
        realOffice_.reset();
        steps_.reset();
        server_.reset();
        shared_.reset();
    }
    // The print server's queue, switched by the cases.
    static std::unique_ptr<test::PrintServer> server_;

  protected:
    OfficeFaultTest()
        : SimulatedSite(test::SiteCameras{{"127.0.0.91", "127.0.0.92", "127.0.0.101", "127.0.0.102"}},
                        test::SiteStation{office_.get(), steps_.get(), 60000}) {}

    void SetUp() override {
        SimulatedSite::SetUp();
        if (HasFatalFailure())
            return;
        for (const char* name : {kPortraitTemplate, kLandscapeTemplate})
            fs::copy_file(fs::path(GS_SOURCE_DIR) / "delivery/templates" / name, dir_.File(name),
                          fs::copy_options::overwrite_existing);
        Start();
    }
    void TearDown() override {
        SimulatedSite::TearDown();
        office_->StandIn(nullptr);
        server_->SetRunning(true);
        server_->SetAccepting(true);
        server_->SetEnabled(true);
    }

    size_t Reports() { return Bodies("api/deliver/print").size(); }
    // The polling's next tick prints the truck's note once, reports it once
    // and opens both entry barriers.
    void ExpectTheNextTickLetsTheTruckInOnce(std::size_t notesBefore) {
        core_.printTimerTimer();
        EXPECT_EQ(core_.StatusLine(), Q("车号苏E9T337 打印成功！"));
        EXPECT_EQ(Reports(), 1u);
        EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));
        server_->WaitForNote(notesBefore);
        EXPECT_EQ(server_->NoteCount(), notesBefore + 1);
        EXPECT_EQ(AllBarriers(), 2u);
    }
    size_t AllBarriers() { return cameras_.Journal().Find("barrier opened").size(); }
    QString FailureSaid() {
        for (const auto& args : status_) {
            if (args[0].toString().contains(Q("打印失败")))
                return args[0].toString();
        }
        return {};
    }

    static std::unique_ptr<test::TempAppDir> shared_;
    // The window thread's step queue, shared by the offices and the station core.
    static std::unique_ptr<StepQueue> steps_;
    static std::unique_ptr<LibreOfficeLauncher> realOffice_;
    static std::unique_ptr<SwitchedOffice> office_;
};

std::unique_ptr<test::TempAppDir> OfficeFaultTest::shared_;
std::unique_ptr<test::PrintServer> OfficeFaultTest::server_;
std::unique_ptr<StepQueue> OfficeFaultTest::steps_;
std::unique_ptr<LibreOfficeLauncher> OfficeFaultTest::realOffice_;
std::unique_ptr<SwitchedOffice> OfficeFaultTest::office_;

struct PrintFault {
    const char* name;
    std::function<void(OfficeFaultTest&)> inject;
    std::function<void(OfficeFaultTest&)> clear;
    const char* reason;  // the status line after 打印失败！
};

class FailedPrintTest : public OfficeFaultTest, public ::testing::WithParamInterface<PrintFault> {
  public:
    void SetMissing(bool missing) {
        if (!missing) {
            office_->StandIn(nullptr);
            return;
        }
        OfficeOptions options;
        options.programDir = dir_.File("no-office");
        office_->StandIn(std::make_unique<LibreOfficeLauncher>(options));
    }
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
    EXPECT_EQ(said, Q("车号苏E9T337 打印失败！") + Q(f.reason));
    EXPECT_EQ(core_.PrintState(), Q("未打印"));
    EXPECT_EQ(Reports(), 0u);
    EXPECT_EQ(core_.PollPlate(), Q("苏E9T337"));  // the polling tries again

    f.clear(*this);
    status_.clear();
    ExpectTheNextTickLetsTheTruckInOnce(notesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedPrintTest,
    ::testing::Values(
        PrintFault{"queue refusing jobs",
                   [](OfficeFaultTest&) { OfficeFaultTest::server_->SetAccepting(false); },
                   [](OfficeFaultTest&) { OfficeFaultTest::server_->SetAccepting(true); },
                   "打印送货单失败：打印机拒绝了打印任务"},
        PrintFault{"office program missing",
                   [](OfficeFaultTest& fixture) { static_cast<FailedPrintTest&>(fixture).SetMissing(true); },
                   [](OfficeFaultTest& fixture) { static_cast<FailedPrintTest&>(fixture).SetMissing(false); },
                   "创建Excel对象失败！请确认已经安装EXCEL!"}),
    [](const auto& param) { return "Case" + std::to_string(param.index); });

// No print server at all: the status line says that it cannot be reached (not
// that the printer refused); once it is back, the polling's next tick prints.
TEST_F(OfficeFaultTest, APrintServerThatIsNotRunningIsSaidToBeUnreachable) {
    const std::size_t notesBefore = server_->NoteCount();
    const std::string server = server_->Setting().substr(std::string("CUPS_SERVER=").size());
    server_->SetRunning(false);
    Plate(kEntry1, "苏E9T337");
    EXPECT_EQ(FailureSaid(), Q("车号苏E9T337 打印失败！打印送货单失败：无法连接打印服务器（") +
                                 QString::fromStdString(server) + Q("）"));
    EXPECT_EQ(core_.PrintState(), Q("未打印"));
    EXPECT_EQ(Reports(), 0u);
    EXPECT_EQ(core_.PollPlate(), Q("苏E9T337"));

    server_->SetRunning(true);
    status_.clear();
    ExpectTheNextTickLetsTheTruckInOnce(notesBefore);
}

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

// The office stops answering while it works on a truck's note: the window
// goes on meanwhile, the print fails within the office's limit (no barrier,
// no report), and the polling's next tick prints with a fresh office, once.
TEST_F(OfficeFaultTest, AnOfficeThatStopsAnsweringFailsThePrintWhileTheWindowGoesOn) {
    OfficeOptions options;
    options.environment = {server_->Setting()};
    options.callLimit = std::chrono::seconds(3);
    options.profileDir = shared_->File("office-stopped");
    auto stopping = std::make_unique<LibreOfficeLauncher>(options, steps_.get());
    LibreOfficeLauncher& office = *stopping;
    { auto started = office.CreateApplication(); }  // started and answering
    const int stoppedPid = office.OfficePid();
    ASSERT_NE(stoppedPid, 0);
    office_->StandIn(std::move(stopping));
    ::kill(-stoppedPid, SIGSTOP);

    bool timerRan = false;
    bool failedBeforeTheTimer = true;
    QTimer::singleShot(1000, [&] {
        timerRan = true;
        failedBeforeTheTimer = !FailureSaid().isEmpty();
    });
    const std::size_t notesBefore = server_->NoteCount();
    Plate(kEntry1, "苏E9T337");
    EXPECT_TRUE(timerRan);
    EXPECT_FALSE(failedBeforeTheTimer) << "the window thread waited for the office";
    EXPECT_TRUE(FailureSaid().contains(Q("3 秒内没有响应"))) << FailureSaid().toStdString();
    EXPECT_EQ(Reports(), 0u);
    EXPECT_EQ(core_.PollPlate(), Q("苏E9T337"));

    ExpectTheNextTickLetsTheTruckInOnce(notesBefore);
    EXPECT_NE(office.OfficePid(), stoppedPid);
}

// The office's application as the launcher makes it, with a hook that runs
// just before the print is handed to the office.
class HookedApplication : public SpreadsheetApplication {
  public:
    HookedApplication(std::unique_ptr<SpreadsheetApplication> app, std::function<void()> beforePrint)
        : app_(std::move(app)), beforePrint_(std::move(beforePrint)) {}
    void SetVisible(bool visible) override { app_->SetVisible(visible); }
    bool Visible() const override { return app_->Visible(); }
    void AddWorkbook(const std::string& path) override { app_->AddWorkbook(path); }
    int WorksheetCount() const override { return app_->WorksheetCount(); }
    std::unique_ptr<Worksheet> WorksheetAt(int index) override { return app_->WorksheetAt(index); }
    std::unique_ptr<Worksheet> WorksheetNamed(const std::string& name) override {
        return app_->WorksheetNamed(name);
    }
    std::unique_ptr<Worksheet> ActiveSheet() override { return app_->ActiveSheet(); }
    void DeleteWorksheet(int index) override { app_->DeleteWorksheet(index); }
    void SetDisplayAlerts(bool on) override { app_->SetDisplayAlerts(on); }
    void SetCaption(const std::string& caption) override { app_->SetCaption(caption); }
    void SetCellValue(int row, int column, const std::string& text) override {
        app_->SetCellValue(row, column, text);
    }
    void SetActiveWorkbookSaved(bool saved) override { app_->SetActiveWorkbookSaved(saved); }
    void PrintOutActiveSheet(const std::string& jobTitle) override {
        beforePrint_();
        app_->PrintOutActiveSheet(jobTitle);
    }
    void CloseWorkbooks() override { app_->CloseWorkbooks(); }
    void Quit() override { app_->Quit(); }

  private:
    std::unique_ptr<SpreadsheetApplication> app_;
    std::function<void()> beforePrint_;
};

class HookedOffice : public LibreOfficeLauncher {
  public:
    HookedOffice(OfficeOptions options, CallWaiter* waiter, std::function<void()> beforePrint)
        : LibreOfficeLauncher(std::move(options), waiter), beforePrint_(std::move(beforePrint)) {}
    std::unique_ptr<SpreadsheetApplication> CreateApplication() override {
        return std::make_unique<HookedApplication>(LibreOfficeLauncher::CreateApplication(), beforePrint_);
    }

  private:
    std::function<void()> beforePrint_;
};

// Step 8: the portrait template must be there whichever template is
// selected (here the landscape one, the default): without it nothing is
// printed or reported, and the operator is told which file is missing.
TEST_F(OfficeFaultTest, AMissingPortraitTemplateStopsTheLandscapePrintToo) {
    const std::size_t notesBefore = server_->NoteCount();
    const fs::path portrait = dir_.File(kPortraitTemplate);
    fs::rename(portrait, dir_.File("kept.xlsx"));
    Plate(kEntry1, "苏E9T337");
    EXPECT_EQ(prompts_.messages, QStringList{Q("没有找到 【送货单竖打.xlsx】 模板！")});
    EXPECT_EQ(FailureSaid(), Q("车号苏E9T337 打印失败！没有找到 【送货单竖打.xlsx】 模板！"));
    EXPECT_EQ(Reports(), 0u);
    EXPECT_EQ(AllBarriers(), 0u);
    EXPECT_EQ(server_->NoteCount(), notesBefore);

    fs::rename(dir_.File("kept.xlsx"), portrait);
    status_.clear();
    ExpectTheNextTickLetsTheTruckInOnce(notesBefore);
}

// The office is killed while the note goes to the printer, its launcher not
// yet aware of it (held stopped): the operator reads that the office went
// away, not the bridge's own words; the debug log keeps those. The next tick
// prints with a fresh office.
TEST_F(OfficeFaultTest, AnOfficeKilledMidPrintIsSaidToBeGone) {
    OfficeOptions options;
    options.environment = {server_->Setting()};
    options.callLimit = std::chrono::seconds(20);
    options.profileDir = shared_->File("office-killed");
    HookedOffice* killed = nullptr;
    bool killedOnce = false;
    auto office = std::make_unique<HookedOffice>(options, steps_.get(), [&] {
        if (killedOnce)
            return;
        killedOnce = true;
        const int launcher = killed->OfficePid();
        ::kill(launcher, SIGSTOP);
        std::istringstream pids(test::Run("pgrep -g " + std::to_string(launcher) + " || true"));
        for (int pid = 0; pids >> pid;) {
            if (pid != launcher)
                ::kill(pid, SIGKILL);
        }
    });
    killed = office.get();
    office_->StandIn(std::move(office));
    const std::size_t notesBefore = server_->NoteCount();
    Plate(kEntry1, "苏E9T337");
    ASSERT_TRUE(killedOnce);
    EXPECT_EQ(FailureSaid(), Q("车号苏E9T337 打印失败！打印送货单失败：办公软件已退出"));
    EXPECT_EQ(Reports(), 0u);
    EXPECT_EQ(AllBarriers(), 0u);
    const std::string log = GbkToUtf8(test::ReadFile(
        dir_.File(std::string("Log/Debug/") + kPrintLogTopic + "_" + FileDate(Now()) + ".txt")));
    EXPECT_NE(log.find("打印送货单失败：办公软件已退出 PrintOut: "), std::string::npos) << log;

    status_.clear();
    ExpectTheNextTickLetsTheTruckInOnce(notesBefore);
}

// The file system of Log/ is full when the office starts: its profile there
// cannot take a file (the launcher's write check lands on /dev/full, every
// write failing with ENOSPC, as the disk fault tests do it). The office runs
// on a disposable profile where there is room and the truck's note prints;
// with no room there either, the operator reads which folder is full
// instead of being told to install the office.
TEST_F(OfficeFaultTest, AFullDiskUnderTheProfileIsNamedAndPrintingGoesOn) {
    const fs::path profile = dir_.File("Log/office-profile");
    const auto profileOnFullDisk = [&] {
        fs::create_directories(profile);
        fs::remove(profile / ".write-check");
        fs::create_symlink("/dev/full", profile / ".write-check");
    };
    const auto officeWithTemporary = [&](const fs::path& temporary) {
        OfficeOptions options;  // the station's profile below Log/
        options.environment = {server_->Setting()};
        options.tempDir = temporary.string();
        return std::make_unique<LibreOfficeLauncher>(options, steps_.get());
    };
    const QString full = Q("磁盘已满（") + QString::fromStdString(profile.string()) + Q("）");
    const std::size_t notesBefore = server_->NoteCount();

    // No room for a profile anywhere: the message names the full folder.
    profileOnFullDisk();
    fs::create_symlink("/dev/full", dir_.File("full-tmp"));
    office_->StandIn(officeWithTemporary(dir_.File("full-tmp")));
    Plate(kEntry1, "苏E9T337");
    EXPECT_EQ(prompts_.messages, QStringList{Q("创建Excel对象失败！") + full});
    EXPECT_EQ(FailureSaid(), Q("车号苏E9T337 打印失败！创建Excel对象失败！") + full);
    EXPECT_EQ(Reports(), 0u);
    EXPECT_EQ(server_->NoteCount(), notesBefore);

    // Room in the temporary folder: the polling's next tick prints there.
    profileOnFullDisk();
    fs::create_directories(dir_.File("tmp"));
    auto office = officeWithTemporary(dir_.File("tmp"));
    const LibreOfficeLauncher& roomy = *office;
    office_->StandIn(std::move(office));
    status_.clear();
    ExpectTheNextTickLetsTheTruckInOnce(notesBefore);
    EXPECT_EQ(QString::fromStdString(roomy.ProfileProblem()), full);
    EXPECT_FALSE(fs::exists(profile / "user"));  // the office did not start there
}

}  // namespace
}  // namespace gs
