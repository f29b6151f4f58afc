/*
 * Checks the frames built for the LED board and the voice clip table. Crc16 and Crc16Bytes give
 * the check value and the two bytes that end every frame. BuildLedFrame wraps GBK text in a voice
 * or a text frame. VoiceCode and VoiceCodes turn GBK text into clip numbers.
 */
#include "camera/Crc16.h"
#include "camera/LedFrame.h"
#include "camera/VoiceTable.h"
#include "util/GbkText.h"

#include <gtest/gtest.h>

namespace gs {
namespace {

std::string Hex(const std::string& bytes) {
    // Gives two uppercase digits per byte, keeping leading zeros, as the 0A1B case shows.
    return BytesToHex(bytes);
}

TEST(Crc16Test, CheckValueOf123456789IsAppendedLowByteFirst) {
    EXPECT_EQ(Crc16("123456789"), 0x374B);
    // Crc16Bytes gives 0x37 and then 0x4B, so its two bytes read like the number from the top byte
    // down.
    EXPECT_EQ(Hex(Crc16Bytes("123456789")), "374B");
    EXPECT_EQ(Hex(std::string("\x0A\x1B", 2)), "0A1B");
}

TEST(LedFrameTest, FramesOfAbcMatchTheBoardByteForByte) {
    // Whole frames are compared, so any change to the header, option, length or CRC of either kind
    // breaks this test.
    EXPECT_EQ(Hex(BuildLedFrame("abc", VoiceFrame, 1)), "0064FFFF3004016162636795");
    EXPECT_EQ(Hex(BuildLedFrame("abc", TextFrame, 1)),
              "0064FFFF6216011501003C15010300FF000000000000000300616263931E");
}

TEST(LedFrameTest, OptionOutsideZeroToTwoIsSentAsOneOnlyInVoiceFrames) {
    struct Case {
        int kind;
        int option;
        unsigned char sent;
    };
    // Voice frames send 0 to 2 unchanged and send 5 as 1, while text frames pass 5 through.
    for (const Case& c : {Case{VoiceFrame, 5, 1}, Case{VoiceFrame, 2, 2}, Case{VoiceFrame, 0, 0},
                          Case{TextFrame, 5, 5}, Case{TextFrame, 1, 1}}) {
        const std::string frame = BuildLedFrame("x", c.kind, c.option);
        EXPECT_EQ(static_cast<unsigned char>(frame[6]), c.sent) << c.kind << " " << c.option;
        // The last two bytes must always be the CRC of everything before them.
        EXPECT_EQ(Crc16Bytes(frame.substr(0, frame.size() - 2)), frame.substr(frame.size() - 2));
    }
}

TEST(LedFrameTest, OtherKindsGiveNoFrame) {
    EXPECT_EQ(BuildLedFrame("abc", 0x31, 1), "");
}

TEST(LedFrameTest, LongTextIsCutAtAWholeCharacterSoTheLengthByteNeverWraps) {
    // 闽 is two bytes in GBK; 130 of them are 260 bytes, more than any frame carries.
    std::string text;
    for (int i = 0; i < 130; ++i) text += "闽";
    // The one-byte 'a' shifts every two-byte character to an odd offset, so a cut at an even count
    // would split one. The total is 261 bytes.
    const std::string gbk = "a" + Utf8ToGbk(text);
    struct Case {
        int kind;
        std::size_t textStart;
        std::size_t maxText;
    };
    for (const Case& c : {Case{TextFrame, 25, kMaxTextFrameText}, Case{VoiceFrame, 7, kMaxVoiceFrameText}}) {
        const std::string frame = BuildLedFrame(gbk, c.kind, 1);
        // Text starts at byte 25 in text frames and at byte 7 in voice frames, and it stops before
        // the two CRC bytes.
        const std::size_t textLength = frame.size() - c.textStart - 2;
        EXPECT_LE(textLength, c.maxText);
        EXPECT_GE(textLength, c.maxText - 1);
        EXPECT_EQ(textLength % 2, 1U) << "the one-byte 'a' and whole two-byte characters";
        // Byte 5 counts everything after the first six bytes except the two CRC bytes.
        EXPECT_EQ(static_cast<unsigned char>(frame[5]), frame.size() - 8);
        // A '?' from GbkToUtf8 is taken as a half character left at the cut.
        EXPECT_EQ(GbkToUtf8(frame.substr(c.textStart, textLength)).find('?'), std::string::npos);
    }
}

TEST(VoiceTableTest, HoldsTheCameraClipsInOrder) {
    ASSERT_EQ(VoiceTable().size(), 146U);
    EXPECT_STREQ(VoiceTable()[32], "已进场");
    EXPECT_STREQ(VoiceTable()[89], "O");
    EXPECT_STREQ(VoiceTable()[145], "此卡可用日期");
}

TEST(VoiceTableTest, CodesOfPhrasesAndTexts) {
    struct Case {
        std::string utf8;
        std::string code;
        std::string codes;
    };
    const Case cases[] = {
        {"闽A12345", " ", "121,76,1,2,3,4,5"},
        {"a", "76", "76"},
        {"已进场", "32", " , , "},
        {"已出场", "33", " , , "},
        {"京AI2345", " ", "115,76, ,2,3,4,5"},
        {"7", "7", "7"},
        {"", " ", ""},
        {"call IN", "36", "78,76,86,86, , ,88"},
    };
    for (const Case& c : cases) {
        const std::string gbk = Utf8ToGbk(c.utf8);
        EXPECT_EQ(VoiceCode(gbk), c.code) << c.utf8;
        EXPECT_EQ(VoiceCodes(gbk), c.codes) << c.utf8;
    }
}

TEST(VoiceTableTest, AHighByteInTheLastPlaceIsACharacterOfItsOwn) {
    // 0xB0 has no byte after it to pair with, so it is coded on its own as " " rather than
    // dropped.
    EXPECT_EQ(VoiceCodes(Utf8ToGbk("闽") + "\xB0"), "121, ");
}

}  // namespace
}  // namespace gs
