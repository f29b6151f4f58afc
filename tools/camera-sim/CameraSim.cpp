/*
 * Drives a set of simulated cameras from one-line text commands that come from three places:
 * direct Execute calls, a loopback TCP control port served by one thread, and a scenario file
 * replayed on a second thread. Execute splits a line into words, finds the camera by name or
 * address with bridged cameras tried first, and calls into SimCamera or SimBridgedCamera,
 * answering one line that starts "ok" or "error". mutex_ guards the camera lists and the stopping_
 * and quit_ flags. changed_ and wake_ let Stop interrupt the scenario wait and the socket waits,
 * and Stop joins both threads before it stops the cameras.
 */
#include "CameraSim.h"

#include "util/Clock.h"
#include "util/TextFile.h"

#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <sstream>

namespace gs {
namespace {

// Splits on any run of whitespace, so repeated spaces or tabs between words make no empty words,
// and a blank line gives an empty list.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Seconds since local midnight of "HH:MM" or "HH:MM:SS"; -1 when malformed.
double ClockSeconds(const std::string& text) {
    int h = 0;
    int m = 0;
    int s = 0;
    char tail = 0;
    // "07:30" fills two fields and gives 27000. "07:30:15" fills three and gives 27015. A fourth
    // field filled means characters follow the seconds, so the text is refused.
    const int n = std::sscanf(text.c_str(), "%d:%d:%d%c", &h, &m, &s, &tail);
    if ((n != 2 && n != 3) || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
        return -1;
    return h * 3600.0 + m * 60.0 + s;
}

double SecondsSinceMidnight() {
    const std::time_t now = std::chrono::system_clock::to_time_t(Now());
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec;
}

}  // namespace

CameraSim::~CameraSim() {
    Stop();
}

bool CameraSim::AddCamera(const SimCamera::Options& options, std::string& error) {
    // The camera is started before it is stored, so a camera whose address cannot be used is
    // destroyed here and never appears in the list.
    auto camera = std::make_unique<SimCamera>(options, journal_);
    if (!camera->Start(error))
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    cameras_.push_back(std::move(camera));
    return true;
}

bool CameraSim::AddBridgedCamera(const SimBridgedCamera::Options& options, std::string& error) {
    auto camera = std::make_unique<SimBridgedCamera>(options, journal_);
    if (!camera->Start(error))
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    bridged_.push_back(std::move(camera));
    return true;
}

SimBridgedCamera* CameraSim::FindBridged(const std::string& nameOrAddress) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& c : bridged_) {
        if (c->Name() == nameOrAddress || c->Host() == nameOrAddress)
            return c.get();
    }
    return nullptr;
}

SimCamera* CameraSim::Find(const std::string& nameOrAddress) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& c : cameras_) {
        // A protocol camera matches its name, its host or its full address, while a bridged camera
        // is matched only by name or host.
        if (c->Name() == nameOrAddress || c->Host() == nameOrAddress || c->Address() == nameOrAddress) {
            return c.get();
        }
    }
    return nullptr;
}

std::vector<SimCamera*> CameraSim::Cameras() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SimCamera*> list;
    for (const auto& c : cameras_) list.push_back(c.get());
    return list;
}

bool CameraSim::QuitRequested() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return quit_;
}

