// The operations whose details are easy to get wrong, and the log lines they write.

#include "SimFixture.h"

#include <functional>

namespace gs::test {
namespace {

// A print time or server time cut short gives what it has, never more.
TEST(BackendDayTest, ShortTimeTextsGiveTheirPartsWithoutReadingPastTheEnd) {
    // The date is the first ten characters and year, month and day come from their places in the
    // text; parts past the end of a shorter text are cut short or empty, as "2026-0" shows.
    const BackendDay full = BackendDayOf("2026-03-05 08:30:12");
    EXPECT_EQ(full.date, "2026-03-05");
    EXPECT_EQ(full.year + full.month + full.day, "20260305");
    const BackendDay shortened = BackendDayOf("2026-0");
    EXPECT_EQ(shortened.date, "2026-0");
    EXPECT_EQ(shortened.year, "2026");
    // Only one character of the month is present in "2026-0", so month is "0" and day is empty.
    EXPECT_EQ(shortened.month, "0");
    EXPECT_EQ(shortened.day, "");
    EXPECT_EQ(BackendDayOf("20").year, "20");
}

class OperationsTest : public SimFixture {
  protected:
    // Logs in, then drops the login's recorded requests and log entries, so each test counts only
    // its own calls.
    void SetUp() override {
        SimFixture::SetUp();
        ASSERT_TRUE(Login(ctx_, ctx_.ServerAddress, ctx_.UserNo, Md5Lower(ctx_.Password), true));
        sim_->ClearRequests();
        ClearCallLogs();
    }

