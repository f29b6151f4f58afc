// The barrier relay over Modbus TCP against the simulated site's relay module
// (relay_server.py, pymodbus) and against sockets that never answer, on
// loopback addresses 127.0.0.160-169, ports 18600-18699.

#include "CameraTestSupport.h"
#include "RelayServerProcess.h"
#include "TempAppDir.h"
#include "camera/ModbusRelay.h"
#include "util/AppDir.h"
#include "util/Clock.h"
#include "util/DebugLog.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

namespace gs {
namespace {

using test::WaitUntil;
using SteadyClock = std::chrono::steady_clock;
using CoilWrite = RelayServerProcess::CoilWrite;

// Measured on the steady clock, so changes to the wall clock cannot skew the timing bounds.
std::int64_t MsSince(SteadyClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

TEST(RelayAddressTest, ParsesTheFormsAndRefusesTheRest) {
    struct Good {
        const char* text;
        RelayAddress expected;
    };
    // Upper and lower case are both accepted in the scheme, and surrounding whitespace is trimmed.
    // The port defaults to 502 and runs from 1 to 65535. The unit is 0 to 247 or 255, and the coil
    // is 0 to 65535 with leading zeros allowed.
    const Good good[] = {
        {"modbus://192.168.1.50/1/0", {"192.168.1.50", 502, 1, 0}},
        {"modbus://10.0.0.7:1502/3/7", {"10.0.0.7", 1502, 3, 7}},
        {"  MODBUS://10.0.0.7:502/0/65535\t", {"10.0.0.7", 502, 0, 65535}},
        {"modbus://127.0.0.1:65535/247/1", {"127.0.0.1", 65535, 247, 1}},
        {"modbus://127.0.0.1:1/255/00012", {"127.0.0.1", 1, 255, 12}},
    };
    for (const Good& g : good) {
        const auto parsed = ParseRelayAddress(g.text);
        ASSERT_TRUE(parsed.has_value()) << g.text;
        EXPECT_EQ(parsed->host, g.expected.host) << g.text;
        EXPECT_EQ(parsed->port, g.expected.port) << g.text;
        EXPECT_EQ(parsed->unit, g.expected.unit) << g.text;
        EXPECT_EQ(parsed->coil, g.expected.coil) << g.text;
    }
    const char* bad[] = {
        // missing parts
        "",
        "modbus://",
        "modbus://10.0.0.7",
        "modbus://10.0.0.7/1",
        "modbus://10.0.0.7/1/",
        "modbus://10.0.0.7//0",
        "modbus:///1/0",
        "modbus://10.0.0.7:/1/0",
        "modbus://:502/1/0",
        // out of range
        "modbus://10.0.0.7/248/0",
        "modbus://10.0.0.7/254/0",
        "modbus://10.0.0.7/256/0",
        "modbus://10.0.0.7/1/65536",
        "modbus://10.0.0.7:0/1/0",
        "modbus://10.0.0.7:65536/1/0",
        "modbus://10.0.0.7:99999999999/1/0",
        "modbus://10.0.0.7/1/99999999999",
        "modbus://10.0.0.256/1/0",
        // other schemes and forms
        "http://10.0.0.7/1/0",
        "modbus-rtu://10.0.0.7/1/0",
        "modbus:10.0.0.7/1/0",
        "10.0.0.7/1/0",
        "modbus://relay.local/1/0",
        "modbus://[::1]:502/1/0",
        "modbus://10.0.0/1/0",
        // junk
        "modbus://10.0.0.7/1/0/",
        "modbus://10.0.0.7/1/0/2",
        "modbus://10.0.0.7/-1/0",
        "modbus://10.0.0.7/+1/0",
        "modbus://10.0.0.7/1/0x1",
        "modbus://10.0.0.7/1/ 0",
        "modbus:// 10.0.0.7/1/0",
        "modbus://10.0.0.7/1/0?x",
        "modbus://10.0.0.7:50 2/1/0",
        "modbus://user@10.0.0.7/1/0",
        "modbus://10.0.0.7/1/0#x",
    };
    // The host must be a dotted IPv4 address of four parts. Any sign, space, hex form, user part,
    // query, fragment or extra segment is refused.
    for (const char* text : bad) EXPECT_FALSE(ParseRelayAddress(text).has_value()) << "'" << text << "'";
    // A NUL inside the view counts as a character and makes the text invalid.
    EXPECT_FALSE(ParseRelayAddress(std::string_view("modbus://10.0.0.7/1/0\0", 22)).has_value());
    // A view that is not a C string: only its own characters count.
    const std::string longer = "modbus://10.0.0.7/1/23";
    // Cutting the last digit of 23 must give coil 2, which proves the parser stops at the view's
    // length and does not read on to a terminator.
    const auto shorter = ParseRelayAddress(std::string_view(longer).substr(0, longer.size() - 1));
    ASSERT_TRUE(shorter.has_value());
    EXPECT_EQ(shorter->coil, 2);
}

// A relay under test with the simulated site's relay module at host:port.
class ModbusRelayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        // Skips, rather than fails, when the simulated relay module cannot be run on this machine.
        if (!RelayServerProcess::Available(why))
            GTEST_SKIP() << why;
    }

