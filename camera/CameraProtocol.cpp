/*
 * Builds and parses the station-to-camera wire format. EncodeFrame puts the 12-byte header in
 * front of a payload, and FrameReader buffers stream bytes and cuts whole frames out of them; it
 * stays bad after the first invalid header. A plate event is written field by field: three
 * one-byte-length texts, two 32-bit-length pictures, the twelve values, a flags byte, then the
 * optional fixed-size record and extension. DecodePlateEvent reads these back in the same order
 * through PayloadCursor. Every integer written here goes through PutU32 and GetU32, big-endian.
 */
#include "camera/CameraProtocol.h"

#include "util/GbkText.h"

namespace gs {
namespace {

// Texts carry a one-byte length prefix, so 255 is the largest length it can express.
constexpr std::size_t kMaxText = 255;
constexpr std::uint8_t kRecordFlag = 0x01;
constexpr std::uint8_t kExtensionFlag = 0x02;

// Reads the fields of a payload in order; any overrun marks it failed.
class PayloadCursor {
  public:
    // Keeps a reference to the payload, so the payload must outlive the cursor.
    explicit PayloadCursor(const std::string& payload) : data_(payload) {}

    bool Bytes(std::size_t count, std::string& out) {
        // Comparing the remaining size avoids computing pos_ + count, which a huge count from U32
        // could overflow. Once failed, every later read fails and yields 0 or nothing, so the
        // decoder can read all fields unconditionally and check once at the end.
        if (failed_ || data_.size() - pos_ < count) {
            failed_ = true;
            return false;
        }
        out.assign(data_, pos_, count);
        pos_ += count;
        return true;
    }
    std::uint8_t U8() {
        std::string b;
        return Bytes(1, b) ? static_cast<std::uint8_t>(b[0]) : 0;
    }
    std::uint32_t U32() {
        std::string b;
        return Bytes(4, b) ? GetU32(b.data()) : 0;
    }
    // Only true when no read overran and every byte was consumed, so trailing bytes make the
    // payload invalid.
    bool AtEnd() const { return !failed_ && pos_ == data_.size(); }

  private:
    const std::string& data_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

void PutText(std::string& out, const std::string& text) {
    // The length byte pushed next is the size of this cut prefix, not of the original text.
    const std::string cut = text.substr(0, GbkPrefixLength(text, kMaxText));
    out.push_back(static_cast<char>(cut.size()));
    out += cut;
}

void PutBlob(std::string& out, const std::string& blob) {
    PutU32(out, static_cast<std::uint32_t>(blob.size()));
    out += blob;
}

}  // namespace

void PutU32(std::string& out, std::uint32_t value) {
    // Most significant byte first: 0x0102032C becomes 01 02 03 2C.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFFU));
    }
}

std::uint32_t GetU32(const char* data) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        // The unsigned char cast keeps bytes of 0x80 and above from sign-extending. Example: 00 00
        // 01 2C gives 300.
        value = (value << 8) | static_cast<unsigned char>(data[i]);
    }
    return value;
}

std::string EncodeFrame(MessageType type, std::uint32_t sequence, const std::string& payload) {
    // Bytes 0 to 3 are magic, version and type. Sequence (4) and length (8) follow, making
    // kFrameHeaderSize.
    std::string frame{'G', 'C', static_cast<char>(kProtocolVersion), static_cast<char>(type)};
    PutU32(frame, sequence);
    PutU32(frame, static_cast<std::uint32_t>(payload.size()));
    return frame + payload;
}

void FrameReader::Append(const char* data, std::size_t size) {
    // When every buffered byte has been consumed, the buffer is reset before appending, so it does
    // not grow across frames.
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    buffer_.append(data, size);
}

