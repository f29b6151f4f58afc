/*
 * Drives one relay coil over Modbus TCP from a worker thread: callers ask for a pulse, and the
 * worker switches the coil on, then off again after pulseMs, and optionally reads the coil every
 * probeMs to see that the relay still answers. All shared flags, the waiting callers and the
 * connected descriptor are guarded by mutex_, and the worker drops the lock around every network
 * call. Start and Stop are serialised by control_; Stop gives the worker until stopOffMs to finish
 * and switch a pulse off, then shuts the socket down to end a request still waiting. The worker
 * connects the socket itself and lends it to libmodbus, so a wake signal can cut a connection
 * attempt short.
 */
#include "camera/ModbusRelay.h"

#include "camera/Socket.h"

#include <arpa/inet.h>
#include <modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace gs {
namespace {

using Clock = std::chrono::steady_clock;

// A decimal number of 1 to maxDigits digits, nothing else; -1 otherwise.
int ParseNumber(std::string_view text, std::size_t maxDigits) {
    // The digit limit keeps the value within int: at most five digits give 99999.
    if (text.empty() || text.size() > maxDigits)
        return -1;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// prefix must be lower case; only the text's ASCII capitals are folded.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != prefix[i])
            return false;
    }
    return true;
}

// Negative time left becomes 0, and the upper limit of one day keeps the count inside int.
int MsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 24LL * 3600 * 1000));
}

// libmodbus reports the relay's exception answers as errno values from EMBXILFUN on.
bool IsExceptionAnswer(int error) {
    // Any errno in this range means the relay did answer, only with a refusal.
    return error >= EMBXILFUN && error <= EMBXGTAR;
}

}  // namespace

std::optional<RelayAddress> ParseRelayAddress(std::string_view text) {
    constexpr std::string_view kScheme = "modbus://";
    // Spaces and tabs are trimmed at both ends; a blank text has no address.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    if (!StartsWithNoCase(text, kScheme))
        return std::nullopt;
    text.remove_prefix(kScheme.size());

    // host[:port] / unit / coil: exactly three parts.
    const auto slash1 = text.find('/');
    // Two slashes, and no third, split the rest into authority, unit and coil, so "host:port/1/16"
    // gives unit 1 and coil 16.
    if (slash1 == std::string_view::npos)
        return std::nullopt;
    const auto slash2 = text.find('/', slash1 + 1);
    if (slash2 == std::string_view::npos || text.find('/', slash2 + 1) != std::string_view::npos)
        return std::nullopt;
    const std::string_view authority = text.substr(0, slash1);
    // An empty part or one with a non-digit gives -1 and is refused by the range check that
    // follows.
    const int unit = ParseNumber(text.substr(slash1 + 1, slash2 - slash1 - 1), 3);
    const int coil = ParseNumber(text.substr(slash2 + 1), 5);
    // Unit ids libmodbus takes over TCP: 0-247 and 255 (the device itself).
    if (unit < 0 || (unit > 247 && unit != 255) || coil < 0 || coil > 65535)
        return std::nullopt;

    // The cameras' form of address: a dotted IPv4 address, a port of 1-65535.
    CameraEndpoint endpoint;
    // Blanks inside the authority are refused here; kDefaultModbusPort is passed to the camera
    // address parser as its default port.
    if (authority.find_first_of(" \t") != std::string_view::npos ||
        !ParseCameraAddress(std::string(authority), kDefaultModbusPort, endpoint)) {
        return std::nullopt;
    }
    RelayAddress address;
    address.host = endpoint.host;
    address.port = endpoint.port;
    address.unit = unit;
    address.coil = coil;
    return address;
}

// Always writes the port, even the default one, so the result is the full form that
// ParseRelayAddress reads back.
std::string FormatRelayAddress(const RelayAddress& address) {
    return "modbus://" + address.host + ":" + std::to_string(address.port) + "/" +
           std::to_string(address.unit) + "/" + std::to_string(address.coil);
}

// The port is left out of the topic when it is the default one.
std::string RelayDebugTopic(const RelayAddress& address) {
    std::string topic = "relay_" + address.host;
    if (address.port != kDefaultModbusPort)
        topic += "_" + std::to_string(address.port);
    return topic;
}

