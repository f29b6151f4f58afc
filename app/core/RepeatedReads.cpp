/*
 * One mutex guards the window length and each side's last handled plate, slot 0 for entry and 1
 * for exit. SetWindow clears both slots.
 */
#include "RepeatedReads.h"

namespace gs {

void RepeatedReads::SetWindow(int seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    seconds_ = seconds > 0 ? seconds : 0;
    lanes_ = {};
}

int RepeatedReads::WindowSeconds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seconds_;
}

bool RepeatedReads::HoldBack(LaneSide side, const QString& plate, Clock::time_point at) {
    const QString read = plate.trimmed();
    if (read.isEmpty())
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (seconds_ == 0)
        return false;
    LastHandled& last = lanes_[side == LaneSide::kEntry ? 0 : 1];
    // With a five-second window: handled at 0 s, held at 3 s, and handled again at 6 s, because
    // the held read did not restart the window.
    if (!last.plate.isEmpty() && last.plate.compare(read, Qt::CaseInsensitive) == 0 &&
        at - last.at < std::chrono::seconds(seconds_))
        return true;
    last = LastHandled{read, at};
    return false;
}

}  // namespace gs
