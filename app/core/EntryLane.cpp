/*
 * Holds the entry plate and its state and derives both labels from the state alone. Every mutator
 * goes through Move, which calls the change callback only when the plate or the state actually
 * changes.
 */
#include "EntryLane.h"

namespace gs {

QString EntryLane::HandledMarker() const {
    return state_ == EntryLaneState::kFailed ? QStringLiteral("未打印") : QStringLiteral("已打印");
}

QString EntryLane::PrintState() const {
    return state_ == EntryLaneState::kLetIn ? QStringLiteral("已打印") : QStringLiteral("未打印");
}

// Case-insensitive against the trimmed field; an empty field never matches, and only the failed
// state lets the same plate be handled again.
bool EntryLane::AlreadyDealtWith(const QString& plate) const {
    const QString field = plate_.trimmed();
    return !field.isEmpty() && field.compare(plate, Qt::CaseInsensitive) == 0 &&
           HandledMarker() == QStringLiteral("已打印");
}

void EntryLane::TakeUp(const QString& plate) {
    Move(plate, EntryLaneState::kTakenUp);
}

void EntryLane::LetIn() {
    Move(plate_, EntryLaneState::kLetIn);
}

void EntryLane::Fail() {
    Move(plate_, EntryLaneState::kFailed);
}

void EntryLane::Type(const QString& plate) {
    // Keeps the state, so typing after a let-in still shows the lane as let in.
    Move(plate, state_);
}

void EntryLane::RestartEntry() {
    // Only a let-in lane falls back to taken up; every other state stays.
    if (state_ == EntryLaneState::kLetIn)
        Move(plate_, EntryLaneState::kTakenUp);
}

void EntryLane::Clear() {
    Move(QString(), EntryLaneState::kIdle);
}

void EntryLane::Move(const QString& plate, EntryLaneState state) {
    if (plate == plate_ && state == state_)
        return;
    plate_ = plate;
    state_ = state;
    if (changed_)
        changed_();
}

}  // namespace gs
