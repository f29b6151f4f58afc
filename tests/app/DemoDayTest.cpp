// The seed day as a newcomer meets it on the simulated site with the run
// command's settings (emission control on, departures marked): plates read as
// the camera simulator reads them unless told otherwise, a lorry's yellow.

#include "SimulatedSite.h"

#include <gtest/gtest.h>

namespace gs {
namespace {

QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

constexpr const char* kRunCommandSettings = "EMISSIONSTANDARDS=1\r\nPRINTFLAG=1\r\n";

class DemoDayTest : public test::SimulatedSite {
  protected:
    DemoDayTest()
        : SimulatedSite(test::SiteCameras{{"127.0.0.191", "127.0.0.192", "127.0.0.201", "127.0.0.202"}}) {}

    // The entry camera reads the plate in the simulator's own colour.
    void ReadAtEntry1(const char* plate) {
        const qsizetype before = handled_.size();
        SimPlate reading;
        reading.plate = plate;
        ASSERT_EQ(cameras_.Find(kNames[kEntry1])->SendPlate(reading), 1);
        ASSERT_TRUE(WaitUntil([&] { return handled_.size() > before; })) << plate;
    }
    bool Said(const QString& status) { return status_.indexOf(QVariantList{status}) >= 0; }
};

TEST_F(DemoDayTest, TheFirstTruckOfTheGridIsLetInAndPrinted) {
    Start(kRunCommandSettings);
    ASSERT_EQ(RowOf("苏B9A512"), StationGrid::kFirstDataRow);
    ReadAtEntry1("苏B9A512");
    EXPECT_TRUE(Said(Q("车号苏B9A512 打印成功！")));
    EXPECT_EQ(Bodies("api/deliver/print").size(), 1u);
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));
}

// The trucks of the seed day that are refused on purpose, as the README names them.
struct SeedRefusal {
    const char* plate;
    const char* status;  // the status line's text after the plate
};

TEST_F(DemoDayTest, TheTrucksRefusedOnPurposeAreRefused) {
    const SeedRefusal refusals[] = {
        {"皖EP4406", "没达到国五排放标准,不能抬杠不符合国五排放标准"},
        {"皖C5X902", "没达到国五排放标准,不能抬杠不符合国五排放标准"},
        {"皖G2F190", "没达到国五排放标准,不能抬杠不符合国五排放标准"},
        {"皖E6S274", "没达到国五排放标准,不能抬杠不符合国五排放标准"},
        {"苏E9T337", "无此车辆信息请联系管理员,不能抬杠查询无结果"},
        {"赣C1M663", "无此车辆信息请联系管理员,不能抬杠查询无结果"},
        {"皖EM8813", "无此车辆信息请联系管理员,不能抬杠查询无结果"},
        {"皖E8P407", "无此车辆信息请联系管理员,不能抬杠查询无结果"},
        {"皖E9U361", "无此车辆信息请联系管理员,不能抬杠查询无结果"},
    };
    Start(kRunCommandSettings);
    for (const SeedRefusal& r : refusals) {
        ReadAtEntry1(r.plate);
        EXPECT_TRUE(Said(Q(r.plate) + Q(r.status))) << r.plate << ": " << core_.StatusLine().toStdString();
    }
    // Past the emission check: no consignor schedule today for their supplier.
    for (const char* plate : {"皖E4F218", "皖L3Y706"}) {
        status_.clear();
        ReadAtEntry1(plate);
        EXPECT_TRUE(Said(Q("1006池州华宇建材有限公司今天没有货主排班,不能抬杠"))) << plate;
    }
    EXPECT_TRUE(Bodies("api/deliver/print").empty());
    core_.BtnCaptureClick();  // answered after every command sent before it
    EXPECT_TRUE(cameras_.Journal().WaitForCount("capture", 1, 5000));
    EXPECT_EQ(cameras_.Journal().Find("barrier opened").size(), 0u);
}

}  // namespace
}  // namespace gs
