#include "BackendSim.h"
#include "TempAppDir.h"
#include "app/core/StationCore.h"
#include "app/grid/GridSearchBar.h"
#include "app/grid/StringGridView.h"
#include "app/ui/StatusField.h"
#include "app/ui/TFrmConfig_tollix.h"
#include "app/ui/TFrmMain_Tollix.h"
#include "backend/DeliveryOps.h"
#include "ui_TFrmConfig_tollix.h"
#include "ui_TFrmMain_Tollix.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <filesystem>

namespace gs {
namespace {

class RecordingPrinter : public DeliveryNotePrinter {
  public:
    bool PrintDeliverNotes(const QString& mode, int row) override {
        calls.emplace_back(mode, row);
        return true;
    }
    std::vector<std::pair<QString, int>> calls;
};

// A station window over the seeded backend simulator, in a temporary folder.
class StationWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::SimOptions options;
        options.seedPath = GS_BACKEND_SIM_SEED;
        sim_ = std::make_unique<sim::BackendSim>(options);
        std::string error;
        ASSERT_TRUE(sim_->Start(error)) << error;
    }

    void WriteSettings(const std::string& extra = "") {
        test::WriteFile(dir_.File("bin/FormLayout.ini"), "[FRMMAIN_TOLLIX]\r\nSERVERIP=" + sim_->BaseUrl() +
                                                             "\r\nUSERNO=gate01\r\nPASSWORD=123456\r\n"
                                                             "IMAGEURL=http://127.0.0.1/pics\r\n" +
                                                             extra);
    }
    void OpenWindow() {
        window_ = std::make_unique<TFrmMain_Tollix>(core_);
        core_.SetPrinter(&printer_);
    }
    StringGridView* Grid() const { return window_->Grid(); }
    StationGrid& Model() { return core_.Grid(); }
    QString Operator() const { return window_->FieldStatus2()->Text(); }
    int ViewColumn() const { return Grid()->currentIndex().column(); }
    // The row of the grid whose car number is plate, or -1.
    int RowOf(const QString& plate) {
        for (int r = StationGrid::kFirstDataRow; r < Model().FooterRow(); ++r) {
            if (Model().Cell(r, kColCarNumber) == plate)
                return r;
        }
        return -1;
    }
    void RefreshWithReply(const std::string& body) {
        sim::Fault fault;
        fault.hasBody = true;
        fault.body = body;
        sim_->SetFault("api/delicer/detail/getDetailDeliverlist", fault);
        window_->Form().BtnRefersh->click();
    }

    test::TempAppDir dir_;
    std::unique_ptr<sim::BackendSim> sim_;
    StationCore core_;
    RecordingPrinter printer_;
    std::unique_ptr<TFrmMain_Tollix> window_;
};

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
        EXPECT_EQ(Model().Cell(r, kColSerial), QString::number(r - 1));
    }
    EXPECT_EQ(Grid()->model()->rowCount(), Model().DataRowCount());
    const int inYard = GetCountCar(core_.Backend(), core_.Settings().serverIp);
    EXPECT_EQ(Model().Cell(Model().FooterRow(), kColButton), QString::number(inYard));
    EXPECT_EQ(Grid()->Footer()->model()->index(0, kColButton).data().toString(), QString::number(inYard));
    EXPECT_TRUE(std::filesystem::exists(dir_.File("Log/Debug")));
}

TEST_F(StationWindowTest, EmptyListLeavesOneRowNumberedOne) {
    WriteSettings();
    OpenWindow();
    RefreshWithReply(R"({"code":0,"result":{"list":[]}})");
    EXPECT_EQ(Model().DataRowCount(), 1);
    EXPECT_EQ(Model().Cell(2, kColSerial), "1");
    EXPECT_EQ(Model().Cell(2, kColCarNumber), "");
}

TEST_F(StationWindowTest, RefusedListIsLoggedAndLeavesTheGridEmpty) {
    WriteSettings();
    OpenWindow();
    RefreshWithReply(R"({"code":500,"msg":"busy"})");
    EXPECT_EQ(Model().DataRowCount(), 1);
    const std::string failLog = test::ReadFile(dir_.File("Log/FailLog_" + FileDate(Now()) + ".txt"));
    EXPECT_NE(failLog.find(R"("msg":"busy")"), std::string::npos) << failLog;
}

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
    EXPECT_EQ(Grid()->currentIndex().row(), 1);
    EXPECT_EQ(core_.CurrentRow(), StationGrid::kFirstDataRow + 1);
}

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
    QKeyEvent typing(QEvent::KeyPress, 0, Qt::NoModifier, last);  // the operator types the plate
    QApplication::sendEvent(Grid()->SearchBar()->findChild<QLineEdit*>("searchText"), &typing);
    EXPECT_EQ(Model().Cell(core_.CurrentRow(), kColCarNumber), last);

    Grid()->setFocus();
    QTest::keyClick(Grid(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QApplication::clipboard()->text().contains(last));
}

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
    Grid()->SetMessenger([&](QWidget*, const QString& text, bool) { messages << text; });
    Grid()->setFocus();
    QTest::keyClick(Grid(), Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(messages.value(0), QString::fromUtf8("删除配置成功！"));
    window_->close();
    window_.reset();

    OpenWindow();  // the reset skips this opening
    EXPECT_EQ(Grid()->ColumnWidth(kColCarNumber), 100);
}

