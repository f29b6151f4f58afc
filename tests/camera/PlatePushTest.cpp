/*
 * Checks ParsePlatePush, which reads a JSON push body through a PushMapping of JSON pointers and
 * returns a PushParse holding either a PushedPlate or a PushRefused with a refusal kind and a
 * reason text. One table of bodies drives most cases through the same checks. The fixture fixes
 * the time zone so local text times give fixed millisecond values. Further tests cover the byte
 * limit, a mapping with an invalid pointer, IsValidJsonPointer, the HTTP status of each refusal
 * and DecodeBase64Strict on its own.
 */
#include "camera/PlatePush.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace gs {
namespace {

// "/9j/4AAQSkY=" and "/9j/2wE=" are the starts of two JPEG files.
const std::string kJpegA("\xFF\xD8\xFF\xE0\x00\x10\x4A\x46", 8);
// The table compares decoded pictures against these exact bytes, so each accepted base64 text in
// it must decode to one of them.
const std::string kJpegB("\xFF\xD8\xFF\xDB\x01", 5);

// Local times are read in UTC+8 (POSIX "CST-8" needs no zone files); each
// test runs in a process of its own, so the zone does not leak.
class PlatePushTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "CST-8", 1);
        // tzset makes the new TZ take effect for the library's local time conversions at once.
        tzset();
    }
};

// One table row: a label for the trace, the body, the mapping (the default when written as {}),
// and either the expected plate or, when accepted is empty, the expected refusal kind; refusal is
// ignored for accepted rows.
struct Case {
    const char* name;
    std::string body;
    PushMapping mapping;
    std::optional<PushedPlate> accepted;  // empty when refused
    PushRefusal refusal = PushRefusal::kMalformed;
};

// The defaults stand for absent fields, so a row expecting an empty colour, zero time or empty
// pictures also covers null, empty and missing values in the body.
PushedPlate Plate(std::string plate, std::string colour = "", std::int64_t timeMs = 0,
                  std::string picture = "", std::string platePicture = "") {
    return PushedPlate{std::move(plate), std::move(colour), timeMs, std::move(picture),
                       std::move(platePicture)};
}

// Points each field into nested objects, with the time two levels deeper still, for the row whose
// body uses that shape.
PushMapping MakerMapping() {
    PushMapping mapping;
    mapping.plate = "/AlarmInfoPlate/result/PlateResult/license";
    mapping.colour = "/AlarmInfoPlate/result/PlateResult/colorName";
    mapping.time = "/AlarmInfoPlate/result/PlateResult/timeStamp/Timeval/sec";
    mapping.picture = "/AlarmInfoPlate/result/PlateResult/imageFile";
    mapping.platePicture = "/AlarmInfoPlate/result/PlateResult/imageFragmentFile";
    return mapping;
}

// With pointer escaping, ~1 reads as / and ~0 as ~, so the plate pointer reaches key "a/b" and
// then key "c~d", and the time pointer takes element 1 of the array "list"; the other fields keep
// their defaults.
PushMapping EscapedMapping() {
    PushMapping mapping;
    mapping.plate = "/a~1b/c~0d";
    mapping.time = "/list/1/t";
    return mapping;
}

