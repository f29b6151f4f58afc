#include "GbkText.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace gs {
namespace {

// Converts with iconv; an invalid or unconvertible input sequence is replaced
// by '?' and the conversion carries on after it.
std::string Convert(const char* to, const char* from, const std::string& input, size_t badStep) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    std::string out;
    out.reserve(input.size() * 2);
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char buf[1024];
    while (inLeft > 0) {
        char* outPtr = buf;
        size_t outLeft = sizeof buf;
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buf, static_cast<size_t>(outPtr - buf));
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL (truncated sequence at the end): skip and mark it.
            size_t skip = badStep;
            if (errno == EILSEQ && std::string(from) == "UTF-8") {
                // Skip one whole UTF-8 character when it is well-formed but unmappable.
                const auto lead = static_cast<unsigned char>(*in);
                skip = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
                for (size_t i = 1; i < skip && i < inLeft; ++i) {
                    if ((static_cast<unsigned char>(in[i]) & 0xC0) != 0x80) {
                        skip = i;
                        break;
                    }
                }
            }
            if (skip > inLeft)
                skip = inLeft;
            in += skip;
            inLeft -= skip;
            out.push_back('?');
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

bool IsAscii(const std::string& s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

}  // namespace

std::string Utf8ToGbk(const std::string& utf8) {
    if (IsAscii(utf8))
        return utf8;
    return Convert("GBK", "UTF-8", utf8, 1);
}

std::string GbkToUtf8(const std::string& gbk) {
    if (IsAscii(gbk))
        return gbk;
    return Convert("UTF-8", "GBK", gbk, 1);
}

size_t GbkPrefixLength(const std::string& gbk, size_t maxBytes) {
    size_t i = 0;
    while (i < gbk.size()) {
        const auto c = static_cast<unsigned char>(gbk[i]);
        const size_t width = (c >= 0x81 && c <= 0xFE && i + 1 < gbk.size()) ? 2 : 1;
        if (i + width > maxBytes)
            break;
        i += width;
    }
    return i;
}

bool IsValidUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > text.size())
            return false;
        for (size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += n;
    }
    return true;
}

}  // namespace gs