    // Starts the relay module; the test fails when it does not come up.
    void StartServer(const std::string& host, int port, int coils = 8) {
        // The server object is made once and reused, so a later call restarts the same module with
        // its first host, port and log. Its Writes therefore build up across restarts.
        if (!server_) {
            RelayServerProcess::Options options;
            options.bind = host;
            options.port = port;
            options.log = app_.File("relay-writes.jsonl");
            options.coils = coils;
            server_ = std::make_unique<RelayServerProcess>(options);
        }
        std::string error;
        // A fatal assertion here ends only this helper, so the calling test keeps running.
        ASSERT_TRUE(server_->Start(error)) << error;
    }

    static ModbusRelay::Options RelayOptions(const std::string& host, int port, int unit, int coil) {
        ModbusRelay::Options options;
        // Only the address is set; every other option keeps its default.
        options.address = {host, port, unit, coil};
        return options;
    }

    // The writes the server logged for one unit and coil.
    std::vector<CoilWrite> WritesOf(int unit, int coil) const {
        std::vector<CoilWrite> mine;
        for (const CoilWrite& w : server_->Writes()) {
            if (w.unit == unit && w.coil == coil)
                mine.push_back(w);
        }
        return mine;
    }

    // Waits until the server has logged count writes in all.
    bool WaitForWrites(std::size_t count) const {
        // Counts writes to every unit and coil, and is false if WaitUntil gives up first.
        return WaitUntil([&] { return server_->Writes().size() >= count; });
    }

    // The relay's fault log of today (the default one, RelayDebugTopic).
    static std::string FaultLog(const RelayAddress& address) {
        // The fault file is named by the relay's topic and today's date. An empty result means
        // nothing was logged today.
        return test::ReadFile(
            JoinPath(DebugLogDir(), RelayDebugTopic(address) + "_" + FileDate(Now()) + ".txt"));
    }

