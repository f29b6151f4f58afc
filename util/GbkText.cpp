#include "GbkText.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <vector>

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

// The GBK form of every character of the Basic Multilingual Plane as iconv
// gives it, taken once: 0 when iconv has none, a value below 0x100 for one
// byte, else the two bytes. GBK has no state, so converting character by
// character through this table gives iconv's bytes for any text whose
// characters all have a GBK form.
class GbkTable {
  public:
    GbkTable() : codes_(0x10000, 0) {
        iconv_t cd = iconv_open("GBK", "UTF-8");
        if (cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("iconv cannot convert UTF-8 to GBK");
        for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF)
                continue;  // surrogates are no characters
            char in[3];
            size_t inLeft = cp < 0x800 ? 2 : 3;
            if (inLeft == 2) {
                in[0] = static_cast<char>(0xC0 | (cp >> 6));
                in[1] = static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                in[0] = static_cast<char>(0xE0 | (cp >> 12));
                in[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                in[2] = static_cast<char>(0x80 | (cp & 0x3F));
            }
            char out[8];
            char* inPtr = in;
            char* outPtr = out;
            size_t outLeft = sizeof out;
            const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
            const size_t written = sizeof out - outLeft;
            if (rc == 0 && inLeft == 0 && (written == 1 || written == 2)) {
                const auto b0 = static_cast<unsigned char>(out[0]);
                codes_[cp] =
                    written == 1 ? b0 : static_cast<uint16_t>(b0 << 8 | static_cast<unsigned char>(out[1]));
            }
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        iconv_close(cd);
    }

    // Converts well-formed UTF-8 whose characters all have a GBK form; false
    // (out then incomplete) on anything else, which is left to iconv.
    bool Convert(const std::string& utf8, std::string& out) const {
        out.clear();
        out.reserve(utf8.size());
        const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
        const auto* const end = p + utf8.size();
        while (p < end) {
            if (*p < 0x80) {
                const auto* run = p;
                while (p < end && *p < 0x80) ++p;
                out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
                continue;
            }
            char32_t cp = 0;
            if ((*p & 0xE0) == 0xC0 && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
                cp = static_cast<char32_t>((p[0] & 0x1F) << 6 | (p[1] & 0x3F));
                if (cp < 0x80)
                    return false;  // overlong
                p += 2;
            } else if ((*p & 0xF0) == 0xE0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 &&
                       (p[2] & 0xC0) == 0x80) {
                cp = static_cast<char32_t>((p[0] & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
                if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
                    return false;  // overlong or a surrogate
                p += 3;
            } else {
                return false;  // beyond the plane, or not UTF-8
            }
            const uint16_t code = codes_[cp];
            if (code == 0)
                return false;
            if (code >= 0x100)
                out.push_back(static_cast<char>(code >> 8));
            out.push_back(static_cast<char>(code & 0xFF));
        }
        return true;
    }

  private:
    std::vector<uint16_t> codes_;
};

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
    static const GbkTable table;
    std::string gbk;
    if (table.Convert(utf8, gbk))
        return gbk;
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
