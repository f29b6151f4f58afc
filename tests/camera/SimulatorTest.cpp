/*
 * Tests two parts of the camera simulator: how the LED board decodes the bytes it receives, and a
 * CameraSim driven over its text control port and by scenario files while its journal is written
 * to disk. The board test runs framed text, framed voice, unframed text and two corrupted frames
 * through DecodeBoardBytes. The simulator test adds one camera on a loopback address with port 0
 * and starts the control port. It then sends six commands over one TCP connection and plays a good
 * and a malformed scenario. Last, it stops the simulator and compares the journal file line by
 * line with the entries kept in memory.
 */
#include "CameraSim.h"
#include "CameraTestSupport.h"
#include "LedBoard.h"
#include "TempAppDir.h"
#include "camera/Crc16.h"
#include "camera/LedFrame.h"
#include "util/GbkText.h"
#include "util/TextFile.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <filesystem>

namespace gs {
namespace {

TEST(LedBoardTest, DecodesFramesChecksTheirCrcAndShowsPlainText) {
    // Flipping the lowest bit of the last byte leaves the frame's layout as it was, but the check
    // value no longer matches its contents.
    std::string badCrc = BuildLedFrame(Utf8ToGbk("闽A"), TextFrame, 1);
    badCrc.back() = static_cast<char>(badCrc.back() ^ 1);
    std::string badLength = BuildLedFrame("abc", VoiceFrame, 1);
    // Byte 5 set to 9 gives a second corrupted frame, which the table also expects as BadFrame.
    badLength[5] = 9;
    struct Case {
        std::string bytes;
        BoardAction::Kind kind;
        std::string text;
        bool framed;
    };
    // The third case is GBK text with no frame around it: it is expected as Shows with framed
    // false.
    const Case cases[] = {
        {BuildLedFrame(Utf8ToGbk("闽A12345 登记成功"), TextFrame, 1), BoardAction::Kind::Shows,
         "闽A12345 登记成功", true},
        {BuildLedFrame(Utf8ToGbk("车号 闽A12345 未登记"), VoiceFrame, 1), BoardAction::Kind::Says,
         "车号 闽A12345 未登记", true},
        {Utf8ToGbk("闽A12345 已入场"), BoardAction::Kind::Shows, "闽A12345 已入场", false},
        {badCrc, BoardAction::Kind::BadFrame, "", true},
        {badLength, BoardAction::Kind::BadFrame, "", true},
    };
    for (const Case& c : cases) {
        const BoardAction a = DecodeBoardBytes(c.bytes);
        EXPECT_EQ(a.kind, c.kind) << BytesToHex(c.bytes);
        // A BadFrame's text is left unchecked; only decoded frames must give back the original
        // UTF-8 text.
        if (c.kind != BoardAction::Kind::BadFrame) {
            EXPECT_EQ(a.text, c.text);
        }
        EXPECT_EQ(a.framed, c.framed);
    }
    // The blank item in the list is expected as "?", so one unknown entry does not shorten the
    // list of phrases.
    EXPECT_EQ(VoicePhrases("121,76, ,32"), (std::vector<std::string>{"闽", "A", "?", "已进场"}));
}

// Sends lines to the control port and reads one reply line per command.
std::vector<std::string> Control(std::uint16_t port, const std::vector<std::string>& commands) {
    // Connects with a 1000 ms limit; each command is sent as one line ending in a newline.
    UniqueFd fd = ConnectTcp({"127.0.0.1", port}, 1000, -1);
    std::vector<std::string> replies;
    std::string pending;
    for (const std::string& c : commands) {
        SendAll(fd.Get(), c + "\n", 1000);
        // Reads until a whole line is buffered, up to 5 s per wait; a closed connection or a read
        // error ends the wait early.
        while (pending.find('\n') == std::string::npos && WaitReadable(fd.Get(), -1, 5000)) {
            char buf[512];
            const ssize_t n = ::recv(fd.Get(), buf, sizeof buf, 0);
            if (n <= 0)
                break;
            pending.append(buf, static_cast<std::size_t>(n));
        }
        // Bytes after the first newline stay in pending for the next command. With no newline, eol
        // is npos: the reply is whatever arrived, possibly empty, and pending is cleared. A lost
        // reply therefore gives a wrong string instead of a stall.
        const auto eol = pending.find('\n');
        replies.push_back(pending.substr(0, eol));
        pending.erase(0, eol == std::string::npos ? pending.size() : eol + 1);
    }
    return replies;
}

TEST(CameraSimTest, ControlPortScenarioAndJournalFile) {
    test::TempAppDir app;
    CameraSim sim;
    const std::string journalPath = app.Path() + "/journal.jsonl";
    ASSERT_TRUE(sim.Journal().WriteTo(journalPath));
    SimCamera::Options options;
    options.name = "entry1";
    // Port 0 lets the camera take any free port, so replies[0] is built from the address the
    // camera actually got.
    options.endpoint = {"127.0.0.41", 0};
    std::string error;
    ASSERT_TRUE(sim.AddCamera(options, error)) << error;
    // The control port is also chosen at bind time and read back through ControlPort().
    ASSERT_TRUE(sim.StartControl({"127.0.0.1", 0}, error)) << error;

    // One reply line is expected per command; the fourth and fifth use an unknown camera and an
    // unknown command.
    const auto replies =
        Control(sim.ControlPort(), {"list", "plate entry1 闽A12345 黄色 norecord", "preview 127.0.0.41 5",
                                    "plate nobody X", "fly entry1", "drop entry1"});
    ASSERT_EQ(replies.size(), 6U);
    EXPECT_EQ(replies[0], "ok entry1=" + sim.Find("entry1")->Address() + "(0)");
    EXPECT_EQ(replies[1], "ok 0");
    EXPECT_EQ(replies[2], "ok");
    // rfind(..., 0) == 0 only checks that the reply starts with "error"; the rest of the text is
    // free.
    EXPECT_EQ(replies[3].rfind("error", 0), 0U);
    EXPECT_EQ(replies[4].rfind("error", 0), 0U);
    EXPECT_EQ(replies[5], "ok");

    const std::string scenario = app.Path() + "/day.txt";
    // A comment line, two lines with relative times and one line with a clock time. The clock time
    // is journalled as skipped because it has already passed.
    AppendToFile(
        scenario,
        "# demo\n+0 plate entry1 闽B00001\n+0.05 plate entry1 闽B00002 绿色\n00:00 plate entry1 old\n");
    ASSERT_TRUE(sim.PlayScenario(scenario, error)) << error;
    ASSERT_TRUE(sim.Journal().WaitForCount("finished", 1, 5000, "scenario"));
    const auto sent = sim.Journal().Find("plate sent", "entry1");
    // Three "plate sent" entries: one from the control command earlier and two from the scenario,
    // so sent[1] is the scenario's first plate.
    ASSERT_EQ(sent.size(), 3U);
    EXPECT_EQ(sent[1]["plate"], "闽B00001");
    EXPECT_EQ(sent[1]["colour"], "黄色");  // without a colour: a lorry's plate
    EXPECT_EQ(sent[2]["colour"], "绿色");
    EXPECT_EQ(sim.Journal().Find("skipped", "scenario").size(), 1U) << "a time already past";

    const std::string bad = app.Path() + "/bad.txt";
    AppendToFile(bad, "+1 plate entry1 X\nlater plate entry1 Y\n");
    EXPECT_FALSE(sim.PlayScenario(bad, error));
    EXPECT_NE(error.find(":2:"), std::string::npos) << error;

    // The file is read only after Stop, then compared with Entries(): one line per journal entry.
    sim.Stop();
    std::string journal;
    ASSERT_TRUE(ReadWholeFile(journalPath, journal));
    std::size_t lines = 0;
    for (const char c : journal) lines += c == '\n' ? 1 : 0;
    EXPECT_EQ(lines, sim.Journal().Entries().size());
    // The journal's first line is JSON whose event is "listening".
    EXPECT_EQ(nlohmann::json::parse(journal.substr(0, journal.find('\n')))["event"], "listening");
}

}  // namespace
}  // namespace gs
