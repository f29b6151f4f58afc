#pragma once

// A barrier opened through a standard network relay module spoken to over
// Modbus TCP (libmodbus): a pulse switches one coil on (function 5, write
// single coil) and, pulseMs later, off again.
//
// One worker thread owns the Modbus connection and sends one request at a
// time. It connects when it first has something to send, and after a failure
// connects anew for the next request; a connection the relay closed while
// idle is noticed before a request goes out. A request fails when the relay
// does not answer within answerTimeoutMs (connecting included); an exception
// answer is a refusal. Faults go to the fault log of the options (the bridged
// camera's) or, without one, to the relay's own, Log/Debug/<RelayDebugTopic>,
// as "relay not answering" (no connection, no answer in time, the connection
// dropped), "relay refused" (with the exception's text) and "relay off
// failed"; what Stop cuts short is not noted.
//
// Pulses: a pulse queued while the coil is on writes "on" again (no off/on
// flicker) and keeps the coil on until pulseMs after the latest acknowledged
// on; pulses queued while the worker is busy share one write. An "on" left
// unanswered may still have switched the coil, so its "off" is written too.
// An "off" that fails is noted and tried again (the wait doubling from
// kOffRetryMin up to kOffRetryMax) until the relay acknowledges or refuses it
// or a new pulse takes over. Stop ends a connection attempt at once and
// writes a pending "off" first when the relay answers within stopOffMs; it
// never waits longer than that and then cuts a request still waiting short.
//
// Every member may be called from any thread. Nothing waits longer than the
// caller asked (Pulse's waitMs, Stop's stopOffMs); LastAnswerAt never waits.

#include "camera/CameraFaultLog.h"
#include "camera/Socket.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace gs {

inline constexpr int kDefaultModbusPort = 502;

// modbus://host[:port]/unit/coil  (port default 502; coil numbered from 0 as on the wire)
struct RelayAddress {
    std::string host;
    int port = kDefaultModbusPort;
    int unit = 1;
    int coil = 0;
};

// Parses modbus://host[:port]/unit/coil; the scheme in any case, blanks around
// the whole ignored. host: a dotted IPv4 address (as for the cameras: a host
// name would need a name look-up that nothing could cut short); port 1-65535;
// unit 0-247 or 255 (what libmodbus takes over TCP); coil 0-65535. Nullopt for
// anything malformed or out of range.
std::optional<RelayAddress> ParseRelayAddress(std::string_view text);
// The address written out in full, "modbus://host:port/unit/coil".
std::string FormatRelayAddress(const RelayAddress& address);
// "relay_<host>", or "relay_<host>_<port>" for a port other than 502.
std::string RelayDebugTopic(const RelayAddress& address);

class ModbusRelay {
  public:
    static constexpr std::chrono::milliseconds kOffRetryMin{500};
    static constexpr std::chrono::milliseconds kOffRetryMax{8000};

    struct Options {
        RelayAddress address;
        int pulseMs = 500;
        int answerTimeoutMs = 1000;
        // Null: the relay's own fault log (RelayDebugTopic).
        std::shared_ptr<CameraFaultLog> faults;
        // How long Stop waits at most for the "off" of a pulse still on.
        int stopOffMs = 250;
        // While idle, read the coil (function 1) this often so that
        // LastAnswerAt stays current without pulses; 0: never (then the relay
        // is connected only for pulses).
        int probeMs = 0;
    };

    explicit ModbusRelay(Options options);
    ~ModbusRelay();  // stops
    ModbusRelay(const ModbusRelay&) = delete;
    ModbusRelay& operator=(const ModbusRelay&) = delete;

    // Starts the worker; again after Stop, a new one. A pulse that Stop could
    // not switch off is switched off then.
    void Start();
    // Returns promptly, also mid-connect or mid-request: a pulse switched on
    // is switched off first when the relay answers within stopOffMs. Queued
    // pulses not yet sent are dropped; their Pulse calls return false.
    void Stop();

    // Queues a pulse; waits at most waitMs for the relay's answer to the "on"
    // write. True when it acknowledged. False at once when stopped; after
    // waitMs the pulse stays queued (and its outcome is noted as usual).
    bool Pulse(int waitMs);
    // Queues a pulse without waiting; false when stopped.
    bool PostPulse();
    // When the relay last answered a request (an exception answer included);
    // nullopt before its first answer.
    std::optional<std::chrono::steady_clock::time_point> LastAnswerAt() const;

  private:
    using Clock = std::chrono::steady_clock;
    enum class Coil { Off, On, Unknown };  // Unknown: an "on" went out unanswered
    enum class Outcome { Acknowledged, Refused, NoAnswer, NotSent };
    struct Waiter {
        bool done = false;
        bool ok = false;
    };
    class Connection;  // the libmodbus context and the socket, the worker's own

    void Run();
    // The worker's requests; what went wrong in why. Never with mutex_ held.
    Outcome WriteCoil(bool on, int timeoutMs, bool interruptible, std::string& why);
    Outcome ReadCoil(int timeoutMs, std::string& why);
    // Runs one libmodbus call (its result as the call's return value) within
    // timeoutMs, connecting first when needed.
    template <typename Call>
    Outcome Request(int timeoutMs, bool interruptible, std::string& why, Call call);
    bool Connect(int timeoutMs, bool interruptible, std::string& why);
    void Disconnect();
    void NoteFault(const std::string& kind, const std::string& text, bool evenWhenStopping = false);

    const Options options_;
    const std::string name_;  // the address written out, for the fault lines
    const std::shared_ptr<CameraFaultLog> faults_;
    std::unique_ptr<Connection> connection_;

    std::mutex control_;                // one Start or Stop at a time
    std::unique_ptr<WakeSignal> wake_;  // raised by Stop to end a connection attempt; one per Start

    mutable std::mutex mutex_;          // guards everything below
    std::condition_variable work_;      // the worker waits on it
    std::condition_variable answered_;  // Pulse and Stop wait on it
    bool running_ = false;
    bool stopping_ = false;
    bool workerDone_ = false;
    bool aborted_ = false;  // Stop cut the connection short
    Clock::time_point stopDeadline_;
    int fd_ = -1;  // the worker's socket, so that Stop can shut it down
    bool onRequested_ = false;
    std::vector<std::shared_ptr<Waiter>> waiters_;
    Coil coil_ = Coil::Off;
    Clock::time_point offDue_;
    std::chrono::milliseconds offRetry_ = kOffRetryMin;
    std::optional<Clock::time_point> lastAnswer_;
    std::thread worker_;
};

}  // namespace gs