TEST_F(StationWindowTest, PrintButtonForAnotherVehiclePrintsWithoutTheEntryLane) {
    WriteSettings();
    OpenWindow();
    const int row = StationGrid::kFirstDataRow + 1;
    core_.SetEntryPlate(QString::fromUtf8("闽Z00000"));
    core_.AdvGrid1ButtonClick(row);
    ASSERT_EQ(printer_.calls.size(), 1u);
    EXPECT_EQ(printer_.calls[0], std::make_pair(QString("PrintOut"), row));
    EXPECT_EQ(core_.CurrentRow(), row);
    EXPECT_EQ(core_.PrintState(), QString::fromUtf8("未打印"));
}

TEST_F(StationWindowTest, PrintButtonOnTheEntryPlatesFirstPrintMarksItPrinted) {
    WriteSettings();
    OpenWindow();
    int row = -1;
    for (int r = StationGrid::kFirstDataRow; r < Model().FooterRow() && row < 0; ++r) {
        if (Model().Cell(r, kColMarker) == "0" && Model().Cell(r, kColFlag) == "0")
            row = r;
    }
    ASSERT_GE(row, 0);
    core_.SetEntryPlate(Model().Cell(row, kColCarNumber).toLower() + " ");
    core_.AdvGrid1ButtonClick(row);
    ASSERT_EQ(printer_.calls.size(), 1u);
    EXPECT_EQ(core_.PrintState(), QString::fromUtf8("已打印"));
}

TEST_F(StationWindowTest, F8OpensTheCurrentRowInTheSpreadsheetOnlyWithACarNumber) {
    WriteSettings();
    OpenWindow();
    window_->show();
    QApplication::setActiveWindow(window_.get());
    core_.SetCurrentRow(StationGrid::kFirstDataRow);
    QTest::keyClick(window_.get(), Qt::Key_F8);
    ASSERT_EQ(printer_.calls.size(), 1u);
    EXPECT_EQ(printer_.calls[0].first, "ExcelOut");

    RefreshWithReply(R"({"code":0,"result":{"list":[]}})");
    QTest::keyClick(window_.get(), Qt::Key_F8);
    EXPECT_EQ(printer_.calls.size(), 1u);
}

// The settings dialog, driven through the main window's F1 steps.
class SettingsDialogTest : public StationWindowTest {
  protected:
    void SetUp() override {
        StationWindowTest::SetUp();
        WriteSettings("PRINTIMAGE=1\r\n");
        OpenWindow();
        sim_->ClearRequests();
    }
    // Opens the dialog, lets edit change it, clicks "确认" (and then "取消"
    // when it stays open); returns the messages shown.
    QStringList Confirm(const std::function<void(Ui::TFrmConfig_tollix&)>& edit, bool* stayedOpen = nullptr) {
        QStringList messages;
        window_->SetSettingsDialogHook([&](TFrmConfig_tollix& dialog) {
            dialog.SetMessenger([&](QWidget*, const QString& text) { messages << text; });
            dialog.show();
            edit(dialog.Form());
            dialog.Form().BtnThree->click();
            if (stayedOpen)
                *stayedOpen = dialog.isVisible();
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

TEST_F(SettingsDialogTest, EmptyUserNumberIsRefusedWithoutAskingTheBackend) {
    bool open = false;
    const QStringList messages =
        Confirm([](Ui::TFrmConfig_tollix& f) { f.edt_userNo->setText("  "); }, &open);
    EXPECT_TRUE(open);
    EXPECT_EQ(messages, QStringList{QString::fromUtf8("登录账号 不能为空！")});
    EXPECT_TRUE(sim_->Requests().empty());
    EXPECT_EQ(core_.Settings().userNo, "gate01");
}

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

TEST_F(SettingsDialogTest, EmptyBackendAddressBecomesASlashAndFails) {
    const QStringList messages = Confirm([](Ui::TFrmConfig_tollix& f) { f.edt_serverIp->clear(); });
    EXPECT_EQ(messages, QStringList{QString::fromUtf8("登录失败！")});
}

TEST(HalfRoundedEven, HalfPixelGoesToTheEvenNeighbour) {
    EXPECT_EQ(HalfRoundedEven(100), 50);
    EXPECT_EQ(HalfRoundedEven(101), 50);  // 50.5 -> 50
    EXPECT_EQ(HalfRoundedEven(103), 52);  // 51.5 -> 52
}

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
    QTest::qWait(10);
    EXPECT_TRUE(opened);
}

}  // namespace
}  // namespace gs