    // Finds a row by detailId in a fresh list fetch; on a miss it records a failure and returns an
    // empty detail, so later checks fail instead of crashing.
    DeliveryDetail Detail(const std::string& detailId) {
        for (const DeliveryDetail& d : Details()) {
            if (d.detailId == detailId)
                return d;
        }
        ADD_FAILURE() << "no detail " << detailId;
        return {};
    }
};

TEST_F(OperationsTest, ConsignorOfTheDayTakesOneTwoOrThreeCalls) {
    const BackendDay day = BackendDayOf(GetSysTime(ctx_, ctx_.ServerAddress));
    EXPECT_EQ(day.date, "2024-01-31");
    // Calls per supplier: one when the supplier type names the consignor, two when today's
    // schedule has a first row, three when it falls back to the consignor list; failLabels are the
    // FailLog labels in the order they are written.
    const struct {
        const char* supplierId;
        size_t calls;
        const char* consignor;
        std::vector<std::string> failLabels;
    } cases[] = {
        {"1001", 1, "澄岭钢铁股份有限公司", {}},            // type "1": named by the supplier
        {"1003", 2, "澄岭炼铁分厂", {}},                    // first row of today's schedule
        {"1005", 3, "澄岭物流中心", {"排班列表接口"}},      // empty schedule, fallback list
        {"1006", 3, "", {"货主名称接口", "排班列表接口"}},  // neither
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.supplierId);
        sim_->ClearRequests();
        ClearCallLogs();
        EXPECT_EQ(
            GetConsignorName(ctx_, ctx_.ServerAddress, c.supplierId, day.date, day.year, day.month, day.day),
            c.consignor);
        EXPECT_EQ(Requests().size(), c.calls);
        std::string expected;
        for (const std::string& label : c.failLabels) {
            expected += "2024-01-31 08:05:09 \r\n" + label;
        }
        std::string log = CallLog("FailLog");
        // Keep only the stamps and labels: the replies themselves follow each label.
        std::string labels;
        // Each stamp plus CRLF is 22 characters; the label runs from there to the next '{', where
        // the logged reply starts, or to the end of the log if no brace follows.
        for (size_t at = 0; (at = log.find("2024-01-31 08:05:09 \r\n", at)) != std::string::npos;) {
            at += 22;
            labels += "2024-01-31 08:05:09 \r\n" + log.substr(at, log.find('{', at) - at);
        }
        EXPECT_EQ(labels, expected) << log;
    }
}

TEST_F(OperationsTest, ConsignorOperationsNeedEveryDatePart) {
    // A blank or empty date part makes each of the three operations return empty text before any
    // request; the last call shows that supplier 1005 itself is answered.
    EXPECT_EQ(GetSupplierFlag(ctx_, ctx_.ServerAddress, "1001", "2024", "01", " "), "");
    EXPECT_EQ(GetConsignorName(ctx_, ctx_.ServerAddress, "1001", "2024-01-31", "2024", "", "31"), "");
    EXPECT_EQ(GetRowClassList(ctx_, ctx_.ServerAddress, "", "2024-01-31", "2024", "01", "31"), "");
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(GetSupplierFlag(ctx_, ctx_.ServerAddress, "1005", "2024", "01", "31"), "2");
}

TEST_F(OperationsTest, EmissionResultCountsAsTrueOnlyWhenTruthy) {
    // result passes when truthy: true, nonzero numbers and any non-empty string, even "false";
    // false, zeros including 0.0, the empty string, null, objects, arrays and an absent key fail.
    const struct {
        const char* result;  // JSON text of result; nullptr: key absent
        bool passes;
    } cases[] = {
        {"true", true},   {"1", true},    {"-2.5", true},   {"\"false\"", true}, {"\"x\"", true},
        {"false", false}, {"0", false},   {"0.0", false},   {"\"\"", false},     {"null", false},
        {"{}", false},    {"[1]", false}, {nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result ? c.result : "absent");
        // The reply always carries msg; result is appended only when the case gives one.
        Reply("api/vehicle/emissionStandards", std::string(R"({"code":0,"msg":"检测完成")") +
                                                   (c.result ? std::string(",\"result\":") + c.result : "") +
                                                   "}");
        std::string message = "before";
        EXPECT_EQ(CheckEmissionStandards(ctx_, ctx_.ServerAddress, "皖E12345", "黄色", message), c.passes);
        // message takes the reply's msg whatever the outcome.
        EXPECT_EQ(message, "检测完成");
    }
}

TEST_F(OperationsTest, EmissionCheckAgainstTheSimulatorsRecords) {
    // With colour 绿色 the check returns true without a call and leaves message alone; an empty
    // plate or a blank colour returns false, also without a call.
    const struct {
        const char* plate;
        const char* colour;
        bool passes;
        const char* message;
        size_t calls;
    } cases[] = {
        {"皖E12345", "黄色", true, "符合国五排放标准", 1},
        {"皖C5X902", "黄色", false, "不符合国五排放标准", 1},
        {"苏E9T337", "黄色", false, "查询无结果", 1},
        {"皖E12345", "绿色", true, "untouched", 0},
        {"", "黄色", false, "untouched", 0},
        {"皖E12345", " ", false, "untouched", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.plate) + c.colour);
        sim_->ClearRequests();
        std::string message = "untouched";
        EXPECT_EQ(CheckEmissionStandards(ctx_, ctx_.ServerAddress, c.plate, c.colour, message), c.passes);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(Requests().size(), c.calls);
    }
    // Only the vehicle without data is written to the error topic: its body, then the reply.
    const std::string noData = DebugLogOf("emissionStandards_error");
    // rfind with position 0 is a starts-with test: the log must begin with the request body line,
    // then the reply line.
    EXPECT_EQ(noData.rfind("2024-01-31 08:05:09 "
                           "{\"tissueName\":\"澄岭销售\",\"carCode\":\"苏E9T337\",\"carColor\":\"2\"}\r\n"
                           "2024-01-31 08:05:09 {\"code\":0,\"msg\":\"查询无结果\",\"result\":false}",
                           0),
              0u)
        << noData;
    // A vehicle that fails the standard is not a call failure, so FailLog stays empty.
    EXPECT_TRUE(CallLog("FailLog").empty());
}

TEST_F(OperationsTest, UnreachableBackendFailsTheEmissionCheckAndTheCount) {
    const std::string address = RefusingAddress();  // the token is fresh: no login is tried
    std::string message;
    EXPECT_FALSE(CheckEmissionStandards(ctx_, address, "皖E12345", "黄色", message));
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(GetCountCar(ctx_, address), -1);

    // The CallError made of the refused connection; both FailLog entries must hold it, which also
    // shows that message was its msg.
    const std::string error = CompactJson(Json{{"code", -1}, {"msg", message}, {"_COMMON_CODE_", "-1"}});
    // A FailLog entry is the stamp, CRLF, the operation's label, then the error text.
    EXPECT_EQ(CallLog("FailLog"), "2024-01-31 08:05:09 \r\n车辆排放接口" + error + "\r\n" +
                                      "2024-01-31 08:05:09 \r\n查询在场车辆接口 失败" + error + "\r\n");
    const std::string debug = DebugLogOf("emissionStandards");
    EXPECT_NE(debug.find("{\"tissueName\":\"澄岭销售\",\"carCode\":\"皖E12345\",\"carColor\":\"2\"}\r\n"),
              std::string::npos);
    EXPECT_NE(debug.find(error), std::string::npos);
    // No reply arrived, so nothing goes to the error topic.
    EXPECT_TRUE(DebugLogOf("emissionStandards_error").empty());
}