// The libmodbus context and the connected socket; only the worker uses them.
// The context never connects itself: the worker connects the socket (so that
// Stop can cut the attempt short) and lends it to the context.
class ModbusRelay::Connection {
  public:
    // modbus_new_tcp may give null; every later use of the context checks for that.
    explicit Connection(const RelayAddress& address)
        : context(modbus_new_tcp(address.host.c_str(), address.port)) {
        if (context != nullptr)
            modbus_set_slave(context, address.unit);
    }
    ~Connection() {
        if (context != nullptr) {
            // The context gives up the borrowed descriptor before it is freed; the socket member
            // closes it afterwards.
            modbus_set_socket(context, -1);
            modbus_free(context);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A connection the relay has closed (or that holds bytes nobody asked
    // for) is readable while idle: it is not used for the next request.
    bool IdleAndSound() const {
        // poll with a zero timeout reports readiness without waiting; any readable event, hang-up
        // or poll error counts as unsound.
        pollfd p{socket.Get(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }

    modbus_t* const context;
    UniqueFd socket;
};

// A shared fault log from the options is used when given, otherwise one under the relay's debug
// topic. The connection is made once and outlives every Start and Stop.
ModbusRelay::ModbusRelay(Options options)
    : options_(std::move(options)),
      name_(FormatRelayAddress(options_.address)),
      faults_(options_.faults ? options_.faults
                              : std::make_shared<CameraFaultLog>(RelayDebugTopic(options_.address))),
      connection_(std::make_unique<Connection>(options_.address)) {}

ModbusRelay::~ModbusRelay() {
    Stop();
}

void ModbusRelay::Start() {
    // control_ keeps a Start from running while a Stop is still joining the worker.
    std::lock_guard<std::mutex> control(control_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (running_)
            return;
        running_ = true;
        stopping_ = false;
        workerDone_ = false;
        aborted_ = false;
        onRequested_ = false;
        offRetry_ = kOffRetryMin;
    }
    // A fresh wake signal each start, so a Raise left from the last Stop cannot end the next
    // connection attempt.
    wake_ = std::make_unique<WakeSignal>();
    worker_ = std::thread(&ModbusRelay::Run, this);
}

void ModbusRelay::Stop() {
    std::lock_guard<std::mutex> control(control_);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!running_)
            return;
        stopping_ = true;
        // A negative stopOffMs counts as zero, so Stop then waits no longer than the worker itself
        // takes.
        stopDeadline_ = Clock::now() + std::chrono::milliseconds(std::max(0, options_.stopOffMs));
        work_.notify_all();
    }
    // Ends a connection attempt at once: a pulse not yet switched on needs no "off".
    wake_->Raise();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The worker finishes a request in flight and writes a pending "off"
        // within the deadline; past it, a request still waiting is cut short.
        if (!answered_.wait_until(lock, stopDeadline_, [this] { return workerDone_; })) {
            // aborted_ tells the worker not to retry or start anything new; shutting down fd_ ends
            // libmodbus's wait on it.
            aborted_ = true;
            if (fd_ >= 0)
                ::shutdown(fd_, SHUT_RDWR);
        }
    }
    // The join happens outside mutex_, which the worker still needs to finish.
    worker_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
}

bool ModbusRelay::Pulse(int waitMs) {
    // The waiter is shared with the worker's batch, so it stays valid when this caller stops
    // waiting first.
    auto waiter = std::make_shared<Waiter>();
    std::unique_lock<std::mutex> lock(mutex_);
    if (!running_ || stopping_)
        return false;
    waiters_.push_back(waiter);
    onRequested_ = true;
    work_.notify_all();
    // On a timeout the pulse is still queued and carried out; only the answer is lost, and ok is
    // still false.
    answered_.wait_for(lock, std::chrono::milliseconds(std::max(0, waitMs)), [&] { return waiter->done; });
    return waiter->ok;
}

// Queues a pulse without waiting; true means only that it was queued, not that the relay switched.
bool ModbusRelay::PostPulse() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || stopping_)
        return false;
    onRequested_ = true;
    work_.notify_all();
    return true;
}

std::optional<std::chrono::steady_clock::time_point> ModbusRelay::LastAnswerAt() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastAnswer_;
}