std::string CameraSim::Execute(const std::string& commandLine) {
    const std::vector<std::string> w = Words(commandLine);
    if (w.empty())
        return "error: empty command";
    const std::string& verb = w[0];
    if (verb == "list") {
        std::string out = "ok";
        // Cameras() takes and releases the lock by itself, so the lock for the bridged list is
        // taken only after that call returns.
        for (SimCamera* c : Cameras()) {
            out += " " + c->Name() + "=" + c->Address() + "(" + std::to_string(c->Connections()) + ")";
        }
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& c : bridged_) {
            out += " " + c->Name() + "=bridged:" + c->BoardAddress() + "(" +
                   std::to_string(c->Connections()) + ")";
        }
        return out;
    }
    // Only sets the flag that QuitRequested reports. It does not stop anything, so the owner polls
    // the flag and calls Stop.
    if (verb == "quit") {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        return "ok";
    }
    if (verb != "plate" && verb != "preview" && verb != "drop" && verb != "reply")
        return "error: unknown command: " + verb;
    if (w.size() < 2)
        return "error: " + verb + " needs a camera";
    // Bridged cameras are looked up first, so a bridged camera and a protocol camera with the same
    // name resolve to the bridged one.
    if (SimBridgedCamera* bridged = FindBridged(w[1]))
        return ExecuteBridged(*bridged, w);
    SimCamera* camera = Find(w[1]);
    if (camera == nullptr)
        return "error: no camera " + w[1];
    if (verb == "plate" && w.size() >= 3) {
        SimPlate plate;
        plate.plate = w[2];
        // The words after the plate may come in any order. "norecord" and "noext" switch those
        // parts off, and any other word is taken as the colour, with the last such word winning.
        for (std::size_t i = 3; i < w.size(); ++i) {
            if (w[i] == "norecord") {
                plate.record = false;
            } else if (w[i] == "noext") {
                plate.extension = false;
            } else {
                plate.colour = w[i];
            }
        }
        return "ok " + std::to_string(camera->SendPlate(plate));
    }
    if (verb == "preview" && w.size() == 3) {
        char* end = nullptr;
        const double fps = std::strtod(w[2].c_str(), &end);
        // The first check refuses text with no number at all, such as "x". The second refuses
        // trailing characters, as in "5fps".
        if (end == w[2].c_str() || *end != '\0' || fps < 0 || fps > 60)
            return "error: fps from 0 to 60";
        camera->SetPreviewFps(fps);
        return "ok";
    }
    if (verb == "reply" && w.size() == 3) {
        if (w[2] == "never") {
            camera->SetReplyDelay(SimCamera::kNeverReply);
            return "ok";
        }
        char* end = nullptr;
        const long ms = std::strtol(w[2].c_str(), &end, 10);
        if (end == w[2].c_str() || *end != '\0' || ms < 0 || ms > 60000)
            return "error: reply delay from 0 to 60000 ms, or never";
        camera->SetReplyDelay(static_cast<int>(ms));
        return "ok";
    }
    if (verb == "drop" && w.size() == 2) {
        camera->DropConnections();
        return "ok";
    }
    // Reached by a known verb with the wrong word count, for example "drop cam1 extra" or "preview
    // cam1".
    return "error: wrong arguments: " + commandLine;
}

bool CameraSim::StartControl(const CameraEndpoint& endpoint, std::string& error) {
    control_ = ListenTcp(endpoint, controlPort_, error);
    if (!control_.Valid())
        return false;
    controlThread_ = std::thread(&CameraSim::ControlLoop, this);
    return true;
}

void CameraSim::ControlLoop() {
    for (;;) {
        // The one-second timeout lets the loop notice stopping_ even when nobody connects. A
        // raised wake_ also returns false and ends up at the same check.
        if (!WaitReadable(control_.Get(), wake_.Fd(), 1000)) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
            continue;
        }
        UniqueFd client(::accept4(control_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        // Clients are served one at a time on this thread, so a second connection waits in the
        // backlog until the first one closes or stays idle for 60 seconds.
        if (client.Valid())
            ServeControlClient(client.Get());
    }
}

void CameraSim::ServeControlClient(int fd) {
    std::string pending;
    std::array<char, 4096> buffer{};
    while (WaitReadable(fd, wake_.Fd(), 60000)) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            return;
        pending.append(buffer.data(), static_cast<std::size_t>(n));
        // Caps the buffer at 64 KiB, so a peer that never sends a newline cannot grow it without
        // bound.
        if (pending.size() > 65536)
            return;  // no line is that long
        // Each chunk may hold several lines or part of one. Whole lines are answered in order, and
        // any partial tail waits in pending for the next recv.
        for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            // A trailing carriage return is dropped, so clients that send CRLF line ends get the
            // same commands.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty())
                continue;
            const std::string reply = Execute(line);
            journal_.Add("control", "command", {{"command", line}, {"reply", reply}});
            if (!SendAll(fd, reply + "\n", 2000))
                return;
        }
    }
}

