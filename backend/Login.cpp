/*
 * Sends the trimmed credentials to sso/login through CallAndRead without a token. On success it
 * either logs the reply as a connection test or stores the account's name, client code and token
 * in the context, with an expiry one hour from now.
 */
#include "Login.h"

#include "backend/CallLogs.h"
#include "backend/HttpCall.h"
#include "backend/OperationCall.h"
#include "util/IniFile.h"

#include <chrono>

namespace gs {

bool Login(BackendContext& ctx, const std::string& serverAddress, const std::string& userNo,
           const std::string& passwordHash, bool store) {
    // Any exception, from trimming through the call, becomes false.
    try {
        const std::string address = Trim(serverAddress);
        const std::string user = Trim(userNo);
        const std::string hash = Trim(passwordHash);
        if (address.empty() || user.empty() || hash.empty())
            return false;

        Json body = Json::object();
        body["userNo"] = user;
        body["password"] = hash;
        return CallAndRead(
            ctx, "Login", JoinUrl(address, "sso/login"), body, "登录接口失败", "登录接口报错",
            [&ctx, store](const JsonDoc& reply) {
                if (!store) {
                    SuccessLog("登录接口成功" + CompactJson(reply.Root()));
                    return;
                }
                // Both lookups run before any context field is assigned. A reply without result or
                // result.user therefore throws, is logged under 登录接口报错, and leaves the context as
                // it was.
                const Json& result = JsonDoc::ObjectAt(reply.Root(), "result");
                const std::string userName = reply.Field(JsonDoc::ObjectAt(result, "user"), "userName");
                ctx.LoginUserName = userName;
                ctx.ClientCode = reply.Field(result, "Client");
                ctx.Token = reply.Field(result, "Token");
                ctx.TokenExpiry = Now() + std::chrono::hours(1);
                SuccessLog("登录成功 token失效时间" + FormatLocal(ctx.TokenExpiry, "%Y-%m-%d %H:%M:%S"));
            },
            false);
    } catch (...) {
        return false;
    }
}

}  // namespace gs
