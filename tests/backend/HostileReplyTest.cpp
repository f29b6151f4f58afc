// Replies that must not harm the station: nested to crash a reader, header
// lines sent slowly, and the tricky reading rules of the streamed detail list.

#include "SimFixture.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace gs::test {
namespace {

// Builds depth copies of open, then inner, then depth copies of close: Nested(2, "[", "]", "1") is
// "[[1]]".
std::string Nested(int depth, const std::string& open, const std::string& close, const std::string& inner) {
    std::string text;
    // Reserving up front sizes the string once; the object shape at depth 100000 is 6 bytes a
    // level plus "0", 600001 bytes.
    text.reserve(static_cast<size_t>(depth) * (open.size() + close.size()) + inner.size());
    for (int i = 0; i < depth; ++i) text += open;
    text += inner;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

class HostileReplyTest : public SimFixture {
  protected:
    // Logs in first so every read below runs with a token, then clears the call logs so the
    // login's own entries do not count; a failed login stops the test here.
    void SetUp() override {
        SimFixture::SetUp();
        ASSERT_TRUE(Login(ctx_, ctx_.ServerAddress, ctx_.UserNo, Md5Lower(ctx_.Password), true));
        ClearCallLogs();
    }
};

// Each way the station reads a reply, with what it reports when the reply is
// unreadable: the text of its CallError, or the fail log for the operations
// that return a value.
struct ReadingCall {
    const char* name;
    const char* endpoint;
    // Returns the text to search for the depth error: the CallError text for the reads that return
    // one, or the FailLog contents for the count and the login.
    std::function<std::string(HostileReplyTest&)> call;
};

TEST_F(HostileReplyTest, DeeplyNestedRepliesEndInACallErrorOnEveryRead) {
    // Five reads times four shapes give twenty runs, each with fresh call logs and the endpoint's
    // reply replaced.
    const ReadingCall calls[] = {
        {"PostJson", "getSysTime",
         [](HostileReplyTest& t) { return PostJson(t.ctx_, t.sim_->BaseUrl() + "getSysTime", "{}", true); }},
        {"detail list into rows", "api/delicer/detail/getDetailDeliverlist",
         [](HostileReplyTest& t) {
             // The rows read must report Refused, not Malformed, when the reply is too deep to
             // read.
             const DetailListReply reply =
                 GetDetailDeliverRows(t.ctx_, t.ctx_.ServerAddress, "", "0", "1", "");
             EXPECT_EQ(reply.outcome, ListOutcome::Refused);
             return reply.text;
         }},
        {"detail list as text", "api/delicer/detail/getDetailDeliverlist",
         [](HostileReplyTest& t) {
             return GetDetailDeliverList(t.ctx_, t.ctx_.ServerAddress, "", "0", "1", "");
         }},
        {"in-yard count", "api/deliver/getCountCar",
         [](HostileReplyTest& t) {
             // The count returns -1 and its report goes to FailLog rather than to the return
             // value.
             EXPECT_EQ(GetCountCar(t.ctx_, t.ctx_.ServerAddress), -1);
             return t.CallLog("FailLog");
         }},
        {"login", "sso/login",
         [](HostileReplyTest& t) {
             EXPECT_FALSE(
                 Login(t.ctx_, t.ctx_.ServerAddress, t.ctx_.UserNo, Md5Lower(t.ctx_.Password), false));
             return t.CallLog("FailLog");
         }},
    };
    // Three shapes go 100000 levels deep, one of them under a valid envelope so the outer members
    // read well before the depth is met; the last is just one level past kMaxReplyDepth.
    const struct {
        const char* name;
        std::string reply;
    } shapes[] = {
        {"arrays 100000 deep", Nested(100000, "[", "]", "")},
        {"objects 100000 deep", Nested(100000, "{\"a\":", "}", "0")},
        {"deep inside a good envelope",
         R"({"code":0,"msg":"","result":{"list":[{"id":)" + Nested(100000, "[", "]", "1") + "}]}}"},
        {"one level too deep", Nested(kMaxReplyDepth + 1, "[", "]", "")},
    };
    for (const ReadingCall& call : calls) {
        for (const auto& shape : shapes) {
            SCOPED_TRACE(std::string(call.name) + ", " + shape.name);
            ClearCallLogs();
            Reply(call.endpoint, shape.reply);
            const std::string reported = call.call(*this);
            // Prints at most the first 300 bytes of the report when the check fails.
            EXPECT_NE(reported.find(TooDeepError()), std::string::npos) << reported.substr(0, 300);
            sim_->ClearFaults();
        }
    }
}

TEST_F(HostileReplyTest, NestingUpToTheLimitIsStillRead) {
    // The outer object adds one level to kMaxReplyDepth - 1 arrays, so this reply is exactly
    // kMaxReplyDepth deep, one less than the last shape above.
    Reply("getSysTime", R"({"code":0,"msg":"","result":)" + Nested(kMaxReplyDepth - 1, "[", "]", "") + "}");
    EXPECT_EQ(Json::parse(PostJson(ctx_, sim_->BaseUrl() + "getSysTime", "{}", true))["code"], 0);
}

// The streamed rows read every field as the tree reader does.
TEST_F(HostileReplyTest, StreamedDetailRowsFollowTheReadingRules) {
    // Numbers keep their received text; null and absent give empty text; true and objects give
    // their JSON text; the last duplicate key wins, even a null; a later list or result replaces
    // an earlier one, and a non-object entry such as 5 still counts as a row; only rows of the
    // top-level result's list count, wherever code appears.
    const struct {
        const char* name;
        const char* reply;
        size_t rows;
        std::function<void(const DeliveryDetail&)> check;  // on the first row
    } cases[] = {
        {"numbers as received",
         R"({"code":0,"result":{"list":[{"detailId":123456789012345678901234,"id":-7,"supplierFlag":12.50,
             "deliverFlag":1e2,"mark":18446744073709551615}]}})",
         1,
         [](const DeliveryDetail& d) {
             // 24 digits, like 2^64-1 below, are beyond int64, so only text keeps the value whole.
             EXPECT_EQ(d.detailId, "123456789012345678901234");
             EXPECT_EQ(d.id, "-7");
             EXPECT_EQ(d.supplierFlag, "12.50");
             EXPECT_EQ(d.deliverFlag, "1e2");
             EXPECT_EQ(d.mark, "18446744073709551615");
         }},
        {"null and absent as empty, true and objects as text",
         R"({"code":"0","result":{"list":[{"carNo":null,"remark":true,"goodsName":{"a":[1,{"b":null}]}}]}})",
         1,
         [](const DeliveryDetail& d) {
             EXPECT_EQ(d.carNo, "");
             EXPECT_EQ(d.driverName, "");
             EXPECT_EQ(d.remark, "true");
             EXPECT_EQ(d.goodsName, R"({"a":[1,{"b":null}]})");
         }},
        {"the last of duplicate keys",
         R"({"code":0,"result":{"list":[{"carNumber":"A","carNumber":"皖B","flag":"1","flag":null}]}})", 1,
         [](const DeliveryDetail& d) {
             EXPECT_EQ(d.carNumber, "皖B");
             // The later null wins over "1", so flag ends empty.
             EXPECT_EQ(d.flag, "");
         }},
        {"a repeated list and result start over",
         R"({"result":{"list":[{"id":"1"},{"id":"2"}],"list":[{"id":"3"}]},"code":0,
             "result":{"other":[{"id":"9"}],"list":[{"id":"4"},5]}})",
         2, [](const DeliveryDetail& d) { EXPECT_EQ(d.id, "4"); }},
        {"nested lists and keys elsewhere are not rows",
         R"({"code":0,"list":[{"id":"x"}],"result":{"x":{"list":[{"id":"y"}]},"list":[{"id":"1","list":[{"id":"z"}]}]}})",
         1, [](const DeliveryDetail& d) { EXPECT_EQ(d.id, "1"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply("api/delicer/detail/getDetailDeliverlist", c.reply);
        const DetailListReply reply = GetDetailDeliverRows(ctx_, ctx_.ServerAddress, "", "0", "1", "");
        // ASSERT, so a refused reply ends this case before details.front() is read; the row count
        // below is asserted for the same reason.
        ASSERT_EQ(reply.outcome, ListOutcome::Listed) << reply.text;
        EXPECT_EQ(reply.text, c.reply) << "the reply text as received";
        ASSERT_EQ(reply.details.size(), c.rows);
        c.check(reply.details.front());
    }
}

// The edges of the text, read as the tree reader reads them: a byte order mark
// before the reply's value and NUL bytes after it are passed over; anything
// else after it, or a number too large for a double, makes it unreadable.
TEST_F(HostileReplyTest, TheEdgesOfTheTextAreReadAsTheTreeReaderReadsThem) {
    // Two rows, so every listed case must yield exactly 2 rows and every refused one 0.
    const std::string good = R"({"code":0,"result":{"list":[{"id":"1"},{"id":"2"}]}})";
    // Only a whole three-byte mark is skipped; 1e-999 underflows and is read while 1e999 is
    // refused; a NUL inside a string is refused though NULs after the value are not.
    const struct {
        const char* name;
        std::string reply;
        bool listed;
    } cases[] = {
        {"a byte order mark before it", "\xEF\xBB\xBF" + good, true},
        {"NUL bytes after it", good + std::string(8, '\0'), true},
        {"white space after it", good + " \r\n\t", true},
        {"a second value after it", good + "{}", false},
        {"a word after it", good + " x", false},
        {"half a byte order mark", "\xEF\xBB" + good, false},
        {"a lone text with a brace after it", R"("登录已失效"})", false},
        {"a lone number with another after it", "12 3", false},
        {"a number too large for a double", R"({"code":0,"result":{"list":[{"id":1},{"id":1e999}]}})", false},
        {"a number too small for a double", R"({"code":0,"result":{"list":[{"id":1},{"id":1e-999}]}})", true},
        {"a NUL byte inside a string",
         R"({"code":0,"msg":"a)" + std::string(1, '\0') + R"(b","result":{"list":[]}})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply("api/delicer/detail/getDetailDeliverlist", c.reply);
        const DetailListReply reply = GetDetailDeliverRows(ctx_, ctx_.ServerAddress, "", "0", "1", "");
        EXPECT_EQ(reply.outcome, c.listed ? ListOutcome::Listed : ListOutcome::Refused) << reply.text;
        EXPECT_EQ(reply.details.size(), c.listed ? 2u : 0u);
        // A separate JsonDoc parse of the same text must agree with the streamed reader on every
        // case.
        JsonDoc tree;
        std::string error;
        EXPECT_EQ(tree.Parse(c.reply, error), c.listed) << "the tree reader agrees";
    }
}

TEST_F(HostileReplyTest, DetailListOutcomes) {
    // A nonzero code refuses even with rows; a result that is an array or absent, or a list that
    // is an object, is Malformed; with two results the later empty one wins and its absent list is
    // reported; an empty list is Listed with no error.
    const struct {
        const char* reply;
        ListOutcome outcome;
        const char* reported;  // the CallError's msg or the malformed member
    } cases[] = {
        {R"({"code":3,"msg":"无权限","result":{"list":[{"id":"1"}]}})", ListOutcome::Refused, "无权限"},
        {R"({"code":0,"result":[1]})", ListOutcome::Malformed, R"("result" is not an object)"},
        {R"({"code":0})", ListOutcome::Malformed, R"("result" is not an object)"},
        {R"({"code":0,"result":{"list":{"id":"1"}}})", ListOutcome::Malformed, R"("list" is not an array)"},
        {R"({"code":0,"result":{"list":[{"id":"1"}]},"result":{}})", ListOutcome::Malformed,
         R"("list" is not an array)"},
        {R"({"code":0,"result":{"list":[]}})", ListOutcome::Listed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        Reply("api/delicer/detail/getDetailDeliverlist", c.reply);
        const DetailListReply reply = GetDetailDeliverRows(ctx_, ctx_.ServerAddress, "", "0", "1", "");
        EXPECT_EQ(reply.outcome, c.outcome);
        EXPECT_TRUE(reply.details.empty());
        // Refused carries its report as a CallError in text; the other outcomes leave it in error,
        // which is empty for Listed.
        if (c.outcome == ListOutcome::Refused) {
            EXPECT_EQ(Json::parse(reply.text), Json({{"code", -1}, {"msg", c.reported}}));
        } else {
            EXPECT_EQ(reply.error, c.reported);
        }
    }
}

// A loopback server that answers one request with a status line, then header
// lines with a pause before each, then a small JSON body.
class DrippingServer {
  public:
    // Binds to port 0 on loopback so the system picks a free port, read back with getsockname; if
    // any step fails the thread is never started and the destructor skips the join.
    DrippingServer(int headerLines, std::chrono::milliseconds pause) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            ADD_FAILURE() << "no loopback listener";
            return;
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this, headerLines, pause] { Serve(headerLines, pause); });
    }
    // Shutting down the listener comes before the join, so a Serve still blocked in accept can
    // return.
    ~DrippingServer() {
        shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        close(listener_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/getSysTime"; }

  private:
    // Serves one connection: a single recv takes the request without parsing it, then the status
    // line goes out, each header line after its pause, and the closing headers with the body.
    void Serve(int headerLines, std::chrono::milliseconds pause) {
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0)
            return;
        char request[4096];
        (void)recv(client, request, sizeof request, 0);
        const std::string body = R"({"code":0,"msg":"","result":"2024-01-31 08:05:09"})";
        bool open = Send(client, "HTTP/1.1 200 OK\r\n");
        // Stops sending once a write fails, as after the client has timed out and closed.
        for (int i = 0; open && i < headerLines; ++i) {
            std::this_thread::sleep_for(pause);
            open = Send(client, "X-Line-" + std::to_string(i) + ": slow\r\n");
        }
        if (open) {
            // Content-Length matches the body and a blank line ends the headers, so a client that
            // waited gets a complete reply.
            Send(client, "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n\r\n" + body);
        }
        close(client);
    }
    static bool Send(int fd, const std::string& bytes) {
        // MSG_NOSIGNAL makes writing to a closed peer return an error instead of raising SIGPIPE,
        // which would end the test process; a partial write counts as failure.
        return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST_F(HostileReplyTest, EveryByteReceivedRestartsTheReadTimeout) {
    // 600 ms: the first case's header lines take about 1 s in all, longer than the timeout, but no
    // single gap exceeds it; the second case's 1500 ms gap does.
    ctx_.ReadTimeoutMs = 600;
    const struct {
        const char* name;
        int headerLines;
        int pauseMs;
        bool answered;
    } cases[] = {
        {"header lines 50 ms apart, 1 s in all", 20, 50, true},
        {"one pause longer than the timeout", 1, 1500, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server per case; the end of the loop body destroys it and joins its thread.
        DrippingServer server(c.headerLines, std::chrono::milliseconds(c.pauseMs));
        const Json reply = Json::parse(PostJson(ctx_, server.Url(), "{}", false));
        if (c.answered) {
            EXPECT_EQ(reply["result"], "2024-01-31 08:05:09") << reply.dump();
        } else {
            EXPECT_EQ(reply["msg"], "Read timed out") << reply.dump();
        }
    }
}

}  // namespace
}  // namespace gs::test
