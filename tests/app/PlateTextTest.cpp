#include "app/core/PlateText.h"
#include "util/GbkText.h"

#include <gtest/gtest.h>

#include <vector>

namespace gs {
namespace {

struct FilterCase {
    const char* text;
    CharFilter mode;
    bool stop;
    const char* kept;
};

TEST(FilterCharsTest, KeepsTheClassesOfItsMode) {
    const std::vector<FilterCase> cases = {
        {"闽AR2346", CharFilter::kDigitsAndLetters, false, "AR2346"},
        {"闽AR2346", CharFilter::kDigits, false, "2346"},
        {"闽AR2346", CharFilter::kLetters, false, "AR"},
        {"闽AR2346", CharFilter::kUpperLetters, false, "AR"},
        {"闽Ar2346", CharFilter::kLowerLetters, false, "r"},
        {"闽AR2346", CharFilter::kDoubleByte, false, "闽"},
        {"闽AR2346", CharFilter::kDigits, true, ""},  // the first character is dropped at once
        {"AR2346闽", CharFilter::kDigitsAndLetters, true, "AR2346"},
        {"  1.5 t ", CharFilter::kDigits, false, "1.5"},
        {"闽A R·2346", CharFilter::kDigitsAndLetters, false, "AR2346"},
        {"闽A·2346", CharFilter::kDoubleByte, false, "闽·"},  // the double-byte middle dot stays
        {"无牌车", CharFilter::kDigitsAndLetters, false, ""},
        {"", CharFilter::kDoubleByte, false, ""},
    };
    for (const FilterCase& c : cases) {
        EXPECT_EQ(FilterChars(QString::fromUtf8(c.text), c.mode, c.stop), QString::fromUtf8(c.kept))
            << c.text << " mode " << static_cast<int>(c.mode) << (c.stop ? " stop" : "");
    }
}

TEST(FilterCharsTest, ADoubleByteCharacterCutAtTheEndIsDroppedWithoutReadingPastIt) {
    // 闽 is C3 F6 in GBK; the camera's field may end after its first byte.
    const std::string cut = Utf8ToGbk("闽AR2346闽").substr(0, 9);
    ASSERT_EQ(cut.size(), 9u);
    EXPECT_EQ(FilterGbkChars(cut, CharFilter::kDigitsAndLetters, false), "AR2346");
    EXPECT_EQ(FilterGbkChars(cut, CharFilter::kDoubleByte, false), Utf8ToGbk("闽"));
    // The walk ends at the cut byte with stop; a lone lead byte is never kept.
    EXPECT_EQ(FilterGbkChars(cut.substr(2), CharFilter::kDigitsAndLetters, true), "AR2346");
    EXPECT_EQ(FilterGbkChars(std::string(1, '\xC3'), CharFilter::kDoubleByte, false), "");
}

TEST(IsIdentifiedTest, ComparesWholePlatesWithoutCase) {
    const QStringList identified = {QString::fromUtf8("皖E0B332"), QString::fromUtf8("皖E00001")};
    EXPECT_TRUE(IsIdentified(QString::fromUtf8("皖e0b332"), identified));
    EXPECT_FALSE(IsIdentified(QString::fromUtf8("E0B332"), identified));
    EXPECT_FALSE(IsIdentified(QString::fromUtf8("皖E0B33"), identified));
    EXPECT_FALSE(IsIdentified(QString(), identified));
}

// A grid of the day holding the given car numbers, in order.
class FindDeliveryRowTest : public ::testing::Test {
  protected:
    void Load(const std::vector<const char*>& numbers) {
        std::vector<DeliveryDetail> details;
        for (const char* number : numbers) {
            DeliveryDetail d;
            d.carNumber = number;
            details.push_back(d);
        }
        grid_.LoadDetails(details, QString());
    }
    int Find(const char* plate) { return FindDeliveryRow(grid_, QString::fromUtf8(plate)); }

    StationGrid grid_;
};

TEST_F(FindDeliveryRowTest, ExactMatchFirstThenDigitsAndLetters) {
    Load({"苏AR2346", "闽AR2346", " 皖E12345 "});
    const int first = StationGrid::kFirstDataRow;
    EXPECT_EQ(Find("闽AR2346"), first + 1);  // exact beats the earlier filtered match
    EXPECT_EQ(Find("AR2346"), first);        // read without its province character
    EXPECT_EQ(Find("皖e12345"), first + 2);
    EXPECT_EQ(Find("皖E99999"), -1);
}

TEST_F(FindDeliveryRowTest, APlateWithoutDigitsOrLettersMatchesNoRowThatHasNone) {
    // A no-plate reading against ship numbers made only of Chinese characters.
    Load({"长江货轮", "皖E12345"});
    EXPECT_EQ(Find("无牌车"), -1);
    EXPECT_EQ(Find(""), -1);
    Load({"皖E12345", "无牌车"});
    EXPECT_EQ(Find("无牌车"), StationGrid::kFirstDataRow + 1);  // still found exactly
}

}  // namespace
}  // namespace gs
