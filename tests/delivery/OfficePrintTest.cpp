// The office bridge against the real LibreOffice: notes filled from the
// templates and printed to a CUPS queue of the test's own, checked on the
// printed page; a hung or killed office; templates that cannot be used.
//
// One office and one print server serve the whole program (a cold office
// start costs seconds); a test that kills the office leaves the next start
// to the launcher, as the station does.

#include "OfficeTestSupport.h"
#include "TempAppDir.h"
#include "delivery/LibreOfficeCalc.h"
#include "delivery/OfficeProcess.h"
#include "util/AppDir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace gs {
namespace {

namespace fs = std::filesystem;

const char kPortrait[] = "送货单竖打.xlsx";
const char kLandscape[] = "送货单.xlsx";
const char kJobTitle[] = "送货单 苏B12345 1001";

class OfficePrintTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        appDir_ = new test::TempAppDir();
        for (const char* name : {kPortrait, kLandscape, "no-sheet1.xlsx"}) {
            fs::copy_file(fs::path(GS_SOURCE_DIR) / "delivery/templates" / name, appDir_->File(name));
        }
        server_ = new test::PrintServer(appDir_->File("print"));
        test::WriteBmp(appDir_->File("driver.bmp"), 300, 200, 220, 30, 30);   // red, wide
        test::WriteBmp(appDir_->File("vehicle.bmp"), 200, 300, 30, 30, 220);  // blue, tall
        office_ = new LibreOfficeLauncher(Options());
        office_->Warm();
    }
    static void TearDownTestSuite() {
        delete office_;
        delete server_;
        delete appDir_;
    }
    static OfficeOptions Options() {
        OfficeOptions options;
        options.environment = {server_->Setting()};
        options.callLimit = std::chrono::seconds(20);
        return options;
    }

    // Fills a note as the print does: sheet1 kept, cells, both pictures.
    static void FillNote(SpreadsheetApplication& app, const char* templateName, bool landscape) {
        app.SetVisible(false);
        app.AddWorkbook(appDir_->File(templateName));
        app.WorksheetNamed("sheet1")->Activate();
        auto kept = app.ActiveSheet();
        app.SetDisplayAlerts(false);
        for (int i = 1; i <= app.WorksheetCount();) {
            if (app.WorksheetAt(i)->Name() == kept->Name()) {
                ++i;
            } else {
                app.WorksheetAt(i)->Activate();
                app.DeleteWorksheet(i);
            }
        }
        app.SetDisplayAlerts(true);
        kept->Activate();
        app.SetCaption("车辆进场打印");
        app.SetCellValue(3, 3, "2024-03-05 08:30:12");
        app.SetCellValue(3, 5, "江阴");
        app.SetCellValue(4, 3, "张货主");
        app.SetCellValue(5, 3, "澄岭钢构制品有限公司");
        app.SetCellValue(6, 3, "苏B12345");
        app.SetCellValue(7, 3, "螺纹钢");
        app.SetCellValue(8, 5, "13800000000");
        const int areas[2][4] = {{11, 2, 17, 3}, {11, 4, 17, 5}};
        const int landscapeAreas[2][4] = {{11, 2, 13, 5}, {15, 2, 17, 5}};
        const char* files[2] = {"driver.bmp", "vehicle.bmp"};
        for (int i = 0; i < 2; ++i) {
            const int* a = landscape ? landscapeAreas[i] : areas[i];
            const SheetRect area = kept->Range(a[0], a[1], a[2], a[3]);
            auto picture = kept->InsertPicture(appDir_->File(files[i]));
            picture->SetLockAspectRatio(false);
            picture->SetLeft(area.left + 2);
            picture->SetTop(area.top + 2);
            picture->SetWidth(area.width - 3);
            picture->SetHeight(area.height - 3);
        }
        app.SetActiveWorkbookSaved(true);
    }

    static void PrintNote(SpreadsheetApplication& app) {
        app.PrintOutActiveSheet(kJobTitle);
        app.SetActiveWorkbookSaved(true);
        app.CloseWorkbooks();
        app.Quit();
    }

    static test::TempAppDir* appDir_;
    static test::PrintServer* server_;
    static LibreOfficeLauncher* office_;
};