// Each turn does at most one network call, in this order: a requested "on", a due "off", a due
// probe; otherwise it sleeps until the next due time or a notification.
void ModbusRelay::Run() {
    const auto pulse = std::chrono::milliseconds(std::max(0, options_.pulseMs));
    const auto probe = std::chrono::milliseconds(std::max(0, options_.probeMs));
    const int timeoutMs = options_.answerTimeoutMs;
    std::unique_lock<std::mutex> lock(mutex_);
    auto nextProbe = Clock::now();  // with probes, the first one at once
    while (!stopping_) {
        std::string why;
        if (onRequested_) {
            // Every pulse queued so far shares this "on".
            onRequested_ = false;
            std::vector<std::shared_ptr<Waiter>> batch;
            // Callers that join after the swap wait for the next "on".
            batch.swap(waiters_);
            // The lock is released for the request so that callers and Stop are not blocked behind
            // the network.
            lock.unlock();
            const Outcome outcome = WriteCoil(true, timeoutMs, true, why);
            const auto after = Clock::now();
            if (outcome == Outcome::Refused)
                NoteFault("relay refused", name_ + ": on write refused: " + why);
            else if (outcome != Outcome::Acknowledged)
                NoteFault("relay not answering", name_ + ": pulse not switched on: " + why);
            lock.lock();
            // Only an acknowledged "on" restarts the pulse time; a refused one or one never sent
            // changes nothing about the coil.
            if (outcome == Outcome::Acknowledged) {
                coil_ = Coil::On;
                offDue_ = after + pulse;
                offRetry_ = kOffRetryMin;
            } else if (outcome == Outcome::NoAnswer && coil_ == Coil::Off) {
                // The relay may have switched on all the same: it gets its "off".
                coil_ = Coil::Unknown;
                offDue_ = after + pulse;
                offRetry_ = kOffRetryMin;
            }
            // Every waiter in the batch gets the same answer.
            for (const auto& waiter : batch) {
                waiter->done = true;
                waiter->ok = outcome == Outcome::Acknowledged;
            }
            answered_.notify_all();
            // Any finished request moves the next probe one probe interval later.
            nextProbe = after + probe;
            continue;
        }
        // An unknown coil is switched off as well, since it may be on.
        if (coil_ != Coil::Off && Clock::now() >= offDue_) {
            const auto retry = offRetry_;
            lock.unlock();
            const Outcome outcome = WriteCoil(false, timeoutMs, true, why);
            if (outcome == Outcome::Refused)
                NoteFault("relay off failed", name_ + ": off write refused: " + why);
            else if (outcome != Outcome::Acknowledged)
                NoteFault("relay off failed",
                          name_ + ": " + why + "; tried again in " + std::to_string(retry.count()) + " ms");
            lock.lock();
            // On failure the coil keeps its state and the "off" is tried again.
            if (outcome == Outcome::Acknowledged || outcome == Outcome::Refused) {
                coil_ = Coil::Off;  // a refused "off" would be refused again
            } else {
                // The retry time doubles after each failure, up to kOffRetryMax.
                offDue_ = Clock::now() + retry;
                offRetry_ = std::min(retry * 2, std::chrono::milliseconds(kOffRetryMax));
            }
            nextProbe = Clock::now() + probe;
            continue;
        }
        // A probe interval of 0 turns probing off.
        if (probe.count() > 0 && Clock::now() >= nextProbe) {
            lock.unlock();
            const Outcome outcome = ReadCoil(timeoutMs, why);
            if (outcome == Outcome::Refused)
                NoteFault("relay refused", name_ + ": coil read refused: " + why);
            else if (outcome != Outcome::Acknowledged)
                NoteFault("relay not answering", name_ + ": coil not read: " + why);
            lock.lock();
            nextProbe = Clock::now() + probe;
            continue;
        }
        // With no coil to switch off and no probe, the worker sleeps until a pulse or Stop
        // notifies it.
        std::optional<Clock::time_point> due;
        if (coil_ != Coil::Off)
            due = offDue_;
        if (probe.count() > 0)
            due = due ? std::min(*due, nextProbe) : nextProbe;
        if (due)
            work_.wait_until(lock, *due);
        else
            work_.wait(lock);
    }

    // Stopping: queued pulses are dropped, and a pulse that may be on gets
    // its "off" while the deadline allows (on a connection attempt that the
    // wake-up, raised by Stop, does not end).
    for (const auto& waiter : waiters_) waiter->done = true;
    // Dropped waiters are marked done with ok left false, so their Pulse calls return false at
    // once.
    waiters_.clear();
    onRequested_ = false;
    answered_.notify_all();
    const int left = MsUntil(stopDeadline_);
    // No "off" is tried once Stop has aborted, or when no time is left before the deadline.
    if (coil_ != Coil::Off && !aborted_ && left > 0) {
        lock.unlock();
        std::string why;
        // Not interruptible: the wake signal is already raised, and it would end this connection
        // attempt at once.
        const Outcome outcome = WriteCoil(false, left, false, why);
        if (outcome != Outcome::Acknowledged && outcome != Outcome::Refused)
            NoteFault("relay off failed", name_ + ": on stopping: " + why, true);
        else if (outcome == Outcome::Refused)
            NoteFault("relay off failed", name_ + ": off write refused on stopping: " + why, true);
        lock.lock();
        if (outcome == Outcome::Acknowledged || outcome == Outcome::Refused)
            coil_ = Coil::Off;
    }
    if (coil_ != Coil::Off)
        offDue_ = Clock::now();  // the next Start switches it off at once
    lock.unlock();
    // Disconnect takes mutex_ itself, so the lock is released first.
    Disconnect();
    lock.lock();
    // Set last, after the socket is closed, so Stop's wait ends only when the worker has nothing
    // left to do on the network.
    workerDone_ = true;
    answered_.notify_all();
}

