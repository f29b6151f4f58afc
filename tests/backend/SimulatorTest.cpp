// The simulator's own promises: control endpoints, records added while
// running, faults by HTTP, refusal without a token, and data kept on disk.

#include "SimFixture.h"

#include "util/AppDir.h"

#include <curl/curl.h>

namespace gs::test {
namespace {

// A plain HTTP exchange for the control endpoints; returns status and body.
std::pair<long, std::string> Http(const std::string& method, const std::string& url,
                                  const std::string& body = "") {
    // Http returns status -1 when curl_easy_perform fails, so a caller can tell a request that got
    // no answer at all from one that got an HTTP status.
    std::string reply;
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    // An empty proxy string makes libcurl skip any proxy named in the environment, so the request
    // goes straight to the simulator on loopback.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    if (!body.empty())
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(
        h, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* u) {
            static_cast<std::string*>(u)->append(p, s * n);
            return s * n;
        });
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    long status = -1;
    if (curl_easy_perform(h) == CURLE_OK)
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
    return {status, reply};
}

class SimulatorTest : public SimFixture {
  protected:
    // BaseUrl ends with "/", so Control("faults") gives the base followed by "_sim/faults".
    std::string Control(const std::string& what) const { return sim_->BaseUrl() + "_sim/" + what; }
};

TEST_F(SimulatorTest, RegistrationAddedWhileRunningAppearsAndCanBeChanged) {
    // The plate has no rows before the POST, so the single row found after it can only come from
    // the control endpoint.
    EXPECT_TRUE(Details("鄂A12345").empty());
    const auto added =
        Http("POST", Control("records/details"),
             R"({"carNumber":"鄂A12345","goodsName":"重型废钢","supplierId":"1001","mark":"0"})");
    EXPECT_EQ(added.first, 200) << added.second;
    const std::vector<DeliveryDetail> rows = Details("鄂A12345");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].flag, "0");
    // The expected creation time is the fixture's fixed clock reading, so the simulator stamps a
    // row added while running with the current test time.
    EXPECT_EQ(rows[0].deliverCreateTime, "2024-01-31 08:05:09");

    const auto changed = Http("POST", Control("records/details/update"),
                              R"({"where":{"carNumber":"鄂A12345"},"set":{"flag":"3"}})");
    // "changed" counts the rows that the where clause matched; one row has this plate, so it is 1.
    EXPECT_EQ(Json::parse(changed.second)["changed"], 1);
    EXPECT_EQ(Details("鄂A12345")[0].flag, "3");

    // Names that are not columns of the table never reach the SQL.
    for (const char* bad : {R"({"carNumber; DROP TABLE details":"x"})", R"({})"}) {
        // Both an unknown column name and an empty object are answered 400.
        EXPECT_EQ(Http("POST", Control("records/details"), bad).first, 400) << bad;
    }
    // The tokens table is refused through this endpoint as well.
    EXPECT_EQ(Http("POST", Control("records/tokens"), R"({"token":"x"})").first, 400);
    // After every refused insert the plate still has just its one row.
    EXPECT_EQ(Details("鄂A12345").size(), 1u);
}

TEST_F(SimulatorTest, FaultsAndRecordingByHttp) {
    EXPECT_EQ(Http("POST", Control("faults"),
                   R"({"path":"api/deliver/getCountCar","code":9,"msg":"维护中","times":1})")
                  .first,
              200);
    // With times 1 the fault answers only the next call to this path; code 9 makes GetCountCar
    // return -1, and the following call gets the real count.
    EXPECT_EQ(GetCountCar(ctx_, ctx_.ServerAddress), -1);
    EXPECT_GE(GetCountCar(ctx_, ctx_.ServerAddress), 0) << "the fault applied once";

    const Json recorded = Json::parse(Http("GET", Control("requests")).second);
    // There are three requests: the login and the two count calls. The call after the fault logs
    // in no second time, so recorded[1] is the faulted call with its Client header and recorded[2]
    // is the real one.
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[0]["path"], "/sso/login");
    EXPECT_EQ(recorded[1]["headers"]["Client"], "CL0001");
    EXPECT_EQ(recorded[2]["body"], "{}");
    EXPECT_EQ(Http("DELETE", Control("requests")).first, 200);
    EXPECT_TRUE(Json::parse(Http("GET", Control("requests")).second).empty());

    EXPECT_EQ(Http("POST", Control("faults"), R"({"delayMs":5})").first, 400) << "a fault needs a path";
    EXPECT_EQ(Http("GET", Control("nothing")).first, 404);
}

TEST_F(SimulatorTest, EndpointsRefuseAMissingOrWrongToken) {
    for (const std::string& token : {std::string(), std::string("not-a-token")}) {
        // Each token gets an expiry an hour ahead, so the client sends it as it is; both the empty
        // token and the unknown one must draw the same refusal.
        ctx_.Token = token;
        ctx_.ClientCode = "CL0001";
        ctx_.TokenExpiry = Time() + std::chrono::hours(1);
        ctx_.Password = "wrong";  // keeps the refresh from fixing the token
        const Json reply =
            Json::parse(PostJson(ctx_, sim_->BaseUrl() + "api/deliver/getCountCar", "{}", true));
        EXPECT_EQ(reply["code"], -1);
        EXPECT_EQ(reply["msg"], "登录已失效，请重新登录");
    }
}

TEST_F(SimulatorTest, ChangesPersistInTheDatabaseFile) {
    sim::SimOptions options;
    options.seedPath = GS_BACKEND_SIM_SEED;
    // Both simulators below open this one file in the test's temporary folder.
    options.dbPath = JoinPath(appDir_, "sim.db");
    std::string printedId;
    {
        // The first simulator is destroyed at the end of this block, before the second one opens
        // the same file.
        sim::BackendSim first(options);
        std::string error;
        ASSERT_TRUE(first.Start(error)) << error;
        ctx_.ServerAddress = first.BaseUrl();
        printedId = Details("赣C1M663").at(0).detailId;
        ASSERT_TRUE(DeliverPrint(ctx_, ctx_.ServerAddress, printedId));
    }
    sim::BackendSim second(options);  // seeded today already: no reseed
    std::string error;
    ASSERT_TRUE(second.Start(error)) << error;
    ctx_.ServerAddress = second.BaseUrl();
    const std::vector<DeliveryDetail> rows = Details("赣C1M663");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].detailId, printedId);
    // The same id with the flag the print left shows that the second simulator read the stored
    // rows rather than seeding them again.
    EXPECT_EQ(rows[0].flag, "1");
}

}  // namespace
}  // namespace gs::test
