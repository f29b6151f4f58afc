#include "RecordingSpreadsheet.h"
#include "SimFixture.h"
#include "TempAppDir.h"
#include "delivery/ui/TFrmDeliverList_ship.h"
#include "ui_TFrmDeliverList_ship.h"
#include "util/AppDir.h"
#include "util/GridLayoutStore.h"
#include "util/grid/StringGridView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

namespace gs {
namespace {

class NoPictures : public PictureSource {
  public:
    std::string FetchPicture(const std::string&, const std::string&) override { return {}; }
};

// The list window over the backend simulator, printing into the recording office.
class DeliverListWindowTest : public test::SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        for (const char* name : {kPortraitTemplate, kLandscapeTemplate})
            test::WriteFile(JoinPath(AppDir(), name), "xlsx");
        settings_.imageUrl = "http://pics.example/";
        Open();
    }
    void Open() {
        window_ = std::make_unique<TFrmDeliverList_ship>(settings_, ctx_, office_, pictures_, steps_);
        window_->SetMessenger([this](QWidget*, const QString& text) { messages_ << text; });
        window_->show();
        // No lower date bound: the seed's days are all found.
        Form().DTPorderdate->setDate(Form().DTPorderdate->minimumDate());
    }
    Ui::TFrmDeliverList_ship& Form() { return window_->Form(); }
    DeliverListGrid& Model() { return window_->Model(); }
    // The body of the last search request.
    Json LastSearch() {
        const auto searches = Requests("api/delicer/detail/getDetailDeliverlist");
        EXPECT_FALSE(searches.empty());
        return searches.empty() ? Json() : Json::parse(searches.back().body);
    }
    // The simulator answers the next search with a vehicle's note (printed) and a ship detail (not printed).
    void ReplyVehicleAndShip() {
        Reply("api/delicer/detail/getDetailDeliverlist",
              R"({"code":0,"result":{"list":[)"
              R"({"id":"7","deliverMark":"0","carNumber":"A1","carNo":"","driverLicense":" a/b.jpg ",)"
              R"("travelLicense":"http://x.example/y.jpg","deliverPrintTime":"2024-03-05 08:00:00",)"
              R"("supplierId":"1001","consignorName":"澄岭钢铁股份有限公司"},)"
              R"({"id":"8","deliverMark":"1","carNumber":"S9","carNo":"B2","deliverPrintTime":"",)"
              R"("supplierId":"1001","consignorName":"澄岭钢铁股份有限公司"}]}})");
        Form().SBtnSearch->click();
    }

    NotePrintSettings settings_;
    NoPictures pictures_;
    test::RecordingSpreadsheet office_;
    StepQueue steps_;
    QStringList messages_;
    std::unique_ptr<TFrmDeliverList_ship> window_;
};

TEST_F(DeliverListWindowTest, StateRangeComesFromTheTwoCheckBoxes) {
    struct Case {
        bool registered, departed;
        const char* flagStart;
        const char* flagEnd;
    };
    const Case cases[] = {
        {false, false, "1", "3"}, {true, false, "0", "3"}, {false, true, "1", "5"}, {true, true, "0", "5"}};
    for (const Case& c : cases) {
        Form().ckb1->setChecked(c.registered);
        Form().ckb2->setChecked(c.departed);
        Form().SBtnSearch->click();
        const Json body = LastSearch();
        EXPECT_EQ(body.value("flagStart", ""), c.flagStart);
        EXPECT_EQ(body.value("flagEnd", ""), c.flagEnd);
    }
}

