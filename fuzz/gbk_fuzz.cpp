// Bytes of any kind through the GBK conversions and walks: the results stay
// well-formed, a cut never splits a character, and the table that speeds up
// Utf8ToGbk gives exactly what iconv gives.

#include "util/GbkText.h"

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// iconv's own conversion of a text it converts whole; false when it refuses any of it.
bool IconvToGbk(const std::string& utf8, std::string& gbk) {
    static const iconv_t cd = iconv_open("GBK", "UTF-8");
    Require(cd != reinterpret_cast<iconv_t>(-1));
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    gbk.assign(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* out = gbk.data();
    std::size_t outLeft = gbk.size();
    if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1))
        return false;
    gbk.resize(gbk.size() - outLeft);
    return true;
}

void CheckPrefix(const std::string& gbk, std::size_t maxBytes) {
    const std::size_t n = gs::GbkPrefixLength(gbk, maxBytes);
    Require(n <= maxBytes && n <= gbk.size());
    // A cut text cuts at the same place again, and one byte more room never
    // gives a shorter prefix.
    Require(gs::GbkPrefixLength(gbk.substr(0, n), maxBytes) == n);
    Require(gs::GbkPrefixLength(gbk, maxBytes + 1) >= n);
    // Only a whole double-byte character that does not fit is left out.
    Require(n == gbk.size() || n == maxBytes || n + 1 == maxBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const std::string utf8 = gs::GbkToUtf8(bytes);
    Require(gs::IsValidUtf8(utf8));
    const std::string gbk = gs::Utf8ToGbk(utf8);
    // Text read from GBK goes back to GBK and reads the same.
    Require(gs::GbkToUtf8(gbk) == utf8);
    Require(gs::IsValidUtf8(gs::GbkToUtf8(gs::Utf8ToGbk(bytes))));

    if (gs::IsValidUtf8(bytes)) {
        std::string expected;
        if (IconvToGbk(bytes, expected))
            Require(gs::Utf8ToGbk(bytes) == expected);
    }

    for (const std::size_t maxBytes : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{107},
                                       std::size_t{236}, std::size_t{254}, std::size_t{255}, size / 2}) {
        CheckPrefix(bytes, maxBytes);
    }
    return 0;
}