// Runs one libmodbus call within timeoutMs and sorts its result into Acknowledged, Refused,
// NoAnswer or NotSent, with a text in why for anything but Acknowledged.
template <typename Call>
ModbusRelay::Outcome ModbusRelay::Request(int timeoutMs, bool interruptible, std::string& why, Call call) {
    if (connection_->context == nullptr) {
        why = "no libmodbus context";
        return Outcome::NotSent;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // A connection kept from before may turn out dead only when used (the
    // relay restarted without closing it): then once more on a new one.
    for (int attempt = 0;; ++attempt) {
        // A kept connection is checked first; a closed or noisy one is dropped and a new one made.
        bool reused = connection_->socket.Valid();
        if (reused && !connection_->IdleAndSound()) {
            Disconnect();
            reused = false;
        }
        if (!reused && !Connect(MsUntil(deadline), interruptible, why))
            return Outcome::NotSent;
        const int left = MsUntil(deadline);
        if (left <= 0) {
            why = "no time left after connecting (" + std::to_string(timeoutMs) + " ms)";
            return Outcome::NotSent;
        }
        // The time left is split for libmodbus; 2500 ms gives 2 s and 500000 µs, used for both the
        // answer and the gap between bytes.
        const auto sec = static_cast<std::uint32_t>(left / 1000);
        const auto usec = static_cast<std::uint32_t>(left % 1000 * 1000);
        modbus_set_response_timeout(connection_->context, sec, usec);
        modbus_set_byte_timeout(connection_->context, sec, usec);
        // errno is cleared so that a failed call leaves only its own error to read.
        errno = 0;
        const int rc = call(connection_->context);
        const int error = errno;
        // Any answer, even a refusal, shows the relay is alive, so both update lastAnswer_.
        if (rc >= 0 || IsExceptionAnswer(error)) {
            std::lock_guard<std::mutex> lock(mutex_);
            lastAnswer_ = Clock::now();
        }
        if (rc >= 0) {
            why.clear();
            return Outcome::Acknowledged;
        }
        if (IsExceptionAnswer(error)) {
            why = modbus_strerror(error);
            return Outcome::Refused;
        }
        // After a failure the connection's state is unknown, so it is closed before a retry or a
        // return.
        Disconnect();
        // A timeout is not retried: the time is already used up.
        if (error == ETIMEDOUT) {
            why = "no answer within " + std::to_string(timeoutMs) + " ms";
            return Outcome::NoAnswer;
        }
        why = std::string("request failed: ") + modbus_strerror(error);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Once Stop has aborted, the error most likely came from its shutdown, so there is no
            // second attempt.
            if (aborted_)
                return Outcome::NoAnswer;
        }
        // Only a failed reused connection gets a second attempt, on a new connection, so the loop
        // runs at most twice.
        if (!reused || attempt > 0)
            return Outcome::NoAnswer;
    }
}