// Bare arrays only, e.g. depth 3 gives [[[]]].
std::string Nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// E.g. depth 3 gives {"plate":"A1","x":[[]]}: the object plus two arrays make three levels.
std::string NestedPlate(int depth) {
    // The plate beside an array nested so that the whole body reaches the depth.
    return R"({"plate":"A1","x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// Accepted rows come first, then refused ones. Worked time: 2024-03-05 08:09:10 read in UTC+8 is
// 00:09:10 UTC, expected as 1709597350000 ms; the number or numeric string 1709597350 gives that
// same value, while 1709597350123 is kept as it is. Plate and colour lose surrounding blanks. A
// missing, null or blank plate, or a body that is no object, gives kNoPlate; wrong types, bad
// times, bad base64 and nesting that is too deep give kMalformed; pictures that do not start as
// JPEG give kNotJpeg.
std::vector<Case> Cases() {
    return {
        {"plain shape, all fields",
         R"({"plate":" 京A12345 ","colour":"蓝 ","time":"2024-03-05 08:09:10","picture":"/9j/4AAQSkY=",)"
         R"("platePicture":"/9j/2wE="})",
         {},
         Plate("京A12345", "蓝", 1709597350000, kJpegA, kJpegB)},
        {"only the plate", R"({"plate":"沪B1"})", {}, Plate("沪B1")},
        {"null fields are absent",
         R"({"plate":"A1","colour":null,"time":null,"picture":null})",
         {},
         Plate("A1")},
        {"empty picture is none", R"({"plate":"A1","picture":""})", {}, Plate("A1")},
        {"leap day local text",
         R"({"plate":"A1","time":"2024-02-29 23:59:59"})",
         {},
         Plate("A1", "", 1709222399000)},
        {"seconds number", R"({"plate":"A1","time":1709597350})", {}, Plate("A1", "", 1709597350000)},
        {"milliseconds number", R"({"plate":"A1","time":1709597350123})", {}, Plate("A1", "", 1709597350123)},
        {"seconds string", R"({"plate":"A1","time":"1709597350"})", {}, Plate("A1", "", 1709597350000)},
        {"milliseconds string",
         R"({"plate":"A1","time":"1709597350123"})",
         {},
         Plate("A1", "", 1709597350123)},
        {"data URL prefix",
         R"({"plate":"A1","picture":"data:image/jpeg;base64,/9j/4AAQSkY="})",
         {},
         Plate("A1", "", 0, kJpegA)},
        {"maker shape with nested pointers",
         R"({"AlarmInfoPlate":{"result":{"PlateResult":{"license":"粤C7","colorName":"黄",)"
         R"("timeStamp":{"Timeval":{"sec":1709597350}},"imageFile":"/9j/2wE=","imageFragmentFile":""}}}})",
         MakerMapping(), Plate("粤C7", "黄", 1709597350000, kJpegB)},
        {"escaped pointer tokens and an array index", R"({"a/b":{"c~d":"A1"},"list":[{},{"t":1709597350}]})",
         EscapedMapping(), Plate("A1", "", 1709597350000)},
        {"nesting at the limit", NestedPlate(kMaxPushNesting), {}, Plate("A1")},

        {"not JSON", R"({"plate":"A1")", {}, std::nullopt, PushRefusal::kMalformed},
        {"empty body", "", {}, std::nullopt, PushRefusal::kMalformed},
        {"nested one deeper than the limit",
         NestedPlate(kMaxPushNesting + 1),
         {},
         std::nullopt,
         PushRefusal::kMalformed},
        {"hostile nesting", Nested(100000), {}, std::nullopt, PushRefusal::kMalformed},
        {"brackets in strings do not nest",
         R"({"plate":"A1","colour":"\")" + std::string(200, '[') + R"("})",
         {},
         Plate("A1", "\"" + std::string(200, '['))},
        {"plate is a number", R"({"plate":12345})", {}, std::nullopt, PushRefusal::kMalformed},
        {"colour is an object", R"({"plate":"A1","colour":{}})", {}, std::nullopt, PushRefusal::kMalformed},
        {"picture is a number", R"({"plate":"A1","picture":5})", {}, std::nullopt, PushRefusal::kMalformed},
        {"plate missing", R"({"colour":"蓝"})", {}, std::nullopt, PushRefusal::kNoPlate},
        {"plate blank", R"({"plate":"  \t "})", {}, std::nullopt, PushRefusal::kNoPlate},
        {"plate null", R"({"plate":null})", {}, std::nullopt, PushRefusal::kNoPlate},
        {"body is not an object", R"([1,2])", {}, std::nullopt, PushRefusal::kNoPlate},
        {"time with a T",
         R"({"plate":"A1","time":"2024-03-05T08:09:10"})",
         {},
         std::nullopt,
         PushRefusal::kMalformed},
        {"time on 30 February",
         R"({"plate":"A1","time":"2024-02-30 08:09:10"})",
         {},
         std::nullopt,
         PushRefusal::kMalformed},
        {"time at hour 24",
         R"({"plate":"A1","time":"2024-03-05 24:00:00"})",
         {},
         std::nullopt,
         PushRefusal::kMalformed},
        {"negative time", R"({"plate":"A1","time":-5})", {}, std::nullopt, PushRefusal::kMalformed},
        {"fractional time",
         R"({"plate":"A1","time":1709597350.5})",
         {},
         std::nullopt,
         PushRefusal::kMalformed},
        {"time past the year 2199",
         R"({"plate":"A1","time":"7258118400000"})",
         {},
         std::nullopt,
         PushRefusal::kMalformed},
        {"text time past the year 2199",
         R"({"plate":"A1","time":"4048-03-05 08:09:10"})",
         {},
         std::nullopt,
         PushRefusal::kMalformed},
        {"time past the year 9999",
         R"({"plate":"A1","time":"99999999999999999"})",
         {},
         std::nullopt,
         PushRefusal::kMalformed},
        {"time of too many digits",
         R"({"plate":"A1","time":"999999999999999999999999"})",
         {},
         std::nullopt,
         PushRefusal::kMalformed},
        {"base64 with a foreign character",
         R"({"plate":"A1","picture":"/9j/4AAQ*kY="})",
         {},
         std::nullopt,
         PushRefusal::kMalformed},
        {"base64 with a line break",
         R"({"plate":"A1","picture":"/9j/\n4AAQSkY="})",
         {},
         std::nullopt,
         PushRefusal::kMalformed},
        {"base64 without padding",
         R"({"plate":"A1","picture":"/9j/4AAQSkY"})",
         {},
         std::nullopt,
         PushRefusal::kMalformed},
        {"base64 padding inside",
         R"({"plate":"A1","picture":"/9j=4AAQSkY="})",
         {},
         std::nullopt,
         PushRefusal::kMalformed},
        {"base64 with pad bits set",
         R"({"plate":"A1","picture":"/9j/4AAQSkZ="})",
         {},
         std::nullopt,
         PushRefusal::kMalformed},
        {"data URL that is not base64",
         R"({"plate":"A1","picture":"data:image/jpeg,abc"})",
         {},
         std::nullopt,
         PushRefusal::kMalformed},
        {"PNG picture",
         R"({"plate":"A1","picture":"iVBORw0KGgo="})",
         {},
         std::nullopt,
         PushRefusal::kNotJpeg},
        {"PNG plate picture",
         R"({"plate":"A1","platePicture":"data:image/png;base64,iVBORw0KGgo="})",
         {},
         std::nullopt,
         PushRefusal::kNotJpeg},
        {"two JPEG bytes only",
         R"({"plate":"A1","picture":"/9g="})",
         {},
         std::nullopt,
         PushRefusal::kNotJpeg},
    };
}

