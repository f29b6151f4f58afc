/*
 * Tests the StationGrid table model. Row 0 holds the field keys, row 1 the captions, data rows
 * start at row 2, and a footer row comes last. Fill wraps a JSON list in a full reply, parses it
 * with ReadDetailList and hands the details to LoadDetails together with the picture address
 * prefix. The tests then read cells two ways: Cell gives the stored text and Shown gives the
 * model's display text. They cover how details become cells, the state names, clearing, the reset
 * signalling and the cell flags.
 */
#include "app/core/StationGrid.h"

#include <gtest/gtest.h>

namespace gs {
namespace {

class StationGridTest : public ::testing::Test {
  protected:
    // Loads the data rows from the list of a reply text.
    void Fill(const std::string& list, const QString& imageUrl = "http://pics.example/site") {
        std::vector<DeliveryDetail> details;
        std::string error;
        ASSERT_TRUE(ReadDetailList(R"({"code":0,"result":{"list":)" + list + "}}", details, error)) << error;
        grid_.LoadDetails(details, imageUrl);
    }
    QString Cell(int row, int column) const { return grid_.Cell(row, column); }
    // For the flag column this differs from Cell: the display role gives the state name, while the
    // stored cell keeps the raw flag.
    QString Shown(int row, int column) const {
        return grid_.data(grid_.index(row, column), Qt::DisplayRole).toString();
    }

    StationGrid grid_;
};

// An empty grid has four rows: keys, captions, one blank data row already numbered "1", and the
// footer. The footer's travel licence column counts that blank row, giving 1.
TEST_F(StationGridTest, NewGridHasKeyCaptionOneEmptyRowAndFooter) {
    EXPECT_EQ(grid_.RowCount(), 4);
    EXPECT_EQ(grid_.columnCount(), 31);
    EXPECT_EQ(Cell(0, kColDetailId), "detailId");
    EXPECT_EQ(Cell(0, kColFlag), "deliverFlag");
    EXPECT_EQ(Cell(1, kColCarNumber), QString::fromUtf8("车号"));
    EXPECT_EQ(Cell(2, kColSerial), "1");
    EXPECT_EQ(Cell(3, kColCarNumber), QString::fromUtf8("合计:"));
    EXPECT_EQ(Cell(3, kColTravelLicense), "1");
    EXPECT_FALSE(grid_.HasButton(2));
}

TEST_F(StationGridTest, ShipDetailCarriedByVehicleAndPlainVehicleDelivery) {
    // The 19-digit detailId stays exact because it comes back as text. The first detail has a
    // carNo, so it gets marker "1": its trimmed carNo becomes the car number, carNumber moves to
    // the ship column and the raw carNo keeps its spaces. The second detail's empty carNo gives
    // marker "0" and a trimmed car number. Its numeric 0 flag reads as "0".
    Fill(R"([{"detailId":1234567890123456789,"carNo":" 闽AR2346 ","carNumber":"闽货船1688","deliverFlag":"1"},
             {"detailId":"7","carNo":"","carNumber":" 闽AR2346","deliverFlag":0}])");
    EXPECT_EQ(Cell(2, kColDetailId), "1234567890123456789");
    EXPECT_EQ(Cell(2, kColMarker), "1");
    EXPECT_EQ(Cell(2, kColCarNumber), QString::fromUtf8("闽AR2346"));
    EXPECT_EQ(Cell(2, kColShipNumber), QString::fromUtf8("闽货船1688"));
    EXPECT_EQ(Cell(2, kColCarNo), QString::fromUtf8(" 闽AR2346 "));
    EXPECT_EQ(Cell(3, kColMarker), "0");
    EXPECT_EQ(Cell(3, kColCarNumber), QString::fromUtf8("闽AR2346"));
    EXPECT_EQ(Cell(3, kColShipNumber), "");
    EXPECT_EQ(Cell(3, kColFlag), "0");
    EXPECT_EQ(Cell(3, kColSerial), "2");
    EXPECT_EQ(Cell(grid_.FooterRow(), kColTravelLicense), "2");
    EXPECT_TRUE(grid_.HasButton(2));
    EXPECT_TRUE(grid_.HasButton(3));
}

TEST_F(StationGridTest, LicencePicturesArePrefixedUnlessTheyAreWebAddresses) {
    Fill(R"([{"driverLicense":"upload/a.jpg","travelLicense":"http://other/b.png"},
             {"driverLicense":"  ","travelLicense":null}])");
    EXPECT_EQ(Cell(2, kColDriverLicense), "http://pics.example/siteupload/a.jpg");
    EXPECT_EQ(Cell(2, kColTravelLicense), "http://other/b.png");
    EXPECT_EQ(Cell(3, kColDriverLicense), "");
    EXPECT_EQ(Cell(3, kColTravelLicense), "");
}

// The marker decides whether the row has a carNo, which turns it into a ship detail carried by a
// vehicle.
struct FlagCase {
    const char* marker;
    const char* flag;
    const char* printTime;
    const char* shown;
};

