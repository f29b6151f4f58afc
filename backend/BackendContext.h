#pragma once

#include "backend/BackendCallObserver.h"
#include "util/CallWaiter.h"
#include "util/Clock.h"

#include <string>

namespace gs {

inline constexpr long kBackendConnectTimeoutMs = 8000;
inline constexpr long kBackendReadTimeoutMs = 8000;  // a call that receives nothing this long fails

// The station's connection to the weighing backend: where it is, which account
// logs in, and the state of the last storing login. One per process, owned by
// the main window and used from its thread only (no lock); its waiter may run
// the exchange itself on another thread while that thread waits.
struct BackendContext {
    BackendContext() = default;
    // waiter: how the owner's thread spends each exchange (null: blocked in it).
    explicit BackendContext(CallWaiter* waiter) : Waiter(waiter) {}

    std::string ServerAddress;  // base address, with or without a trailing "/"
    std::string UserNo;
    std::string Password;  // plain text; only its MD5 form is ever sent

    std::string LoginUserName;  // result.user.userName of the last storing login
    std::string ClientCode;     // result.Client, sent as the "Client" header
    std::string Token;          // result.Token, sent as the "Token" header
    TimePoint TokenExpiry{};    // one hour after the last storing login
    bool LoggedIn = false;      // result of the login at lane (re)connection

    // How long a call may wait without a byte coming or going; tests shorten it.
    long ReadTimeoutMs = kBackendReadTimeoutMs;

    CallWaiter* Waiter = nullptr;
    BackendCallObserver* Observer = nullptr;  // told of every call; not owned, may be null

    // Forgets the login: token, tenant code, expiry and user name.
    void ClearLogin() {
        LoginUserName.clear();
        ClientCode.clear();
        Token.clear();
        TokenExpiry = TimePoint{};
    }
};

}  // namespace gs
