/*
 * Builds the byte frames for the LED board: a fixed start, the kind, a length byte and the kind's
 * fields and text, closed by a CRC-16 over everything before it. LedFrameLogName maps the same
 * kinds to their log topics.
 */
#include "camera/LedFrame.h"

#include "camera/Crc16.h"
#include "util/GbkText.h"

namespace gs {
namespace {

const char kFrameStart[] = {'\x00', '\x64', '\xFF', '\xFF'};

char Byte(std::size_t value) {
    return static_cast<char>(static_cast<unsigned char>(value & 0xFFU));
}

}  // namespace

std::string BuildLedFrame(const std::string& gbkText, int kind, int option) {
    std::string frame(kFrameStart, sizeof kFrameStart);
    if (kind == TextFrame) {
        // The text is cut at a whole GBK character, so the frame never ends in half of a two-byte
        // character.
        const std::string text = gbkText.substr(0, GbkPrefixLength(gbkText, kMaxTextFrameText));
        frame.push_back(Byte(TextFrame));
        // 19 counts the option byte, the nine fixed bytes, the seven zeros, the text length byte
        // and the zero after it; a 10-byte text gives 29.
        frame.push_back(Byte(text.size() + 19));
        frame.push_back(Byte(static_cast<std::size_t>(option)));
        frame.append({'\x15', '\x01', '\x00', '\x3C', '\x15', '\x01', '\x03', '\x00', '\xFF'});
        frame.append(7, '\x00');
        frame.push_back(Byte(text.size()));
        frame.push_back('\x00');
        frame += text;
    } else if (kind == VoiceFrame) {
        const std::string text = gbkText.substr(0, GbkPrefixLength(gbkText, kMaxVoiceFrameText));
        frame.push_back(Byte(VoiceFrame));
        // The single option byte is the only fixed byte here, so a 10-byte text gives 11.
        frame.push_back(Byte(text.size() + 1));
        frame.push_back(Byte(option >= 0 && option <= 2 ? static_cast<std::size_t>(option) : 1));
        frame += text;
    } else {
        return {};
    }
    // The CRC covers the start bytes too, so it is computed only after the whole frame is built.
    return frame + Crc16Bytes(frame);
}

std::string LedFrameLogName(int kind) {
    if (kind == TextFrame)
        return "ledText";
    if (kind == VoiceFrame)
        return "ledSpeech";
    return {};
}

}  // namespace gs
