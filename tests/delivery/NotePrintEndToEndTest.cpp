// The whole print of a delivery note on real parts: a registered vehicle of
// the backend simulator, the print procedure of the station window, the real
// office and a print server of the test's own. The printed page shows the
// plate, the consignor and both pictures, and the backend got the report.

#include "OfficeTestSupport.h"
#include "SimFixture.h"
#include "delivery/DeliveryNotePrint.h"
#include "delivery/LibreOfficeCalc.h"
#include "util/AppDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace gs {
namespace {

namespace fs = std::filesystem;

// The licence pictures as local files (the picture cache has its own tests).
class LocalPictures : public PictureSource {
  public:
    // Looks the address up in files and returns the local path found there, or an empty string for
    // an address it does not hold; the second argument is ignored.
    std::string FetchPicture(const std::string& address, const std::string&) override {
        const auto file = files.find(address);
        return file == files.end() ? std::string() : file->second;
    }
    // Keys are the picture names the record carries (driver.bmp, vehicle.bmp); values are the
    // paths of the written bitmaps.
    std::map<std::string, std::string> files;
};

class NotePrintEndToEndTest : public test::SimFixture {};

TEST_F(NotePrintEndToEndTest, ARegisteredVehiclesNoteIsPrintedWithItsPicturesAndReported) {
    // std::filesystem::copy_file throws if the target already exists, so each run needs a fresh
    // application folder.
    for (const char* name : {kPortraitTemplate, kLandscapeTemplate}) {
        fs::copy_file(fs::path(GS_SOURCE_DIR) / "delivery/templates" / name, JoinPath(AppDir(), name));
    }
    test::PrintServer server(JoinPath(AppDir(), "print"));
    OfficeOptions options;
    options.environment = {server.Setting()};
    LibreOfficeLauncher office(options);

    DeliveryDetail detail;
    for (const DeliveryDetail& d : Details()) {
        // Takes the first registered detail with an empty carNo and a consignor; if none matches,
        // detail keeps an empty detailId and the assertion below stops the test.
        if (d.deliverFlag == kFlagRegistered && d.carNo.empty() && !d.consignorName.empty()) {
            detail = d;
            break;
        }
    }
    ASSERT_FALSE(detail.detailId.empty()) << "the seed day has a registered vehicle with a consignor";

    DeliveryNoteRecord record;
    record.detailId = detail.detailId;
    record.vehicleNumber = detail.carNumber;
    record.carOrShipMark = "0";
    // These are names looked up in pictures.files, not paths.
    record.driverLicense = "driver.bmp";
    record.travelLicense = "vehicle.bmp";
    record.supplierId = detail.supplierId;
    record.supplierName = detail.supplierName;
    record.supplierFlag = detail.supplierFlag;
    record.consignorName = detail.consignorName;
    record.printedFlag = detail.deliverFlag;
    LocalPictures pictures;
    pictures.files = {{"driver.bmp", JoinPath(AppDir(), "driver.bmp")},
                      {"vehicle.bmp", JoinPath(AppDir(), "vehicle.bmp")}};
    // The red picture is wide (300×200) and the blue one tall (200×300); these colours are
    // searched for on the rendered page below.
    test::WriteBmp(pictures.files["driver.bmp"], 300, 200, 220, 30, 30);   // red
    test::WriteBmp(pictures.files["vehicle.bmp"], 200, 300, 30, 30, 220);  // blue

    NotePrintSettings settings;
    settings.printModel = "0";
    BackendNoteOperations backend(ctx_);
    test::ShownTexts screen;
    test::SilentEntryLane lane;
    PrintServerJobs printJobs(options.environment);
    DeliveryNotePrint print(NoteWindow::kStation, settings, backend, pictures, screen, lane, office,
                            printJobs);
    const NotePrintOutcome outcome = print.PrintDeliverNotes("PrintOut", record);

    ASSERT_EQ(outcome.result, NotePrintResult::kPrinted) << outcome.failure;
    // No text shown to the operator means no failure message was raised.
    EXPECT_TRUE(screen.shown.empty());
    EXPECT_TRUE(outcome.reported);
    // Exactly one report reached the backend, and it names the printed detail.
    const auto reports = Requests("api/deliver/print");
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_NE(reports[0].body.find(detail.detailId), std::string::npos);

    // The server is new, so the note to wait for is its first one, at index 0.
    const std::string pdf = server.WaitForNote(0);
    const std::string text = test::PageText(pdf);
    EXPECT_NE(text.find(detail.carNumber), std::string::npos) << text;
    EXPECT_NE(text.find(detail.consignorName), std::string::npos) << text;
    const test::Page page = test::RenderFirstPage(pdf, 50);
    const test::Blob red = test::FindColour(page, 220, 30, 30);
    const test::Blob blue = test::FindColour(page, 30, 30, 220);
    // Each picture must cover more than 100 matching pixels, not just a stray speck of that
    // colour.
    EXPECT_GT(red.count, 100);
    EXPECT_GT(blue.count, 100);
    EXPECT_LT(red.centreX, blue.centreX) << "driver's licence left, vehicle licence right";
}

}  // namespace
}  // namespace gs
