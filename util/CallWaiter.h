#pragma once

#include <functional>

namespace gs {

// How the calling thread spends the time of a backend exchange. Without a
// waiter the exchange runs on the calling thread and blocks it; a window's
// waiter runs it on another thread and keeps the window painting meanwhile.
//
// Threads: Wait is called on the thread that owns the BackendContext; the
// exchange touches only what the call handed it, so it may run anywhere.
// Ownership: the context only points at the waiter; its owner keeps it alive.
// Failure: whatever the exchange throws, Wait throws on the calling thread.
class CallWaiter {
  public:
    virtual ~CallWaiter() = default;
    // Runs exchange to its end and returns then.
    virtual void Wait(const std::function<void()>& exchange) = 0;
};

}  // namespace gs
