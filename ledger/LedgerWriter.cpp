/*
 * Queues ledger rows posted from any thread and appends them in batches on one worker thread,
 * through a LedgerStore the worker opens itself. mutex_ guards the queue, both flags and the
 * counters; wake_ signals new rows or stop, idle_ signals that a batch ended. A failed batch
 * returns to the queue front and the worker pauses before retrying.
 */
#include "LedgerWriter.h"

#include "LedgerStore.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace gs {
namespace {

constexpr auto kRetryAfter = std::chrono::seconds(1);
constexpr auto kDrainOnExit = std::chrono::seconds(3);

}  // namespace

LedgerWriter::LedgerWriter(std::string path, FailureReport onFailure, WrittenReport onWritten)
    : path_(std::move(path)), onFailure_(std::move(onFailure)), onWritten_(std::move(onWritten)) {
    thread_ = std::thread([this] { Run(); });
}

LedgerWriter::~LedgerWriter() {
    // Rows still queued after this wait are not written: once stopping_ is set, Run returns at its
    // next check without taking them.
    WaitIdle(kDrainOnExit);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void LedgerWriter::Post(LedgerEntry entry) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back(std::move(entry));
        // Beyond kMaxPending the oldest rows go first; the 100001st queued row drops the oldest
        // one.
        while (pending_.size() > kMaxPending) {
            pending_.pop_front();
            ++dropped_;
        }
    }
    wake_.notify_one();
}

bool LedgerWriter::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // writing_ covers the batch already taken out of pending_, so an empty queue during a write is
    // not idle.
    return idle_.wait_for(lock, timeout, [this] { return pending_.empty() && !writing_; });
}

std::uint64_t LedgerWriter::WriteErrors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writeErrors_;
}

std::uint64_t LedgerWriter::Dropped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

void LedgerWriter::Run() {
    std::unique_ptr<LedgerStore> store;  // opened on the first batch, again after a failure
    bool failing = false;                // in a spell of failures, already told
    std::vector<LedgerEntry> batch;
    batch.reserve(kBatch);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            if (stopping_)
                return;
            // At most kBatch rows per transaction: 600 queued rows go as 256, 256 and 88.
            const std::size_t n = std::min(kBatch, pending_.size());
            for (std::size_t i = 0; i < n; ++i) {
                batch.push_back(std::move(pending_.front()));
                pending_.pop_front();
            }
            writing_ = true;
        }

        std::string error;
        bool ok = false;
        if (!store)
            store = LedgerStore::Open(path_, LedgerStore::Access::kReadWrite, error);
        if (store) {
            ok = store->AppendAll(batch, error);
            if (!ok)
                store.reset();  // the next attempt starts from a fresh connection
        }

        if (ok) {
            failing = false;
            // Called outside the lock after the commit, with the ids and hashes AppendAll set.
            if (onWritten_) {
                for (const LedgerEntry& entry : batch)
                    onWritten_(entry);
            }
            batch.clear();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                writing_ = false;
            }
            idle_.notify_all();
            continue;
        }

        // The rows go back to the front of the queue, the oldest dropped
        // beyond the limit; the next attempt comes after a pause.
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++writeErrors_;
            // Pushing to the front in reverse keeps the batch in order, ahead of rows posted
            // meanwhile; the trim below then drops these requeued rows first.
            for (auto it = batch.rbegin(); it != batch.rend(); ++it)
                pending_.push_front(std::move(*it));
            while (pending_.size() > kMaxPending) {
                pending_.pop_front();
                ++dropped_;
            }
            writing_ = false;
        }
        batch.clear();
        idle_.notify_all();
        if (!failing) {
            failing = true;
            if (onFailure_)
                onFailure_(error);
        }
        std::unique_lock<std::mutex> lock(mutex_);
        // Only stopping_ ends the pause early; a new post wakes the wait, but it resumes until the
        // second is over.
        if (wake_.wait_for(lock, kRetryAfter, [this] { return stopping_; }))
            return;
    }
}

}  // namespace gs
