/*
 * Exercises the camera wire protocol from both ends. EncodeFrame and FrameReader must agree on
 * frame boundaries however the bytes arrive, and FrameReader must refuse a bad header as soon as
 * it has one. EncodePlateEvent and DecodePlateEvent must round-trip an event and refuse damaged
 * payloads, and ParseCameraAddress must accept only dotted IPv4 text with an optional port.
 */
#include "camera/CameraProtocol.h"
#include "camera/Socket.h"

#include <gtest/gtest.h>

namespace gs {
namespace {

// Every field gets a distinct value, and the values entries become 7, 1007, 2007 and so on, so a
// swapped or shifted entry shows. Record and extension get exactly their block sizes, with both
// flags on.
PlateEventMessage SampleEvent() {
    PlateEventMessage e;
    e.address = "127.0.0.11";
    e.plate =
        "\xC3\xF6"
        "A12345";                   // 闽A12345 in GBK
    e.colour = "\xBB\xC6\xC9\xAB";  // 黄色
    e.picture = std::string("\xFF\xD8jpeg", 6);
    e.platePicture = std::string("\xFF\xD8", 2);
    for (std::size_t i = 0; i < e.values.size(); ++i) e.values[i] = static_cast<std::uint32_t>(i * 1000 + 7);
    e.hasRecord = true;
    e.record = std::string(kResultRecordSize, 'r');
    e.hasExtension = true;
    e.extension = std::string(kExtensionBlockSize, 'x');
    return e;
}

// The same three-frame stream, including an empty payload and a 100000-byte one, is fed in pieces
// of 1, 5 and 13 bytes and then whole, which splits headers and payloads at many offsets.
TEST(FrameReaderTest, CutsFramesArrivingByteByByteAndManyInOnePiece) {
    const std::string stream = EncodeFrame(MessageType::Reply, 7, EncodeReply(ReplyStatus::Ok, "data")) +
                               EncodeFrame(MessageType::Heartbeat, 0, "") +
                               EncodeFrame(MessageType::PreviewFrame, 0, std::string(100000, 'p'));
    for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{13}, stream.size()}) {
        FrameReader reader;
        std::vector<Frame> frames;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            reader.Append(stream.data() + at, std::min(piece, stream.size() - at));
            Frame f;
            FrameReader::Result r;
            while ((r = reader.Next(f)) == FrameReader::Result::Frame) frames.push_back(f);
            // After draining, the reader must ask for more rather than report Bad, even when a
            // piece ends inside a header.
            ASSERT_EQ(r, FrameReader::Result::NeedMore);
        }
        ASSERT_EQ(frames.size(), 3U) << piece;
        EXPECT_EQ(frames[0].type, static_cast<std::uint8_t>(MessageType::Reply));
        EXPECT_EQ(frames[0].sequence, 7U);
        EXPECT_EQ(frames[0].payload, EncodeReply(ReplyStatus::Ok, "data"));
        EXPECT_EQ(frames[1].payload, "");
        EXPECT_EQ(frames[2].payload.size(), 100000U);
    }
}

// Only the header bytes are appended, so a reader that waited for the announced payload would
// return NeedMore instead of Bad.
TEST(FrameReaderTest, RefusesBadHeadersAtOnceWithoutWaitingForThePayload) {
    std::string overLimit = EncodeFrame(MessageType::PreviewFrame, 0, "");
    overLimit[8] = '\x7F';  // announces about 2 GiB
    std::string badMagic = EncodeFrame(MessageType::Heartbeat, 0, "");
    badMagic[0] = 'X';
    std::string badVersion = EncodeFrame(MessageType::Heartbeat, 0, "");
    badVersion[2] = 2;
    // The payload is one byte over kMaxCommandPayload, and only its header goes to a reader built
    // with that limit.
    std::string overSmallLimit =
        EncodeFrame(MessageType::Serial, 1, std::string(kMaxCommandPayload + 1, 's'));
    struct Case {
        std::string header;
        std::uint32_t limit;
    };
    for (const Case& c :
         {Case{overLimit, kMaxPayload}, Case{badMagic, kMaxPayload}, Case{badVersion, kMaxPayload},
          Case{overSmallLimit.substr(0, kFrameHeaderSize), kMaxCommandPayload}}) {
        FrameReader reader(c.limit);
        reader.Append(c.header.data(), kFrameHeaderSize);
        Frame f;
        EXPECT_EQ(reader.Next(f), FrameReader::Result::Bad);
        EXPECT_FALSE(reader.Error().empty());
        // Once Bad, the reader stays Bad on later calls, so a broken stream cannot be resumed.
        EXPECT_EQ(reader.Next(f), FrameReader::Result::Bad) << "stays bad";
    }
}