TEST_F(OperationsTest, PrintAndDepartureChangeTheRecordAndTheYardCount) {
    const int inYard = GetCountCar(ctx_, ctx_.ServerAddress);
    ASSERT_GE(inYard, 0);
    const std::vector<DeliveryDetail> waiting = Details("皖EK9031");
    ASSERT_EQ(waiting.size(), 1u);
    const DeliveryDetail vehicle = waiting[0];
    EXPECT_EQ(vehicle.flag, "0");
    EXPECT_FALSE(vehicle.IsShipRow());

    // Three minutes on, so the print time recorded must follow the fixture's clock.
    SetTime(Time() + std::chrono::minutes(3));
    EXPECT_TRUE(DeliverPrint(ctx_, ctx_.ServerAddress, vehicle.detailId));
    const DeliveryDetail printed = Detail(vehicle.detailId);
    EXPECT_EQ(printed.deliverFlag, "1");
    EXPECT_EQ(printed.deliverPrintTime, "2024-01-31 08:08:09");
    // Printing adds the vehicle to the yard count; departure then sets flag "5" and takes it out
    // again.
    EXPECT_EQ(GetCountCar(ctx_, ctx_.ServerAddress), inYard + 1);

    EXPECT_TRUE(EditDeliverFlag(ctx_, ctx_.ServerAddress, vehicle.detailId));
    EXPECT_EQ(Detail(vehicle.detailId).flag, "5");
    EXPECT_EQ(GetCountCar(ctx_, ctx_.ServerAddress), inYard);

    const std::vector<DeliveryDetail> ship = Details("皖G7H341");
    ASSERT_EQ(ship.size(), 1u);
    // A ship row is printed with ShipPrint, which sets its flag to "1".
    EXPECT_TRUE(ship[0].IsShipRow());
    EXPECT_EQ(ship[0].carNumber, "皖长江货2217");
    EXPECT_TRUE(ShipPrint(ctx_, ctx_.ServerAddress, ship[0].detailId));
    EXPECT_EQ(Detail(ship[0].detailId).flag, "1");

    sim_->ClearRequests();
    // A blank detailId and an empty address are both refused before any request.
    EXPECT_FALSE(DeliverPrint(ctx_, ctx_.ServerAddress, " "));
    EXPECT_FALSE(EditDeliverFlag(ctx_, "", vehicle.detailId));
    EXPECT_TRUE(Requests().empty());
}

// One logged entry per case: call triggers it, endpoint and reply set up the failure, and kind
// names the log file.
struct LogCase {
    const char* name;
    std::function<void(BackendContext&)> call;
    const char* endpoint;
    const char* reply;
    const char* kind;
    const char* text;  // the entry without its time stamp
};