class StateNameTest : public StationGridTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(StateNameTest, ShowsTheStateNameButKeepsTheStoredFlag) {
    const FlagCase& c = GetParam();
    const std::string carNo = std::string(c.marker) == "1" ? "闽AR2346" : "";
    Fill(std::string(R"([{"carNo":")") + carNo + R"(","carNumber":"X","deliverFlag":")" + c.flag +
         R"(","deliverPrintTime":")" + c.printTime + R"("}])");
    // Both the separate state column and the flag column display the name, while Cell shows the
    // flag text itself is left unchanged.
    EXPECT_EQ(Shown(2, kColFlagShown), QString::fromUtf8(c.shown));
    EXPECT_EQ(Shown(2, kColFlag), QString::fromUtf8(c.shown));
    EXPECT_EQ(Cell(2, kColFlag), c.flag);
}

// Flags 0 to 4 map to names. Flag 5 with a print time shows 离场 for marker 0 but 已打印 for marker 1.
// An unknown flag such as 9 is shown as it is, and an empty flag stays empty.
INSTANTIATE_TEST_SUITE_P(Flags, StateNameTest,
                         ::testing::Values(FlagCase{"0", "0", "", "登记"}, FlagCase{"0", "1", "", "已打印"},
                                           FlagCase{"0", "2", "", "入场称重"}, FlagCase{"0", "3", "", "评铁"},
                                           FlagCase{"0", "4", "", "没评铁"},
                                           FlagCase{"0", "5", "2026-12-12 08:00:00", "离场"},
                                           FlagCase{"0", "9", "", "9"}, FlagCase{"0", "", "", ""},
                                           FlagCase{"1", "5", "2026-12-12 08:00:00", "已打印"},
                                           FlagCase{"1", "0", "", "登记"}),
                         [](const auto& param) { return "Case" + std::to_string(param.index); });

TEST_F(StationGridTest, ClearingLeavesOneEmptyRowNumberedOne) {
    Fill(R"([{"carNumber":"A"},{"carNumber":"B"},{"carNumber":"C"}])");
    // The in-yard count is set before clearing, to show that ClearDataRows leaves it in place.
    grid_.SetInYardCount(12);
    grid_.ClearDataRows();
    EXPECT_EQ(grid_.RowCount(), 4);
    EXPECT_EQ(Cell(2, kColSerial), "1");
    EXPECT_EQ(Cell(2, kColCarNumber), "");
    EXPECT_FALSE(grid_.HasButton(2));
    // The footer holds the in-yard count in the button column and its caption in the create time
    // column.
    EXPECT_EQ(Cell(3, kColButton), "12");
    EXPECT_EQ(Cell(3, kColCreateTime), QString::fromUtf8("在场车辆:"));
}

TEST_F(StationGridTest, LoadingReplacesTheRowsInOneResetAndKeepsTheFooter) {
    Fill(R"([{"carNumber":"A"},{"carNumber":"B"},{"carNumber":"C"}])");
    grid_.SetInYardCount(7);
    int resets = 0;
    int changes = 0;
    // The counters are connected only after the first load, so they see just the second Fill.
    QObject::connect(&grid_, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    QObject::connect(&grid_, &QAbstractItemModel::dataChanged, [&changes] { ++changes; });
    Fill(R"([{"carNumber":"D"},{"carNumber":"E"}])");
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(changes, 0) << "no cell by cell updates";
    // Two data rows plus the key, caption and footer rows give 5. The footer moves to row 4 and
    // keeps the in-yard count of 7.
    EXPECT_EQ(grid_.RowCount(), 5);
    EXPECT_EQ(Cell(3, kColCarNumber), "E");
    EXPECT_EQ(Cell(3, kColSerial), "2");
    EXPECT_EQ(Cell(0, kColDetailId), "detailId");
    EXPECT_EQ(Cell(4, kColCarNumber), QString::fromUtf8("合计:"));
    EXPECT_EQ(Cell(4, kColTravelLicense), "2");
    EXPECT_EQ(Cell(4, kColButton), "7");
    EXPECT_FALSE(grid_.HasButton(4));
}

TEST_F(StationGridTest, OnlyTheButtonColumnIsEditableAndHeadersAreCentred) {
    // The button column is the only editable one, which is what lets a delegate put a button
    // there.
    EXPECT_TRUE(grid_.flags(grid_.index(2, kColButton)) & Qt::ItemIsEditable);
    EXPECT_FALSE(grid_.flags(grid_.index(2, kColCarNumber)) & Qt::ItemIsEditable);
    EXPECT_EQ(grid_.data(grid_.index(2, kColSerial), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    EXPECT_EQ(grid_.data(grid_.index(1, kColCarNumber), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    EXPECT_NE(grid_.data(grid_.index(2, kColCarNumber), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
}

}  // namespace
}  // namespace gs
