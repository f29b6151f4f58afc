/*
 * Drives the delivery-note list window through its own widgets against SimFixture's backend
 * simulator. A search is made by clicking the search button, and the request body the simulator
 * recorded is parsed back as JSON to see which fields the window sent. Replies come from the
 * simulator's seed data, or are set for the next search with Reply or Fault. Printing goes into a
 * RecordingSpreadsheet, whose recorded calls and cells are checked; pictures come from a source
 * that returns nothing, and the window's messages are collected in a list. SetUp gives each test a
 * fresh window with both print templates present and no lower date bound.
 */
#include "RecordingSpreadsheet.h"
#include "SimFixture.h"
#include "TempAppDir.h"
#include "WidgetProbes.h"
#include "delivery/ui/DatePicker.h"
#include "delivery/ui/TFrmDeliverList_ship.h"
#include "ui_TFrmDeliverList_ship.h"
#include "util/AppDir.h"
#include "util/GridLayoutStore.h"
#include "util/grid/StringGridView.h"

#include <gtest/gtest.h>

#include <set>

#include <QApplication>
#include <QCalendarWidget>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

namespace gs {
namespace {

class NoPictures : public PictureSource {
  public:
    // Every picture request gets an empty string, so reprints run without any picture data.
    std::string FetchPicture(const std::string&, const std::string&) override { return {}; }
};

// The list window over the backend simulator, printing into the recording office.
class DeliverListWindowTest : public test::SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        // Both print templates are written into AppDir() before the window opens; their content is
        // only the text "xlsx".
        for (const char* name : {kPortraitTemplate, kLandscapeTemplate})
            test::WriteFile(JoinPath(AppDir(), name), "xlsx");
        // The base that relative picture addresses are joined to; a full address in a record is
        // kept as it stands.
        settings_.imageUrl = "http://pics.example/";
        Open();
    }
    void Open() {
        // Open is also used to reopen a window after Esc. The new window replaces the old one and
        // reads the column widths kept on disk.
        window_ =
            std::make_unique<TFrmDeliverList_ship>(settings_, ctx_, office_, printServer_, pictures_, steps_);
        // Messages go into messages_ instead of onto the screen, so a test can check that none was
        // shown.
        window_->SetMessenger([this](QWidget*, const QString& text) { messages_ << text; });
        window_->show();
        // No lower date bound: the seed's days are all found.
        Form().DTPorderdate->SetDate(QDate());
    }
    Ui::TFrmDeliverList_ship& Form() { return window_->Form(); }
    DeliverListGrid& Model() { return window_->Model(); }
    // The body of the last search request.
    Json LastSearch() {
        // Requests lists the recorded calls to the search path; only the newest body counts. An
        // empty list fails the expectation and gives a null Json.
        const auto searches = Requests("api/delicer/detail/getDetailDeliverlist");
        EXPECT_FALSE(searches.empty());
        return searches.empty() ? Json() : Json::parse(searches.back().body);
    }
    // Every search asks for all states, so that the seed's days all come.
    void AskForEveryState() {
        // Both boxes checked give the state range "0" to "5", the widest one the state range test
        // shows.
        Form().ckb1->setChecked(true);
        Form().ckb2->setChecked(true);
    }
    // The registration days of the shown rows.
    std::set<QDate> ShownDays() {
        std::set<QDate> days;
        // Data rows run from kFirstDataRow up to the footer row. The first 10 characters of the
        // creation time are the day as yyyy-MM-dd.
        for (int r = DeliverListGrid::kFirstDataRow; r < Model().FooterRow(); ++r)
            days.insert(QDate::fromString(Model().Cell(r, kListColCreateTime).left(10), "yyyy-MM-dd"));
        return days;
    }
    // The ids of the rows in the order the grid shows them.
    QStringList ShownIds() {
        QStringList ids;
        // Reads through the view's model, so the ids come in the order shown after any sorting.
        for (int r = 0; r < window_->Grid()->model()->rowCount(); ++r)
            ids << window_->Grid()->model()->index(r, kListColId).data().toString();
        return ids;
    }
    // A click on the caption of a column.
    void ClickCaption(int column) {
        QHeaderView* header = window_->Grid()->horizontalHeader();
        // The middle of the column's caption, in viewport coordinates. sectionViewportPosition
        // takes horizontal scrolling into account.
        const QPoint middle(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                            header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
    }
    // The simulator answers the next search with these records.
    void ReplyList(const Json& records) {
        // Only result.list is filled in, with code 0, which the window takes as a successful
        // search.
        Reply("api/delicer/detail/getDetailDeliverlist",
              Json{{"code", 0}, {"result", {{"list", records}}}}.dump());
    }
    // The simulator answers the next search with a vehicle's note (printed) and a ship detail (not printed).
    void ReplyVehicleAndShip() {
        // The vehicle's note (deliverMark 0) has a print time, a relative driverLicense with
        // spaces around it and a full travelLicense. The ship detail (deliverMark 1) has no print
        // time and two numbers.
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
    test::FakePrintServer printServer_;
    StepQueue steps_;
    QStringList messages_;
    std::unique_ptr<TFrmDeliverList_ship> window_;
};

// ckb1 alone lowers flagStart from "1" to "0", and ckb2 alone raises flagEnd from "3" to "5". The
// four cases show that the two boxes act independently.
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
    EXPECT_TRUE(Form().DTPorderdate2->Edit()->text().trimmed().isEmpty())
        << Form().DTPorderdate2->Edit()->text().toStdString();
    Form().DTPorderdate->SetDate(QDate(2024, 3, 5));
    // The spaces are trimmed away before the text is sent as carNoLike.
    Form().edt_inputPlate->setText(QString::fromUtf8(" 皖E "));
    Form().edt_consignorName->setText(QString::fromUtf8("澄岭"));
    Form().SBtnSearch->click();
    const Json body = LastSearch();
    EXPECT_EQ(body.value("planStartDate", ""), "2024-03-05 00:00:00.000");
    // The end date was never set, so no upper bound goes into the body at all.
    EXPECT_FALSE(body.contains("planEndDate"));
    EXPECT_EQ(body.value("carNoLike", ""), "皖E");
    EXPECT_EQ(body.value("consignorName", ""), "澄岭");
    EXPECT_FALSE(body.contains("supplierId"));

    // Clear empties the two text filters, and only those; the dates stay as they were.
    Form().SBtnClear->click();
    EXPECT_TRUE(Form().edt_inputPlate->text().isEmpty() && Form().edt_consignorName->text().isEmpty());
    EXPECT_EQ(Form().DTPorderdate->Date(), QDate(2024, 3, 5));  // dates stay
}

TEST_F(DeliverListWindowTest, EveryRowWithAPrintTimeGetsAReprintButton) {
    Form().ckb1->setChecked(true);
    Form().ckb2->setChecked(true);
    Form().SBtnSearch->click();
    // The seed data gives more than 10 rows once both states are asked for.
    ASSERT_GT(Model().DataRowCount(), 10);
    // The serial column counts from 1 on the first data row.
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
    // " a/b.jpg " is trimmed and joined to settings_.imageUrl, while the full travelLicense
    // address is kept unchanged.
    EXPECT_EQ(Model().Cell(vehicle, kListColDriverLicense), "http://pics.example/a/b.jpg");
    EXPECT_EQ(Model().Cell(vehicle, kListColTravelLicense), "http://x.example/y.jpg");
    EXPECT_TRUE(Model().HasButton(vehicle));
    // A ship detail keeps both numbers.
    EXPECT_EQ(Model().Cell(ship, kListColCarNo), "B2");
    EXPECT_EQ(Model().Cell(ship, kListColCarNumber), "S9");
    EXPECT_TRUE(Model().Cell(ship, kListColDriverLicense).isEmpty());
    EXPECT_FALSE(Model().HasButton(ship));
    // The ship detail is numbered 2 even though it has no reprint button.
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
    // For deliverMark "0" the name comes from deliverFlag alone, and an unknown 7 is shown as the
    // number. For mark "1" with state "0", the print time chooses between 登记 and 已打印. With state
    // "1", flag 3 or 4 gives 离场称重, flag 1 gives 入场称重, and flag 9 shows the state "1". With no
    // mark, state "3" is shown as it is.
    const Case cases[] = {
        {"0", "0", "", "", "登记"},         {"0", "1", "", "", "已打印"},    {"0", "4", "", "", "离场称重"},
        {"0", "5", "", "", "离场结算"},     {"0", "7", "", "", "7"},         {"1", "0", "0", "", "登记"},
        {"1", "0", "0", "08:00", "已打印"}, {"1", "1", "3", "", "离场称重"}, {"1", "1", "4", "", "离场称重"},
        {"1", "1", "1", "", "入场称重"},    {"1", "1", "9", "", "1"},        {"", "3", "3", "", "3"},
    };
    for (const Case& c : cases) {
        sim::Fault fault;
        fault.hasBody = true;
        // The body is built by hand, so empty fields arrive as empty strings and not as missing
        // keys.
        fault.body = std::string(R"({"code":0,"result":{"list":[{"carNumber":"A1","deliverMark":")") +
                     c.mark + R"(","deliverFlag":")" + c.state + R"(","flag":")" + c.flag +
                     R"(","deliverPrintTime":")" + c.printTime + R"("}]}})";
        // The fault gives this exact body as the answer to the next search, so each case sees only
        // its own record.
        Fault("api/delicer/detail/getDetailDeliverlist", fault);
        Form().SBtnSearch->click();
        EXPECT_EQ(Model().ShownState(DeliverListGrid::kFirstDataRow), QString::fromUtf8(c.shown))
            << c.mark << "/" << c.state << "/" << c.flag;
    }
}

