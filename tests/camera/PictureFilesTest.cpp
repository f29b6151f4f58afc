/*
 * Tests how pictures are filed under the log folder. Snapshots and plate events go into per-camera
 * day folders and take their names from a fixed test clock. A picture URL is mapped to a cache
 * path, and a stored file must be a whole picture of a known format. Downloads are served by a
 * small local HTTP server and kept within the global limits that SetDownloadLimits sets. Each test
 * makes its own temporary app folder. SnapshotTest sets the clock in SetUp and clears it in
 * TearDown.
 */
#include "CameraTestSupport.h"
#include "SimPictures.h"
#include "TempAppDir.h"
#include "camera/ImageFormat.h"
#include "camera/PictureCache.h"
#include "camera/PictureFiler.h"
#include "camera/Snapshot.h"
#include "camera/Socket.h"
#include "util/AppDir.h"
#include "util/Clock.h"
#include "util/GbkText.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <thread>

namespace gs {
namespace {

using test::ListFiles;
using test::ReadFile;

// A real JPEG, so checks that a picture is whole accept it.
std::string Jpeg() {
    return MakePlatePicture("闽A12345", "蓝色");
}

// Uses libpng's simplified API to encode a 4 by 3 grey RGB image.
std::string Png() {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = 4;
    image.height = 3;
    image.format = PNG_FORMAT_RGB;
    const std::vector<unsigned char> pixels(4 * 3 * 3, 0x80);
    png_alloc_size_t size = 0;
    // The first call, with no buffer, only reports the size needed.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::string bytes(size, '\0');
    png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr);
    // Shrinks the string to the size actually written by the second call.
    bytes.resize(size);
    return bytes;
}

std::string Bmp() {
    // 2 x 2 pixels, 24 bits, rows padded to 8 bytes.
    std::string b(54 + 16, '\0');
    // Writes v little-endian at offset at, as BMP headers require.
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    // Sets the fields at their header offsets: file size, pixel data offset 54, info header size
    // 40, width and height 2, 1 plane and 24 bits per pixel.
    put32(2, static_cast<std::uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 2);
    put32(22, 2);
    b[26] = 1;
    b[28] = 24;
    return b;
}

class SnapshotTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every file in these tests gets the same timestamp prefix and lands in the same day
        // folder.
        SetClockForTesting([] { return LocalTime(2024, 5, 6, 13, 45, 10); });
    }
    void TearDown() override { SetClockForTesting(nullptr); }

    std::string DayFolder(const std::string& camera) const {
        // Pictures go to the log folder, then the camera's folder, then a year/month/day folder.
        return JoinPath(JoinPath(LogDir(), camera), "2024/05/06");
    }

    test::TempAppDir app_;
};

// The event's texts are GBK; the files must carry the plate as the operator
// reads it (UTF-8 file names, GBK in "vbr_result.txt").
TEST_F(SnapshotTest, PlateEventPicturesOfAChinesePlateAreNamedRight) {
    PlateEvent event;
    event.eventAddress = "192.168.1.64";
    event.plateText = Utf8ToGbk("闽A12345");
    event.picture = "full";
    event.platePicture = "close";
    const std::uint32_t distance = kResultRecordSize;
    // Writes kResultRecordSize at the extension offset so that the extension block is read.
    std::memcpy(event.resultRecord.data() + kExtensionFieldOffset, &distance, sizeof distance);
    const std::string extensionText = Utf8ToGbk("识别");
    // The extension block starts with GBK text that goes into the file names, and holds floats
    // from byte 108 on.
    std::memcpy(event.extensionBlock.data(), extensionText.data(), extensionText.size());
    for (int i = 0; i < kExtensionFloatCount; ++i) {
        const float value = static_cast<float>(i) / 2.0F;
        std::memcpy(event.extensionBlock.data() + 108 + 4 * i, &value, sizeof value);
    }

    const std::vector<std::string> written = SavePlateEventPictures(event);
    const std::string full = "20240506134510_识别_闽A12345.jpg";
    const std::string close = "20240506134510_识别_闽A12345_plate.jpg";
    ASSERT_EQ(written.size(), 2U);
    EXPECT_EQ(written[0], JoinPath(DayFolder("192.168.1.64"), full));
    EXPECT_EQ(written[1], JoinPath(DayFolder("192.168.1.64"), close));
    EXPECT_EQ(ReadFile(written[0]), "full");
    EXPECT_EQ(ReadFile(written[1]), "close");
    // Each float is written with six decimals and a trailing space after the full picture's name
    // and the plate.
    std::string line = full + " 闽A12345 ";
    for (int i = 0; i < kExtensionFloatCount; ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%.6f ", static_cast<double>(i) / 2.0);
        line += number;
    }
    EXPECT_EQ(ReadFile(JoinPath(DayFolder("192.168.1.64"), "vbr_result.txt")), Utf8ToGbk(line) + "\r\n")
        << "one line, for the full picture only, in GBK";
}

