// What the client puts on the wire: headers, bodies with their JSON types, URLs.

#include "SimFixture.h"

#include <functional>

namespace gs::test {
namespace {

using nlohmann::json;

class WireFormTest : public SimFixture {
  protected:
    // LogIn logs in with the context's own user and the Md5Lower of its password, then clears the
    // record, so each check sees only the requests that follow.
    void LogIn() {
        ASSERT_TRUE(Login(ctx_, ctx_.ServerAddress, ctx_.UserNo, Md5Lower(ctx_.Password), true));
        sim_->ClearRequests();
    }
};

TEST_F(WireFormTest, LoginGoesOutWithoutTokenHeadersAndTheCallWithBoth) {
    // The call needs a token, so the client logs in first: two requests. Nineteen characters is
    // the length of a time such as "2024-01-31 08:05:09".
    const std::string time = GetSysTime(ctx_, ctx_.ServerAddress);
    ASSERT_EQ(time.size(), 19u) << time;

    const auto all = Requests();
    ASSERT_EQ(all.size(), 2u);
    const auto& login = all[0];
    const auto& call = all[1];
    EXPECT_EQ(login.path, "/sso/login");
    EXPECT_EQ(call.path, "/getSysTime");
    // The login and the call share the method and these three headers.
    for (const auto* r : {&login, &call}) {
        EXPECT_EQ(r->method, "POST");
        EXPECT_EQ(Header(*r, "Content-Type"), "application/json; charset=UTF-8");
        EXPECT_EQ(Header(*r, "Accept"), "application/json, text/html, */*");
        EXPECT_EQ(Header(*r, "User-Agent"),
                  "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                  "Chrome/68.0.3440.106 Safari/537.36");
    }
    EXPECT_EQ(Header(login, "Client"), "<absent>");
    EXPECT_EQ(Header(login, "Token"), "<absent>");
    // The password goes out as its hash, never in plain form.
    EXPECT_EQ(login.body, R"({"userNo":"gate01","password":"e10adc3949ba59abbe56e057f20f883e"})");
    EXPECT_EQ(Header(call, "Client"), "CL0001");
    // The Token header carries exactly the token that the login stored in the context.
    EXPECT_EQ(Header(call, "Token"), ctx_.Token);
    EXPECT_EQ(call.body, "{}");
}

// BodyCase names an operation, runs it on the context, and gives the endpoint whose single request
// is checked against the expected body.
struct BodyCase {
    const char* name;
    std::function<void(BackendContext&)> call;
    const char* endpoint;
    const char* body;  // expected JSON, compared with types but without key order
};

TEST_F(WireFormTest, EveryOperationSendsItsKeysWithTheirJsonTypes) {
    const BodyCase cases[] = {
        {"deliver list, all keys",
         [](BackendContext& c) { GetDeliverList(c, c.ServerAddress, "0", "", "0", "1", " 皖E12345 "); },
         "api/deliver/list",
         R"({"pageSize":3000,"pageNumber":1,"mark":"0","flagStart":"0","flagEnd":"1","carNumber":"皖E12345"})"},
        {"deliver list, half a range is dropped",
         [](BackendContext& c) { GetDeliverList(c, c.ServerAddress, "", "2", "0", "", ""); },
         "api/deliver/list", R"({"pageSize":3000,"pageNumber":1,"flag":"2"})"},
        {"detail list of the day",
         [](BackendContext& c) { GetDetailDeliverList(c, c.ServerAddress, "", "0", "1", ""); },
         "api/delicer/detail/getDetailDeliverlist",
         R"({"pageSize":3000,"pageNumber":1,"flagStart":"0","flagEnd":"1"})"},
        {"detail list of one vehicle",
         [](BackendContext& c) { GetDetailDeliverList(c, c.ServerAddress, " 1 ", "", "1", "苏A7K231"); },
         "api/delicer/detail/getDetailDeliverlist",
         R"({"pageSize":3000,"pageNumber":1,"carNumber":"苏A7K231","mark":"1"})"},
        {"search with every filter",
         [](BackendContext& c) {
             // The start date gains "00:00:00.000" and the end date "23:59:59.999"; the page size
             // 100 is passed through.
             SearchDetailDeliverList(c, c.ServerAddress, 100, "2024-03-01", "2024-03-02", "皖E", "马货",
                                     "1004", "炼铁", "0", "5");
         },
         "api/delicer/detail/getDetailDeliverlist",
         R"({"pageSize":100,"pageNumber":1,"planStartDate":"2024-03-01 00:00:00.000",
             "planEndDate":"2024-03-02 23:59:59.999","carNoLike":"皖E","carNumberLike":"马货",
             "supplierId":"1004","consignorName":"炼铁","flagStart":"0","flagEnd":"5"})"},
        {"search without dates or range",
         [](BackendContext& c) {
             // Empty dates and filters are left out, and flagStart "1" without an end is dropped,
             // so only the paging keys remain.
             SearchDetailDeliverList(c, c.ServerAddress, 500, "", "", "", "", "", "", "1", "");
         },
         "api/delicer/detail/getDetailDeliverlist", R"({"pageSize":500,"pageNumber":1})"},
        {"departed flag is the string 5",
         [](BackendContext& c) { EditDeliverFlag(c, c.ServerAddress, "1790000000000000021"); },
         "api/deliver/edit_flag", R"({"id":"1790000000000000021","flag":"5"})"},
        {"vehicle print", [](BackendContext& c) { DeliverPrint(c, c.ServerAddress, "1790000000000000021"); },
         "api/deliver/print", R"({"id":"1790000000000000021"})"},
        {"ship print", [](BackendContext& c) { ShipPrint(c, c.ServerAddress, "1790000000000000023"); },
         "api/delicer/detail/shipPrint", R"({"id":"1790000000000000023"})"},
        {"vehicles in the yard", [](BackendContext& c) { GetCountCar(c, c.ServerAddress); },
         "api/deliver/getCountCar", "{}"},
        {"server time below the address itself", [](BackendContext& c) { GetSysTime(c, c.ServerAddress); },
         "getSysTime", "{}"},
        {"supplier type leaves the date out",
         [](BackendContext& c) { GetSupplierFlag(c, c.ServerAddress, "1001", "2024", "01", "31"); },
         "api/base/consignor/getSupplierFlagByConsignorId", R"({"supplierId":"1001"})"},
        {"schedule sends an empty day too",
         [](BackendContext& c) { GetRowClassList(c, c.ServerAddress, "1003", "", "2024", "01", "31"); },
         "api/consignor/row_class/list",
         R"({"pageSize":120,"pageNumber":1,"supplierId":"1003","duringDay":""})"},
        {"fallback consignors", [](BackendContext& c) { SelectConsignor(c, c.ServerAddress, "1005"); },
         "api/weigh/select_consignor", R"({"supplierId":"1005"})"},
        {"identified vehicles", [](BackendContext& c) { GetIdentifyList(c, c.ServerAddress, "0", ""); },
         "api/identify/getIdentifyList", R"({"pageSize":3000,"pageNumber":1,"flag":"0"})"},
        {"emission query, yellow plate",
         [](BackendContext& c) {
             std::string message;
             // The message is an out parameter; only the request that is sent matters here.
             CheckEmissionStandards(c, c.ServerAddress, "皖E12345", "黄色", message);
         },
         "api/vehicle/emissionStandards", R"({"tissueName":"澄岭销售","carCode":"皖E12345","carColor":"2"})"},
        {"emission query, blue plate",
         [](BackendContext& c) {
             std::string message;
             // The plate colour name becomes a code: 黄色 goes as "2" and 蓝色 as "1".
             CheckEmissionStandards(c, c.ServerAddress, "皖EB6650", "蓝色", message);
         },
         "api/vehicle/emissionStandards", R"({"tissueName":"澄岭销售","carCode":"皖EB6650","carColor":"1"})"},
    };
    // Logging in once before the loop keeps the login request out of every case's record.
    LogIn();
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim_->ClearRequests();
        c.call(ctx_);
        const auto sent = Requests(c.endpoint);  // the schedule goes on to the fallback list
        ASSERT_EQ(sent.size(), 1u);
        // Compact, with non-ASCII characters as themselves.
        EXPECT_EQ(Json::parse(sent[0].body).dump(-1, ' ', false), sent[0].body);
        // nlohmann::json equality compares values and types but not key order, so "3000" in place
        // of 3000 would fail here.
        EXPECT_EQ(json::parse(sent[0].body), json::parse(c.body));
    }
}

TEST_F(WireFormTest, AddressWithOrWithoutSlashAndWithNonAsciiPathJoinTheSameWay) {
    LogIn();
    const std::string base = sim_->BaseUrl();  // ends with "/"
    const struct {
        std::string address;
        std::string target;
    } cases[] = {
        {base, "/getSysTime"},
        {base.substr(0, base.size() - 1), "/getSysTime"},
        {base + "gate", "/gate/getSysTime"},
        {base + "gate/", "/gate/getSysTime"},
        {base + "网关 一/", "/%E7%BD%91%E5%85%B3%20%E4%B8%80/getSysTime"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        sim_->ClearRequests();
        EXPECT_FALSE(GetSysTime(ctx_, c.address).empty());
        // An empty endpoint returns every recorded request.
        const auto sent = Requests("");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].target, c.target);
    }
}

TEST(EncodeUrlTest, EncodesWhatMayNotStandInAUrlAndKeepsDelimiters) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://h:1/a/b?x=1&y=%41#f", "http://h:1/a/b?x=1&y=%41#f"},
        {"http://h/a b", "http://h/a%20b"},
        {"http://h/车", "http://h/%E8%BD%A6"},
        {"http://h/{x}|\"<>\\^`", "http://h/%7Bx%7D%7C%22%3C%3E%5C%5E%60"},
    };
    // EncodeUrl leaves ":", "/", "?", "&", "=", "#" and an existing "%41" as they are. It
    // percent-encodes a space, each UTF-8 byte of a non-ASCII character, and the listed ASCII
    // characters.
    for (const auto& [in, out] : cases) EXPECT_EQ(EncodeUrl(in), out) << in;
}

}  // namespace
}  // namespace gs::test
