/*
 * Tests the delivery-note print flow end to end: a DeliveryNotePrint is built from a window kind,
 * print settings, backend operations, a picture source, a screen, a speaker, a spreadsheet office
 * and a print server, then driven through PrintDeliverNotes with a mode and one record. The
 * screen, speaker and pictures are replaced by recording classes, and a recording spreadsheet logs
 * each automation call as a text line, so tests assert on written cells, call order, job titles
 * and the tail of that log. The fixture extends the backend simulator fixture, so reporting a
 * print reaches simulated endpoints whose requests the tests count after clearing them. Every test
 * starts with both template files written, print model "0" and an image base address set.
 */
#include "RecordingSpreadsheet.h"
#include "SimFixture.h"
#include "TempAppDir.h"
#include "camera/ImageFormat.h"
#include "delivery/DeliveryNotePrint.h"
#include "util/AppDir.h"
#include "util/IniFile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <map>

namespace gs {
namespace {

using test::RecordingSpreadsheet;

// Keeps what the print shows. busy adds one for SetBusy(true) and subtracts one for
// SetBusy(false), so a run that balances its calls ends at 0, while a true left unmatched ends at
// 1.
class RecordingScreen : public NotePrintScreen {
  public:
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void ShowStatus(const std::string& text) override { statuses.push_back(text); }
    void SetBusy(bool on) override { busy += on ? 1 : -1; }
    std::vector<std::string> messages;
    std::vector<std::string> statuses;
    int busy = 0;
};

// Keeps each entry-lane text in order; only the station's missing-consignor stop is expected to
// fill it.
class RecordingSpeaker : public EntryLaneSpeaker {
  public:
    void SpeakAtEntry(const std::string& text) override { spoken.push_back(text); }
    std::vector<std::string> spoken;
};

// Picture addresses that name files below the test's folder.
class LocalPictures : public PictureSource {
  public:
    // Logs the base image URL and the address joined by a bar, so tests check both arguments and
    // that the address arrived trimmed. An address with no entry in files yields an empty string,
    // which the print treats as no picture.
    std::string FetchPicture(const std::string& address, const std::string& imageUrl) override {
        asked.push_back(imageUrl + "|" + address);
        const auto file = files.find(address);
        return file == files.end() ? std::string() : file->second;
    }
    std::map<std::string, std::string> files;
    std::vector<std::string> asked;
};

// The print against the recording office and the backend simulator.
class DeliveryNotePrintTest : public test::SimFixture {
  protected:
    // Both templates are written so that no case stops on a missing template unless it deletes
    // one. Print model "0" makes the print open the portrait template, while "" with printImage
    // "1" opens the landscape one.
    void SetUp() override {
        SimFixture::SetUp();
        for (const char* name : {kPortraitTemplate, kLandscapeTemplate})
            test::WriteFile(Template(name), "xlsx");
        settings_.printModel = "0";
        settings_.imageUrl = "http://pics/";
    }
    // Templates are looked up directly in the application directory, by bare file name.
    static std::string Template(const char* name) { return JoinPath(AppDir(), name); }
    // A vehicle's note that passes every check without asking the backend.
    static DeliveryNoteRecord VehicleNote() {
        // The detail id is one the backend refuses, carOrShipMark "0" marks a vehicle, and
        // printedFlag "1" with mark "0" is a combination for which the station reports nothing.
        DeliveryNoteRecord r;
        r.detailId = "no-such-detail";
        r.vehicleNumber = "皖E12345";
        r.carOrShipMark = "0";
        r.printTime = "2024-03-05 08:30:12.0";
        r.supplierId = "1001";
        r.supplierName = "恒远";
        r.consignorName = "澄岭钢铁股份有限公司";
        r.printedFlag = "1";
        return r;
    }
    // A new DeliveryNotePrint is built on each call, but it shares the fixture's office, screen
    // and print server, so their recordings pile up across calls in one test.
    NotePrintOutcome Print(const DeliveryNoteRecord& record, const std::string& mode = "PrintOut",
                           NoteWindow window = NoteWindow::kStation) {
        DeliveryNotePrint print(window, settings_, operations_, pictures_, screen_, speaker_, office_,
                                printServer_);
        return print.PrintDeliverNotes(mode, record);
    }
    // Writes a real file, registers its size with the recording office and maps the name to the
    // path, so the print finds, inserts and measures it. For example, Picture("driver.jpg", 400,
    // 100) gives a 400 x 100 point picture.
    std::string Picture(const std::string& name, double width, double height) {
        const std::string file = JoinPath(AppDir(), name);
        test::WriteFile(file, "picture");
        office_.SetPictureSize(file, width, height);
        pictures_.files[name] = file;
        return file;
    }
    // Counts the simulator's requests to the endpoint since the last ClearRequests.
    size_t Reports(const char* endpoint) { return Requests(endpoint).size(); }