TEST_F(PlatePushTest, TableOfBodies) {
    for (const Case& c : Cases()) {
        // All rows share these lines, so SCOPED_TRACE adds the row's name to any failure inside
        // this iteration.
        SCOPED_TRACE(c.name);
        const PushParse result = ParsePlatePush(c.body, c.mapping);
        if (c.accepted) {
            const auto* plate = std::get_if<PushedPlate>(&result);
            // The streamed reason is evaluated only when the assertion fails, that is when result
            // holds PushRefused, so std::get cannot throw here; ASSERT also leaves the whole test,
            // skipping later rows.
            ASSERT_NE(plate, nullptr) << std::get<PushRefused>(result).reason;
            EXPECT_EQ(plate->plate, c.accepted->plate);
            EXPECT_EQ(plate->colour, c.accepted->colour);
            EXPECT_EQ(plate->timeMs, c.accepted->timeMs);
            EXPECT_EQ(plate->picture, c.accepted->picture);
            EXPECT_EQ(plate->platePicture, c.accepted->platePicture);
        } else {
            const auto* refused = std::get_if<PushRefused>(&result);
            ASSERT_NE(refused, nullptr);
            EXPECT_EQ(refused->refusal, c.refusal);
            // Every refusal must carry a readable reason besides its kind.
            EXPECT_FALSE(refused->reason.empty());
        }
    }
}

// The third argument of ParsePlatePush is a byte limit: a body whose size equals it is read, and a
// limit one byte short refuses the same valid body with kTooLarge.
TEST_F(PlatePushTest, BodyOverTheLimitIsTooLargeAndAtTheLimitIsRead) {
    const std::string body = R"({"plate":"A1"})";
    EXPECT_TRUE(std::holds_alternative<PushedPlate>(ParsePlatePush(body, {}, body.size())));
    const PushParse over = ParsePlatePush(body, {}, body.size() - 1);
    ASSERT_TRUE(std::holds_alternative<PushRefused>(over));
    EXPECT_EQ(std::get<PushRefused>(over).refusal, PushRefusal::kTooLarge);

    // The default limit is 8 MiB: a picture just under it is read.
    const std::string bigPicture = "/9j/" + std::string((kMaxPushBytes - 100) / 4 * 4, 'A');
    // bigPicture is "/9j/" plus a multiple of four characters, so it needs no padding; subtracting
    // 100 leaves room for the JSON around it, which ASSERT_LE checks.
    const std::string big = R"({"plate":"A1","picture":")" + bigPicture + R"("})";
    ASSERT_LE(big.size(), kMaxPushBytes);
    EXPECT_TRUE(std::holds_alternative<PushedPlate>(ParsePlatePush(big, {})));
    // The appended blanks are whitespace JSON allows after the value, so the body stays well
    // formed and only its size can refuse it.
    const PushParse huge = ParsePlatePush(big + std::string(kMaxPushBytes, ' '), {});
    ASSERT_TRUE(std::holds_alternative<PushRefused>(huge));
    EXPECT_EQ(std::get<PushRefused>(huge).refusal, PushRefusal::kTooLarge);
}