test::TempAppDir* OfficePrintTest::appDir_ = nullptr;
test::PrintServer* OfficePrintTest::server_ = nullptr;
LibreOfficeLauncher* OfficePrintTest::office_ = nullptr;

// The printed page holds the texts and both pictures where their areas are.
TEST_F(OfficePrintTest, PrintedNoteShowsPlateConsignorAndBothPictures) {
    struct Case {
        const char* templateName;
        bool landscape;
    };
    for (const Case& c : {Case{kPortrait, false}, Case{kLandscape, true}}) {
        SCOPED_TRACE(c.templateName);
        const std::size_t before = server_->NoteCount();
        {
            auto app = office_->CreateApplication();
            FillNote(*app, c.templateName, c.landscape);
            EXPECT_EQ(1, app->WorksheetCount());  // the landscape template has three sheets
            PrintNote(*app);
        }
        const std::string note = server_->WaitForNote(before);
        ASSERT_FALSE(note.empty()) << "nothing reached the print queue";
        ASSERT_EQ(".pdf", fs::path(note).extension());
        const std::string text = test::PageText(note);
        EXPECT_NE(std::string::npos, text.find("苏B12345")) << text;
        EXPECT_NE(std::string::npos, text.find("张货主")) << text;
        EXPECT_NE(std::string::npos, text.find("发货地")) << text;  // the template's labels

        const test::Page page = test::RenderFirstPage(note, 40);
        EXPECT_EQ(c.landscape, page.width > page.height);
        const test::Blob driver = test::FindColour(page, 220, 30, 30);
        const test::Blob vehicle = test::FindColour(page, 30, 30, 220);
        const long pageArea = static_cast<long>(page.width) * page.height;
        EXPECT_GT(driver.count, pageArea / 50);
        EXPECT_GT(vehicle.count, pageArea / 50);
        if (c.landscape) {
            EXPECT_LT(driver.centreY, vehicle.centreY);  // driver's licence above
        } else {
            EXPECT_LT(driver.centreX, vehicle.centreX);  // driver's licence on the left
        }
    }
}

// The picture areas in points, as the template's rows and columns make them:
// rows 1-10 are 40+10+6*26+10+20 pt high, column A is 2 characters wide.
TEST_F(OfficePrintTest, PictureAreasInPointsMatchTheTemplate) {
    auto app = office_->CreateApplication();
    app->AddWorkbook(appDir_->File(kPortrait));
    auto sheet = app->WorksheetNamed("SHEET1");  // without regard to case
    const SheetRect driver = sheet->Range(11, 2, 17, 3);
    const SheetRect vehicle = sheet->Range(11, 4, 17, 5);
    EXPECT_NEAR(236.0, driver.top, 0.5);
    EXPECT_NEAR(7 * 40.0, driver.height, 0.5);
    EXPECT_NEAR(driver.top, vehicle.top, 0.01);
    EXPECT_NEAR(driver.left + driver.width, vehicle.left, 0.5);
    // Columns of 2, 12+26 and 12+26 characters of about 7 px and 5 px of
    // padding each (0.75 pt a px); the office rounds its own way.
    EXPECT_NEAR(12.0, driver.left, 3.0);
    EXPECT_NEAR(driver.width, vehicle.width, 0.5);
    EXPECT_NEAR((38 * 7 + 2 * 5) * 0.75, driver.width, 6.0);
    app->CloseWorkbooks();
    app->Quit();
}

TEST_F(OfficePrintTest, UnusableTemplatesAreClearErrors) {
    auto app = office_->CreateApplication();
    try {
        app->AddWorkbook(appDir_->File("missing.xlsx"));
        FAIL() << "a missing template opened";
    } catch (const SpreadsheetError& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("missing.xlsx")) << e.what();
    }
    app->AddWorkbook(appDir_->File("no-sheet1.xlsx"));
    try {
        app->WorksheetNamed("sheet1");
        FAIL() << "found a sheet1 that is not there";
    } catch (const SpreadsheetError& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("\"sheet1\"")) << e.what();
    }
    app->CloseWorkbooks();
    app->Quit();
}

// A queue that refuses jobs is a failed print, not a silent one.
TEST_F(OfficePrintTest, RefusedPrintIsAnError) {
    auto app = office_->CreateApplication();
    FillNote(*app, kPortrait, false);
    server_->SetAccepting(false);
    EXPECT_THROW(app->PrintOutActiveSheet(kJobTitle), SpreadsheetError);
    server_->SetAccepting(true);
    app->CloseWorkbooks();
    app->Quit();
}

