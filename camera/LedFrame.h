#pragma once

#include <cstddef>
#include <string>

namespace gs {

// Frames for the LED board with speech output behind a camera's serial port.
// Every frame starts 00 64 FF FF, then the frame kind, then the count of the
// bytes from position 6 to the end of the text, and ends with the CRC-16/MODBUS
// of all bytes before it (low-order byte first).
inline constexpr int TextFrame = 0x62;   // show a text; logged under "ledText"
inline constexpr int VoiceFrame = 0x30;  // speak a text; logged under "ledSpeech"

// The length byte counts text plus fixed bytes and must stay below 256, so a
// text frame carries at most 236 text bytes and a voice frame at most 254.
inline constexpr std::size_t kMaxTextFrameText = 236;
inline constexpr std::size_t kMaxVoiceFrameText = 254;

// Builds the frame of a GBK text. A longer text is cut at a whole GBK
// character to fit, so the length byte never wraps. Kinds other than
// TextFrame and VoiceFrame give an empty result. In a voice frame an option
// other than 0, 1 or 2 is sent as 1; a text frame carries the option as given.
std::string BuildLedFrame(const std::string& gbkText, int kind, int option);

// Log topic of a frame kind ("ledText", "ledSpeech"), empty for other kinds.
std::string LedFrameLogName(int kind);

}  // namespace gs
