#pragma once

// The duplicate window in time (DUPSECONDS): a plate read again by either
// camera of a lane within a few seconds after that lane last handled the same
// plate is held back before anything else happens to it, so that a truck
// refused at the barrier and read again and again does not reload the day's
// list and announce its refusal on every read. A read that is held back does
// not restart the window; a read of another plate, or one after the window,
// is handled and starts it.
//
// Threads: any; the cameras' threads ask, the window thread sets the window.
// One short lock. Failure: none.

#include <QString>

#include <array>
#include <chrono>
#include <mutex>

namespace gs {

enum class LaneSide { kEntry, kExit };

class RepeatedReads {
  public:
    using Clock = std::chrono::steady_clock;

    // seconds <= 0: nothing is held back. Forgets what the lanes handled.
    void SetWindow(int seconds);
    int WindowSeconds() const;

    // True when the read is to be held back; otherwise the lane handles it
    // from now on. A plate that was not read (empty) is never held back.
    // Plates compare trimmed and without regard to case.
    bool HoldBack(LaneSide side, const QString& plate, Clock::time_point at = Clock::now());

  private:
    struct LastHandled {
        QString plate;
        Clock::time_point at;
    };
    mutable std::mutex mutex_;
    int seconds_ = 0;
    std::array<LastHandled, 2> lanes_{};
};

}  // namespace gs