TEST_F(SnapshotTest, PlateEventWithoutExtensionOrPicturesFilesWhatItHas) {
    PlateEvent event;
    event.eventAddress = "192.168.1.65";
    event.plateText = Utf8ToGbk("皖E12345");
    event.platePicture = "close";
    const std::vector<std::string> written = SavePlateEventPictures(event);
    ASSERT_EQ(written.size(), 1U);
    // Without an extension the name has only the timestamp and the plate.
    EXPECT_EQ(written[0], JoinPath(DayFolder("192.168.1.65"), "20240506134510_皖E12345_plate.jpg"));
    EXPECT_EQ(ListFiles(DayFolder("192.168.1.65")),
              std::vector<std::string>{"20240506134510_皖E12345_plate.jpg"})
        << "no full picture, no vbr_result.txt";
}

// The filer writes on its own thread, in the order the events came; one
// destroyed at once first files every event it was given.
TEST_F(SnapshotTest, TheFilerFilesEveryEventItWasGivenEvenWhenEndedAtOnce) {
    const std::vector<std::string> plates = {"皖E00001", "皖E00002", "皖E00003"};
    std::vector<std::shared_future<std::vector<std::string>>> filed;
    {
        // The filer is destroyed at the end of this block, right after the last File call.
        PictureFiler filer;
        for (const std::string& plate : plates) {
            PlateEvent event;
            event.eventAddress = "192.168.1.66";
            event.plateText = Utf8ToGbk(plate);
            event.picture = "picture of " + plate;
            filed.push_back(filer.File(std::move(event)));
        }
    }
    for (size_t i = 0; i < plates.size(); ++i) {
        // Every future is already ready once the destructor returns, so the destructor files the
        // queued events before it ends.
        ASSERT_EQ(filed[i].wait_for(std::chrono::seconds(0)), std::future_status::ready) << plates[i];
        const std::vector<std::string>& paths = filed[i].get();
        ASSERT_EQ(paths.size(), 1U) << plates[i];
        EXPECT_EQ(paths[0], JoinPath(DayFolder("192.168.1.66"), "20240506134510_" + plates[i] + ".jpg"));
        EXPECT_EQ(ReadFile(paths[0]), "picture of " + plates[i]);
    }
}

TEST_F(SnapshotTest, CaptureIsNamedByTheTimeInTheCamerasDayFolder) {
    const std::string jpeg = Jpeg();
    const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
    // The camera folder comes from the address argument, and the name from the text given.
    const std::string path = SaveSnapshot(bytes, jpeg.size(), "127.0.0.11", "Capture", false, nullptr, "");
    EXPECT_EQ(path, JoinPath(DayFolder("127.0.0.11"), "20240506134510_Capture.jpg"));
    EXPECT_EQ(ReadFile(path), jpeg);
}

