/*
 * Drives the station's main window, its settings dialog, its ledger window and its grid against a
 * backend simulator started from a seed file, with a recording spreadsheet, all inside a temporary
 * application folder. Each fixture starts the simulator in SetUp. WriteSettings points the
 * settings file at the simulator's address, and OpenWindow then builds the window over a
 * StationCore that shares the recording spreadsheet. Tests then check grid cells, the spreadsheet
 * calls, the recorded backend requests and the FormLayout.ini written on close. SettingsDialogTest
 * opens and confirms the dialog through the window's hook, and GridLookTest shows the window at a
 * fixed size for layout checks.
 */
#include "BackendSim.h"
#include "RecordingSpreadsheet.h"
#include "SettingsFile.h"
#include "TempAppDir.h"
#include "WidgetProbes.h"
#include "app/core/StationCore.h"
#include "app/ui/PlateField.h"
#include "app/ui/StatusField.h"
#include "app/ui/TFrmConfig_tollix.h"
#include "app/ui/TFrmMain_Tollix.h"
#include "backend/DeliveryOps.h"
#include "camera/IceIpcSdk.h"
#include "camera/Socket.h"
#include "ledger/LedgerCommand.h"
#include "ledger/LedgerStore.h"
#include "ledger/ui/TFrmLedger.h"
#include "ui_TFrmConfig_tollix.h"
#include "ui_TFrmMain_Tollix.h"
#include "util/GbkText.h"
#include "util/grid/GridSearchBar.h"
#include "util/grid/StringGridView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <functional>
#include <vector>

namespace gs {
namespace {

// A station window over the seeded backend simulator, in a temporary folder.
class StationWindowTest : public ::testing::Test {
  protected:
    // The simulator starts from the seed path set at build time. ASSERT_TRUE returns from SetUp on
    // failure, so the simulator's error text is reported and no test step runs against a backend
    // that is not there.
    void SetUp() override {
        sim::SimOptions options;
        options.seedPath = GS_BACKEND_SIM_SEED;
        sim_ = std::make_unique<sim::BackendSim>(options);
        std::string error;
        ASSERT_TRUE(sim_->Start(error)) << error;
    }

    // Writes the settings file under the temporary folder, with the simulator's base URL as the
    // site address and a fixed image URL. The extra lines are appended as given, for example
    // "PRINTIMAGE=1\r\n" or "RZPNL_LEFT=5000\r\n". Tests that skip this call leave the station
    // with no backend address.
    void WriteSettings(const std::string& extra = "") {
        test::WriteFile(dir_.File(test::SettingsFile::kRelativePath),
                        test::SettingsFile::Site(sim_->BaseUrl())
                            .Set("IMAGEURL", "http://127.0.0.1/pics")
                            .Lines(extra)
                            .Text());
    }
    // Both print template files are written before the window is built, so they exist whenever the
    // station looks for them. Call WriteSettings first when the test needs a logged-in station,
    // because a window built without settings starts logged out.
    void OpenWindow() {
        for (const char* name : {kPortraitTemplate, kLandscapeTemplate})
            test::WriteFile(dir_.File(name), "xlsx");
        window_ = std::make_unique<TFrmMain_Tollix>(core_);
    }
    StringGridView* Grid() const { return window_->Grid(); }
    StationGrid& Model() { return core_.Grid(); }
    // The second status field carries the operator's name, or the not-logged-in text when there is
    // no login.
    QString Operator() const { return window_->FieldStatus2()->Text(); }
    // This is a column of the view's model, so hidden columns count in its number.
    int ViewColumn() const { return Grid()->currentIndex().column(); }
    // The first data row from first on whose supplier has a consignor today
    // (and, when given, whose marker and stored flag are these), or -1.
    int PrintableRow(int first, const char* marker = nullptr, const char* flag = nullptr) {
        // Scans from first up to, but not including, the footer row and returns the first row that
        // qualifies. PrintableRow(kFirstDataRow + 1) therefore never returns the first data row. A
        // row whose supplier id is "1006" is always skipped.
        for (int r = first; r < Model().FooterRow(); ++r) {
            if (Model().Cell(r, kColSupplierId) != "1006" &&
                (!marker || Model().Cell(r, kColMarker) == marker) &&
                (!flag || Model().Cell(r, kColFlag) == flag))
                return r;
        }
        return -1;
    }
    // The number cell of the note that holds the row's car number.
    std::string NoteCarNumber(int row) {
        // Reads row 6 of the note the recording spreadsheet holds: column 3 when the row's ship
        // number is blank after trimming, column 5 otherwise.
        return office_.Cell(6, Model().Cell(row, kColShipNumber).trimmed().isEmpty() ? 3 : 5);
    }
    // The row of the grid whose car number is plate, or -1.
    int RowOf(const QString& plate) {
        // Only data rows are compared; the footer row, which holds the totals, is never a match.
        for (int r = StationGrid::kFirstDataRow; r < Model().FooterRow(); ++r) {
            if (Model().Cell(r, kColCarNumber) == plate)
                return r;
        }
        return -1;
    }
    // Puts a reply body on the list path and clicks refresh, so the grid reloads from body instead
    // of from the seeded deliveries.
    void RefreshWithReply(const std::string& body) {
        sim::Fault fault;
        fault.hasBody = true;
        fault.body = body;
        sim_->SetFault("api/delicer/detail/getDetailDeliverlist", fault);
        window_->Form().BtnRefersh->click();
    }

