// Every way a call can fail, and what PostJson makes of it.

#include "SimFixture.h"

#include <functional>
#include <optional>

namespace gs::test {
namespace {

class FailureMatrixTest : public SimFixture {};

struct FailureCase {
    const char* name;
    // arrange runs before the debug log is read at the top of the loop, so anything it causes
    // there is not counted; only the line PostJson itself writes must appear.
    std::function<std::string(FailureMatrixTest&)> arrange;  // returns the URL to post to
    std::optional<std::string> msg;                          // nullopt: any non-empty text
    std::optional<std::string> commonCode;                   // nullopt: key absent
    // The expected debug line is the fixed stamp, a space, this text and CRLF; empty means a stamp
    // line with nothing after it, as when no reply arrived.
    std::string debugged;                                    // reply text in the "chenglingsteel" log
};

// Each case arranges one failure, posts "{}" and expects a CallError with code -1, the listed msg
// and _COMMON_CODE_, and exactly one new debug line.
TEST_F(FailureMatrixTest, EachFailureBecomesItsCallError) {
    // Captured by reference in the lambdas below; it and the case array are both locals of this
    // body, so it outlives every call to arrange.
    const std::string time = "getSysTime";
    const FailureCase cases[] = {
        {"connection refused", [](FailureMatrixTest& t) { return t.RefusingAddress() + "getSysTime"; },
         std::nullopt, "-1", ""},
        {"status 500",
         [&](FailureMatrixTest& t) {
             // A 500 reply gets the fixed msg whatever its body; the body "boom" shows up only in
             // the debug log.
             t.Reply(time, "boom", 500);
             return t.sim_->BaseUrl() + time;
         },
         "服务错误！请稍等后，再测试！", "500", "boom"},
        {"status 404", [](FailureMatrixTest& t) { return t.sim_->BaseUrl() + "api/no/such"; },
         "未能连接主服务器,查看网络连接！", "404",
         R"({"status":404,"error":"Not Found","path":"/api/no/such"})"},
        {"status 403",
         [&](FailureMatrixTest& t) {
             t.Reply(time, R"({"code":0})", 403);
             return t.sim_->BaseUrl() + time;
         },
         "HTTP/1.1 403 Forbidden", "403", R"({"code":0})"},
        {"not JSON with 200",
         [&](FailureMatrixTest& t) {
             t.Reply(time, "<html>busy</html>");
             return t.sim_->BaseUrl() + time;
         },
         std::nullopt, "200", "<html>busy</html>"},
        {"empty body with 200",
         [&](FailureMatrixTest& t) {
             t.Reply(time, "");
             return t.sim_->BaseUrl() + time;
         },
         std::nullopt, "200", ""},
        {"connection closed without a reply",
         [&](FailureMatrixTest& t) {
             // The simulator drops the connection without answering; like a refused connection
             // this expects _COMMON_CODE_ "-1", since no HTTP status was received.
             sim::Fault drop;
             drop.closeConnection = true;
             t.Fault(time, drop);
             return t.sim_->BaseUrl() + time;
         },
         std::nullopt, "-1", ""},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = c.arrange(*this);
        const std::string before = DebugLogOf("chenglingsteel");
        const Json error = Json::parse(PostJson(ctx_, url, "{}", false));
        EXPECT_EQ(error["code"], -1);
        if (c.msg) {
            EXPECT_EQ(error["msg"], *c.msg);
        } else {
            EXPECT_FALSE(error["msg"].get<std::string>().empty());
        }
        // _COMMON_CODE_ is compared as text: the HTTP status, such as "200" for a body that is not
        // JSON, or "-1" when no status was received.
        EXPECT_EQ(error["_COMMON_CODE_"], *c.commonCode);
        EXPECT_EQ(DebugLogOf("chenglingsteel"), before + "2024-01-31 08:05:09 " + c.debugged + "\r\n");
        // Clears the Reply or Fault this case set, so it does not answer for the next case.
        sim_->ClearFaults();
    }
    EXPECT_TRUE(CallLog("ErrorLog").empty()) << "transport failures go to the debug log only";
}

TEST_F(FailureMatrixTest, TheCodeDecidesAmongReplies) {
    // Codes 0 and "0" succeed; a missing code, 0.0, or a reply that is not an object fails, and
    // msg is empty when the reply has none.
    const struct {
        const char* reply;
        bool success;
        const char* msg;
    } cases[] = {
        {R"({"code":0,"msg":"ok","result":1})", true, ""},
        {R"({"code":"0","msg":"ok","result":1})", true, ""},
        {R"({"msg":"no code","result":1})", false, "no code"},
        {R"({"code":7,"msg":"余额不足"})", false, "余额不足"},
        {R"({"code":0.0,"msg":"zero written as a decimal"})", false, "zero written as a decimal"},
        {R"([0])", false, ""},
    };
    const std::string url = sim_->BaseUrl() + "getSysTime";
    const std::string body = R"({"carCode":"皖E12345"})";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        Reply("getSysTime", c.reply);
        const std::string errorsBefore = CallLog("ErrorLog");
        const std::string result = PostJson(ctx_, url, body, false);
        if (c.success) {
            // Success returns the reply text byte for byte, so "code":"0" is not rewritten.
            EXPECT_EQ(result, c.reply) << "returned unchanged";
            EXPECT_EQ(CallLog("ErrorLog"), errorsBefore);
        } else {
            // A refused reply yields only code and msg, without the _COMMON_CODE_ that transport
            // failures carry.
            EXPECT_EQ(Json::parse(result), Json({{"code", -1}, {"msg", c.msg}}));
            // On refusal the request body, not the reply, is appended to ErrorLog.
            EXPECT_EQ(CallLog("ErrorLog"), errorsBefore + "2024-01-31 08:05:09 " + body + "\r\n");
        }
    }
}

// Blank text counts as empty: two spaces for the URL, or a space and CRLF for the body, are
// refused with fixed messages before anything is sent.
TEST_F(FailureMatrixTest, EmptyUrlOrBodyIsRefusedWithoutACall) {
    EXPECT_EQ(PostJson(ctx_, "  ", "{}", true), R"({"code":-1,"msg":"post请求地址 url不能为空"})");
    EXPECT_EQ(PostJson(ctx_, sim_->BaseUrl() + "getSysTime", " \r\n", true),
              R"({"code":-1,"msg":"请求参数为json字符串"})");
    EXPECT_TRUE(Requests().empty());
}

// Takes the full read timeout (8 s): the server accepts but never answers.
TEST_F(FailureMatrixTest, IdleServerHitsTheReadTimeout) {
    // A 60 s delay outlasts the read timeout, so PostJson gives up first and reports "Read timed
    // out" with _COMMON_CODE_ "-1".
    sim::Fault idle;
    idle.delayMs = 60000;  // cut short when the simulator stops
    Fault("getSysTime", idle);
    const Json error = Json::parse(PostJson(ctx_, sim_->BaseUrl() + "getSysTime", "{}", false));
    EXPECT_EQ(error["code"], -1);
    EXPECT_EQ(error["_COMMON_CODE_"], "-1");
    EXPECT_EQ(error["msg"], "Read timed out");
}

}  // namespace
}  // namespace gs::test
