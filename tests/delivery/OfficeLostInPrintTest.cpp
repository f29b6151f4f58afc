// The office lost under its print, on real parts: the print procedure of the
// station window, the real office and a print server of the test's own.

#include "OfficeTestSupport.h"
#include "SimFixture.h"
#include "delivery/DeliveryNotePrint.h"
#include "delivery/LibreOfficeCalc.h"
#include "util/AppDir.h"
#include "util/DebugLog.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

namespace gs {
namespace {

namespace fs = std::filesystem;

class ShownTexts : public NotePrintScreen {
  public:
    void ShowMessage(const std::string& text) override { shown.push_back(text); }
    void ShowStatus(const std::string& text) override { shown.push_back(text); }
    void SetBusy(bool) override {}
    std::vector<std::string> shown;
};

class SilentEntryLane : public EntryLaneSpeaker {
  public:
    void SpeakAtEntry(const std::string&) override {}
};

class NoPictures : public PictureSource {
  public:
    std::string FetchPicture(const std::string&, const std::string&) override { return ""; }
};

class OfficeLostInPrintTest : public test::SimFixture {
  protected:
    void SetUp() override {
        test::SimFixture::SetUp();
        for (const char* name : {kPortraitTemplate, kLandscapeTemplate}) {
            fs::copy_file(fs::path(GS_SOURCE_DIR) / "delivery/templates" / name, JoinPath(AppDir(), name));
        }
        server_ = std::make_unique<test::PrintServer>(JoinPath(AppDir(), "print"));
        options_.environment = {server_->Setting()};
        options_.callLimit = std::chrono::seconds(3);
        options_.profileDir = JoinPath(AppDir(), "Log/office-profile");
        office_ = std::make_unique<LibreOfficeLauncher>(options_);
        printJobs_ = std::make_unique<PrintServerJobs>(options_.environment);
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

    NotePrintOutcome Print() {
        NotePrintSettings settings;
        settings.printModel = "0";
        BackendNoteOperations backend(ctx_);
        SilentEntryLane lane;
        DeliveryNotePrint print(NoteWindow::kStation, settings, backend, pictures_, screen_, lane, *office_,
                                *printJobs_);
        return print.PrintDeliverNotes("PrintOut", record_);
    }
    std::string Title() const { return "送货单 " + record_.vehicleNumber + " " + record_.detailId; }

    OfficeOptions options_;
    std::unique_ptr<test::PrintServer> server_;
    std::unique_ptr<LibreOfficeLauncher> office_;
    std::unique_ptr<PrintServerJobs> printJobs_;
    NoPictures pictures_;
    ShownTexts screen_;
    DeliveryNoteRecord record_;
};

TEST_F(OfficeLostInPrintTest, Experiment) {
    { auto warm = office_->CreateApplication(); }
    std::thread watcher([&] {
        const auto job = server_->WaitForTakenJob();
        std::cerr << "job " << job.id << " '" << job.title << "' state " << job.state << "\n";
    });
    const auto start = std::chrono::steady_clock::now();
    const NotePrintOutcome outcome = Print();
    std::cerr << "print returned after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
              << " ms\n";
    watcher.join();
    for (const auto& job : server_->Jobs()) std::cerr << job.id << " " << job.title << " " << job.state << "\n";
    std::cerr << test::Run("cat '" + JoinPath(AppDir(), "print/cups/log/access_log") + "'");
    EXPECT_EQ(outcome.result, NotePrintResult::kPrinted);
}

}  // namespace
}  // namespace gs