// No print server at all: the office would fall back to a generic printer of
// its own that prints nowhere (it then refuses the job, or no printer is found);
// the error says that the server cannot be reached.
TEST_F(OfficePrintTest, NoPrinterIsAnError) {
    OfficeOptions options = Options();
    options.environment = {"CUPS_SERVER=127.0.0.1:1"};
    options.profileDir = appDir_->File("Log/profile-no-printer");
    LibreOfficeLauncher office(options);
    auto app = office.CreateApplication();
    FillNote(*app, kPortrait, false);
    try {
        app->PrintOutActiveSheet(kJobTitle);
        FAIL() << "printed without a printer";
    } catch (const SpreadsheetError& e) {
        EXPECT_STREQ(e.what(), "无法连接打印服务器（127.0.0.1:1）");
        EXPECT_EQ(e.Detail(), "PrintOut");
    }
    app->CloseWorkbooks();
    app->Quit();
}

// An office whose print found no print server keeps failing once the server
// is back (the printers it learned without one stay wrong), so the next print
// starts a fresh office, which prints.
TEST_F(OfficePrintTest, AfterAPrintThatFoundNoPrintServerTheNextStartsAFreshOffice) {
    OfficeOptions options = Options();
    options.profileDir = appDir_->File("Log/profile-server-gone");
    LibreOfficeLauncher office(options);
    { auto started = office.CreateApplication(); }  // not printed with yet
    const int firstPid = office.OfficePid();
    const std::string server = server_->Setting().substr(std::string("CUPS_SERVER=").size());
    struct ServerBack {
        ~ServerBack() { server_->SetRunning(true); }
    } back;
    server_->SetRunning(false);
    {
        auto app = office.CreateApplication();
        FillNote(*app, kPortrait, false);
        try {
            app->PrintOutActiveSheet(kJobTitle);
            ADD_FAILURE() << "printed without a print server";
        } catch (const SpreadsheetError& e) {
            EXPECT_EQ(std::string(e.what()), "无法连接打印服务器（" + server + "）");
        }
        app->CloseWorkbooks();
    }
    server_->SetRunning(true);
    const std::size_t before = server_->NoteCount();
    auto app = office.CreateApplication();
    EXPECT_NE(office.OfficePid(), firstPid);
    FillNote(*app, kPortrait, false);
    EXPECT_NO_THROW(app->PrintOutActiveSheet(kJobTitle));
    app->CloseWorkbooks();
    app->Quit();
    EXPECT_FALSE(server_->WaitForNote(before).empty());
}