// The colour pointer lacks its leading slash; the body itself is fine, so the kMalformed refusal
// comes from the mapping.
TEST_F(PlatePushTest, MappingWithAnInvalidPointerRefusesAsMalformed) {
    PushMapping mapping;
    mapping.colour = "colour";
    const PushParse result = ParsePlatePush(R"({"plate":"A1"})", mapping);
    ASSERT_TRUE(std::holds_alternative<PushRefused>(result));
    EXPECT_EQ(std::get<PushRefused>(result).refusal, PushRefusal::kMalformed);
}

// Valid pointers are empty or start with /, and each ~ must be followed by 0 or 1; empty tokens,
// as in "/" and "/a//b", are allowed, while the # fragment form or a leading blank is not.
TEST(JsonPointerTest, SyntaxFollowsRfc6901) {
    struct PointerCase {
        const char* pointer;
        bool valid;
    };
    const PointerCase cases[] = {
        {"", true},          {"/", true},     {"/plate", true},   {"/a~0b/c~1d", true},
        {"/list/0/x", true}, {"/a//b", true}, {"plate", false},   {"/a~", false},
        {"/a~2b", false},    {"/~x", false},  {"#/plate", false}, {" /plate", false},
    };
    for (const PointerCase& c : cases)
        EXPECT_EQ(IsValidJsonPointer(c.pointer), c.valid) << '"' << c.pointer << '"';
    // Rows that pass {} as the mapping depend on a default PushMapping holding valid pointers in
    // all five fields.
    const PushMapping defaults;
    for (const std::string* pointer :
         {&defaults.plate, &defaults.colour, &defaults.time, &defaults.picture, &defaults.platePicture})
        EXPECT_TRUE(IsValidJsonPointer(*pointer)) << *pointer;
}

// kMalformed and kNoPlate share 400; only size and picture type get statuses of their own.
TEST(PushRefusalTest, EachRefusalHasItsHttpStatus) {
    EXPECT_EQ(HttpStatusOf(PushRefusal::kTooLarge), 413);
    EXPECT_EQ(HttpStatusOf(PushRefusal::kMalformed), 400);
    EXPECT_EQ(HttpStatusOf(PushRefusal::kNoPlate), 400);
    EXPECT_EQ(HttpStatusOf(PushRefusal::kNotJpeg), 415);
}

// DecodeBase64Strict accepts the standard alphabet with + and / only, a length that is a multiple
// of four, and at most two = signs, placed only at the end. Unused bits in the last character must
// be zero: TR== and TWF= differ from the valid TQ== and TWE= only in those bits. Worked: TWFu is
// four characters of six bits, 24 bits, which gives the three bytes Man.
TEST(Base64Test, DecodesEveryPaddingLengthAndRefusesFaults) {
    struct Base64Case {
        const char* text;
        bool valid;
        std::string bytes;
    };
    const Base64Case cases[] = {
        {"", true, ""},
        {"TWFu", true, "Man"},
        {"TWE=", true, "Ma"},
        {"TQ==", true, "M"},
        {"+/+/", true, "\xFB\xFF\xBF"},
        {"TQ=", false, ""},
        {"T===", false, ""},
        {"TQ==TWFu", false, ""},
        {"TW-u", false, ""},
        {"TW_u", false, ""},
        {"TR==", false, ""},
        {"TWF=", false, ""},
    };
    for (const Base64Case& c : cases) {
        // bytes is fresh for each case and compared only after a successful decode, so nothing is
        // assumed about it after a refusal.
        std::string bytes;
        EXPECT_EQ(DecodeBase64Strict(c.text, bytes), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

}  // namespace
}  // namespace gs
