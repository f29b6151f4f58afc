/*
 * Tests the UTF-8/GBK converters. The cases are a round trip, replacement of unconvertible input
 * by '?', agreement with the system iconv for every code point from U+0080 to U+FFFF, and
 * GbkPrefixLength keeping double-byte characters whole. IconvGbk and Utf8Of build the iconv
 * reference and the UTF-8 input.
 */
#include "util/GbkText.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <optional>

namespace gs {
namespace {

TEST(GbkText, RoundTripsChineseText) {
    const std::string utf8 = "闽A12345 已入场";
    const std::string gbk = Utf8ToGbk(utf8);
    EXPECT_EQ(gbk, std::string("\xC3\xF6"
                               "A12345 \xD2\xD1\xC8\xEB\xB3\xA1"));
    EXPECT_EQ(GbkToUtf8(gbk), utf8);
}

TEST(GbkText, UnconvertibleCharactersBecomeQuestionMarks) {
    EXPECT_EQ(Utf8ToGbk("a\xF0\x9F\x98\x80"
                        "b"),
              "a?b");  // an emoji has no GBK form
    EXPECT_EQ(Utf8ToGbk("a\xFF"
                        "b"),
              "a?b");                     // not UTF-8 at all
    // A lead byte with no second byte converts to a single '?'.
    EXPECT_EQ(GbkToUtf8("a\xC3"), "a?");  // cut double-byte character
}

// iconv's conversion of a whole text, or nothing when iconv refuses any of it.
std::optional<std::string> IconvGbk(const std::string& utf8) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    std::string out(utf8.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // Any refusal, such as a character without a GBK form, gives nullopt. The caller then expects
    // "a?b".
    if (rc == static_cast<size_t>(-1))
        return std::nullopt;
    // Trims the unused tail of the buffer.
    out.resize(out.size() - outLeft);
    return out;
}

std::string Utf8Of(char32_t cp) {
    std::string s;
    // Code points below 0x800 take two bytes, and the rest three. For example, 0x4E2D gives E4 B8
    // AD.
    if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
    } else {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    s += static_cast<char>(0x80 | (cp & 0x3F));
    return s;
}

// The debug logs hold whole replies: their bytes must stay iconv's, character
// for character, however the conversion is done.
TEST(GbkText, EveryCharacterConvertsAsIconvConvertsIt) {
    std::string allConvertible;
    int differences = 0;
    for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
        // Surrogate code points are skipped, since they cannot stand alone in UTF-8.
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        const std::string text = "a" + Utf8Of(cp) + "b";
        const std::optional<std::string> expected = IconvGbk(text);
        // Collects every convertible character, with a small JSON-like fragment after every
        // seventh, to check one long mixed conversion as well.
        if (expected)
            allConvertible += Utf8Of(cp) + (cp % 7 == 0 ? " {\"k\":12.50}," : "");
        // Only the first five differences are reported, but all of them are counted.
        if (Utf8ToGbk(text) != expected.value_or("a?b") && ++differences <= 5)
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp);
    }
    EXPECT_EQ(differences, 0);
    ASSERT_TRUE(IconvGbk(allConvertible));
    EXPECT_EQ(Utf8ToGbk(allConvertible), *IconvGbk(allConvertible));
}

TEST(GbkText, PrefixNeverSplitsADoubleByteCharacter) {
    const std::string gbk = Utf8ToGbk("A闽B");  // 41 C3 F6 42
    // A limit of 2 would end inside the double-byte character, so the prefix stays at 1. A limit
    // of 10 is past the end and gives all 4 bytes.
    EXPECT_EQ(GbkPrefixLength(gbk, 1), 1u);
    EXPECT_EQ(GbkPrefixLength(gbk, 2), 1u);
    EXPECT_EQ(GbkPrefixLength(gbk, 3), 3u);
    EXPECT_EQ(GbkPrefixLength(gbk, 10), 4u);
}

}  // namespace
}  // namespace gs