TEST_F(DeliverListWindowTest, ARefusedSearchLeavesOneEmptyRowAndGoesToTheFailLog) {
    Form().SBtnSearch->click();
    // The seed search first gives more than one row, so the drop to a single row below is visible.
    ASSERT_GT(Model().DataRowCount(), 1);
    // code 1 is a refusal. The grid keeps one blank row numbered 1, and msg goes into the FailLog
    // call log, not into messages_.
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
    // Cleared so that only requests made by the reprint are counted afterwards.
    sim_->ClearRequests();
    window_->AdvGrid1ButtonClick(vehicle);
    EXPECT_EQ(office_.LinesStartingWith("PrintOutActiveSheet").size(), 1u);
    EXPECT_EQ(office_.Cell(6, 3), " A1");  // no 车船号: a blank, then the number
    EXPECT_TRUE(office_.Called("PrintOutActiveSheet"));
    // Neither print-reporting path is called: a reprint records nothing on the backend.
    EXPECT_EQ(Requests("api/deliver/print").size() + Requests("api/delicer/detail/shipPrint").size(), 0u);
    EXPECT_EQ(window_->Grid()->CurrentGridRow(), vehicle);
    EXPECT_EQ(Model().Cell(vehicle, kListColPrintTime), "2024-03-05 08:00:00");  // the row is not changed

    // F8 needs a 车船号: nothing for the vehicle's note, the spreadsheet for the ship detail.
    QTest::keyClick(window_.get(), Qt::Key_F8);
    // The one CreateApplication is the reprint's own, so F8 on the vehicle's row added none.
    EXPECT_EQ(office_.LinesStartingWith("CreateApplication").size(), 1u);
    // The current cell moves to the ship row, which has a 车船号, so the next F8 opens the
    // spreadsheet.
    window_->Grid()->SetCurrentGridCell(ship, kListColCarNo);
    QTest::keyClick(window_.get(), Qt::Key_F8);
    EXPECT_EQ(office_.LinesStartingWith("CreateApplication").size(), 2u);
    EXPECT_TRUE(office_.Called("SetVisible(true)"));
    // Cell (6,3) holds carNumber, a blank, then carNo. The vehicle's note, whose carNumber was
    // moved away, gives " A1".
    EXPECT_EQ(office_.Cell(6, 3), "S9 B2");
}

