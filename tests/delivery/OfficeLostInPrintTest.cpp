// The office lost under its print, on real parts: the print procedure of the
// station window, the real office and a print server of the test's own.

#include "OfficeTestSupport.h"
#include "SimFixture.h"
#include "delivery/DeliveryNotePrint.h"
#include "delivery/LibreOfficeCalc.h"
#include "util/AppDir.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace gs {
namespace {

namespace fs = std::filesystem;

class NoPictures : public PictureSource {
  public:
    std::string FetchPicture(const std::string&, const std::string&) override { return ""; }
};

// The print server as the print asks it, with the names it was asked for.
class AskedPrintServer : public PrintJobLook {
  public:
    explicit AskedPrintServer(const std::string& serverSetting) : server_({serverSetting}) {}
    PrintJobSearch FindJob(const std::string& title, std::chrono::system_clock::time_point since) override {
        asked.push_back(title);
        return server_.FindJob(title, since);
    }
    std::vector<std::string> asked;

  private:
    PrintServerJobs server_;
};

class OfficeLostInPrintTest : public test::SimFixture {
  protected:
    // More than the requests before a print send, less than a note's document.
    static constexpr std::size_t kDocumentBytes = 4096;

    void SetUp() override {
        test::SimFixture::SetUp();
        for (const char* name : {kPortraitTemplate, kLandscapeTemplate}) {
            fs::copy_file(fs::path(GS_SOURCE_DIR) / "delivery/templates" / name, JoinPath(AppDir(), name));
        }
        server_ = std::make_unique<test::PrintServer>(JoinPath(AppDir(), "print"));
        printJobs_ = std::make_unique<AskedPrintServer>(server_->Setting());
        for (const DeliveryDetail& d : Details()) {
            if (d.deliverFlag == kFlagRegistered && d.carNo.empty() && !d.consignorName.empty()) {
                record_.detailId = d.detailId;
                record_.vehicleNumber = d.carNumber;
                record_.carOrShipMark = "0";
                record_.supplierId = d.supplierId;
                record_.supplierName = d.supplierName;
                record_.supplierFlag = d.supplierFlag;
                record_.consignorName = d.consignorName;
                record_.printedFlag = d.deliverFlag;
                break;
            }
        }
        ASSERT_FALSE(record_.detailId.empty()) << "the seed day has a registered vehicle with a consignor";
    }
    void TearDown() override {
        office_.reset();
        server_.reset();
        test::SimFixture::TearDown();
    }

    // A fresh office printing to the server through the given setting, started.
    void StartOffice(const std::string& cupsServer) {
        OfficeOptions options;
        options.environment = {cupsServer};
        options.callLimit = std::chrono::seconds(3);
        options.profileDir = JoinPath(AppDir(), "Log/office-profile");
        office_ = std::make_unique<LibreOfficeLauncher>(options);
        { auto warm = office_->CreateApplication(); }
    }
    // Between the cases of one test: no office, no job, nothing asked or shown.
    void Reset() {
        office_.reset();
        server_.reset();
        // A folder of its own: the server just stopped may still be tidying up its own.
        server_ =
            std::make_unique<test::PrintServer>(JoinPath(AppDir(), "print-" + std::to_string(++resets_)));
        printJobs_ = std::make_unique<AskedPrintServer>(server_->Setting());
        screen_.shown.clear();
        sim_->ClearRequests();
    }

    NotePrintOutcome Print() {
        NotePrintSettings settings;
        settings.printModel = "0";
        BackendNoteOperations backend(ctx_);
        test::SilentEntryLane lane;
        DeliveryNotePrint print(NoteWindow::kStation, settings, backend, pictures_, screen_, lane, *office_,
                                *printJobs_);
        return print.PrintDeliverNotes("PrintOut", record_);
    }
    std::string Title() const { return "送货单 " + record_.vehicleNumber + " " + record_.detailId; }

    std::unique_ptr<test::PrintServer> server_;
    int resets_ = 0;
    std::unique_ptr<LibreOfficeLauncher> office_;
    std::unique_ptr<AskedPrintServer> printJobs_;
    NoPictures pictures_;
    test::ShownTexts screen_;
    DeliveryNoteRecord record_;
};

// The office prints under the note's name.
TEST_F(OfficeLostInPrintTest, ThePrintServerShowsTheNotesNameAsTheJobs) {
    StartOffice(server_->Setting());
    const NotePrintOutcome outcome = Print();
    EXPECT_EQ(outcome.result, NotePrintResult::kPrinted) << outcome.failure;
    const std::vector<test::SpooledJob> jobs = server_->Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].title, Title());
    EXPECT_TRUE(printJobs_->asked.empty());
}

