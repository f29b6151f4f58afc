#pragma once

#include <string>
#include <vector>

namespace gs {

// What the LED board behind a simulated camera makes of the bytes from the
// serial port, with texts in UTF-8.
struct BoardAction {
    enum class Kind { Shows, Says, BadFrame };
    Kind kind = Kind::Shows;
    std::string text;    // shown or spoken text; the reason for a bad frame
    bool framed = true;  // false: plain text without a frame
    int option = 0;      // the frame's option byte
};

// Decodes text frames, voice frames (checking the length byte and the CRC)
// and plain text (shown as it is).
BoardAction DecodeBoardBytes(const std::string& bytes);

// The phrases of a voice code text ("121,76,1"); a code the table lacks
// (such as the blank of a letter I) gives "?".
std::vector<std::string> VoicePhrases(const std::string& codes);

}  // namespace gs

namespace gs {

// Cuts the byte stream of a serial device server into what the board acts on
// one at a time: whole frames (by their length byte) and plain texts (up to
// the next frame start). Takes what is complete off the front of buffer;
// with settled (no more bytes came for a while) the rest is taken as well.
std::vector<std::string> TakeBoardMessages(std::string& buffer, bool settled);

class SimJournal;
// Journals what the camera's board makes of one message: "board shows" or
// "board says" with the text, or "bad board frame" with the reason.
void JournalBoardMessage(SimJournal& journal, const std::string& camera, const std::string& message);

}  // namespace gs
