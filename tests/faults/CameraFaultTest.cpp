// Camera faults against the running lanes: frames that arrive split, merged,
// oversized, garbled or cut short, a camera that never answers, four cameras
// at once, and hostile texts from a camera. "Nothing lost": every whole plate
// event reaches the lane workflow exactly once (StationCore::lanePlate), a
// broken frame never becomes an event, and the link comes back for the next.

#include "SimulatedSite.h"
#include "camera/CameraProtocol.h"
#include "util/GbkText.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <map>
#include <set>
#include <thread>

namespace gs {
namespace {

namespace fs = std::filesystem;

constexpr int kExit1Code = 11;

class CameraFaultTest : public test::SimulatedSite {
  protected:
    CameraFaultTest()
        : SimulatedSite(test::SiteCameras{{"127.0.0.51", "127.0.0.52", "127.0.0.61", "127.0.0.62"}}) {}

    SimCamera& Camera(int lane) { return *cameras_.Find(kNames[lane]); }
    SimPlate Reading(const char* text) {
        SimPlate p;
        p.plate = text;
        return p;
    }
    // Plates (UTF-8) of the events the lane workflow took up from a lane, in order.
    std::vector<std::string> HandledPlates(int laneCode) {
        std::vector<std::string> plates;
        for (const auto& args : handled_) {
            if (args[0].toInt() == laneCode)
                plates.push_back(GbkToUtf8(args[1].value<PlateEvent>().plateText));
        }
        return plates;
    }
    size_t Count(const char* event, int lane) { return cameras_.Journal().Find(event, kNames[lane]).size(); }
    // Waits until the station holds a new connection to the lane's camera.
    bool Reconnected(int lane, size_t connectedBefore) {
        return WaitUntil(
            [&] { return Count("connected", lane) > connectedBefore && Camera(lane).Connections() == 1; });
    }
};

// A plate event's frame delivered in a faulty way, between two whole events.
struct FrameFault {
    const char* name;
    // Sends the first event (and maybe the second) the faulty way.
    std::function<void(SimCamera&, const std::string& first, const std::string& second)> deliver;
    std::vector<std::string> handled;  // of "皖EF0001" (first) and "皖EF0002" (second)
    bool dropsLink;
};

std::ostream& operator<<(std::ostream& os, const FrameFault& f) {
    return os << f.name;
}

std::string HeaderOf(MessageType type, std::uint32_t length) {
    std::string frame = EncodeFrame(type, 7, std::string());
    for (int i = 0; i < 4; ++i)
        frame[8 + static_cast<size_t>(i)] = static_cast<char>((length >> (24 - 8 * i)) & 0xFF);
    return frame;
}

const FrameFault kFrameFaults[] = {
    {"split in pieces with pauses",
     [](SimCamera& c, const std::string& first, const std::string& second) {
         c.SendInPieces(first, {1, 5, 12, 13, 300, first.size() / 2}, 30);
         c.SendInPieces(second, {second.size() - 1}, 30);
     },
     {"皖EF0001", "皖EF0002"},
     false},
    {"two frames in one write",
     [](SimCamera& c, const std::string& first, const std::string& second) { c.SendRaw(first + second); },
     {"皖EF0001", "皖EF0002"},
     false},
    {"oversized frame",
     [](SimCamera& c, const std::string& first, const std::string&) {
         c.SendRaw(HeaderOf(MessageType::PlateEvent, kMaxPayload + 1) + first);
     },
     {},
     true},
    {"garbled plate event",
     [](SimCamera& c, const std::string&, const std::string&) {
         c.SendRaw(EncodeFrame(MessageType::PlateEvent, 9, std::string(100, 'x')));
     },
     {},
     true},
    {"wrong magic",
     [](SimCamera& c, const std::string& first, const std::string&) { c.SendRaw("XC" + first.substr(2)); },
     {},
     true},
    {"cut in its payload, then closed",
     [](SimCamera& c, const std::string& first, const std::string&) {
         c.SendRaw(first.substr(0, first.size() / 2));
         c.DropConnections();
     },
     {},
     true},
    {"cut in its header, then closed",
     [](SimCamera& c, const std::string& first, const std::string&) {
         c.SendRaw(first.substr(0, 7));
         c.DropConnections();
     },
     {},
     true},
    {"split, the link dropped before its last piece",
     [](SimCamera& c, const std::string& first, const std::string&) {
         c.SendInPieces(first.substr(0, first.size() - 20), {12, 400}, 30);
         c.DropConnections();
     },
     {},
     true},
};

class FrameFaultTest : public CameraFaultTest, public ::testing::WithParamInterface<FrameFault> {};

TEST_P(FrameFaultTest, WholeEventsAreHandledOnceAndBrokenOnesNever) {
    const FrameFault& f = GetParam();
    Start();
    SimCamera& camera = Camera(kExit1);
    const size_t connected = Count("connected", kExit1);
    const std::string first = camera.PlateFrame(Reading("皖EF0001"));
    const std::string second = camera.PlateFrame(Reading("皖EF0002"));
    f.deliver(camera, first, second);
    if (f.dropsLink)
        ASSERT_TRUE(Reconnected(kExit1, connected));
    else
        ASSERT_TRUE(WaitUntil([&] { return HandledPlates(kExit1Code).size() >= f.handled.size(); }));
    // The next event after the fault is handled: then nothing else is on its way.
    ASSERT_EQ(camera.SendPlate(Reading("皖EF0003")), 1);
    ASSERT_TRUE(WaitUntil([&] {
        const auto plates = HandledPlates(kExit1Code);
        return !plates.empty() && plates.back() == "皖EF0003";
    }));
    QCoreApplication::processEvents();
    std::vector<std::string> expected = f.handled;
    expected.push_back("皖EF0003");
    EXPECT_EQ(HandledPlates(kExit1Code), expected);
    EXPECT_EQ(Count("connected", kExit1), connected + (f.dropsLink ? 1 : 0));
    // What the exit board showed: each handled plate once, nothing of a broken event.
    for (const char* plate : {"皖EF0001", "皖EF0002", "皖EF0003"}) {
        const bool wasHandled = std::find(expected.begin(), expected.end(), plate) != expected.end();
        if (wasHandled) {
            EXPECT_TRUE(Journalled("board shows", kExit1, plate)) << plate;
        }
        size_t shown = 0;
        for (const std::string& text : Texts("board shows", kExit1)) shown += text == plate;
        EXPECT_EQ(shown, wasHandled ? 1u : 0u) << plate;
    }
    EXPECT_EQ(handled_.size(), static_cast<qsizetype>(expected.size()));  // no other lane saw anything
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameFaultTest, ::testing::ValuesIn(kFrameFaults),
                         [](const auto& param) { return "Case" + std::to_string(param.index); });

// A camera whose first answer on a new connection comes late sends a plate at
// once: the event waits for that answer (the camera is online from then on)
// and is handled. The window ignores events of a camera that is not online,
// so without the wait the plate was lost.
TEST_F(CameraFaultTest, APlateSentBeforeTheCamerasFirstAnswerOnANewConnectionIsHandled) {
    Start();
    SimCamera& camera = Camera(kExit1);
    const size_t connected = Count("connected", kExit1);
    camera.SetReplyDelay(250);  // late, but within what the link waits for a first answer
    camera.DropConnections();
    ASSERT_TRUE(Reconnected(kExit1, connected));
    ASSERT_EQ(camera.SendPlate(Reading("皖EF0004")), 1);
    ASSERT_TRUE(WaitUntil([&] { return !HandledPlates(kExit1Code).empty(); }));
    EXPECT_EQ(HandledPlates(kExit1Code), std::vector<std::string>{"皖EF0004"});
    EXPECT_TRUE(Journalled("board shows", kExit1, "皖EF0004"));
}

TEST_F(CameraFaultTest, ACameraThatNeverAnswersDoesNotHangTheLanes) {
    Start();
    Camera(kEntry1).SetReplyDelay(SimCamera::kNeverReply);
    Plate(kEntry1, "苏E9T337");  // returns: the window thread did not hang
    // The note printed and reported; the unanswered camera is said on the status line.
    EXPECT_EQ(office_.LinesStartingWith("PrintOutActiveSheet").size(), 1u);
    EXPECT_EQ(Bodies("api/deliver/print").size(), 1u);
    // The barrier command is handed over without waiting for its answer: the camera got it.
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 1, 5000, "entry1"));
    // The other entry camera still works: the next vehicle at entry2 is let in there.
    Plate(kEntry2, "皖EC1087");
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 1, 5000, "entry2"));
    EXPECT_EQ(Bodies("api/deliver/print").size(), 2u);
}

