// The token's life: login before the first call, refresh after an hour, a
// failed login, and what reaches the logs.

#include "SimFixture.h"

#include <chrono>

namespace gs::test {
namespace {

class TokenFlowTest : public SimFixture {
  protected:
    // Requests filters the simulator's record by endpoint, so this counts every login sent since
    // the test began.
    size_t Logins() const { return Requests("sso/login").size(); }
};

TEST_F(TokenFlowTest, TokenLivesOneHourToTheMoment) {
    const TimePoint start = Time();
    // The context starts without a token, so this first call logs in before it asks for the count.
    EXPECT_GE(GetCountCar(ctx_, ctx_.ServerAddress), 0);
    EXPECT_EQ(Logins(), 1u);
    EXPECT_EQ(ctx_.LoginUserName, "门岗一号");
    EXPECT_EQ(ctx_.ClientCode, "CL0001");
    // The expiry is exactly one hour after the fixed clock: the log line below reads 08:05:09 for
    // the login and 09:05:09 for the expiry.
    EXPECT_EQ(ctx_.TokenExpiry, start + std::chrono::hours(1));
    EXPECT_EQ(CallLog("SuccessLog"), "2024-01-31 08:05:09 登录成功 token失效时间2024-01-31 09:05:09\r\n");

    // The expiry is inclusive. At start + 1h the token is still used; at start + 1h + 1ms it
    // counts as expired.
    SetTime(start + std::chrono::hours(1));
    EXPECT_GE(GetCountCar(ctx_, ctx_.ServerAddress), 0);
    EXPECT_EQ(Logins(), 1u) << "a call exactly at the expiry keeps the token";

    SetTime(start + std::chrono::hours(1) + std::chrono::milliseconds(1));
    EXPECT_GE(GetCountCar(ctx_, ctx_.ServerAddress), 0);
    EXPECT_EQ(Logins(), 2u) << "a moment later it logs in again";
    // The new expiry counts from the moment of the second login, so it is start + 1h + 1ms + 1h.
    EXPECT_EQ(ctx_.TokenExpiry, Time() + std::chrono::hours(1));
}

TEST_F(TokenFlowTest, ATokenTheBackendNoLongerTakesIsRenewedByTheNextCall) {
    EXPECT_GE(GetCountCar(ctx_, ctx_.ServerAddress), 0);
    ASSERT_EQ(Logins(), 1u);
    // The backend forgot the token within its hour (it restarted, say).
    ctx_.Token = "forgotten-by-the-backend";
    EXPECT_EQ(GetCountCar(ctx_, ctx_.ServerAddress), -1) << "the refused call is not repeated";
    EXPECT_EQ(Logins(), 1u);

    // The call after the refusal logs in anew, so the refused reply left the context needing a
    // login even though its hour had not run out.
    EXPECT_GE(GetCountCar(ctx_, ctx_.ServerAddress), 0);
    EXPECT_EQ(Logins(), 2u);
    EXPECT_NE(ctx_.Token, "forgotten-by-the-backend");
}

TEST_F(TokenFlowTest, FailedLoginLetsTheCallGoWithoutHeadersAndTheNextCallTriesAgain) {
    ctx_.Password = "wrong-password";
    // The login is refused, yet the count call is still sent; the backend's refusal of it gives
    // -1.
    EXPECT_EQ(GetCountCar(ctx_, ctx_.ServerAddress), -1);

    const auto first = Requests();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].path, "/sso/login");
    EXPECT_EQ(first[1].path, "/api/deliver/getCountCar");
    // The headers are left out altogether rather than sent empty.
    EXPECT_EQ(Header(first[1], "Token"), "<absent>");
    EXPECT_EQ(Header(first[1], "Client"), "<absent>");
    EXPECT_TRUE(ctx_.Token.empty());

    ctx_.Password = "123456";
    EXPECT_GE(GetCountCar(ctx_, ctx_.ServerAddress), 0);
    // There are two logins in all: the refused one and the one with the right password.
    EXPECT_EQ(Logins(), 2u);
    EXPECT_FALSE(ctx_.Token.empty());