FrameReader::Result FrameReader::Next(Frame& frame) {
    // The error is sticky: after one bad header, every later call reports Bad.
    if (!error_.empty())
        return Result::Bad;
    const std::size_t available = buffer_.size() - start_;
    if (available < kFrameHeaderSize)
        return Result::NeedMore;
    const char* header = buffer_.data() + start_;
    if (header[0] != 'G' || header[1] != 'C') {
        error_ = "bad magic";
        return Result::Bad;
    }
    if (static_cast<std::uint8_t>(header[2]) != kProtocolVersion) {
        error_ = "unsupported version " + std::to_string(static_cast<unsigned char>(header[2]));
        return Result::Bad;
    }
    // The announced length is checked before waiting for the payload, so an oversized frame fails
    // at once instead of being buffered.
    const std::uint32_t length = GetU32(header + 8);
    if (length > maxPayload_) {
        error_ = "payload of " + std::to_string(length) + " bytes over the limit";
        return Result::Bad;
    }
    if (available < kFrameHeaderSize + length)
        return Result::NeedMore;
    frame.type = static_cast<std::uint8_t>(header[3]);
    frame.sequence = GetU32(header + 4);
    frame.payload.assign(buffer_, start_ + kFrameHeaderSize, length);
    // Frames are consumed by advancing start_. Erasing happens only below, when over 64 KiB is
    // consumed and that is more than half the buffer. Example: start_ 70000 of 100000 erases 70000
    // and keeps 30000.
    start_ += kFrameHeaderSize + length;
    if (start_ > 65536 && start_ * 2 > buffer_.size()) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    return Result::Frame;
}

std::string EncodePlateEvent(const PlateEventMessage& event) {
    std::string out;
    out.reserve(64 + event.picture.size() + event.platePicture.size() + kResultRecordSize +
                kExtensionBlockSize);
    PutText(out, event.address);
    PutText(out, event.plate);
    PutText(out, event.colour);
    PutBlob(out, event.picture);
    PutBlob(out, event.platePicture);
    for (const std::uint32_t v : event.values) PutU32(out, v);
    std::uint8_t flags = 0;
    if (event.hasRecord)
        flags |= kRecordFlag;
    // The extension flag is only set together with the record, matching the decoder, which rejects
    // 0x02 alone.
    if (event.hasRecord && event.hasExtension)
        flags |= kExtensionFlag;
    out.push_back(static_cast<char>(flags));
    if (event.hasRecord) {
        std::string record = event.record;
        // The record is padded with zeros or truncated to exactly kResultRecordSize, so the
        // decoder can read a fixed size.
        record.resize(kResultRecordSize, '\0');
        out += record;
    }
    if ((flags & kExtensionFlag) != 0) {
        std::string extension = event.extension;
        extension.resize(kExtensionBlockSize, '\0');
        out += extension;
    }
    return out;
}

bool DecodePlateEvent(const std::string& payload, PlateEventMessage& event) {
    PayloadCursor in(payload);
    in.Bytes(in.U8(), event.address);
    in.Bytes(in.U8(), event.plate);
    in.Bytes(in.U8(), event.colour);
    in.Bytes(in.U32(), event.picture);
    in.Bytes(in.U32(), event.platePicture);
    for (std::uint32_t& v : event.values) v = in.U32();
    const std::uint8_t flags = in.U8();
    if ((flags & ~(kRecordFlag | kExtensionFlag)) != 0 || flags == kExtensionFlag)
        return false;
    event.hasRecord = (flags & kRecordFlag) != 0;
    event.hasExtension = (flags & kExtensionFlag) != 0;
    // Cleared first so that strings from an earlier use of event do not survive when a flag is
    // absent.
    event.record.clear();
    event.extension.clear();
    if (event.hasRecord)
        in.Bytes(kResultRecordSize, event.record);
    if (event.hasExtension)
        in.Bytes(kExtensionBlockSize, event.extension);
    return in.AtEnd();
}

std::string EncodeReply(ReplyStatus status, const std::string& data) {
    // A Reply payload is the status byte followed by any data.
    return std::string(1, static_cast<char>(status)) + data;
}

}  // namespace gs