// Stopped or killed once the print server took the job, before the office
// heard so: the note counts as printed, once, and is reported.
TEST_F(OfficeLostInPrintTest, AnOfficeStoppedOrKilledOnceItsJobWasTakenHasPrintedTheNote) {
    for (const int signal : {SIGSTOP, SIGKILL}) {
        SCOPED_TRACE(signal == SIGSTOP ? "stopped" : "killed");
        Reset();
        test::PrintServerPassage passage(server_->Setting(), test::PrintServerPassage::Hold::kAnswers,
                                         kDocumentBytes);
        StartOffice(passage.Setting());
        const int office = office_->OfficePid();
        std::thread fault([&] {
            server_->WaitForTakenJob();
            ::kill(-office, signal);
        });
        const NotePrintOutcome outcome = Print();
        fault.join();

        EXPECT_EQ(outcome.result, NotePrintResult::kPrinted) << outcome.failure;
        EXPECT_EQ(outcome.failure, "");
        EXPECT_EQ(screen_.shown, std::vector<std::string>{});
        EXPECT_TRUE(outcome.reported);
        EXPECT_EQ(Requests("api/deliver/print").size(), 1u);
        EXPECT_EQ(printJobs_->asked, std::vector<std::string>{Title()});
        const std::vector<test::SpooledJob> jobs = server_->Jobs();
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].title, Title());
    }
}

// Killed while its document was still on the way: nothing will print, the
// print failed as any print on a lost office.
TEST_F(OfficeLostInPrintTest, AnOfficeKilledBeforeItsDocumentReachedTheServerFailedThePrint) {
    test::PrintServerPassage passage(server_->Setting(), test::PrintServerPassage::Hold::kUploads,
                                     kDocumentBytes);
    StartOffice(passage.Setting());
    const int office = office_->OfficePid();
    std::thread fault([&] {
        while (!passage.Holding()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ::kill(-office, SIGKILL);
    });
    const NotePrintOutcome outcome = Print();
    fault.join();

    EXPECT_EQ(outcome.result, NotePrintResult::kFailed);
    EXPECT_EQ(screen_.shown, std::vector<std::string>{"打印送货单失败：办公软件已退出"});
    EXPECT_FALSE(outcome.reported);
    EXPECT_TRUE(Requests("api/deliver/print").empty());
    EXPECT_EQ(printJobs_->asked, std::vector<std::string>{Title()});
    for (const test::SpooledJob& job : server_->Jobs()) {
        EXPECT_EQ(job.title, Title());
        EXPECT_EQ(job.state, 4) << "a job still coming in (held)";
    }
}

// The print server went away too before it could be asked: nobody knows
// whether the note came out, and the operator is told so.
TEST_F(OfficeLostInPrintTest, APrintServerGoneAtTheLookLeavesTheNoteMaybePrinted) {
    test::PrintServerPassage passage(server_->Setting(), test::PrintServerPassage::Hold::kAnswers,
                                     kDocumentBytes);
    StartOffice(passage.Setting());
    const int office = office_->OfficePid();
    std::thread fault([&] {
        server_->WaitForTakenJob();
        server_->SetRunning(false);
        ::kill(-office, SIGKILL);
    });
    const NotePrintOutcome outcome = Print();
    fault.join();
    server_->SetRunning(true);

    EXPECT_EQ(outcome.result, NotePrintResult::kMaybePrinted);
    EXPECT_EQ(outcome.failure, "送货单可能已打印，请查看打印机：办公软件已退出");
    EXPECT_EQ(screen_.shown, std::vector<std::string>{outcome.failure});
    EXPECT_FALSE(outcome.reported);
    EXPECT_TRUE(Requests("api/deliver/print").empty());
    EXPECT_EQ(printJobs_->asked, std::vector<std::string>{Title()});
    const std::vector<test::SpooledJob> jobs = server_->Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].title, Title());
}

}  // namespace
}  // namespace gs