ModbusRelay::Outcome ModbusRelay::WriteCoil(bool on, int timeoutMs, bool interruptible, std::string& why) {
    const int coil = options_.address.coil;
    return Request(timeoutMs, interruptible, why,
                   [coil, on](modbus_t* context) { return modbus_write_bit(context, coil, on ? 1 : 0); });
}

// A probe reads the coil only to see that the relay answers; the value read is not used.
ModbusRelay::Outcome ModbusRelay::ReadCoil(int timeoutMs, std::string& why) {
    const int coil = options_.address.coil;
    return Request(timeoutMs, true, why, [coil](modbus_t* context) {
        std::uint8_t bit = 0;
        return modbus_read_bits(context, coil, 1, &bit);
    });
}

// Connects a non-blocking socket within timeoutMs; when interruptible, the wake signal ends the
// attempt as well.
bool ModbusRelay::Connect(int timeoutMs, bool interruptible, std::string& why) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(options_.address.port));
    if (::inet_pton(AF_INET, options_.address.host.c_str(), &addr.sin_addr) != 1) {
        why = "not an IPv4 address: " + options_.address.host;
        return false;
    }
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.Valid()) {
        why = std::string("no socket: ") + std::strerror(errno);
        return false;
    }
    // libmodbus waits with select(), which cannot watch descriptors of FD_SETSIZE or above.
    if (fd.Get() >= FD_SETSIZE) {  // libmodbus waits for answers with select()
        why = "socket number " + std::to_string(fd.Get()) + " is beyond what select() can wait on";
        return false;
    }
    {
        // The abort check and the publishing of fd_ share one lock, so Stop either sees this
        // descriptor or the attempt never starts.
        std::lock_guard<std::mutex> lock(mutex_);
        if (aborted_) {
            why = "stopped";
            return false;
        }
        fd_ = fd.Get();  // from now on Stop can cut the attempt short
    }
    // Clears fd_ before the local socket closes it, so Stop never shuts down a closed or reused
    // descriptor number.
    const auto fail = [this, &why](std::string reason) {
        why = std::move(reason);
        std::lock_guard<std::mutex> lock(mutex_);
        fd_ = -1;
        return false;
    };
    // The socket calls take the generic address type of the IPv4 structure.
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS)
            return fail(std::string("cannot connect: ") + std::strerror(errno));
        // A negative descriptor is left out by poll.
        pollfd fds[2] = {{fd.Get(), POLLOUT, 0}, {interruptible ? wake_->Fd() : -1, POLLIN, 0}};
        // 0 means the time ran out; a readable wake descriptor means Stop asked to end it.
        const int n = ::poll(fds, 2, timeoutMs);
        if (n == 0)
            return fail("no connection within " + std::to_string(timeoutMs) + " ms");
        if (n < 0 || (fds[1].revents & POLLIN) != 0)
            return fail("stopped");
        int error = 0;
        socklen_t length = sizeof error;
        // On a finished non-blocking connect, SO_ERROR holds the connect's own result.
        if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return fail(std::string("cannot connect: ") + std::strerror(error));
    }
    SetNoDelay(fd.Get());
    // The context uses the socket, while ownership moves to the connection member; fd_ stays set,
    // so Stop can still shut down a request waiting on it.
    modbus_set_socket(connection_->context, fd.Get());
    connection_->socket = std::move(fd);
    return true;
}

void ModbusRelay::Disconnect() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fd_ = -1;  // before the socket closes: Stop never shuts down a number reused
    }
    // The context forgets the descriptor before it is closed.
    if (connection_->context != nullptr)
        modbus_set_socket(connection_->context, -1);
    connection_->socket.Reset();
}

// Logs a fault, except while stopping unless evenWhenStopping is true, as for the final "off".
void ModbusRelay::NoteFault(const std::string& kind, const std::string& text, bool evenWhenStopping) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A request that Stop ended is not the relay's fault.
        if (stopping_ && !evenWhenStopping)
            return;
    }
    faults_->Note(kind, text);
}

}  // namespace gs