TEST(PlateEventCodecTest, RoundTripsWithAndWithoutRecord) {
    for (const int variant : {0, 1, 2}) {
        PlateEventMessage e = SampleEvent();
        // Variant 0 clears both flags, 1 keeps only the record and 2 keeps both; SampleEvent still
        // fills record and extension, so a decoded block must be empty whenever its flag is off.
        e.hasRecord = variant >= 1;
        e.hasExtension = variant == 2;
        PlateEventMessage d;
        ASSERT_TRUE(DecodePlateEvent(EncodePlateEvent(e), d)) << variant;
        EXPECT_EQ(d.address, e.address);
        EXPECT_EQ(d.plate, e.plate);
        EXPECT_EQ(d.colour, e.colour);
        EXPECT_EQ(d.picture, e.picture);
        EXPECT_EQ(d.platePicture, e.platePicture);
        EXPECT_EQ(d.values, e.values);
        EXPECT_EQ(d.hasRecord, e.hasRecord);
        EXPECT_EQ(d.hasExtension, e.hasExtension);
        EXPECT_EQ(d.record, e.hasRecord ? e.record : "");
        EXPECT_EQ(d.extension, e.hasExtension ? e.extension : "");
    }
}

TEST(PlateEventCodecTest, RefusesMalformedPayloads) {
    const std::string good = EncodePlateEvent(SampleEvent());
    std::string hugePicture = good;
    // The full picture's length field follows the three texts.
    const std::size_t pictureLength = 1 + 10 + 1 + 8 + 1 + 4;
    hugePicture[pictureLength] = '\x7F';
    std::string badFlags = good;
    // This index is the flags byte just before the record and extension blocks, and the decoder
    // must refuse the value 0x06 there.
    badFlags[good.size() - kResultRecordSize - kExtensionBlockSize - 1] = '\x06';
    // Flags 0x02 followed by a whole extension block: every length fits, only
    // the missing result record makes it wrong.
    PlateEventMessage withoutRecord = SampleEvent();
    withoutRecord.hasRecord = false;
    withoutRecord.hasExtension = false;
    std::string extensionWithoutRecord = EncodePlateEvent(withoutRecord);
    // With both flags off the encoded payload ends in its flags byte, which is overwritten here.
    extensionWithoutRecord.back() = '\x02';
    extensionWithoutRecord += std::string(kExtensionBlockSize, 'x');
    // A payload one byte short and one a byte too long must both fail, so the decoder needs the
    // length to match exactly.
    for (const std::string& payload : {good.substr(0, good.size() - 1), good + "z", hugePicture, badFlags,
                                       extensionWithoutRecord, std::string()}) {
        PlateEventMessage d;
        EXPECT_FALSE(DecodePlateEvent(payload, d)) << payload.size();
    }
}

TEST(CameraAddressTest, AcceptsDottedIpv4WithOptionalPort) {
    struct Case {
        std::string text;
        bool ok;
        std::string host;
        std::uint16_t port;
    };
    // A port must follow the colon and lie from 1 to 65535; blanks around the text are trimmed,
    // host names and bad or missing octets are refused, and without a port the given default is
    // used.
    const Case cases[] = {
        {"127.0.0.11", true, "127.0.0.11", kDefaultCameraPort},
        {" 192.168.1.64:8000 ", true, "192.168.1.64", 8000},
        {"127.0.0.1:0", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:", false, "", 0},
        {"camera.local", false, "", 0},
        {"256.1.1.1", false, "", 0},
        {"1.2.3", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        CameraEndpoint e;
        EXPECT_EQ(ParseCameraAddress(c.text, kDefaultCameraPort, e), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(e.host, c.host);
            EXPECT_EQ(e.port, c.port);
        }
    }
}

}  // namespace
}  // namespace gs