TEST_F(CameraFaultTest, FourCamerasSendingAtOnceFromTheirOwnThreadsHaveEveryEventHandledOnceInOrder) {
    Start("PRINTFLAG=1\r\n");
    const std::map<int, std::vector<const char*>> plates = {
        {kEntry1, {"苏E9T337", "皖E77021", "皖E77022"}},
        {kEntry2, {"皖EC1087", "皖E77023", "皖E77024"}},
        {kExit1, {"鲁Q3L118", "皖E77025", "皖E77026"}},
        {kExit2, {"皖EH5920", "皖E77027", "皖E77028"}},
    };
    std::vector<std::thread> senders;
    for (const auto& [lane, list] : plates) {
        senders.emplace_back([this, lane = lane, list = list] {
            for (const char* plate : list) Camera(lane).SendPlate(Reading(plate));
        });
    }
    for (std::thread& t : senders) t.join();
    ASSERT_TRUE(WaitUntil([&] { return handled_.size() >= 12; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(handled_.size(), 12);
    const std::map<int, int> laneCodes = {{kEntry1, 1}, {kEntry2, 2}, {kExit1, 11}, {kExit2, 12}};
    for (const auto& [lane, list] : plates)
        EXPECT_EQ(HandledPlates(laneCodes.at(lane)), std::vector<std::string>(list.begin(), list.end()))
            << kNames[lane];
    // Every exit plate was shown on both exit boards, and the printed ones departed.
    for (const int lane : {kExit1, kExit2}) {
        for (const int from : {kExit1, kExit2}) {
            for (const char* plate : plates.at(from))
                EXPECT_TRUE(Journalled("board shows", lane, plate)) << kNames[lane] << " " << plate;
        }
    }
    EXPECT_EQ(Bodies("api/deliver/edit_flag").size(), 2u);
    // Each registered truck printed and reported once.
    EXPECT_EQ(office_.LinesStartingWith("PrintOutActiveSheet").size(), 2u);
    const auto reports = Bodies("api/deliver/print");
    EXPECT_EQ(reports.size(), 2u);
    for (const char* plate : {"苏E9T337", "皖EC1087"}) {
        const int row = RowOf(plate);
        ASSERT_GE(row, 0) << plate;
        const std::string detailId = core_.Grid().Cell(row, kColDetailId).toStdString();
        size_t reported = 0;
        for (const std::string& body : reports) reported += body.find(detailId) != std::string::npos;
        EXPECT_EQ(reported, 1u) << plate;
    }
}

// ---- Hostile texts from a camera ---------------------------------------------

// Every file below a folder, by path relative to it.
std::set<std::string> FilesBelow(const std::string& folder) {
    std::set<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        files.insert(fs::relative(it->path(), folder).string());
    }
    return files;
}

// Names in a folder (not below it) that carry a piece of the hostile texts.
std::set<std::string> HostileNamesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (const char* marker : {"escaped", "ext", "passwd", "AAAA"})
            if (name.find(marker) != std::string::npos)
                names.insert(name);
    }
    return names;
}