TEST_F(DeliverListWindowTest, RowsWithoutAPrintTimeHaveNoReprintButton) {
    Form().ckb1->setChecked(true);
    // Only registered notes are asked for, so at least one row without a print time is expected.
    Form().SBtnSearch->click();
    int unprinted = -1;
    for (int r = DeliverListGrid::kFirstDataRow; r < Model().FooterRow() && unprinted < 0; ++r) {
        if (Model().Cell(r, kListColPrintTime).isEmpty())
            unprinted = r;
    }
    ASSERT_GE(unprinted, 0);
    // A button click on a row without a print time reaches the spreadsheet not at all: no call is
    // recorded.
    window_->AdvGrid1ButtonClick(unprinted);
    EXPECT_TRUE(office_.Lines().empty());
}

TEST_F(DeliverListWindowTest, EscClosesAndTheWidthsAreKeptUnderTheirOwnKey) {
    // The layout file keeps this key upper-cased as its section name.
    EXPECT_EQ(DeliverListLayoutKey(), "FrmDeliverList_ship!@#AdvGrid1");
    window_->Grid()->SetColumnWidth(kListColCarNo, 140);
    // Esc closes the window, and the widths are written to the layout file as it closes.
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    EXPECT_FALSE(window_->isVisible());
    const std::string layout = test::ReadFile(GridLayoutFilePath());
    EXPECT_NE(layout.find("[FRMDELIVERLIST_SHIP!@#ADVGRID1]"), std::string::npos) << layout;

    // Only the widths carry over to the new window; the page size goes back to 500 and ckb1 to
    // unchecked.
    Open();
    EXPECT_EQ(window_->Grid()->ColumnWidth(kListColCarNo), 140);
    EXPECT_EQ(Form().edt_pageSize->text(), "500");
    EXPECT_FALSE(Form().ckb1->isChecked());
}

}  // namespace
}  // namespace gs

