#pragma once

#include "backend/BackendContext.h"

#include <string>

namespace gs {

// "sso/login". passwordHash is Md5Lower of the password, made by the caller.
// With store, a success keeps the user name, tenant code and token in the
// context and sets the expiry one hour ahead; without store it is only a
// connection test and changes nothing. False when an argument is empty
// (nothing sent), when the call fails or the backend refuses the account.
bool Login(BackendContext& ctx, const std::string& serverAddress, const std::string& userNo,
           const std::string& passwordHash, bool store);

}  // namespace gs
