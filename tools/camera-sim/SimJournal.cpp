/*
 * Records simulator events as JSON objects. Add stamps each one with local time, camera and event
 * and merges in the caller's fields. It keeps the entry in memory, optionally appends it as a line
 * to a file and to standard output, and wakes waiters. One mutex guards entries and settings, and
 * WaitFor blocks until a predicate over all entries holds.
 */
#include "SimJournal.h"

#include "util/Clock.h"
#include "util/TextFile.h"

#include <chrono>
#include <cstdio>
#include <fstream>

namespace gs {
namespace {

// An empty camera matches any; a missing key compares as an empty string.
bool Matches(const SimJournal::Entry& e, const std::string& event, const std::string& camera) {
    return e.value("event", "") == event && (camera.empty() || e.value("camera", "") == camera);
}

}  // namespace

// Opening in append mode checks that the file can be written; only the path is kept for later
// appends.
bool SimJournal::WriteTo(const std::string& path) {
    std::ofstream probe(path, std::ios::app);
    if (!probe)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
    return true;
}

void SimJournal::EchoToStdout(bool echo) {
    std::lock_guard<std::mutex> lock(mutex_);
    echo_ = echo;
}

void SimJournal::Add(const std::string& camera, const std::string& event, Entry fields) {
    Entry entry = Entry::object();
    entry["time"] = FormatLocal(Now(), "%Y-%m-%d %H:%M:%S");
    entry["camera"] = camera;
    entry["event"] = event;
    // Caller fields are merged last, so one named time, camera or event replaces the standard
    // value.
    for (auto it = fields.begin(); it != fields.end(); ++it) entry[it.key()] = it.value();
    // Texts that are not UTF-8 must not stop the journal.
    const std::string line = entry.dump(-1, ' ', false, Entry::error_handler_t::replace);
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(std::move(entry));
    if (!path_.empty())
        AppendToFile(path_, line + "\n");
    if (echo_) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    added_.notify_all();
}

std::vector<SimJournal::Entry> SimJournal::Entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

std::vector<SimJournal::Entry> SimJournal::Find(const std::string& event, const std::string& camera) const {
    std::vector<Entry> found;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : entries_) {
        if (Matches(e, event, camera))
            found.push_back(e);
    }
    return found;
}

bool SimJournal::WaitFor(const std::function<bool(const std::vector<Entry>&)>& predicate,
                         int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate runs with the journal's mutex held, so it must not call the journal; it is
    // checked at once and after every Add.
    return added_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return predicate(entries_); });
}

bool SimJournal::WaitForCount(const std::string& event, std::size_t count, int timeoutMs,
                              const std::string& camera) const {
    return WaitFor(
        [&](const std::vector<Entry>& entries) {
            std::size_t n = 0;
            for (const Entry& e : entries) n += Matches(e, event, camera) ? 1 : 0;
            return n >= count;
        },
        timeoutMs);
}

}  // namespace gs