namespace gs {
namespace {

// Ctrl+A, then Backspace or Delete, in a date field.
void EraseFromTheKeyboard(DatePicker* picker, Qt::Key erase) {
    // Ctrl+A selects the whole text, so a single erase key empties the field.
    QTest::keyClick(picker->Edit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(picker->Edit(), erase);
}

// The day in the same yyyy-MM-dd form that the search body's dates start with.
std::string Day(const QDate& date) {
    return date.toString("yyyy-MM-dd").toStdString();
}

TEST_F(DeliverListWindowTest, ADateErasedFromTheKeyboardIsNoBound) {
    AskForEveryState();
    Form().SBtnSearch->click();
    const std::set<QDate> everyDay = ShownDays();
    const QDate today = Today();
    // The seed must have rows created today and yesterday, or the one-day checks below prove
    // nothing.
    ASSERT_TRUE(everyDay.count(today) && everyDay.count(today.addDays(-1)));
    struct Case {
        DatePicker* picker;
        const char* key;
        QDate date;
        const char* time;
        QDate dayShown;  // the one day the bound leaves
        Qt::Key erase;
    };
    // A start bound is sent as the day at 00:00:00.000, and an end bound as the day at
    // 23:59:59.999. Each field is erased once with Backspace and once with Delete.
    const Case cases[] = {
        {Form().DTPorderdate, "planStartDate", today, " 00:00:00.000", today, Qt::Key_Backspace},
        {Form().DTPorderdate, "planStartDate", today, " 00:00:00.000", today, Qt::Key_Delete},
        {Form().DTPorderdate2, "planEndDate", today.addDays(-1), " 23:59:59.999", today.addDays(-1),
         Qt::Key_Backspace},
        {Form().DTPorderdate2, "planEndDate", today.addDays(-1), " 23:59:59.999", today.addDays(-1),
         Qt::Key_Delete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.erase == Qt::Key_Delete ? " Delete" : " Backspace"));
        c.picker->SetDate(c.date);
        Form().SBtnSearch->click();
        EXPECT_EQ(LastSearch().value(c.key, ""), Day(c.date) + c.time);
        // The bound leaves exactly one day among the shown rows.
        EXPECT_EQ(ShownDays(), std::set<QDate>{c.dayShown});

        // After erasing, the field is empty again, so the next case starts with no bound in either
        // field.
        EraseFromTheKeyboard(c.picker, c.erase);
        EXPECT_TRUE(c.picker->Edit()->text().isEmpty());
        Form().SBtnSearch->click();
        EXPECT_FALSE(LastSearch().contains(c.key)) << LastSearch().dump();
        EXPECT_EQ(ShownDays(), everyDay);
        // The search must not write the last valid date back into the erased field.
        EXPECT_TRUE(c.picker->Edit()->text().isEmpty()) << "the old day came back";
    }
}

TEST_F(DeliverListWindowTest, ADateTypedIntoABlankFieldBoundsTheSearch) {
    AskForEveryState();
    const QDate yesterday = Today().addDays(-1);
    DatePicker* to = Form().DTPorderdate2;
    ASSERT_TRUE(to->Edit()->text().isEmpty());
    // The date is typed into a field that starts empty, with no calendar used.
    QTest::keyClicks(to->Edit(), QString::fromStdString(Day(yesterday)));
    Form().SBtnSearch->click();
    EXPECT_EQ(LastSearch().value("planEndDate", ""), Day(yesterday) + " 23:59:59.999");
    EXPECT_EQ(ShownDays(), std::set<QDate>{yesterday});

    // An unfinished date typed over it is not taken: the field keeps its
    // date and shows it again when left.
    QTest::keyClick(to->Edit(), Qt::Key_A, Qt::ControlModifier);
    // "2024-0" is not a whole date: the search still uses yesterday.
    QTest::keyClicks(to->Edit(), "2024-0");
    Form().SBtnSearch->click();
    EXPECT_EQ(LastSearch().value("planEndDate", ""), Day(yesterday) + " 23:59:59.999");
    // Return leaves the field, which then shows its kept date instead of the unfinished text.
    QTest::keyClick(to->Edit(), Qt::Key_Return);
    EXPECT_EQ(to->Edit()->text(), QString::fromStdString(Day(yesterday)));
}

TEST_F(DeliverListWindowTest, CalendarsOpenOnTodaysMonthForABlankDateWithYearsFrom2020) {
    AskForEveryState();
    const QDate today = Today();
    DatePicker* to = Form().DTPorderdate2;
    ASSERT_TRUE(to->Edit()->text().isEmpty());
    // A blank field has no month of its own, so the calendar opens on today's month.
    QTest::mouseClick(to->CalendarButton(), Qt::LeftButton);
    QCalendarWidget* calendar = to->Calendar();
    ASSERT_TRUE(calendar->isVisible());
    EXPECT_EQ(calendar->yearShown(), today.year());
    EXPECT_EQ(calendar->monthShown(), today.month());
    auto* years = calendar->findChild<QSpinBox*>("qt_calendar_yearedit");
    ASSERT_NE(years, nullptr);
    // The year spin box and the calendar both start at 2020, kept by DatePicker::kFirstYear.
    EXPECT_EQ(years->minimum(), DatePicker::kFirstYear);
    EXPECT_EQ(calendar->minimumDate(), QDate(2020, 1, 1));

    // The day before today, taken with Enter.
    auto* days = calendar->findChild<QWidget*>("qt_calendar_calendarview");
    ASSERT_NE(days, nullptr);
    // The calendar starts on today, so Left selects yesterday, and Return takes it and closes the
    // calendar.
    QTest::keyClick(days, Qt::Key_Left);
    QTest::keyClick(days, Qt::Key_Return);
    EXPECT_FALSE(calendar->isVisible());
    EXPECT_EQ(to->Date(), today.addDays(-1));
    Form().SBtnSearch->click();
    EXPECT_EQ(LastSearch().value("planEndDate", ""), Day(today.addDays(-1)) + " 23:59:59.999");
    EXPECT_EQ(ShownDays(), std::set<QDate>{today.addDays(-1)});
}

TEST_F(DeliverListWindowTest, ACaptionClickSortsTheShownRowsAndASecondOneReversesThem) {
    // 车号 as texts, 打印时间 as dates (a time without its leading zero),
    // 送货单号 as numbers; each order differs from the texts' one.
    const auto note = [](const char* id, const char* plate, const char* printTime, const char* deliverNo) {
        return Json{{"id", id},
                    {"deliverMark", "0"},
                    {"carNumber", plate},
                    {"supplierId", "1001"},
                    {"consignorName", "澄岭钢铁股份有限公司"},
                    {"deliverPrintTime", printTime},
                    {"deliverNo", deliverNo}};
    };
    // "9:05" sorts after "10:00" as text but before it as a time. Delivery numbers 9, 10, 11 and
    // 100 sort differently as text than as numbers. So each expected order below shows that the
    // column compares by its own kind of value.
    ReplyList({note("1", "苏A7K231", "2024-03-05 9:05:00", "10"),
               note("2", "皖H66C21", "2024-03-05 10:00:00", "9"), note("3", "A3K621", "", "100"),
               note("4", "皖E12345", "2024-03-04 23:00:00", "11")});
    Form().SBtnSearch->click();
    ASSERT_EQ(ShownIds(), QStringList({"1", "2", "3", "4"}));
    struct Case {
        int column;
        QStringList ascending;
    };
    // Ascending orders: plates by text, "A3K621" first. Print times with the empty one first, then
    // 03-04 23:00, 9:05 and 10:00. Delivery numbers as 9, 10, 11, 100.
    const Case cases[] = {
        {kListColCarNo, {"3", "4", "2", "1"}},
        {kListColPrintTime, {"3", "4", "1", "2"}},
        {14 /* 送货单号 */, {"2", "1", "4", "3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        QStringList descending = c.ascending;
        std::reverse(descending.begin(), descending.end());
        // The first click sorts ascending and the second reverses it.
        for (const QStringList& expected : {c.ascending, descending}) {
            ClickCaption(c.column);
            EXPECT_EQ(ShownIds(), expected);
            for (int r = 0; r < 4; ++r) {
                const QModelIndex serial = window_->Grid()->model()->index(r, kListColSerial);
                // Serial numbers follow the shown position, not the record: after each sort they
                // read 1 to 4 again.
                EXPECT_EQ(serial.data().toString(), QString::number(r + 1));
                // The 补打 button goes with its row: row 3 has no print time.
                const QModelIndex button = window_->Grid()->model()->index(r, kListColButton);
                EXPECT_EQ(button.data(DeliverListGrid::kButtonRole).toBool(), expected[r] != "3");
            }
            const QAbstractItemModel* footer = window_->Grid()->Footer()->model();
            ASSERT_EQ(footer->rowCount(), 1);
            EXPECT_EQ(footer->index(0, kListColCarNo).data().toString(), QString::fromUtf8("合计:"));
            // The footer stays one row, with 合计: and the row count 4, whatever the order.
            EXPECT_EQ(footer->index(0, kListColCarNumber).data().toString(), "4");
        }
    }

    // A reprint after sorting prints the row it was clicked on: the second
    // shown by plate is 皖E12345.
    ClickCaption(kListColCarNo);
    // GridRow maps the second shown row to its grid row; the plate is printed after a blank, as
    // there is no 车船号.
    window_->AdvGrid1ButtonClick(window_->Grid()->GridRow(1));
    EXPECT_EQ(office_.Cell(6, 3), " 皖E12345");

    // A new search shows the rows in the backend's order; the next click sorts from the start.
    Form().SBtnSearch->click();
    EXPECT_EQ(ShownIds(), QStringList({"1", "2", "3", "4"}));
    // -1 means no sort indicator: the new search drops the old order.
    EXPECT_EQ(window_->Grid()->horizontalHeader()->sortIndicatorSection(), -1);
    ClickCaption(kListColCarNo);
    EXPECT_EQ(ShownIds(), QStringList({"3", "4", "2", "1"}));
}

TEST_F(DeliverListWindowTest, PlatesAndStateNamesShowWholeAtTheDesignedWidths) {
    // Long plates, a ship with two numbers and several state names, to test the widest texts these
    // columns get.
    ReplyList({{{"id", "1"}, {"deliverMark", "0"}, {"carNumber", "皖H66C21"}, {"deliverFlag", "2"}},
               {{"id", "2"}, {"deliverMark", "0"}, {"carNumber", "粤B12345D"}, {"deliverFlag", "4"}},
               {{"id", "3"},
                {"deliverMark", "1"},
                {"carNo", "皖WM8821"},
                {"carNumber", "皖长江货2217"},
                {"flag", "5"},
                {"deliverFlag", "1"}}});
    Form().SBtnSearch->click();
    test::CellTextRecorder recorder;
    // The recorder style notes each cell drawn. grab() forces a paint, so every visible cell
    // passes through it.
    window_->Grid()->setStyle(&recorder);
    window_->Grid()->viewport()->grab();
    int checked = 0;
    for (const QStyleOptionViewItem& cell : recorder.drawn) {
        const int column = cell.index.column();
        if (column != kListColCarNo && column != kListColCarNumber && column != kListColState)
            continue;
        const QString shown = cell.index.data().toString();
        if (shown.isEmpty())
            continue;
        SCOPED_TRACE(shown.toStdString());
        EXPECT_EQ(cell.text, shown);
        // No elision is allowed: the whole text must fit within the cell's text room, in a font of
        // at least 12 pixels.
        EXPECT_EQ(cell.textElideMode, Qt::ElideNone);
        EXPECT_LE(QFontMetrics(cell.font).horizontalAdvance(cell.text),
                  recorder.TextRoom(cell, window_->Grid()).width());
        EXPECT_GE(QFontInfo(cell.font).pixelSize(), 12);
        ++checked;
    }
    EXPECT_GE(checked, 3 + 1 + 3);  // three plates, one ship number, three states
    window_.reset();                // before the style goes
}

// Runs on the 1280 x 720 test screen (ctest DeliverListWindowOn1280x720).
TEST_F(DeliverListWindowTest, OnAScreenSmallerThanTheDesignTheWindowKeepsInsideIt) {
    const QRect screen = window_->screen()->availableGeometry();
    // Asserted so that the size checks below only count on the 1280 x 720 screen.
    ASSERT_EQ(screen.size(), QSize(1280, 720));
    EXPECT_LE(window_->width(), screen.width());
    EXPECT_LE(window_->height(), screen.height());
    // The search runs and shows its rows there as well.
    Form().SBtnSearch->click();
    EXPECT_GT(Model().DataRowCount(), 1);
}

TEST_F(DeliverListWindowTest, EveryControlCarriesAnAccessibleName) {
    struct Named {
        const char* name;
        QObject* control;
    };
    // Each control with the accessible name it must be found by. The search must return exactly
    // that object, not another one with the same name.
    const Named controls[] = {
        {"起始登记日期", Form().DTPorderdate->Edit()},
        {"选择起始登记日期", Form().DTPorderdate->CalendarButton()},
        {"截止登记日期", Form().DTPorderdate2->Edit()},
        {"选择截止登记日期", Form().DTPorderdate2->CalendarButton()},
        {"货主名称", Form().edt_consignorName},
        {"显示条数", Form().edt_pageSize},
        {"车牌号", Form().edt_inputPlate},
        {"车(船)号", Form().edt_carNumber},
        {"查询", Form().SBtnSearch},
        {"清空", Form().SBtnClear},
        {"退出", Form().SBtnExit},
        {"登记", Form().ckb1},
        {"离场", Form().ckb2},
        {"送货单列表", window_->Grid()},
    };
    for (const Named& c : controls)
        EXPECT_EQ(test::FindByAccessibleName(window_.get(), QString::fromUtf8(c.name)), c.control) << c.name;
    // Any control without an accessible name fails the test, so a new control added without one is
    // noticed.
    for (const test::AccessibleNode& node : test::NamelessControls(window_.get()))
        ADD_FAILURE() << "no name: " << node.object->objectName().toStdString();
}

}  // namespace
}  // namespace gs