bool CameraSim::PlayScenario(const std::string& path, std::string& error) {
    std::string text;
    if (!ReadWholeFile(path, text)) {
        error = "cannot read " + path;
        return false;
    }
    std::vector<std::pair<double, std::string>> steps;  // seconds from now, command
    // Absolute "HH:MM[:SS]" times are turned into offsets from this moment. For example, loading
    // at 08:00:00 makes "08:05 drop cam1" due 300 seconds later.
    const double start = SecondsSinceMidnight();
    double previous = 0;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // Cutting everything from "#" onward means a comment-only line leaves no first word and is
        // skipped, like a blank line.
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string when;
        if (!(words >> when))
            continue;
        std::string command;
        std::getline(words, command);
        double at = 0;
        if (when[0] == '+') {
            char* end = nullptr;
            const double delay = std::strtod(when.c_str() + 1, &end);
            if (*end != '\0' || delay < 0)
                at = -1;
            else
                at = previous + delay;
        } else {
            const double clock = ClockSeconds(when);
            at = clock < 0 ? -1 : clock - start;
            // A well-formed time already past today is journaled as skipped and leaves previous
            // unchanged, so a following "+N" line counts from the step before it.
            if (clock >= 0 && at < 0) {
                journal_.Add("scenario", "skipped", {{"line", number}, {"command", command}});
                continue;
            }
        }
        if (at < 0 || Words(command).empty()) {
            error = path + ":" + std::to_string(number) +
                    ": expected \"HH:MM[:SS] command\" or \"+seconds command\"";
            return false;
        }
        previous = at;
        steps.emplace_back(at, command);
    }
    journal_.Add("scenario", "loaded", {{"file", path}, {"steps", steps.size()}});
    scenarioThread_ = std::thread(&CameraSim::ScenarioLoop, this, std::move(steps));
    return true;
}

void CameraSim::ScenarioLoop(std::vector<std::pair<double, std::string>> steps) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [at, command] : steps) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Offsets are measured on the steady clock from the thread's start, so changes to the
            // wall clock do not shift later steps. A step earlier than the one before it is
            // already due and runs at once.
            const auto due = start + std::chrono::milliseconds(static_cast<long long>(at * 1000));
            // Returns true only when stopping_ is set, which abandons the remaining steps. A
            // timeout returns false and the step runs with the lock released, since Execute takes
            // the lock itself.
            if (changed_.wait_until(lock, due, [&] { return stopping_; }))
                return;
        }
        const std::string reply = Execute(command);
        journal_.Add("scenario", "command", {{"command", command}, {"reply", reply}});
    }
    journal_.Add("scenario", "finished");
}

std::string CameraSim::ExecuteBridged(SimBridgedCamera& camera, const std::vector<std::string>& w) {
    if (w[0] == "plate" && w.size() >= 3) {
        SimPlate plate;
        plate.plate = w[2];
        // The fourth word is always taken as the colour, even "norecord" or "noext", and any later
        // words are ignored.
        if (w.size() >= 4)
            plate.colour = w[3];
        return "ok " + std::to_string(camera.SendPlate(plate));
    }
    if (w[0] == "drop" && w.size() == 2) {
        camera.DropConnections();
        return "ok";
    }
    return "error: " + w[0] + " is not for a bridged camera";
}

void CameraSim::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    // wake_ ends the socket waits of the control thread and any client it is serving, and changed_
    // ends the scenario wait. Both threads are joined before the cameras stop, so no command runs
    // against a stopping camera.
    wake_.Raise();
    changed_.notify_all();
    if (controlThread_.joinable())
        controlThread_.join();
    if (scenarioThread_.joinable())
        scenarioThread_.join();
    for (SimCamera* c : Cameras()) c->Stop();
    std::vector<SimBridgedCamera*> bridged;
    {
        // Pointers are copied under the lock, and each camera's Stop then runs without holding
        // mutex_.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& c : bridged_) bridged.push_back(c.get());
    }
    for (SimBridgedCamera* c : bridged) c->Stop();
}

}  // namespace gs
