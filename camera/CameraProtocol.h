#pragma once

// The station <-> camera protocol (see docs/camera-protocol.md).
//
// TCP; the camera listens (default port kDefaultCameraPort), the station
// connects. Every message is a frame: a 12-byte header followed by a payload.
//
//   offset 0  2 bytes  magic "GC" (0x47 0x43)
//   offset 2  1 byte   protocol version (1)
//   offset 3  1 byte   message type (MessageType)
//   offset 4  4 bytes  sequence number, big-endian
//   offset 8  4 bytes  payload length, big-endian, at most kMaxPayload
//
// A frame with a wrong magic or version, or a length over the limit, is a bad
// frame: the receiver drops the connection without reading its payload.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace gs {

inline constexpr std::uint16_t kDefaultCameraPort = 9410;
inline constexpr std::size_t kFrameHeaderSize = 12;
inline constexpr std::uint8_t kProtocolVersion = 1;
inline constexpr std::uint32_t kMaxPayload = 8U * 1024U * 1024U;
// Payload limits of the station's commands (serial bytes, voice code text).
inline constexpr std::uint32_t kMaxCommandPayload = 4096;

inline constexpr std::size_t kResultRecordSize = 540;
inline constexpr std::size_t kExtensionBlockSize = 204;
// Byte position of the 32-bit extension field in a result record.
inline constexpr std::size_t kExtensionFieldOffset = 132;
inline constexpr int kEventValueCount = 12;

enum class MessageType : std::uint8_t {
    // Station to camera; each is answered by one Reply with the same sequence.
    Status = 0x01,
    OpenGate = 0x02,
    Capture = 0x03,
    Serial = 0x04,
    Broadcast = 0x05,
    Preview = 0x06,
    StationHeartbeat = 0x07,  // not answered
    // Camera to station.
    PlateEvent = 0x81,
    PreviewFrame = 0x82,
    Reply = 0x83,
    Heartbeat = 0x84,
};

// Result byte, the first payload byte of a Reply.
enum class ReplyStatus : std::uint8_t { Ok = 0, Failed = 1, Unsupported = 2 };

struct Frame {
    std::uint8_t type = 0;
    std::uint32_t sequence = 0;
    std::string payload;
};

std::string EncodeFrame(MessageType type, std::uint32_t sequence, const std::string& payload);

// Cuts frames out of a byte stream that arrives in pieces of any size.
class FrameReader {
  public:
    enum class Result { NeedMore, Frame, Bad };

    explicit FrameReader(std::uint32_t maxPayload = kMaxPayload) : maxPayload_(maxPayload) {}

    void Append(const char* data, std::size_t size);
    // Takes the next whole frame out of the buffer. Bad: the header is not a
    // frame of this protocol or announces more than the limit; the reader
    // stays bad and the connection is to be dropped.
    Result Next(Frame& frame);
    const std::string& Error() const { return error_; }

  private:
    std::uint32_t maxPayload_;
    std::string buffer_;
    std::size_t start_ = 0;
    std::string error_;
};

// A recognised plate as it travels from the camera. Texts are GBK, at most
// 255 bytes each; pictures are JPEG.
struct PlateEventMessage {
    std::string address;
    std::string plate;
    std::string colour;
    std::string picture;
    std::string platePicture;
    std::array<std::uint32_t, kEventValueCount> values{};
    bool hasRecord = false;
    std::string record;  // kResultRecordSize bytes when hasRecord
    bool hasExtension = false;
    std::string extension;  // kExtensionBlockSize bytes when hasExtension (needs hasRecord)
};

std::string EncodePlateEvent(const PlateEventMessage& event);
// False on any malformed payload (lengths beyond the payload, texts over 255
// bytes, unknown record flags, an extension block without a result record,
// trailing bytes).
bool DecodePlateEvent(const std::string& payload, PlateEventMessage& event);

std::string EncodeReply(ReplyStatus status, const std::string& data = {});

void PutU32(std::string& out, std::uint32_t value);
std::uint32_t GetU32(const char* data);

}  // namespace gs