    test::TempAppDir app_;
    std::unique_ptr<RelayServerProcess> server_;
};

TEST_F(ModbusRelayTest, OnePulseSwitchesTheCoilOnThenOffAfterThePulse) {
    StartServer("127.0.0.160", 18600);
    auto options = RelayOptions("127.0.0.160", 18600, 3, 5);
    options.pulseMs = 300;
    ModbusRelay relay(options);
    // Pulse fails before Start, and no answer has been recorded yet.
    EXPECT_FALSE(relay.Pulse(100)) << "not started";
    EXPECT_FALSE(relay.LastAnswerAt().has_value());
    relay.Start();
    const auto before = SteadyClock::now();
    // Pulse returns once the "on" is answered. It waits up to 3000 ms for that answer, but not for
    // the "off".
    ASSERT_TRUE(relay.Pulse(3000));
    ASSERT_TRUE(relay.LastAnswerAt().has_value());
    EXPECT_GE(*relay.LastAnswerAt(), before);

    ASSERT_TRUE(WaitForWrites(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nothing more comes
    const auto writes = server_->Writes();
    ASSERT_EQ(writes.size(), 2U);
    EXPECT_EQ(writes[0].unit, 3);
    EXPECT_EQ(writes[0].coil, 5);
    EXPECT_TRUE(writes[0].on);
    EXPECT_EQ(writes[1].unit, 3);
    EXPECT_EQ(writes[1].coil, 5);
    EXPECT_FALSE(writes[1].on);
    // The "off" comes at least pulseMs after the "on", and within the 3000 ms answer wait after
    // that.
    EXPECT_GE(writes[1].ms - writes[0].ms, 300);
    EXPECT_LT(writes[1].ms - writes[0].ms, 300 + 3000);
    EXPECT_EQ(FaultLog(options.address), "");
}

TEST_F(ModbusRelayTest, APulseWhileOnKeepsTheCoilOnUntilAPulseAfterTheLatest) {
    StartServer("127.0.0.161", 18610);
    auto options = RelayOptions("127.0.0.161", 18610, 1, 2);
    options.pulseMs = 400;
    ModbusRelay relay(options);
    relay.Start();
    ASSERT_TRUE(relay.Pulse(3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_TRUE(relay.Pulse(3000));
    // Back to back: one write or two, never an "off" between.
    ASSERT_TRUE(relay.PostPulse());
    ASSERT_TRUE(relay.PostPulse());

    ASSERT_TRUE(WaitUntil([&] {
        const auto w = WritesOf(1, 2);
        return !w.empty() && !w.back().on;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // nothing more comes
    const auto writes = WritesOf(1, 2);
    ASSERT_GE(writes.size(), 2U);
    // Every write except the last is an "on", so the later pulses kept the coil on without an
    // "off" in between.
    for (std::size_t i = 0; i + 1 < writes.size(); ++i) EXPECT_TRUE(writes[i].on) << "write " << i;
    EXPECT_FALSE(writes.back().on);
    EXPECT_GE(writes.size(), 3U) << "the second pulse wrote on again";
    // Four pulses give at most four "on" writes plus the final "off".
    EXPECT_LE(writes.size(), 5U) << "one on for each pulse at most";
    const CoilWrite& lastOn = writes[writes.size() - 2];
    EXPECT_GE(lastOn.ms - writes.front().ms, 150) << "the later pulses wrote on again";
    // The "off" is timed from the last "on", not from the first pulse.
    EXPECT_GE(writes.back().ms - lastOn.ms, 400) << "off a pulse after the latest on";
    EXPECT_LT(writes.back().ms - lastOn.ms, 400 + 3000);
}

TEST_F(ModbusRelayTest, ACoilBeyondTheModulesIsRefusedAndNoted) {
    StartServer("127.0.0.162", 18620, 8);
    // With 8 coils on the module the valid coils are 0 to 7, so coil 8 is refused.
    auto options = RelayOptions("127.0.0.162", 18620, 2, 8);
    ModbusRelay relay(options);
    relay.Start();
    EXPECT_FALSE(relay.Pulse(3000));
    EXPECT_TRUE(relay.LastAnswerAt().has_value()) << "a refusal is an answer";
    relay.Stop();
    // The refused write is not logged as a write, and Stop has nothing to switch off.
    EXPECT_TRUE(server_->Writes().empty());
    const std::string faults = FaultLog(options.address);
    EXPECT_NE(
        faults.find("relay refused: modbus://127.0.0.162:18620/2/8: on write refused: Illegal data address"),
        std::string::npos)
        << faults;
    EXPECT_EQ(faults.find("relay off failed"), std::string::npos) << "nothing was switched on" << faults;
}

// A relay module that takes connections but never answers: the kernel
// completes the connections into the listener's queue, nothing reads them.
TEST_F(ModbusRelayTest, ARelayThatNeverAnswersFailsAfterTheAnswerTimeoutAndStopStillReturnsPromptly) {
    std::uint16_t port = 0;
    std::string error;
    // The socket listens but never accepts or reads, so the relay's connection succeeds and its
    // request is never answered.
    UniqueFd silent = ListenTcp({"127.0.0.163", 18630}, port, error);
    ASSERT_TRUE(silent.Valid()) << error;
    auto options = RelayOptions("127.0.0.163", 18630, 1, 0);
    options.answerTimeoutMs = 600;
    {
        ModbusRelay relay(options);
        relay.Start();
        auto start = SteadyClock::now();
        // The relay gives up after answerTimeoutMs, which is 600 ms here, even though the caller
        // would wait 2000 ms.
        EXPECT_FALSE(relay.Pulse(2000));
        const auto waited = MsSince(start);
        EXPECT_GE(waited, 550) << "about the answer timeout";
        EXPECT_LT(waited, 1500) << "the answer timeout, not the caller's whole wait";
        start = SteadyClock::now();
        // A caller's wait shorter than the answer timeout ends the call first.
        EXPECT_FALSE(relay.Pulse(100)) << "the caller's wait is shorter than the answer timeout";
        EXPECT_LT(MsSince(start), 550);
        // Timeouts do not count as answers.
        EXPECT_FALSE(relay.LastAnswerAt().has_value());
        const std::string faults = FaultLog(options.address);
        EXPECT_NE(faults.find("relay not answering: modbus://127.0.0.163:18630/1/0: pulse not switched on: "
                              "no answer within 600 ms"),
                  std::string::npos)
            << faults;
    }
    // Mid-request: the "on" waits for an answer that would be due only in 10 s.
    options.answerTimeoutMs = 10000;
    ModbusRelay relay(options);
    relay.Start();
    // With a 10 s answer timeout, the queued "on" is still waiting when Stop comes.
    ASSERT_TRUE(relay.PostPulse());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = SteadyClock::now();
    relay.Stop();
    EXPECT_LT(MsSince(start), 3000) << "stopOffMs is 250";
    // After Stop, both the queued and the waiting forms of pulse are refused until Start.
    EXPECT_FALSE(relay.PostPulse()) << "stopped";
    EXPECT_FALSE(relay.Pulse(1000)) << "stopped";
}

// A relay module whose listener queue is full: new connections are left
// unanswered by the kernel, so connecting hangs until Stop ends it.
TEST_F(ModbusRelayTest, StopEndsAConnectionAttemptAtOnce) {
    UniqueFd full(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(18640);
    ::inet_pton(AF_INET, "127.0.0.164", &addr.sin_addr);
    const int one = 1;
    ::setsockopt(full.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ASSERT_EQ(::bind(full.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    // A backlog of 0 lets the kernel queue only a connection or so, so later connection attempts
    // hang.
    ASSERT_EQ(::listen(full.Get(), 0), 0);
    // Fill the queue: connections until one no longer completes.
    std::vector<UniqueFd> fillers;
    for (int i = 0; i < 8; ++i) {
        // Each filler waits 300 ms for its connection. The first one that fails shows the queue is
        // full.
        UniqueFd filler = ConnectTcp({"127.0.0.164", 18640}, 300, -1);
        if (!filler.Valid())
            break;
        fillers.push_back(std::move(filler));
    }
    // If all 8 connected, the queue never filled and the relay's connection would not hang.
    ASSERT_LT(fillers.size(), 8U) << "the queue never filled";

    auto options = RelayOptions("127.0.0.164", 18640, 1, 0);
    options.answerTimeoutMs = 10000;
    options.stopOffMs = 5000;  // nothing was switched on: Stop need not wait for an "off"
    ModbusRelay relay(options);
    relay.Start();
    ASSERT_TRUE(relay.PostPulse());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = SteadyClock::now();
    // Stop must end the hanging connection attempt itself, well before either the 10 s answer
    // timeout or the 5 s stopOffMs.
    relay.Stop();
    EXPECT_LT(MsSince(start), 3000) << "the attempt would last 10 s, Stop's deadline is 5 s";
    // An attempt ended by Stop is not written to the fault log.
    EXPECT_EQ(FaultLog(options.address), "") << "Stop's doing, not the relay's fault";
}

TEST_F(ModbusRelayTest, NothingListeningFailsFast) {
    auto options = RelayOptions("127.0.0.165", 18650, 1, 0);
    options.answerTimeoutMs = 5000;
    ModbusRelay relay(options);
    relay.Start();
    const auto start = SteadyClock::now();
    EXPECT_FALSE(relay.Pulse(5000));
    // A refused connection fails at once instead of waiting out the 5000 ms answer timeout.
    EXPECT_LT(MsSince(start), 2500) << "a refused connection is not waited for";
    const std::string faults = FaultLog(options.address);
    EXPECT_NE(
        faults.find("relay not answering: modbus://127.0.0.165:18650/1/0: pulse not switched on: cannot "
                    "connect: Connection refused"),
        std::string::npos)
        << faults;
}

TEST_F(ModbusRelayTest, AModuleStartedAgainIsReachedOnTheNextPulse) {
    StartServer("127.0.0.166", 18660);
    auto options = RelayOptions("127.0.0.166", 18660, 4, 7);
    options.pulseMs = 100;
    ModbusRelay relay(options);
    relay.Start();
    ASSERT_TRUE(relay.Pulse(3000));
    ASSERT_TRUE(WaitForWrites(2));

    // Restarted while the station's connection sits idle.
    server_->Stop();
    StartServer("127.0.0.166", 18660);
    EXPECT_TRUE(relay.Pulse(3000)) << "on a new connection";
    ASSERT_TRUE(WaitForWrites(4));

    // Down when a pulse comes, up for the next.
    server_->Stop();
    // A pulse while the module is down fails and leaves no write in the log.
    EXPECT_FALSE(relay.Pulse(3000));
    StartServer("127.0.0.166", 18660);
    EXPECT_TRUE(relay.Pulse(3000));
    ASSERT_TRUE(WaitForWrites(6));

    const auto writes = WritesOf(4, 7);
    ASSERT_EQ(writes.size(), 6U);
    // Six writes in all, alternating on and off, so each successful pulse was switched off again.
    for (std::size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(writes[i].on, i % 2 == 0) << "write " << i;
}

TEST_F(ModbusRelayTest, StopSwitchesAPulseThatIsOnOff) {
    StartServer("127.0.0.167", 18670);
    auto options = RelayOptions("127.0.0.167", 18670, 1, 1);
    // The pulse is set long enough that only Stop can explain an "off" seen this early.
    options.pulseMs = 20000;
    ModbusRelay relay(options);
    relay.Start();
    ASSERT_TRUE(relay.Pulse(3000));
    // Stop writes the "off" before it returns, since the writes are read right after.
    relay.Stop();
    const auto writes = WritesOf(1, 1);
    ASSERT_EQ(writes.size(), 2U);
    EXPECT_TRUE(writes[0].on);
    EXPECT_FALSE(writes[1].on);
    EXPECT_LT(writes[1].ms - writes[0].ms, 20000);

    // And one that Stop could not switch off is switched off after Start.
    ASSERT_TRUE(relay.Pulse(100) == false) << "stopped";
    relay.Start();
    ASSERT_TRUE(relay.Pulse(3000));
    server_->Stop();
    // With the module down, Stop cannot write the "off". The relay keeps that "off" pending.
    relay.Stop();  // nothing to switch off with
    StartServer("127.0.0.167", 18670);
    relay.Start();
    // After the next Start the pending "off" is written, making the fourth write.
    ASSERT_TRUE(WaitUntil([&] { return WritesOf(1, 1).size() == 4; }));
    EXPECT_FALSE(WritesOf(1, 1).back().on);
}

TEST_F(ModbusRelayTest, ProbesKeepTheLastAnswerCurrentWithoutWriting) {
    StartServer("127.0.0.168", 18680);
    auto options = RelayOptions("127.0.0.168", 18680, 1, 0);
    // With probes every 100 ms, LastAnswerAt is set and then moves forward without any pulse.
    options.probeMs = 100;
    ModbusRelay relay(options);
    relay.Start();
    ASSERT_TRUE(WaitUntil([&] { return relay.LastAnswerAt().has_value(); }));
    const auto first = *relay.LastAnswerAt();
    ASSERT_TRUE(WaitUntil([&] { return *relay.LastAnswerAt() > first; }));
    relay.Stop();
    // Probes read the module but never write a coil.
    EXPECT_TRUE(server_->Writes().empty());
}

}  // namespace
}  // namespace gs