TEST_F(CameraFaultTest, HostilePlateAndColourTextsWriteNothingOutsideLogAndBin) {
    Start();
    // Other programs use the temporary folder too: only names made of the texts below count.
    const fs::path parent = fs::path(dir_.Path()).parent_path();
    const std::set<std::string> parentBefore = HostileNamesIn(parent);
    const std::set<std::string> grandparentBefore = HostileNamesIn(parent.parent_path());
    const std::string nul("AB\0/../CD", 9);
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"../../../escaped", "../../x"},
        {"..\\..\\..\\escaped", "..\\x"},
        {"%2e%2e%2f%2e%2e%2fescaped", "%2F"},
        {"..%c0%af..%c0%afescaped", "蓝"},
        {nul, std::string("\0../", 4)},
        {"\xff\xfe\x81/..\x80\x80", "\xa1/\xff"},
        {std::string(300, 'A'), std::string(300, '.')},
        {"..", "."},
        {"/etc/passwd", "/tmp"},
    };
    size_t expected = 0;
    for (const int lane : {kEntry1, kExit1}) {
        for (const auto& [plate, colour] : texts) {
            SimPlate p;
            p.plate = plate;
            p.colour = colour;
            p.rawTexts = true;
            p.extensionText = "../../ext";
            ASSERT_EQ(Camera(lane).SendPlate(p), 1);
            ++expected;
            ASSERT_TRUE(WaitUntil([&] { return static_cast<size_t>(handled_.size()) >= expected; }));
        }
    }
    // The lanes still work afterwards.
    Plate(kEntry1, "苏E9T337");
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));

    size_t pictures = 0;
    for (const std::string& file : FilesBelow(dir_.Path())) {
        const std::string top = file.substr(0, file.find('/'));
        EXPECT_TRUE(top == "Log" || top == "bin" || top == kPortraitTemplate || top == kLandscapeTemplate)
            << file;
        pictures += file.size() > 4 && file.compare(file.size() - 4, 4, ".jpg") == 0;
    }
    EXPECT_GT(pictures, 0u);
    EXPECT_EQ(HostileNamesIn(parent), parentBefore);
    EXPECT_EQ(HostileNamesIn(parent.parent_path()), grandparentBefore);
}

}  // namespace
}  // namespace gs
