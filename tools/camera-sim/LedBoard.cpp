/*
 * Turns the bytes a station writes to a camera's LED board into what the board does.
 * TakeBoardMessages cuts a stream into single messages, either framed messages that begin with the
 * fixed start sequence or plain text up to the next start. DecodeBoardBytes checks a frame's
 * length byte and CRC and reads it as a voice or text frame, converting GBK to UTF-8.
 * JournalBoardMessage joins the two into a journal entry per message. VoicePhrases separately maps
 * comma-separated voice codes to phrase texts.
 */
#include "LedBoard.h"

#include "SimJournal.h"

#include "camera/Crc16.h"
#include "camera/LedFrame.h"
#include "camera/VoiceTable.h"
#include "util/GbkText.h"

namespace gs {
namespace {

constexpr std::size_t kTextFrameFixed = 25;  // bytes before the text of a text frame

BoardAction Bad(const std::string& reason) {
    return {BoardAction::Kind::BadFrame, reason, true, 0};
}

}  // namespace

BoardAction DecodeBoardBytes(const std::string& bytes) {
    static const std::string kStart("\x00\x64\xFF\xFF", 4);
    if (bytes.compare(0, kStart.size(), kStart) != 0)
        return {BoardAction::Kind::Shows, GbkToUtf8(bytes), false, 0};
    if (bytes.size() < 9)
        return Bad("frame too short");
    const auto length = static_cast<unsigned char>(bytes[5]);
    // The total must be 6 header bytes plus the length byte's count plus 2 CRC bytes, so a length
    // byte of 20 requires exactly 28 bytes.
    if (bytes.size() != 6 + static_cast<std::size_t>(length) + 2) {
        return Bad("length byte " + std::to_string(length) + " but " + std::to_string(bytes.size()) +
                   " bytes");
    }
    const std::string body = bytes.substr(0, bytes.size() - 2);
    // The CRC covers every byte except the last two, and both the received and the computed values
    // go into the bad-frame reason.
    if (Crc16Bytes(body) != bytes.substr(bytes.size() - 2)) {
        return Bad("CRC " + BytesToHex(bytes.substr(bytes.size() - 2)) + " instead of " +
                   BytesToHex(Crc16Bytes(body)));
    }
    const auto kind = static_cast<unsigned char>(bytes[4]);
    const int option = static_cast<unsigned char>(bytes[6]);
    if (kind == VoiceFrame)
        return {BoardAction::Kind::Says, GbkToUtf8(body.substr(7)), true, option};
    if (kind == TextFrame) {
        if (body.size() < kTextFrameFixed)
            return Bad("text frame too short");
        const auto textLength = static_cast<unsigned char>(bytes[23]);
        // A text frame's body is the 25 fixed bytes plus the count in byte 23. A count of 4 means
        // a 29-byte body and 31 bytes with the CRC, which also needs a length byte of 23.
        if (body.size() != kTextFrameFixed + textLength)
            return Bad("text length byte does not match the frame");
        return {BoardAction::Kind::Shows, GbkToUtf8(body.substr(kTextFrameFixed)), true, option};
    }
    return Bad("unknown frame kind " + BytesToHex(std::string(1, bytes[4])));
}

std::vector<std::string> VoicePhrases(const std::string& codes) {
    std::vector<std::string> phrases;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = codes.find(',', start);
        const std::string code =
            codes.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Only one to three decimal digits count as a code, so "007" is 7, while "1234", "a1" and
        // an empty code from ",," or a trailing comma all give "?".
        const bool number =
            !code.empty() && code.size() <= 3 && code.find_first_not_of("0123456789") == std::string::npos;
        const int value = number ? std::stoi(code) : -1;
        // A code at or past kVoiceClipCount also gives "?", so "121,76,1" always yields three
        // phrases, whatever the table holds.
        phrases.push_back(
            value >= 0 && value < kVoiceClipCount ? VoiceTable()[static_cast<std::size_t>(value)] : "?");
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return phrases;
}

}  // namespace gs

namespace gs {

std::vector<std::string> TakeBoardMessages(std::string& buffer, bool settled) {
    static const std::string kStart("\x00\x64\xFF\xFF", 4);
    std::vector<std::string> messages;
    while (!buffer.empty()) {
        std::size_t length = 0;
        // A buffer shorter than the start sequence compares unequal here and takes the text
        // branch. Since find then fails too, a partial start waits for more bytes unless settled.
        if (buffer.compare(0, kStart.size(), kStart) == 0) {
            if (buffer.size() >= 6)
                length = std::min(buffer.size(),
                                  6 + static_cast<std::size_t>(static_cast<unsigned char>(buffer[5])) + 2);
            // whole means the length byte has been read and all of its frame is present. Otherwise
            // an unsettled buffer keeps waiting, and a settled one hands over all of the rest,
            // which then decodes as a bad frame.
            const bool whole = buffer.size() >= 6 && length == 6 + static_cast<unsigned char>(buffer[5]) + 2U;
            if (!whole && !settled)
                break;
            if (!whole)
                length = buffer.size();
        } else {
            const std::size_t next = buffer.find(kStart);
            if (next == std::string::npos && !settled)
                break;
            // Text before a frame start ends at that start. For example, "AB" followed by a
            // complete frame gives two messages in one call.
            length = next == std::string::npos ? buffer.size() : next;
        }
        messages.push_back(buffer.substr(0, length));
        buffer.erase(0, length);
    }
    return messages;
}

void JournalBoardMessage(SimJournal& journal, const std::string& camera, const std::string& message) {
    const BoardAction action = DecodeBoardBytes(message);
    if (action.kind == BoardAction::Kind::BadFrame) {
        journal.Add(camera, "bad board frame", {{"reason", action.text}});
        return;
    }
    journal.Add(camera, action.kind == BoardAction::Kind::Shows ? "board shows" : "board says",
                {{"text", action.text}, {"framed", action.framed}, {"option", action.option}});
}

}  // namespace gs