// A station that crashed left its office running on the station's profile; a
// new office there would hand its work to the old one and end at once.
TEST_F(OfficePrintTest, OfficeLeftBehindOnTheProfileIsReplaced) {
    OfficeOptions options = Options();
    options.profileDir = appDir_->File("Log/profile-left-behind");
    const std::string profile = "-env:UserInstallation=file://" + options.profileDir;
    OfficeProcess leftBehind;
    leftBehind.Start(std::string(GS_OFFICE_PROGRAM_DIR) + "/soffice",
                     {"--headless", "--norestore", profile,
                      "--accept=pipe,name=left_behind_" + std::to_string(::getpid()) + ";urp;"},
                     {server_->Setting()});
    // Until the real office runs (the launcher script starts it as a child).
    for (int i = 0;
         i < 200 && test::Run("pgrep -f -- '" + profile + "' || true").find('\n') == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    LibreOfficeLauncher office(options);
    const std::size_t before = server_->NoteCount();
    auto app = office.CreateApplication();
    FillNote(*app, kPortrait, false);
    PrintNote(*app);
    EXPECT_FALSE(server_->WaitForNote(before).empty());
    EXPECT_FALSE(leftBehind.Running());
}

// An office grown past its memory limit is replaced before the next note.
TEST_F(OfficePrintTest, OfficeGrownPastItsLimitIsStartedAfresh) {
    OfficeOptions options = Options();
    options.profileDir = appDir_->File("Log/profile-recycled");
    options.recycleAboveKiB = 1;
    LibreOfficeLauncher office(options);
    office.CreateApplication();
    const int first = office.OfficePid();
    const std::size_t before = server_->NoteCount();
    auto app = office.CreateApplication();
    EXPECT_NE(first, office.OfficePid());
    FillNote(*app, kPortrait, false);
    PrintNote(*app);
    EXPECT_FALSE(server_->WaitForNote(before).empty());
}

// Without a display nobody could see a note left open: refused, not piled up.
TEST_F(OfficePrintTest, HeadlessOfficeRefusesToShowANote) {
    auto app = office_->CreateApplication();
    FillNote(*app, kPortrait, false);
    EXPECT_THROW(app->SetVisible(true), SpreadsheetError);
    EXPECT_FALSE(app->Visible());
    app->CloseWorkbooks();
    app->Quit();
}

// With a display, a note shown the "ExcelOut" way stays open for the operator
// after the application is quit and released, and the office is not replaced
// under it, whatever its memory.
TEST_F(OfficePrintTest, NoteShownOnADisplayStaysOpenAfterQuit) {
    test::VirtualDisplay display;
    OfficeOptions options = Options();
    options.environment.push_back(display.Setting());
    options.headless = false;
    options.recycleAboveKiB = 1;
    options.profileDir = appDir_->File("Log/profile-display");
    LibreOfficeLauncher office(options);
    {
        auto app = office.CreateApplication();
        FillNote(*app, kPortrait, false);
        app->SetVisible(true);
        EXPECT_TRUE(app->Visible());
        app->Quit();
    }
    const int pid = office.OfficePid();
    auto next = office.CreateApplication();
    EXPECT_EQ(pid, office.OfficePid());  // a note is open: no fresh office
}

// The operator closes a note shown the "ExcelOut" way (Ctrl+W, as on its
// window): the office's Start Center does not take its place on screen, and
// the office keeps running, hidden, for the next note.
TEST_F(OfficePrintTest, ClosingAShownNoteLeavesNoWindowOfTheOfficeOnScreen) {
    test::VirtualDisplay display;
    OfficeOptions options = Options();
    options.environment.push_back(display.Setting());
    options.headless = false;
    options.profileDir = appDir_->File("Log/profile-start-center");
    LibreOfficeLauncher office(options);
    {
        auto app = office.CreateApplication();
        FillNote(*app, kPortrait, false);
        app->SetVisible(true);
        app->Quit();
    }
    const auto shownWindows = [&] {
        return test::Run(display.Setting() + " xdotool search --onlyvisible --name . 2>/dev/null || true");
    };
    const auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 600 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    std::string note;
    waitFor([&] { return !(note = shownWindows()).empty(); });
    ASSERT_FALSE(note.empty()) << "the note never showed";
    const std::string window = note.substr(0, note.find('\n'));
    test::Run(display.Setting() + " xdotool windowfocus --sync " + window + " key ctrl+w");
    // The note's window goes; the office's Start Center may show in its frame
    // for a moment before it is closed: nothing may stay for half a second.
    int emptyLooks = 0;
    waitFor([&] {
        emptyLooks = shownWindows().empty() ? emptyLooks + 1 : 0;
        return emptyLooks >= 10;
    });
    EXPECT_EQ(shownWindows(), "");
    const int pid = office.OfficePid();
    auto next = office.CreateApplication();
    EXPECT_EQ(pid, office.OfficePid());  // the same office, warm
}

// The processes of the office's group other than its launcher (the real office).
std::vector<int> OfficeProcesses(int launcher) {
    std::vector<int> pids;
    std::istringstream lines(test::Run("pgrep -g " + std::to_string(launcher) + " || true"));
    for (int pid = 0; lines >> pid;) {
        if (pid != launcher)
            pids.push_back(pid);
    }
    return pids;
}

// The office stopped (hung) or killed while a print is under way: the call
// fails within its limit, and the next print runs on a fresh office. Killed,
// it is said to be gone whatever its launcher does (a launcher that has not
// noticed yet is held stopped here), without the bridge's own words.
TEST_F(OfficePrintTest, HungOrKilledOfficeFailsThePrintAndTheNextPrintStartsAFreshOne) {
    enum class Fault { kStopped, kKilled, kKilledLauncherLeft };
    struct Case {
        const char* name;
        Fault fault;
        const char* said;
    };
    for (const Case& c : {Case{"stopped", Fault::kStopped, "办公软件在 3 秒内没有响应，已被结束"},
                          Case{"killed", Fault::kKilled, "办公软件已退出"},
                          Case{"killed-launcher-left", Fault::kKilledLauncherLeft, "办公软件已退出"}}) {
        SCOPED_TRACE(c.name);
        OfficeOptions options = Options();
        options.callLimit = std::chrono::seconds(3);
        // A profile of its own: a second office on the suite's profile would
        // hand its work to the suite's office and end.
        options.profileDir = appDir_->File(std::string("Log/profile-") + c.name);
        LibreOfficeLauncher office(options);
        int oldPid = 0;
        {
            auto app = office.CreateApplication();
            FillNote(*app, kPortrait, false);
            oldPid = office.OfficePid();
            ASSERT_NE(0, oldPid);
            if (c.fault == Fault::kKilledLauncherLeft) {
                ::kill(oldPid, SIGSTOP);
                const std::vector<int> offices = OfficeProcesses(oldPid);
                ASSERT_FALSE(offices.empty());
                for (const int pid : offices) ::kill(pid, SIGKILL);
            } else {
                ::kill(-oldPid, c.fault == Fault::kStopped ? SIGSTOP : SIGKILL);
            }
            try {
                app->PrintOutActiveSheet(kJobTitle);
                ADD_FAILURE() << "printed on a stopped or killed office";
            } catch (const SpreadsheetError& e) {
                EXPECT_STREQ(e.what(), c.said);
                EXPECT_NE(std::string::npos, e.Detail().find("PrintOut")) << e.Detail();
            }
            EXPECT_THROW(app->CloseWorkbooks(), SpreadsheetError);
        }  // releasing the application after the failure must not block either
        const std::size_t before = server_->NoteCount();
        auto app = office.CreateApplication();
        EXPECT_NE(oldPid, office.OfficePid());
        FillNote(*app, kPortrait, false);
        PrintNote(*app);
        EXPECT_FALSE(server_->WaitForNote(before).empty());
    }
}

// The office keeps its temporary files in a folder of its own below the
// temporary folder; once it ended nothing of it is left there.
TEST_F(OfficePrintTest, AnOfficeThatEndedLeavesNothingInTheTemporaryFolder) {
    OfficeOptions options = Options();
    options.profileDir = appDir_->File("Log/profile-temporary");
    options.tempDir = appDir_->File("office-tmp");
    fs::create_directories(options.tempDir);
    const auto leftovers = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(options.tempDir))
            names.push_back(entry.path().string());
        return names;
    };
    LibreOfficeLauncher office(options);
    const std::size_t before = server_->NoteCount();
    {
        auto app = office.CreateApplication();
        FillNote(*app, kPortrait, false);
        PrintNote(*app);
    }
    EXPECT_FALSE(server_->WaitForNote(before).empty());
    bool officeTemporary = false;  // the office's own "lu*.tmp" went there
    for (const std::string& name : leftovers())
        officeTemporary = officeTemporary || fs::path(name).filename().string().rfind("lu", 0) == 0;
    EXPECT_TRUE(officeTemporary);
    office.Shutdown();
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// The print call itself hangs (its print server takes the job's connection
// but never answers): the print still fails within the call limit.
TEST_F(OfficePrintTest, APrintServerThatStopsAnsweringFailsThePrintWithinItsLimit) {
    OfficeOptions options = Options();
    options.callLimit = std::chrono::seconds(3);
    options.profileDir = appDir_->File("Log/profile-unanswered");
    LibreOfficeLauncher office(options);
    {
        auto app = office.CreateApplication();
        FillNote(*app, kPortrait, false);
        server_->SetAnswering(false);
        try {
            app->PrintOutActiveSheet(kJobTitle);
            ADD_FAILURE() << "printed to a print server that does not answer";
        } catch (const SpreadsheetError& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find("3 秒内没有响应")) << e.what();
        }
        server_->SetAnswering(true);
    }
    const std::size_t before = server_->NoteCount();
    auto app = office.CreateApplication();
    FillNote(*app, kPortrait, false);
    PrintNote(*app);
    EXPECT_FALSE(server_->WaitForNote(before).empty());
}

}  // namespace
}  // namespace gs
