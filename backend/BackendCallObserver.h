#pragma once

// Told of every call the station makes to the backend, for its health
// figures. Called on the thread that made the call (the window thread, or a
// worker with a context of its own) right after the exchange: the
// implementation must be thread-safe and return at once.

#include <string>

namespace gs {

class BackendCallObserver {
  public:
    virtual ~BackendCallObserver() = default;
    // operation: the backend operation ("GetDetailDeliverList" ...). answered:
    // the backend gave a reply that could be read (whatever its code); else
    // error holds why not (no connection, an HTTP error, an unreadable reply).
    virtual void BackendCallDone(const std::string& operation, bool answered, double seconds,
                                 const std::string& error) = 0;
};

}  // namespace gs