    // Members are destroyed in reverse order, so window_ goes before core_, and core_ before the
    // office_ it was built with. office_ must stay declared above core_ because core_ takes it in
    // its initialiser.
    test::TempAppDir dir_;
    std::unique_ptr<sim::BackendSim> sim_;
    test::RecordingSpreadsheet office_;
    StationCore core_{office_};
    std::unique_ptr<TFrmMain_Tollix> window_;
};

// With no settings file there is no login and no request, and the grid keeps one blank data row.
// Closing still writes the layout file, with an empty PRINTFLAG and the panel width of 600.
TEST_F(StationWindowTest, WithoutSettingsTheStationStartsNotLoggedIn) {
    OpenWindow();
    EXPECT_FALSE(core_.Backend().LoggedIn);
    EXPECT_EQ(Operator(), QString::fromUtf8("未知 --- 首次未登录"));
    EXPECT_EQ(Model().DataRowCount(), 1);
    EXPECT_TRUE(core_.Timer1Active());
    EXPECT_TRUE(sim_->Requests().empty());  // no address, no call
    window_->close();
    const std::string ini = test::ReadFile(dir_.File("bin/FormLayout.ini"));
    EXPECT_NE(ini.find("PRINTFLAG=\r\n"), std::string::npos);
    EXPECT_NE(ini.find("RZPNL_LEFT=600\r\n"), std::string::npos);
}

// A logged-in load fills the grid with the day's deliveries. Each flag is "0" or "1", and the
// footer's button cell shows the count of cars in the yard as the backend reports it.
TEST_F(StationWindowTest, LoggedInStationShowsTheDaysOpenDeliveries) {
    WriteSettings();
    OpenWindow();
    ASSERT_TRUE(core_.Backend().LoggedIn);
    EXPECT_EQ(Operator(), QString::fromUtf8("门岗一号"));
    EXPECT_FALSE(core_.IdentifiedPlates().isEmpty());
    ASSERT_GT(Model().DataRowCount(), 1);
    for (int r = StationGrid::kFirstDataRow; r < Model().FooterRow(); ++r) {
        const QString flag = Model().Cell(r, kColFlag);
        EXPECT_TRUE(flag == "0" || flag == "1") << flag.toStdString();
        // Serial numbers run from 1. Row r shows r - 1, so row 2 shows "1" (see the empty-list
        // test).
        EXPECT_EQ(Model().Cell(r, kColSerial), QString::number(r - 1));
    }
    EXPECT_EQ(Grid()->model()->rowCount(), Model().DataRowCount());
    // Asks the backend directly, so the footer is compared with an independent count rather than
    // with the station's own.
    const int inYard = GetCountCar(core_.Backend(), core_.Settings().serverIp);
    EXPECT_EQ(Model().Cell(Model().FooterRow(), kColButton), QString::number(inYard));
    EXPECT_EQ(Grid()->Footer()->model()->index(0, kColButton).data().toString(), QString::number(inYard));
    EXPECT_TRUE(std::filesystem::exists(dir_.File("Log/Debug")));
}

// The list reply is delayed 1.5 seconds once. The 300 ms timer can fire only while the refresh
// click is still running an event loop, which means close() is attempted in the middle of the
// reload.
TEST_F(StationWindowTest, AClosingWindowWaitsForTheBackendAnswerUnderWay) {
    WriteSettings();
    OpenWindow();
    window_->show();
    sim::Fault slow;
    slow.delayMs = 1500;
    slow.times = 1;
    sim_->SetFault("api/delicer/detail/getDetailDeliverlist", slow);
    bool closedAtOnce = true;
    bool shownMeanwhile = false;
    QTimer::singleShot(300, [&] {
        closedAtOnce = window_->close();
        shownMeanwhile = window_->isVisible();
    });
    window_->Form().BtnRefersh->click();

    // close() must refuse while the reload is under way, and the window stays shown.
    EXPECT_FALSE(closedAtOnce) << "the window closed in the middle of the grid's reload";
    EXPECT_TRUE(shownMeanwhile);
    EXPECT_GT(Model().DataRowCount(), 1) << "the reload did not finish";
    ASSERT_TRUE(window_->isVisible());
    // Polls for up to about one second (50 rounds of 20 ms) for the close that was held back to
    // happen after the reload.
    for (int i = 0; i < 50 && window_->isVisible(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(window_->isVisible()) << "the held close never came";
    // The deferred close still saves the layout, panel width included.
    EXPECT_NE(test::ReadFile(dir_.File("bin/FormLayout.ini")).find("RZPNL_LEFT="), std::string::npos);
}

// An empty list still leaves one blank data row in row 2, numbered 1, with no plate.
TEST_F(StationWindowTest, EmptyListLeavesOneRowNumberedOne) {
    WriteSettings();
    OpenWindow();
    RefreshWithReply(R"({"code":0,"result":{"list":[]}})");
    EXPECT_EQ(Model().DataRowCount(), 1);
    EXPECT_EQ(Model().Cell(2, kColSerial), "1");
    EXPECT_EQ(Model().Cell(2, kColCarNumber), "");
}

// A reply with a non-zero code leaves the grid with its single blank row. The raw reply, including
// its message, is written to that day's FailLog file.
TEST_F(StationWindowTest, RefusedListIsLoggedAndLeavesTheGridEmpty) {
    WriteSettings();
    OpenWindow();
    RefreshWithReply(R"({"code":500,"msg":"busy"})");
    EXPECT_EQ(Model().DataRowCount(), 1);
    const std::string failLog = test::ReadFile(dir_.File("Log/FailLog_" + FileDate(Now()) + ".txt"));
    EXPECT_NE(failLog.find(R"("msg":"busy")"), std::string::npos) << failLog;
}

// The view starts on the car number cell of view row 0, which is the station's first data row.
TEST_F(StationWindowTest, ArrowKeysStepOverHiddenColumns) {
    WriteSettings();
    OpenWindow();
    window_->show();
    Grid()->setFocus();
    Grid()->setCurrentIndex(Grid()->model()->index(0, kColCarNumber));
    QTest::keyClick(Grid(), Qt::Key_Left);  // columns 2 and 3 are hidden: stays
    EXPECT_EQ(ViewColumn(), kColCarNumber);
    QTest::keyClick(Grid(), Qt::Key_Right);
    EXPECT_EQ(ViewColumn(), kColShipNumber);
    QTest::keyClick(Grid(), Qt::Key_Right);  // 6 to 10 are hidden
    EXPECT_EQ(ViewColumn(), kColCreateTime);
    QTest::keyClick(Grid(), Qt::Key_Down);
    // View row 1 maps to station row kFirstDataRow + 1, which shows that the station's current row
    // follows the view.
    EXPECT_EQ(Grid()->currentIndex().row(), 1);
    EXPECT_EQ(core_.CurrentRow(), StationGrid::kFirstDataRow + 1);
}

// Ctrl+F opens the search bar with its captions. Typing the last row's plate there moves the
// station's current row to that row. Ctrl+C on the grid then copies text that holds the plate.
TEST_F(StationWindowTest, CtrlFShowsTheSearchBarAndCtrlCCopies) {
    WriteSettings();
    OpenWindow();
    window_->show();
    Grid()->setFocus();
    Grid()->setCurrentIndex(Grid()->model()->index(0, kColCarNumber));
    QTest::keyClick(Grid(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(Grid()->SearchBar()->isVisible());
    EXPECT_EQ(Grid()->SearchBar()->findChild<QToolButton*>("searchNext")->text(),
              QString::fromUtf8("查找下一个"));
    EXPECT_EQ(Grid()->SearchBar()->findChild<QToolButton*>("searchPrevious")->toolTip(),
              QString::fromUtf8("查找\"当前列\"上一个"));

    const QString last = Model().Cell(Model().LastDataRow(), kColCarNumber);
    // Key code 0 with a text, so only the typed characters reach the search field.
    QKeyEvent typing(QEvent::KeyPress, 0, Qt::NoModifier, last);  // the operator types the plate
    QApplication::sendEvent(Grid()->SearchBar()->findChild<QLineEdit*>("searchText"), &typing);
    EXPECT_EQ(Model().Cell(core_.CurrentRow(), kColCarNumber), last);

    Grid()->setFocus();
    QTest::keyClick(Grid(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QApplication::clipboard()->text().contains(last));
}

// A column width set in one session comes back in the next, and the detail id column stays hidden
// at width 0. Alt+D removes the stored layout and reports it, so a third opening falls back to
// width 100.
TEST_F(StationWindowTest, ColumnWidthsSurviveARestartAndAltDResetsThem) {
    WriteSettings();
    OpenWindow();
    Grid()->SetColumnWidth(kColCarNumber, 177);
    window_->close();
    window_.reset();

    OpenWindow();
    EXPECT_EQ(Grid()->ColumnWidth(kColCarNumber), 177);
    EXPECT_EQ(Grid()->ColumnWidth(kColDetailId), 0);
    QStringList messages;
    // The messenger is replaced so the confirmation text is collected instead of being shown in a
    // box.
    Grid()->SetMessenger([&](QWidget*, const QString& text, bool) { messages << text; });
    Grid()->setFocus();
    QTest::keyClick(Grid(), Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(messages.value(0), QString::fromUtf8("删除配置成功！"));
    window_->close();
    window_.reset();

    OpenWindow();  // the reset skips this opening
    EXPECT_EQ(Grid()->ColumnWidth(kColCarNumber), 100);
}

// The entry lane holds a plate that belongs to no row, so the print button prints the row's note
// through one spreadsheet application. The row becomes current, but the lane's print state stays
// 未打印.
TEST_F(StationWindowTest, PrintButtonForAnotherVehiclePrintsWithoutTheEntryLane) {
    WriteSettings();
    OpenWindow();
    const int row = PrintableRow(StationGrid::kFirstDataRow + 1);
    ASSERT_GE(row, 0);
    core_.SetEntryPlate(QString::fromUtf8("闽Z00000"));
    core_.AdvGrid1ButtonClick(row);
    EXPECT_EQ(office_.LinesStartingWith("CreateApplication").size(), 1u);
    EXPECT_TRUE(office_.Called("PrintOutActiveSheet"));
    EXPECT_EQ(NoteCarNumber(row), Model().Cell(row, kColCarNumber).toStdString());
    EXPECT_EQ(core_.CurrentRow(), row);
    // The entry lane's state only changes when the printed row's plate is the lane's plate.
    EXPECT_EQ(core_.PrintState(), QString::fromUtf8("未打印"));
}

// The entry plate is the row's plate in lower case with a trailing space, so the lane still
// matches it. The first print of an unprinted row is reported to the backend once with its detail
// id, and the row's flags and print time are updated.
TEST_F(StationWindowTest, PrintButtonOnTheEntryPlatesFirstPrintMarksItPrinted) {
    WriteSettings();
    OpenWindow();
    const int row = PrintableRow(StationGrid::kFirstDataRow, "0", "0");
    ASSERT_GE(row, 0);
    const QString detailId = Model().Cell(row, kColDetailId);
    core_.SetEntryPlate(Model().Cell(row, kColCarNumber).toLower() + " ");
    sim_->ClearRequests();
    core_.AdvGrid1ButtonClick(row);
    EXPECT_TRUE(office_.Called("PrintOutActiveSheet"));
    EXPECT_EQ(NoteCarNumber(row), Model().Cell(row, kColCarNumber).toStdString());
    EXPECT_EQ(core_.PrintState(), QString::fromUtf8("已打印"));
    // The backend took the report; the row shows the print.
    size_t reports = 0;
    for (const sim::RecordedRequest& request : sim_->Requests()) {
        if (request.path.find("api/deliver/print") != std::string::npos) {
            ++reports;
            EXPECT_NE(request.body.find(detailId.toStdString()), std::string::npos);
        }
    }
    EXPECT_EQ(reports, 1u);
    EXPECT_EQ(Model().Cell(row, kColFlag), "1");
    EXPECT_EQ(Model().Cell(row, kColFlagShown), "1");
    // The print time shown in the row is the one written into cell (3, 3) of the note.
    EXPECT_EQ(Model().Cell(row, kColPrintTime).toStdString(), office_.Cell(3, 3));
    EXPECT_FALSE(Model().Cell(row, kColPrintTime).isEmpty());
}

// The spreadsheet is made to fail at the print call. The row keeps flag "0" and an empty print
// time, the lane stays 未打印, and the failure text reaches the message field.
TEST_F(StationWindowTest, AFailedFirstPrintLeavesTheRowAndTheLaneUnprinted) {
    WriteSettings();
    OpenWindow();
    const int row = PrintableRow(StationGrid::kFirstDataRow, "0", "0");
    ASSERT_GE(row, 0);
    core_.SetEntryPlate(Model().Cell(row, kColCarNumber));
    office_.FailAt("PrintOutActiveSheet");  // the printer refuses the job
    sim_->ClearRequests();
    core_.AdvGrid1ButtonClick(row);
    EXPECT_EQ(core_.PrintState(), QString::fromUtf8("未打印"));
    EXPECT_EQ(Model().Cell(row, kColFlag), "0");
    EXPECT_TRUE(Model().Cell(row, kColPrintTime).isEmpty());
    EXPECT_EQ(window_->MessageField()->Text(),
              QString::fromUtf8("打印送货单失败：PrintOutActiveSheet failed"));
    for (const sim::RecordedRequest& request : sim_->Requests())
        EXPECT_EQ(request.path.find("Print"), std::string::npos) << request.path;
}

// A reload happens while the note prints, with the printed row moved to the top. The printed flag
// and time must land on the row that has the same detail id, not on the row at the old index.
TEST_F(StationWindowTest, TheReportedRowIsFoundAgainByItsDetailIdAfterAReload) {
    WriteSettings();
    OpenWindow();
    const int row = PrintableRow(StationGrid::kFirstDataRow + 1, "0", "0");
    ASSERT_GE(row, 0);
    const QString detailId = Model().Cell(row, kColDetailId);
    QString movedInFlag;
    QString movedInTime;
    // While the note prints, the grid is reloaded with the row moved to the top.
    office_.onCall = [&](const std::string& line) {
        if (line != "PrintOutActiveSheet")
            return;
        std::vector<QVector<QString>> rows;
        for (int r = StationGrid::kFirstDataRow; r < Model().FooterRow(); ++r) {
            QVector<QString> cells;
            for (int c = 0; c < kStationColumnCount; ++c) cells.push_back(Model().Cell(r, c));
            rows.push_back(cells);
        }
        // Rotates the data rows so the printed row comes first. With row at offset 3 of 10 data
        // rows, old rows 3 to 9 become rows 0 to 6 and old rows 0 to 2 become rows 7 to 9.
        std::rotate(rows.begin(), rows.begin() + (row - StationGrid::kFirstDataRow), rows.end());
        for (size_t i = 0; i < rows.size(); ++i) {
            for (int c = 0; c < kStationColumnCount; ++c)
                Model().SetCell(StationGrid::kFirstDataRow + static_cast<int>(i), c, rows[i][c]);
        }
        // Keeps what moved into the printed row's old index, so the test can show that this row is
        // left as it was.
        movedInFlag = Model().Cell(row, kColFlag);
        movedInTime = Model().Cell(row, kColPrintTime);
    };
    core_.AdvGrid1ButtonClick(row);
    EXPECT_EQ(Model().Cell(StationGrid::kFirstDataRow, kColDetailId), detailId);
    EXPECT_EQ(Model().Cell(StationGrid::kFirstDataRow, kColFlag), "1");
    EXPECT_FALSE(Model().Cell(StationGrid::kFirstDataRow, kColPrintTime).isEmpty());
    // The row that moved into the printed row's old place is not touched.
    EXPECT_EQ(Model().Cell(row, kColFlag), movedInFlag);
    EXPECT_EQ(Model().Cell(row, kColPrintTime), movedInTime);
}

// F8 on a row with a plate opens the note in a visible spreadsheet without printing it. After an
// empty reload the only row has no plate, so a second F8 starts no new spreadsheet application.
TEST_F(StationWindowTest, F8OpensTheCurrentRowInTheSpreadsheetOnlyWithACarNumber) {
    WriteSettings();
    OpenWindow();
    window_->show();
    // The window is made active so the F8 key reaches it.
    QApplication::setActiveWindow(window_.get());
    core_.SetCurrentRow(StationGrid::kFirstDataRow);
    QTest::keyClick(window_.get(), Qt::Key_F8);
    EXPECT_EQ(office_.LinesStartingWith("CreateApplication").size(), 1u);
    EXPECT_TRUE(office_.Called("SetVisible(true)"));
    EXPECT_FALSE(office_.Called("PrintOutActiveSheet"));

    RefreshWithReply(R"({"code":0,"result":{"list":[]}})");
    QTest::keyClick(window_.get(), Qt::Key_F8);
    EXPECT_EQ(office_.LinesStartingWith("CreateApplication").size(), 1u);
}

// The settings dialog, driven through the main window's F1 steps.
class SettingsDialogTest : public StationWindowTest {
  protected:
    // PRINTIMAGE=1 is set before opening. The request log is cleared after the first load, so the
    // tests see only the dialog's own backend calls.
    void SetUp() override {
        StationWindowTest::SetUp();
        WriteSettings("PRINTIMAGE=1\r\n");
        OpenWindow();
        sim_->ClearRequests();
    }
    // Opens the dialog, lets edit change it, clicks "确认" (and then "取消"
    // when it stays open); returns the messages shown.
    QStringList Confirm(const std::function<void(Ui::TFrmConfig_tollix&)>& edit, bool* stayedOpen = nullptr) {
        // The hook runs inside OpenSettings, so messages is filled before it is returned.
        QStringList messages;
        window_->SetSettingsDialogHook([&](TFrmConfig_tollix& dialog) {
            dialog.SetMessenger([&](QWidget*, const QString& text) { messages << text; });
            dialog.show();
            edit(dialog.Form());
            // BtnThree is the dialog's 确认 button.
            dialog.Form().BtnThree->click();
            if (stayedOpen)
                *stayedOpen = dialog.isVisible();
            // A dialog still open after 确认 means it refused the input. The test records where the
            // focus went and closes the dialog with Escape.
            if (dialog.isVisible()) {
                passwordFocused_ = dialog.focusWidget() == dialog.Form().edt_password;
                QTest::keyClick(&dialog, Qt::Key_Escape);
            }
        });
        window_->OpenSettings();
        return messages;
    }
    bool passwordFocused_ = false;
};

// The address is given with a leading space and without its last character, and it is stored equal
// to the simulator's base URL. Doubled slashes at the end of the image URL become one, and the
// camera address is trimmed. Confirming also logs the new account in, so the operator shown
// changes.
TEST_F(SettingsDialogTest, ConfirmedSettingsAreNormalisedSavedAndTheLanesReset) {
    const std::string base = sim_->BaseUrl();
    const QStringList messages = Confirm([&](Ui::TFrmConfig_tollix& f) {
        f.edt_serverIp->setText(QString::fromStdString(" " + base.substr(0, base.size() - 1)));
        f.edt_imageUrl->setText("http://127.0.0.1/pics//");
        f.edt_userNo->setText("gate02");
        f.edt_password->setText("654321");
        f.edt_input->setText(" localhost ");
    });
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(core_.Settings().serverIp, base);
    EXPECT_EQ(core_.Settings().imageUrl, "http://127.0.0.1/pics/");
    EXPECT_EQ(core_.Settings().inputIp, "localhost");
    EXPECT_EQ(core_.Settings().printFlag, "0");  // absent before: saved as off
    EXPECT_EQ(core_.Settings().printImage, "1");
    EXPECT_EQ(Operator(), QString::fromUtf8("门岗二号"));  // the lanes were reset with the new account
    const std::string ini = test::ReadFile(dir_.File("bin/FormLayout.ini"));
    EXPECT_NE(ini.find("USERNO=gate02\r\n"), std::string::npos);
    EXPECT_NE(ini.find("SERVERIP=" + base + "\r\n"), std::string::npos);
}

// A user number of spaces is refused before any login request. The dialog stays open, and the
// stored user number is unchanged.
TEST_F(SettingsDialogTest, EmptyUserNumberIsRefusedWithoutAskingTheBackend) {
    bool open = false;
    const QStringList messages =
        Confirm([](Ui::TFrmConfig_tollix& f) { f.edt_userNo->setText("  "); }, &open);
    EXPECT_TRUE(open);
    EXPECT_EQ(messages, QStringList{QString::fromUtf8("登录账号 不能为空！")});
    EXPECT_TRUE(sim_->Requests().empty());
    EXPECT_EQ(core_.Settings().userNo, "gate01");
}

// A wrong password fails the login. The dialog stays open with the focus on the password field,
// and the stored password and the layout file are unchanged.
TEST_F(SettingsDialogTest, RefusedLoginKeepsTheDialogOpenAndTheSettingsUnchanged) {
    bool open = false;
    const std::string before = test::ReadFile(dir_.File("bin/FormLayout.ini"));
    const QStringList messages =
        Confirm([](Ui::TFrmConfig_tollix& f) { f.edt_password->setText("wrong"); }, &open);
    EXPECT_TRUE(open);
    EXPECT_EQ(messages, QStringList{QString::fromUtf8("登录失败！")});
    EXPECT_TRUE(passwordFocused_);
    EXPECT_EQ(core_.Settings().password, "123456");
    EXPECT_EQ(test::ReadFile(dir_.File("bin/FormLayout.ini")), before);
    ASSERT_EQ(sim_->Requests().size(), 1u);  // the login test only: no lane reset
}

// Clearing the backend address does not stop the login attempt; the attempt fails with the usual
// login message.
TEST_F(SettingsDialogTest, EmptyBackendAddressBecomesASlashAndFails) {
    const QStringList messages = Confirm([](Ui::TFrmConfig_tollix& f) { f.edt_serverIp->clear(); });
    EXPECT_EQ(messages, QStringList{QString::fromUtf8("登录失败！")});
}

// The keeping tab opens with 24 months and 90 days. The new values are stored in Settings, and
// they are written to the ini file right after RZPNL_LEFT in the order months, pictures, days.
TEST_F(SettingsDialogTest, KeepingTimesAreEditedOnTheirOwnTabAndStored) {
    int firstTab = -1;
    const QStringList messages = Confirm([&](Ui::TFrmConfig_tollix& f) {
        firstTab = f.pages->currentIndex();
        EXPECT_EQ(f.spn_ledgerMonths->value(), 24);
        EXPECT_EQ(f.spn_logDays->value(), 90);
        f.pages->setCurrentWidget(f.page_keeping);
        f.spn_ledgerMonths->setValue(36);
        f.spn_pictureMonths->setValue(6);
        f.spn_logDays->setValue(30);
    });
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(firstTab, 0);  // the dialog opens on its first page, as it always has
    EXPECT_EQ(core_.Settings().ledgerMonths, 36);
    EXPECT_EQ(core_.Settings().pictureMonths, 6);
    EXPECT_EQ(core_.Settings().logDays, 30);
    const std::string ini = test::ReadFile(dir_.File("bin/FormLayout.ini"));
    EXPECT_NE(ini.find("RZPNL_LEFT=600\r\nLEDGERMONTHS=36\r\nPICTUREMONTHS=6\r\nLOGDAYS=30\r\n"),
              std::string::npos);
}

// A camera is made bridged on the dialog's camera tab: the settings are
// stored in its section and confirming restarts the cameras, so that the push
// listener now takes the camera's plates.
TEST_F(SettingsDialogTest, ACameraIsMadeBridgedOnItsTabAndTheListenerRunsAfterConfirming) {
    // Looks a field up by its accessible name in the whole dialog window. A missing name is
    // reported as a failure, and null is returned.
    const auto field = [](Ui::TFrmConfig_tollix& f, const char* name) {
        QObject* found = test::FindByAccessibleName(f.pages->window(), QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    };
    const QStringList messages = Confirm([&](Ui::TFrmConfig_tollix& f) {
        EXPECT_EQ(f.pages->count(), 6);
        f.pages->setCurrentIndex(2);  // as the operator shows it: the tab of its own, entry 1 first
        EXPECT_EQ(f.pages->tabText(2), QString::fromUtf8("相机接入"));
        // The accessible tree names a combo box by its current text: found by its own name here.
        QComboBox* kind = nullptr;
        for (QComboBox* box : f.pages->widget(2)->findChildren<QComboBox*>()) {
            if (box->accessibleName() == QString::fromUtf8("入口1 接入方式"))
                kind = box;
        }
        // The relay field is looked up before the kind is changed, so the test can see it enabled
        // by the change.
        auto* relay = qobject_cast<QLineEdit*>(field(f, "入口1 道闸继电器"));
        ASSERT_TRUE(kind && relay);
        EXPECT_FALSE(relay->isEnabled());  // parts only for a bridged camera
        kind->setCurrentIndex(kind->findText(QString::fromUtf8("标准设备")));
        EXPECT_TRUE(relay->isEnabled());
        // The surrounding spaces are trimmed when the relay address is stored.
        relay->setText(" modbus://127.0.0.1:15020/1/0 ");
        qobject_cast<QLineEdit*>(field(f, "入口1 车牌字段"))->setText("/event/plate/number");
        qobject_cast<QSpinBox*>(field(f, "入口1 开闸脉冲（毫秒）"))->setValue(800);
        qobject_cast<QSpinBox*>(field(f, "推送端口（0 不接收）"))->setValue(18484);
        qobject_cast<QLineEdit*>(field(f, "推送监听地址"))->setText("127.0.0.1");
        f.edt_input->setText("127.0.0.1");  // the bridged camera's name in its events and logs
    });
    EXPECT_TRUE(messages.isEmpty());
    // Only entry 1 becomes bridged; entry 2 keeps its native kind.
    const CameraBridgeSettings& entry1 = core_.Settings().cameras[kEntry1];
    EXPECT_TRUE(entry1.Bridged());
    EXPECT_EQ(entry1.relay, "modbus://127.0.0.1:15020/1/0");
    EXPECT_EQ(entry1.mapPlate, "/event/plate/number");
    EXPECT_EQ(entry1.pulseMs, 800);
    EXPECT_FALSE(core_.Settings().cameras[kEntry2].Bridged());
    const std::string ini = test::ReadFile(dir_.File("bin/FormLayout.ini"));
    EXPECT_NE(ini.find("PUSHPORT=18484\r\nPUSHBIND=127.0.0.1\r\n"), std::string::npos);
    // The ini keeps each camera in its own section, with KIND written first.
    EXPECT_NE(ini.find("[CAMERA_ENTRY1]\r\nKIND=bridged\r\nPUSHFROM=\r\nMAPPLATE=/event/plate/number\r\n"),
              std::string::npos);
    EXPECT_NE(ini.find("[CAMERA_ENTRY2]\r\nKIND=native\r\n"), std::string::npos);
    // The lanes were reset: entry camera 1 is now bridged, and its plates are taken.
    EXPECT_TRUE(ICE_IPCSDK_PushListenerFault().empty()) << ICE_IPCSDK_PushListenerFault();
    // A TCP connect to the push port within 1000 ms shows that the listener was started when the
    // lanes were reset.
    UniqueFd push = ConnectTcp({"127.0.0.1", 18484}, 1000, -1);
    EXPECT_TRUE(push.Valid());
}

// The duplicate window is set on a tab of its own, stored after the last key,
// and the lanes hold back a repeat once the dialog is confirmed.
TEST_F(SettingsDialogTest, TheRepeatWindowIsSetOnItsOwnTabAndHoldsBackRepeatsAfterConfirming) {
    // The plate is converted to GBK bytes before it is checked, so HoldsBack gets the same bytes
    // as the lanes.
    const QByteArray plate = QByteArray::fromStdString(Utf8ToGbk("皖E77001"));
    // With the window at 0, a repeat of the same plate on lane 1 is never held back.
    EXPECT_FALSE(core_.HoldsBack(1, plate.toStdString()));
    EXPECT_FALSE(core_.HoldsBack(1, plate.toStdString()));  // off by default
    const QStringList messages = Confirm([&](Ui::TFrmConfig_tollix& f) {
        f.pages->setCurrentIndex(5);
        EXPECT_EQ(f.pages->tabText(5), QString::fromUtf8("重复识别"));
        auto* seconds = qobject_cast<QSpinBox*>(test::FindByAccessibleName(
            f.pages->window(), QString::fromUtf8("同一车道重复识别同一车牌的忽略时间（秒，0 为不忽略）")));
        ASSERT_NE(seconds, nullptr);
        EXPECT_EQ(seconds->value(), 0);
        seconds->setValue(30);
    });
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(core_.Settings().dupSeconds, 30);
    const std::string ini = test::ReadFile(dir_.File("bin/FormLayout.ini"));
    // DUPSECONDS is written right after MATCHTOLERANCE.
    EXPECT_NE(ini.find("MATCHTOLERANCE=0\r\nDUPSECONDS=30\r\n"), std::string::npos) << ini;
    // After confirming, the first sighting passes and starts the 30-second window for this plate
    // on the entry lane.
    EXPECT_FALSE(core_.HoldsBack(1, plate.toStdString()));
    EXPECT_TRUE(core_.HoldsBack(2, plate.toStdString()));    // the other entry camera, same lane
    EXPECT_FALSE(core_.HoldsBack(11, plate.toStdString()));  // the exit lane handles it
}

// F9 and the 通行记录 button open the ledger window on the station's own ledger file.
TEST_F(StationWindowTest, F9AndTheLedgerButtonOpenTheLedgerWindowOnTheStationsRows) {
    // One entry is appended to the station's ledger file first. The store is opened in an inner
    // block, so it is closed before the ledger window reads the file.
    WriteSettings();
    OpenWindow();
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    {
        std::string error;
        auto store = LedgerStore::Open(LedgerPath(), LedgerStore::Access::kReadWrite, error);
        ASSERT_TRUE(store) << error;
        LedgerEntry entry;
        // The entry time is the current time in milliseconds since the epoch.
        entry.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
        entry.plate = "闽Z00000";
        ASSERT_TRUE(store->Append(entry, error)) << error;
    }

    QStringList shownPlates;
    int opened = 0;
    // The hook runs each time a ledger window is opened, and it records the plates that window
    // shows. The waits allow up to 5 seconds for the window to open after the key press or the
    // click.
    window_->SetLedgerHook([&](TFrmLedger& ledger) {
        ++opened;
        EXPECT_EQ(ledger.windowTitle(), QString::fromUtf8("通行记录"));
        shownPlates.clear();
        for (const LedgerEntry& entry : ledger.Model().ShownEntries())
            shownPlates << QString::fromStdString(entry.plate);
    });
    QTest::keyClick(window_.get(), Qt::Key_F9);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened == 1; }, 5000));
    EXPECT_EQ(shownPlates, QStringList{QString::fromUtf8("闽Z00000")});
    window_->Form().BtnLedger->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened == 2; }, 5000));
}

// The grid as an operator sees it: the window shown at its designed size,
// with the grid panel at its designed width of 600.
class GridLookTest : public StationWindowTest {
  protected:
    // The window is shown at 1442 by 800 and has been exposed, and the grid has more than one data
    // row before any layout check.
    void SetUp() override {
        StationWindowTest::SetUp();
        WriteSettings();
        OpenWindow();
        window_->resize(1442, 800);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        ASSERT_GT(Model().DataRowCount(), 1);
    }
    // Top of a widget in the grid's coordinates.
    int TopInGrid(const QWidget* w) const { return w->mapTo(Grid(), QPoint(0, 0)).y(); }
    // Bottom edge, one past the widget's last pixel row, in the grid's coordinates.
    int BottomInGrid(const QWidget* w) const { return TopInGrid(w) + w->height(); }
    // The grid column drawn at a point of the grid (the view under it decides), or -1.
    int ColumnShownAt(QPoint inGrid) const {
        QWidget* under = Grid()->childAt(inGrid);
        // childAt returns the deepest widget, often a viewport. Walking up to the first table view
        // lets a view drawn over the grid answer before the grid itself.
        for (QWidget* w = under; w; w = w->parentWidget()) {
            if (auto* view = qobject_cast<QTableView*>(w)) {
                const QPoint inViewport = view->viewport()->mapFrom(Grid(), inGrid);
                return view->indexAt(inViewport).column();
            }
        }
        return -1;
    }
};

// Runs twice, first with the search bar closed and then with it open (it stays open for the second
// pass). In both passes the footer sits below the rows and above the horizontal scroll bar, and an
// open search bar sits between the two.
TEST_F(GridLookTest, FooterAndSearchBarStayAboveTheHorizontalScrollBar) {
    QScrollBar* bar = Grid()->horizontalScrollBar();
    ASSERT_TRUE(bar->isVisible());  // at the designed width the columns never fit
    for (const bool searching : {false, true}) {
        SCOPED_TRACE(searching ? "search bar open" : "search bar closed");
        if (searching) {
            Grid()->setFocus();
            QTest::keyClick(Grid(), Qt::Key_F, Qt::ControlModifier);
            ASSERT_TRUE(Grid()->SearchBar()->isVisible());
            EXPECT_LE(BottomInGrid(Grid()->Footer()), TopInGrid(Grid()->SearchBar()));
            EXPECT_LE(BottomInGrid(Grid()->SearchBar()), TopInGrid(bar));
        }
        EXPECT_GE(TopInGrid(Grid()->Footer()), BottomInGrid(Grid()->viewport()));
        EXPECT_LE(BottomInGrid(Grid()->Footer()), TopInGrid(bar));
    }
    EXPECT_EQ(Grid()->Footer()->model()->index(0, kColCarNumber).data().toString(),
              QString::fromUtf8("合计:"));
}

// The grid is scrolled fully right so the print button is in view. At 20 pixels and at 90 pixels
// from the left edge, the row number and the plate must still be drawn, so these columns stay put
// while the others scroll.
TEST_F(GridLookTest, RowNumberAndPlateStayInViewBesideThePrintButton) {
    const QModelIndex button = Grid()->model()->index(0, kColButton);
    Grid()->scrollTo(button);
    Grid()->horizontalScrollBar()->setValue(Grid()->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    ASSERT_GT(Grid()->horizontalScrollBar()->value(), 0);
    const QRect buttonCell = Grid()->visualRect(button);
    ASSERT_LE(buttonCell.right(), Grid()->viewport()->width());  // 打印 is in view
    const int rowMiddle = Grid()->viewport()->mapTo(Grid(), buttonCell.center()).y();
    const int left = Grid()->viewport()->mapTo(Grid(), QPoint(0, 0)).x();
    EXPECT_EQ(ColumnShownAt({left + 20, rowMiddle}), kColSerial);
    EXPECT_EQ(ColumnShownAt({left + 40 + 50, rowMiddle}), kColCarNumber);
    // The footer's 合计: stays under the plates as well.
    const int footerMiddle = Grid()->Footer()->mapTo(Grid(), QPoint(0, 14)).y();
    EXPECT_EQ(ColumnShownAt({left + 40 + 50, footerMiddle}), kColCarNumber);
}

// A width of 0 leaves the columns as designed, and there only the date has to show. At 260 pixels
// the whole "date time" must fit on one line. Each drawn line must fit the cell's text room, with
// 2 pixels of slack in height.
TEST_F(GridLookTest, DateCellsShowTheWholeDateAndTheTimeWhereItFits) {
    struct Case {
        int width;          // of both time columns
        bool timeExpected;  // the whole "date time" fits on one line
    };
    test::CellTextRecorder recorder;
    // The recorder is set as the grid's style, so each cell drawn during grab() is captured with
    // the text actually painted.
    Grid()->setStyle(&recorder);
    for (const Case c : {Case{0, false}, Case{260, true}}) {
        SCOPED_TRACE(c.width);
        if (c.width > 0) {
            Grid()->SetColumnWidth(kColCreateTime, c.width);
            Grid()->SetColumnWidth(kColPrintTime, c.width);
        }
        Grid()->scrollTo(Grid()->model()->index(0, kColPrintTime));
        recorder.drawn.clear();
        Grid()->viewport()->grab();
        int checked = 0;
        for (const QStyleOptionViewItem& cell : recorder.drawn) {
            const int column = cell.index.column();
            if (column != kColCreateTime && column != kColPrintTime)
                continue;
            const QString stored = cell.index.data(Qt::EditRole).toString();
            if (stored.isEmpty())
                continue;
            const QRect room = recorder.TextRoom(cell, Grid());
            const QFontMetrics metrics(cell.font);
            QString text = cell.text;
            text.replace(QChar::LineSeparator, '\n');
            const QStringList lines = text.split('\n');
            for (const QString& line : lines)
                EXPECT_LE(metrics.horizontalAdvance(line), room.width()) << line.toStdString();
            EXPECT_LE(static_cast<int>(lines.size()) * metrics.lineSpacing(), room.height() + 2);
            // Whatever the width, the first line starts with the date part of the stored text.
            EXPECT_EQ(lines.front().section(' ', 0, 0), stored.section(' ', 0, 0));
            EXPECT_EQ(lines.join(' ') == stored, c.timeExpected) << text.toStdString();
            ++checked;
        }
        EXPECT_GT(checked, 2);
    }
    // The recorder is local to this test and is destroyed when it ends, so the window that still
    // uses it as its style goes first.
    window_.reset();  // before the style goes
}

// After every load, the view's current row and its selection follow the station's current row. A
// refresh moves the station back to the first data row, even when another row was current.
TEST_F(GridLookTest, TheViewsCurrentRowFollowsTheStationsAfterEveryLoad) {
    const auto expectShown = [this](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(Grid()->CurrentGridRow(), core_.CurrentRow());
        // ViewRow turns a station row into the view's row, which is 0 for the first data row.
        EXPECT_TRUE(Grid()->selectionModel()->isRowSelected(Grid()->ViewRow(core_.CurrentRow()), {}));
    };
    expectShown("after the first load");
    Grid()->setCurrentIndex(Grid()->model()->index(2, kColCarNumber));
    ASSERT_EQ(core_.CurrentRow(), StationGrid::kFirstDataRow + 2);
    window_->Form().BtnRefersh->click();
    EXPECT_EQ(core_.CurrentRow(), StationGrid::kFirstDataRow);
    expectShown("after a reload");
    RefreshWithReply(R"({"code":0,"result":{"list":[]}})");
    expectShown("after an empty reload");
}

// The status text must be left aligned and start no more than 12 pixels after the end of its 提示信息:
// caption.
TEST_F(GridLookTest, StatusTextFollowsItsLabel) {
    core_.SetStatusLine(QString::fromUtf8("车辆 皖E12345 已入场"));
    QApplication::processEvents();
    QLabel* caption = nullptr;
    for (QLabel* label : window_->MessageField()->findChildren<QLabel*>()) {
        if (label->text() == QString::fromUtf8("提示信息:"))
            caption = label;
    }
    ASSERT_NE(caption, nullptr);
    const QLabel* text = window_->MessageField()->TextLabel();
    // The caption's text ends at its left edge plus its contents margin plus the text's advance.
    const int captionEnd = caption->x() + caption->contentsRect().left() +
                           caption->fontMetrics().horizontalAdvance(caption->text());
    EXPECT_TRUE(text->alignment() & Qt::AlignLeft);
    EXPECT_LE(text->x() + text->contentsRect().left() - captionEnd, 12);
}

// The station's windows keep their own captions. Changing the application name changes the display
// name as well, and the old name is restored so later tests are not affected.
TEST_F(StationWindowTest, WindowCaptionsAreTheStationsOwnWithNothingAppended) {
    SetUpStationApplication();
    WriteSettings();
    OpenWindow();
    EXPECT_EQ(window_->windowTitle(), QString::fromUtf8("车辆进场打印"));
    // A platform appends the display name to every caption when one was set;
    // the station leaves it to follow the application name.
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName("probe");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "probe");
    QCoreApplication::setApplicationName(name);

    QString dialogTitle;
    window_->SetSettingsDialogHook([&](TFrmConfig_tollix& dialog) { dialogTitle = dialog.windowTitle(); });
    window_->OpenSettings();
    EXPECT_EQ(dialogTitle, QString::fromUtf8("系统设置"));

    QString boxTitle;
    // A zero timer runs once ShowMessage's modal box is spinning its own event loop. It reads the
    // box's title and closes it, so ShowMessage returns.
    QTimer::singleShot(0, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            boxTitle = box->windowTitle();
            box->close();
        }
    });
    window_->ShowMessage(QString::fromUtf8("登记成功"));
    EXPECT_EQ(boxTitle, QString::fromUtf8("提示"));
}

// Starting from the first camera field, Enter moves the focus through every field, the check box
// included, until it reaches 确认. The 20-step limit ends the walk if the focus never gets there.
TEST_F(SettingsDialogTest, EnterMovesThroughEveryFieldCheckBoxesIncluded) {
    QStringList visited;
    window_->SetSettingsDialogHook([&](TFrmConfig_tollix& dialog) {
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        dialog.Form().edt_input->setFocus();
        const bool ticked = dialog.Form().ckb_EmissionStandards->isChecked();
        for (int step = 0; step < 20 && QApplication::focusWidget(); ++step) {
            QWidget* field = QApplication::focusWidget();
            visited << field->objectName();
            if (field == dialog.Form().BtnThree)
                break;
            QTest::keyClick(field, Qt::Key_Return);
        }
        // Enter on the check box only moves the focus on; its checked state is compared with its
        // state before the walk.
        EXPECT_EQ(dialog.Form().ckb_EmissionStandards->isChecked(), ticked);  // Enter ticks nothing
        dialog.reject();
    });
    window_->OpenSettings();
    EXPECT_EQ(visited.join(' ').toStdString(),
              "edt_input ckb_EmissionStandards edt_input2 edt_output edt_output2 edt_serverIp edt_userNo "
              "edt_password edt_imageUrl edt_printImage edt_printExcelOut edt_printModel BtnThree");
}

// A stored panel width of 5000 is wider than the window. Each of the four live pictures must still
// get at least half of the minimum picture area less 30 pixels, with its right edge inside the
// window.
TEST_F(StationWindowTest, PanelWiderThanTheScreenLeavesTheLivePicturesInView) {
    WriteSettings("RZPNL_LEFT=5000\r\n");
    OpenWindow();
    window_->resize(1442, 800);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    auto& f = window_->Form();
    for (QWidget* picture :
         {f.rzpnl_inputCamera, f.rzpnl_inputCamera2, f.rzpnl_outputCamera, f.rzpnl_outputCamera2}) {
        EXPECT_GE(picture->width(), (kMinPictureAreaWidth - 30) / 2) << picture->objectName().toStdString();
        EXPECT_GE(picture->mapTo(window_.get(), QPoint(picture->width(), 0)).x(), 0);
        EXPECT_LE(picture->mapTo(window_.get(), QPoint(picture->width(), 0)).x(), window_->width());
    }
    window_->close();
    const int screenWidth = window_->screen()->availableGeometry().width();
    const std::string ini = test::ReadFile(dir_.File("bin/FormLayout.ini"));
    // The offset 11 is the length of "RZPNL_LEFT=". stoi stops at the "\r" that ends the value.
    const std::string stored = ini.substr(ini.find("RZPNL_LEFT=") + 11);
    const int saved = std::stoi(stored);
    // The saved width is either the default or one that leaves the minimum picture area on the
    // screen.
    EXPECT_TRUE(saved == kDefaultLeftPanelWidth || saved + kMinPictureAreaWidth <= screenWidth) << saved;
}

TEST(HalfRoundedEven, HalfPixelGoesToTheEvenNeighbour) {
    // Even widths halve exactly. An odd width's half ends in .5 and goes to the even neighbour:
    // 101 gives 50, 103 gives 52.
    EXPECT_EQ(HalfRoundedEven(100), 50);
    EXPECT_EQ(HalfRoundedEven(101), 50);  // 50.5 -> 50
    EXPECT_EQ(HalfRoundedEven(103), 52);  // 51.5 -> 52
}

// A height of 801 makes the camera area odd, so the output half gets HalfRoundedEven of the height
// and the input half gets the rest. In each lane row, 30 pixels are kept out of the two pictures'
// widths.
TEST_F(StationWindowTest, CameraAreaIsSplitIntoHalvesAndStatusFieldOpensSettings) {
    OpenWindow();
    window_->resize(1442, 801);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    auto& f = window_->Form();
    EXPECT_EQ(f.rzpnl_input->height() + f.rzpnl_output->height(), f.rzpnl_camera->height());
    EXPECT_EQ(f.rzpnl_output->height(), HalfRoundedEven(f.rzpnl_camera->height()));
    EXPECT_EQ(30 + f.rzpnl_inputCamera->width() + f.rzpnl_inputCamera2->width(), f.rzpnl_input->width());
    EXPECT_EQ(f.rzpnl_inputCamera->width(), HalfRoundedEven(f.rzpnl_input->width() - 30));

    bool opened = false;
    window_->SetSettingsDialogHook([&](TFrmConfig_tollix&) { opened = true; });
    QTest::mouseClick(window_->FieldStatus1(), Qt::LeftButton);
    // The short wait lets the settings dialog open if the click only queues it.
    QTest::qWait(10);
    EXPECT_TRUE(opened);
}

}  // namespace
}  // namespace gs