TEST_F(SnapshotTest, SamePlateWithinASecondGetsTheCounterAndTheVbrLineNamesThatFile) {
    const std::string pic = "picture";
    const auto* bytes = reinterpret_cast<const unsigned char*>(pic.data());
    ExtensionFloats floats{};
    for (int i = 0; i < 20; ++i) floats[static_cast<std::size_t>(i)] = static_cast<float>(i) + 0.5F;
    // The first full picture is named with the "vbr" text and writes a line. The plate picture
    // that follows passes no floats and writes none.
    SaveSnapshot(bytes, pic.size(), "127.0.0.11", "闽A12345", false, &floats, "vbr");
    SaveSnapshot(bytes, pic.size(), "127.0.0.11", "闽A12345", true, nullptr, "vbr");
    // The same name again takes counter _0, and the counted names leave the "vbr" text out.
    SaveSnapshot(bytes, pic.size(), "127.0.0.11", "闽A12345", false, &floats, "vbr");
    SaveSnapshot(bytes, pic.size(), "127.0.0.11", "闽A12345", true, nullptr, "vbr");
    EXPECT_EQ(ListFiles(DayFolder("127.0.0.11")),
              (std::vector<std::string>{
                  "20240506134510_vbr_闽A12345.jpg", "20240506134510_vbr_闽A12345_plate.jpg",
                  "20240506134510_闽A12345_0.jpg", "20240506134510_闽A12345_0_plate.jpg", "vbr_result.txt"}));
    std::string values;
    for (int i = 0; i < 20; ++i) values += std::to_string(i) + ".500000 ";
    // The second line names the counted file, so the line always matches the file it describes.
    EXPECT_EQ(GbkToUtf8(ReadFile(JoinPath(DayFolder("127.0.0.11"), "vbr_result.txt"))),
              "20240506134510_vbr_闽A12345.jpg 闽A12345 " + values + "\r\n" +
                  "20240506134510_闽A12345_0.jpg 闽A12345 " + values + "\r\n");
}

TEST_F(SnapshotTest, WhenAllTenCountersAreTakenTheLastIsReplaced) {
    // Thirteen saves of one name: the plain name and counters 0 to 9 make 11 files, and saves 12
    // and 13 overwrite _9.
    for (int i = 0; i < 13; ++i) {
        const std::string pic = "picture " + std::to_string(i);
        SaveSnapshot(reinterpret_cast<const unsigned char*>(pic.data()), pic.size(), "cam", "P", false,
                     nullptr, "");
    }
    const auto files = ListFiles(DayFolder("cam"));
    EXPECT_EQ(files.size(), 11U);
    EXPECT_EQ(ReadFile(JoinPath(DayFolder("cam"), "20240506134510_P_9.jpg")), "picture 12");
}

TEST_F(SnapshotTest, HostileFolderAndNamesStayInsideTheLogFolder) {
    const std::string pic = "x";
    const auto* bytes = reinterpret_cast<const unsigned char*>(pic.data());
    for (const std::string& folder :
         std::vector<std::string>{"..", "../../etc", "/tmp/evil", "a\\..\\..", std::string("a\0b", 3)}) {
        // Folders made of "..", absolute paths, backslashes or an embedded NUL, and names such as
        // "../../x", must all end up below the log folder.
        const std::string path = SaveSnapshot(bytes, 1, folder, "../../x", false, nullptr, "/..");
        ASSERT_FALSE(path.empty()) << folder;
        EXPECT_EQ(path.rfind(LogDir() + "/", 0), 0U) << path;
        EXPECT_EQ(path.find("/../"), std::string::npos) << path;
    }
    // Five files means each save wrote one file inside the app folder and nothing outside it.
    EXPECT_EQ(ListFiles(app_.Path()).size(), 5U);
}

