#include "util/GbkText.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(GbkToUtf8("a\xC3"), "a?");  // cut double-byte character
}

TEST(GbkText, PrefixNeverSplitsADoubleByteCharacter) {
    const std::string gbk = Utf8ToGbk("A闽B");  // 41 C3 F6 42
    EXPECT_EQ(GbkPrefixLength(gbk, 1), 1u);
    EXPECT_EQ(GbkPrefixLength(gbk, 2), 1u);
    EXPECT_EQ(GbkPrefixLength(gbk, 3), 3u);
    EXPECT_EQ(GbkPrefixLength(gbk, 10), 4u);
}

}  // namespace
}  // namespace gs
