#pragma once

#include <array>
#include <string>

namespace gs {

// The voice clips stored in every lane camera, in clip order: a phrase's code
// is its position (0 to 145). Phrases are held as UTF-8.
inline constexpr int kVoiceClipCount = 146;
const std::array<const char*, kVoiceClipCount>& VoiceTable();

// Code of a GBK phrase as decimal text: the first table entry equal to it
// without regard to letter case, or " " (one blank) when there is none.
std::string VoiceCode(const std::string& gbkPhrase);

// Codes of the characters of a GBK text joined by ",". A byte of 0xA0 or more
// starts a two-byte character (taken alone in the last position); any other
// byte is a character of its own. The empty text gives the empty text.
std::string VoiceCodes(const std::string& gbkText);

}  // namespace gs
