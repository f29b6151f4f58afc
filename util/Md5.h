#pragma once

#include <string>

namespace gs {

// MD5 (RFC 1321) of the text as 32 lower-case hex digits. The backend expects
// the digest of the single-byte (GBK) form, so UTF-8 text is converted first.
std::string Md5Lower(const std::string& text);

}  // namespace gs
