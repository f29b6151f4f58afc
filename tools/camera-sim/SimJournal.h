#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace gs {

// Everything the simulated cameras saw and did, one JSON object per entry:
// {"time": "...", "camera": "entry1", "event": "barrier opened", ...}.
// Kept in memory for tests and written as JSON lines to a file when given.
class SimJournal {
  public:
    using Entry = nlohmann::json;

    // Appends every later entry to path; false when the file cannot be opened.
    bool WriteTo(const std::string& path);
    // Also prints every entry on standard output.
    void EchoToStdout(bool echo);

    void Add(const std::string& camera, const std::string& event, Entry fields = Entry::object());
    std::vector<Entry> Entries() const;
    // Entries of one event (and camera, when given).
    std::vector<Entry> Find(const std::string& event, const std::string& camera = {}) const;
    // Waits until the predicate holds for the entries or timeoutMs passes;
    // returns the predicate's last result.
    bool WaitFor(const std::function<bool(const std::vector<Entry>&)>& predicate, int timeoutMs) const;
    // Waits until at least count entries of the event (and camera) are there.
    bool WaitForCount(const std::string& event, std::size_t count, int timeoutMs,
                      const std::string& camera = {}) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable added_;
    std::vector<Entry> entries_;
    std::string path_;
    bool echo_ = false;
};

}  // namespace gs