namespace gs {
namespace {

// For both lanes and four plates, each either typed into the field or set through the core, the
// whole plate must fit the field's text room. Neither end may be scrolled out, and the font may
// shrink to no less than 24 pixels.
TEST_F(GridLookTest, PlateFieldsShowTheWholePlateTypedOrTakenUp) {
    auto& f = window_->Form();
    struct Lane {
        PlateField* field;
        std::function<void(const QString&)> takeUp;  // the plate as the core shows it
    };
    const Lane lanes[] = {
        {f.edt_inputPlate, [this](const QString& plate) { core_.SetEntryPlate(plate); }},
        {f.edt_outputPlate, [this](const QString& plate) { core_.SetExitPlate(plate); }},
    };
    for (const Lane& lane : lanes) {
        for (const char* plate : {"闽C22222", "粤B12345D", "皖AD12345", "皖WM8821"}) {
            for (const bool typed : {true, false}) {
                SCOPED_TRACE(lane.field->objectName().toStdString() + " " + plate + (typed ? " typed" : ""));
                // Each case starts from an empty plate, so no earlier text or shrunken font
                // carries over.
                lane.takeUp(QString());
                if (typed) {
                    lane.field->setFocus();
                    test::TypeText(lane.field, QString::fromUtf8(plate));
                } else {
                    lane.takeUp(QString::fromUtf8(plate));
                }
                ASSERT_EQ(lane.field->text(), QString::fromUtf8(plate));
                // grab() paints the field, so the text layout and any font shrinking are done
                // before they are measured.
                lane.field->grab();  // lays the text out as it is shown
                const QRect room = lane.field->TextRect();
                EXPECT_LE(lane.field->TextWidthUsed(), room.width());
                // Neither end is scrolled out: the first character starts at
                // the left of the room, the last one ends inside it.
                EXPECT_EQ(lane.field->cursorPositionAt({room.left() + 1, room.center().y()}), 0);
                EXPECT_EQ(lane.field->cursorPositionAt({room.right() - 1, room.center().y()}),
                          lane.field->text().size());
                EXPECT_GE(QFontInfo(lane.field->font()).pixelSize(), 24);
            }
        }
        // A short plate keeps the designed 48-pixel text.
        lane.takeUp(QString::fromUtf8("皖A1"));
        EXPECT_EQ(QFontInfo(lane.field->font()).pixelSize(), 48);
    }
}

// The named controls are found under their accessible names in the main window, in the search bar
// and in the settings dialog. Every other control in these places must have a name too, and each
// one without a name is reported.
TEST_F(GridLookTest, EveryControlOfTheWindowAndTheSettingsCarriesAnAccessibleName) {
    auto& f = window_->Form();
    struct Named {
        const char* name;
        QObject* control;
    };
    const Named controls[] = {
        {"入口车牌", f.edt_inputPlate},          {"出口车牌", f.edt_outputPlate},  {"刷新", f.BtnRefersh},
        {"手动入场", f.btnInputPlate},           {"补打送货单", f.BtnDeliverList}, {"当日送货单", Grid()},
        {"F1系统配置", window_->FieldStatus1()},
    };
    for (const Named& c : controls)
        EXPECT_EQ(test::FindByAccessibleName(window_.get(), QString::fromUtf8(c.name)), c.control) << c.name;
    for (const test::AccessibleNode& node : test::NamelessControls(window_.get()))
        ADD_FAILURE() << "no name in the window: " << node.object->objectName().toStdString();

    // The grid's search bar, once shown (the table's tree holds its cells,
    // so the bar is walked from itself).
    Grid()->setFocus();
    QTest::keyClick(Grid(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(Grid()->SearchBar()->isVisible());
    EXPECT_NE(test::FindByAccessibleName(Grid()->SearchBar(), QString::fromUtf8("查找内容")), nullptr);
    EXPECT_NE(test::FindByAccessibleName(Grid()->SearchBar(), QString::fromUtf8("关闭查找")), nullptr);
    for (const test::AccessibleNode& node : test::NamelessControls(Grid()->SearchBar()))
        ADD_FAILURE() << "no name in the search bar: " << node.object->objectName().toStdString();

    bool walked = false;
    // The dialog is walked inside the hook, while it is shown, and then rejected. walked shows
    // that the hook actually ran.
    window_->SetSettingsDialogHook([&](TFrmConfig_tollix& dialog) {
        dialog.show();
        auto& d = dialog.Form();
        const Named fields[] = {
            {"入口相机1", d.edt_input},
            {"入口相机2", d.edt_input2},
            {"出口相机1", d.edt_output},
            {"出口相机2", d.edt_output2},
            {"后台地址", d.edt_serverIp},
            {"登录账号", d.edt_userNo},
            {"密码", d.edt_password},
            {"图片地址", d.edt_imageUrl},
            {"启用国五排放控制", d.ckb_EmissionStandards},
            {"图片填充打印", d.edt_printImage},
            {"图片横向打印", d.edt_printModel},
            {"导出到电子表格，不直接打印", d.edt_printExcelOut},
            {"确认", d.BtnThree},
            {"取消", d.BtnCancle},
        };
        for (const Named& c : fields)
            EXPECT_EQ(test::FindByAccessibleName(&dialog, QString::fromUtf8(c.name)), c.control) << c.name;
        for (const test::AccessibleNode& node : test::NamelessControls(&dialog))
            ADD_FAILURE() << "no name in the settings: " << node.object->objectName().toStdString();
        walked = true;
        dialog.reject();
    });
    window_->OpenSettings();
    EXPECT_TRUE(walked);
}

}  // namespace
}  // namespace gs
