#pragma once

// The window thread's way through a backend exchange: the exchange runs on a
// thread of its own while the window thread goes on painting (the grid, the
// status line, the live pictures), so a backend that is slow or gone never
// freezes the window. Meanwhile nothing else of the station may start: the
// operator's clicks and keys wait in the window system's queue, and a plate
// event or a timer tick that comes is kept (Defer) and posted again, in its
// order, once the exchange ended. So the station still does one thing at a
// time, in the order things came, as if the window thread had waited.
//
// Threads: Wait, Waiting and Defer on the window thread only; the exchange on
// a worker thread that Wait joins before it returns. Ownership: owns nothing
// beyond the kept steps. Failure: what the exchange throws, Wait throws.

#include "backend/CallWaiter.h"

#include <QObject>

#include <functional>
#include <vector>

namespace gs {

class WindowCallWaiter : public QObject, public CallWaiter {
    Q_OBJECT
  public:
    explicit WindowCallWaiter(QObject* parent = nullptr) : QObject(parent) {}

    void Wait(const std::function<void()>& exchange) override;

    // True while an exchange is under way.
    bool Waiting() const { return depth_ > 0; }
    // While an exchange is under way, keeps step to be posted after it and
    // returns true; otherwise false, and the caller goes on at once.
    bool Defer(std::function<void()> step);

  signals:
    // The last exchange under way ended (the kept steps are posted by then).
    void exchangeEnded();

  private:
    int depth_ = 0;
    std::vector<std::function<void()>> kept_;
};

}  // namespace gs