TEST_F(OperationsTest, EachOperationLogsWithItsLabel) {
    // A refused reply reaches the operation as the CallError that PostJson made of it.
    const char* refused = R"({"code":3,"msg":"拒绝"})";
    const LogCase cases[] = {
        {"print refused", [](BackendContext& c) { DeliverPrint(c, c.ServerAddress, "42"); },
         "api/deliver/print", refused, "FailLog", "打印接口{\"code\":-1,\"msg\":\"拒绝\"}"},
        {"ship print refused", [](BackendContext& c) { ShipPrint(c, c.ServerAddress, "42"); },
         "api/delicer/detail/shipPrint", refused, "FailLog",
         "船送货单打印接口{\"code\":-1,\"msg\":\"拒绝\"}"},
        {"departure refused", [](BackendContext& c) { EditDeliverFlag(c, c.ServerAddress, "42"); },
         "api/deliver/edit_flag", refused, "FailLog", "离场接口{\"code\":-1,\"msg\":\"拒绝\"}"},
        {"server time refused", [](BackendContext& c) { GetSysTime(c, c.ServerAddress); }, "getSysTime",
         refused, "FailLog", "系统时间接口{\"code\":-1,\"msg\":\"拒绝\"}"},
        {"yard count not a number", [](BackendContext& c) { GetCountCar(c, c.ServerAddress); },
         "api/deliver/getCountCar", R"({"code":0,"result":"many"})", "ErrorLog",
         "查询在场车辆接口 报错\"many\" is not an integer"},
        {"supplier without result",
         [](BackendContext& c) { GetSupplierFlag(c, c.ServerAddress, "1", "2024", "01", "31"); },
         "api/base/consignor/getSupplierFlagByConsignorId", R"({"code":0})", "ErrorLog",
         "供应商类型\"result\" is not an object"},
        {"schedule without list",
         [](BackendContext& c) {
             GetRowClassList(c, c.ServerAddress, "1", "2024-01-31", "2024", "01", "31");
         },
         "api/consignor/row_class/list", R"({"code":0,"result":{}})", "ErrorLog",
         "排班列表接口\"list\" is not an array"},
        {"fallback not an array", [](BackendContext& c) { SelectConsignor(c, c.ServerAddress, "1"); },
         "api/weigh/select_consignor", R"({"code":0,"result":{}})", "ErrorLog",
         "货主名称接口\"result\" is not an array"},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClearCallLogs();
        Reply(c.endpoint, c.reply);
        c.call(ctx_);
        // FailLog entries put CRLF after the stamp; ErrorLog entries continue on the stamp's line
        // with the label, then the read error.
        const std::string stamp =
            std::string("2024-01-31 08:05:09 ") + (std::string(c.kind) == "FailLog" ? "\r\n" : "");
        EXPECT_EQ(CallLog(c.kind), stamp + c.text + "\r\n");
        // Clears this case's Reply before the next case.
        sim_->ClearFaults();
    }
}

TEST_F(OperationsTest, DetailsReadEveryFieldAsText) {
    const DeliveryDetail first = Detail("1790000000000000001");
    EXPECT_EQ(first.id, "1790000000000000001");
    EXPECT_EQ(first.remark, "") << "null reads as empty";
    EXPECT_EQ(first.supplierFlag, "1") << "the simulator sends it as a number";

    // Values no number type here holds as written: 23 digits, int64's maximum, a decimal with a
    // trailing zero; each must come back as its received text.
    Reply("api/delicer/detail/getDetailDeliverlist",
          R"({"code":0,"result":{"list":[{"id":12345678901234567890123,"detailId":9223372036854775807,
              "remark":12.50,"flag":null,"mark":true,"goodsName":{"a":1}}]}})");
    std::vector<DeliveryDetail> rows;
    std::string error;
    ASSERT_TRUE(ReadDetailList(GetDetailDeliverList(ctx_, ctx_.ServerAddress, "", "", "", ""), rows, error));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, "12345678901234567890123");
    EXPECT_EQ(rows[0].detailId, "9223372036854775807");
    EXPECT_EQ(rows[0].remark, "12.50");
    EXPECT_EQ(rows[0].flag, "");
    EXPECT_EQ(rows[0].mark, "true");
    EXPECT_EQ(rows[0].goodsName, R"({"a":1})");
    EXPECT_EQ(rows[0].carNo, "") << "absent reads as empty";
}

TEST_F(OperationsTest, SearchHonoursPageSizeAndFilters) {
    std::vector<DeliveryDetail> rows;
    std::string error;
    // A page size of 5 caps the day's rows at 5.
    ASSERT_TRUE(ReadDetailList(SearchDetailDeliverList(ctx_, ctx_.ServerAddress, 5, "2024-01-31",
                                                       "2024-01-31", "", "", "", "", "", ""),
                               rows, error));
    EXPECT_EQ(rows.size(), 5u);
    // With these filters the seed gives two rows, all created on the requested day and all ship
    // rows with one carNumber.
    ASSERT_TRUE(ReadDetailList(SearchDetailDeliverList(ctx_, ctx_.ServerAddress, 500, "2024-01-30",
                                                       "2024-01-30", "", "马货", "1004", "", "0", "5"),
                               rows, error));
    ASSERT_EQ(rows.size(), 2u);
    for (const DeliveryDetail& d : rows) {
        // The first ten characters of the creation time are its date.
        EXPECT_EQ(d.deliverCreateTime.substr(0, 10), "2024-01-30");
        EXPECT_EQ(d.carNumber, "皖马货0568");
        EXPECT_TRUE(d.IsShipRow());
    }
}

}  // namespace
}  // namespace gs::test