TEST_F(DeliverListWindowTest, PageSizeDatesAndFiltersReachTheSearch) {
    struct Case {
        const char* text;
        int pageSize;
        const char* shownAfter;
    };
    const Case cases[] = {
        {"20", 20, "20"}, {" 30 ", 30, " 30 "}, {"", 500, "500"}, {"  ", 500, "500"}, {"abc", 500, "abc"}};
    for (const Case& c : cases) {
        Form().edt_pageSize->setText(QString::fromUtf8(c.text));
        Form().SBtnSearch->click();
        EXPECT_EQ(LastSearch().value("pageSize", 0), c.pageSize) << c.text;
        EXPECT_EQ(Form().edt_pageSize->text(), QString::fromUtf8(c.shownAfter));
    }
    // The second date starts open and shows so: no date an operator would take for a bound.
    EXPECT_TRUE(Form().DTPorderdate2->text().trimmed().isEmpty())
        << Form().DTPorderdate2->text().toStdString();
    Form().DTPorderdate->setDate(QDate(2024, 3, 5));
    Form().edt_inputPlate->setText(QString::fromUtf8(" 皖E "));
    Form().edt_consignorName->setText(QString::fromUtf8("澄岭"));
    Form().SBtnSearch->click();
    const Json body = LastSearch();
    EXPECT_EQ(body.value("planStartDate", ""), "2024-03-05 00:00:00.000");
    EXPECT_FALSE(body.contains("planEndDate"));
    EXPECT_EQ(body.value("carNoLike", ""), "皖E");
    EXPECT_EQ(body.value("consignorName", ""), "澄岭");
    EXPECT_FALSE(body.contains("supplierId"));

    Form().SBtnClear->click();
    EXPECT_TRUE(Form().edt_inputPlate->text().isEmpty() && Form().edt_consignorName->text().isEmpty());
    EXPECT_EQ(Form().DTPorderdate->date(), QDate(2024, 3, 5));  // dates stay
}

TEST_F(DeliverListWindowTest, EveryRowWithAPrintTimeGetsAReprintButton) {
    Form().ckb1->setChecked(true);
    Form().ckb2->setChecked(true);
    Form().SBtnSearch->click();
    ASSERT_GT(Model().DataRowCount(), 10);
    EXPECT_EQ(Model().Cell(DeliverListGrid::kFirstDataRow, kListColSerial), "1");
    for (int r = DeliverListGrid::kFirstDataRow; r < Model().FooterRow(); ++r)
        EXPECT_EQ(Model().HasButton(r), !Model().Cell(r, kListColPrintTime).isEmpty()) << r;
}

TEST_F(DeliverListWindowTest, VehicleNumbersMoveAndPictureAddressesGetTheirBase) {
    ReplyVehicleAndShip();
    ASSERT_EQ(Model().DataRowCount(), 2);
    const int vehicle = DeliverListGrid::kFirstDataRow;
    const int ship = vehicle + 1;
    // A vehicle's note: its one number moves under 车号.
    EXPECT_EQ(Model().Cell(vehicle, kListColCarNo), "A1");
    EXPECT_TRUE(Model().Cell(vehicle, kListColCarNumber).isEmpty());
    EXPECT_EQ(Model().Cell(vehicle, kListColDriverLicense), "http://pics.example/a/b.jpg");
    EXPECT_EQ(Model().Cell(vehicle, kListColTravelLicense), "http://x.example/y.jpg");
    EXPECT_TRUE(Model().HasButton(vehicle));
    // A ship detail keeps both numbers.
    EXPECT_EQ(Model().Cell(ship, kListColCarNo), "B2");
    EXPECT_EQ(Model().Cell(ship, kListColCarNumber), "S9");
    EXPECT_TRUE(Model().Cell(ship, kListColDriverLicense).isEmpty());
    EXPECT_FALSE(Model().HasButton(ship));
    EXPECT_EQ(Model().Cell(ship, kListColSerial), "2");
}

TEST_F(DeliverListWindowTest, StateNamesByKindOfNote) {
    struct Case {
        const char* mark;
        const char* state;
        const char* flag;
        const char* printTime;
        const char* shown;
    };
    const Case cases[] = {
        {"0", "0", "", "", "登记"},         {"0", "1", "", "", "已打印"},    {"0", "4", "", "", "离场称重"},
        {"0", "5", "", "", "离场结算"},     {"0", "7", "", "", "7"},         {"1", "0", "0", "", "登记"},
        {"1", "0", "0", "08:00", "已打印"}, {"1", "1", "3", "", "离场称重"}, {"1", "1", "4", "", "离场称重"},
        {"1", "1", "1", "", "入场称重"},    {"1", "1", "9", "", "1"},        {"", "3", "3", "", "3"},
    };
    for (const Case& c : cases) {
        sim::Fault fault;
        fault.hasBody = true;
        fault.body = std::string(R"({"code":0,"result":{"list":[{"carNumber":"A1","deliverMark":")") +
                     c.mark + R"(","deliverFlag":")" + c.state + R"(","flag":")" + c.flag +
                     R"(","deliverPrintTime":")" + c.printTime + R"("}]}})";
        Fault("api/delicer/detail/getDetailDeliverlist", fault);
        Form().SBtnSearch->click();
        EXPECT_EQ(Model().ShownState(DeliverListGrid::kFirstDataRow), QString::fromUtf8(c.shown))
            << c.mark << "/" << c.state << "/" << c.flag;
    }
}