TEST(PictureCachePathTest, MapsAddressesBelowTheLogFolderAndRefusesWaysOut) {
    test::TempAppDir app;
    const std::string base = "http://files.example.com";
    struct Case {
        std::string url;
        std::string path;  // below Log; empty: refused
    };
    // Paths beginning exactly upload/image/ keep their place. Other paths, or ones whose case
    // differs, go below Image/, and backslashes become slashes. Any ".." or "." segment, encoded
    // dot, encoded slash or NUL is refused, and so is the bare base. A plain path outside the base
    // is still put below Image/.
    const Case cases[] = {
        {base + "/upload/image/a.jpg", "upload/image/a.jpg"},
        {"HTTP://FILES.example.com/upload/pic/a.jpg", "Image/upload/pic/a.jpg"},
        {base + "/upload/IMAGE/a.jpg", "Image/upload/IMAGE/a.jpg"},
        {base + "\\dl\\b.png", "Image/dl/b.png"},
        {base + "/x/../../../etc/passwd", ""},
        {base + "/x/%2e%2E/%2e%2e/passwd", ""},
        {base + "/x/%252e%252e/passwd", ""},
        {base + "/a/./b.jpg", ""},
        {base + "/a/b%00.jpg", ""},
        {base + std::string("/a/b\0.jpg", 9), ""},
        {base + "/a/b%2fc.jpg", ""},
        {base, ""},
        {"/etc/passwd", "Image/etc/passwd"},
    };
    for (const Case& c : cases) {
        const std::string expected = c.path.empty() ? std::string() : JoinPath(LogDir(), c.path);
        EXPECT_EQ(PictureCachePath(c.url, base), expected) << c.url;
    }
}

