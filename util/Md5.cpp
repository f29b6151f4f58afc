/*
 * Hashes the GBK bytes of the UTF-8 text with MD5 through OpenSSL's EVP_Digest and spells the
 * digest as hex.
 */
#include "Md5.h"

#include "GbkText.h"

#include <openssl/evp.h>

namespace gs {

std::string Md5Lower(const std::string& text) {
    const std::string bytes = Utf8ToGbk(text);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        // The high nibble comes first, so a byte 0xA7 gives "a7".
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0F]);
    }
    return out;
}

}  // namespace gs