TEST_F(DeliverListWindowTest, ARefusedSearchLeavesOneEmptyRowAndGoesToTheFailLog) {
    Form().SBtnSearch->click();
    ASSERT_GT(Model().DataRowCount(), 1);
    Reply("api/delicer/detail/getDetailDeliverlist", R"({"code":1,"msg":"查询失败"})");
    Form().SBtnSearch->click();
    EXPECT_EQ(Model().DataRowCount(), 1);
    EXPECT_EQ(Model().Cell(DeliverListGrid::kFirstDataRow, kListColSerial), "1");
    EXPECT_TRUE(Model().Cell(DeliverListGrid::kFirstDataRow, kListColCarNo).isEmpty());
    EXPECT_NE(CallLog("FailLog").find("查询失败"), std::string::npos);
    EXPECT_TRUE(messages_.isEmpty());
}

TEST_F(DeliverListWindowTest, ReprintPrintsTheRowWithoutReportingAndF8OpensIt) {
    ReplyVehicleAndShip();
    const int vehicle = DeliverListGrid::kFirstDataRow;
    const int ship = vehicle + 1;
    sim_->ClearRequests();
    window_->AdvGrid1ButtonClick(vehicle);
    EXPECT_EQ(office_.LinesStartingWith("PrintOutActiveSheet").size(), 1u);
    EXPECT_EQ(office_.Cell(6, 3), " A1");  // no 车船号: a blank, then the number
    EXPECT_TRUE(office_.Called("PrintOutActiveSheet"));
    EXPECT_EQ(Requests("api/deliver/print").size() + Requests("api/delicer/detail/shipPrint").size(), 0u);
    EXPECT_EQ(window_->Grid()->CurrentGridRow(), vehicle);
    EXPECT_EQ(Model().Cell(vehicle, kListColPrintTime), "2024-03-05 08:00:00");  // the row is not changed

    // F8 needs a 车船号: nothing for the vehicle's note, the spreadsheet for the ship detail.
    QTest::keyClick(window_.get(), Qt::Key_F8);
    EXPECT_EQ(office_.LinesStartingWith("CreateApplication").size(), 1u);
    window_->Grid()->SetCurrentGridCell(ship, kListColCarNo);
    QTest::keyClick(window_.get(), Qt::Key_F8);
    EXPECT_EQ(office_.LinesStartingWith("CreateApplication").size(), 2u);
    EXPECT_TRUE(office_.Called("SetVisible(true)"));
    EXPECT_EQ(office_.Cell(6, 3), "S9 B2");
}

TEST_F(DeliverListWindowTest, RowsWithoutAPrintTimeHaveNoReprintButton) {
    Form().ckb1->setChecked(true);
    Form().SBtnSearch->click();
    int unprinted = -1;
    for (int r = DeliverListGrid::kFirstDataRow; r < Model().FooterRow() && unprinted < 0; ++r) {
        if (Model().Cell(r, kListColPrintTime).isEmpty())
            unprinted = r;
    }
    ASSERT_GE(unprinted, 0);
    window_->AdvGrid1ButtonClick(unprinted);
    EXPECT_TRUE(office_.Lines().empty());
}

TEST_F(DeliverListWindowTest, EscClosesAndTheWidthsAreKeptUnderTheirOwnKey) {
    EXPECT_EQ(DeliverListLayoutKey(), "FrmDeliverList_ship!@#AdvGrid1");
    window_->Grid()->SetColumnWidth(kListColCarNo, 140);
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    EXPECT_FALSE(window_->isVisible());
    const std::string layout = test::ReadFile(GridLayoutFilePath());
    EXPECT_NE(layout.find("[FRMDELIVERLIST_SHIP!@#ADVGRID1]"), std::string::npos) << layout;

    Open();
    EXPECT_EQ(window_->Grid()->ColumnWidth(kListColCarNo), 140);
    EXPECT_EQ(Form().edt_pageSize->text(), "500");
    EXPECT_FALSE(Form().ckb1->isChecked());
}

}  // namespace
}  // namespace gs