TEST(ImageFormatTest, DetectsFormatsByTheirFirstTwoBytes) {
    struct Case {
        std::string bytes;
        std::string format;
    };
    // A known first two bytes is not enough on its own: a two-byte input gives "", and so does an
    // unknown pair.
    const Case cases[] = {
        {"BM.", "BMP"},
        {"\xFF\xD8\xFF", "JPEG"},
        {"\x89PN", "PNG"},
        {"GIF", "GIF"},
        {"\x0A\x05.", "PCX"},
        {"8BP", "PSD"},
        {"\x59\xA6.", "RAS"},
        {std::string("\x01\xDA.", 3), "SGI"},
        {"II*", "TIFF"},
        {"BM", ""},
        {"", ""},
        {"xyz", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DetectImageFormat(c.bytes), c.format) << c.bytes;
}

TEST(SavePictureStreamTest, StoresWholePicturesAsReceivedAndNothingElse) {
    test::TempAppDir app;
    const std::string jpeg = Jpeg();
    const std::string png = Png();
    const std::string bmp = Bmp();
    struct Case {
        std::string name;
        std::string bytes;
        bool stored;
    };
    // Cut JPEG, PNG and BMP data is refused, as are both GIF samples and a JPEG start with junk
    // after it.
    const Case cases[] = {
        {"whole.jpg", jpeg, true},      {"cut.jpg", jpeg.substr(0, jpeg.size() / 2), false},
        {"whole.png", png, true},       {"cut.png", png.substr(0, png.size() - 20), false},
        {"whole.bmp", bmp, true},       {"cut.bmp", bmp.substr(0, bmp.size() - 4), false},
        {"a.gif", "GIF89a....", false}, {"garbage.jpg", "\xFF\xD8 not a jpeg", false},
    };
    for (const Case& c : cases) {
        const std::string path = JoinPath(JoinPath(LogDir(), "deep/folder"), c.name);
        EXPECT_EQ(SavePictureStream(path, c.bytes), c.stored) << c.name;
        // A refused picture leaves no file behind, while a stored one creates the missing deep
        // folders.
        EXPECT_EQ(ReadFile(path), c.stored ? c.bytes : "") << c.name;
    }
    // A blank path is refused.
    EXPECT_FALSE(SavePictureStream("  ", jpeg));
}

// A one-thread HTTP server on loopback with canned replies.
class TinyHttpServer {
  public:
    explicit TinyHttpServer(std::map<std::string, std::string> bodies) : bodies_(std::move(bodies)) {
        std::string error;
        // Port 0 lets the kernel pick a free port, which ListenTcp stores in port_.
        listener_ = ListenTcp({"127.0.0.1", 0}, port_, error);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TinyHttpServer() {
        // Raising the wake signal makes WaitReadable return false, so Serve's loop ends and join
        // can return.
        wake_.Raise();
        thread_.join();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Atomic, because Serve counts requests on its own thread while the test reads the count.
    int Requests() const { return requests_; }

  private:
    void Serve() {
        // Serves one client at a time, until woken or until 60 s pass without a connection.
        while (WaitReadable(listener_.Get(), wake_.Fd(), 60000)) {
            UniqueFd client(::accept(listener_.Get(), nullptr, nullptr));
            std::string request;
            char buf[4096];
            // Reads until the header ends, the client closes, or 5 s pass.
            while (request.find("\r\n\r\n") == std::string::npos &&
                   WaitReadable(client.Get(), wake_.Fd(), 5000)) {
                const ssize_t n = ::recv(client.Get(), buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            ++requests_;
            // Takes the text between the fourth character and the next space, which is the path in
            // a GET request line.
            const std::string path = request.substr(4, request.find(' ', 4) - 4);
            const auto it = bodies_.find(path);
            if (path == "/stall") {
                // Promises 100 bytes but sends only 7, then waits without sending more, so only
                // the client's time limit can end the transfer.
                SendAll(client.Get(), "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", 1000);
                WaitReadable(client.Get(), wake_.Fd(), 60000);
                continue;
            }
            const std::string reply =
                it == bodies_.end()
                    ? std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                    : "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(it->second.size()) +
                          "\r\nConnection: close\r\n\r\n" + it->second;
            // Every reply closes the connection, so a response is never reused.
            SendAll(client.Get(), reply, 5000);
        }
    }

    std::map<std::string, std::string> bodies_;
    UniqueFd listener_;
    std::uint16_t port_ = 0;
    WakeSignal wake_;
    std::atomic<int> requests_{0};
    std::thread thread_;
};

TEST(FetchPictureTest, DownloadsOnceStoresOnlyPicturesAndKeepsWithinLimits) {
    test::TempAppDir app;
    const std::string jpeg = Jpeg();
    TinyHttpServer server({{"/upload/image/licence%20a.jpg", jpeg},
                           {"/upload/image/anim.gif", "GIF89a-animation"},
                           {"/upload/image/big.jpg", jpeg + std::string(4096, 'z')}});
    const std::string base = server.Url("");
    DownloadLimits limits;
    // Just above the real JPEG, so only big.jpg goes over the limit.
    limits.maxBytes = jpeg.size() + 100;
    // Ends the stalled transfer after 500 ms.
    limits.totalTimeoutMs = 500;
    SetDownloadLimits(limits);

    // The literal space is sent percent-encoded, which is the key the server holds, and is stored
    // decoded in the file name.
    const std::string path = FetchPicture(server.Url("/upload/image/licence a.jpg"), base);
    EXPECT_EQ(path, JoinPath(LogDir(), "upload/image/licence a.jpg"));
    EXPECT_EQ(ReadFile(path), jpeg);
    EXPECT_EQ(FetchPicture(server.Url("/upload/image/licence a.jpg"), base), path);
    // A second fetch finds the cached file and sends no request.
    EXPECT_EQ(server.Requests(), 1) << "the second fetch finds the file";

    for (const std::string p : {"/upload/image/anim.gif", "/upload/image/missing.jpg",
                                "/upload/image/big.jpg", "/upload/image/../../../escape.jpg"}) {
        // A GIF, a 404, an oversize body and a path that escapes all give "" and store nothing.
        EXPECT_EQ(FetchPicture(server.Url(p), base), "") << p;
    }
    std::string buffer;
    EXPECT_FALSE(DownloadToStream(server.Url("/stall"), buffer)) << "the time limit ends a stalled transfer";
    // Blank text and "null", in any case and with spaces, count as missing for both the URL and
    // the base.
    for (const std::string blank : {"", "  ", "null", " NULL "}) {
        EXPECT_EQ(FetchPicture(blank, base), "");
        EXPECT_EQ(FetchPicture(server.Url("/upload/image/licence a.jpg"), blank), "");
    }
    EXPECT_EQ(ListFiles(LogDir()), std::vector<std::string>{"upload/image/licence a.jpg"});
    // The limits are global, so they are reset to keep later tests on the defaults.
    SetDownloadLimits(DownloadLimits{});
}

}  // namespace
}  // namespace gs
