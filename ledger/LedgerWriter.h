#pragma once

// Writes ledger rows on a thread of its own, so that a lane never waits for
// the disk: Post() queues the row and returns at once; the writer appends
// what is queued in batches (one transaction each).
//
// A ledger that cannot be written never stops the gate: the writer keeps the
// rows, tries again every second, and tells onFailure once per spell of
// failures (again only after a write succeeded in between). Rows beyond
// kMaxPending while it fails are dropped, oldest first, and counted.
//
// Threads: Post, WaitIdle and the counters from any thread; onFailure and
// onWritten are called on the writer's thread. Ownership: the writer owns
// its thread and its own connection. The destructor writes what is queued
// (waiting at most a few seconds), then stops.

#include "LedgerEntry.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace gs {

class LedgerWriter {
  public:
    static constexpr std::size_t kMaxPending = 100000;
    static constexpr std::size_t kBatch = 256;

    using FailureReport = std::function<void(const std::string& reason)>;
    // A row was written (with its id and hash).
    using WrittenReport = std::function<void(const LedgerEntry& entry)>;

    LedgerWriter(std::string path, FailureReport onFailure, WrittenReport onWritten = {});
    ~LedgerWriter();
    LedgerWriter(const LedgerWriter&) = delete;
    LedgerWriter& operator=(const LedgerWriter&) = delete;

    void Post(LedgerEntry entry);
    // True when every posted row was written (or dropped) within the timeout.
    bool WaitIdle(std::chrono::milliseconds timeout);

    std::uint64_t WriteErrors() const;  // failed attempts
    std::uint64_t Dropped() const;

  private:
    void Run();

    const std::string path_;
    const FailureReport onFailure_;
    const WrittenReport onWritten_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<LedgerEntry> pending_;
    bool writing_ = false;
    bool stopping_ = false;
    std::uint64_t writeErrors_ = 0;
    std::uint64_t dropped_ = 0;
    std::thread thread_;
};

}  // namespace gs
