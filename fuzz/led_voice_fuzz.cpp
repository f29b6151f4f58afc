// Texts of any bytes on the LED board and the loudspeaker: every frame keeps
// its length byte, its text cut at a whole character and a right checksum;
// voice codes are clip numbers or the blank.

#include "camera/Crc16.h"
#include "camera/LedFrame.h"
#include "camera/VoiceTable.h"
#include "util/GbkText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

void CheckFrame(const std::string& text, int kind, int option) {
    const std::string frame = gs::BuildLedFrame(text, kind, option);
    if (kind != gs::TextFrame && kind != gs::VoiceFrame) {
        Require(frame.empty());
        return;
    }
    const bool isText = kind == gs::TextFrame;
    const std::size_t fixed = isText ? 25 : 7;  // bytes before the text
    Require(frame.size() >= fixed + 2);
    Require(frame.compare(0, 4, std::string("\x00\x64\xFF\xFF", 4)) == 0);
    Require(static_cast<unsigned char>(frame[4]) == kind);
    const std::size_t textSize = frame.size() - fixed - 2;
    Require(textSize <= (isText ? gs::kMaxTextFrameText : gs::kMaxVoiceFrameText));
    // The text is the longest whole-character prefix that fits.
    Require(textSize == gs::GbkPrefixLength(text, isText ? gs::kMaxTextFrameText : gs::kMaxVoiceFrameText));
    Require(frame.compare(fixed, textSize, text, 0, textSize) == 0);
    // The length byte counts from byte 6 to the end of the text.
    Require(static_cast<unsigned char>(frame[5]) == fixed + textSize - 6);
    const std::string body = frame.substr(0, frame.size() - 2);
    Require(gs::Crc16Bytes(body) == frame.substr(frame.size() - 2));
    if (!isText) {
        const auto sentOption = static_cast<unsigned char>(frame[6]);
        Require(sentOption <= 2 && (option < 0 || option > 2 || sentOption == option));
    }
}

void CheckCodes(const std::string& text) {
    const std::string phraseCode = gs::VoiceCode(text);
    Require(phraseCode == " " || std::stoi(phraseCode) < gs::kVoiceClipCount);
    const std::string codes = gs::VoiceCodes(text);
    if (text.empty()) {
        Require(codes.empty());
        return;
    }
    // One code for each character: a clip number or the blank.
    std::size_t count = 0;
    for (std::size_t at = 0; at <= codes.size(); ++count) {
        std::size_t end = codes.find(',', at);
        if (end == std::string::npos)
            end = codes.size();
        const std::string code = codes.substr(at, end - at);
        if (code != " ") {
            Require(!code.empty() && code.size() <= 3 &&
                    code.find_first_not_of("0123456789") == std::string::npos);
            Require(std::stoi(code) < gs::kVoiceClipCount);
        }
        at = end + 1;
    }
    Require(count <= text.size() && 2 * count >= text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // The first two bytes choose the kind and the option, the rest is the text.
    const int kinds[] = {gs::TextFrame, gs::VoiceFrame, 0x31};
    const int kind = kinds[data[0] % 3];
    const int option = static_cast<int>(static_cast<std::int8_t>(data[1]));
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    CheckFrame(text, kind, option);
    CheckFrame(gs::Utf8ToGbk(text), kind, option);
    CheckCodes(text);
    return 0;
}
