#include "TempAppDir.h"
#include "app/core/PlateText.h"
#include "util/Clock.h"
#include "util/GbkText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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

// A grid of the day holding the given car numbers, in order, in a station
// folder of its own (FindDeliveryRow writes the debug log there).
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
    // The day's "emissionStandards" debug log so far (UTF-8).
    std::string EntryLog() const {
        return GbkToUtf8(
            test::ReadFile(dir_.File("Log/Debug/emissionStandards_" + FileDate(Now()) + ".txt")));
    }

    test::TempAppDir dir_;
    StationGrid grid_;
};

TEST_F(FindDeliveryRowTest, ExactMatchFirstThenDigitsAndLetters) {
    Load({"苏AR2346", "闽AR2346", " 皖E12345 "});
    const int first = StationGrid::kFirstDataRow;
    EXPECT_EQ(Find("闽AR2346"), first + 1);  // exact beats the filtered match
    EXPECT_EQ(Find("苏AR2346"), first);
    EXPECT_EQ(Find("E12345"), first + 2);  // read without its province character
    EXPECT_EQ(Find("皖e12345"), first + 2);
    EXPECT_EQ(Find("皖E99999"), -1);
}

// A plate read without its province character against the day's numbers.
struct WithoutProvinceCase {
    std::vector<const char*> numbers;
    const char* plate;
    int row;          // offset from the first data row; -1: no row
    const char* log;  // the debug log's line (after the time); empty: nothing logged
};

TEST_F(FindDeliveryRowTest, APlateThatFitsTheNumbersOfTwoVehiclesMatchesNone) {
    const std::vector<WithoutProvinceCase> cases = {
        {{"闽A00060", "皖A00060", "苏E12345"},
         "A00060",
         -1,
         "A00060 对应多个车号：闽A00060(第2行)、皖A00060(第3行)，不能确定是哪一辆"},
        {{"苏E12345", "闽A00060", "皖A00060"},
         "a00060",
         -1,
         "a00060 对应多个车号：闽A00060(第3行)、皖A00060(第4行)，不能确定是哪一辆"},
        {{"闽A00060", "苏E12345", "皖A 00060", "闽a00060"},
         "A·00060",
         -1,
         "A·00060 对应多个车号：闽A00060(第2行)、皖A 00060(第4行)、闽a00060(第5行)，不能确定是哪一辆"},
        {{"闽A00060", "皖A00060"}, "皖A00060", 1, ""},            // the exact pass decides
        {{"闽A00060", "苏E12345"}, "A00060", 0, ""},              // one vehicle fits
        {{"苏E12345", "闽A00060", "闽A00060"}, "A00060", 1, ""},  // two deliveries of one vehicle
        {{"闽A00060", "皖A00061"}, "A00061", 1, ""},
        {{"闽A00060", "皖A00060"}, "A0006", -1, ""},
    };
    for (const WithoutProvinceCase& c : cases) {
        Load(c.numbers);
        const size_t logged = EntryLog().size();
        const int expected = c.row < 0 ? -1 : StationGrid::kFirstDataRow + c.row;
        EXPECT_EQ(Find(c.plate), expected) << c.plate << " among " << c.numbers.size() << " rows";
        const std::string added = EntryLog().substr(logged);
        if (*c.log == '\0') {
            EXPECT_EQ(added, "") << c.plate;
        } else {
            // One line: "YYYY-MM-DD HH:MM:SS " + text + CR LF.
            EXPECT_EQ(added.substr(std::min<size_t>(added.size(), 20)), std::string(c.log) + "\r\n")
                << c.plate;
        }
    }
}

TEST_F(FindDeliveryRowTest, APlateWithoutDigitsOrLettersMatchesNoRowThatHasNone) {
    // A no-plate reading against ship numbers made only of Chinese characters.
    Load({"长江货轮", "皖E12345"});
    EXPECT_EQ(Find("无牌车"), -1);
    EXPECT_EQ(Find(""), -1);
    Load({"皖E12345", "无牌车"});
    EXPECT_EQ(Find("无牌车"), StationGrid::kFirstDataRow + 1);  // still found exactly
}

// MATCHTOLERANCE=1: a plate misread by one confusable character, against the
// day's numbers; the identified vehicles are 皖E00001 and 皖E0B332.
struct ConfusedCase {
    std::vector<const char*> numbers;
    const char* plate;
    int row;          // offset from the first data row; -1: no row
    const char* log;  // the debug log's line (after the time); empty: nothing logged
};

TEST_F(FindDeliveryRowTest, AMisreadConfusableCharacterIsForgivenOnlyWhenAsked) {
    const QStringList identified = {QStringLiteral("皖E00001"), QString::fromUtf8("皖E0B332")};
    const PlateMatching tolerant{true, &identified};
    const std::vector<ConfusedCase> cases = {
        {{"苏E12345", "苏B9A512"},
         "苏B9A5I2",
         1,
         "苏B9A5I2 按易混字符匹配为 苏B9A512(第3行)"},                               // 1 read as I
        {{"苏B9A512"}, "苏89A512", 0, "苏89A512 按易混字符匹配为 苏B9A512(第2行)"},  // B read as 8
        {{"皖EK9031"}, "EK9O31", 0, "EK9O31 按易混字符匹配为 皖EK9031(第2行)"},  // no province, and O for 0
        {{"皖EK9031"}, "EK9Q3I", -1, ""},               // two characters misread: another vehicle
        {{"皖EK9031"}, "皖EK9731", -1, ""},             // another digit is another truck
        {{"皖EK9031"}, "皖EK90311", -1, ""},            // a character more
        {{"皖EK9031", "皖EK9O31"}, "皖EK9031", 0, ""},  // the exact plate always wins
        {{"皖EK9031", "苏EK9D31"},
         "皖EK9Q31",
         -1,
         "皖EK9Q31 按易混字符对应多个车号：皖EK9031(第2行)、苏EK9D31(第3行)，不能确定是哪一辆"},  // a tie
        {{"皖EK9031", "皖EK9031"},
         "皖EK9O31",
         0,
         "皖EK9O31 按易混字符匹配为 皖EK9031(第2行)、皖EK9031(第3行)"},
        {{"皖E00001"}, "皖E0000I", -1, ""},             // an identified vehicle's number is never matched so
        {{"皖E0B332", "苏E08332"}, "皖E08332", 1, ""},  // ... while the row of another is, exactly
    };
    for (const ConfusedCase& c : cases) {
        Load(c.numbers);
        const int expected = c.row < 0 ? -1 : StationGrid::kFirstDataRow + c.row;
        // Without the option only the first two passes match: nothing the third logs.
        EXPECT_EQ(Find(c.plate), *c.log == '\0' ? expected : -1) << "without the option: " << c.plate;
        const size_t logged = EntryLog().size();
        EXPECT_EQ(FindDeliveryRow(grid_, QString::fromUtf8(c.plate), tolerant), expected) << c.plate;
        const std::string added = EntryLog().substr(logged);
        if (*c.log == '\0') {
            EXPECT_EQ(added, "") << c.plate;
        } else {
            EXPECT_EQ(added.substr(std::min<size_t>(added.size(), 20)), std::string(c.log) + "\r\n")
                << c.plate;
        }
    }
}

}  // namespace
}  // namespace gs