    const std::string fails = CallLog("FailLog");
    EXPECT_NE(fails.find("登录接口失败{\"code\":-1,\"msg\":\"账号或密码错误\"}"), std::string::npos) << fails;
    // The refused login's body is logged with its password hidden: neither the
    // plain password nor the hash that the backend accepts appears anywhere.
    const std::string errors = CallLog("ErrorLog");
    // The password field is shown as six asterisks in the logged body.
    EXPECT_NE(errors.find(R"({"userNo":"gate01","password":"******"})"), std::string::npos) << errors;
    // Each password is checked both in plain form and as its Md5Lower hash, in every call log and
    // in the debug topic.
    for (const std::string& secret : {std::string("wrong-password"), Md5Lower("wrong-password"),
                                      std::string("123456"), Md5Lower("123456")}) {
        for (const char* kind : {"ErrorLog", "FailLog", "SuccessLog"}) {
            EXPECT_EQ(CallLog(kind).find(secret), std::string::npos) << kind << " holds " << secret;
        }
        EXPECT_EQ(DebugLogOf("chenglingsteel").find(secret), std::string::npos);
    }
}

TEST_F(TokenFlowTest, LoginNeedsAddressAndUserButSendsTheHashOfAnEmptyPassword) {
    const std::string hash = Md5Lower("123456");
    EXPECT_FALSE(Login(ctx_, "  ", "gate01", hash, true));
    EXPECT_FALSE(Login(ctx_, ctx_.ServerAddress, " ", hash, true));
    EXPECT_FALSE(Login(ctx_, ctx_.ServerAddress, "gate01", "", true));
    // A blank address or user, or an empty hash, fails before anything is sent: whitespace-only
    // values count as blank.
    EXPECT_TRUE(Requests().empty());

    // The hash of an empty password is itself not empty, so this login goes out; the backend
    // refuses it, and Login returns false.
    EXPECT_FALSE(Login(ctx_, ctx_.ServerAddress, "gate01", Md5Lower(""), true));
    const auto sent = Requests("sso/login");
    ASSERT_EQ(sent.size(), 1u);
    // The password field carries the value that Md5Lower("") returned.
    EXPECT_EQ(sent[0].body, R"({"userNo":"gate01","password":"d41d8cd98f00b204e9800998ecf8427e"})");
}

TEST_F(TokenFlowTest, ConnectionTestLoginChangesNothingAndLogsTheReply) {
    // With false as its last argument, Login reports success but leaves the token, client code,
    // user name and expiry at their empty defaults.
    EXPECT_TRUE(Login(ctx_, ctx_.ServerAddress, "gate02", Md5Lower("654321"), false));
    EXPECT_TRUE(ctx_.Token.empty());
    EXPECT_TRUE(ctx_.ClientCode.empty());
    EXPECT_TRUE(ctx_.LoginUserName.empty());
    EXPECT_EQ(ctx_.TokenExpiry, TimePoint{});
    const std::string log = CallLog("SuccessLog");
    EXPECT_EQ(
        log.rfind("2024-01-31 08:05:09 登录接口成功{\"code\":0,\"msg\":\"登录成功\",\"result\":{\"Token\":",
                  0),
        0u)
        << log;
}

TEST_F(TokenFlowTest, LineBreaksInTheLoginReplyNeverStartAHeaderOfTheirOwn) {
    // A backend (or whoever stands in its place) that answers the login with
    // line breaks in the token and the client code: the next request must
    // carry them as one header line each, not as extra headers.
    Reply("sso/login", R"({"code":0,"msg":"登录成功","result":{"Token":"tok\r\nX-Injected: 1",)"
                       R"("Client":"CL0001\nX-Client-Injected: 1\r","user":{"userName":"门岗一号"}}})");
    // The return value is ignored; only the request it sends is checked.
    GetCountCar(ctx_, ctx_.ServerAddress);
    const auto sent = Requests("api/deliver/getCountCar");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Header(sent[0], "X-Injected"), "<absent>");
    EXPECT_EQ(Header(sent[0], "X-Client-Injected"), "<absent>");
    // CR and LF characters are removed and the rest stays on one header line: "tok\r\nX-Injected:
    // 1" becomes "tokX-Injected: 1".
    EXPECT_EQ(Header(sent[0], "Token"), "tokX-Injected: 1");
    EXPECT_EQ(Header(sent[0], "Client"), "CL0001X-Client-Injected: 1");
}

}  // namespace
}  // namespace gs::test