    NotePrintSettings settings_;
    BackendNoteOperations operations_{ctx_};
    LocalPictures pictures_;
    RecordingScreen screen_;
    RecordingSpeaker speaker_;
    RecordingSpreadsheet office_;
    test::FakePrintServer printServer_;
};

// The job's name at the print server tells the note: plate (else the ship's
// number) and detail id; the print server is asked nothing while the office works.
TEST_F(DeliveryNotePrintTest, ThePrintJobIsNamedAfterTheNote) {
    // The default call prints from the station window in PrintOut mode.
    EXPECT_EQ(Print(VehicleNote()).result, NotePrintResult::kPrinted);
    DeliveryNoteRecord ship = VehicleNote();
    // A blank vehicle number makes the title use the ship number, trimmed of its spaces.
    ship.vehicleNumber = " ";
    ship.shipNumber = " 皖巢湖货1234 ";
    // The slash in the detail id comes out as a dash in the job title: "77/1" becomes "77-1".
    ship.detailId = "77/1";
    EXPECT_EQ(Print(ship, "PrintOut", NoteWindow::kDeliverList).result, NotePrintResult::kPrinted);
    EXPECT_EQ(office_.JobTitles(),
              (std::vector<std::string>{"送货单 皖E12345 no-such-detail", "送货单 皖巢湖货1234 77-1"}));
    // Job titles are set through the office, so the print server receives no request at all.
    EXPECT_TRUE(printServer_.asked.empty());
}

// Padded fields arrive trimmed, the ".0" fraction of the print time is dropped, and a blank ship
// number selects the vehicle layout.
TEST_F(DeliveryNotePrintTest, StationVehicleNoteFillsItsCellsAndPrints) {
    DeliveryNoteRecord r = VehicleNote();
    r.startPlace = " 马鞍山雨山区 ";
    r.supplierFlag = " 1 ";
    r.goodsName = " 重型废钢 ";
    r.deliverPhone = " 13905551234 ";
    r.shipNumber = "  ";
    const NotePrintOutcome outcome = Print(r);

    EXPECT_EQ(outcome.result, NotePrintResult::kPrinted);
    // Keys are (row, column), so {3, 5} is E3. Supplier flag "1" adds the company line at C5, and
    // no other cell is written.
    const std::map<std::pair<int, int>, std::string> expected = {
        {{3, 3}, "2024-03-05 08:30:12"}, {{3, 5}, "马鞍山雨山区"}, {{4, 3}, "澄岭钢铁股份有限公司"},
        {{5, 3}, kCompanyLine},          {{6, 3}, "皖E12345"},     {{7, 3}, "重型废钢"},
        {{8, 5}, "13905551234"}};
    EXPECT_EQ(office_.Cells(), expected);
    EXPECT_TRUE(office_.Called("AddWorkbook(" + Template(kPortraitTemplate) + ")"));
    EXPECT_TRUE(office_.Called("SetCaption(车辆进场打印)"));
    // The last five calls mark the workbook saved both before and after printing, then close the
    // workbooks and quit the office.
    const std::vector<std::string> tail(office_.Lines().end() - 5, office_.Lines().end());
    EXPECT_EQ(tail, (std::vector<std::string>{"SetActiveWorkbookSaved(true)", "PrintOutActiveSheet",
                                              "SetActiveWorkbookSaved(true)", "CloseWorkbooks", "Quit"}));
    // Zero means every busy call was undone, and nothing went to a message box or the status line.
    EXPECT_EQ(screen_.busy, 0);
    EXPECT_TRUE(screen_.messages.empty() && screen_.statuses.empty());
}

// With both a ship and a vehicle number, the station writes the labels into B6 and D6 and the
// numbers into C6 and E6. Supplier flag "2" writes no company line, and empty optional fields
// leave E3, C7 and E8 unwritten.
TEST_F(DeliveryNotePrintTest, StationShipNoteWritesBothNumbersAndOptionalCellsStayUntouched) {
    DeliveryNoteRecord r = VehicleNote();
    r.shipNumber = "皖马货0568";
    r.vehicleNumber = "皖E3M215";
    r.supplierFlag = "2";
    Print(r);
    const std::map<std::pair<int, int>, std::string> expected = {{{3, 3}, "2024-03-05 08:30:12"},
                                                                 {{4, 3}, "澄岭钢铁股份有限公司"},
                                                                 {{6, 2}, "船号"},
                                                                 {{6, 3}, "皖马货0568"},
                                                                 {{6, 4}, "车号"},
                                                                 {{6, 5}, "皖E3M215"}};
    EXPECT_EQ(office_.Cells(), expected);
}

// The list window joins the two numbers with one space into C6 and writes only the ship number
// when both are identical untrimmed. So "" and "A1" give " A1", while "B2 " and "B2" differ and
// give "B2  B2". B6 and E6 are never written.
TEST_F(DeliveryNotePrintTest, ListWindowPutsBothNumbersIntoC6) {
    struct Case {
        const char* carNumber;  // 车船号
        const char* carNo;      // 车号
        const char* c6;
    };
    const Case cases[] = {
        {"", "A1", " A1"}, {"S9", "B2", "S9 B2"}, {"B2", "B2", "B2"}, {"B2 ", "B2", "B2  B2"}};
    for (const Case& c : cases) {
        RecordingSpreadsheet office;
        DeliveryNoteRecord r = VehicleNote();
        r.shipNumber = c.carNumber;
        r.vehicleNumber = c.carNo;
        DeliveryNotePrint print(NoteWindow::kDeliverList, settings_, operations_, pictures_, screen_,
                                speaker_, office, printServer_);
        EXPECT_TRUE(print.PrintDeliverNotes("PrintOut", r).Succeeded());
        EXPECT_EQ(office.Cell(6, 3), c.c6) << c.carNumber << "/" << c.carNo;
        EXPECT_TRUE(office.LinesStartingWith("SetCellValue(6,2").empty());
        EXPECT_TRUE(office.LinesStartingWith("SetCellValue(6,5").empty());
        EXPECT_TRUE(office.Called("SetCaption(送货单列表)"));
    }
}

// The side with the smaller area-to-picture ratio is set to the area side less 3. The other side
// is scaled by the full area side over the picture side and cut to whole points. For 400 x 100 in
// 200 x 100, the width ratio 0.5 beats 1, so width = 197 and height = 100 × 200 / 400 = 50.
// Stretching ignores proportions: 197 x 97.
TEST_F(DeliveryNotePrintTest, PicturesFitTheirAreasByTheLimitingSide) {
    struct Case {
        SheetRect area;
        double width, height;
        bool stretch;
        double placedWidth, placedHeight;
    };
    const Case cases[] = {
        {{0, 0, 200, 100}, 400, 100, false, 197, 50},  // the width limits
        {{0, 0, 100, 200}, 100, 400, false, 50, 197},  // the height limits
        {{0, 0, 200, 100}, 100, 50, false, 197, 100},  // equal ratios: the width branch
        {{0, 0, 200, 100}, 300, 70, false, 197, 46},   // 46.66 is cut to whole points
        {{0, 0, 200, 100}, 400, 100, true, 197, 97},   // stretched whatever the proportions
    };
    for (const Case& c : cases) {
        const PictureSize size = PlacedPictureSize(c.area, c.width, c.height, c.stretch);
        EXPECT_EQ(size.width, c.placedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(size.height, c.placedHeight) << c.width << "x" << c.height;
    }
}

// The driver picture's name is padded, and fetching must still ask for the trimmed name.
TEST_F(DeliveryNotePrintTest, PicturesGoIntoThePortraitOrLandscapeAreas) {
    DeliveryNoteRecord r = VehicleNote();
    r.driverLicense = " driver.jpg ";
    r.travelLicense = "travel.jpg";
    const std::string driver = Picture("driver.jpg", 400, 100);
    const std::string travel = Picture("travel.jpg", 100, 400);
    Print(r);
    // Portrait B11:C17 (left 50, top 200, 100 x 140) and D11:E17 (left 150).
    EXPECT_EQ(pictures_.asked,
              (std::vector<std::string>{"http://pics/|driver.jpg", "http://pics/|travel.jpg"}));
    // The driver picture (400 x 100) in the 100 x 140 area is limited by its width. Width = 100 −
    // 3 = 97, height = 100 × 100 / 400 = 25, and it is placed 2 points in from the area's left and
    // top.
    EXPECT_EQ(office_.LinesStartingWith("Picture#1."),
              (std::vector<std::string>{"Picture#1.SetLockAspectRatio(false)", "Picture#1.SetLeft(52)",
                                        "Picture#1.SetTop(202)", "Picture#1.SetWidth(97)",
                                        "Picture#1.SetHeight(25)"}));
    // The travel picture is the second one inserted. In the area starting at left 150, its height
    // limits: 140 − 3 = 137, and width = 100 × 140 / 400 = 35.
    EXPECT_TRUE(office_.Called("Sheet(sheet1).InsertPicture(" + travel + ")"));
    EXPECT_TRUE(office_.Called("Picture#2.SetLeft(152)"));
    EXPECT_TRUE(office_.Called("Picture#2.SetHeight(137)"));
    EXPECT_TRUE(office_.Called("Picture#2.SetWidth(35)"));

    // A separate recording office keeps the landscape run's log apart. The driver size must be
    // registered on it again, because sizes live in the office.
    RecordingSpreadsheet landscape;
    settings_.printModel = "";
    settings_.printImage = "1";
    DeliveryNotePrint print(NoteWindow::kStation, settings_, operations_, pictures_, screen_, speaker_,
                            landscape, printServer_);
    landscape.SetPictureSize(driver, 400, 100);
    print.PrintDeliverNotes("PrintOut", r);
    EXPECT_TRUE(landscape.Called("AddWorkbook(" + Template(kLandscapeTemplate) + ")"));
    // The landscape areas are B11:E13 and B15:E17.
    EXPECT_TRUE(landscape.Called("Sheet(sheet1).Range(11,2,13,5)"));
    EXPECT_TRUE(landscape.Called("Sheet(sheet1).Range(15,2,17,5)"));
    // B11:E13 is 200 x 60 points; stretched less the margin.
    EXPECT_TRUE(landscape.Called("Picture#1.SetWidth(197)"));
    EXPECT_TRUE(landscape.Called("Picture#1.SetHeight(57)"));
}

// The source returns a path that does not exist, so the note prints without inserting any picture.
TEST_F(DeliveryNotePrintTest, MissingPicturesAreLeftOut) {
    DeliveryNoteRecord r = VehicleNote();
    r.driverLicense = "gone.jpg";
    pictures_.files["gone.jpg"] = JoinPath(AppDir(), "gone.jpg");  // named but not there
    EXPECT_TRUE(Print(r).Succeeded());
    EXPECT_TRUE(office_.LinesStartingWith("Sheet(sheet1).InsertPicture").empty());
}

// Each case stops before any office call. failure holds the message-box text when there is one,
// and the status text otherwise.
TEST_F(DeliveryNotePrintTest, StopsTellTheOperatorWhyAndStartNoOffice) {
    struct Case {
        const char* name;
        NoteWindow window;
        std::function<void(DeliveryNoteRecord&, NotePrintSettings&)> change;
        std::string message;  // in a message box
        std::string status;   // on the status line
        std::string spoken;
    };
    // The stop text is the trimmed supplier id and the trimmed supplier name, followed by the
    // fixed no-consignor text. The entry lane hears only the name and the text.
    const std::string noConsignor = std::string("1006池州华宇建材有限公司") + kNoConsignorText;
    const Case cases[] = {
        {"blank vehicle number", NoteWindow::kStation,
         [](DeliveryNoteRecord& r, NotePrintSettings&) { r.vehicleNumber = "   "; }, kNoVehicleNumberText, "",
         ""},
        {"list window without either number", NoteWindow::kDeliverList,
         [](DeliveryNoteRecord& r, NotePrintSettings&) { r.vehicleNumber = " "; }, kNoVehicleNumberText, "",
         ""},
        {"no consignor at the station", NoteWindow::kStation,
         [](DeliveryNoteRecord& r, NotePrintSettings&) {
             // Padding on the supplier fields must not reach the stop text.
             r.supplierId = " 1006 ";
             r.supplierName = "池州华宇建材有限公司 ";
             r.consignorName = " ";
         },
         "", noConsignor, std::string("池州华宇建材有限公司") + kNoConsignorText},
        {"no consignor in the list window", NoteWindow::kDeliverList,
         [](DeliveryNoteRecord& r, NotePrintSettings&) {
             r.supplierId = "1006";
             r.supplierName = "池州华宇建材有限公司";
             r.consignorName = "";
         },
         noConsignor, "", ""},
        {"portrait template missing", NoteWindow::kStation,
         [](DeliveryNoteRecord&, NotePrintSettings&) {
             std::filesystem::remove(Template(kPortraitTemplate));
         },
         "没有找到 【送货单竖打.xlsx】 模板！", "", ""},
        {"portrait template missing, landscape selected", NoteWindow::kDeliverList,
         [](DeliveryNoteRecord&, NotePrintSettings& s) {
             // The portrait template is checked first, so its absence is reported even when
             // landscape is selected.
             s.printModel = "1";
             std::filesystem::remove(Template(kPortraitTemplate));
         },
         "没有找到 【送货单竖打.xlsx】 模板！", "", ""},
        {"both templates missing, landscape selected", NoteWindow::kStation,
         [](DeliveryNoteRecord&, NotePrintSettings& s) {
             s.printModel = "";
             std::filesystem::remove(Template(kPortraitTemplate));
             std::filesystem::remove(Template(kLandscapeTemplate));
         },
         "没有找到 【送货单竖打.xlsx】 模板！", "", ""},
        {"landscape template missing", NoteWindow::kStation,
         [](DeliveryNoteRecord&, NotePrintSettings& s) {
             s.printModel = "1";
             std::filesystem::remove(Template(kLandscapeTemplate));
         },
         "没有找到 【送货单.xlsx】 模板！", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Templates are rewritten each round because earlier cases delete them.
        for (const char* name : {kPortraitTemplate, kLandscapeTemplate})
            test::WriteFile(Template(name), "xlsx");
        DeliveryNoteRecord r = VehicleNote();
        // Each case changes a copy, so the fixture's settings stay as SetUp left them.
        NotePrintSettings settings = settings_;
        c.change(r, settings);
        RecordingScreen screen;
        RecordingSpeaker speaker;
        RecordingSpreadsheet office;
        DeliveryNotePrint print(c.window, settings, operations_, pictures_, screen, speaker, office,
                                printServer_);
        const NotePrintOutcome outcome = print.PrintDeliverNotes("PrintOut", r);
        EXPECT_EQ(outcome.result, NotePrintResult::kFailed);
        EXPECT_EQ(outcome.failure, c.message.empty() ? c.status : c.message);
        EXPECT_EQ(screen.messages, c.message.empty() ? std::vector<std::string>{} : std::vector{c.message});
        EXPECT_EQ(screen.statuses, c.status.empty() ? std::vector<std::string>{} : std::vector{c.status});
        EXPECT_EQ(speaker.spoken, c.spoken.empty() ? std::vector<std::string>{} : std::vector{c.spoken});
        // No office call at all, not even a start.
        EXPECT_TRUE(office.Lines().empty());
    }
}

// A refused start is reported in a message box, and nothing is reported to the backend.
TEST_F(DeliveryNotePrintTest, AnOfficeThatCannotStartIsAFailedPrint) {
    office_.RefuseToStart();
    const NotePrintOutcome outcome = Print(VehicleNote());
    EXPECT_FALSE(outcome.Succeeded());
    EXPECT_EQ(screen_.messages, std::vector<std::string>{kNoOfficeText});
    EXPECT_EQ(Reports("api/deliver/print") + Reports("api/delicer/detail/shipPrint"), 0u);

    RecordingSpreadsheet hidesBadly;
    // Failing to hide the office counts as the office not starting and gives the same message.
    hidesBadly.FailAt("SetVisible(false)");
    DeliveryNotePrint print(NoteWindow::kStation, settings_, operations_, pictures_, screen_, speaker_,
                            hidesBadly, printServer_);
    EXPECT_FALSE(print.PrintDeliverNotes("PrintOut", VehicleNote()).Succeeded());
    EXPECT_EQ(screen_.messages.back(), kNoOfficeText);
}

// Deleting shifts the later sheets down. With sheets 1–3 holding one cover sheet, Sheet1 and one
// notes sheet, deleting 1 moves Sheet1 to 1 and the notes sheet to 2, which is deleted next.
TEST_F(DeliveryNotePrintTest, OnlySheet1IsLeftInTheWorkbook) {
    office_.templateSheets = {"封面", "Sheet1", "备注"};
    Print(VehicleNote());
    EXPECT_EQ(office_.Sheets(), std::vector<std::string>{"Sheet1"});
    EXPECT_EQ(office_.LinesStartingWith("DeleteWorksheet"),
              (std::vector<std::string>{"DeleteWorksheet(1)", "DeleteWorksheet(2)"}));
    // The sheet is asked for as lower-case sheet1.
    EXPECT_TRUE(office_.Called("WorksheetNamed(sheet1)"));
}

// The station reports to the deliver endpoint for flag "0" with mark "0". It reports to the ship
// endpoint for mark "1" when the flag is "0", or the flag is "1" with no print time. Every other
// row reports nothing.
TEST_F(DeliveryNotePrintTest, StationReportsThePrintByKindAndPrintedFlag) {
    struct Case {
        const char* printedFlag;
        const char* mark;
        const char* printTime;
        const char* endpoint;  // nullptr: nothing reported
    };
    const Case cases[] = {
        {"0", "0", "", "api/deliver/print"},
        {"0", "1", "", "api/delicer/detail/shipPrint"},
        {"1", "1", "", "api/delicer/detail/shipPrint"},
        {"1", "1", "2024-03-05 08:30:12", nullptr},
        {"1", "0", "", nullptr},
        {"2", "0", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.printedFlag) + "/" + c.mark + "/" + c.printTime);
        DeliveryNoteRecord r = VehicleNote();
        r.printedFlag = c.printedFlag;
        r.carOrShipMark = c.mark;
        r.printTime = c.printTime;
        // Clearing makes the counts below cover this case only.
        sim_->ClearRequests();
        // The print succeeds even though the backend refuses this detail id, so a refused report
        // does not fail the print.
        EXPECT_TRUE(Print(r).Succeeded());
        const size_t deliver = Reports("api/deliver/print");
        const size_t ship = Reports("api/delicer/detail/shipPrint");
        EXPECT_EQ(deliver + ship, c.endpoint ? 1u : 0u);
        if (c.endpoint) {
            EXPECT_EQ(Reports(c.endpoint), 1u);
            // The report's body carries the record's detail id.
            EXPECT_NE(Requests(c.endpoint)[0].body.find("no-such-detail"), std::string::npos);
        }
        // The list window never reports.
        sim_->ClearRequests();
        EXPECT_TRUE(Print(r, "PrintOut", NoteWindow::kDeliverList).Succeeded());
        EXPECT_EQ(Reports("api/deliver/print") + Reports("api/delicer/detail/shipPrint"), 0u);
    }
}

TEST_F(DeliveryNotePrintTest, AcceptedReportGivesTheRowItsPrintTime) {
    std::string id;
    // Takes the first simulated detail with deliverFlag "0" and a blank vehicle number; id.empty()
    // keeps later matches from replacing it.
    for (const DeliveryDetail& d : Details()) {
        if (d.deliverFlag == "0" && Trim(d.carNo).empty() && id.empty())
            id = d.detailId;
    }
    ASSERT_FALSE(id.empty());
    DeliveryNoteRecord r = VehicleNote();
    r.detailId = id;
    r.printedFlag = "0";
    const NotePrintOutcome outcome = Print(r);
    EXPECT_TRUE(outcome.reported);
    // The outcome's print time is the record's, with the ".0" fraction dropped.
    EXPECT_EQ(outcome.printTime, "2024-03-05 08:30:12");
    // The backend refuses an unknown detail: not reported, the row stays.
    r.detailId = "no-such-detail";
    EXPECT_FALSE(Print(r).reported);
}

TEST_F(DeliveryNotePrintTest, ExcelOutLeavesTheNoteOpenInAnyCaseAndIsStillReported) {
    struct Case {
        const char* mode;
        const char* printExcelOut;
    };
    // ExcelOut mode is matched without regard to case, and printExcelOut "1" forces the same path
    // even in PrintOut mode.
    const Case cases[] = {{"ExcelOut", ""}, {"excelout", "0"}, {"EXCELOUT", ""}, {"PrintOut", "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + "/" + c.printExcelOut);
        RecordingSpreadsheet office;
        NotePrintSettings settings = settings_;
        settings.printExcelOut = c.printExcelOut;
        DeliveryNoteRecord r = VehicleNote();
        r.printedFlag = "0";
        sim_->ClearRequests();
        DeliveryNotePrint print(NoteWindow::kStation, settings, operations_, pictures_, screen_, speaker_,
                                office, printServer_);
        const NotePrintOutcome outcome = print.PrintDeliverNotes(c.mode, r);
        EXPECT_EQ(outcome.result, NotePrintResult::kLeftOpen);
        const std::vector<std::string> tail(office.Lines().end() - 2, office.Lines().end());
        // The office is made visible last and is neither printed nor quit, so the operator keeps
        // the open workbook.
        EXPECT_EQ(tail, (std::vector<std::string>{"SetVisible(true)", "Visible"}));  // and not quit
        EXPECT_FALSE(office.Called("PrintOutActiveSheet"));
        EXPECT_FALSE(office.Quit());
        // printedFlag "0" with mark "0" still reports to the deliver endpoint.
        EXPECT_EQ(Reports("api/deliver/print"), 1u);
    }
}

TEST_F(DeliveryNotePrintTest, AnAutomationErrorIsCaughtAfterTheCleanUp) {
    // Each entry fails the first logged call starting with it, so the failure hits opening the
    // workbook, finding the sheet, writing C6, sizing the picture or printing.
    for (const char* failing :
         {"AddWorkbook", "WorksheetNamed", "SetCellValue(6,3", "Picture#1.SetWidth", "PrintOutActiveSheet"}) {
        SCOPED_TRACE(failing);
        RecordingSpreadsheet office;
        office.FailAt(failing);
        RecordingScreen screen;
        DeliveryNoteRecord r = VehicleNote();
        r.printedFlag = "0";
        r.driverLicense = "driver.jpg";
        Picture("driver.jpg", 400, 100);
        sim_->ClearRequests();
        DeliveryNotePrint print(NoteWindow::kStation, settings_, operations_, pictures_, screen, speaker_,
                                office, printServer_);
        const NotePrintOutcome outcome = print.PrintDeliverNotes("PrintOut", r);

        EXPECT_EQ(outcome.result, NotePrintResult::kFailed);
        // The failure text is the print's prefix plus the full failing call line plus " failed",
        // for example the whole SetCellValue(6,3,…) line.
        const std::string text =
            "打印送货单失败：" + std::string(office.LinesStartingWith(failing).at(0)) + " failed";
        EXPECT_EQ(outcome.failure, text);
        EXPECT_EQ(screen.statuses, std::vector<std::string>{text});
        // What the office said goes to the debug log only.
        const std::string detail = "office said: " + office.LinesStartingWith(failing).at(0);
        EXPECT_EQ(text.find("office said"), std::string::npos);
        // The debug log entry appends the office's own words after the failure text, which the
        // status line never shows.
        EXPECT_NE(DebugLogOf(kPrintLogTopic).find(text + " " + detail), std::string::npos);
        // The hidden office is quit; the cursor is back.
        const std::vector<std::string> tail(office.Lines().end() - 2, office.Lines().end());
        // The office ends visible-checked and quit even when the failure came before printing.
        EXPECT_EQ(tail, (std::vector<std::string>{"Visible", "Quit"}));
        EXPECT_EQ(screen.busy, 0);
        EXPECT_EQ(Reports("api/deliver/print"), 0u);
    }
}

// A zero-delay timer is queued while the workbook opens. Every later office call checks that it
// has not run, so the print must return without processing pending events.
TEST_F(DeliveryNotePrintTest, PendingEventsWaitUntilThePrintReturns) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    bool laneEventRan = false;
    office_.onCall = [&](const std::string& line) {
        if (line == "AddWorkbook(" + Template(kPortraitTemplate) + ")")
            QTimer::singleShot(0, [&] { laneEventRan = true; });
        EXPECT_FALSE(laneEventRan) << line;
    };
    EXPECT_TRUE(Print(VehicleNote()).Succeeded());
    EXPECT_FALSE(laneEventRan);
    // Only the event loop run after the print lets the queued event through.
    QCoreApplication::processEvents();
    EXPECT_TRUE(laneEventRan);
}

TEST_F(DeliveryNotePrintTest, PrintTimeAndDatePartsFromShortOrMissingTexts) {
    struct Case {
        const char* printTime;
        // The server answer is used only when the record's print time is empty; when the server
        // fails, the registration time is used.
        const char* sysTime;  // the server's answer; nullptr: it fails
        const char* registration;
        const char* t;
        BackendDay day;
    };
    // The print time is trimmed and cut at its first dot, so ".5" becomes empty and counts as
    // missing. The date parts take the first 10 characters and the positions 0–4, 5–7 and 8–10,
    // leaving the parts a short text lacks empty: "2024-03" has no day.
    const Case cases[] = {
        {"2024-03-05 08:30:12.0", nullptr, "", "2024-03-05 08:30:12", {"2024-03-05", "2024", "03", "05"}},
        {" 2024-03-05 ", nullptr, "", "2024-03-05", {"2024-03-05", "2024", "03", "05"}},
        {"2024-03", nullptr, "", "2024-03", {"2024-03", "2024", "03", ""}},
        {"24", nullptr, "", "24", {"24", "24", "", ""}},
        {".5", nullptr, "2024-03-05 07:00:00", "2024-03-05 07:00:00", {"2024-03-05", "2024", "03", "05"}},
        {"", nullptr, "", "", {"", "", "", ""}},
        {"",
         "2024-02-29 23:59:59",
         "2024-03-05 07:00:00",
         "2024-02-29 23:59:59",
         {"2024-02-29", "2024", "02", "29"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printTime);
        if (c.sysTime) {
            // The simulator answers getSysTime with code 0 and the given time. A code of 1 is a
            // failed answer.
            Reply("getSysTime", std::string(R"({"code":0,"result":")") + c.sysTime + "\"}");
        } else {
            Reply("getSysTime", R"({"code":1,"msg":"down"})");
        }
        DeliveryNoteRecord r;
        r.printTime = c.printTime;
        r.registrationTime = c.registration;
        const std::string t = NotePrintTime(r, operations_);
        EXPECT_EQ(t, c.t);
        const BackendDay day = NoteDateParts(t);
        EXPECT_EQ(day.date, c.day.date);
        EXPECT_EQ(day.year, c.day.year);
        EXPECT_EQ(day.month, c.day.month);
        EXPECT_EQ(day.day, c.day.day);
    }
}

// The simulated site serves the licence pictures its records name, so a note
// printed there carries them.
TEST_F(DeliveryNotePrintTest, TheSimulatorServesTheLicencePicturesOfItsRecords) {
    CachedPictures cache;
    // The address is the full picture URL and the second argument is the simulator's base URL. The
    // cached file must hold a whole JPEG, not a truncated download.
    const std::string file =
        cache.FetchPicture(sim_->BaseUrl() + "upload/license/driver_001.jpg", sim_->BaseUrl());
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(IsWholeJpeg(test::ReadFile(file)));
}

}  // namespace
}  // namespace gs
